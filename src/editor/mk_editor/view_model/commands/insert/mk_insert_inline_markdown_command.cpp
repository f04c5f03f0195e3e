/*
 * Routes a Markdown fragment by whether a usable position exists. An anchor wins over the caret,
 * and the text is then handed to the paste command at that place; with no position it is parsed
 * into blocks that go to the end.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_inline_markdown_command.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_top_block_insertion.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"

void InsertInlineMarkdownCommand::execute(MkDocumentView &view) const
{
    if (!m_markdown.isEmpty()) {
        insertMarkdown(view, m_markdown, m_anchor);
    }
}

bool InsertInlineMarkdownCommand::insertMarkdown(MkDocumentView &view, const QString &markdown,
                                                 const std::optional<DocumentPosition> &anchor)
{
    const std::optional<DocumentPosition> position =
        anchor ? anchor : rootNodeViewModelOf(view).caretPosition();
    // A position counts only if it still has a node; otherwise the parse route below runs, so the
    // text isn't lost.
    if (position && position->node()) {
        PasteTextCommand(markdown, position).execute(view);
        return true;
    }
    const QList<MkNode::Ptr> blocks =
        MkMarkdownDocumentCodec::parseNodes(markdown, view.document().processor()->contents());
    // Nothing has been changed at this point, so the false result means an untouched note.
    if (blocks.isEmpty()) {
        return false;
    }
    appendAfterVisibleDocument(view, blocks);
    return true;
}
