#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

// A table cell: rich text without padding in one of its row's columns; cells of the first row
// are bold.
class MkTableCellNodeView : public MkRichTextNodeView
{
public:
    using MkRichTextNodeView::MkRichTextNodeView;
};
