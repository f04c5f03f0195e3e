#pragma once

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_text_node_view_model.h"

#include <algorithm>

// The view model of a fenced code block: its display is its code, offset for offset.
class MkCodeBlockNodeViewModel : public MkTextNodeViewModel
{
public:
    explicit MkCodeBlockNodeViewModel(std::shared_ptr<MkCodeBlockNode> node)
        : MkTextNodeViewModel(std::move(node))
    {
    }

    MkCodeBlockNode &node() const
    {
        return static_cast<MkCodeBlockNode &>(MkNodeViewModel::node());
    }

    qsizetype contentOffsetToDisplayOffset(qsizetype offset,
                                           std::optional<bool> = std::nullopt) const override
    {
        return offset < 0 ? 0 : std::min(offset, getDisplayLength());
    }
};
