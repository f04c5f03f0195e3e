#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of any text node: it displays its node's text.
class MkTextNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkTextNodeViewModel(std::shared_ptr<MkTextNode> node)
        : MkNodeViewModel(std::move(node))
    {
    }

    MkTextNode &node() const { return static_cast<MkTextNode &>(MkNodeViewModel::node()); }

    qsizetype getDisplayLength(std::optional<bool> = std::nullopt) const override
    {
        return node().contentLength();
    }
};
