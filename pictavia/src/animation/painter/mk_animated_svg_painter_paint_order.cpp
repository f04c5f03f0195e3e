/*
 * Works out in which order a shape's fill, stroke and markers are painted, and runs the caller's
 * steps in that order. The order comes from the inherited paint-order value and holds each layer
 * exactly once, so no step is lost or run twice. The steps run at once, before paintWithOrder
 * returns.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"

QString svgPaintLayerText(SvgPaintLayer layer)
{
    switch (layer) {
    case SvgPaintLayer::fill:
        return QStringLiteral("_SvgPaintLayer.fill");
    case SvgPaintLayer::stroke:
        return QStringLiteral("_SvgPaintLayer.stroke");
    case SvgPaintLayer::markers:
        return QStringLiteral("_SvgPaintLayer.markers");
    }
    return {};
}

SvgPaintOrder AnimatedSvgPainter::parsePaintOrder(SvgNode &node)
{
    const SvgPaintOrder normal{SvgPaintLayer::fill, SvgPaintLayer::stroke, SvgPaintLayer::markers};
    const QString text =
        getInheritedString(node, QStringLiteral("paint-order")).value_or(QString()).toLower();
    if (text.isEmpty() || text == u"normal") {
        return normal;
    }
    SvgPaintOrder order{};
    int count = 0;
    // A layer already in the list is ignored, so its first mention decides its place and count
    // cannot pass three.
    const auto add = [&order, &count](SvgPaintLayer layer) {
        if (std::find(order.begin(), order.begin() + count, layer) == order.begin() + count) {
            order[count++] = layer;
        }
    };
    for (const QString &item : cssSplitAtWhiteSpace(text)) {
        if (item == u"fill") {
            add(SvgPaintLayer::fill);
        } else if (item == u"stroke") {
            add(SvgPaintLayer::stroke);
        } else if (item == u"markers") {
            add(SvgPaintLayer::markers);
        }
    }
    // Layers not named follow in the normal order: "markers" alone gives markers, fill, stroke.
    // Unknown words were skipped above, so they change nothing.
    for (const SvgPaintLayer layer : normal) {
        add(layer);
    }
    return order;
}

void AnimatedSvgPainter::paintWithOrder(SvgNode &node, const std::function<void()> &fillStep,
                                        const std::function<void()> &strokeStep,
                                        const std::function<void()> &paintMarkers)
{
    for (const SvgPaintLayer layer : parsePaintOrder(node)) {
        switch (layer) {
        case SvgPaintLayer::fill:
            fillStep();
            break;
        case SvgPaintLayer::stroke:
            strokeStep();
            break;
        case SvgPaintLayer::markers:
            // The marker step may be an empty function. The fill and stroke steps must be set,
            // since calling an empty std::function throws.
            if (paintMarkers) {
                paintMarkers();
            }
            break;
        }
    }
}
