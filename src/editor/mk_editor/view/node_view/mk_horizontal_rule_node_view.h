#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A horizontal rule: an 18 px band with a line of the block border's colour across its middle.
class MkHorizontalRuleNodeView : public MkNodeView
{
public:
    static constexpr double kHeight = 18.0;

    explicit MkHorizontalRuleNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        buildLeaf(std::nullopt, kHeight);
        renderState().key()->setRule(context.colors.blockBorder);
        return renderState().key();
    }
};
