/*
 * Turns a key press into a hot key and draws either the current one or the modifiers held so far.
 * A click starts recording and grabs the keyboard; event() then passes each key press to
 * keyPressEvent(), which asks hotKeyOf() for a combination. The first one accepted ends the
 * recording, is stored and goes to the callback. Each way out runs through stopRecording(), which
 * gives the keyboard back.
 */
#include "preferences/key_bindings/mk_hot_key_recorder.h"

#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QKeyEvent>
#include <QPainter>
#include <QUuid>

namespace {

// Keys without a name here return none, and hotKeyOf() then tries them as characters.
std::optional<MkNamedKey> namedKeyOf(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // Counts from F1 in both enums, so f1 to f12 have to stay consecutive in MkNamedKey: F5 is
        // 4 past Key_F1 and becomes f1 + 4.
        return MkNamedKey(int(MkNamedKey::f1) + (key - Qt::Key_F1));
    }
    switch (key) {
    case Qt::Key_Space: return MkNamedKey::space;
    case Qt::Key_Return:
    // The keypad's Enter and the main Return give the same hot key.
    case Qt::Key_Enter: return MkNamedKey::enter;
    case Qt::Key_Tab: return MkNamedKey::tab;
    case Qt::Key_Escape: return MkNamedKey::escape;
    case Qt::Key_Left: return MkNamedKey::left;
    case Qt::Key_Up: return MkNamedKey::up;
    case Qt::Key_Right: return MkNamedKey::right;
    case Qt::Key_Down: return MkNamedKey::down;
    case Qt::Key_Home: return MkNamedKey::home;
    case Qt::Key_End: return MkNamedKey::end;
    case Qt::Key_PageUp: return MkNamedKey::pageUp;
    case Qt::Key_PageDown: return MkNamedKey::pageDown;
    default: return std::nullopt;
    }
}

QString namedKeyText(MkNamedKey key)
{
    switch (key) {
    case MkNamedKey::space: return QStringLiteral("Space");
    case MkNamedKey::enter: return QStringLiteral("Enter");
    case MkNamedKey::tab: return QStringLiteral("Tab");
    case MkNamedKey::escape: return QStringLiteral("Esc");
    case MkNamedKey::left: return QStringLiteral("Left");
    case MkNamedKey::up: return QStringLiteral("Up");
    case MkNamedKey::right: return QStringLiteral("Right");
    case MkNamedKey::down: return QStringLiteral("Down");
    case MkNamedKey::home: return QStringLiteral("Home");
    case MkNamedKey::end: return QStringLiteral("End");
    case MkNamedKey::pageUp: return QStringLiteral("PageUp");
    case MkNamedKey::pageDown: return QStringLiteral("PageDown");
    // Reverses the F-key arithmetic of namedKeyOf(): f1 + 4 gives 4 + 1, so "F5". A named key that
    // is not an F key needs its own case above, or it would be shown as an F number.
    default: return QStringLiteral("F") + QString::number(int(key) - int(MkNamedKey::f1) + 1);
    }
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
           || key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_CapsLock
           || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L
           || key == Qt::Key_Hyper_R;
}

// The order is fixed here, so a combination reads the same whichever modifier was pressed first.
// The stored hot key and the live display both use it.
QStringList modifierTexts(bool control, bool alt, bool shift, bool meta)
{
    QStringList texts;
    if (control) {
        texts.append(QStringLiteral("Ctrl"));
    }
    if (alt) {
        texts.append(QStringLiteral("Alt"));
    }
    if (shift) {
        texts.append(QStringLiteral("Shift"));
    }
    if (meta) {
        texts.append(QStringLiteral("Meta"));
    }
    return texts;
}

} // namespace

MkHotKeyRecorder::MkHotKeyRecorder(std::optional<MkHotKey> hotKey,
                                   std::function<void(const MkHotKey &)> recorded, QWidget *parent)
    : QWidget(parent), m_hotKey(std::move(hotKey)), m_recorded(std::move(recorded))
{
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(sizeHint());
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

QString MkHotKeyRecorder::hotKeyText(const std::optional<MkHotKey> &hotKey)
{
    if (!hotKey) {
        return {};
    }
    QStringList parts = modifierTexts(hotKey->hasModifier(MkHotKeyModifier::control),
                                      hotKey->hasModifier(MkHotKeyModifier::alt),
                                      hotKey->hasModifier(MkHotKeyModifier::shift),
                                      hotKey->hasModifier(MkHotKeyModifier::meta));
    if (hotKey->hasModifier(MkHotKeyModifier::capsLock)) {
        parts.append(QStringLiteral("CapsLock"));
    }
    if (hotKey->hasModifier(MkHotKeyModifier::fn)) {
        parts.append(QStringLiteral("Fn"));
    }
    // A hot key without a logical key id shows its modifiers alone, and an id that is neither a
    // named key nor a character adds nothing.
    if (const std::optional<qint64> keyId = hotKey->logicalKeyId()) {
        if (const std::optional<MkNamedKey> named = MkHotKey::namedKeyOfKeyId(*keyId)) {
            parts.append(namedKeyText(*named));
        } else if (const std::optional<char32_t> character = MkHotKey::characterOfKeyId(*keyId)) {
            // Letters are stored in lower case by hotKeyOf(); the upper case is for display, so
            // "m" with control and alt reads "Ctrl+Alt+M".
            parts.append(QString::fromUcs4(&*character, 1).toUpper());
        }
    }
    return parts.join(QLatin1Char('+'));
}

std::optional<MkHotKey> MkHotKeyRecorder::hotKeyOf(int key, Qt::KeyboardModifiers modifiers)
{
    if (isModifierKey(key)) {
        return std::nullopt;
    }
    MkHotKey hotKey;
    // Named keys are tried first because Qt's codes for most of them, such as the arrows, lie
    // above the Unicode range accepted below. Space, at 0x20, is also handled here, since the
    // character branch starts just after it.
    if (const std::optional<MkNamedKey> named = namedKeyOf(key)) {
        hotKey.keyId = MkHotKey::namedKeyId(*named);
    } else if (key > 0x20 && key <= 0x10FFFF) {
        // Qt names a letter's key by its upper-case character; the service by its lower case.
        const char32_t lower = QChar::toLower(char32_t(key));
        // For the M key Qt reports 0x4D, which becomes 0x6D; a character the service does not know
        // ends the attempt here.
        if (!MkHotKey::characterOfKeyId(qint64(lower))) {
            return std::nullopt;
        }
        hotKey.keyId = qint64(lower);
    } else {
        return std::nullopt;
    }
    QList<MkHotKeyModifier> list;
    if (modifiers & Qt::AltModifier) {
        list.append(MkHotKeyModifier::alt);
    }
    if (modifiers & Qt::ControlModifier) {
        list.append(MkHotKeyModifier::control);
    }
    if (modifiers & Qt::MetaModifier) {
        list.append(MkHotKeyModifier::meta);
    }
    if (modifiers & Qt::ShiftModifier) {
        list.append(MkHotKeyModifier::shift);
    }
    // Each call makes a new identifier, so recording the same combination twice gives two hot keys
    // with different identifiers.
    hotKey.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    hotKey.modifiers = list;
    hotKey.scope = MkHotKeyScope::system;
    return hotKey;
}

void MkHotKeyRecorder::paintEvent(QPaintEvent *)
{
    const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(mkColor(m_recording ? colors.primary : colors.outlineVariant),
                        m_recording ? 2.0 : 1.0));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen used while recording reaches one pixel to either side of the path, so the
    // inset of 1 keeps the border from being clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    QString text;
    if (m_recording) {
        QStringList held = modifierTexts(m_heldModifiers.testFlag(Qt::ControlModifier),
                                         m_heldModifiers.testFlag(Qt::AltModifier),
                                         m_heldModifiers.testFlag(Qt::ShiftModifier),
                                         m_heldModifiers.testFlag(Qt::MetaModifier));
        // The ellipsis stands for the key still awaited: "Ctrl+Alt+…" with both held, or "…"
        // alone.
        held.append(QStringLiteral("…"));
        text = held.join(QLatin1Char('+'));
    } else {
        text = hotKeyText(m_hotKey);
    }
    painter.setPen(mkColor(colors.onSurface));
    painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void MkHotKeyRecorder::mousePressEvent(QMouseEvent *event)
{
    m_recording = true;
    m_heldModifiers = {};
    // Having the focus matters as well as the grab: losing it later is what lets focusOutEvent()
    // end the recording.
    setFocus(Qt::MouseFocusReason);
    grabKeyboard();
    update();
    event->accept();
}

bool MkHotKeyRecorder::event(QEvent *event)
{
    // Qt sends this event before it tries shortcuts; accepting it makes the key arrive as an
    // ordinary key press.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        // Every key goes to the recorder, not to the program's shortcuts.
        event->accept();
        return true;
    }
    if (m_recording && event->type() == QEvent::KeyPress) {
        // Tab and Backtab too, which would otherwise move the focus.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QWidget::event(event);
}

void MkHotKeyRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The mask drops flags such as the keypad's, which would make the comparison with NoModifier
    // below fail.
    const Qt::KeyboardModifiers modifiers = event->modifiers()
                                            & (Qt::ControlModifier | Qt::AltModifier
                                               | Qt::ShiftModifier | Qt::MetaModifier);
    // Only a bare Escape cancels. With a modifier, such as Ctrl+Escape, it goes on to hotKeyOf()
    // and can be recorded.
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        stopRecording();
        return;
    }
    // Backtab is Shift+Tab typed.
    const int key = event->key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : event->key();
    const std::optional<MkHotKey> hotKey = hotKeyOf(key, modifiers);
    // A modifier alone or an unsupported key leaves the recording running and only refreshes the
    // display.
    if (!hotKey) {
        m_heldModifiers = modifiers;
        update();
        return;
    }
    // The keyboard is released and the new key stored before the callback runs, so the callback
    // finds the recorder already idle.
    stopRecording();
    m_hotKey = hotKey;
    update();
    // The call goes through a local copy, which keeps the function alive even if the callback
    // leads to this recorder being replaced.
    if (const std::function<void(const MkHotKey &)> recorded = m_recorded) {
        recorded(*hotKey);
    }
}

void MkHotKeyRecorder::keyReleaseEvent(QKeyEvent *event)
{
    if (m_recording) {
        // The event's modifiers replace the whole set, so the display follows keys being let go
        // before a combination is complete.
        m_heldModifiers = event->modifiers();
        update();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void MkHotKeyRecorder::focusOutEvent(QFocusEvent *event)
{
    stopRecording();
    QWidget::focusOutEvent(event);
}

void MkHotKeyRecorder::stopRecording()
{
    // Focus can leave when nothing is being recorded; returning here avoids releasing a keyboard
    // that this recorder has not grabbed.
    if (!m_recording) {
        return;
    }
    m_recording = false;
    m_heldModifiers = {};
    releaseKeyboard();
    update();
}
