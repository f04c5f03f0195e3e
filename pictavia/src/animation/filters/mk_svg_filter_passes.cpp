#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

bool SvgFilterPaintPass::isPlain() const
{
    return !imageFilter && !colorFilter && !blendMode && offset.isNull();
}

namespace SvgFilterPassRunner {

std::optional<QString> getFilterId(SvgNode &node)
{
    const QVariant value = AnimatedSvgPainter::getStyleOrAttributeValue(node, QStringLiteral("filter"));
    if (std::optional<QString> reference = AnimatedSvgPainter::extractPaintServerId(value)) {
        return reference;
    }
    const QString text = mkTrim(AnimatedSvgPainter::valueText(value));
    if (text.isEmpty() || text.toLower() == QLatin1String("none")) {
        return std::nullopt;
    }
    return text;
}

SvgFilterPasses resolveFilterPassesImpl(const AnimatedSvgPainter &painter, SvgNode &node)
{
    const std::optional<QString> filterId = getFilterId(node);
    if (filterId && !painter.document().filters().contains(*filterId)) {
        return {};
    }
    // A defined filter is realised by its primitives' painters as they join; until then it
    // draws the element as it is.
    return {std::make_shared<const SvgFilterPaintPass>()};
}

bool isIdentityOnlyFilterPasses(const SvgFilterPasses &passes)
{
    return passes.size() == 1 && passes.constFirst()->isPlain();
}

void paintWithFilterPassesImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                               const SvgFilterPasses &passes, const SvgElementDraw &draw,
                               const QRectF & /*bounds*/, const std::optional<QRectF> &filterRegionClip,
                               bool /*isImageNode*/)
{
    struct PassFields
    {
        bool paintFill;
        bool paintStroke;
        std::optional<QColor> fillColorOverride;
        std::optional<QColor> strokeColorOverride;
        std::shared_ptr<const SvgFilterPaintPass> activeFilterPass;
    };
    struct PutBack
    {
        AnimatedSvgPainter &painter;
        PassFields saved;
        ~PutBack()
        {
            painter.paintFill = saved.paintFill;
            painter.paintStroke = saved.paintStroke;
            painter.fillColorOverride = saved.fillColorOverride;
            painter.strokeColorOverride = saved.strokeColorOverride;
            painter.activeFilterPass = saved.activeFilterPass;
        }
    } putBack{painter,
              {painter.paintFill, painter.paintStroke, painter.fillColorOverride,
               painter.strokeColorOverride, painter.activeFilterPass}};

    for (const std::shared_ptr<const SvgFilterPaintPass> &pass : passes) {
        canvas.save();
        if (filterRegionClip) {
            canvas.clipRect(*filterRegionClip, true);
        }
        painter.paintFill = pass->paintFill;
        painter.paintStroke = pass->paintStroke;
        painter.fillColorOverride = pass->fillColor;
        painter.strokeColorOverride = pass->strokeColor;
        painter.activeFilterPass = pass;
        if (!pass->offset.isNull()) {
            canvas.translate(pass->offset.x(), pass->offset.y());
        }
        draw(pass->imageFilter.get(), pass->colorFilter.get(), pass->blendMode);
        canvas.restore();
    }
}

} // namespace SvgFilterPassRunner
