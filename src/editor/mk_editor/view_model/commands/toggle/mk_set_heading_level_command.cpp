/*
 * Finds the paragraph around the caret, hands the level change to the document's editing
 * operations, and moves the caret to the position they return.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"

#include "editor/mk_editor/document/editing/mk_doc_ops.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"

#include <algorithm>

const SetHeadingLevelCommand &SetHeadingLevelCommand::shared(int level)
{
    // The static array is built once and outlives the callers, so the returned reference stays
    // valid. The index equals the level, and clamping turns -1 into 0 and 9 into 6.
    static const SetHeadingLevelCommand instances[] = {
        SetHeadingLevelCommand(0), SetHeadingLevelCommand(1), SetHeadingLevelCommand(2),
        SetHeadingLevelCommand(3), SetHeadingLevelCommand(4), SetHeadingLevelCommand(5),
        SetHeadingLevelCommand(6)};
    return instances[std::clamp(level, 0, 6)];
}

void SetHeadingLevelCommand::execute(MkDocumentView &view) const
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const std::optional<DocumentPosition> caret = viewModel.rootNodeViewModel().caretPosition();
    if (!caret) {
        return;
    }
    MkParagraphNode *paragraph = nullptr;
    // The caret's node may be nested inside the paragraph, so the search climbs through the
    // parents and takes the nearest match.
    for (MkNode *current = caret->node().get(); current && !paragraph;
         current = current->parent()) {
        paragraph = dynamic_cast<MkParagraphNode *>(current);
    }
    if (!paragraph) {
        return;
    }
    // The operation expects an offset in the paragraph's content, whereas the caret's offset
    // belongs to its own node.
    const qsizetype offset = blockContentOffsetForPosition(view, *paragraph, *caret, caret->offset(),
                                                           activeEditableInlineNodeId(view));
    const MkDocEditResult result = view.document().ops().setHeadingLevel(offset, m_level, *paragraph);
    if (result.applied && result.caret) {
        viewModel.moveCaretToPosition(*result.caret);
    }
}
