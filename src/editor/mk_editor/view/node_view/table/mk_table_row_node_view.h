#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A table row. The table lays out the cells of its rows itself, so a row contributes only its
// cell views; built on its own, it stacks them.
class MkTableRowNodeView : public MkNodeView
{
public:
    explicit MkTableRowNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    MkTableRowNode &node() const
    {
        return static_cast<MkTableRowNode &>(MkNodeView::node());
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        return buildColumn(context);
    }
};
