/*
 * Finds where the caret goes when it moves one row up or down, and which top block or text layout
 * lies nearest a point. Vertical movement first asks the caret's own text layout for an adjacent
 * row; failing that, it gathers the other text layouts and the registered previews as candidates,
 * drops those on the wrong side and takes the nearest. A candidate carries its bounds and a
 * deferred position, so only the winner is resolved. The preview resolver is held by reference and
 * must outlive this object.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_document_vertical_navigation_resolver.h"

#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"
#include "foundation/mk_exceptions.h"

#include <limits>

namespace {

// The first item with the least vertical distance to the point, then the least horizontal.
template <typename List, typename BoundsOf>
auto nearestByDistance(QPointF point, const List &items, BoundsOf boundsOf)
{
    // For an empty list this is the end iterator, which callers would dereference, so both of them
    // reject empty lists first.
    auto best = items.begin();
    double bestVertical = std::numeric_limits<double>::infinity();
    double bestHorizontal = std::numeric_limits<double>::infinity();
    for (auto item = items.begin(); item != items.end(); ++item) {
        const QRectF bounds = boundsOf(*item);
        const double vertical
            = MkDocumentVerticalNavigationResolver::verticalDistanceOnlyToBounds(point, bounds);
        const double horizontal
            = MkDocumentVerticalNavigationResolver::horizontalDistanceToBounds(point, bounds);
        // Horizontal distance only breaks vertical ties: an item 4 below and 300 aside beats one
        // 10 below and 0 aside. Strict comparisons keep the earlier of two equal items.
        if (vertical < bestVertical || (vertical == bestVertical && horizontal < bestHorizontal)) {
            best = item;
            bestVertical = vertical;
            bestHorizontal = horizontal;
        }
    }
    return best;
}

} // namespace

MkDocumentVerticalNavigationResolver::MkDocumentVerticalNavigationResolver(
    TextLayoutForNodeId textLayoutForNodeId, TextLayouts textLayouts,
    ResolveTextPosition resolveTextPosition, MkLazyPreviewPositionResolver &lazyPreviewPositions)
    : m_textLayoutForNodeId(std::move(textLayoutForNodeId))
    , m_textLayouts(std::move(textLayouts))
    , m_resolveTextPosition(std::move(resolveTextPosition))
    , m_lazyPreviewPositions(lazyPreviewPositions)
{
}

std::optional<DocumentPosition>
MkDocumentVerticalNavigationResolver::positionAbove(const DocumentPosition &position,
                                                    QPointF point) const
{
    return adjacentPosition(position, point, true);
}

std::optional<DocumentPosition>
MkDocumentVerticalNavigationResolver::positionBelow(const DocumentPosition &position,
                                                    QPointF point) const
{
    return adjacentPosition(position, point, false);
}

std::optional<DocumentPosition>
MkDocumentVerticalNavigationResolver::adjacentPosition(const DocumentPosition &position,
                                                       QPointF point, bool upward) const
{
    MkTextNodeLayout *current = nullptr;
    QString currentId;
    // The position may name a node nested inside the one that was laid out, so the walk climbs
    // until an ancestor has a text layout. If none has, `current` stays null and only the
    // candidates below can answer.
    for (MkNode *node = position.node().get(); node; node = node->parent()) {
        const QString id = node->id();
        if (MkTextNodeLayout *layout = m_textLayoutForNodeId(id)) {
            current = layout;
            currentId = id;
            break;
        }
    }
    std::optional<QRectF> currentBounds;
    if (current) {
        currentBounds = current->globalBounds();
        // A point that cannot be mapped to local coordinates, or a layout with no further row in
        // this direction, falls through to the search across other layouts and previews.
        if (const std::optional<QPointF> local = current->globalPointToLocal(point)) {
            if (std::optional<DocumentPosition> adjacent
                = current->getDocumentPositionOnAdjacentRow(*local, upward))
                return m_resolveTextPosition(*adjacent);
        }
    }

    struct Candidate
    {
        QRectF bounds;
        std::function<DocumentPosition()> position;
    };
    QList<Candidate> candidates;
    for (MkTextNodeLayout *layout : m_textLayouts()) {
        const std::optional<QRectF> bounds = layout->globalBounds();
        // Without bounds a layout cannot be ranked, and the caret's own layout has already been
        // asked above.
        if (!bounds || layout->node()->id() == currentId)
            continue;
        // The raw layout pointer is captured only for the length of this call, since the chosen
        // closure runs before the method returns.
        candidates.append({*bounds, [this, layout, point] {
                               return m_resolveTextPosition(
                                   layout->getDocumentPositionAtGlobalOffset(point));
                           }});
    }
    // The preview of the block the caret is in must not compete, or the caret could land back in
    // its own block. The match is by id, so another node object for the same block is still
    // recognised.
    const MkNode *startTopBlock = position.node() ? position.node()->containingTopBlock() : nullptr;
    const auto addRegistrations = [&](const QList<LazyPreviewRegistration> &registrations) {
        for (const LazyPreviewRegistration &registration : registrations) {
            if (!registration.node->root()
                || (startTopBlock && registration.node->hasSameId(*startTopBlock)))
                continue;
            // The registration is captured by value, so the candidate stays usable after the list
            // passed in is gone.
            candidates.append({registration.bounds, [this, registration, point] {
                                   if (std::optional<DocumentPosition> inside
                                       = m_lazyPreviewPositions.positionForRegistration(registration,
                                                                                        point))
                                       return *inside;
                                   // A preview without text yields no position, so the caret goes
                                   // to offset 0 of the block, which keeps such a block reachable.
                                   return DocumentPosition(registration.node, TextNodePosition(0),
                                                           MkPositionAffinity::downstream,
                                                           OffsetSpace::markdown);
                               }});
        }
    };
    // A block present in both lists gives two candidates; at equal distance the one from the first
    // list wins.
    addRegistrations(m_lazyPreviewPositions.registrations());
    addRegistrations(m_lazyPreviewPositions.caretNavigationRegistrations());
    if (candidates.isEmpty())
        return std::nullopt;

    const Candidate *best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Candidate &candidate : candidates) {
        // Direction is judged by centres, not edges. With the caret's layout at 100 to 140 (centre
        // 120), a candidate at 130 to 170 (centre 150) counts as below although they overlap.
        // Equal centres are refused both ways, so a neighbour of the same height on the same row
        // is not chosen. Without bounds for the caret's layout there is no centre to compare, and
        // every candidate stays in.
        if (currentBounds) {
            const double centre = candidate.bounds.center().y();
            const double currentCentre = currentBounds->center().y();
            if (upward ? !(centre < currentCentre) : !(centre > currentCentre))
                continue;
        }
        // Both axes are added here: a candidate 10 below the point and level with it horizontally
        // scores 10 and beats one 4 below but 30 aside, which scores 34.
        const double distance = verticalDistanceToBounds(point, candidate.bounds);
        if (!best || distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    return best->position();
}

MkTextNodeLayout *
MkDocumentVerticalNavigationResolver::nearestTextLayoutForCaret(QPointF point,
                                                                const QList<MkTextNodeLayout *> &layouts)
{
    if (layouts.isEmpty())
        throw MkArgumentException(QStringLiteral("No text layout to choose from."));
    return *nearestByDistance(point, layouts, [](MkTextNodeLayout *layout) {
        // A layout without global bounds is measured as an empty rectangle at the origin, which is
        // why callers must pass layouts that are laid out.
        return layout->globalBounds().value_or(QRectF());
    });
}

MkNode::Ptr MkDocumentVerticalNavigationResolver::nearestTopBlock(QPointF point,
                                                                  const QList<TopBlockBounds> &entries)
{
    if (entries.isEmpty())
        throw MkArgumentException(QStringLiteral("No top block to choose from."));
    // A block whose vertical span holds the point wins whatever the horizontal position, so a
    // point in the side margin still finds the block beside it. Both edges count: with blocks at
    // 60 to 100 and 100 to 150, y = 100 gives the first.
    for (const TopBlockBounds &entry : entries) {
        if (entry.bounds.top() <= point.y() && point.y() <= entry.bounds.bottom())
            return entry.block;
    }
    // Reached only when the point lies in a gap between blocks or beyond the first or last one.
    return nearestByDistance(point, entries, [](const TopBlockBounds &entry) {
        return entry.bounds;
    })->block;
}

// Zero between the edges and on them; for bounds from 20 to 120, x = 5 gives 15 and x = 130 gives
// 10.
double MkDocumentVerticalNavigationResolver::horizontalDistanceToBounds(QPointF point,
                                                                        const QRectF &bounds)
{
    if (point.x() < bounds.left())
        return bounds.left() - point.x();
    if (point.x() > bounds.right())
        return point.x() - bounds.right();
    return 0;
}

double MkDocumentVerticalNavigationResolver::verticalDistanceOnlyToBounds(QPointF point,
                                                                          const QRectF &bounds)
{
    if (point.y() < bounds.top())
        return bounds.top() - point.y();
    if (point.y() > bounds.bottom())
        return point.y() - bounds.bottom();
    return 0;
}

double MkDocumentVerticalNavigationResolver::verticalDistanceToBounds(QPointF point,
                                                                      const QRectF &bounds)
{
    // Despite the name this is the sum of both axes, not the vertical part alone.
    return horizontalDistanceToBounds(point, bounds) + verticalDistanceOnlyToBounds(point, bounds);
}
