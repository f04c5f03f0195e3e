#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// An inline formula: an empty box of its placeholder's size until formulas are drawn.
class MkInlineMathNodeView : public MkNodeView
{
public:
    explicit MkInlineMathNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkInlineMathNodeRenderState>())
    {
    }

    MkInlineMathNodeRenderState &mathRenderState() const
    {
        return static_cast<MkInlineMathNodeRenderState &>(renderState());
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};
