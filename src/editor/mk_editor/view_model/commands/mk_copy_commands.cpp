#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_table_command.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_selection_clipboard.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "platform/clipboard/mk_clipboard.h"

void CopySelectionCommand::execute(MkDocumentView &view) const
{
    if (const std::optional<QString> text = selectionClipboardText(view)) {
        startSelectionClipboardWrite(view, *text);
    }
}

void CopyTableCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkTableNode> table = nodeById<MkTableNode>(view, m_tableId);
    if (!table) {
        return;
    }
    try {
        // The node's own Markdown is its cells' text once the table is read; the codec writes
        // the table as the note holds it.
        view.clipboard().writeText(MkMarkdownDocumentCodec::exportNodes({table}));
    } catch (const MkException &error) {
        // The note is unchanged; a clipboard that another program holds is not worth a dialog.
        MkAppLogger::error(QStringLiteral("Could not copy a table"), QStringLiteral("editor"),
                           {.error = mkExceptionText(error)});
    }
}
