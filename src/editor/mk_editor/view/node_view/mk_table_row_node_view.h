/*
 * Builds a table row into its view's key box. That box is kept between builds, so arrangement,
 * padding and cells are set anew each time; a view without a root throws.
 */
#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A table row: its cells side by side in equal columns.
class MkTableRowNodeView : public MkNodeView
{
public:
    explicit MkTableRowNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        const std::shared_ptr<MkNodeBox> &box = renderState().key();
        box->setArrangement(MkNodeBox::Arrangement::row);
        box->setPadding({});
        box->setChildren(buildKeyedChildren(context));
        return box;
    }
};
