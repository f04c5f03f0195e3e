#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// The fallback for nodes without a view of their own (raw Markdown blocks among them): it shows
// nothing and takes part in no geometry question.
class MkUnknownNodeView : public MkNodeView
{
public:
    explicit MkUnknownNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkUnknownNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &) override
    {
        return buildLeaf(std::nullopt, 0);
    }
};
