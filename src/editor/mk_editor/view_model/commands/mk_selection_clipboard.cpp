#include "editor/mk_editor/view_model/commands/mk_selection_clipboard.h"

#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_cross_block_markdown.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "platform/clipboard/mk_clipboard.h"

std::optional<QString> selectionClipboardText(const MkDocumentView &view)
{
    if (std::optional<QString> markdown = selectedCrossBlockMarkdown(view)) {
        return markdown;
    }
    if (const std::optional<SelectedText> selected = selectedText(view)) {
        return selected->text();
    }
    return std::nullopt;
}

void startSelectionClipboardWrite(MkDocumentView &view, const QString &text)
{
    // Left to finish on its own: the store is read before its first suspension, and the
    // clipboard and registrations belong to the application, not to this view.
    QCoro::Task<bool> writing = writeMkRichClipboardSelection(
        view.clipboard(), view.document().root()->assetStore(), text,
        view.pluginRegistrationController());
}
