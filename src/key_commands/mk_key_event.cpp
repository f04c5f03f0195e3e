#include "key_commands/mk_key_event.h"

#include <QKeyEvent>

std::optional<MkKeyEvent> MkKeyEvent::fromQKeyEvent(const QKeyEvent &event)
{
    MkKeyEvent result;
    if (event.type() == QEvent::KeyPress) {
        result.kind = event.isAutoRepeat() ? MkKeyEventKind::repeat : MkKeyEventKind::down;
    } else if (event.type() == QEvent::KeyRelease) {
        result.kind = event.isAutoRepeat() ? MkKeyEventKind::repeat : MkKeyEventKind::up;
    } else {
        return std::nullopt;
    }
    int key = event.key();
    if (key == Qt::Key_Backtab) {
        // Qt reports Shift+Tab as its own key; the key itself is still Tab.
        key = Qt::Key_Tab;
    } else if (key == 0) {
        // Code 0 would be written as "0" and read back as the digit key.
        key = Qt::Key_unknown;
    }
    result.logicalKey = key;
    result.physicalKey = event.nativeScanCode();
    result.synthesized = !event.spontaneous();
    result.timestamp = event.timestamp();
    return result;
}
