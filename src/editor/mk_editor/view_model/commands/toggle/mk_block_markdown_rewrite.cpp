/*
 * Maps between a text node and its Markdown in both directions: replacing the content from a new
 * string, turning a Markdown offset into a caret position, and turning a position into offsets and
 * a word. Rich-text blocks need the length of their list or heading prefix taken off, because
 * their inline children cover only what follows it. Other text nodes are handled as plain strings.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_block_markdown_rewrite.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <algorithm>

void replaceTextNodeMarkdown(MkDocumentView &view, MkTextNode &node, const QString &markdown)
{
    if (auto *block = dynamic_cast<MkRichTextNode *>(&node)) {
        // The length comes from the current Markdown but is cut from the new one, so callers must
        // pass a string whose prefix is equally long. With a prefix of "# ", "# New" is parsed as
        // "New".
        const qsizetype prefixLength =
            richTextBlockPrefixLength(*block, richTextBlockMarkdown(*block));
        replaceRichTextChildrenFromMarkdown(*block, markdown.mid(prefixLength),
                                            *view.document().editCodec());
        // Must follow the replacement, because the index has to describe the new children.
        view.richTextSyntaxIndexes().rebuild(*block);
        return;
    }
    // The whole old text is the replaced range, and the code block's fields are then synced to the
    // new body.
    replacePlainTextRange(node, 0, node.text().size(), markdown, *view.document().editCodec());
    syncCodeBlockFieldsForBody(node);
}

DocumentPosition positionForNodeMarkdownOffset(MkTextNode &node, qsizetype offset,
                                               bool clampFallback)
{
    if (auto *block = dynamic_cast<MkRichTextNode *>(&node)) {
        const qsizetype inlineStart =
            richTextBlockPrefixLength(*block, richTextBlockMarkdown(*block));
        const qsizetype inlineLength = richTextBlockMarkdown(*block).size() - inlineStart;
        // An offset inside the prefix lands at the start of the inline content. With a prefix of 2
        // and 7 characters in all, offset 1 gives 0 and offset 9 gives 5.
        const qsizetype inlineOffset = std::clamp<qsizetype>(offset - inlineStart, 0, inlineLength);
        if (auto position =
                inlineMarkdownPositionAtBlockMarkdownOffset(block->children(), inlineOffset)) {
            return *position;
        }
        // Hands back the caller's offset untouched, still counted from the start of the block's
        // Markdown with its prefix and possibly beyond its end.
        if (!clampFallback) {
            return DocumentPosition::inlineMarkdown(block->shared_from_this(), offset);
        }
    }
    return DocumentPosition::inlineMarkdown(
        node.shared_from_this(), std::clamp<qsizetype>(offset, 0, node.markdownLength()));
}

std::pair<qsizetype, qsizetype> MkRichTextActionPlace::wordMarkdownRange() const
{
    // Without a word the range is empty and sits at the action's own offset, so callers can use it
    // as an insertion point.
    if (!word) {
        return {markdownOffset, markdownOffset};
    }
    const qsizetype start = std::clamp<qsizetype>(block->contentOffsetToMarkdownOffset(word->start),
                                                  0, markdown.size());
    // Using start as the lower bound keeps the range from being inverted.
    const qsizetype end = std::clamp<qsizetype>(block->contentOffsetToMarkdownOffset(word->end),
                                                start, markdown.size());
    return {start, end};
}

std::optional<MkRichTextActionPlace>
richTextActionPlace(MkDocumentView &view, const std::optional<DocumentPosition> &ownPosition,
                    bool caretActiveInline)
{
    const std::optional<DocumentPosition> position =
        ownPosition ? ownPosition : view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!position) {
        return std::nullopt;
    }
    std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(position->node());
    if (!block) {
        return std::nullopt;
    }
    // Stays empty unless the caller asks for it, and the offsets below then treat no node as
    // revealed.
    const std::optional<QString> activeId =
        caretActiveInline ? activeEditableInlineNodeId(view) : std::nullopt;
    QString markdown = richTextBlockMarkdown(*block);
    // The offsets read the revealed node in display space, but a caret on the block in content
    // space counts that node as one character.
    qsizetype offset = position->offset();
    // Converts only a content-space position on the block itself; one on an inline node, or in
    // another space, keeps its offset. The clamp keeps the input within the block's text.
    if (activeId && position->node() == block && position->offsetSpace() == OffsetSpace::content) {
        offset = richTextViewModelForNode(view, *block)
                     ->contentOffsetToDisplayOffset(
                         std::clamp<qsizetype>(offset, 0, block->text().size()), std::nullopt,
                         activeId);
    }
    const qsizetype markdownOffset = std::clamp<qsizetype>(
        markdownOffsetForPosition(view, *block, *position, offset, activeId), 0, markdown.size());
    const qsizetype contentOffset =
        blockContentOffsetForPosition(view, *block, *position, offset, activeId);
    std::optional<MkWordRange> word = wordRangeAtOffset(block->text(), contentOffset);
    // Drops an empty range, so a word that is present has at least one character.
    if (word && word->start >= word->end) {
        word.reset();
    }
    // The block and its Markdown are moved out here, so whatever reads them has to run earlier.
    return MkRichTextActionPlace{*position,     std::move(block), std::move(markdown),
                                 markdownOffset, contentOffset,    word};
}
