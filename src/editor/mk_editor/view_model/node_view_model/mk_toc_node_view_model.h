#pragma once

#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of a table of contents.
class MkTocNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkTocNodeViewModel(std::shared_ptr<MkTocNode> node) : MkNodeViewModel(std::move(node)) {}

    MkTocNode &node() const { return static_cast<MkTocNode &>(MkNodeViewModel::node()); }
};
