#include "editor/mk_editor/view/widget/node_view/mk_tex_math_view.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

MkTexMathView::MkTexMathView(QString tex, QFont font, QColor color, QWidget *parent)
    : QWidget(parent), m_tex(std::move(tex)), m_font(std::move(font)), m_color(std::move(color))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QString MkTexMathView::displayedText() const
{
    return QLatin1Char('$') + m_tex + QLatin1Char('$');
}

QSize MkTexMathView::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(displayedText()))),
                 static_cast<int>(std::ceil(metrics.height())));
}

void MkTexMathView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());
}
