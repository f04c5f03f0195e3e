/*
 * Shows one line of text in a label inside a scroll area and keeps the line's end in view. Changes
 * of text, font or size all run through relayoutText(), which sizes the label and moves the hidden
 * scroll bar to its maximum. Presses on the label arrive through an event filter and become a
 * single pointer-down state, reported to the host when it changes.
 */
#include "workspace/helpers/mk_end_aligned_scroll_text.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>

EndAlignedScrollText::EndAlignedScrollText(QWidget *parent)
    : QScrollArea(parent), m_label(new QLabel)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayoutText() sizes the label itself; a resizable widget would be resized by the scroll
    // area instead.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(false);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->installEventFilter(this);
    setWidget(m_label);
    // The scroll area makes its widget paint a background; the text lies on its host's.
    m_label->setAutoFillBackground(false);
}

void EndAlignedScrollText::setText(const QString &text)
{
    // Setting the same text again returns early, so a position the user has scrolled to is kept.
    if (m_label->text() == text) {
        return;
    }
    m_label->setText(text);
    relayoutText();
    // The size hint is the text's width.
    updateGeometry();
}

QString EndAlignedScrollText::text() const
{
    return m_label->text();
}

void EndAlignedScrollText::setTextFont(const QFont &font)
{
    if (m_label->font() == font) {
        return;
    }
    m_label->setFont(font);
    relayoutText();
    updateGeometry();
}

void EndAlignedScrollText::setTextColor(const QColor &color)
{
    QPalette palette = m_label->palette();
    if (palette.color(QPalette::WindowText) == color) {
        return;
    }
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    m_label->setPalette(palette);
}

void EndAlignedScrollText::setOnScrollActiveChanged(ScrollActiveCallback callback)
{
    m_onScrollActiveChanged = std::move(callback);
}

QSize EndAlignedScrollText::sizeHint() const
{
    const QFontMetrics metrics(m_label->font());
    return {metrics.horizontalAdvance(m_label->text()) + 1, metrics.height()};
}

// The zero width lets a layout squeeze the view below its text, which is what makes scrolling
// necessary.
QSize EndAlignedScrollText::minimumSizeHint() const
{
    return {0, QFontMetrics(m_label->font()).height()};
}

bool EndAlignedScrollText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            setPointerDown(true);
            break;
        case QEvent::MouseButtonRelease:
            setPointerDown(false);
            break;
        default:
            break;
        }
    }
    // The event is passed on, not consumed: QScrollArea uses this same filter to follow its
    // widget's size, and the label still needs the mouse for selection.
    return QScrollArea::eventFilter(watched, event);
}

void EndAlignedScrollText::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    relayoutText();
}

void EndAlignedScrollText::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    relayoutText();
}

void EndAlignedScrollText::hideEvent(QHideEvent *event)
{
    // A press whose release never comes here counts as cancelled.
    setPointerDown(false);
    QScrollArea::hideEvent(event);
}

void EndAlignedScrollText::relayoutText()
{
    const QFontMetrics metrics(m_label->font());
    // One pixel more than the advance keeps the last glyph's overhang from being cut.
    const int textWidth = metrics.horizontalAdvance(m_label->text()) + 1;
    // The label is at least as wide as the view. With a text width of 301 and a view of 200 the
    // bar's maximum becomes 101, and scrolling there shows the end; in a view of 400 the label is
    // 400 wide and nothing scrolls.
    m_label->resize(std::max(textWidth, viewport()->width()), viewport()->height());
    QScrollBar *bar = horizontalScrollBar();
    bar->setValue(bar->maximum());
}

void EndAlignedScrollText::setPointerDown(bool down)
{
    if (m_pointerDown == down) {
        return;
    }
    // The state changes before the callback runs, so a host that asks isPointerDown() inside it
    // gets the new value.
    m_pointerDown = down;
    if (m_onScrollActiveChanged) {
        m_onScrollActiveChanged(down);
    }
}
