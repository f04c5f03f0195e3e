#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

class MkTextNode;

// The view of a text node: its display text laid out in its kind's style inside its padding.
// The box the view builds is its key, holding the text box (the layout's box) inside the padding.
class MkTextNodeView : public MkNodeView
{
public:
    explicit MkTextNodeView(MkNode::Ptr node);

    MkTextNodeRenderState &textRenderState() const
    {
        return static_cast<MkTextNodeRenderState &>(renderState());
    }
    // None before the first build.
    const std::shared_ptr<MkTextNodeLayout> &textLayout() const
    {
        return textRenderState().textLayout();
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // Shows the view's context menu for the point and answers true, or answers false when it
    // does not handle the point. Text views have no menu of their own yet.
    virtual bool showContextMenuAtGlobalPosition(const MkNodeBuildContext &context,
                                                 QPointF globalPoint);

protected:
    // What the layout shows; display offsets count in it.
    virtual QString displayText() const;
    virtual MkInlineSpan::Ptr displaySpan() const;
    virtual MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder() const { return {}; }
    virtual MkTextStyle textStyle(const MkNodeBuildContext &context) const;
    virtual MkEdgeInsets textInsets(const MkNodeBuildContext &context) const;

    static MkTextStyle bodyStyle(const MkNodeBuildContext &context);
    static MkTextStyle codeStyle(const MkNodeBuildContext &context);
};
