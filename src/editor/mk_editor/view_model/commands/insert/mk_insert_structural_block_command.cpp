/*
 * Inserts a ready-made block at the caret's top block and makes sure there is a line to type on
 * below it. The following block is looked up first, then the new block is placed, and last the
 * caret goes into a blank paragraph that is either reused or created. Between "A" and "B" a rule
 * gives rule, empty paragraph, "B"; if a blank paragraph already follows, none is added.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_structural_block_command.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_top_block_insertion.h"

namespace {

bool isBlankBodyParagraphAfterBlock(const MkNode &node)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
    // A blank heading doesn't qualify, since text typed there would become a heading.
    return paragraph && !paragraph->headingLevel() && isBlankNode(node);
}

} // namespace

QString toString(StructuralBlockKind kind)
{
    switch (kind) {
    case StructuralBlockKind::horizontalRule:
        return QStringLiteral("StructuralBlockKind.horizontalRule");
    case StructuralBlockKind::tableOfContents:
        return QStringLiteral("StructuralBlockKind.tableOfContents");
    }
    // Reached only for a value outside the enum, which gives a null string.
    return {};
}

const InsertStructuralBlockCommand &InsertStructuralBlockCommand::horizontalRule()
{
    static const InsertStructuralBlockCommand command(StructuralBlockKind::horizontalRule);
    return command;
}

const InsertStructuralBlockCommand &InsertStructuralBlockCommand::tableOfContents()
{
    static const InsertStructuralBlockCommand command(StructuralBlockKind::tableOfContents);
    return command;
}

void InsertStructuralBlockCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node() || !caret->node()->parent()) {
        return;
    }
    MkNode &at = *caret->node();
    // Read before placing, because the insertion changes what surrounds the caret's block. It is
    // null when the caret is in the last block, and a paragraph is then created.
    const MkNode::Ptr next = nextTopBlockNode(*at.containingTopBlock());
    MkNode::Ptr block;
    if (m_kind == StructuralBlockKind::tableOfContents) {
        block = std::make_shared<MkTocNode>(createNodeId());
    } else {
        block = std::make_shared<MkHorizontalRuleNode>(createNodeId());
    }
    placeAtTopBlock(at, block);
    MkNode::Ptr target = next;
    if (!target || !isBlankBodyParagraphAfterBlock(*target)) {
        target = emptyParagraphNode(view.document().processor()->contents());
        // Inserted after the new block rather than after the caret's, so that it stands directly
        // below the rule or the table of contents.
        insertTopBlockNodeAfter(*block, target);
    }
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(target, TextNodePosition(0)));
}
