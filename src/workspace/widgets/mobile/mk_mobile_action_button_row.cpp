/*
 * Lays buttons side by side in a content widget that can be wider than the visible row. setButtons
 * matches the new inputs to the existing buttons by position, trims or extends the list at its
 * end, then sizes the content and calls anchor. anchor moves the hidden scroll bar to one end, and
 * runs again after each resize or change of the anchored side.
 */
#include "workspace/widgets/mobile/mk_mobile_action_button_row.h"

#include <QHBoxLayout>
#include <QScrollBar>

MobileActionButtonRow::MobileActionButtonRow(QWidget *parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_layout(new QHBoxLayout(m_content))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its own width, so what does not fit can be scrolled to instead of being
    // squeezed.
    setWidgetResizable(false);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row floats over the page: only its buttons are drawn.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kSpacing);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_content);
    // setWidget turns the background on; the row shows only its buttons.
    m_content->setAutoFillBackground(false);
}

void MobileActionButtonRow::setButtons(const QList<MobileActionButton::Inputs> &buttons)
{
    while (m_buttons.size() > buttons.size()) {
        MobileActionButton *extra = m_buttons.takeLast();
        // Hidden at once, since the deletion itself waits for the event loop.
        extra->hide();
        m_layout->removeWidget(extra);
        extra->deleteLater();
    }
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        if (index < m_buttons.size()) {
            m_buttons[index]->setInputs(buttons[index]);
        } else {
            auto *button = new MobileActionButton(buttons[index], m_content);
            m_layout->addWidget(button);
            m_buttons.append(button);
            button->show();
        }
    }
    // The content gets its new size now, not in a later layout pass, so anchor works with the new
    // scroll range.
    m_layout->activate();
    m_content->adjustSize();
    setMaximumWidth(contentWidth());
    updateGeometry();
    anchor();
}

int MobileActionButtonRow::contentWidth() const
{
    // Without this case the formula below would give -8 for an empty row. Three buttons give 3 *
    // 40 + 2 * 8 = 136.
    if (m_buttons.isEmpty()) {
        return 0;
    }
    return int(m_buttons.size()) * MobileActionButton::kSize
        + int(m_buttons.size() - 1) * kSpacing;
}

void MobileActionButtonRow::setAnchoredAtEnd(bool anchoredAtEnd)
{
    m_anchoredAtEnd = anchoredAtEnd;
    anchor();
}

QSize MobileActionButtonRow::sizeHint() const
{
    return {contentWidth(), kHeight};
}

void MobileActionButtonRow::resizeEvent(QResizeEvent *event)
{
    // The base class updates the scroll range first; anchor reads that range.
    QScrollArea::resizeEvent(event);
    anchor();
}

void MobileActionButtonRow::anchor()
{
    QScrollBar *bar = horizontalScrollBar();
    bar->setValue(m_anchoredAtEnd ? bar->maximum() : bar->minimum());
}
