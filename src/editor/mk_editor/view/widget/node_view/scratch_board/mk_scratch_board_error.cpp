/*
 * Draws a wrapped message on a coloured ground and reports the room it needs. Measuring and
 * painting share the font and the insets, so the height given for a width fits the text drawn; a
 * change to one has to be made in the other.
 */
#include "editor/mk_editor/view/widget/node_view/scratch_board/mk_scratch_board_error.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kLeft = 12;
constexpr int kTop = 8;
constexpr int kRight = 12;
constexpr int kBottom = 12;

} // namespace

ScratchBoardError::ScratchBoardError(QString message, QWidget *parent)
    : QWidget(parent), m_message(std::move(message))
{
}

QFont ScratchBoardError::messageFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    return font;
}

QRect ScratchBoardError::textRect(int width) const
{
    const QFontMetrics metrics(messageFont());
    // A width of 300 leaves 276 for the text; anything under 25 is held at 1.
    const int textWidth = std::max(1, width - kLeft - kRight);
    return metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_message);
}

QSize ScratchBoardError::sizeHint() const
{
    // A widget narrower than 640 is measured at 640, so its hint does not turn into a tall, thin
    // column.
    const QRect text = textRect(std::max(width(), 640));
    return QSize(text.width() + kLeft + kRight, text.height() + kTop + kBottom);
}

int ScratchBoardError::heightForWidth(int width) const
{
    return textRect(width).height() + kTop + kBottom;
}

void ScratchBoardError::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF, 0xF3, 0xF3));
    painter.setFont(messageFont());
    painter.setPen(QColor(0x8A, 0x2D, 0x2D));
    painter.drawText(rect().adjusted(kLeft, kTop, -kRight, -kBottom),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
}
