#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_text_node_view_model.h"

// The view model of an inline text run, a link or a reference link. Rendered, it shows its text
// (an incomplete link, or a reference link without text, shows its Markdown as its text); raw,
// a styled or escaped run and every link show their whole Markdown.
class MkInlineTextNodeViewModel : public MkTextNodeViewModel
{
public:
    explicit MkInlineTextNodeViewModel(std::shared_ptr<MkInlineTextNode> node)
        : MkTextNodeViewModel(std::move(node))
    {
    }

    MkInlineTextNode &node() const
    {
        return static_cast<MkInlineTextNode &>(MkNodeViewModel::node());
    }

    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override;
};
