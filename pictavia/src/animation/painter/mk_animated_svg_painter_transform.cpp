#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>

#include <algorithm>

void AnimatedSvgPainter::applyTransform(MkSvgCanvas & /*canvas*/, SvgNode & /*node*/)
{
    // Element transforms are applied once the transform painter joins.
}

std::optional<QRectF> AnimatedSvgPainter::getViewBox(const SvgNode &node)
{
    const QString text = mkTrim(getString(node, QStringLiteral("viewBox")).value_or(QString()));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList items = text.split(separators, Qt::SkipEmptyParts);
    if (items.size() < 4) {
        return std::nullopt;
    }
    const auto item = [&items](int index) { return svgReadDecimal(items.at(index)).value_or(0.0); };
    return QRectF(QPointF(item(0), item(1)), QPointF(item(0) + item(2), item(1) + item(3)));
}

QRectF AnimatedSvgPainter::getNodeBounds(const SvgNode &node)
{
    const auto number = [&node](const char *name) {
        return getNumber(node, QString::fromLatin1(name)).value_or(0.0);
    };
    const QString tag = node.tag().toLower();
    if (tag == u"rect" || tag == u"image") {
        return QRectF(QPointF(number("x"), number("y")),
                      QPointF(number("x") + number("width"), number("y") + number("height")));
    }
    if (tag == u"circle") {
        const double r = number("r");
        return QRectF(number("cx") - r, number("cy") - r, 2 * r, 2 * r);
    }
    if (tag == u"ellipse") {
        const double rx = number("rx");
        const double ry = number("ry");
        return QRectF(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
    }
    if (tag == u"line") {
        const double x1 = number("x1");
        const double y1 = number("y1");
        const double x2 = number("x2");
        const double y2 = number("y2");
        return QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)),
                      QPointF(std::max(x1, x2), std::max(y1, y2)));
    }
    return getViewBox(node).value_or(QRectF());
}
