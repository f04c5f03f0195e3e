#pragma once

#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of a block quote; the blocks inside it have their own.
class MkQuoteNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkQuoteNodeViewModel(std::shared_ptr<MkQuoteNode> node) : MkNodeViewModel(std::move(node)) {}

    MkQuoteNode &node() const { return static_cast<MkQuoteNode &>(MkNodeViewModel::node()); }
};
