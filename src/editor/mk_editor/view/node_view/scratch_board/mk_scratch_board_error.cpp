/*
 * Draws a wrapped message in a tinted box whose height follows from the text. Measuring and
 * painting share one font, the same insets and the same word wrap, so the height layout asks for
 * matches what paint draws.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_error.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace {

QFont messageFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    return font;
}

} // namespace

ScratchBoardError::ScratchBoardError(QString message) : m_message(std::move(message)) {}

void ScratchBoardError::setMessage(const QString &message)
{
    if (message == m_message)
        return;
    m_message = message;
    // The new text may wrap to another number of lines, so the height must be worked out again.
    markNeedsLayout();
}

double ScratchBoardError::heightForWidth(double width) const
{
    const QFontMetricsF metrics(messageFont());
    // A box narrower than the 24 of side insets wraps at a width of 1 instead of a negative one.
    const double textWidth = std::max(1.0, width - kLeft - kRight);
    const QRectF text = metrics.boundingRect(QRectF(0, 0, textWidth, 1e6),
                                             Qt::TextWordWrap | Qt::AlignLeft, m_message);
    // Text 30.4 high gives 31 + 8 + 12 = 51.
    return std::ceil(text.height()) + kTop + kBottom;
}

void ScratchBoardError::performLayout()
{
    const double width = constraints().hasBoundedWidth() ? constraints().maxWidth
                                                         : constraints().constrainWidth(640);
    setSize(constraints().constrain(QSizeF(width, heightForWidth(width))));
}

void ScratchBoardError::paint(QPainter &painter, QPointF offset)
{
    const QRectF box(offset, size());
    painter.save();
    painter.fillRect(box, QColor(0xFF, 0xF3, 0xF3));
    painter.setFont(messageFont());
    painter.setPen(QColor(0x8A, 0x2D, 0x2D));
    painter.drawText(box.adjusted(kLeft, kTop, -kRight, -kBottom),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
    painter.restore();
}
