#pragma once

#include "editor/mk_editor/document/content/mk_paragraph_display.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

// The view model of a paragraph or heading. A heading shows its "## " marker as leading text
// only while a Markdown caret stands inside it, so the user can edit the level; every block
// Markdown offset counts from the start of the Markdown line, marker included.
class MkParagraphNodeViewModel : public MkRichTextNodeViewModel
{
public:
    explicit MkParagraphNodeViewModel(std::shared_ptr<MkParagraphNode> node)
        : MkRichTextNodeViewModel(std::move(node))
    {
    }

    MkParagraphNode &node() const
    {
        return static_cast<MkParagraphNode &>(MkNodeViewModel::node());
    }

    MkParagraphDisplay display() const;
    QString leadingText() const { return display().leadingText; }
    qsizetype leadingTextLength() const { return leadingText().size(); }
    bool hasLeadingText() const { return !leadingText().isEmpty(); }
    qsizetype inlineSourceOffset() const { return display().leadingSourceEnd; }
    bool isHeading() const { return display().headingLevel.has_value(); }
    // 1 to 6, or 0 without a heading level.
    int headingLevel() const;
    // Editable, and the caret stands in Markdown space inside (or at either end of) the marker.
    bool isLeadingTextVisible() const;

    // The leading text counts when `isActive` says so, else while it is visible.
    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override;
    using MkRichTextNodeViewModel::displayOffsetToMarkdownOffset;
    qsizetype displayOffsetToMarkdownOffset(qsizetype offset, std::optional<bool> isActive,
                                            const ActiveId &activeNodeId) const override;
    qsizetype blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(
        qsizetype offset, const QSet<QString> &renderActiveIds) const override;
    qsizetype blockMarkdownOffsetToBlockDisplayOffset(qsizetype offset,
                                                      const ActiveId &activeNodeId) const override;
    qsizetype blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(
        qsizetype offset, const QSet<QString> &renderActiveIds) const override;

    qsizetype markdownPrefixLength() const override { return inlineSourceOffset(); }

protected:
    qsizetype blockToInlineMarkdownOffset(qsizetype offset) const override
    {
        return clampedInlineMarkdownOffset(offset);
    }

private:
    // A display offset inside the visible marker, or none when the rest of the line holds it.
    std::optional<qsizetype> displayOffsetInLeadingText(qsizetype offset) const;
    std::optional<qsizetype> markdownOffsetInLeadingText(qsizetype offset) const;
    qsizetype visibleLeadingLength() const;
};
