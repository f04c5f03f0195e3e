/*
 * Gives the tag commands their shared ways to read and change one rich-text block as a line of
 * Markdown. A line here is the inline part without the block's prefix, which is put back on
 * writing. Wrapping a selection checks everything first and then goes through the same line
 * replacement, while a link's target is changed on the node itself, followed by a refresh of the
 * block's text and syntax index.
 */
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"
#include "foundation/mk_text.h"

#include <algorithm>

namespace {

bool tagLineNodesHoldLink(const QList<MkNode::Ptr> &nodes)
{
    // Searches the children too, so a link inside other formatting is found.
    return std::any_of(nodes.cbegin(), nodes.cend(), [](const MkNode::Ptr &node) {
        return dynamic_cast<const MkInlineLinkNode *>(node.get())
            || tagLineNodesHoldLink(node->children());
    });
}

} // namespace

QString richTextBlockLine(const MkRichTextNode &block)
{
    return block.inlineMarkdown(richTextBlockMarkdown(block));
}

bool textContainsInlineLink(const QString &text)
{
    return tagLineNodesHoldLink(MkMarkdownDocumentCodec::parseParagraphInlineNodes(text));
}

QString escapeLinkLabel(const QString &label)
{
    QString escaped = label;
    // Backslashes go first: done last, this step would also double the ones added before brackets,
    // turning "]" into "\\]" instead of "\]".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('['), QStringLiteral("\\["));
    escaped.replace(QLatin1Char(']'), QStringLiteral("\\]"));
    return escaped;
}

void replaceRichTextBlockLine(MkDocumentView &view, MkRichTextNode &block, const QString &line)
{
    const QString markdown = richTextBlockMarkdown(block);
    // The prefix is taken from the current Markdown, so callers pass only the inline part. The
    // caret goes to the end of the whole new text.
    const QString newMarkdown = markdown.left(richTextBlockPrefixLength(block, markdown)) + line;
    view.documentViewModel().setCaretPositionAtPositionSilently(
        replaceRichTextInlineMarkdown(view, block, newMarkdown, newMarkdown.size()));
}

bool wrapSelectedTextInLink(
    MkDocumentView &view, const SelectedText &selected, const MkRichTextNode *requiredBlock,
    const std::function<std::optional<QString>(const QString &)> &linkForLabel)
{
    if (mkTrim(selected.text()).isEmpty()) {
        return false;
    }
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(selected.node());
    // A null `requiredBlock` accepts any rich-text block.
    if (!block || (requiredBlock && block.get() != requiredBlock)) {
        return false;
    }
    const QString markdown = richTextBlockMarkdown(*block);
    const std::optional<std::pair<qsizetype, qsizetype>> range =
        selectedMarkdownRangeInBlock(view, *block, selected);
    if (!range || range->first < 0 || range->second > markdown.size()
        || range->first > range->second) {
        return false;
    }
    // Markdown does not allow a link inside another link's label.
    if (textContainsInlineLink(selected.text())) {
        return false;
    }
    // The callback can still decline by returning none; nothing has changed up to here.
    const std::optional<QString> link = linkForLabel(selected.text());
    if (!link) {
        return false;
    }
    QString newMarkdown = markdown;
    newMarkdown.replace(range->first, range->second - range->first, *link);
    // The range counts from the start of the block's Markdown, prefix included, so the replacement
    // is made there and the prefix dropped afterwards, since the call adds it again.
    replaceRichTextBlockLine(view, *block, block->inlineMarkdown(newMarkdown));
    return true;
}

qsizetype caretMarkdownOffsetInLink(const MkDocumentView &view, const MkInlineLinkNode &link)
{
    const std::optional<DocumentPosition> &caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    // Only a caret in this very link has an offset to keep; a content offset is converted to a
    // Markdown one, and a caret elsewhere counts as the end of the link.
    if (caret && caret->node().get() == &link) {
        return caret->offsetSpace() == OffsetSpace::markdown
            ? caret->offset()
            : link.contentOffsetToMarkdownOffset(caret->offset());
    }
    return link.markdownLength();
}

void rewriteLinkTarget(MkDocumentView &view, MkInlineLinkNode &link, MkRichTextNode &block,
                       const QString &target, qsizetype caretOffset)
{
    link.setUrl(target);
    link.setIsComplete(true);
    // The block's text and index are derived from its nodes, so both are renewed after the link
    // has changed and before the caret is set.
    refreshRichTextText(block);
    view.richTextSyntaxIndexes().rebuild(block);
    // A shorter target shortens the link's Markdown, so an offset taken earlier may now lie past
    // its end: 30 in a link of 24 becomes 24.
    view.documentViewModel().setCaretPositionAtPositionSilently(DocumentPosition::inlineMarkdown(
        link.shared_from_this(), std::clamp<qsizetype>(caretOffset, 0, link.markdownLength())));
}
