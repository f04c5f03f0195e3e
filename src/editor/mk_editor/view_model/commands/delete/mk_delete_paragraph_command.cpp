/*
 * Deletes the block around the caret and then finds the caret a new place. execute chooses by the
 * kind of block: a table is handed to DeleteTableRowCommand, a list that keeps other items is
 * edited in place, and code blocks, other text blocks and emptied lists go through
 * deleteBlockNode. That method lets removeBlockNode change the tree and passes the RemovedPlace it
 * returns to a placement step. Placement looks for existing text first and inserts an empty
 * paragraph only when it finds none.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"

#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"

#include <algorithm>

namespace {

// The first of the node and its ancestors that a paragraph deletion acts on.
MkNode *deletedBlockAt(MkNode &node)
{
    // The nearest match wins. A table cell is not among these kinds, so from a cell's own text the
    // walk goes on up to the table.
    for (MkNode *current = &node; current; current = current->parent()) {
        if (dynamic_cast<MkCodeBlockNode *>(current) || dynamic_cast<MkListItemNode *>(current)
            || dynamic_cast<MkParagraphNode *>(current) || dynamic_cast<MkTableNode *>(current)) {
            return current;
        }
    }
    return nullptr;
}

MkRichTextNode *richTextAncestorOf(MkNode &node)
{
    for (MkNode *current = &node; current; current = current->parent()) {
        if (auto *richText = dynamic_cast<MkRichTextNode *>(current)) {
            return richText;
        }
    }
    return nullptr;
}

} // namespace

void DeleteParagraphCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return;
    }
    // Code blocks and tables are settled before the search for rich text below, which would
    // otherwise start from them and could reach an enclosing block.
    MkNode *found = deletedBlockAt(*caret->node());
    if (auto *codeBlock = dynamic_cast<MkCodeBlockNode *>(found)) {
        deleteBlockNode(view, *codeBlock);
        return;
    }
    if (auto *table = dynamic_cast<MkTableNode *>(found)) {
        DeleteTableRowCommand(table->id()).execute(view);
        return;
    }
    // With none of the listed kinds above the caret, the nearest rich text node is used instead;
    // this is also how a cell without a table gets here.
    MkRichTextNode *block = richTextAncestorOf(found ? *found : *caret->node());
    if (!block) {
        return;
    }
    if (auto *cell = dynamic_cast<MkTableCellNode *>(block)) {
        // A cell outside any table has no row to remove: it is emptied instead.
        cell->setText(QString());
        // The cell is left with one empty inline text node as its child rather than with none.
        cell->clearChildren();
        cell->addChild(emptyInlineTextNode(view.document().processor()->contents()));
        setCaretAt(view, DocumentPosition(std::static_pointer_cast<MkTextNode>(
                                                    cell->shared_from_this()),
                                                TextNodePosition(0)));
        return;
    }
    auto *item = dynamic_cast<MkListItemNode *>(block);
    if (!item) {
        deleteBlockNode(view, *block);
        return;
    }
    // An item whose parent is not a list is left as it is.
    auto *list = dynamic_cast<MkListNode *>(item->parent());
    if (!list) {
        return;
    }
    // Keeps the list alive while deleteBlockNode detaches it from the tree.
    const MkNode::Ptr keptList = list->shared_from_this();
    // Index and start number are both read before the removal. Deleting the first item of a list
    // numbered 3, 4, 5 would otherwise leave 4 as the first number to count from.
    const qsizetype index = list->indexOfChild(*item);
    const std::optional<int> start = orderedListStart(*list);
    list->removeChildAt(index);
    if (!list->hasChildren()) {
        // The emptied list goes as a block does, with every quote that held only it.
        deleteBlockNode(view, *list);
        return;
    }
    normalizeOrderedListNumbersFrom(*list, start);
    // The next item has moved up to the same index. After removing index 2 of three items, the min
    // gives 1, the new last item.
    placeCaretAtStartOf(view, *list->childAt(std::min(index, list->childCount() - 1)));
}

std::optional<DeleteParagraphCommand::RemovedPlace>
DeleteParagraphCommand::removeBlockNode(MkNode &block)
{
    if (!block.parent()) {
        return std::nullopt;
    }
    MkNode::Ptr current = block.shared_from_this();
    // Climbs from the block until it reaches a top block, removing one level at a time. If a
    // paragraph is alone in an inner quote, the emptied inner quote is removed from the outer one
    // next; if the outer quote keeps other children, the result is the outer quote and the index
    // the inner one had.
    while (current->containingTopBlock() != current.get()) {
        const MkNode::Ptr container = current->parent()->shared_from_this();
        const qsizetype index = container->indexOfChild(*current);
        container->removeChildAt(index);
        if (container->hasChildren()) {
            return RemovedPlace{container, index, nullptr, nullptr, true};
        }
        current = container;
    }
    if (!current->parent()) {
        // Only a detached subtree ends here; there is no document place left to report.
        return std::nullopt;
    }
    RemovedPlace place;
    // Parent, index and neighbours are read while the block is still in the tree, since they can't
    // be found from it once it is removed.
    place.parent = topBlockParentOf(*current);
    place.index = place.parent->indexOfChild(*current);
    place.next = nextTopBlockNode(*current);
    place.previous = previousTopBlockNode(*current);
    removeTopBlockNode(*current);
    return place;
}

void DeleteParagraphCommand::deleteBlockNode(MkDocumentView &view, MkNode &block)
{
    const std::optional<RemovedPlace> place = removeBlockNode(block);
    if (!place) {
        return;
    }
    if (place->inKeptQuote) {
        placeCaretInChildOf(view, *place);
    } else {
        setCaretNearBlocks(view, *place);
    }
}

void DeleteParagraphCommand::setCaretNearBlocks(MkDocumentView &view, const RemovedPlace &place)
{
    // The following block is preferred, and the preceding one is tried only when no block in scope
    // follows.
    MkNode::Ptr target = place.next ? firstScopedBlockForward(view, place.next) : nullptr;
    if (!target && place.previous) {
        target = firstScopedBlockBackward(view, place.previous);
    }
    if (target && placeCaretAtStartOf(view, *target)) {
        return;
    }
    insertEmptyParagraphAt(view, place);
}

void DeleteParagraphCommand::placeCaretInChildOf(MkDocumentView &view, const RemovedPlace &place)
{
    const MkNode &quote = *place.parent;
    // The quote still has children here, so the upper bound is at least 0. Removing its last child
    // at index 2 leaves two, and the clamp gives 1.
    const MkNode::Ptr &child = quote.childAt(std::clamp<qsizetype>(place.index, 0,
                                                                   quote.childCount() - 1));
    if (!placeCaretAtStartOf(view, *child)) {
        insertEmptyParagraphAt(view, place);
    }
}

void DeleteParagraphCommand::insertEmptyParagraphAt(MkDocumentView &view, const RemovedPlace &place)
{
    const std::shared_ptr<MkParagraphNode> paragraph =
        emptyParagraphNode(view.document().processor()->contents());
    // Beside the hidden blocks around it rather than by index: removing the block may have merged
    // or dropped its section, and the index would then point elsewhere.
    if (place.inKeptQuote) {
        // Unlike the lookup of an existing child, this bound includes childCount itself, which
        // appends the paragraph at the end.
        place.parent->insertChildAt(std::clamp<qsizetype>(place.index, 0,
                                                          place.parent->childCount()),
                                    paragraph);
    } else if (place.previous && place.previous->parent()) {
        // A neighbour without a parent is no longer in the tree and can't serve as an anchor.
        insertTopBlockNodeAfter(*place.previous, paragraph);
    } else if (place.next && place.next->parent()) {
        insertTopBlockNodeBefore(*place.next, paragraph);
    } else {
        // Without a usable neighbour the recorded parent is used; the shared pointer in place
        // keeps it alive even if the removal detached it.
        MkNode &parent = *place.parent;
        if (parent.isSectionNode() && !parent.parent()) {
            // The removal took the note's last section with it.
            view.document().root()->addChild(place.parent);
        }
        parent.insertChildAt(std::clamp<qsizetype>(place.index, 0, parent.childCount()),
                             paragraph);
    }
    setCaretAt(view, DocumentPosition(paragraph, TextNodePosition(0)));
}

MkNode::Ptr DeleteParagraphCommand::firstScopedBlockForward(const MkDocumentView &view,
                                                            MkNode::Ptr block)
{
    const MkDocumentRootNodeViewModel &root = view.documentViewModel().rootNodeViewModel();
    // Steps over top blocks outside the scope; the result is null when the blocks run out or the
    // given block was null.
    while (block && !root.isNodeInScope(*block)) {
        block = nextTopBlockNode(*block);
    }
    return block;
}

MkNode::Ptr DeleteParagraphCommand::firstScopedBlockBackward(const MkDocumentView &view,
                                                             MkNode::Ptr block)
{
    const MkDocumentRootNodeViewModel &root = view.documentViewModel().rootNodeViewModel();
    while (block && !root.isNodeInScope(*block)) {
        block = previousTopBlockNode(*block);
    }
    return block;
}

bool DeleteParagraphCommand::placeCaretAtStartOf(MkDocumentView &view, MkNode &block)
{
    // Comes before the lookup, because a block that isn't materialised yet may have no text nodes
    // to find.
    view.document().ensureNodeMaterialized(block);
    if (const std::shared_ptr<MkTextNode> text = firstTextNodeIn(block)) {
        setCaretAt(view, DocumentPosition(text, TextNodePosition(0)));
        return true;
    }
    if (const std::shared_ptr<MkTextNode> next = view.nextScopedTextNode(block)) {
        setCaretAt(view, DocumentPosition(next, TextNodePosition(0)));
        return true;
    }
    if (const std::shared_ptr<MkTextNode> previous = view.previousScopedTextNode(block)) {
        // Going backwards, the caret takes the end of the text, the point closest to the block: a
        // text of 12 characters gives offset 12.
        setCaretAt(view,
                         DocumentPosition(previous, TextNodePosition(previous->text().size())));
        return true;
    }
    return false;
}

void DeleteParagraphCommand::setCaretAt(MkDocumentView &view, const DocumentPosition &position)
{
    // The caret is set first, because the call after it realises the top block that the caret is
    // in.
    view.documentViewModel().setCaretPositionAtPositionSilently(position);
    view.ensureCaretTopBlockRealized();
}
