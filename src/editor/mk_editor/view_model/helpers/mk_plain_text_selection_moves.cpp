/*
 * Moves a selected slice inside one plain-text node, and decides whether a caret move extends the
 * selection. The first operation rewrites the node's text, brings its children in line and then
 * places the caret; the second changes only selection or caret through the document view model.
 */
#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

bool isPlainTextNode(const MkNode &node)
{
    // Text and Markdown must be equal, so that one offset means the same place in both.
    const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
    return textNode && canEditAsPlainText(*textNode)
        && textNode->markdownText() == textNode->text();
}

} // namespace

bool movePlainTextSelection(MkDocumentView &view, qsizetype targetOffset)
{
    const std::optional<SelectedText> selected = selectedPlainText(view);
    if (!selected) {
        return false;
    }
    MkTextNode &node = *selected->node();
    const QString text = node.text();
    const qsizetype start = selected->range().contentStart();
    const qsizetype end = selected->range().contentEnd();
    qsizetype target = std::clamp<qsizetype>(targetOffset, 0, text.size());
    if (target >= start && target <= end) {
        return false;
    }
    const QString slice = text.mid(start, end - start);
    QString moved = text;
    moved.remove(start, slice.size());
    // The target was counted with the slice still in place. In "abcdef" with "bc" selected (1 to
    // 3) and target 5, removal leaves "adef", the target becomes 3, the result is "adebcf" and the
    // caret lands at 5.
    if (target > end) {
        target -= slice.size();
    }
    moved.insert(target, slice);
    node.setText(moved);
    syncPlainTextChildren(node, *view.document().editCodec());
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(selected->node(), TextNodePosition(target + slice.size())));
    return true;
}

void moveOrExtendSingleTextSelection(MkDocumentView &view, const DocumentPosition &position,
                                     bool extend)
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    if (extend) {
        const MkDocumentRootNodeViewModel &root = viewModel.rootNodeViewModel();
        std::optional<DocumentPosition> anchor;
        // The base is the end that stays put, so repeated extension keeps growing or shrinking
        // from the same point.
        if (root.selection()) {
            anchor = root.selection()->base();
        } else {
            anchor = root.caretPosition();
        }
        if (anchor && anchor->node().get() == position.node().get()
            && isPlainTextNode(*position.node())) {
            viewModel.moveSelectionToPosition(*anchor, position);
            return;
        }
    }
    viewModel.moveCaretToPosition(position);
}
