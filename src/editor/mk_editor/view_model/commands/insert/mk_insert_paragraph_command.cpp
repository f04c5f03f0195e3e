/*
 * Breaks the block under the caret in two, or makes the structural change that Enter means there,
 * and reports where the caret goes. Control starts from the caret's node, which is resolved to a
 * rich-text block and an offset and then dispatched by block kind; code bodies and code blocks go
 * to their own newline helpers. The splits done here share one order: split the children, write
 * the left side back into the block, insert the right side after it, then rebuild the block's
 * syntax index. An empty result means no caret move, and the early exits return it too.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"

#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_code_newline.h"
#include "editor/mk_editor/view_model/commands/insert/mk_rich_text_split.h"
#include "editor/mk_editor/view_model/commands/mk_code_fence_closure_commit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// Text runs and inline objects both count, because the caret may sit on either and the break must
// then act on the block around them.
bool isParagraphBreakInlineKind(MkNodeKind kind)
{
    return isMkInlineTextKind(kind) || isMkInlineObjectKind(kind);
}

DocumentPosition caretAtStartOf(const MkNode::Ptr &node)
{
    return DocumentPosition(node, TextNodePosition(0));
}

const MkEditCodec &codecOf(MkDocumentView &view)
{
    return *view.document().editCodec();
}

// A block after a split holds the right side; images naming audio or video become media.
void insertSplitBlockAfter(MkNode &block, const MkNode::Ptr &node)
{
    normalizeEmbeddedMediaNodes(*node);
    insertBlockNodeAfter(block, node);
}

// Splits a rich-text block into itself and a plain paragraph, whatever the block's own kind.
// Without a parent there is no place for a following sibling, so the block stays untouched and no
// caret is returned. With "abcd" and offset 2 the block keeps "ab" and the caret stands before
// "cd".
InsertParagraphResult breakFallback(MkDocumentView &view, MkRichTextNode &block, qsizetype offset)
{
    if (!block.parent()) {
        return {};
    }
    const RichTextSplit split = splitRichTextChildren(block, offset, codecOf(view));
    replaceCurrentRichTextContent(block, split);
    const std::shared_ptr<MkParagraphNode> paragraph = paragraphFromSplit(split, codecOf(view));
    insertSplitBlockAfter(block, paragraph);
    view.richTextSyntaxIndexes().rebuild(block);
    return {caretAtStartOf(paragraph)};
}

// A typed fence line "```lang" with the caret at its end: a code block, or the blocks up to a
// later fence line read again as one when the line closes that fence.
std::optional<InsertParagraphResult> commitCodeFence(MkDocumentView &view,
                                                     MkParagraphNode &paragraph, qsizetype offset)
{
    // After the three backticks no further backtick may follow, so "```cpp" and "```" match but
    // "```a```" stays ordinary text. The class would also accept a line break, which is why the
    // text is tested for one separately.
    static const QRegularExpression fenceLine(QStringLiteral("^```[^`]*\\z"));
    const QString text = paragraph.text();
    if (!paragraph.parent() || text.contains(QLatin1Char('\n')) || offset < text.size()
        || !fenceLine.match(text).hasMatch()) {
        return std::nullopt;
    }
    const MkNode::Ptr shared = paragraph.shared_from_this();
    // Closing is tried first: a fence line that ends an earlier fence would otherwise turn into a
    // new, empty code block of its own.
    if (const std::optional<DocumentPosition> committed =
            commitCompletedCodeFenceClosure(view, shared)) {
        return InsertParagraphResult{committed};
    }
    // Drops the three backticks: "``` cpp " gives "cpp", and a bare "```" gives an empty string,
    // which is stored as no language at all.
    const QString language = mkTrim(text.mid(3));
    auto codeBlock = std::make_shared<MkCodeBlockNode>(
        createNodeId(), language.isEmpty() ? std::nullopt : std::optional<QString>(language),
        QString());
    // The children have to exist before the loop below looks for the code body, where the caret
    // belongs. The block itself is only the fallback.
    codeBlock->resetChildrenFromFieldsSilently();
    replaceBlockNode(paragraph, codeBlock);
    view.blockSyntaxIndex().clear();
    for (const MkNode::Ptr &child : codeBlock->children()) {
        if (child->nodeKind() == MkNodeKind::CodeBody) {
            return InsertParagraphResult{caretAtStartOf(child)};
        }
    }
    return InsertParagraphResult{caretAtStartOf(codeBlock)};
}

// An empty paragraph of a quote steps out of it, below the quote's other blocks.
InsertParagraphResult leaveQuoteBelow(MkParagraphNode &paragraph)
{
    MkNode *quote = paragraph.parent();
    MkNode *outer = quote ? quote->parent() : nullptr;
    if (!outer) {
        return {};
    }
    // Both nodes are held here because taking them out of the tree may drop the last other
    // reference while they are still in use.
    const MkNode::Ptr keep = paragraph.shared_from_this();
    const MkNode::Ptr keepQuote = quote->shared_from_this();
    quote->removeChild(paragraph);
    // A quote that held only this paragraph is replaced by it, so no empty quote stays behind.
    // Otherwise the paragraph goes after the whole quote, even if it stood between two of its
    // blocks.
    if (quote->hasChildren()) {
        insertBlockNodeAfter(*quote, keep);
    } else {
        replaceBlockNode(*quote, keep);
    }
    return {caretAtStartOf(keep)};
}

InsertParagraphResult breakParagraph(MkDocumentView &view, MkParagraphNode &paragraph,
                                     qsizetype offset, OffsetSpace offsetSpace)
{
    // This comes first because the offset counts the "#" prefix, while the code below expects a
    // content offset. In "## Title" the content starts at Markdown offset 3, so using that number
    // further down would cut the title too late.
    if (paragraph.headingLevel() && offsetSpace == OffsetSpace::markdown) {
        return {splitActiveHeadingParagraphMarkdown(paragraph, offset, codecOf(view))};
    }
    const bool inQuote = paragraph.parent() && paragraph.parent()->nodeKind() == MkNodeKind::Quote;
    // Only a direct child of a quote leaves it this way; an empty paragraph elsewhere is split
    // like any other and gives a second empty one.
    if (inQuote && paragraph.text().isEmpty()) {
        return leaveQuoteBelow(paragraph);
    }
    if (std::optional<InsertParagraphResult> fence = commitCodeFence(view, paragraph, offset)) {
        return *fence;
    }
    if (!paragraph.parent()) {
        return {};
    }
    // The split is taken from the full content before the paragraph is cut down to its left side;
    // in the other order the right side would be gone.
    const RichTextSplit split = splitRichTextChildren(paragraph, offset, codecOf(view));
    replaceCurrentRichTextContent(paragraph, split);
    const std::shared_ptr<MkParagraphNode> next = paragraphFromSplit(split, codecOf(view));
    insertSplitBlockAfter(paragraph, next);
    view.richTextSyntaxIndexes().rebuild(paragraph);
    return {caretAtStartOf(next)};
}

// Shifts the levels of items taken out of a list so that the shallowest is level 0.
void normalizeDetachedListItems(const QList<std::shared_ptr<MkListItemNode>> &items)
{
    if (items.isEmpty()) {
        return;
    }
    // Relative depths stay, also past the deepest level the view indents.
    int lowest = std::numeric_limits<int>::max();
    for (const auto &item : items) {
        // Negative levels count as 0 here and again when the level is written. Levels 2, 3, 1 have
        // the lowest value 1 and become 1, 2, 0.
        lowest = std::min(lowest, std::max(item->level(), 0));
    }
    for (const auto &item : items) {
        item->setLevel(std::max(item->level() - lowest, 0));
        alignListItemTypeToLevelRun(*item);
    }
}

// Ends the list at an empty item by cutting it in up to three parts. Items "a", empty, "b", "c"
// become a list with "a", an empty paragraph with the caret, and a new list with "b" and "c". If
// nothing precedes the item, the paragraph takes the old list's place; if nothing follows it, no
// second list is made.
InsertParagraphResult emptyFirstLevelItemToParagraph(MkDocumentView &view, MkListItemNode &item,
                                                     MkListNode &list)
{
    const MkNode::Ptr keepList = list.shared_from_this();
    const MkNode::Ptr keepItem = item.shared_from_this();
    QList<std::shared_ptr<MkListItemNode>> taken;
    // The followers are gathered before any removal, since the walk depends on sibling links that
    // removing a child changes.
    for (MkNode *next = item.nextSibling(); next; next = next->nextSibling()) {
        if (auto *following = dynamic_cast<MkListItemNode *>(next)) {
            taken.append(std::static_pointer_cast<MkListItemNode>(following->shared_from_this()));
        }
    }
    // Levels change while the items are still in the note, so the undo step brings them back.
    normalizeDetachedListItems(taken);
    for (const auto &following : taken) {
        list.removeChild(*following);
    }
    list.removeChild(item);

    const MkNode::Ptr paragraph = codecOf(view).parseParagraph(QString());
    if (list.hasChildren()) {
        normalizeOrderedListNumbers(list);
        insertBlockNodeAfter(list, paragraph);
    } else {
        replaceBlockNode(list, paragraph);
    }
    if (!taken.isEmpty()) {
        // The new list is placed first and filled afterwards, so the undo step records every
        // item's move and a redo finds them again.
        auto rest = std::make_shared<MkListNode>(createNodeId());
        insertBlockNodeAfter(*paragraph, rest);
        for (const auto &following : taken) {
            rest->addChild(following);
        }
        normalizeOrderedListNumbers(*rest, false);
    }
    return {caretAtStartOf(paragraph)};
}

InsertParagraphResult breakListItem(MkDocumentView &view, MkListItemNode &item, qsizetype offset)
{
    auto *list = dynamic_cast<MkListNode *>(item.parent());
    if (!list) {
        return breakFallback(view, item, offset);
    }
    if (item.text().isEmpty()) {
        // An empty nested item only moves one level out and stays in the list, with no new item
        // added. From level 2 it takes three Enters to leave: to level 1, to level 0, and then out
        // as a paragraph.
        if (item.level() <= 0) {
            return emptyFirstLevelItemToParagraph(view, item, *list);
        }
        item.setLevel(item.level() - 1);
        alignListItemTypeToLevelRun(item);
        return {caretAtStartOf(item.shared_from_this())};
    }
    const RichTextSplit split = splitRichTextChildren(item, offset, codecOf(view));
    replaceCurrentRichTextContent(item, split);
    MkListItemNode::Options options;
    options.markerKind = item.markerKind();
    if (item.isOrdered()) {
        // Continues the count, so after item 3 comes 4; an item without a number counts as 1 and
        // is followed by 2. The whole list is renumbered once the new item is in.
        options.orderedNumber = item.orderedNumber().value_or(1) + 1;
    }
    if (item.taskChecked()) {
        // Only being a task carries over: splitting a checked item must not produce a second
        // checked one.
        options.taskChecked = false;
    }
    QList<MkNode::Ptr> children = split.rightChildren;
    // A plain-text split gives its right side as text, so the inline children are built from that
    // text instead.
    if (split.plainText) {
        children = inlineChildrenFromText(split.rightText, codecOf(view));
    }
    auto next = std::make_shared<MkListItemNode>(children, createNodeId(), item.level(),
                                                 split.rightText, options);
    normalizeEmbeddedMediaNodes(*next);
    // Items are siblings told apart by level, so the new one goes directly after the split one.
    // Deeper items that followed the old item now follow the new one and so belong under it.
    list->insertChildAt(list->indexOfChild(item) + 1, next);
    normalizeOrderedListNumbers(*list);
    view.richTextSyntaxIndexes().rebuild(item);
    return {caretAtStartOf(next)};
}

// Cell text is never split when the cell has a full table context: Enter adds either a paragraph
// after the table or a row. A cell outside such a context is broken like any other rich text.
InsertParagraphResult breakTableCell(MkDocumentView &view, MkTableCellNode &cell, qsizetype offset)
{
    const std::optional<MkTableCellContext> context = tableCellContextOf(cell);
    if (!context) {
        return breakFallback(view, cell, offset);
    }
    const QList<std::shared_ptr<MkTableRowNode>> rows = tableRowsOf(*context->table);
    const QList<std::shared_ptr<MkTableCellNode>> cells = tableCellsOf(*context->row);
    const bool lastCell = !rows.isEmpty() && rows.last() == context->row && !cells.isEmpty()
        && cells.last().get() == &cell;
    // Leaving the table needs the caret at the end of the last cell's text. With the caret earlier
    // in that cell, a row is added below instead.
    if (lastCell && offset >= cell.text().size()) {
        if (!context->table->parent()) {
            return breakFallback(view, cell, offset);
        }
        const MkNode::Ptr paragraph = codecOf(view).parseParagraph(QString());
        insertBlockNodeAfter(*context->table, paragraph);
        return {caretAtStartOf(paragraph)};
    }
    // The row gets as many cells as the caret's row and the caret keeps its column: from column 1
    // of three it goes to column 1 of the new row.
    const std::shared_ptr<MkTableRowNode> row = emptyTableRowNode(cells.size());
    MkTableNode &table = *context->table;
    table.insertChildAt(table.indexOfChild(*context->row) + 1, row);
    if (const std::shared_ptr<MkTableCellNode> target =
            tableCellAtColumn(*row, context->columnIndex)) {
        return {positionAtStartOfTableCell(target)};
    }
    return {};
}

} // namespace

InsertParagraphResult breakRichTextBlock(MkDocumentView &view, MkRichTextNode &block,
                                         qsizetype offset, OffsetSpace offsetSpace)
{
    if (auto *cell = dynamic_cast<MkTableCellNode *>(&block)) {
        return breakTableCell(view, *cell, offset);
    }
    if (auto *item = dynamic_cast<MkListItemNode *>(&block)) {
        return breakListItem(view, *item, offset);
    }
    if (auto *paragraph = dynamic_cast<MkParagraphNode *>(&block)) {
        return breakParagraph(view, *paragraph, offset, offsetSpace);
    }
    return breakFallback(view, block, offset);
}

const InsertParagraphCommand &InsertParagraphCommand::instance()
{
    static const InsertParagraphCommand command(false);
    return command;
}

void InsertParagraphCommand::execute(MkDocumentView &view) const
{
    const InsertParagraphResult result = insertParagraph(view);
    if (result.caret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(*result.caret);
    }
}

InsertParagraphResult InsertParagraphCommand::insertParagraph(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node()) {
        return {};
    }
    const MkNode::Ptr &node = caret->node();
    if (m_insertAfterBlock) {
        // The outermost block is used, so from inside a list, quote or table the paragraph lands
        // after the whole structure and not within it.
        const MkNode::Ptr top = topBlockNodeOf(*node);
        if (!top || !top->parent()) {
            return {};
        }
        const MkNode::Ptr paragraph = codecOf(view).parseParagraph(QString());
        insertBlockNodeAfter(*top, paragraph);
        return {caretAtStartOf(paragraph)};
    }
    if (isParagraphBreakInlineKind(node->nodeKind())) {
        const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(node);
        // Only direct children of the block are handled; for an inline node nested deeper nothing
        // is changed.
        if (!block || node->parent() != block.get()) {
            return {};
        }
        if (caret->offsetSpace() == OffsetSpace::markdown) {
            // The offset counts characters of the node's own Markdown source, so it is mapped to a
            // place in the block's display before the cut. If the node can't be turned into plain
            // text, the general conversion below is used.
            const qsizetype display = richTextViewModelForNode(view, *block)
                                          ->inlineDisplayOffsetToBlockDisplayOffsetForNode(
                                              *node, caret->offset());
            // The revealed node's source is cut where the caret stands, as plain text.
            if (splitInlineIntoPlainText(*block, *node, display)) {
                return breakRichTextBlock(view, *block, display, OffsetSpace::content);
            }
        }
        return breakRichTextBlock(
            view, *block, blockContentOffsetForPosition(view, *block, *caret, caret->offset()),
            OffsetSpace::content);
    }
    if (auto block = std::dynamic_pointer_cast<MkRichTextNode>(node);
        block && richTextBlockOfNode(block) == block) {
        // The content must be loaded before offsets are converted or the text is split.
        view.document().ensureNodeMaterialized(*block);
        qsizetype offset = caret->offset();
        OffsetSpace space = caret->offsetSpace();
        const auto *paragraph = dynamic_cast<const MkParagraphNode *>(block.get());
        // A heading keeps its Markdown offset, because its break works on the source including the
        // prefix.
        if (space == OffsetSpace::markdown && !(paragraph && paragraph->headingLevel())) {
            // A Markdown offset on any other block is a place in its source.
            offset = block->markdownOffsetToContentOffset(offset);
            space = OffsetSpace::content;
        }
        return breakRichTextBlock(view, *block, offset, space);
    }
    if (node->nodeKind() == MkNodeKind::CodeBody) {
        return insertNewlineInCodeBody(view, static_cast<MkTextNode &>(*node), caret->offset());
    }
    if (node->nodeKind() == MkNodeKind::CodeBlock) {
        return insertNewlineInCodeBlock(view, static_cast<MkTextNode &>(*node), caret->offset());
    }
    return {};
}
