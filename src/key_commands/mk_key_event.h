#pragma once

#include <QtGlobal>

#include <optional>

class QKeyEvent;

enum class MkKeyEventKind { down, up, repeat };

// One keyboard event as the key-command layer sees it, copied out of a QKeyEvent so handlers
// can compare and keep it (Qt reuses its event objects).
struct MkKeyEvent
{
    MkKeyEventKind kind = MkKeyEventKind::down;
    // A Qt key code (Qt::Key); the keypad's digits arrive with the main-row codes.
    int logicalKey = 0;
    // The native scan code; 0 means unknown and never equals another physical key.
    quint32 physicalKey = 0;
    // Not delivered by the window system but posted inside the application.
    bool synthesized = false;
    quint64 timestamp = 0;

    bool operator==(const MkKeyEvent &) const = default;

    // None for anything but a key press or release (ShortcutOverride in particular). Auto-repeat
    // presses and releases are both repeats: X11 sends a release before every repeated press.
    static std::optional<MkKeyEvent> fromQKeyEvent(const QKeyEvent &event);
};
