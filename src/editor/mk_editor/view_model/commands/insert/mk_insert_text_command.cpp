#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_into_rich_text_markdown.h"
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_planning.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_block_markdown.h"

#include <algorithm>

namespace {

void insertIntoRichTextBlock(MkDocumentView &view, MkRichTextNode &block,
                             const DocumentPosition &caret, const QString &text,
                             const std::optional<MkRichTextParsePlan> &parsePlanOverride)
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const QString oldMarkdown = richTextBlockMarkdown(block);
    qsizetype offset = std::clamp<qsizetype>(
        markdownOffsetForPosition(view, block, caret, caret.offset()), 0,
        oldMarkdown.size());
    const qsizetype prefixLength = richTextBlockPrefixLength(block, oldMarkdown);
    if (offset < prefixLength) {
        auto *paragraph = dynamic_cast<MkParagraphNode *>(&block);
        if (paragraph && paragraph->headingLevel()) {
            const DocumentPosition position = applyHeadingPrefixMarkdownEdit(
                *paragraph, QString(oldMarkdown).insert(offset, text), offset + text.size(),
                *view.document().editCodec());
            view.richTextSyntaxIndexes().rebuild(block);
            viewModel.setCaretPositionAtPositionSilently(position);
            return;
        }
        // A list item's marker is not typed into; the text starts its inline content.
        offset = prefixLength;
    }
    const MkRichTextParsePlan plan =
        parsePlanOverride && parsePlanOverride->kind() != MkRichTextParseWorkKind::noReparse
        ? *parsePlanOverride
        : planRichTextMarkdownInsertion(view, block, text, offset);
    if (plan.kind() == MkRichTextParseWorkKind::localInlineReparse
        || plan.kind() == MkRichTextParseWorkKind::wholeInlineReparse) {
        insertTextIntoRichTextMarkdown(view, block, offset, text, text.size(), plan, true);
        return;
    }
    const QString newMarkdown = QString(oldMarkdown).insert(offset, text);
    if (replaceRichTextMarkdownInRun(block, prefixLength, offset, offset, text, newMarkdown)) {
        view.richTextSyntaxIndexes().recordInsertion(
            block, MkRichTextEditDelta::insertion(offset, text));
        viewModel.setCaretPositionAtPositionSilently(
            resolveRichTextMarkdownOffset(view, block, offset + text.size()));
        return;
    }
    viewModel.setCaretPositionAtPositionSilently(
        replaceRichTextInlineMarkdown(view, block, newMarkdown, offset + text.size()));
}

void insertIntoPlainTextNode(MkDocumentView &view, const std::shared_ptr<MkTextNode> &node,
                             const DocumentPosition &caret, const QString &text)
{
    const qsizetype offset = std::clamp<qsizetype>(caret.offset(), 0, node->text().size());
    const qsizetype after =
        replacePlainTextRange(*node, offset, offset, text, *view.document().editCodec());
    if (dynamic_cast<MkCodeBodyNode *>(node.get())) {
        syncCodeBlockFieldsForBody(*node);
    }
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(node, TextNodePosition(after)));
}

} // namespace

void InsertTextCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (m_text.isEmpty() || !caret) {
        return;
    }
    if (const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(caret->node())) {
        insertIntoRichTextBlock(view, *block, *caret, m_text, m_parsePlanOverride);
        return;
    }
    if (auto textNode = std::dynamic_pointer_cast<MkTextNode>(caret->node())) {
        insertIntoPlainTextNode(view, textNode, *caret, m_text);
    }
}
