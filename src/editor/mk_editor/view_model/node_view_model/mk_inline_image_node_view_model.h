#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of an inline image: rendered, one object replacement character; raw, its
// Markdown followed by that character.
class MkInlineImageNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkInlineImageNodeViewModel(std::shared_ptr<MkInlineImageNode> node)
        : MkNodeViewModel(std::move(node))
    {
    }

    MkInlineImageNode &node() const
    {
        return static_cast<MkInlineImageNode &>(MkNodeViewModel::node());
    }

    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override
    {
        return resolveActive(isActive) ? node().markdownLength() + 1 : 1;
    }
};
