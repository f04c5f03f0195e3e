/*
 * Paints a group through a canvas layer when its content must be composited as one unit.
 * paintGroupWithOpacity collects the group's opacity, isolation, background, blend mode and
 * filter, and declines with false if none of them needs a layer. Otherwise it opens the layer,
 * paints the children into it and restores the canvas, so that the effects apply to the combined
 * result. The remaining functions read the single properties involved, plus the colour space for
 * filters.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <algorithm>
#include <cmath>

// Missing, unreadable and NaN values count as opaque. Unlike parseOpacityValue, a number above 1
// is not taken as a percentage: 50 is clamped to 1.
double AnimatedSvgPainter::getOwnOpacity(const SvgNode &node)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("opacity"));
    if (!value.isValid()) {
        return 1;
    }
    const std::optional<double> number = svgIsNumberValue(value)
                                              ? std::optional<double>(value.toDouble())
                                              : svgReadDouble(AnimatedSvgPainter::valueText(value));
    if (!number || std::isnan(*number)) {
        return 1;
    }
    return std::clamp(*number, 0.0, 1.0);
}

namespace {

// Trimmed and lower-cased, so results can be compared with lower-case literals.
QString keyword(SvgNode &node, const char *name)
{
    return mkTrim(AnimatedSvgPainter::valueText(
                      AnimatedSvgPainter::getStyleOrAttributeValue(node, QString::fromLatin1(name))))
        .toLower();
}

} // namespace

// False means that the canvas is untouched and no child was painted, so the children are still to
// be drawn. True means that the group is finished, including the case where no layer could be
// opened and its content is dropped.
bool AnimatedSvgPainter::paintGroupWithOpacity(
    MkSvgCanvas &canvas, const std::shared_ptr<SvgNode> &node, const UseStack &useStack,
    const SvgFilterPasses &passes, SvgNode *childForeignObjectParent,
    const std::shared_ptr<UseInheritanceContext> &useContext)
{
    const double opacity = getOwnOpacity(*node);
    const bool isolate = keyword(*node, "isolation") == u"isolate";
    // Matched as a prefix because the keyword may be followed by a rectangle, as in "new 0 0 100
    // 100".
    const bool newBackground = keyword(*node, "enable-background").startsWith(QLatin1String("new"));
    const std::optional<SvgBlendMode> blendMode = resolveMixBlendMode(*node);
    // A layer carries one filter: the first pass that a layer can express.
    const auto layerPass = std::find_if(passes.cbegin(), passes.cend(), [](const auto &pass) {
        // Passes may be null, and some carry neither kind of filter; both are skipped.
        return pass && (pass->imageFilter || pass->colorFilter);
    });
    const bool hasLayerFilter = layerPass != passes.cend();
    if (opacity >= 1 && !isolate && !newBackground && !blendMode && !hasLayerFilter) {
        return false;
    }

    MkSvgPaint paint;
    // The group opacity travels as the alpha of the layer paint, 0.5 becoming 128. It is applied
    // once to the finished layer, so overlapping children do not show through one another as they
    // would if each were faded separately.
    paint.color = QColor(255, 255, 255, int(std::lround(opacity * 255)));
    paint.blendMode = blendMode;
    if (hasLayerFilter) {
        // The image filter wins when a pass has both. The paint borrows raw pointers, so the
        // passes must stay alive while the paint is in use.
        if ((*layerPass)->imageFilter) {
            paint.imageFilter = (*layerPass)->imageFilter.get();
        } else {
            paint.colorFilter = (*layerPass)->colorFilter.get();
        }
    }
    // On failure the function leaves before canvas.restore(), which pairs only with a layer that
    // was opened.
    if (!canvas.saveLayer(std::nullopt, paint)) {
        logOnce(LogKind::layerBudgetSpent,
                QStringLiteral("The SVG picture nests more group layers than a paint may hold; "
                               "the deepest groups are not drawn"));
        return true;
    }

    SvgFilters &filters = m_document->filters();
    // Pops the background context if painting a child throws. It stays inert until filters is set,
    // which happens after the push, so a pop always has a matching push.
    struct BackgroundContext
    {
        SvgFilters *filters = nullptr;
        ~BackgroundContext()
        {
            if (filters) {
                filters->popBackgroundContext();
            }
        }
    } backgroundContext;
    if (newBackground) {
        filters.pushBackgroundContext();
        backgroundContext.filters = &filters;
    }
    // If the children are not to be painted, the layer is still closed below like any other.
    if (shouldPaintChildren(*node)) {
        // A copy: a script may change the children while they are painted.
        const QList<std::shared_ptr<SvgNode>> children = node->children();
        for (const std::shared_ptr<SvgNode> &child : children) {
            paintNodeImplWithUseContext(canvas, child, useContext, useStack, childForeignObjectParent);
        }
    }
    if (backgroundContext.filters) {
        // Cleared before the explicit pop, so that the destructor does not pop a second time. The
        // pop comes here, ahead of canvas.restore(), to undo the two steps in the reverse of the
        // order they were made.
        backgroundContext.filters = nullptr;
        filters.popBackgroundContext();
    }
    canvas.restore();
    return true;
}

// Null means ordinary compositing and asks for no layer. It covers an absent value as well as
// names not in the table, such as "normal".
std::optional<SvgBlendMode> AnimatedSvgPainter::resolveMixBlendMode(SvgNode &node)
{
    // Keys are lower case to match the lower-cased lookup below, and the table is built once. The
    // CSS name plus-lighter maps to the mode called plus.
    static const QHash<QString, SvgBlendMode> modes = {
        {QStringLiteral("multiply"), SvgBlendMode::multiply},
        {QStringLiteral("screen"), SvgBlendMode::screen},
        {QStringLiteral("overlay"), SvgBlendMode::overlay},
        {QStringLiteral("darken"), SvgBlendMode::darken},
        {QStringLiteral("lighten"), SvgBlendMode::lighten},
        {QStringLiteral("color-dodge"), SvgBlendMode::colorDodge},
        {QStringLiteral("color-burn"), SvgBlendMode::colorBurn},
        {QStringLiteral("hard-light"), SvgBlendMode::hardLight},
        {QStringLiteral("soft-light"), SvgBlendMode::softLight},
        {QStringLiteral("difference"), SvgBlendMode::difference},
        {QStringLiteral("exclusion"), SvgBlendMode::exclusion},
        {QStringLiteral("hue"), SvgBlendMode::hue},
        {QStringLiteral("saturation"), SvgBlendMode::saturation},
        {QStringLiteral("color"), SvgBlendMode::color},
        {QStringLiteral("luminosity"), SvgBlendMode::luminosity},
        {QStringLiteral("plus-lighter"), SvgBlendMode::plus},
    };
    const std::optional<QString> value = getInheritedString(node, QStringLiteral("mix-blend-mode"));
    if (!value) {
        return std::nullopt;
    }
    const auto found = modes.constFind(value->toLower());
    return found == modes.cend() ? std::nullopt : std::optional<SvgBlendMode>(*found);
}

// Linear is the default: an absent value becomes empty text, and anything but "srgb" gives true.
bool AnimatedSvgPainter::isLinearRGBFilterSpace(SvgNode &node)
{
    const QString space = mkTrim(getInheritedString(node, QStringLiteral("color-interpolation-filters"))
                                     .value_or(QString()))
                              .toLower();
    return space != u"srgb";
}
