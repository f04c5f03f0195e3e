#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class MkLazyPreviewPositionResolver;
class MkTextNodeLayout;

// The geometry behind vertical caret movement and hit testing across blocks: the position on
// the row above or below the caret (in another text layout or an unrealised block's preview
// when the caret's own layout has no such row), and the top block or text layout nearest a
// point. Points are global (scroll view) coordinates.
class MkDocumentVerticalNavigationResolver
{
public:
    using TextLayoutForNodeId = std::function<MkTextNodeLayout *(const QString &id)>;
    using TextLayouts = std::function<QList<MkTextNodeLayout *>()>;
    using ResolveTextPosition = std::function<DocumentPosition(const DocumentPosition &position)>;

    struct TopBlockBounds
    {
        QRectF bounds;
        MkNode::Ptr block;
    };

    MkDocumentVerticalNavigationResolver(TextLayoutForNodeId textLayoutForNodeId,
                                         TextLayouts textLayouts,
                                         ResolveTextPosition resolveTextPosition,
                                         MkLazyPreviewPositionResolver &lazyPreviewPositions);

    std::optional<DocumentPosition> positionAbove(const DocumentPosition &position,
                                                  QPointF point) const;
    std::optional<DocumentPosition> positionBelow(const DocumentPosition &position,
                                                  QPointF point) const;

    // Every layout given must be laid out; the first one for no layouts is a programming error.
    static MkTextNodeLayout *nearestTextLayoutForCaret(QPointF point,
                                                       const QList<MkTextNodeLayout *> &layouts);
    // `entries` is not empty and in document order.
    static MkNode::Ptr nearestTopBlock(QPointF point, const QList<TopBlockBounds> &entries);

    static double horizontalDistanceToBounds(QPointF point, const QRectF &bounds);
    static double verticalDistanceOnlyToBounds(QPointF point, const QRectF &bounds);
    static double verticalDistanceToBounds(QPointF point, const QRectF &bounds);

private:
    std::optional<DocumentPosition> adjacentPosition(const DocumentPosition &position,
                                                     QPointF point, bool upward) const;

    TextLayoutForNodeId m_textLayoutForNodeId;
    TextLayouts m_textLayouts;
    ResolveTextPosition m_resolveTextPosition;
    MkLazyPreviewPositionResolver &m_lazyPreviewPositions;
};
