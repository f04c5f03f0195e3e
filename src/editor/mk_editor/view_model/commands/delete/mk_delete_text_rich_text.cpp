/*
 * Deletes inside a rich-text block and joins blocks, working with content offsets, block display
 * offsets that count the active node's revealed source, and Markdown offsets. Cuts in the active
 * inline node edit its own Markdown and answer a RichTextDeleteResult, which
 * caretAfterRichTextDelete turns into a caret. Deletions elsewhere shorten the children's
 * displayed text, while a marker character in the block's Markdown goes only if the parse plan
 * asks for a new inline parse. Joins merge two text nodes and then place the caret at the seam. An
 * empty answer means that the case did not apply.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_rich_text.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_kind.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_planning.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>

namespace {

// Kinds whose text can be shortened in place. deletePlainRichTextRange casts them to MkTextNode
// without a check, so a kind added here must derive from it.
bool isEditableTextRunKind(MkNodeKind kind)
{
    return kind == MkNodeKind::InlineText || kind == MkNodeKind::InlineLink
        || kind == MkNodeKind::InlineReferenceLink;
}

// Kinds that a range deletion removes as a unit or leaves alone, never cutting into them.
bool isWhollyDeletedInlineObjectKind(MkNodeKind kind)
{
    return kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
        || kind == MkNodeKind::InlineMath;
}

// Runs, links and formulas reveal their source at a deletion beside them; images and media go
// at once instead.
bool revealsSourceAtBoundary(const MkNode &node)
{
    return (isEditableTextRunKind(node.nodeKind()) || node.nodeKind() == MkNodeKind::InlineMath)
        && hasEditableRawDisplay(node);
}

// Only these two plan kinds let a marker deletion go ahead; with any other the trigger case
// answers nothing and leaves the block as it was.
bool isParsedAgainPlan(const MkRichTextParsePlan &plan)
{
    return plan.kind() == MkRichTextParseWorkKind::localInlineReparse
        || plan.kind() == MkRichTextParseWorkKind::wholeInlineReparse;
}

// The cut [cutStart, cutEnd) of the active node's own Markdown. A cut inside the text of a
// styled run that leaves text behind keeps the run and its id when its Markdown comes out as the
// plain edit; anything else parses the remaining source alone again.
std::optional<RichTextDeleteResult> cutActiveInlineSource(MkDocumentView &view,
                                                          MkRichTextNode &block,
                                                          const MkInlineDisplayRange &range,
                                                          qsizetype cutStart, qsizetype cutEnd,
                                                          qsizetype caretInSource)
{
    const MkNode::Ptr node = range.node;
    const QString oldSource = node->markdownText();
    // An empty or reversed cut is refused along with one that reaches outside the source, so the
    // code below can rely on at least one character going.
    if (cutStart < 0 || cutEnd > oldSource.size() || cutStart >= cutEnd) {
        return std::nullopt;
    }
    const QString newSource = QString(oldSource).remove(cutStart, cutEnd - cutStart);
    // The block Markdown and the node's start in it are read before the edit, because the cut, the
    // expected result and the recorded delta all address the old text.
    const QString blockMarkdown = richTextBlockMarkdown(block);
    const qsizetype nodeStart = block.inlineMarkdownOffsetToBlockMarkdownOffset(*node, 0);

    if (node->nodeKind() == MkNodeKind::InlineText) {
        const auto &run = static_cast<const MkInlineTextNode &>(*node);
        const qsizetype marker = run.markdownMarkerLength();
        // The cut must stay clear of both markers and leave some text between them. In "**ab**"
        // with a marker length of 2, the cut [3, 4) leaves five characters, more than 4, and
        // qualifies. In "**a**" the cut [2, 3) leaves "****", exactly 4, so the run is parsed
        // again instead of staying as an empty styled run.
        const bool insideText = cutStart >= marker && cutEnd <= oldSource.size() - marker
            && newSource.size() > 2 * marker;
        const QString expected = QString(blockMarkdown).remove(nodeStart + cutStart,
                                                               cutEnd - cutStart);
        if (insideText
            && replaceRichTextMarkdownInRun(block, richTextBlockPrefixLength(block, blockMarkdown),
                                            nodeStart + cutStart, nodeStart + cutEnd, QString(),
                                            expected)) {
            // The run survived, so the index gets the one deletion instead of a full rebuild. The
            // removed text comes from oldSource, a copy taken before the run changed.
            view.richTextSyntaxIndexes().recordDeletion(
                block, MkRichTextEditDelta::deletion(
                           nodeStart + cutStart, oldSource.mid(cutStart, cutEnd - cutStart)));
            return RichTextDeleteResult{node, caretInSource, range.start + caretInSource};
        }
    }

    // The replacement below works on a child index, so a node that is not a direct child of the
    // block cannot be handled here.
    const qsizetype index = block.indexOfChild(*node);
    if (index < 0) {
        return std::nullopt;
    }
    const QList<MkNode::Ptr> nodes = view.document().editCodec()->parseInline(newSource);
    replaceRichTextChildRange(block, index, index + 1, nodes, block.childCount() == 1);
    // The old child is gone and the parse may have produced several nodes or none, so no single
    // delta describes the change.
    view.richTextSyntaxIndexes().rebuild(block);
    RichTextDeleteResult result;
    // The display offset is set in every case as the fallback for a parse that leaves no node to
    // hold the caret.
    result.displayOffset = range.start + caretInSource;
    // The parsed nodes begin at offset 0 of the node's own source, so caretInSource is looked up
    // among them without adding nodeStart.
    if (const std::optional<DocumentPosition> position =
            inlineMarkdownPositionAtBlockMarkdownOffset(nodes, caretInSource)) {
        result.node = position->node();
        result.markdownOffset = position->offset();
    }
    return result;
}

// Finds the display range of the active node at the offset. The id is compared again because the
// range found must belong to the active node and not to a neighbour, and kinds that are neither
// text runs nor whole objects are refused.
std::optional<MkInlineDisplayRange> activeDisplayRange(MkDocumentView &view,
                                                       MkRichTextNode &block,
                                                       const QString &activeNodeId,
                                                       qsizetype offset)
{
    const std::optional<MkInlineDisplayRange> range =
        richTextViewModelForNode(view, block)
            ->findBlockDisplayRangeByBlockDisplayOffset(activeNodeId, offset);
    if (!range || !range->node || range->node->id() != activeNodeId
        || !(isEditableTextRunKind(range->node->nodeKind())
             || isWhollyDeletedInlineObjectKind(range->node->nodeKind()))) {
        return std::nullopt;
    }
    return range;
}

// The grapheme before (or after) the block display offset, cut from the active node's source;
// none at the edge of that source. The caret stays at the cut.
std::optional<RichTextDeleteResult> cutGraphemeOfActiveInlineNode(MkDocumentView &view,
                                                                  MkRichTextNode &block,
                                                                  const QString &activeNodeId,
                                                                  qsizetype offset, bool backward)
{
    const std::optional<MkInlineDisplayRange> range =
        activeDisplayRange(view, block, activeNodeId, offset);
    if (!range) {
        return std::nullopt;
    }
    // The active node shows its Markdown, so an offset within its display range also serves as an
    // index into markdownText().
    const qsizetype inNode = std::clamp<qsizetype>(offset - range->start, 0, range->displayLength);
    if (inNode == (backward ? 0 : range->displayLength)) {
        return std::nullopt;
    }
    const QString source = range->node->markdownText();
    // At the end of "**a**", offset 5, a backward step cuts [4, 5) and leaves "**a*" with the
    // caret at 4. Going forward the cut begins at the caret, which therefore does not move.
    const qsizetype cutStart = backward ? previousGraphemeBoundary(source, inNode) : inNode;
    const qsizetype cutEnd = backward ? inNode : nextGraphemeBoundary(source, inNode);
    return cutActiveInlineSource(view, block, *range, cutStart, cutEnd, cutStart);
}

} // namespace

// Removes the content range [start, end) from the children without touching Markdown markers. Text
// runs lose the part that overlaps the range, and images, media and formulas go only when the
// range covers them entirely.
void deletePlainRichTextRange(MkRichTextNode &block, qsizetype start, qsizetype end,
                              const MkEditCodec &codec)
{
    // A block without children holds its text itself, so the edit goes straight to that text.
    if (!block.hasChildren()) {
        replacePlainTextRange(block, start, end, QString(), codec);
        return;
    }
    // The loop removes children from the block, so it walks a copy of the list.
    const QList<MkNode::Ptr> children = block.children();
    qsizetype childStart = 0;
    for (const MkNode::Ptr &child : children) {
        // The length is taken before the child is edited. All offsets thus stay in the coordinates
        // the block had before the deletion, which are those of start and end.
        const qsizetype length = child->contentLength();
        const qsizetype childEnd = childStart + length;
        const MkNodeKind kind = child->nodeKind();
        if (isEditableTextRunKind(kind)) {
            // For two runs of length 5 and the range [3, 8), the first run loses [3, 5) and the
            // second [0, 3). A run outside the range gets from >= to and is skipped.
            const qsizetype from = std::max(start, childStart) - childStart;
            const qsizetype to = std::min(end, childEnd) - childStart;
            if (from < to) {
                auto &run = static_cast<MkTextNode &>(*child);
                const QString text = run.text();
                const QString remaining = text.left(from) + text.mid(to);
                run.setText(remaining);
                // The child count is read anew each time: when a range empties both of two runs,
                // the first is removed and the second stays as the block's only, empty run.
                if (remaining.isEmpty() && block.childCount() > 1) {
                    block.removeChild(*child);
                }
            }
        } else if (isWhollyDeletedInlineObjectKind(kind) && length > 0 && childStart >= start
                   && childEnd <= end) {
            block.removeChild(*child);
        }
        childStart = childEnd;
    }
    // Object removal has no last-child check, so a block holding just an image can end up with no
    // children; an empty run keeps a place for the caret and for typing.
    if (!block.hasChildren()) {
        block.addChild(emptyInlineTextNode());
    }
    // Children were edited directly, so the block's own text has to be brought in line with them
    // once the loop is done.
    refreshRichTextText(block);
}

// Finds the child whose displayed text ends at the content offset. With "ab" followed by a bold
// "cd", offset 4 finds the bold run and answers 6, the length of "**cd**". The walk stops only
// past the offset, so a child of zero length sitting right at it is still considered.
std::optional<InlinePosition> editableInlineEndingAt(MkDocumentView &view,
                                                     const MkRichTextNode &block, qsizetype offset)
{
    Q_UNUSED(view);
    qsizetype end = 0;
    for (const MkNode::Ptr &child : block.children()) {
        end += child->contentLength();
        if (end == offset && revealsSourceAtBoundary(*child)) {
            // The revealed source is the node's Markdown, so its end is behind the closing marker.
            return InlinePosition{child, child->markdownLength()};
        }
        if (end > offset) {
            break;
        }
    }
    return std::nullopt;
}

// The mirror case, for a child starting at the content offset. The answer is 0, in front of the
// opening marker, so a forward deletion meets the marker first.
std::optional<InlinePosition> editableInlineStartingAt(const MkRichTextNode &block,
                                                       qsizetype offset)
{
    qsizetype start = 0;
    for (const MkNode::Ptr &child : block.children()) {
        if (start == offset && revealsSourceAtBoundary(*child)) {
            return InlinePosition{child, 0};
        }
        start += child->contentLength();
        if (start > offset) {
            break;
        }
    }
    return std::nullopt;
}

// Deletes nothing: it only answers a Markdown caret in the node beside the offset, on the side the
// deletion is heading for.
std::optional<DocumentPosition> caretForBoundaryDelete(MkDocumentView &view, MkRichTextNode &block,
                                                       qsizetype offset, DeleteDirection direction)
{
    const std::optional<InlinePosition> inlinePosition = direction == DeleteDirection::forward
        ? editableInlineStartingAt(block, offset)
        : editableInlineEndingAt(view, block, offset);
    if (!inlinePosition) {
        return std::nullopt;
    }
    return DocumentPosition::inlineMarkdown(inlinePosition->node, inlinePosition->offset);
}

std::optional<RichTextDeleteResult>
deleteBackwardWithActiveInlineNode(MkDocumentView &view, MkRichTextNode &block,
                                   const QString &activeNodeId, qsizetype offset)
{
    return cutGraphemeOfActiveInlineNode(view, block, activeNodeId, offset, true);
}

std::optional<RichTextDeleteResult>
deleteForwardWithActiveInlineNode(MkDocumentView &view, MkRichTextNode &block,
                                  const QString &activeNodeId, qsizetype offset)
{
    return cutGraphemeOfActiveInlineNode(view, block, activeNodeId, offset, false);
}

// A position inside a node is preferred because it keeps the caret in the Markdown. The display
// offset may have counted revealed markers that block.text() lacks, so it is clamped to that text.
DeleteTextResult caretAfterRichTextDelete(MkRichTextNode &block,
                                          const RichTextDeleteResult &result)
{
    if (result.node && result.markdownOffset) {
        return {DocumentPosition::inlineMarkdown(result.node, *result.markdownOffset)};
    }
    return {DocumentPosition(block.shared_from_this(),
                             TextNodePosition(std::clamp<qsizetype>(result.displayOffset, 0,
                                                                    block.text().size())))};
}

// Deletes one grapheme of displayed text while another inline node is active. At the block's edge
// in the given direction it changes nothing and answers no position.
std::optional<DocumentPosition> deleteOutsideActiveInline(MkDocumentView &view,
                                                          MkRichTextNode &block,
                                                          const QString &activeNodeId,
                                                          qsizetype offset,
                                                          DeleteDirection direction)
{
    const DocumentPosition atOffset(block.shared_from_this(), TextNodePosition(offset));
    // The incoming offset counts the active node's revealed source, while block.text() and the
    // range deletion count content, so it is converted first.
    const qsizetype content =
        blockContentOffsetForPosition(view, block, atOffset, offset, activeNodeId);
    const QString text = block.text();
    qsizetype start = content;
    qsizetype end = content;
    if (direction == DeleteDirection::forward) {
        if (content >= text.size()) {
            return std::nullopt;
        }
        end = nextGraphemeBoundary(text, content);
    } else {
        if (content < 1) {
            return std::nullopt;
        }
        start = previousGraphemeBoundary(text, content);
    }
    deletePlainRichTextRange(block, start, end, *view.document().editCodec());
    // The caret belongs at start in both directions: going forward that is where it stood, going
    // backward it is the boundary before the removed grapheme.
    return DocumentPosition(block.shared_from_this(), TextNodePosition(start));
}

// The offset counts from the start of the block's Markdown, prefix included, which is why the
// position is made on the block and not on a child.
std::optional<DeleteTextResult> deleteRichTextMarkdownTriggerAtOffset(MkDocumentView &view,
                                                                      MkRichTextNode &block,
                                                                      qsizetype markdownOffset,
                                                                      DeleteDirection direction)
{
    return deleteRichTextMarkdownTriggerAtPosition(
        view, DocumentPosition::inlineMarkdown(block.shared_from_this(), markdownOffset),
        direction);
}

// Accepts only a Markdown position on the rich-text block itself; one on an inline child, or in
// another offset space, gets no result.
std::optional<DeleteTextResult> deleteRichTextMarkdownTriggerAtPosition(
    MkDocumentView &view, const DocumentPosition &position, DeleteDirection direction)
{
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(position.node());
    if (!block || richTextBlockOfNode(block) != block
        || position.offsetSpace() != OffsetSpace::markdown) {
        return std::nullopt;
    }
    const QString source = richTextBlockMarkdown(*block);
    const qsizetype caret = std::clamp<qsizetype>(position.offset(), 0, source.size());
    // With the caret at 3, Delete takes character 3 and Backspace character 2. Backspace at 0
    // gives -1, which the prefix test below rejects.
    const qsizetype index = direction == DeleteDirection::forward ? caret : caret - 1;
    // A trigger is one marker character; a prefix or half a surrogate pair never is.
    if (index < richTextBlockPrefixLength(*block, source) || index >= source.size()
        || source.at(index).isSurrogate()) {
        return std::nullopt;
    }
    // The plan is made while the block still holds the old source, since index refers to that
    // text.
    const MkRichTextParsePlan plan = planRichTextMarkdownDeletion(view, *block, index);
    if (!isParsedAgainPlan(plan)) {
        return std::nullopt;
    }
    const QString newSource = QString(source).remove(index, 1);
    std::optional<DocumentPosition> caretAfter;
    // The narrower reparse is tried first. The whole inline Markdown is replaced when the plan has
    // no range or the range reparse answers no caret. Both get index as the caret, the place where
    // the character was.
    if (plan.range()) {
        caretAfter = reparseEditedRichTextMarkdownRange(index, newSource, *block, source,
                                                        *plan.range(), view);
    }
    if (!caretAfter) {
        caretAfter = replaceRichTextInlineMarkdown(view, *block, newSource, index);
    }
    return DeleteTextResult{caretAfter};
}

// Places the caret at the seam of a merge. Plain text nodes use the content offset of the join;
// rich-text blocks use the Markdown offset, which can also tell the two sides of a marker apart.
DeleteTextResult caretAfterMarkdownMerge(MkDocumentView &view, const TextNodeMergeResult &result)
{
    const std::shared_ptr<MkTextNode> &merged = result.mergedNode;
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(merged);
    if (!block) {
        return {DocumentPosition(merged, TextNodePosition(result.contentJoinOffset))};
    }
    // The block joined onto may lie outside the realised part of a long note.
    view.documentViewModel().realizeTopBlock(topBlockNodeOf(*block));
    const QString source = richTextBlockMarkdown(*block);
    const qsizetype join = std::clamp<qsizetype>(result.markdownJoinOffset, 0, source.size());
    // The join counts the block's prefix while the children's Markdown starts after it.
    const qsizetype inlineJoin = join - richTextBlockPrefixLength(*block, source);
    qsizetype start = 0;
    // Looks for a child that starts exactly at the seam. If "**c**" is joined onto "## ab", the
    // join is 5 and the prefix 3, so inlineJoin is 2; "ab" covers 0 to 2, and the caret goes to
    // offset 0 of the bold run, in front of its marker.
    for (const MkNode::Ptr &child : block->children()) {
        if (start == inlineJoin && hasEditableRawDisplay(*child)
            && (isEditableTextRunKind(child->nodeKind())
                || isWhollyDeletedInlineObjectKind(child->nodeKind()))) {
            return {DocumentPosition::inlineMarkdown(child, 0)};
        }
        start += child->markdownLength();
        if (start > inlineJoin) {
            break;
        }
    }
    // Without such a child the seam lies inside a node or at the block's end, and the offset is
    // resolved against the whole block, so join is passed with the prefix still counted.
    return {resolveRichTextMarkdownOffset(view, *block, join)};
}

// The view decides which node counts as the previous one, through the lookup handed to the merge.
// Without a merged node there is no result and no caret to place.
std::optional<DeleteTextResult> joinWithPreviousScopedTextNode(MkDocumentView &view,
                                                               MkTextNode &node)
{
    const std::optional<TextNodeMergeResult> merged = mergeTextNodeWithPreviousTextNode(
        view.document(), node,
        [&view](const MkNode &current) { return view.previousScopedTextNode(current); });
    if (!merged || !merged->mergedNode) {
        return std::nullopt;
    }
    return caretAfterMarkdownMerge(view, *merged);
}

// Same as the backward join but with the view's next node; the caret again lands at the seam,
// taken from the merge result because the node passed in need not be the one that remains.
std::optional<DeleteTextResult> joinWithNextScopedTextNode(MkDocumentView &view, MkTextNode &node)
{
    const std::optional<TextNodeMergeResult> merged = mergeTextNodeWithNextTextNode(
        view.document(), node,
        [&view](const MkNode &current) { return view.nextScopedTextNode(current); });
    if (!merged || !merged->mergedNode) {
        return std::nullopt;
    }
    return caretAfterMarkdownMerge(view, *merged);
}
