#include "editor/mk_editor/view/event/mk_editor_key_event.h"

#include <QKeyEvent>

std::optional<MkEditorKeyEvent> MkEditorKeyEvent::fromQKeyEvent(const QKeyEvent &event)
{
    std::optional<MkKeyEvent> key;
    if (event.type() == QEvent::ShortcutOverride) {
        // The override carries the press's key and text; read it as that press so the key
        // codes are mapped in one place.
        QKeyEvent press(QEvent::KeyPress, event.key(), event.modifiers(), event.nativeScanCode(),
                        event.nativeVirtualKey(), event.nativeModifiers(), event.text(),
                        event.isAutoRepeat(), event.count());
        press.setTimestamp(event.timestamp());
        key = MkKeyEvent::fromQKeyEvent(press);
    } else {
        key = MkKeyEvent::fromQKeyEvent(event);
    }
    if (!key) {
        return std::nullopt;
    }
    MkEditorKeyEvent result;
    result.key = *key;
    result.text = event.text();
    result.isAutoRepeatRelease = event.type() == QEvent::KeyRelease && event.isAutoRepeat();
    return result;
}
