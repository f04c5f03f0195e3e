#pragma once

#include "editor/mk_editor/document/model/blocks/mk_code_fence_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

// The view model of a code block's opening or closing fence line: a plain rich-text line.
class MkCodeFenceNodeViewModel : public MkRichTextNodeViewModel
{
public:
    explicit MkCodeFenceNodeViewModel(std::shared_ptr<MkCodeFenceNode> node)
        : MkRichTextNodeViewModel(std::move(node))
    {
    }

    MkCodeFenceNode &node() const
    {
        return static_cast<MkCodeFenceNode &>(MkNodeViewModel::node());
    }
};
