/*
 * Deletes the selection, a word or one grapheme at the caret, and merges or leaves blocks when the
 * caret is at a block's edge. Control runs from execute, which sorts out what kind of node and
 * offset the caret has, to the handlers for inline nodes, code, headings, rich text and plain
 * text. The handlers change the tree and hand back a caret, which applyResult sets at the end.
 * Offsets come in three spaces, content, display and Markdown, and must be converted before they
 * pass from one helper to another. Rich-text edits are also recorded in the block's syntax index.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/editing/mk_text_node_walk.h"
#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_code_block.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_heading.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_rich_text.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_word.h"
#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>

namespace {

// Covers inline text as well as inline objects; callers that can edit text alone test for the text
// kind separately.
bool isDeletableInlineKind(MkNodeKind kind)
{
    return isMkInlineTextKind(kind) || isMkInlineObjectKind(kind);
}

// What a plain deletion in a rich-text block started in, read before the edit: the inline
// child holding the range's start (or none), that start's offset in it and its inline siblings.
struct PlainDeleteTarget
{
    // Shared pointers keep these nodes alive even when the edit takes them out of the block, so
    // their parent can still be checked afterwards.
    MkNode::Ptr child;
    qsizetype offset = 0;
    MkNode::Ptr previous;
    MkNode::Ptr next;
};

// Accepts a null sibling and gives null for it, as for a sibling of another kind.
MkNode::Ptr inlineSibling(MkNode *sibling)
{
    return sibling && isDeletableInlineKind(sibling->nodeKind()) ? sibling->shared_from_this()
                                                                 : nullptr;
}

// Picks the first child that overlaps [start, end). Note that `end` comes before `start` in the
// parameters. With children of length 3 and 4 and the range [3, 4), the first child ends at 3 and
// is passed over, so the second is taken with offset 0.
PlainDeleteTarget plainRichTextDeleteCaretTarget(const MkRichTextNode &block, qsizetype end,
                                                 qsizetype start)
{
    qsizetype childStart = 0;
    for (const MkNode::Ptr &child : block.children()) {
        const qsizetype length = child->contentLength();
        if (childStart < end && childStart + length > start) {
            return PlainDeleteTarget{child,
                                     std::clamp<qsizetype>(start - childStart, 0, length),
                                     inlineSibling(child->previousSibling()),
                                     inlineSibling(child->nextSibling())};
        }
        childStart += length;
    }
    return {};
}

// The offset is in Markdown space, so the end is the node's Markdown length and not its content
// length.
DocumentPosition inlineEdgePosition(const MkNode::Ptr &node, bool atEnd)
{
    return DocumentPosition::inlineMarkdown(node, atEnd ? node->markdownLength() : 0);
}

// Puts the caret back into the child the deletion started in. The caller must have checked that
// the child is set and still belongs to the block.
DocumentPosition caretInSurvivingDeleteTarget(const PlainDeleteTarget &target)
{
    const MkNode::Ptr &child = target.child;
    // The child may have become shorter since the offset was read, so it is clamped again against
    // the present length.
    const qsizetype offset = std::clamp<qsizetype>(target.offset, 0, child->contentLength());
    // A node that can show its raw source takes the caret in Markdown space, so the content offset
    // is converted first.
    if (hasEditableRawDisplay(*child)) {
        return DocumentPosition::inlineMarkdown(child, child->contentOffsetToMarkdownOffset(offset));
    }
    if (isDeletableInlineKind(child->nodeKind()) || dynamic_cast<MkTextNode *>(child.get())) {
        return DocumentPosition(child, TextNodePosition(offset), MkPositionAffinity::downstream);
    }
    return DocumentPosition(child, TextNodePosition(0));
}

// Tries places for the caret in order: the child the deletion began in, the neighbour on the side
// the deletion moves towards, the neighbour on the other side, and last the block itself. A node
// counts as surviving when its parent is still this block.
DocumentPosition caretAfterPlainRichTextDelete(qsizetype start, DeleteDirection direction,
                                               MkRichTextNode &block,
                                               const PlainDeleteTarget &target)
{
    if (target.child && target.child->parent() == &block) {
        return caretInSurvivingDeleteTarget(target);
    }
    // Word deletion counts as moving towards the start, like plain Backspace.
    const bool towardStart = direction != DeleteDirection::forward;
    const MkNode::Ptr &first = towardStart ? target.previous : target.next;
    const MkNode::Ptr &second = towardStart ? target.next : target.previous;
    if (first && first->parent() == &block) {
        // The caret goes to the edge that faces the gap: the end of a previous node or the start
        // of a next one.
        return inlineEdgePosition(first, towardStart);
    }
    if (second && second->parent() == &block) {
        return inlineEdgePosition(second, !towardStart);
    }
    // No inline node is left to hold the caret, so it stands in the block, clamped to the text
    // after the edit.
    return DocumentPosition(block.shared_from_this(),
                            TextNodePosition(std::clamp<qsizetype>(start, 0, block.text().size())));
}

// For a child that is already removed: the null child skips the first choice of
// caretAfterPlainRichTextDelete and leaves the neighbours. `next` comes before `previous` here,
// the reverse of the struct's order.
DocumentPosition caretAfterRemovedInlineDeleteTarget(qsizetype offset, DeleteDirection direction,
                                                     const MkNode::Ptr &next,
                                                     const MkNode::Ptr &previous,
                                                     MkRichTextNode &block)
{
    return caretAfterPlainRichTextDelete(offset, direction, block,
                                         PlainDeleteTarget{nullptr, 0, previous, next});
}

// Expects a Markdown offset. Backspace removes what lies before the caret, so the end of the
// prefix still counts: with a prefix of length 3, offset 3 touches the prefix and offset 4 does
// not.
bool backwardDeleteTouchesHeadingPrefix(const MkTextNode &node, qsizetype offset)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
    return paragraph && paragraph->headingLevel()
        && offset <= headingMarkdownPrefixLength(*paragraph);
}

// Delete removes what lies after the caret, so the end of the prefix does not count: with a prefix
// of length 3, offset 2 touches it and offset 3 already stands before the content.
bool forwardDeleteTouchesHeadingPrefix(const MkTextNode &node, qsizetype offset)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
    return paragraph && paragraph->headingLevel()
        && offset < headingMarkdownPrefixLength(*paragraph);
}

// A rich-text node inside another rich-text node is not a block, so the outermost one is the unit
// that gets edited.
bool isRichTextBlock(const MkTextNode &node)
{
    const auto *richText = dynamic_cast<const MkRichTextNode *>(&node);
    return richText && !dynamic_cast<const MkRichTextNode *>(node.parent());
}

bool isBodyParagraph(const MkNode &node)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
    return paragraph && !paragraph->headingLevel();
}

bool isTopBlockContainer(const MkNode &node)
{
    return node.asDocumentRoot() || node.isSectionNode();
}

// Removes a block wherever it stands, tidying the section it leaves.
void removeBlockNode(MkNode &node)
{
    // Holds the node through the removal, since the parent may own the last other reference to it.
    const MkNode::Ptr keep = node.shared_from_this();
    MkNode *parent = node.parent();
    if (!parent) {
        return;
    }
    if (isTopBlockContainer(*parent)) {
        removeTopBlockNode(node);
    } else {
        parent->removeChild(node);
    }
}

// Whether another block text node of the same top block comes before (after) the node: only the
// first (last) text block of a top block looks at the neighbouring top block, so a later list
// item or quoted paragraph joins with its own neighbour instead of reaching past its container.
bool hasTextBlockBeforeInTopBlock(MkTextNode &node)
{
    const std::shared_ptr<MkTextNode> previous = getPreviousTextNode(node);
    return previous && topBlockNodeOf(*previous) == topBlockNodeOf(node);
}

bool hasTextBlockAfterInTopBlock(MkTextNode &node)
{
    const std::shared_ptr<MkTextNode> next = getNextTextNode(node);
    return next && topBlockNodeOf(*next) == topBlockNodeOf(node);
}

// The result exists but has no caret: the key press is dealt with, and applyResult will not
// overwrite the position the move command has set.
DeleteTextResult moveCaretInstead(MkDocumentView &view, CaretMovementDirection direction)
{
    MoveCaretCommand(direction, false).execute(view);
    return DeleteTextResult{};
}

DocumentPosition atStartOf(MkNode &node)
{
    return DocumentPosition(node.shared_from_this(), TextNodePosition(0));
}

// The first paragraph of a quote steps out of it: before the quote, or in the quote's place when
// it was the quote's only block.
std::optional<DeleteTextResult> leaveQuote(MkParagraphNode &paragraph)
{
    MkNode *quote = paragraph.parent();
    MkNode *outer = quote ? quote->parent() : nullptr;
    if (!outer) {
        return std::nullopt;
    }
    // Both nodes are used after they leave their parents, so they are held here.
    const MkNode::Ptr keepParagraph = paragraph.shared_from_this();
    const MkNode::Ptr keepQuote = quote->shared_from_this();
    quote->removeChild(paragraph);
    // A quote inside a quote is edited through the outer quote's child list; otherwise the helpers
    // for top blocks do the work.
    const bool outerIsQuote = outer->nodeKind() == MkNodeKind::Quote;
    if (quote->hasChildren()) {
        if (outerIsQuote) {
            outer->insertChildAt(outer->indexOfChild(*quote), keepParagraph);
        } else {
            insertTopBlockNodeBefore(*quote, keepParagraph);
        }
    } else if (outerIsQuote) {
        // The paragraph takes over the quote's place and therefore also its separator from what
        // comes before.
        paragraph.setSeparatorBefore(quote->separatorBefore());
        outer->replaceChildAt(outer->indexOfChild(*quote), keepParagraph);
    } else {
        replaceTopBlockNode(*quote, keepParagraph);
    }
    return DeleteTextResult{atStartOf(paragraph)};
}

// The first item of a list becomes a body paragraph before the list; an emptied list goes.
std::optional<DeleteTextResult> convertFirstListItemToParagraph(MkDocumentView &view,
                                                                MkListItemNode &item,
                                                                MkListNode &list)
{
    // The item's inline nodes are read again rather than moved: the undo step keeps the removed
    // item with its own children.
    QString inlineMarkdown;
    for (const MkNode::Ptr &child : item.children()) {
        inlineMarkdown += child->markdownText();
    }
    // An item without children, and one whose Markdown parses to nothing, both get the same empty
    // inline children.
    QList<MkNode::Ptr> children = item.hasChildren()
        ? view.document().editCodec()->parseInline(inlineMarkdown)
        : emptyInlineChildren();
    if (children.isEmpty()) {
        children = emptyInlineChildren();
    }
    MkParagraphNode::Options options;
    options.children = children;
    auto paragraph = std::make_shared<MkParagraphNode>(createNodeId(), item.text(), options);
    refreshRichTextText(*paragraph);
    // Removing an emptied list may drop its last owner, while `list` is still in use below.
    const MkNode::Ptr keepList = list.shared_from_this();
    MkNode &anchor = *topBlockNodeOf(list);
    // A list nested in another block, such as a quote, gets the paragraph as its own sibling.
    // Otherwise the paragraph goes in front of the top block. Either way it is inserted before the
    // item is removed, because an emptied list disappears and could no longer mark the place.
    if (list.parent() && !isTopBlockContainer(*list.parent())) {
        list.parent()->insertChildAt(list.parent()->indexOfChild(list), paragraph);
    } else {
        insertTopBlockNodeBefore(anchor, paragraph);
    }
    list.removeChild(item);
    // The list lost its first item, so the numbers of those that remain are worked out again.
    if (!removeListIfEmpty(list)) {
        normalizeOrderedListNumbers(list);
    }
    // The paragraph is a new node with a new id, so its syntax index is built from scratch.
    view.richTextSyntaxIndexes().rebuild(*paragraph);
    return DeleteTextResult{atStartOf(*paragraph)};
}

// Undoes one property of the item per key press: first its extra level, then its task state, then
// its place in the list. An item with none of these to give up returns nothing, and the caller
// goes on to join it with the text before.
std::optional<DeleteTextResult> deleteBackwardInListItemStart(MkDocumentView &view,
                                                              MkListItemNode &item)
{
    auto *previous = dynamic_cast<MkListItemNode *>(item.previousSibling());
    // An item at level 2 after one at level 1 drops to level 1. On the next press 1 < 1 fails, so
    // the steps below get their turn. The first item has no previous sibling and skips this.
    if (previous && previous->level() < item.level()) {
        item.setLevel(item.level() - 1);
        alignListItemTypeToLevelRun(item);
        return DeleteTextResult{atStartOf(item)};
    }
    if (item.taskChecked()) {
        // Takes the task state away altogether rather than unchecking it.
        item.setTaskChecked(std::nullopt);
        return DeleteTextResult{atStartOf(item)};
    }
    if (isFirstListItem(item)) {
        if (auto *list = dynamic_cast<MkListNode *>(item.parent())) {
            return convertFirstListItemToParagraph(view, item, *list);
        }
    }
    return std::nullopt;
}

// Searches from the bottom row up and passes over rows without cells; null means that no row has
// one.
std::shared_ptr<MkTableCellNode> lastTableCellOf(const MkTableNode &table)
{
    const QList<std::shared_ptr<MkTableRowNode>> rows = tableRowsOf(table);
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        const QList<std::shared_ptr<MkTableCellNode>> cells = tableCellsOf(**row);
        if (!cells.isEmpty()) {
            return cells.last();
        }
    }
    return nullptr;
}

// Decides what Backspace does with no text before it in the block. Rules tied to the block's own
// container come first, then those for the top block before it, and a join with the previous text
// is what remains. An empty result leaves both document and caret alone.
std::optional<DeleteTextResult> deleteBackwardAtBlockStart(MkDocumentView &view,
                                                           MkRichTextNode &block)
{
    // Cells never join: the caret just steps out to the left.
    if (block.nodeKind() == MkNodeKind::TableCell) {
        return moveCaretInstead(view, CaretMovementDirection::left);
    }
    if (auto *paragraph = dynamic_cast<MkParagraphNode *>(&block)) {
        if (paragraph->parent() && paragraph->parent()->nodeKind() == MkNodeKind::Quote
            && !paragraph->previousSibling()) {
            return leaveQuote(*paragraph);
        }
    }
    if (auto *item = dynamic_cast<MkListItemNode *>(&block)) {
        if (std::optional<DeleteTextResult> result = deleteBackwardInListItemStart(view, *item)) {
            return result;
        }
    }
    // Later text blocks of a list or quote skip this part, since what comes before them lies in
    // the same top block.
    if (!hasTextBlockBeforeInTopBlock(block)) {
        const MkNode::Ptr top = topBlockNodeOf(block);
        const MkNode::Ptr previous = top ? previousTopBlockNode(*top) : nullptr;
        if (previous
            && (previous->nodeKind() == MkNodeKind::TableOfContents
                || previous->nodeKind() == MkNodeKind::HorizontalRule)) {
            // These blocks have no text to join with, so the whole block is removed and the caret
            // stays at the start of its own block.
            removeTopBlockNode(*previous);
            view.requestCaretReveal();
            return DeleteTextResult{atStartOf(block)};
        }
        if (previous && previous->nodeKind() == MkNodeKind::Table) {
            // A heading or list item after a table stays where it is, and so does the caret.
            if (!isBodyParagraph(block)) {
                return std::nullopt;
            }
            // The last cell can be found only once the table's children are there.
            view.document().ensureNodeMaterialized(*previous);
            const std::shared_ptr<MkTableCellNode> cell =
                lastTableCellOf(static_cast<const MkTableNode &>(*previous));
            if (!cell) {
                return std::nullopt;
            }
            // A blank paragraph goes as the caret moves up into the table. One with text stays,
            // and just the caret moves.
            if (isBlankNode(block)) {
                removeBlockNode(block);
            }
            view.requestCaretReveal();
            return DeleteTextResult{DocumentPosition(cell, TextNodePosition(cell->text().size()))};
        }
    }
    const std::shared_ptr<MkTextNode> previousText = view.previousScopedTextNode(block);
    if (!previousText) {
        return std::nullopt;
    }
    // Text never flows into code. The caret moves to the end of the body and the block stays, even
    // when it is blank.
    if (previousText->nodeKind() == MkNodeKind::CodeBlock) {
        view.document().ensureNodeMaterialized(*previousText);
        for (const MkNode::Ptr &child : previousText->children()) {
            if (child->nodeKind() == MkNodeKind::CodeBody) {
                return DeleteTextResult{
                    DocumentPosition(child, TextNodePosition(child->contentLength()))};
            }
        }
        return std::nullopt;
    }
    return joinWithPreviousScopedTextNode(view, block);
}

// The counterpart of deleteBackwardAtBlockStart for Delete. A table or code block that follows
// takes the caret at its start; other cases are left to the join with the next text.
std::optional<DeleteTextResult> deleteForwardAtBlockEnd(MkDocumentView &view,
                                                        MkRichTextNode &block)
{
    if (block.nodeKind() == MkNodeKind::TableCell) {
        return moveCaretInstead(view, CaretMovementDirection::right);
    }
    if (!hasTextBlockAfterInTopBlock(block)) {
        const MkNode::Ptr top = topBlockNodeOf(block);
        const MkNode::Ptr next = top ? nextTopBlockNode(*top) : nullptr;
        if (next && next->nodeKind() == MkNodeKind::Table) {
            if (!isBodyParagraph(block)) {
                return std::nullopt;
            }
            view.document().ensureNodeMaterialized(*next);
            const std::shared_ptr<MkTableCellNode> cell =
                firstTableCellOf(static_cast<const MkTableNode &>(*next));
            if (!cell) {
                return std::nullopt;
            }
            // The cell is already held in `cell`, so the blank paragraph can go without losing the
            // target.
            if (isBlankNode(block)) {
                removeBlockNode(block);
            }
            view.requestCaretReveal();
            return DeleteTextResult{DocumentPosition(cell, TextNodePosition(0))};
        }
        // As with Backspace, code is entered and not joined, and a blank block before it stays.
        if (next && next->nodeKind() == MkNodeKind::CodeBlock) {
            view.document().ensureNodeMaterialized(*next);
            for (const MkNode::Ptr &child : next->children()) {
                if (child->nodeKind() == MkNodeKind::CodeBody) {
                    return DeleteTextResult{DocumentPosition(child, TextNodePosition(0))};
                }
            }
            return std::nullopt;
        }
    }
    return joinWithNextScopedTextNode(view, block);
}

// One grapheme of the block's displayed text, [start, end), with the deletion recorded in the
// block's syntax index.
DeleteTextResult deleteRichTextGrapheme(MkDocumentView &view, MkRichTextNode &block,
                                        qsizetype start, qsizetype end, DeleteDirection direction)
{
    // The caret target, the source and both source offsets describe the block before the edit, so
    // they are read before the range is deleted.
    const PlainDeleteTarget target = plainRichTextDeleteCaretTarget(block, end, start);
    const QString source = richTextBlockMarkdown(block);
    const qsizetype sourceStart = block.contentOffsetToMarkdownOffset(start);
    const qsizetype sourceEnd = block.contentOffsetToMarkdownOffset(end);
    const QString deleted = source.mid(sourceStart, std::max<qsizetype>(0, sourceEnd - sourceStart));
    deletePlainRichTextRange(block, start, end, *view.document().editCodec());
    // The index works on Markdown, so it receives the source offset and the source text that went,
    // not the displayed range.
    view.richTextSyntaxIndexes().recordDeletion(block,
                                                MkRichTextEditDelta::deletion(sourceStart, deleted));
    return DeleteTextResult{caretAfterPlainRichTextDelete(start, direction, block, target)};
}

// The Markdown trigger for a deletion of displayed text [start, end), asked only when that text
// stands in the source as it is shown. Next to an image, a formula or a hidden marker the source
// character at the caret is not the one the user deletes, and deleting it would break the node.
std::optional<DeleteTextResult> deleteSourceCharacterTrigger(MkDocumentView &view,
                                                             MkRichTextNode &block,
                                                             qsizetype start, qsizetype end,
                                                             DeleteDirection direction)
{
    const qsizetype sourceStart = block.contentOffsetToMarkdownOffset(start);
    const qsizetype sourceEnd = block.contentOffsetToMarkdownOffset(end);
    // Equal lengths stand for text shown as it is written. One displayed character whose ends map
    // to source offsets five apart gives 5 != 1, and the trigger is not asked.
    if (sourceEnd - sourceStart != end - start) {
        return std::nullopt;
    }
    // The trigger expects the caret's own offset: the start of the range for Delete, its end for
    // Backspace.
    return deleteRichTextMarkdownTriggerAtOffset(
        view, block, direction == DeleteDirection::forward ? sourceStart : sourceEnd, direction);
}

// With the caret in the block itself in Markdown space while an inline node shows its source:
// the deletion happens in that source first.
std::optional<DeleteTextResult> deleteWithActiveInlineOfBlock(MkDocumentView &view,
                                                              MkRichTextNode &block,
                                                              qsizetype contentOffset,
                                                              DeleteDirection direction)
{
    // A caret in content space is not inside revealed source: it deletes displayed text, and
    // beside a styled node it reveals that node's source first.
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    const std::optional<QString> active = activeEditableInlineNodeId(view);
    // An empty result makes the caller carry on with the ordinary deletion of displayed text.
    if (!active || !caret || caret->offsetSpace() != OffsetSpace::markdown) {
        return std::nullopt;
    }
    const auto viewModel = richTextViewModelForNode(view, block);
    // Revealed source changes the displayed length, so the content offset is mapped with the
    // active node taken into account, and from there to the block's Markdown.
    const qsizetype display = viewModel->contentOffsetToDisplayOffset(
        std::clamp<qsizetype>(contentOffset, 0, block.text().size()), std::nullopt, active);
    const qsizetype markdown =
        viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithActive(active, display);
    // The trigger is asked before the plain edit, because it may turn the deletion into a change
    // of structure.
    if (std::optional<DeleteTextResult> triggered =
            deleteRichTextMarkdownTriggerAtOffset(view, block, markdown, direction)) {
        return triggered;
    }
    const std::optional<RichTextDeleteResult> edited = direction == DeleteDirection::forward
        ? deleteForwardWithActiveInlineNode(view, block, *active, display)
        : deleteBackwardWithActiveInlineNode(view, block, *active, display);
    if (edited) {
        return caretAfterRichTextDelete(block, *edited);
    }
    return std::nullopt;
}

// For text nodes that are neither rich-text blocks nor code bodies. Inside the text one grapheme
// goes; at an end the node is joined with its neighbour on that side.
std::optional<DeleteTextResult> deleteInPlainTextNode(MkDocumentView &view, MkTextNode &node,
                                                      qsizetype offset, DeleteDirection direction)
{
    const QString text = node.text();
    const qsizetype at = std::clamp<qsizetype>(offset, 0, text.size());
    if (direction == DeleteDirection::forward) {
        if (at == text.size()) {
            return joinWithNextScopedTextNode(view, node);
        }
        replacePlainTextRange(node, at, nextGraphemeBoundary(text, at), QString(),
                              *view.document().editCodec());
        // Delete leaves the caret where it was, while Backspace below moves it to the start of the
        // removed grapheme.
        return DeleteTextResult{DocumentPosition(node.shared_from_this(), TextNodePosition(at))};
    }
    if (at == 0) {
        return joinWithPreviousScopedTextNode(view, node);
    }
    const qsizetype start = previousGraphemeBoundary(text, at);
    replacePlainTextRange(node, start, at, QString(), *view.document().editCodec());
    return DeleteTextResult{DocumentPosition(node.shared_from_this(), TextNodePosition(start))};
}

} // namespace

const DeleteTextCommand &DeleteTextCommand::backward()
{
    // Built on the first call and kept for the rest of the program, so callers may hold on to the
    // reference. The other two accessors work the same way.
    static const DeleteTextCommand command(DeleteDirection::backward);
    return command;
}

const DeleteTextCommand &DeleteTextCommand::forward()
{
    static const DeleteTextCommand command(DeleteDirection::forward);
    return command;
}

const DeleteTextCommand &DeleteTextCommand::wordBackward()
{
    static const DeleteTextCommand command(DeleteDirection::wordBackward);
    return command;
}

// Runs through the cases from the most special to the most general: autocorrect undo, selection,
// word, inline node, then text node. The first that applies ends the command, so their order
// matters.
void DeleteTextCommand::execute(MkDocumentView &view) const
{
    // Just the plain Backspace may undo an autocorrection; when it does, nothing else is deleted.
    if (m_direction == DeleteDirection::backward && undoLastAutocorrectWithBackspace(view)) {
        return;
    }
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node()) {
        return;
    }
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    // A collapsed selection is no more than a caret and falls through to the deletions below.
    if (selection && !selection->isCollapsed()) {
        replaceSelection(view, QString());
        return;
    }
    // The word deletion gets deleteBackward as a callback, so it can fall back on the single-step
    // rules.
    if (m_direction == DeleteDirection::wordBackward) {
        applyResult(view, deleteWordBackward(&DeleteTextCommand::deleteBackward, view, *caret));
        return;
    }
    DocumentPosition position = *caret;
    const MkNode::Ptr &node = position.node();
    // The caret stands directly in an inline child of a rich-text block. Its offset counts within
    // that child, so the block-level methods cannot use it as it is.
    if (isDeletableInlineKind(node->nodeKind()) && node->parent()
        && dynamic_cast<MkRichTextNode *>(node->parent())) {
        applyResult(view, deleteInInlineNode(view, position, position.offset()));
        return;
    }
    auto *textNode = dynamic_cast<MkTextNode *>(node.get());
    if (!textNode) {
        return;
    }
    qsizetype offset = position.offset();
    // An active raw heading is left out because deleteBackward and deleteForward expect its offset
    // in Markdown space. For other rich-text blocks they expect a content offset.
    if (isRichTextBlock(*textNode) && position.offsetSpace() == OffsetSpace::markdown
        && !isActiveHeadingRaw(view, *textNode)) {
        // A Markdown-space caret on the block stands in the source of the inline node there.
        auto &block = static_cast<MkRichTextNode &>(*textNode);
        const DocumentPosition resolved =
            richTextViewModelForNode(view, block)->resolveRichTextPosition(position);
        // The position belongs to an inline node after all, so it is handled there with the offset
        // that was resolved for it.
        if (resolved.node() != node && isDeletableInlineKind(resolved.node()->nodeKind())) {
            applyResult(view, deleteInInlineNode(view, resolved, resolved.offset()));
            return;
        }
        // No inline node claims the caret, so the offset is converted to content space for the
        // calls below.
        offset = block.markdownOffsetToContentOffset(offset);
    }
    applyResult(view, m_direction == DeleteDirection::forward
                          ? deleteForward(view, *textNode, offset)
                          : deleteBackward(view, *textNode, offset));
}

// Takes a content offset, or a Markdown offset when the node is a heading that shows its raw
// source. The steps go from special to general: heading prefix, code, plain text, revealed inline
// source, block start, reveal at a boundary, Markdown trigger, and last the removal of one
// grapheme.
std::optional<DeleteTextResult> DeleteTextCommand::deleteBackward(MkDocumentView &view,
                                                                  MkTextNode &node,
                                                                  qsizetype offset)
{
    if (isActiveHeadingRaw(view, node)) {
        auto &heading = static_cast<MkParagraphNode &>(node);
        if (backwardDeleteTouchesHeadingPrefix(node, offset)) {
            return deleteBackwardInActiveHeadingMarkdown(view, heading, offset);
        }
        // The caret is past the prefix, so the heading is treated like other rich text from here
        // on and needs a content offset.
        offset = heading.markdownOffsetToContentOffset(offset);
    }
    if (node.nodeKind() == MkNodeKind::CodeBody) {
        return deleteBackwardInCodeBody(view, node, offset);
    }
    if (!isRichTextBlock(node)) {
        return deleteInPlainTextNode(view, node, offset, DeleteDirection::backward);
    }
    auto &block = static_cast<MkRichTextNode &>(node);
    if (std::optional<DeleteTextResult> result =
            deleteWithActiveInlineOfBlock(view, block, offset, DeleteDirection::backward)) {
        return result;
    }
    const qsizetype end = std::clamp<qsizetype>(offset, 0, block.text().size());
    if (end == 0) {
        return deleteBackwardAtBlockStart(view, block);
    }
    // Next to a node whose source can be revealed, this key press just moves the caret and deletes
    // nothing.
    if (std::optional<DocumentPosition> revealed =
            caretForBoundaryDelete(view, block, end, DeleteDirection::backward)) {
        return DeleteTextResult{revealed};
    }
    // At least one unit lies before `end` here, since offset 0 has returned above.
    const qsizetype start = previousGraphemeBoundary(block.text(), end);
    if (std::optional<DeleteTextResult> triggered =
            deleteSourceCharacterTrigger(view, block, start, end, DeleteDirection::backward)) {
        return triggered;
    }
    return deleteRichTextGrapheme(view, block, start, end, DeleteDirection::backward);
}

// Mirrors deleteBackward with the same kinds of offset and the same order of steps, but looks at
// the text after the caret and at the block's end.
std::optional<DeleteTextResult> DeleteTextCommand::deleteForward(MkDocumentView &view,
                                                                 MkTextNode &node,
                                                                 qsizetype offset)
{
    if (isActiveHeadingRaw(view, node)) {
        auto &heading = static_cast<MkParagraphNode &>(node);
        if (forwardDeleteTouchesHeadingPrefix(node, offset)) {
            return deleteForwardInActiveHeadingMarkdown(view, heading, offset);
        }
        // At the end of the prefix or beyond it, the deletion concerns the content, so the offset
        // leaves Markdown space.
        offset = heading.markdownOffsetToContentOffset(offset);
    }
    if (node.nodeKind() == MkNodeKind::CodeBody) {
        return deleteForwardInCodeBody(view, node, offset);
    }
    if (!isRichTextBlock(node)) {
        return deleteInPlainTextNode(view, node, offset, DeleteDirection::forward);
    }
    auto &block = static_cast<MkRichTextNode &>(node);
    if (std::optional<DeleteTextResult> result =
            deleteWithActiveInlineOfBlock(view, block, offset, DeleteDirection::forward)) {
        return result;
    }
    const qsizetype start = std::clamp<qsizetype>(offset, 0, block.text().size());
    if (start == block.text().size()) {
        return deleteForwardAtBlockEnd(view, block);
    }
    if (std::optional<DocumentPosition> revealed =
            caretForBoundaryDelete(view, block, start, DeleteDirection::forward)) {
        return DeleteTextResult{revealed};
    }
    const qsizetype end = nextGraphemeBoundary(block.text(), start);
    if (std::optional<DeleteTextResult> triggered =
            deleteSourceCharacterTrigger(view, block, start, end, DeleteDirection::forward)) {
        return triggered;
    }
    return deleteRichTextGrapheme(view, block, start, end, DeleteDirection::forward);
}

// Deletes with the caret inside an inline child of a block. `offset` is in the space of
// `position`: a content offset edits the run's text directly, a Markdown offset edits the source
// the node shows.
std::optional<DeleteTextResult>
DeleteTextCommand::deleteInInlineNode(MkDocumentView &view, const DocumentPosition &position,
                                      qsizetype offset) const
{
    const MkNode::Ptr &node = position.node();
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
    // Requires the node to be a direct child of the block, because the offsets below are counted
    // from the block's children.
    if (!block || node->parent() != block.get()) {
        return std::nullopt;
    }
    const bool backward = m_direction != DeleteDirection::forward;
    if (position.offsetSpace() != OffsetSpace::markdown) {
        // An inline object has no text to cut, so a content-space caret on it deletes nothing
        // here.
        if (!isMkInlineTextKind(node->nodeKind())) {
            return std::nullopt;
        }
        auto &run = static_cast<MkTextNode &>(*node);
        const QString text = run.text();
        const qsizetype at = std::clamp<qsizetype>(offset, 0, text.size());
        // Turns offsets in the run into offsets in the block: a run that starts at 4 and has
        // length 3 covers 4 to 7.
        const qsizetype nodeStart = block->contentOffsetBeforeChild(*node);
        if (backward && at == 0) {
            // The start of the first run is also the start of the block, so the block-level rules
            // take over.
            if (nodeStart == 0) {
                return deleteBackward(view, *block, 0);
            }
            // Between two inline nodes the neighbour may be revealed. If there is nothing to
            // reveal, nothing changes.
            if (std::optional<DocumentPosition> revealed =
                    caretForBoundaryDelete(view, *block, nodeStart, m_direction)) {
                return DeleteTextResult{revealed};
            }
            return std::nullopt;
        }
        if (!backward && at == text.size()) {
            const qsizetype nodeEnd = nodeStart + text.size();
            // The end of the last run is the end of the block, where joining with what follows is
            // decided.
            if (nodeEnd == block->text().size()) {
                return deleteForward(view, *block, nodeEnd);
            }
            if (std::optional<DocumentPosition> revealed =
                    caretForBoundaryDelete(view, *block, nodeEnd, m_direction)) {
                return DeleteTextResult{revealed};
            }
            return std::nullopt;
        }
        if (std::optional<DeleteTextResult> triggered = deleteRichTextMarkdownTriggerAtOffset(
                view, *block, block->inlineContentOffsetToBlockMarkdownOffset(*node, at),
                m_direction)) {
            return triggered;
        }
        // For "abc", Backspace at 2 cuts [1, 2) and Delete at 1 cuts the same range. Both leave
        // "ac" with the caret at 1.
        const qsizetype cutStart = backward ? previousGraphemeBoundary(text, at) : at;
        const qsizetype cutEnd = backward ? at : nextGraphemeBoundary(text, at);
        // The source and its offsets are taken before setText, since the recorded deletion must
        // describe the block as it was.
        const QString source = richTextBlockMarkdown(*block);
        const qsizetype sourceStart = block->inlineContentOffsetToBlockMarkdownOffset(*node, cutStart);
        const qsizetype sourceEnd = block->inlineContentOffsetToBlockMarkdownOffset(*node, cutEnd);
        const QString remaining = text.left(cutStart) + text.mid(cutEnd);
        run.setText(remaining);
        const MkRichTextEditDelta delta = MkRichTextEditDelta::deletion(
            sourceStart, source.mid(sourceStart, std::max<qsizetype>(0, sourceEnd - sourceStart)));
        // An emptied run is dropped when it has siblings. As the block's sole child it stays,
        // empty, and keeps the caret.
        if (remaining.isEmpty() && block->childCount() > 1) {
            // Read while the node still has its place among the block's children.
            const MkNode::Ptr previous = inlineSibling(node->previousSibling());
            const MkNode::Ptr next = inlineSibling(node->nextSibling());
            const MkNode::Ptr keep = node;
            block->removeChild(*node);
            // The block's text is brought up to date before the deletion is recorded, here and in
            // the branch below.
            refreshRichTextText(*block);
            view.richTextSyntaxIndexes().recordDeletion(*block, delta);
            // Nothing is left of the run, so cutStart is 0 and the caret falls back to the place
            // where the run began.
            return DeleteTextResult{caretAfterRemovedInlineDeleteTarget(
                nodeStart + cutStart, m_direction, next, previous, *block)};
        }
        refreshRichTextText(*block);
        view.richTextSyntaxIndexes().recordDeletion(*block, delta);
        return DeleteTextResult{DocumentPosition(node, TextNodePosition(cutStart))};
    }

    const QString activeId = node->id();
    // One caret in two spaces: the display offset serves the edit of the revealed source, the
    // block's Markdown offset serves the trigger.
    const qsizetype display = inlineDisplayOffsetToBlockDisplayOffset(view, *block, *node, offset);
    const qsizetype markdown = block->inlineMarkdownOffsetToBlockMarkdownOffset(*node, offset);
    if (std::optional<DeleteTextResult> triggered =
            deleteRichTextMarkdownTriggerAtOffset(view, *block, markdown, m_direction)) {
        return triggered;
    }
    const std::optional<RichTextDeleteResult> edited = backward
        ? deleteBackwardWithActiveInlineNode(view, *block, activeId, display)
        : deleteForwardWithActiveInlineNode(view, *block, activeId, display);
    if (edited) {
        return caretAfterRichTextDelete(*block, *edited);
    }
    // The source edit had nothing to remove and the caret is at the very start of the block, so
    // the block-level rules apply.
    if (backward && display == 0) {
        return deleteBackward(view, *block, 0);
    }
    if (!backward) {
        const qsizetype contentEnd = block->text().size();
        // The end is measured with this node's source shown, which can make the displayed text
        // longer than the content.
        const qsizetype displayEnd = richTextViewModelForNode(view, *block)
                                         ->contentOffsetToDisplayOffset(contentEnd, std::nullopt,
                                                                        activeId);
        if (display >= displayEnd) {
            return deleteForward(view, *block, contentEnd);
        }
    }
    // The boundary check works with content offsets, so the display offset is converted with the
    // node still counted as active.
    const DocumentPosition atDisplay(block, TextNodePosition(display));
    const qsizetype content =
        blockContentOffsetForPosition(view, *block, atDisplay, display, activeId);
    if (std::optional<DocumentPosition> revealed =
            caretForBoundaryDelete(view, *block, content, m_direction)) {
        return DeleteTextResult{revealed};
    }
    // Tried last, when neither the node's own source nor a reveal at its boundary has used the key
    // press.
    if (std::optional<DocumentPosition> outside =
            deleteOutsideActiveInline(view, *block, activeId, display, m_direction)) {
        return DeleteTextResult{outside};
    }
    return std::nullopt;
}

// The single place where the deletions above set the caret. No result and a result without a caret
// are treated alike: the caret stays where it is.
void DeleteTextCommand::applyResult(MkDocumentView &view,
                                    const std::optional<DeleteTextResult> &result)
{
    if (result && result->caret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(*result->caret);
    }
}
