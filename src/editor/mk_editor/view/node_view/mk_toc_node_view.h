#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A table of contents: its children stacked.
class MkTocNodeView : public MkNodeView
{
public:
    explicit MkTocNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        return buildColumn(context);
    }
};
