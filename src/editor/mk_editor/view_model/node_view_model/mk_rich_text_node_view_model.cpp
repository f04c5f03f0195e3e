/*
 * Converts offsets of a block by walking its inline children in order and adding up their lengths
 * in the source and target spaces until one child holds the offset; that child then converts the
 * local remainder. An Activity object tells each walk which children show raw Markdown, as this
 * changes their display lengths. The public conversions differ mainly in the Activity they build,
 * and subclasses with a line prefix override them to strip or add it around these walks. A block
 * without children falls back on the node's own content conversions. Display offsets only make
 * sense with the same active children that the display was built with.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/model/mk_child_offsets.h"

// The set is held by pointer, so an Activity made from a set must not outlive it; the id is held
// as a copy. An empty optional id matches no child.
bool MkRichTextNodeViewModel::Activity::isActive(const MkNodeViewModel &child) const
{
    switch (m_kind) {
    case Kind::ownState:
        return child.showsRawMarkdownByOwnState();
    case Kind::byId:
        return m_id && *m_id == child.nodeId();
    case Kind::bySet:
        return m_ids->contains(child.nodeId());
    }
    return false;
}

// ---- the node's own conversions ---------------------------------------------------------------

qsizetype MkRichTextNodeViewModel::contentToInlineMarkdown(qsizetype offset) const
{
    // The node's conversion counts from the start of the block's Markdown, prefix included, so the
    // prefix is taken off here and put back in the opposite direction below.
    return node().contentOffsetToMarkdownOffset(offset) - markdownPrefixLength();
}

qsizetype MkRichTextNodeViewModel::inlineMarkdownToContent(qsizetype offset) const
{
    return mkClampOffset(node().markdownOffsetToContentOffset(offset + markdownPrefixLength()), 0,
                         node().contentLength());
}

qsizetype MkRichTextNodeViewModel::inlineMarkdownLength() const
{
    return node().markdownLength() - markdownPrefixLength();
}

qsizetype MkRichTextNodeViewModel::clampedInlineMarkdownOffset(qsizetype offset) const
{
    // Offsets inside the prefix become negative and collapse to 0: with a prefix of 3, block
    // offset 1 gives -2 and then 0, while 5 gives 2.
    return mkClampOffset(offset - markdownPrefixLength(), 0, inlineMarkdownLength());
}

// ---- the rich-text walks ----------------------------------------------------------------------

qsizetype MkRichTextNodeViewModel::inlineDisplayLength(const Activity &activity) const
{
    if (!node().hasChildren()) {
        return node().contentLength();
    }
    qsizetype length = 0;
    for (const auto &child : childViewModels()) {
        // The activity is passed explicitly to each child, so a measurement for a given id or set
        // does not depend on the state the child is in now.
        length += child->getDisplayLength(activity.isActive(*child));
    }
    return length;
}

// Takes children of 5 and 3 display characters over 5 and 7 Markdown characters: offset 6 passes
// the first child, leaving both starts at 5, and the answer is 5 plus the second child's
// conversion of 1.
qsizetype MkRichTextNodeViewModel::displayToInlineMarkdown(qsizetype offset,
                                                           const Activity &activity) const
{
    if (!node().hasChildren()) {
        return contentToInlineMarkdown(mkClampOffset(offset, 0, node().contentLength()));
    }
    qsizetype displayStart = 0;
    qsizetype markdownStart = 0;
    for (const auto &child : childViewModels()) {
        const bool active = activity.isActive(*child);
        const qsizetype displayLength = child->getDisplayLength(active);
        // The inclusive comparison gives a boundary to the earlier child, so offset 5 in that
        // example is the end of the first child, not the start of the second.
        if (displayStart + displayLength >= offset) {
            return markdownStart
                + child->displayOffsetToMarkdownOffset(offset - displayStart, active);
        }
        displayStart += displayLength;
        markdownStart += child->node().markdownLength();
    }
    // Reached when the offset lies beyond the whole display; the answer is then the end of the
    // last child's Markdown.
    return markdownStart;
}

qsizetype MkRichTextNodeViewModel::inlineMarkdownToDisplay(qsizetype offset,
                                                           const Activity &activity) const
{
    if (!node().hasChildren()) {
        return inlineMarkdownToContent(offset);
    }
    // The whole block length bounds an inline offset from above without ever cutting it.
    const qsizetype clamped = mkClampOffset(offset, 0, node().markdownLength());
    qsizetype markdownStart = 0;
    qsizetype displayStart = 0;
    for (const auto &child : childViewModels()) {
        const bool active = activity.isActive(*child);
        const qsizetype markdownLength = child->node().markdownLength();
        // Boundaries go to the earlier child here too, matching the walk in the other direction.
        if (markdownStart + markdownLength >= clamped) {
            const qsizetype local = mkClampOffset(clamped - markdownStart, 0, markdownLength);
            // An active child displays its raw Markdown, so the local Markdown offset already is
            // the display offset and only needs a bound; an inactive child has to account for the
            // syntax it hides.
            if (active) {
                return displayStart + mkClampOffset(local, 0, child->getDisplayLength(true));
            }
            return displayStart + child->markdownOffsetToDisplayOffset(local, false);
        }
        markdownStart += markdownLength;
        displayStart += child->getDisplayLength(active);
    }
    // The clamp above uses a length that includes any prefix, so an offset can still exceed the
    // children's Markdown; it then gets the end of the display.
    return displayStart;
}

// ---- block conversions ------------------------------------------------------------------------

qsizetype MkRichTextNodeViewModel::getDisplayLength(std::optional<bool>) const
{
    return inlineDisplayLength(Activity::ownState());
}

qsizetype MkRichTextNodeViewModel::displayOffsetToMarkdownOffset(qsizetype offset,
                                                                 std::optional<bool>,
                                                                 const ActiveId &activeNodeId) const
{
    // The children's own state plays no part here: without an id every child is converted as
    // rendered, even one that currently shows raw Markdown.
    return displayToInlineMarkdown(offset, Activity::byId(activeNodeId));
}

qsizetype MkRichTextNodeViewModel::markdownOffsetToDisplayOffset(qsizetype offset,
                                                                 std::optional<bool>,
                                                                 const ActiveId &activeNodeId) const
{
    // Goes through the virtual block conversion, so a subclass with a prefix needs to override
    // only that one for this method and the content conversion below to follow.
    return blockMarkdownOffsetToBlockDisplayOffset(offset, activeNodeId);
}

qsizetype MkRichTextNodeViewModel::contentOffsetToDisplayOffset(qsizetype offset,
                                                                std::optional<bool> isActive,
                                                                const ActiveId &activeNodeId) const
{
    // Content offsets have no direct route to the display; they pass through block Markdown, where
    // the node's own mapping and the display walk meet.
    return markdownOffsetToDisplayOffset(node().contentOffsetToMarkdownOffset(offset), isActive,
                                         activeNodeId);
}

qsizetype MkRichTextNodeViewModel::blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
    qsizetype offset, const QSet<QString> &renderActiveIds) const
{
    const Activity activity = Activity::bySet(renderActiveIds);
    if (!node().hasChildren()) {
        return displayToInlineMarkdown(offset, activity);
    }
    // The clamp keeps a negative offset from reaching the first child and makes one past the end
    // resolve inside the last child. With display lengths 5 and 3, offset 20 becomes 8, which is
    // local offset 3 of the second child. The childless walk does its own clamping.
    return displayToInlineMarkdown(mkClampOffset(offset, 0, inlineDisplayLength(activity)),
                                   activity);
}

qsizetype
MkRichTextNodeViewModel::blockMarkdownOffsetToBlockDisplayOffset(qsizetype offset,
                                                                 const ActiveId &activeNodeId) const
{
    // The offset is used as an inline one unchanged, so an override for a block with a prefix has
    // to remove the prefix before calling this.
    return inlineMarkdownToDisplay(offset, Activity::byId(activeNodeId));
}

qsizetype MkRichTextNodeViewModel::blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
    qsizetype offset, const QSet<QString> &renderActiveIds) const
{
    return inlineMarkdownToDisplay(offset, Activity::bySet(renderActiveIds));
}

qsizetype
MkRichTextNodeViewModel::blockDisplayOffsetToBlockMarkdownOffsetWithActive(const ActiveId &activeNodeId,
                                                                           qsizetype offset) const
{
    const auto range = findBlockDisplayRangeByBlockDisplayOffset(activeNodeId, offset);
    // The id is compared again because the range found may belong to an inactive neighbour. Only
    // inside the active child do the syntax characters have display positions of their own, so
    // only there is the offset converted straight to Markdown.
    if (range && activeNodeId && range->node->id() == *activeNodeId) {
        const qsizetype local = mkClampOffset(offset - range->start, 0, range->displayLength);
        const qsizetype inlineMarkdown =
            getNodeViewModel(range->node->id())->displayOffsetToMarkdownOffset(local, true);
        return node().inlineMarkdownOffsetToBlockMarkdownOffset(*range->node, inlineMarkdown);
    }
    // Outside the active child the offset goes through content and back, so the result is the
    // Markdown position the node assigns to that content offset.
    return node().contentOffsetToMarkdownOffset(
        displayOffsetToContenttOffsetWithActiveId(activeNodeId, offset));
}

qsizetype
MkRichTextNodeViewModel::displayOffsetToContenttOffsetWithActiveId(const ActiveId &activeNodeId,
                                                                   qsizetype offset) const
{
    // The paragraph's and the list item's overrides answer a block Markdown offset, prefix
    // included, so the node's block conversion applies to every block alike.
    const qsizetype blockMarkdown = displayOffsetToMarkdownOffset(offset, std::nullopt, activeNodeId);
    return node().markdownOffsetToContentOffset(blockMarkdown);
}

// ---- locating children ------------------------------------------------------------------------

std::optional<MkInlineDisplayRange>
MkRichTextNodeViewModel::findBlockDisplayRangeByBlockDisplayOffset(const ActiveId &activeNodeId,
                                                                   qsizetype offset) const
{
    const Activity activity = Activity::byId(activeNodeId);
    const QList<MkNodeViewModel::Ptr> children = childViewModels();
    qsizetype start = 0;
    for (qsizetype index = 0; index < children.size(); ++index) {
        const MkNodeViewModel &child = *children.at(index);
        const bool active = activity.isActive(child);
        const qsizetype length = child.getDisplayLength(active);
        const bool isLast = index == children.size() - 1;
        // A boundary goes to the later child, except that the active child keeps its own end
        // and the last child keeps the end of the display.
        if (offset >= start
            && (offset < start + length || (active && offset == start + length)
                || (isLast && offset == start + length))) {
            return MkInlineDisplayRange{index, child.nodePtr(), start, length};
        }
        start += length;
    }
    return std::nullopt;
}

// Unlike the range query above, the active child gets no claim to its own end: with lengths 5 and
// 3, offset 5 finds the second child even while the first is active. An offset outside the
// display, or a block without children, gives null.
MkNodeViewModel::Ptr
MkRichTextNodeViewModel::findChildViewModelAtBlockDisplayOffset(qsizetype offset,
                                                                const ActiveId &activeNodeId) const
{
    const Activity activity = Activity::byId(activeNodeId);
    const QList<MkNodeViewModel::Ptr> children = childViewModels();
    qsizetype start = 0;
    for (qsizetype index = 0; index < children.size(); ++index) {
        const qsizetype length = children.at(index)->getDisplayLength(
            activity.isActive(*children.at(index)));
        const bool isLast = index == children.size() - 1;
        if (offset >= start
            && (offset < start + length || (isLast && offset == start + length))) {
            return children.at(index);
        }
        start += length;
    }
    return nullptr;
}

qsizetype MkRichTextNodeViewModel::blockDisplayOffsetToInlineDisplayOffset(
    const MkNodeViewModel &childViewModel, qsizetype offset, const ActiveId &activeNodeId) const
{
    const Activity activity = Activity::byId(activeNodeId);
    qsizetype before = 0;
    for (const auto &child : childViewModels()) {
        const qsizetype length = child->getDisplayLength(activity.isActive(*child));
        // Children are matched by node id, not by address. For a child at display start 5 with
        // length 3, block offset 7 gives 2, and offsets before or after the child clamp to 0 or 3.
        if (child->nodeId() == childViewModel.nodeId()) {
            return mkClampOffset(offset - before, 0, length);
        }
        before += length;
    }
    // A view model that is not a child of this block gets no translation, only a clamp to the
    // block's display length; that call is virtual, so a paragraph counts its visible marker in
    // the bound.
    return mkClampOffset(offset, 0, getDisplayLength());
}

// The inverse of the conversion above, shared by the id and the set variants: the local offset is
// clamped to the child before the lengths of the preceding children are added, so the result
// cannot spill into a neighbour.
qsizetype MkRichTextNodeViewModel::childToBlockDisplay(const MkNodeViewModel &childViewModel,
                                                       qsizetype offset,
                                                       const Activity &activity) const
{
    qsizetype before = 0;
    for (const auto &child : childViewModels()) {
        const qsizetype length = child->getDisplayLength(activity.isActive(*child));
        if (child->nodeId() == childViewModel.nodeId()) {
            return before + mkClampOffset(offset, 0, length);
        }
        before += length;
    }
    return mkClampOffset(offset, 0, getDisplayLength());
}

qsizetype MkRichTextNodeViewModel::inlineDisplayOffsetToBlockDisplayOffset(
    const MkNodeViewModel &childViewModel, qsizetype offset, const ActiveId &activeNodeId) const
{
    return childToBlockDisplay(childViewModel, offset, Activity::byId(activeNodeId));
}

qsizetype MkRichTextNodeViewModel::inlineDisplayOffsetToBlockDisplayOffsetWithRenderActive(
    const MkNodeViewModel &childViewModel, qsizetype offset,
    const QSet<QString> &renderActiveIds) const
{
    return childToBlockDisplay(childViewModel, offset, Activity::bySet(renderActiveIds));
}

qsizetype MkRichTextNodeViewModel::inlineDisplayOffsetToBlockDisplayOffsetForNode(
    const MkNode &inlineNode, qsizetype offset) const
{
    // The inline node must have a view model that can be found by its id, as the result is
    // dereferenced directly.
    const MkNodeViewModel::Ptr childViewModel = getNodeViewModel(inlineNode.id());
    return inlineDisplayOffsetToBlockDisplayOffset(*childViewModel, offset, inlineNode.id());
}

// ---- resolving positions ----------------------------------------------------------------------

DocumentPosition
MkRichTextNodeViewModel::resolveRichTextPosition(const DocumentPosition &position) const
{
    if (position.node().get() != &node()) {
        return position;
    }
    const MkRichTextNode &block = node();
    if (position.offsetSpace() == OffsetSpace::markdown) {
        // Child Markdown starts after the block's prefix, so the offset is made inline before the
        // children are searched.
        const qsizetype inlineOffset = blockToInlineMarkdownOffset(position.offset());
        if (const auto found =
                inlineMarkdownPositionAtBlockMarkdownOffset(block.children(), inlineOffset)) {
            // The child position brings its own offset space along; only the affinity is kept from
            // the caller.
            return DocumentPosition(found->node(), found->nodePosition(), position.affinity(),
                                    found->offsetSpace());
        }
        // When no child takes the offset, the position falls back to the block's content space.
        // This uses the original block offset, not the inline one, because the node's conversion
        // counts the prefix itself.
        return DocumentPosition(nodePtr(),
                                TextNodePosition(mkClampOffset(
                                    block.markdownOffsetToContentOffset(position.offset()), 0,
                                    block.contentLength())),
                                position.affinity(), OffsetSpace::content);
    }
    const qsizetype total = block.contentLength();
    const qsizetype offset = mkClampOffset(position.offset(), 0, total);
    const QList<MkNode::Ptr> &children = block.children();
    // The child holding the offset (the end belongs to the last child). The caret mostly stands
    // near an end of its block, and one long line has thousands of runs, so the walk starts
    // from the nearer end.
    qsizetype holder = -1;
    qsizetype holderStart = 0;
    // With a total of 10, offset 5 walks forward and 6 walks backward. The backward walk derives
    // each start from the total, so both agree only while the children's content lengths add up to
    // the block's.
    if (offset + offset > total) {
        qsizetype end = total;
        for (qsizetype index = children.size() - 1; index >= 0; --index) {
            const qsizetype start = end - children.at(index)->contentLength();
            const bool isLast = index == children.size() - 1;
            if (offset >= start && (offset < end || (isLast && offset == end))) {
                holder = index;
                holderStart = start;
                break;
            }
            // This child starts before the offset but does not hold it, and the remaining children
            // end even earlier, so none of them can match.
            if (start < offset) {
                break;
            }
            end = start;
        }
    } else {
        qsizetype start = 0;
        for (qsizetype index = 0; index < children.size(); ++index) {
            const qsizetype length = children.at(index)->contentLength();
            const bool isLast = index == children.size() - 1;
            if (offset >= start
                && (offset < start + length || (isLast && offset == start + length))) {
                holder = index;
                holderStart = start;
                break;
            }
            start += length;
        }
    }
    // The holder stays -1 for a block without children. Otherwise a child with an editable raw
    // display takes the position over as an offset into its own Markdown, counted from the child's
    // start.
    if (holder >= 0 && hasEditableRawDisplay(*children.at(holder))) {
        const MkNode &child = *children.at(holder);
        return DocumentPosition::inlineMarkdown(
            children.at(holder),
            child.contentOffsetToMarkdownOffset(
                mkClampOffset(offset - holderStart, 0, child.contentLength())),
            position.affinity());
    }
    // The block keeps the position, but with the clamped offset: 20 in a block of 8 content
    // characters is answered as 8.
    return DocumentPosition(nodePtr(), TextNodePosition(offset), position.affinity(),
                            OffsetSpace::content);
}
