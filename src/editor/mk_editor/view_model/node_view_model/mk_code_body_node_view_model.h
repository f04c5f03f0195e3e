#pragma once

#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_text_node_view_model.h"

// The view model of the code between a code block's fences.
class MkCodeBodyNodeViewModel : public MkTextNodeViewModel
{
public:
    explicit MkCodeBodyNodeViewModel(std::shared_ptr<MkCodeBodyNode> node)
        : MkTextNodeViewModel(std::move(node))
    {
    }

    MkCodeBodyNode &node() const { return static_cast<MkCodeBodyNode &>(MkNodeViewModel::node()); }
};
