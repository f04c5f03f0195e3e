/*
 * Carries out an insertion whose plan calls for a new parse. It builds the block's new Markdown,
 * tries the narrow re-parse first and falls back to replacing the inline content.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_into_rich_text_markdown.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

DocumentPosition insertTextIntoRichTextMarkdown(MkDocumentView &view, MkRichTextNode &block,
                                                qsizetype offset, const QString &text,
                                                qsizetype caretDelta,
                                                const MkRichTextParsePlan &plan, bool setCaret)
{
    const QString oldMarkdown = richTextBlockMarkdown(block);
    const QString newMarkdown = QString(oldMarkdown).insert(offset, text);
    const qsizetype caretOffset = offset + caretDelta;
    std::optional<DocumentPosition> caret;
    if (plan.range()) {
        caret = reparseEditedRichTextMarkdownRange(caretOffset, newMarkdown, block, oldMarkdown,
                                                   *plan.range(), view);
    }
    // Empty when the plan has no range or the ranged re-parse gave no position. The fallback fills
    // it, so the caret can be dereferenced below.
    if (!caret) {
        caret = replaceRichTextInlineMarkdown(view, block, newMarkdown, caretOffset);
    }
    if (setCaret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(*caret);
    }
    // Returned with setCaret off as well, so a caller can place the caret later.
    return *caret;
}
