#pragma once

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

// The view model of a list item. Its display never holds the marker (the list item view draws
// it), while its block Markdown offsets count the whole line prefix: indentation, marker and
// task box.
class MkListItemNodeViewModel : public MkRichTextNodeViewModel
{
public:
    static constexpr double kIndentPerLevel = 24.0;

    explicit MkListItemNodeViewModel(std::shared_ptr<MkListItemNode> node)
        : MkRichTextNodeViewModel(std::move(node))
    {
    }

    MkListItemNode &node() const
    {
        return static_cast<MkListItemNode &>(MkNodeViewModel::node());
    }

    // Logical pixels: the level, clamped to the written levels, times the indent per level.
    double indentWidth() const;

    using MkRichTextNodeViewModel::displayOffsetToMarkdownOffset;
    qsizetype displayOffsetToMarkdownOffset(qsizetype offset, std::optional<bool> isActive,
                                            const ActiveId &activeNodeId) const override;
    qsizetype blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
        qsizetype offset, const QSet<QString> &renderActiveIds) const override;
    qsizetype blockMarkdownOffsetToBlockDisplayOffset(qsizetype offset,
                                                      const ActiveId &activeNodeId) const override;
    qsizetype blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
        qsizetype offset, const QSet<QString> &renderActiveIds) const override;

    qsizetype markdownPrefixLength() const override { return node().markdownPrefixLength(); }

protected:
    qsizetype blockToInlineMarkdownOffset(qsizetype offset) const override
    {
        return clampedInlineMarkdownOffset(offset);
    }
};
