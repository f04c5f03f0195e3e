#pragma once

#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of a list; its items have their own.
class MkListNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkListNodeViewModel(std::shared_ptr<MkListNode> node) : MkNodeViewModel(std::move(node)) {}

    MkListNode &node() const { return static_cast<MkListNode &>(MkNodeViewModel::node()); }
};
