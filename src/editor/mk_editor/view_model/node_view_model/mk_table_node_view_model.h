#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of a table. A table is active while the caret stands in any of its cells.
class MkTableNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkTableNodeViewModel(std::shared_ptr<MkTableNode> node)
        : MkNodeViewModel(std::move(node))
    {
    }

    MkTableNode &node() const { return static_cast<MkTableNode &>(MkNodeViewModel::node()); }

    bool isActive() const override;
};
