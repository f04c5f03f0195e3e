#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A quote: its blocks stacked.
class MkQuoteNodeView : public MkNodeView
{
public:
    explicit MkQuoteNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        return buildColumn(context);
    }
};
