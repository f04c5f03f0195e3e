/*
 * Picks the blocks to change and leaves the list edit itself to the document's editing operations.
 * A selection made up of plain paragraphs comes first; failing that, the stored position or the
 * caret leads to a list item or to one plain paragraph. The static checks use the same helpers as
 * execute, so a change to what counts as a plain paragraph affects both. The caret is set from the
 * result of the operation.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_set_list_type_command.h"

#include "editor/mk_editor/document/editing/mk_doc_ops.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"

namespace {

// The search begins with the node itself. The result shares ownership with the tree, so it stays
// alive while the caller edits.
template <typename T>
std::shared_ptr<T> nearestListTypeAncestor(const MkNode::Ptr &node)
{
    for (MkNode *current = node.get(); current; current = current->parent()) {
        if (auto *match = dynamic_cast<T *>(current)) {
            return std::static_pointer_cast<T>(match->shared_from_this());
        }
    }
    return nullptr;
}

// A paragraph without a heading level that no quote holds.
std::shared_ptr<MkParagraphNode> plainParagraphForPosition(const DocumentPosition &position)
{
    std::shared_ptr<MkParagraphNode> paragraph =
        nearestListTypeAncestor<MkParagraphNode>(position.node());
    if (!paragraph || paragraph->headingLevel()) {
        return nullptr;
    }
    // A quote may be several levels up, so the walk goes on to the root.
    for (MkNode *ancestor = paragraph->parent(); ancestor; ancestor = ancestor->parent()) {
        if (dynamic_cast<MkQuoteNode *>(ancestor)) {
            return nullptr;
        }
    }
    return paragraph;
}

} // namespace

SetListTypeCommand::SetListTypeCommand(MkListType type, std::optional<DocumentPosition> position)
    : m_type(type), m_position(std::move(position))
{
}

bool SetListTypeCommand::canApplyToPosition(const DocumentPosition &position)
{
    // The quote test belongs to the paragraph helper, so a list item is accepted even inside a
    // quote.
    return plainParagraphForPosition(position)
        || nearestListTypeAncestor<MkListItemNode>(position.node());
}

bool SetListTypeCommand::canApplyToSelection(const DocumentSelection &selection,
                                             const MkDocumentPositionComparator &compare)
{
    return selectedPlainParagraphs(selection, compare).has_value();
}

// Returns the paragraphs in document order, or nothing as soon as one block doesn't fit; a mixed
// selection is never converted in part. A returned list has at least one entry, which execute
// relies on when it asks for the last one.
std::optional<QList<std::shared_ptr<MkParagraphNode>>>
SetListTypeCommand::selectedPlainParagraphs(const std::optional<DocumentSelection> &selection,
                                            const MkDocumentPositionComparator &compare)
{
    if (!selection || selection->isCollapsed()) {
        return std::nullopt;
    }
    // A selection dragged backwards has its base after its extent, and the block lookup needs the
    // earlier end first.
    const bool baseFirst = compare(selection->base(), selection->extent()) <= 0;
    const DocumentPosition &start = baseFirst ? selection->base() : selection->extent();
    const DocumentPosition &end = baseFirst ? selection->extent() : selection->base();
    const MkNode::Ptr first = topBlockNodeOf(*start.node());
    const MkNode::Ptr last = topBlockNodeOf(*end.node());
    if (!first || !last) {
        return std::nullopt;
    }
    const std::optional<QList<MkNode::Ptr>> blocks = topBlockNodesBetween(*first, *last);
    if (!blocks || blocks->isEmpty()) {
        return std::nullopt;
    }
    const MkNode::Ptr section = topBlockParentOf(*blocks->first());
    QList<std::shared_ptr<MkParagraphNode>> paragraphs;
    for (const MkNode::Ptr &block : *blocks) {
        // Blocks with different parents can't form one run, so the whole selection is refused.
        if (topBlockParentOf(*block) != section) {
            return std::nullopt;
        }
        auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(block);
        if (!paragraph || paragraph->headingLevel()) {
            return std::nullopt;
        }
        paragraphs.append(paragraph);
    }
    return paragraphs;
}

void SetListTypeCommand::execute(MkDocumentView &view) const
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const MkDocumentRootNodeViewModel &root = viewModel.rootNodeViewModel();
    const MkNodeLookup lookup = [&root](const QString &id) { return root.tryGetNodeById(id).get(); };
    const auto compare = [&lookup](const DocumentPosition &first, const DocumentPosition &second) {
        return compareDocumentPosition(first, second, lookup);
    };
    const MkDocOps &ops = view.document().ops();

    MkDocEditResult result;
    // A fitting selection wins even over a stored position. One that doesn't fit is ignored, and
    // the command falls back to a single place.
    if (const auto paragraphs = selectedPlainParagraphs(viewModel.selection(), compare)) {
        // The caret goes to the end of the last new item. The index counts from 0, so three
        // paragraphs give 2.
        result = ops.setListType(m_type, {.caretContentOffset = paragraphs->last()->text().size(),
                                          .caretItemIndex = paragraphs->size() - 1,
                                          .paragraphs = *paragraphs});
    } else {
        const std::optional<DocumentPosition> position =
            m_position ? m_position : root.caretPosition();
        if (!position) {
            return;
        }
        // The list item is tried first, so that a position inside both an item and a paragraph
        // changes the existing item rather than starting a new list.
        if (auto item = nearestListTypeAncestor<MkListItemNode>(position->node())) {
            result = ops.setListType(m_type, {.listItem = item});
        } else if (auto paragraph = plainParagraphForPosition(*position)) {
            // Measured before the edit, while the position still refers to the paragraph's present
            // content.
            const qsizetype offset =
                blockContentOffsetForPosition(view, *paragraph, *position, position->offset(),
                                              activeEditableInlineNodeId(view));
            result = ops.setListType(m_type,
                                     {.caretContentOffset = offset, .paragraphs = {paragraph}});
        } else {
            return;
        }
    }
    if (result.applied && result.caret) {
        viewModel.setCaretPositionAtPositionSilently(*result.caret);
    }
}
