#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"

// The view model of a table cell. A cell has no line prefix, so its block and inline Markdown
// offsets coincide.
class MkTableCellNodeViewModel : public MkRichTextNodeViewModel
{
public:
    explicit MkTableCellNodeViewModel(std::shared_ptr<MkTableCellNode> node)
        : MkRichTextNodeViewModel(std::move(node))
    {
    }

    MkTableCellNode &node() const
    {
        return static_cast<MkTableCellNode &>(MkNodeViewModel::node());
    }
};
