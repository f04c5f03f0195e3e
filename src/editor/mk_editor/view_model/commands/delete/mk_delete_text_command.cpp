#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_planning.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_block_markdown.h"

#include <algorithm>

namespace {

// Removes [start, end) of the block's Markdown, parsing again what the planner asks for the one
// character at `plannedOffset`; the caret goes to `start`.
void deleteRichTextMarkdownRange(MkDocumentView &view, MkRichTextNode &block,
                                 const QString &oldMarkdown, qsizetype start, qsizetype end,
                                 qsizetype plannedOffset)
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const QString newMarkdown = QString(oldMarkdown).remove(start, end - start);
    const qsizetype prefixLength = richTextBlockPrefixLength(block, oldMarkdown);
    if (start < prefixLength) {
        auto *paragraph = dynamic_cast<MkParagraphNode *>(&block);
        if (!paragraph || !paragraph->headingLevel()) {
            return;
        }
        const DocumentPosition position = applyHeadingPrefixMarkdownEdit(
            *paragraph, newMarkdown, start, *view.document().editCodec());
        view.richTextSyntaxIndexes().rebuild(block);
        viewModel.setCaretPositionAtPositionSilently(position);
        return;
    }
    const MkRichTextParsePlan plan = planRichTextMarkdownDeletion(view, block, plannedOffset);
    if (plan.kind() == MkRichTextParseWorkKind::localInlineReparse
        || plan.kind() == MkRichTextParseWorkKind::wholeInlineReparse) {
        std::optional<DocumentPosition> caret;
        if (plan.range()) {
            caret = reparseEditedRichTextMarkdownRange(start, newMarkdown, block, oldMarkdown,
                                                       *plan.range(), view);
        }
        viewModel.setCaretPositionAtPositionSilently(
            caret ? *caret : replaceRichTextInlineMarkdown(view, block, newMarkdown, start));
        return;
    }
    if (replaceRichTextMarkdownInRun(block, prefixLength, start, end, QString(), newMarkdown)) {
        view.richTextSyntaxIndexes().recordDeletion(
            block, MkRichTextEditDelta::deletion(start, oldMarkdown.mid(start, end - start)));
        viewModel.setCaretPositionAtPositionSilently(
            resolveRichTextMarkdownOffset(view, block, start));
        return;
    }
    viewModel.setCaretPositionAtPositionSilently(
        replaceRichTextInlineMarkdown(view, block, newMarkdown, start));
}

void deleteInRichTextBlock(MkDocumentView &view, MkRichTextNode &block,
                           const DocumentPosition &caret, DeleteDirection direction)
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    if (direction == DeleteDirection::wordBackward) {
        const qsizetype end = blockContentOffsetForPosition(view, block,
                                                            caret, caret.offset());
        const qsizetype start = previousWordBoundary(block.text(), end, 0);
        if (start >= end) {
            return;
        }
        replaceRichTextRange(block, start, end, QString());
        view.richTextSyntaxIndexes().rebuild(block);
        viewModel.setCaretPositionAtPositionSilently(
            richTextViewModelForNode(view, block)
                ->resolveRichTextPosition(DocumentPosition(block.shared_from_this(),
                                                           TextNodePosition(start))));
        return;
    }
    const QString markdown = richTextBlockMarkdown(block);
    const qsizetype offset = std::clamp<qsizetype>(
        markdownOffsetForPosition(view, block, caret, caret.offset()), 0,
        markdown.size());
    if (direction == DeleteDirection::backward) {
        if (offset == 0) {
            return;
        }
        deleteRichTextMarkdownRange(view, block, markdown,
                                    previousGraphemeBoundary(markdown, offset), offset,
                                    offset - 1);
        return;
    }
    if (offset >= markdown.size()) {
        return;
    }
    deleteRichTextMarkdownRange(view, block, markdown, offset,
                                nextGraphemeBoundary(markdown, offset), offset);
}

void deleteInPlainTextNode(MkDocumentView &view, const std::shared_ptr<MkTextNode> &node,
                           const DocumentPosition &caret, DeleteDirection direction)
{
    const QString text = node->text();
    const qsizetype offset = std::clamp<qsizetype>(caret.offset(), 0, text.size());
    qsizetype start = offset;
    qsizetype end = offset;
    switch (direction) {
    case DeleteDirection::backward:
        start = previousGraphemeBoundary(text, offset);
        break;
    case DeleteDirection::forward:
        end = nextGraphemeBoundary(text, offset);
        break;
    case DeleteDirection::wordBackward:
        start = previousWordBoundary(text, offset, 0);
        break;
    }
    if (start >= end) {
        return;
    }
    replacePlainTextRange(*node, start, end, QString(), *view.document().editCodec());
    if (dynamic_cast<MkCodeBodyNode *>(node.get())) {
        syncCodeBlockFieldsForBody(*node);
    }
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(node, TextNodePosition(start)));
}

} // namespace

void DeleteTextCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return;
    }
    if (const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(caret->node())) {
        deleteInRichTextBlock(view, *block, *caret, m_direction);
        return;
    }
    if (auto textNode = std::dynamic_pointer_cast<MkTextNode>(caret->node())) {
        deleteInPlainTextNode(view, textNode, *caret, m_direction);
    }
}
