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
    DocumentPosition resolveInlinePosition(const DocumentPosition &position,
                                           std::optional<QPointF> localPosition = {}) override;

protected:
    MkTextStyle blockStyle(const MkNodeBuildContext &context) const override;
    MkEdgeInsets blockInsets(const MkNodeBuildContext &context) const override;

private:
    const MkParagraphNodeViewModel *paragraphViewModel() const;
    int headingLevel() const;
};
