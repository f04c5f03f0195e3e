/*
 * Describes a single insertion or deletion as an edit delta and asks the syntax planner what it
 * makes necessary to parse again. The tree is not changed here, and the plan has to be requested
 * while the node still holds the text from before the edit.
 */
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_planning.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

MkRichTextParsePlan planRichTextMarkdownInsertion(MkDocumentView &view, const MkRichTextNode &node,
                                                  const QString &text, qsizetype offset)
{
    const MkRichTextSyntaxIndex index = view.richTextSyntaxIndexes().ensureFor(node);
    return MkRichTextSyntaxPlanner::planInsertion(MkRichTextEditDelta::insertion(offset, text),
                                                  index);
}

MkRichTextParsePlan planRichTextMarkdownDeletion(MkDocumentView &view, const MkRichTextNode &node,
                                                 qsizetype offset)
{
    const QString markdown = richTextBlockMarkdown(node);
    // An offset equal to the size, as with the caret at the very end, has no character behind it
    // to delete.
    if (offset < 0 || offset >= markdown.size()) {
        return MkRichTextParsePlan::noReparse();
    }
    const MkRichTextSyntaxIndex index = view.richTextSyntaxIndexes().ensureFor(node);
    // The delta carries the deleted character itself, read from the current Markdown.
    return MkRichTextSyntaxPlanner::planDeletion(
        MkRichTextEditDelta::deletion(offset, markdown.mid(offset, 1)), index);
}
