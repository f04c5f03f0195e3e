/*
 * Finds where an overlay hangs on a range of text and places its box there. A caller announces its
 * target with beginAnchor, resolves the range to viewport coordinates, and passes the result
 * through effectiveLocalGeometry, which decides between the new place, the last one and none.
 * Nothing is shown for a new target until markFreshAnchorReady is called. Measured boxes are
 * cached in layout coordinates, so scrolling does not invalidate them. MkAnchoredOverlayLayout
 * then turns a geometry into a box rectangle.
 */
#include "editor/mk_editor/view/helpers/mk_overlay_anchor.h"

#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_scroll_viewport_key.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

#include <algorithm>
#include <cmath>

size_t qHash(const MkOverlayAnchorGeometry &geometry, size_t seed)
{
    return qHashMulti(seed, geometry.anchorX, geometry.top, geometry.bottom);
}

DocumentPosition inlineNodeMarkdownStartPosition(const MkNode::Ptr &node)
{
    return DocumentPosition::inlineMarkdown(node, 0);
}

// The node must not be null, as its length is read here.
DocumentPosition inlineNodeMarkdownEndPosition(const MkNode::Ptr &node)
{
    return DocumentPosition::inlineMarkdown(node, node->markdownLength());
}

bool hasInteriorMarkdownCaretOnNode(const std::optional<DocumentPosition> &position,
                                    const MkNode &node)
{
    if (!position || position->node().get() != &node
        || position->offsetSpace() != OffsetSpace::markdown) {
        return false;
    }
    // In a source of length 5, offsets 1 to 4 count; a source of length 0 or 1 has no interior.
    return position->offset() > 0 && position->offset() < node.markdownLength();
}

// ---- the refresh controller ----

bool MkOverlayAnchorRefreshController::CacheKey::matches(const CacheKey &other) const
{
    // An address alone proves nothing once a layout is freed, because a new one may be allocated
    // in the same spot. Both weak pointers must therefore still be alive.
    const bool sameLayout = layoutAddress == other.layoutAddress && !layout.expired()
        && !other.layout.expired();
    // The same layout object can hold different content later, so the values that shape its boxes
    // are compared as well.
    return sameLayout && startOffset == other.startOffset && endOffset == other.endOffset
        && extent == other.extent && text == other.text && textStyle == other.textStyle
        && textDirection == other.textDirection && layoutWidth == other.layoutWidth
        && lineHeight == other.lineHeight && inlineSpan == other.inlineSpan
        && placeholderDimensions == other.placeholderDimensions
        && imeProjection == other.imeProjection;
}

bool MkOverlayAnchorRefreshController::beginAnchor(const QString &key,
                                                   const std::function<void()> &onNewAnchor)
{
    // Repeated calls for the same target change nothing and only report whether it is still held
    // back.
    if (m_anchoredKey == key) {
        return m_waitingForFreshAnchor;
    }
    m_anchoredKey = key;
    // The old target's boxes and last place must go, or effectiveLocalGeometry could show the new
    // overlay at the old position.
    m_cachedAnchor.reset();
    m_lastGeometry.reset();
    // Set before the callback runs, so a callback that marks the anchor ready at once is not
    // overruled. This pass still answers true.
    m_waitingForFreshAnchor = true;
    if (onNewAnchor) {
        onNewAnchor();
    }
    return true;
}

std::optional<MkOverlayAnchorGeometry> MkOverlayAnchorRefreshController::resolveDocumentRange(
    const MkScrollViewportKey &overlayKey, const DocumentPosition &start,
    const DocumentPosition &end, const MkDocumentView &view, MkDocumentRangeAnchorExtent extent)
{
    const std::optional<MkTextLayoutPosition> endPosition = view.getTextLayoutPosition(end);
    const std::optional<MkTextLayoutPosition> startPosition = view.getTextLayoutPosition(start);
    // Both ends must lie in the same text view, since the boxes come from a single layout; a range
    // across two views has no anchor.
    if (!endPosition || !startPosition || !endPosition->view
        || endPosition->view != startPosition->view) {
        return std::nullopt;
    }
    const std::shared_ptr<MkTextNodeLayout> &layout = endPosition->view->textLayout();
    if (!layout) {
        return std::nullopt;
    }
    const std::optional<QRectF> bounds = layout->globalBounds();
    if (!bounds) {
        return std::nullopt;
    }

    CacheKey key;
    key.layout = layout;
    key.layoutAddress = layout.get();
    key.startOffset = startPosition->displayOffset;
    key.endOffset = endPosition->displayOffset;
    key.extent = extent;
    key.text = layout->text();
    key.textStyle = layout->textStyle();
    key.textDirection = layout->textDirection();
    key.layoutWidth = layout->layoutWidth();
    key.lineHeight = layout->caretHeight();
    key.inlineSpan = layout->inlineSpan().get();
    key.placeholderDimensions = layout->placeholderDimensions().constData();
    key.imeProjection = layout->imeProjection();

    if (!m_cachedAnchor || !m_cachedAnchor->key.matches(key)) {
        const QList<QRectF> boxes = layout->getLocalSelectionRects(key.startOffset, key.endOffset);
        ++m_anchorComputations;
        // An empty measurement is not cached, so the next call with this key measures again.
        if (boxes.isEmpty()) {
            return std::nullopt;
        }
        double top = boxes.first().top();
        double bottom = boxes.first().bottom();
        for (const QRectF &box : boxes) {
            bottom = std::max(bottom, box.bottom());
            // The bottom follows the lowest box for both extents, while the top rises to the
            // highest box only for the whole selection.
            if (extent == MkDocumentRangeAnchorExtent::renderedSelection) {
                top = std::min(top, box.top());
            }
        }
        if (extent == MkDocumentRangeAnchorExtent::finalTextRow) {
            // With a lowest bottom of 40 and a line height of 18, the top becomes 22, however many
            // rows the range covers.
            top = bottom - key.lineHeight;
        }
        double left = std::numeric_limits<double>::infinity();
        double right = -std::numeric_limits<double>::infinity();
        for (const QRectF &box : boxes) {
            // Boxes in one row may differ slightly in height, so bottoms within half a pixel count
            // as the last row. Bottoms of 40 and 39.7 belong together, 20 does not; edges from 10
            // to 70 then centre the anchor at 40.
            if (std::abs(box.bottom() - bottom) <= 0.5) {
                left = std::min(left, box.left());
                right = std::max(right, box.right());
            }
        }
        if (!std::isfinite(left) || !std::isfinite(right)) {
            return std::nullopt;
        }
        // The key is moved away here, so nothing below may read it.
        m_cachedAnchor = CachedAnchor{std::move(key), (left + right) / 2, top, bottom};
    }

    // This test comes after the measuring, so an overlay without a size yet gets no geometry but
    // leaves the cache filled for the next call.
    if (!overlayKey.laidOutHeight() || !overlayKey.laidOutWidth()) {
        return std::nullopt;
    }
    // The view's global coordinates are the scroll viewport's own, shifted by its top.
    const QPointF origin = bounds->topLeft() - QPointF(0, overlayKey.globalTop());
    // A layout at global top 300 in a viewport whose top is 100 has its origin at 200, so a cached
    // top of 20 becomes 220.
    return MkOverlayAnchorGeometry{origin.x() + m_cachedAnchor->centerX,
                                   origin.y() + m_cachedAnchor->top,
                                   origin.y() + m_cachedAnchor->bottom};
}

std::optional<MkOverlayAnchorGeometry> MkOverlayAnchorRefreshController::effectiveLocalGeometry(
    const std::optional<MkOverlayAnchorGeometry> &resolved)
{
    // A geometry that arrives during the wait is not remembered either.
    if (m_waitingForFreshAnchor) {
        return std::nullopt;
    }
    if (!resolved) {
        // Still empty if this target has never been resolved since it was announced.
        return m_lastGeometry;
    }
    m_lastGeometry = resolved;
    return resolved;
}

void MkOverlayAnchorRefreshController::reset()
{
    // With the key gone, even the same target counts as new in beginAnchor and waits again. The
    // computation counter is kept.
    m_anchoredKey.reset();
    m_cachedAnchor.reset();
    m_lastGeometry.reset();
    m_waitingForFreshAnchor = false;
}

// ---- placement ----

double MkAnchoredOverlayLayout::maxBoxWidth(double areaWidth) const
{
    // An area narrower than both margins gives 0 instead of a negative width; an area of 300 with
    // margins of 8 allows 284.
    return std::min(std::max(0.0, areaWidth - 2 * margin), maxWidth);
}

double MkAnchoredOverlayLayout::minBoxWidth(double areaWidth) const
{
    // Capped by the maximum so that the lower bound never exceeds the upper one, which std::clamp
    // in place requires.
    return std::min(minWidth, maxBoxWidth(areaWidth));
}

QRectF MkAnchoredOverlayLayout::place(QSizeF area, QSizeF preferredBox) const
{
    const double areaWidth = area.width();
    const double areaHeight = area.height();
    const double w = std::clamp(preferredBox.width(), minBoxWidth(areaWidth), maxBoxWidth(areaWidth));
    const double h = preferredBox.height();
    const auto fits = [&](double y) { return y >= margin && y + h <= areaHeight - margin; };

    const double below = geometry.bottom + gap;
    const double above = geometry.top - gap - h;
    double y = 0;
    // In an area 200 high with margin 8 and gap 4, a range from 130 to 150 and a box 60 high,
    // below would end at 214, past 192. Above starts at 66 and fits.
    if (fits(below)) {
        y = below;
    } else if (fits(above)) {
        y = above;
    } else if (areaHeight - margin - h >= margin) {
        // When neither side has room, the box moves up from its place below until it fits, and may
        // cover the range. A box too tall for the area between the margins stays at 0.
        y = std::clamp(below, margin, areaHeight - margin - h);
    }

    double x = 0;
    if (areaWidth > 2 * margin) {
        const double largestX = areaWidth - margin - w;
        // The box is centred on the anchor and then pushed inside the margins: in an area of 300,
        // a box of 100 anchored at 280 would start at 230 and is held at 192.
        x = largestX > margin ? std::clamp(geometry.anchorX - w / 2, margin, largestX) : margin;
    }
    return QRectF(x, y, w, h);
}

bool MkAnchoredOverlayLayout::shouldRelayout(const MkAnchoredOverlayLayout &other) const
{
    return geometry != other.geometry || gap != other.gap || minWidth != other.minWidth;
}
