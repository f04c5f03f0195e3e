#pragma once

#include <QScrollArea>

#include <functional>

class QLabel;

// One line of selectable plain text that never wraps. When it is wider than the view it scrolls
// sideways without a scroll bar, and it shows its end: after it is first shown, after each change
// of the text and after each change of the view's width, so a long path shows its file name.
class EndAlignedScrollText final : public QScrollArea
{
    Q_OBJECT

public:
    // True when a pointer goes down on the text, false when it is released or lost; the host
    // uses it to keep a sideways drag of the text from becoming a page gesture.
    using ScrollActiveCallback = std::function<void(bool active)>;

    explicit EndAlignedScrollText(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    void setTextFont(const QFont &font);
    void setTextColor(const QColor &color);
    void setOnScrollActiveChanged(ScrollActiveCallback callback);

    QLabel *label() const { return m_label; }
    bool isPointerDown() const { return m_pointerDown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void relayoutText();
    void setPointerDown(bool down);

    QLabel *m_label;
    ScrollActiveCallback m_onScrollActiveChanged;
    bool m_pointerDown = false;
};
