/*
 * Puts the line prefix between the rich text mappings of the base class and the block's Markdown.
 * The display leaves the prefix out, so results in Markdown are shifted by its length, while
 * incoming Markdown offsets are reduced to inline ones before the base class sees them.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"

#include <algorithm>

double MkListItemNodeViewModel::indentWidth() const
{
    // A level of 2 gives 48 pixels; a negative level gives 0, and one beyond the maximum indents
    // no further than the maximum.
    return std::clamp(node().level(), 0, MkListItemNode::kMaxIndentLevel) * kIndentPerLevel;
}

qsizetype MkListItemNodeViewModel::displayOffsetToMarkdownOffset(qsizetype offset,
                                                                 std::optional<bool> isActive,
                                                                 const ActiveId &activeNodeId) const
{
    // With a prefix of 6, a base result of 3 becomes 9.
    return markdownPrefixLength()
        + MkRichTextNodeViewModel::displayOffsetToMarkdownOffset(offset, isActive, activeNodeId);
}

qsizetype MkListItemNodeViewModel::blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
    qsizetype offset, const QSet<QString> &renderActiveIds) const
{
    return markdownPrefixLength()
        + MkRichTextNodeViewModel::blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
               offset, renderActiveIds);
}

qsizetype
MkListItemNodeViewModel::blockMarkdownOffsetToBlockDisplayOffset(qsizetype offset,
                                                                 const ActiveId &activeNodeId) const
{
    // Only the input is converted. The result is a display offset and gets no prefix added back.
    return MkRichTextNodeViewModel::blockMarkdownOffsetToBlockDisplayOffset(
        clampedInlineMarkdownOffset(offset), activeNodeId);
}

qsizetype MkListItemNodeViewModel::blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
    qsizetype offset, const QSet<QString> &renderActiveIds) const
{
    return MkRichTextNodeViewModel::blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
        clampedInlineMarkdownOffset(offset), renderActiveIds);
}
