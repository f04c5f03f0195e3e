#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

class MkParagraphNode;
class MkParagraphNodeViewModel;

// A paragraph or a heading: body text, or a heading at its level's size in bold, whose "## "
// marker is shown in front while the caret edits it. Clicks resolve onto the inline nodes, a
// click at the start of a heading whose marker is hidden landing after the marker.
class MkParagraphNodeView : public MkRichTextNodeView
{
public:
    using MkRichTextNodeView::MkRichTextNodeView;

    MkParagraphNode &paragraphNode() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    // Told when reading a long line on appended inline children after its first `before`:
    // while those are the children of the last build, the next build takes that build's spans
    // for them and makes spans for the new ones only.
    void noteInlineChildrenAppended(qsizetype before);
    DocumentPosition resolveInlinePosition(const DocumentPosition &position,
                                           std::optional<QPointF> localPosition = {}) override;

protected:
    MkTextStyle blockStyle(const MkNodeBuildContext &context) const override;
    MkEdgeInsets blockInsets(const MkNodeBuildContext &context) const override;

private:
    const MkParagraphNodeViewModel *paragraphViewModel() const;
    int headingLevel() const;
    // Characters of text the unread end of a long line takes room for; 0 when read whole.
    qsizetype unreadTextEstimate() const;

    // Only while the line is read in part.
    std::unique_ptr<AppendBase> m_appendBase;
};
