/*
 * Paints one rating cell and turns a press and release of the same button inside it into a tap.
 * The question box sees the same events first through its event filter: it can cancel the pending
 * click when the press becomes a drag, or keep the release for itself. What is left between press
 * and release is just m_pressedButton.
 */
#include "srs/review_session/page/mk_review_rating_zone.h"

#include "srs/review_session/page/mk_review_question_box.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kLabelRight = 8;
constexpr int kLabelBottom = 6;
constexpr double kLabelOpacity = 0.7;

} // namespace

ReviewRatingZone::ReviewRatingZone(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ReviewRatingZone::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    update();
}

void ReviewRatingZone::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The box's rounded outline clips the outer cells.
    if (const auto *box = qobject_cast<const ReviewQuestionBox *>(parentWidget())) {
        // The outline is in the box's coordinates, so it is moved by the cell's position: for a
        // cell at x 80 it shifts 80 to the left. Only the outer cells lose corners to it.
        painter.setClipPath(box->outline().translated(-QPointF(pos())));
    }
    QColor fill = m_inputs.color;
    fill.setAlphaF(fill.alphaF() * m_inputs.opacity);
    painter.fillRect(rect(), fill);
    if (!m_inputs.label) {
        return;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    painter.setFont(mkFontFromTextStyle(theme.textTheme.labelSmall, font()));
    QColor ink = mkColor(theme.colorScheme.onSurfaceVariant != 0 ? theme.colorScheme.onSurfaceVariant
                                                                 : theme.colorScheme.onSurface);
    ink.setAlphaF(ink.alphaF() * kLabelOpacity);
    painter.setPen(ink);
    painter.drawText(rect().adjusted(0, 0, -kLabelRight, -kLabelBottom),
                     Qt::AlignRight | Qt::AlignBottom, *m_inputs.label);
}

void ReviewRatingZone::mousePressEvent(QMouseEvent *event)
{
    m_pressedButton = event->button();
    event->accept();
}

void ReviewRatingZone::mouseReleaseEvent(QMouseEvent *event)
{
    // After cancelClick() this is NoButton, which matches no released button, so the check below
    // stops the click.
    const Qt::MouseButton pressed = std::exchange(m_pressedButton, Qt::NoButton);
    event->accept();
    if (pressed != event->button() || !rect().contains(event->position().toPoint())) {
        return;
    }
    if (pressed == Qt::LeftButton && m_inputs.onTap) {
        // Runs a copy, because rating can lead to setInputs() on this cell, which would replace
        // the function while it is still running.
        const std::function<void()> tap = m_inputs.onTap;
        tap();
    } else if (pressed == Qt::RightButton && m_inputs.onSecondaryTap) {
        const std::function<void()> secondary = m_inputs.onSecondaryTap;
        secondary();
    }
}
