#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "theme/mk_text_style.h"

#include <QHashFunctions>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class MkDocumentView;
class MkInlineSpan;
class MkScrollViewportKey;
class MkTextNodeLayout;

// Where an overlay that belongs to a piece of text hangs, in the scroll viewport's coordinates:
// the horizontal centre of the range's last row, and the range's top and bottom.
struct MkOverlayAnchorGeometry
{
    double anchorX = 0;
    double top = 0;
    double bottom = 0;

    bool operator==(const MkOverlayAnchorGeometry &) const = default;
};

size_t qHash(const MkOverlayAnchorGeometry &geometry, size_t seed = 0);

enum class MkDocumentRangeAnchorExtent {
    // From the top of the range's highest row to the bottom of its lowest.
    renderedSelection,
    // The last row only: one line height above the lowest bottom.
    finalTextRow,
};

// The Markdown-space positions at the start and end of an inline node's source.
DocumentPosition inlineNodeMarkdownStartPosition(const MkNode::Ptr &node);
DocumentPosition inlineNodeMarkdownEndPosition(const MkNode::Ptr &node);
// A Markdown-space position on the node strictly inside its source; a caret just before or
// after the source does not count.
bool hasInteriorMarkdownCaretOnNode(const std::optional<DocumentPosition> &position,
                                    const MkNode &node);

// Turns a document range into an anchor geometry for one overlay. The selection boxes are
// worked out only when the layout or the range changes; a scroll only converts two points. A
// new target is held back for one frame, so it is first drawn from a finished layout, and once
// drawn a target that cannot be resolved for a while (its block rebuilt or evicted) keeps its
// last place.
class MkOverlayAnchorRefreshController
{
public:
    // True when nothing may be drawn in this pass: the key is a new target (then `onNewAnchor`
    // runs, to schedule the fresh frame) or the fresh frame for it has not passed yet.
    bool beginAnchor(const QString &key, const std::function<void()> &onNewAnchor);
    std::optional<MkOverlayAnchorGeometry> resolveDocumentRange(
        const MkScrollViewportKey &overlayKey, const DocumentPosition &start,
        const DocumentPosition &end, const MkDocumentView &view,
        MkDocumentRangeAnchorExtent extent = MkDocumentRangeAnchorExtent::renderedSelection);
    std::optional<MkOverlayAnchorGeometry> effectiveLocalGeometry(
        const std::optional<MkOverlayAnchorGeometry> &resolved);
    void markFreshAnchorReady() { m_waitingForFreshAnchor = false; }
    void reset();

    const std::optional<QString> &anchoredKey() const { return m_anchoredKey; }
    bool isWaitingForFreshAnchor() const { return m_waitingForFreshAnchor; }
    // How often the selection boxes were measured; the cache's effect.
    int anchorComputations() const { return m_anchorComputations; }

private:
    // Everything the cached anchor was measured from; layouts, spans and lists by identity.
    struct CacheKey
    {
        std::weak_ptr<const MkTextNodeLayout> layout;
        const MkTextNodeLayout *layoutAddress = nullptr;
        qsizetype startOffset = 0;
        qsizetype endOffset = 0;
        MkDocumentRangeAnchorExtent extent = MkDocumentRangeAnchorExtent::renderedSelection;
        QString text;
        MkTextStyle textStyle;
        Qt::LayoutDirection textDirection = Qt::LeftToRight;
        double layoutWidth = 0;
        double lineHeight = 0;
        const MkInlineSpan *inlineSpan = nullptr;
        const void *placeholderDimensions = nullptr;
        const void *imeProjection = nullptr;

        bool matches(const CacheKey &other) const;
    };
    struct CachedAnchor
    {
        CacheKey key;
        double centerX = 0;
        double top = 0;
        double bottom = 0;
    };

    std::optional<QString> m_anchoredKey;
    std::optional<CachedAnchor> m_cachedAnchor;
    std::optional<MkOverlayAnchorGeometry> m_lastGeometry;
    bool m_waitingForFreshAnchor = false;
    int m_anchorComputations = 0;
};

// Places an overlay box below its anchored range, else above it, inside an area with margins.
struct MkAnchoredOverlayLayout
{
    MkOverlayAnchorGeometry geometry;
    // Between the range and the box.
    double gap = 4;
    double minWidth = 0;
    double maxWidth = std::numeric_limits<double>::infinity();
    double margin = 8;

    // The narrowest and widest the box may be in an area of that width.
    double maxBoxWidth(double areaWidth) const;
    double minBoxWidth(double areaWidth) const;
    // The box's rectangle in the area for the box's preferred size: its width held within the
    // constraints, its height as preferred.
    QRectF place(QSizeF area, QSizeF preferredBox) const;
    // Whether a layout with these fields places boxes differently from `other`.
    bool shouldRelayout(const MkAnchoredOverlayLayout &other) const;
};
