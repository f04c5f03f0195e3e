#include "editor/mk_editor/view_model/commands/move/mk_move_caret_to_line_boundary_command.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"

namespace {

// The layout answers in the display offsets of the text layout that shows the caret: for a
// rich-text block those count the raw Markdown of its render-active nodes, so the target goes
// back through the block's Markdown to the node that shows it.
DocumentPosition lineBoundaryPosition(const MkDocumentView &view, const DocumentPosition &caret,
                                      const MkTextPosition &target)
{
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(caret.node());
    if (!block) {
        return DocumentPosition(caret.node(), TextNodePosition(target.offset), target.affinity,
                                caret.offsetSpace());
    }
    const MkDocumentRootNodeViewModel &root = rootNodeViewModelOf(view);
    const std::shared_ptr<MkRichTextNodeViewModel> viewModel =
        richTextViewModelForNode(view, *block);
    const qsizetype markdown = viewModel->blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
        target.offset, root.effectiveRenderActiveNodeIds());
    const DocumentPosition resolved = viewModel->resolveRichTextPosition(
        DocumentPosition(block, TextNodePosition(markdown), target.affinity, OffsetSpace::markdown));
    return DocumentPosition(resolved.node(), resolved.nodePosition(), target.affinity,
                            resolved.offsetSpace());
}

} // namespace

void MoveCaretToLineBoundaryCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> &caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return;
    }
    const std::optional<MkTextPosition> target = view.getLineBoundaryTarget(*caret, m_boundary);
    if (!target) {
        return;
    }
    moveOrExtendSingleTextSelection(view, lineBoundaryPosition(view, *caret, *target), m_extend);
}
