/*
 * Keeps the bounds of blocks shown as text previews and turns a point or the document selection
 * into markdown offsets inside such a preview. Registrations live in two lists with one entry per
 * node id: one answers point and node lookups here, the other is kept apart for caret navigation.
 * Point queries compute the preview's geometry afresh from its text and the registered width, so
 * answers are only as current as the last bounds registered. Selection queries take the selection
 * and the document order from the callbacks given at construction.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"

#include "editor/mk_editor/view/lazy/mk_lazy_preview_geometry.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_markdown.h"

#include <algorithm>

namespace {

// The right and bottom edges are excluded, so touching previews never both claim a point: y = 40
// belongs to the preview starting at 40, not to the one ending there.
bool previewBoundsContain(const QRectF &bounds, QPointF point)
{
    return point.x() >= bounds.left() && point.x() < bounds.right() && point.y() >= bounds.top()
        && point.y() < bounds.bottom();
}

const MkNode *containingTopBlockOf(const DocumentPosition &position)
{
    return position.node() ? position.node()->containingTopBlock() : nullptr;
}

} // namespace

MkLazyPreviewPositionResolver::MkLazyPreviewPositionResolver(SelectionGetter selection,
                                                             PositionComparator compareDocumentPosition,
                                                             NodeComparator compareNodeOrder)
    : m_selection(std::move(selection))
    , m_compareDocumentPosition(std::move(compareDocumentPosition))
    , m_compareNodeOrder(std::move(compareNodeOrder))
{
}

// An entry with the same id is updated in place and takes over the new node object, so a block
// never appears twice and `remove` then matches only the latest object.
void MkLazyPreviewPositionResolver::store(QList<LazyPreviewRegistration> &list,
                                          const MkNode::Ptr &node, const QRectF &bounds)
{
    if (!node)
        return;
    for (LazyPreviewRegistration &entry : list) {
        if (entry.node->hasSameId(*node)) {
            if (entry.node != node)
                entry.node = node;
            entry.bounds = bounds;
            return;
        }
    }
    list.append({node, bounds});
}

// Matches the object, not the id. If node N1 was stored and then replaced by N2 with the same id,
// a late removal of N1 leaves the entry for N2 alone.
void MkLazyPreviewPositionResolver::remove(QList<LazyPreviewRegistration> &list, const MkNode &node)
{
    list.removeIf([&node](const LazyPreviewRegistration &entry) { return entry.node.get() == &node; });
}

void MkLazyPreviewPositionResolver::registerBounds(const MkNode::Ptr &node, const QRectF &bounds)
{
    store(m_registrations, node, bounds);
}

void MkLazyPreviewPositionResolver::unregister(const MkNode &node)
{
    remove(m_registrations, node);
}

void MkLazyPreviewPositionResolver::registerCaretNavigation(const MkNode::Ptr &node,
                                                            const QRectF &bounds)
{
    store(m_caretNavigationRegistrations, node, bounds);
}

void MkLazyPreviewPositionResolver::unregisterCaretNavigation(const MkNode &node)
{
    remove(m_caretNavigationRegistrations, node);
}

std::optional<LazyPreviewRegistration>
MkLazyPreviewPositionResolver::registrationForNode(const MkNode &node) const
{
    for (const LazyPreviewRegistration &entry : m_registrations) {
        if (entry.node->hasSameId(node))
            return entry;
    }
    return std::nullopt;
}

std::optional<DocumentPosition> MkLazyPreviewPositionResolver::positionAtGlobalOffset(QPointF point)
{
    bool sawStale = false;
    for (const LazyPreviewRegistration &entry : m_registrations) {
        // A node without a parent is no longer in the document. Its entry is only noted here,
        // because removing it would invalidate the running loop; the sweep comes after the loop,
        // and an early hit leaves it to a later call.
        if (!entry.node->parent()) {
            sawStale = true;
            continue;
        }
        // The first preview containing the point decides the result, even when it has no text and
        // so gives no position.
        if (previewBoundsContain(entry.bounds, point))
            return positionForNode(entry.bounds, point - entry.bounds.topLeft(), entry.node);
    }
    if (sawStale)
        m_registrations.removeIf(
            [](const LazyPreviewRegistration &entry) { return !entry.node->parent(); });
    return std::nullopt;
}

std::optional<DocumentPosition>
MkLazyPreviewPositionResolver::positionForNodeAtGlobalOffset(const MkNode &node, QPointF point) const
{
    for (const LazyPreviewRegistration &entry : m_registrations) {
        // Compares object identity, unlike `registrationForNode`, so a different node object with
        // the same id finds nothing.
        if (entry.node.get() == &node)
            return positionForRegistration(entry, point);
    }
    return std::nullopt;
}

std::optional<DocumentPosition>
MkLazyPreviewPositionResolver::positionForRegistration(const LazyPreviewRegistration &registration,
                                                       QPointF point) const
{
    return positionForNode(registration.bounds, point - registration.bounds.topLeft(),
                           registration.node);
}

std::optional<DocumentPosition>
MkLazyPreviewPositionResolver::positionForNode(const QRectF &bounds, QPointF local,
                                               const MkNode::Ptr &node) const
{
    // The text the preview paints, so a click lands on the character drawn under it.
    const std::optional<QString> text = lazyPreviewMarkdown(*node);
    // Without text there is no character to map to; callers that need a position anyway must
    // choose their own fallback.
    if (!text || text->isEmpty())
        return std::nullopt;
    const LazyPreviewStyle style = LazyPreviewStyle::fromMarkdown(*node, *text, m_typography);
    const LazyPreviewGeometry geometry(text->size(), style, bounds.width());
    // `local` is measured from the top left of the bounds, and the resulting offset counts in the
    // preview's text.
    return DocumentPosition(node, TextNodePosition(geometry.markdownOffsetForPoint(*text, local)),
                            MkPositionAffinity::downstream, OffsetSpace::markdown);
}

std::optional<DocumentTextRange>
MkLazyPreviewPositionResolver::selectionRangeForNode(const MkNode &node, const QString &text) const
{
    const std::optional<DocumentSelection> selection
        = m_selection ? m_selection() : std::optional<DocumentSelection>();
    // A collapsed selection covers nothing, and offsets in another space than markdown could not
    // be applied to `text`.
    if (!selection || selection->isCollapsed()
        || selection->base().offsetSpace() != OffsetSpace::markdown
        || selection->extent().offsetSpace() != OffsetSpace::markdown)
        return std::nullopt;
    // The base lies after the extent when the selection was made backwards, so the ends are put in
    // document order before either is called start or end.
    const bool baseFirst = m_compareDocumentPosition(selection->base(), selection->extent()) <= 0;
    const DocumentPosition &first = baseFirst ? selection->base() : selection->extent();
    const DocumentPosition &second = baseFirst ? selection->extent() : selection->base();
    const qsizetype a = first.offset();
    const qsizetype b = second.offset();
    const MkNode *startBlock = containingTopBlockOf(first);
    const MkNode *endBlock = containingTopBlockOf(second);
    if (!startBlock || !endBlock)
        return std::nullopt;
    const qsizetype length = text.size();
    // The offsets may exceed this text, so both are limited to it: with length 10, 4 to 25 becomes
    // 4 to 10, and 12 to 25 becomes the empty range at 10.
    const auto clampRange = [length](qsizetype start, qsizetype end) {
        start = std::clamp<qsizetype>(start, 0, length);
        end = std::clamp<qsizetype>(end, 0, length);
        return DocumentTextRange(std::min(start, end), std::max(start, end));
    };
    const bool isStart = node.hasSameId(*startBlock);
    const bool isEnd = node.hasSameId(*endBlock);
    if (isStart && isEnd)
        return clampRange(a, b);
    // Both block ends are inclusive. For a selection from offset 3 in block A to offset 5 in block
    // C, a text of length 8 in A gives 3 to 8, a block between them is covered whole, and C gives
    // 0 to 5. Blocks outside that span get no range.
    if (m_compareNodeOrder(node, *startBlock) >= 0 && m_compareNodeOrder(node, *endBlock) <= 0) {
        if (isStart)
            return clampRange(a, length);
        if (isEnd)
            return clampRange(0, b);
        return DocumentTextRange(0, length);
    }
    return std::nullopt;
}
