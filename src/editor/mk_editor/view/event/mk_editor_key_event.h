#pragma once

#include "key_commands/mk_key_event.h"

#include <QString>

#include <optional>

class QKeyEvent;

// One key event as the editor's key paths see it: the key-command layer's event with the text
// the key produces.
struct MkEditorKeyEvent
{
    MkKeyEvent key;
    // The character the key produces; empty when it produces none.
    QString text;
    // X11 sends an auto-repeat release before every repeated press; such a release is neither a
    // key up nor one more repeat.
    bool isAutoRepeatRelease = false;

    MkKeyEventKind kind() const { return key.kind; }
    int logicalKey() const { return key.logicalKey; }
    bool isDown() const { return key.kind == MkKeyEventKind::down; }
    // A repeated press; the release of an auto-repeat pair is not counted.
    bool isRepeatPress() const { return key.kind == MkKeyEventKind::repeat && !isAutoRepeatRelease; }

    // None for anything but a key press, a key release or a shortcut override; an override is
    // read as the press it precedes.
    static std::optional<MkEditorKeyEvent> fromQKeyEvent(const QKeyEvent &event);
};
