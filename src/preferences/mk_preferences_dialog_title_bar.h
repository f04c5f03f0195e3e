#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// The preferences window's title row: the title, which is the drag zone that moves the floating
// window while a drag callback is set, and the close button.
class PreferencesDialogTitleBar final : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesDialogTitleBar(std::function<void()> close, QWidget *parent = nullptr);

    // None makes the title plain text.
    void setTitleDrag(std::function<void(const QPointF &delta)> titleDrag);
    bool hasTitleDrag() const { return bool(m_titleDrag); }
    // Reads the title and the close button's tooltip from the catalogue.
    void retranslate();

    QLabel *titleLabel() const { return m_title; }
    QToolButton *closeButton() const { return m_close; }
    // The part of the row that takes drags.
    QWidget *dragZone() const { return m_dragZone; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_closeAction;
    std::function<void(const QPointF &)> m_titleDrag;
    std::optional<QPointF> m_dragGlobal;
    QWidget *m_dragZone = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
};
