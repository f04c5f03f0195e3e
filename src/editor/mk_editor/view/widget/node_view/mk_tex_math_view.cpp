/*
 * Shows a TeX formula box as a widget. The setters pass formula and colour on to the box, the size
 * hint comes from its natural size, and painting lays it out and draws it. The widget keeps no
 * copy of the formula, so text, fallback state and size are all read from the box.
 */
#include "editor/mk_editor/view/widget/node_view/mk_tex_math_view.h"

#include "editor/mk_editor/view/layout/embedded/mk_tex_math_box.h"

#include <QFontInfo>
#include <QPainter>

#include <cmath>

MkTexMathView::MkTexMathView(QString tex, QFont font, QColor color, QWidget *parent)
    : MkTexMathView(std::move(tex), styleOfFont(font), 1.0, std::move(color), parent)
{
}

MkTexMathView::MkTexMathView(QString tex, const MkTextStyle &style, double textScaleFactor,
                             QColor color, QWidget *parent)
    : QWidget(parent), m_box(std::make_shared<MkTexMathBox>())
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_box->setFormula(tex, style, textScaleFactor);
    m_box->setColor(color);
}

MkTexMathView::~MkTexMathView() = default;

MkTextStyle MkTexMathView::styleOfFont(const QFont &font)
{
    MkTextStyle style;
    style.fontFamily = font.family();
    // pixelSize() is -1 for a font sized in points, so QFontInfo supplies the resolved size.
    style.fontSize = font.pixelSize() > 0 ? double(font.pixelSize()) : QFontInfo(font).pixelSize();
    style.fontWeight = font.weight();
    style.italic = font.italic();
    return style;
}

const QString &MkTexMathView::tex() const
{
    return m_box->tex();
}

void MkTexMathView::setFormula(const QString &tex, const MkTextStyle &style, double textScaleFactor)
{
    m_box->setFormula(tex, style, textScaleFactor);
    // A new formula can change the natural size, so the parent layout has to ask for the hint
    // again; a new colour needs only a repaint.
    updateGeometry();
    update();
}

void MkTexMathView::setColor(const QColor &color)
{
    m_box->setColor(color);
    update();
}

QString MkTexMathView::displayedText() const
{
    return m_box->fallbackText();
}

bool MkTexMathView::isFallback() const
{
    return m_box->isFallback();
}

QSize MkTexMathView::sizeHint() const
{
    const QSizeF natural = m_box->naturalSize();
    // Rounded up so the formula is not cut off: 40.2 by 17.5 gives 41 by 18.
    return QSize(int(std::ceil(natural.width())), int(std::ceil(natural.height())));
}

void MkTexMathView::paintEvent(QPaintEvent *)
{
    m_box->layout(MkBoxConstraints::tight(m_box->naturalSize()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Centred vertically when the widget is taller than the formula.
    const double top = std::max(0.0, (height() - m_box->naturalSize().height()) / 2);
    m_box->paint(painter, QPointF(0, top));
}
