/*
 * Handles the insertions that change more than a run of text: block shortcuts, text typed into an
 * inline node shown raw, and edits of a heading's prefix. Each changes the document first, brings
 * the syntax index up to date where needed and deals with the caret last.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_rich_text_insertion.h"

#include "editor/mk_editor/document/editing/mk_doc_ops.h"
#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>

bool applyDocumentBlockShortcut(MkDocumentView &view, MkTextNode &node, qsizetype offset)
{
    const MkBlockShortcutResult result = view.document().ops().applyBlockShortcut(node, offset);
    if (!result.applied) {
        return false;
    }
    if (result.listItem) {
        view.richTextSyntaxIndexes().rebuild(*result.listItem);
    }
    // A shortcut that names no caret leaves the current one alone and still counts as applied.
    if (result.caret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(*result.caret);
    }
    return true;
}

ParagraphInsertResult insertTextWithActiveInlineNode(MkDocumentView &view, MkRichTextNode &block,
                                                     const QString &text, const MkNode &revealed,
                                                     qsizetype caretDelta,
                                                     qsizetype markdownOffset)
{
    // The child index, the old Markdown and the block offset are read up front, because the
    // revealed node is no longer a child once it has been replaced.
    const qsizetype index = block.indexOfChild(revealed);
    const QString oldMarkdown = revealed.markdownText();
    const qsizetype at = std::clamp<qsizetype>(markdownOffset, 0, oldMarkdown.size());
    const qsizetype blockStart =
        block.inlineMarkdownOffsetToBlockMarkdownOffset(revealed, 0);
    // The new text can break or split the node's syntax, so the parse returns a list, and that
    // list replaces the single child.
    const QList<MkNode::Ptr> nodes =
        view.document().editCodec()->parseInline(QString(oldMarkdown).insert(at, text));
    replaceRichTextChildRange(block, index, index + 1, nodes, true);
    view.richTextSyntaxIndexes().rebuild(block);

    ParagraphInsertResult result;
    // Counts from the start of the new nodes. Two characters typed at 3 with a delta of 2 give 5;
    // with the node starting at block offset 10, the block offset below is 15.
    const qsizetype caretInNodes = at + caretDelta;
    // If no node is found there, the result keeps its node empty and richTextInsertCaretPosition
    // falls back to the content offset.
    if (const std::optional<DocumentPosition> position =
            inlineMarkdownPositionAtBlockMarkdownOffset(nodes, caretInNodes)) {
        result.node = position->node();
        result.markdownOffset = position->offset();
    }
    // Mapped after the replacement, so the offset refers to the block's new content.
    result.contentOffset = block.markdownOffsetToContentOffset(blockStart + caretInNodes);
    return result;
}

DocumentPosition richTextInsertCaretPosition(MkRichTextNode &block,
                                             const ParagraphInsertResult &result)
{
    if (result.node && result.markdownOffset) {
        return DocumentPosition::inlineMarkdown(result.node, *result.markdownOffset);
    }
    return DocumentPosition(block.shared_from_this(), TextNodePosition(result.contentOffset));
}

void setCaretAfterRichTextInsert(MkDocumentView &view, MkRichTextNode &block,
                                 const ParagraphInsertResult &result)
{
    view.documentViewModel().setCaretPositionAtPositionSilently(
        richTextInsertCaretPosition(block, result));
}

DocumentPosition insertTextIntoActiveHeadingParagraphMarkdown(MkDocumentView &view,
                                                              MkParagraphNode &heading,
                                                              const QString &text,
                                                              qsizetype offset,
                                                              qsizetype caretDelta, bool setCaret)
{
    const QString oldMarkdown = richTextBlockMarkdown(heading);
    const qsizetype at = std::clamp<qsizetype>(offset, 0, oldMarkdown.size());
    // Typing # at offset 1 of a heading that reads "# a" applies "## a" with the caret at 2.
    const DocumentPosition caret =
        applyHeadingPrefixMarkdownEdit(heading, QString(oldMarkdown).insert(at, text),
                                       at + caretDelta, *view.document().editCodec());
    // The prefix edit bypasses the index, so it is rebuilt before the caret is set.
    view.richTextSyntaxIndexes().rebuild(heading);
    if (setCaret) {
        view.documentViewModel().setCaretPositionAtPositionSilently(caret);
    }
    return caret;
}
