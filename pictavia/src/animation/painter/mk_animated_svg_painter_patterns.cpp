/*
 * Turns a pattern element into a brush that repeats its content. The definition is first merged
 * along its chain of href templates and cached by id. The content is then painted once into an
 * image, kept in the render cache, and the brush transform puts that image back at the tile's size
 * and place. Painting content can lead back here for nested patterns, so the ids and bytes in
 * progress are tracked in members for the whole painter.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Four bytes per pixel, as in the ARGB32 images made below. Widening the first factor keeps the
// product from overflowing int.
qint64 tileBytes(const QImage &image)
{
    return qint64(image.width()) * image.height() * 4;
}

} // namespace

QString toString(SvgPatternUnits units)
{
    return units == SvgPatternUnits::objectBoundingBox ? QStringLiteral("_SvgPatternUnits.objectBoundingBox")
                                                       : QStringLiteral("_SvgPatternUnits.userSpaceOnUse");
}

// Needs exactly four items. An unreadable origin counts as 0 and an unreadable size takes the
// default: "0 0 50 x" with defaults 20 and 30 gives 50 by 30. Sizes of zero or less are returned
// as they are, so the caller has to check them.
std::optional<QRectF> AnimatedSvgPainter::parseDefinitionViewBox(const QString &text, double defaultWidth,
                                                                 double defaultHeight)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList items = mkTrim(text).split(separators, Qt::SkipEmptyParts);
    if (items.size() != 4) {
        return std::nullopt;
    }
    const double minX = svgReadDecimal(items.at(0)).value_or(0.0);
    const double minY = svgReadDecimal(items.at(1)).value_or(0.0);
    const double w = svgReadDecimal(items.at(2)).value_or(defaultWidth);
    const double h = svgReadDecimal(items.at(3)).value_or(defaultHeight);
    return QRectF(QPointF(minX, minY), QPointF(minX + w, minY + h));
}

// A null visited marks the outermost call, and that call alone reads and fills the cache. An inner
// result depends on the ids already seen: in a cycle of a and b, the b resolved under a lacks what
// a would give it, and must not be stored as b's own answer.
std::shared_ptr<const ResolvedPatternDefinition>
AnimatedSvgPainter::resolvePatternDefinition(const QString &id, QSet<QString> *visited)
{
    const bool outer = visited == nullptr;
    if (outer) {
        const auto cached = m_patternDefinitionCache.constFind(id);
        if (cached != m_patternDefinitionCache.cend()) {
            return *cached;
        }
    }
    QSet<QString> ownVisited;
    QSet<QString> &seen = visited ? *visited : ownVisited;
    std::shared_ptr<const ResolvedPatternDefinition> answer;
    // A cycle ends at the repeated id; a long chain would end the stack.
    if (!seen.contains(id) && seen.size() < kMaxTemplateChain) {
        seen.insert(id);
        const std::shared_ptr<SvgNode> node = m_document->getElementById(id);
        if (node && node->tag() == u"pattern") {
            std::shared_ptr<const ResolvedPatternDefinition> base;
            if (const std::optional<QString> templateId = extractHrefId(*node)) {
                base = resolvePatternDefinition(*templateId, &seen);
            }
            auto definition = std::make_shared<ResolvedPatternDefinition>();
            // The element's own number wins, then the template's, then 0. The template is already
            // fully resolved, so one step back covers the whole chain.
            const auto number = [&](const char *name, double ResolvedPatternDefinition::*field) {
                const std::optional<double> own = getNumber(*node, QString::fromLatin1(name));
                definition.get()->*field = own ? *own : base ? base.get()->*field : 0.0;
            };
            number("x", &ResolvedPatternDefinition::x);
            number("y", &ResolvedPatternDefinition::y);
            number("width", &ResolvedPatternDefinition::width);
            number("height", &ResolvedPatternDefinition::height);
            // Any value other than userSpaceOnUse means the bounding box here; for
            // patternContentUnits below it is the other way round.
            if (const std::optional<QString> units = getString(*node, QStringLiteral("patternUnits"))) {
                definition->patternUnits = units->toLower() == u"userspaceonuse" ? SvgPatternUnits::userSpaceOnUse
                                                                                 : SvgPatternUnits::objectBoundingBox;
            } else if (base) {
                definition->patternUnits = base->patternUnits;
            }
            if (const std::optional<QString> units = getString(*node, QStringLiteral("patternContentUnits"))) {
                definition->patternContentUnits = units->toLower() == u"objectboundingbox"
                                                      ? SvgPatternUnits::objectBoundingBox
                                                      : SvgPatternUnits::userSpaceOnUse;
            } else if (base) {
                definition->patternContentUnits = base->patternContentUnits;
            }
            definition->viewBox = base ? base->viewBox : std::nullopt;
            const QString viewBox = mkTrim(getString(*node, QStringLiteral("viewBox")).value_or(QString()));
            if (!viewBox.isEmpty()) {
                // Width and height stand in for unreadable sizes, so they must be settled before
                // this. A viewBox that does not parse keeps the inherited one.
                if (const std::optional<QRectF> own =
                        parseDefinitionViewBox(viewBox, definition->width, definition->height)) {
                    definition->viewBox = own;
                }
            }
            definition->patternTransform = base ? base->patternTransform : std::nullopt;
            const QVariant transform = node->getAttributeValue(QStringLiteral("patternTransform"));
            // A blank transform inherits. One with text replaces the template's even when it gives
            // no matrix, and then there is none.
            if (!mkTrim(valueText(transform)).isEmpty()) {
                const std::optional<Matrix4x4> matrix = buildTransformMatrixFromValue(transform);
                definition->patternTransform =
                    matrix ? std::optional<std::array<double, 16>>(matrix->storage()) : std::nullopt;
            }
            // Children are not merged: they come from the nearest element in the chain that has
            // some. With none anywhere, the answer stays null.
            definition->contentNode = !node->children().isEmpty() ? node : base ? base->contentNode : nullptr;
            if (definition->contentNode) {
                answer = definition;
            }
        }
    }
    if (outer) {
        // A null answer is stored too, so an unusable id is not resolved again on each use.
        m_patternDefinitionCache.insert(id, answer);
    }
    return answer;
}

// Returns nullopt when the pattern has no usable tile. Otherwise it finds or paints the tile image
// and wraps it in a brush placed for these bounds.
std::optional<QBrush> AnimatedSvgPainter::createPatternShader(const QString &id, const QRectF &bounds)
{
    const std::shared_ptr<const ResolvedPatternDefinition> definition = resolvePatternDefinition(id);
    if (!definition || !(definition->width > 0) || !(definition->height > 0)) {
        return std::nullopt;
    }
    // Content that paints with its own pattern would need a tile inside every tile.
    if (m_patternsInProgress.contains(id)) {
        return std::nullopt;
    }
    QRectF tile;
    if (definition->patternUnits == SvgPatternUnits::objectBoundingBox) {
        // In these units all four numbers are fractions of the shape: a width of 0.25 on a shape
        // 200 wide gives a tile of 50.
        tile = QRectF(bounds.left() + definition->x * bounds.width(), bounds.top() + definition->y * bounds.height(),
                      definition->width * bounds.width(), definition->height * bounds.height());
    } else {
        tile = QRectF(definition->x, definition->y, definition->width, definition->height);
    }
    // Bounds of no width or height end here, as do NaN and infinite values, before they reach the
    // conversion to int.
    if (!(tile.width() > 0) || !(tile.height() > 0) || !std::isfinite(tile.left()) || !std::isfinite(tile.top())
        || !std::isfinite(tile.width()) || !std::isfinite(tile.height())) {
        return std::nullopt;
    }
    // Rounds up to whole pixels, so 10.2 units take 11, and holds the result between 1 and
    // kMaxTilePixels.
    const auto pixels = [](double length) {
        return int(std::clamp(std::ceil(length), 1.0, double(kMaxTilePixels)));
    };
    const int imageWidth = pixels(tile.width());
    const int imageHeight = pixels(tile.height());
    const QString key = RenderCache::patternKey(id, bounds, imageWidth, imageHeight);
    QImage image;
    if (const QImage *cached = m_renderCache.patternTiles.find(key)) {
        image = *cached;
    } else {
        // Nested tiles are all alive at once; past the tile budget a deeper one is not drawn.
        const qint64 bytes = qint64(imageWidth) * imageHeight * 4;
        if (m_tileBytesInProgress + bytes > kTileMapBudgetBytes) {
            return std::nullopt;
        }
        image = QImage(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            return std::nullopt;
        }
        image.fill(Qt::transparent);
        {
            // The painter has its own block so that painting has ended before the image goes to
            // the cache and the brush.
            QPainter target(&image);
            target.setRenderHint(QPainter::Antialiasing, true);
            MkQPainterSvgCanvas canvas(target);
            // The image holds the whole tile: one pixel per unit, fewer past the size limit, so
            // the shader's period stays the tile's size.
            canvas.scale(imageWidth / tile.width(), imageHeight / tile.height());
            const std::optional<QRectF> &viewBox = definition->viewBox;
            // A usable viewBox takes precedence over the content units. For a tile of 50 by 20 and
            // a viewBox of 10 10 10 10, the scales are 5 and 2 and the shift is -50, -20, which
            // puts the viewBox corner on the tile's corner.
            if (viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
                const double sx = tile.width() / viewBox->width();
                const double sy = tile.height() / viewBox->height();
                canvas.translate(-viewBox->left() * sx, -viewBox->top() * sy);
                canvas.scale(sx, sy);
            } else if (definition->patternContentUnits == SvgPatternUnits::objectBoundingBox) {
                canvas.scale(bounds.width(), bounds.height());
            }
            m_patternsInProgress.insert(id);
            m_tileBytesInProgress += bytes;
            // The destructor undoes both entries however the block is left, exceptions included.
            // An id left behind would keep this pattern from being drawn again.
            struct Done
            {
                QSet<QString> &inProgress;
                qint64 &bytesInProgress;
                const QString &id;
                qint64 bytes;
                ~Done()
                {
                    inProgress.remove(id);
                    bytesInProgress -= bytes;
                }
            } done{m_patternsInProgress, m_tileBytesInProgress, id, bytes};
            // A copy: a script may change the children while they are painted.
            const QList<std::shared_ptr<SvgNode>> children = definition->contentNode->children();
            for (const std::shared_ptr<SvgNode> &child : children) {
                paintNodeImpl(canvas, child, std::nullopt);
            }
        }
        // The map also bounds its memory: frame starts trim it by count alone.
        qint64 total = tileBytes(image);
        for (const auto &entry : m_renderCache.patternTiles) {
            total += tileBytes(entry.second);
        }
        // The new tile is counted before it goes in, and the oldest ones leave until the sum fits.
        // It always fits by itself, as a larger one was turned away before painting.
        while (total > kTileMapBudgetBytes && !m_renderCache.patternTiles.isEmpty()) {
            total -= tileBytes(m_renderCache.patternTiles.takeOldest().second);
        }
        m_renderCache.patternTiles.insert(key, image);
    }
    Matrix4x4 matrix = Matrix4x4::translation(tile.left(), tile.top(), 0);
    if (definition->patternTransform) {
        matrix = matrix * Matrix4x4(*definition->patternTransform);
    }
    // Undoes the rounding to whole pixels: a tile of 10.2 units held in 11 pixels is scaled by
    // 10.2 / 11, so the brush repeats every 10.2 units and not every 11.
    matrix = matrix * Matrix4x4::scale(tile.width() / imageWidth, tile.height() / imageHeight, 1);
    QBrush brush(image);
    brush.setTransform(svgCanvasTransform(matrix));
    return brush;
}
