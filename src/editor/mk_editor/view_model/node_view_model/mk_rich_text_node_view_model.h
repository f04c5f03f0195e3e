#pragma once

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_display_range.h"
#include "editor/mk_editor/view_model/node_view_model/mk_text_node_view_model.h"

#include <QSet>

// The view model of a rich-text block: paragraphs and headings, list items, table cells and
// code fence lines. The block shows its inline children one after the other, each rendered or,
// while active, as its raw Markdown, and this class converts between the three offsets of a
// block: display, Markdown (block offsets count a heading's or list item's prefix, inline
// offsets start after it) and content.
//
// Each question names where the active children come from: the children's own state (no id
// given), exactly one active id (none: nothing active), or a set of render-active ids. A display
// offset on the boundary between two children belongs to the earlier child; the child-locating
// queries hand it to the later one instead (see findBlockDisplayRangeByBlockDisplayOffset).
class MkRichTextNodeViewModel : public MkTextNodeViewModel
{
public:
    using ActiveId = std::optional<QString>;

    explicit MkRichTextNodeViewModel(std::shared_ptr<MkRichTextNode> node)
        : MkTextNodeViewModel(std::move(node))
    {
    }

    MkRichTextNode &node() const
    {
        return static_cast<MkRichTextNode &>(MkNodeViewModel::node());
    }

    // The children in their own state; `isActive` is for the paragraph's leading text.
    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override;

    qsizetype displayOffsetToMarkdownOffset(qsizetype offset,
                                            std::optional<bool> isActive) const override
    {
        return displayOffsetToMarkdownOffset(offset, isActive, std::nullopt);
    }
    // The rich-text answer is an inline Markdown offset; a paragraph or list item answers a
    // block Markdown offset.
    virtual qsizetype displayOffsetToMarkdownOffset(qsizetype offset, std::optional<bool> isActive,
                                                    const ActiveId &activeNodeId) const;
    qsizetype markdownOffsetToDisplayOffset(qsizetype offset,
                                            std::optional<bool> isActive) const override
    {
        return markdownOffsetToDisplayOffset(offset, isActive, std::nullopt);
    }
    // From a block Markdown offset.
    qsizetype markdownOffsetToDisplayOffset(qsizetype offset, std::optional<bool> isActive,
                                            const ActiveId &activeNodeId) const;
    qsizetype contentOffsetToDisplayOffset(qsizetype offset,
                                           std::optional<bool> isActive) const override
    {
        return contentOffsetToDisplayOffset(offset, isActive, std::nullopt);
    }
    qsizetype contentOffsetToDisplayOffset(qsizetype offset, std::optional<bool> isActive,
                                           const ActiveId &activeNodeId) const;

    virtual qsizetype
    blockDisplayOffsetToBlockMarkdownOffsetWithRenderActive(qsizetype offset,
                                                            const QSet<QString> &renderActiveIds) const;
    virtual qsizetype blockMarkdownOffsetToBlockDisplayOffset(qsizetype offset,
                                                              const ActiveId &activeNodeId) const;
    virtual qsizetype
    blockMarkdownOffsetToBlockDisplayOffsetWithRenderActive(qsizetype offset,
                                                            const QSet<QString> &renderActiveIds) const;
    // While the caret edits inside the active child, which shows its raw Markdown.
    qsizetype blockDisplayOffsetToBlockMarkdownOffsetWithActive(const ActiveId &activeNodeId,
                                                                qsizetype offset) const;
    qsizetype displayOffsetToContenttOffsetWithActiveId(const ActiveId &activeNodeId,
                                                        qsizetype offset) const;

    // The child-oriented queries work on the inline display, without a paragraph's leading text.
    std::optional<MkInlineDisplayRange>
    findBlockDisplayRangeByBlockDisplayOffset(const ActiveId &activeNodeId, qsizetype offset) const;
    MkNodeViewModel::Ptr findChildViewModelAtBlockDisplayOffset(qsizetype offset,
                                                                const ActiveId &activeNodeId) const;
    qsizetype blockDisplayOffsetToInlineDisplayOffset(const MkNodeViewModel &childViewModel,
                                                      qsizetype offset,
                                                      const ActiveId &activeNodeId) const;
    qsizetype inlineDisplayOffsetToBlockDisplayOffset(const MkNodeViewModel &childViewModel,
                                                      qsizetype offset,
                                                      const ActiveId &activeNodeId) const;
    qsizetype
    inlineDisplayOffsetToBlockDisplayOffsetWithRenderActive(const MkNodeViewModel &childViewModel,
                                                            qsizetype offset,
                                                            const QSet<QString> &renderActiveIds) const;
    // With the inline node's own id as the active id.
    qsizetype inlineDisplayOffsetToBlockDisplayOffsetForNode(const MkNode &inlineNode,
                                                             qsizetype offset) const;

    // A position of this block placed in the inline child that holds it when editing happens
    // there; any other position is answered unchanged.
    virtual DocumentPosition resolveRichTextPosition(const DocumentPosition &position) const;

    // The length of the block's Markdown prefix: a heading's "## ", a list item's marker.
    virtual qsizetype markdownPrefixLength() const { return 0; }

protected:
    // Which children count as active for one question.
    class Activity
    {
    public:
        static Activity ownState() { return Activity(Kind::ownState, std::nullopt, nullptr); }
        static Activity byId(const ActiveId &id) { return Activity(Kind::byId, id, nullptr); }
        static Activity bySet(const QSet<QString> &ids) { return Activity(Kind::bySet, {}, &ids); }

        bool isActive(const MkNodeViewModel &child) const;

    private:
        enum class Kind { ownState, byId, bySet };
        Activity(Kind kind, ActiveId id, const QSet<QString> *ids)
            : m_kind(kind), m_id(std::move(id)), m_ids(ids)
        {
        }

        Kind m_kind;
        ActiveId m_id;
        const QSet<QString> *m_ids;
    };

    // The rich-text walks, in inline Markdown offsets.
    qsizetype inlineDisplayLength(const Activity &activity) const;
    qsizetype displayToInlineMarkdown(qsizetype offset, const Activity &activity) const;
    qsizetype inlineMarkdownToDisplay(qsizetype offset, const Activity &activity) const;
    // A block Markdown offset as an inline one: unchanged for blocks without a line prefix; the
    // paragraph and the list item remove theirs and clamp (clampedInlineMarkdownOffset).
    virtual qsizetype blockToInlineMarkdownOffset(qsizetype offset) const { return offset; }
    qsizetype clampedInlineMarkdownOffset(qsizetype offset) const;
    // The node's own conversions between content and inline Markdown (no prefix).
    qsizetype contentToInlineMarkdown(qsizetype offset) const;
    qsizetype inlineMarkdownToContent(qsizetype offset) const;
    qsizetype inlineMarkdownLength() const;

private:
    qsizetype childToBlockDisplay(const MkNodeViewModel &childViewModel, qsizetype offset,
                                  const Activity &activity) const;
};
