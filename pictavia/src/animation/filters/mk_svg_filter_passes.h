#pragma once

#include <QColor>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AnimatedSvgPainter;
class MkSvgCanvas;
class SvgNode;

// An image filter or colour filter that a pass draws through; the kinds join with the filter
// primitives that realise them.
class SvgImageFilter
{
public:
    virtual ~SvgImageFilter() = default;
};

class SvgColorFilter
{
public:
    virtual ~SvgColorFilter() = default;
};

using SvgBlendMode = QPainter::CompositionMode;

// One realised pass of an element's filter: the element is drawn once per pass. The plain pass
// draws it as it is.
class SvgFilterPaintPass
{
public:
    virtual ~SvgFilterPaintPass() = default;

    std::shared_ptr<const SvgImageFilter> imageFilter;
    std::shared_ptr<const SvgColorFilter> colorFilter;
    std::optional<SvgBlendMode> blendMode;
    QPointF offset;
    bool paintFill = true;
    bool paintStroke = true;
    std::optional<QColor> fillColor;
    std::optional<QColor> strokeColor;

    // No filter, no colour filter, no blend mode and no offset.
    bool isPlain() const;
};

using SvgFilterPasses = QList<std::shared_ptr<const SvgFilterPaintPass>>;
// Draws an element once, through the pass's image filter, colour filter and blend mode.
using SvgElementDraw = std::function<void(const SvgImageFilter *imageFilter,
                                          const SvgColorFilter *colorFilter,
                                          std::optional<SvgBlendMode> blendMode)>;

namespace SvgFilterPassRunner {

// The id inside the element's "filter" (inline style, else attribute) url(#id), else its
// trimmed text unless empty or "none".
std::optional<QString> getFilterId(SvgNode &node);
// One plain pass without a filter; none for a filter the document does not define (so nothing
// of the element is drawn); otherwise the filter's passes.
SvgFilterPasses resolveFilterPassesImpl(const AnimatedSvgPainter &painter, SvgNode &node);
bool isIdentityOnlyFilterPasses(const SvgFilterPasses &passes);
// Draws once per pass, each inside a save and restore, with the painter's pass fields set from
// the pass; the fields are put back afterwards, also when a draw throws.
void paintWithFilterPassesImpl(AnimatedSvgPainter &painter, MkSvgCanvas &canvas,
                               const SvgFilterPasses &passes, const SvgElementDraw &draw,
                               const QRectF &bounds, const std::optional<QRectF> &filterRegionClip,
                               bool isImageNode = false);

} // namespace SvgFilterPassRunner
