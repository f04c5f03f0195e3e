#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A list: its items stacked inside the list padding; each item indents itself by its level.
class MkListNodeView : public MkNodeView
{
public:
    explicit MkListNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        return buildColumn(context, context.typography.listPadding);
    }
};
