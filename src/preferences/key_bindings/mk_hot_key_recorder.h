#pragma once

#include "platform/global_hot_keys/mk_hot_key.h"

#include <QWidget>

#include <functional>
#include <optional>

// The box that shows a hot key and, after a click, records the next key combination pressed:
// one key with its modifiers, reported once. Modifiers alone are not a combination; Escape
// alone, or the focus leaving, stops recording without a change.
class MkHotKeyRecorder final : public QWidget
{
    Q_OBJECT

public:
    MkHotKeyRecorder(std::optional<MkHotKey> hotKey,
                     std::function<void(const MkHotKey &hotKey)> recorded,
                     QWidget *parent = nullptr);

    const std::optional<MkHotKey> &hotKey() const { return m_hotKey; }
    bool isRecording() const { return m_recording; }

    // "Ctrl+Alt+M"; an empty text for none.
    static QString hotKeyText(const std::optional<MkHotKey> &hotKey);
    // The system-wide hot key of a key press; none for a modifier alone or a key the hot-key
    // service has no name for.
    static std::optional<MkHotKey> hotKeyOf(int key, Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override { return {180, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void stopRecording();

    std::optional<MkHotKey> m_hotKey;
    std::function<void(const MkHotKey &)> m_recorded;
    bool m_recording = false;
    Qt::KeyboardModifiers m_heldModifiers;
};
