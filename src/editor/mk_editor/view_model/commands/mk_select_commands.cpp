/*
 * Each command here works out two positions and hands them to the document view model as the new
 * selection. Whenever a block, caret or word is missing, the command returns early and the
 * existing selection stays as it is.
 */
#include "editor/mk_editor/view_model/commands/mk_select_all_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_text_block_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_word_command.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_text_block_selection.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

void SelectAllCommand::execute(MkDocumentView &view) const
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const MkScopedDocumentTopology::Ptr &topology = viewModel.scopedTopology();
    if (!topology || topology->sections().isEmpty()) {
        return;
    }
    const QList<MkNode::Ptr> &first = topology->sections().first()->entries();
    const QList<MkNode::Ptr> &last = topology->sections().last()->entries();
    if (first.isEmpty() || last.isEmpty()) {
        return;
    }
    // Only the two outermost entries need to be rich text, because they supply the ends; the
    // blocks between them are not looked at. In a note with one block both are the same node, and
    // the selection runs from its start to its end.
    const auto anchor = std::dynamic_pointer_cast<MkRichTextNode>(first.first());
    const auto end = std::dynamic_pointer_cast<MkRichTextNode>(last.last());
    if (!anchor || !end) {
        return;
    }
    viewModel.moveSelectionToPosition(startOfTextBlockMarkdown(anchor), endOfTextBlockMarkdown(end));
}

void SelectTextBlockCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> &caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret) {
        return;
    }
    // The caret may sit in an inline node, so its enclosing block is looked up before the ends are
    // taken.
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(caret->node());
    if (!block) {
        return;
    }
    view.documentViewModel().moveSelectionToPosition(startOfTextBlockMarkdown(block),
                                                     endOfTextBlockMarkdown(block));
}

void SelectWordCommand::execute(MkDocumentView &view) const
{
    const std::optional<MkCaretTextState> state = currentCaretTextState(view);
    if (!state) {
        return;
    }
    // The word is searched in the same text that the caret offset counts in. Its bounds are
    // offsets in that text as well, which is why they are turned back into positions through the
    // caret's node and not used as block Markdown offsets.
    const std::optional<QString> text = caretTextForNode(view, *state->node);
    if (!text || text->isEmpty()) {
        return;
    }
    const std::optional<MkWordRange> word = wordRangeAtOffset(*text, state->offset);
    if (!word) {
        return;
    }
    view.documentViewModel().moveSelectionToPosition(
        positionAtCaretNodeOffset(view, state->node, word->start),
        positionAtCaretNodeOffset(view, state->node, word->end));
}
