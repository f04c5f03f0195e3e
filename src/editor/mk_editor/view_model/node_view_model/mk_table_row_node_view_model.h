#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of a table row; its cells have their own.
class MkTableRowNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkTableRowNodeViewModel(std::shared_ptr<MkTableRowNode> node) : MkNodeViewModel(std::move(node)) {}

    MkTableRowNode &node() const { return static_cast<MkTableRowNode &>(MkNodeViewModel::node()); }
};
