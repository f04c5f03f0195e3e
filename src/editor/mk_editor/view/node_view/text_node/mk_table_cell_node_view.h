#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

// A table cell: body text in one of its row's equal columns.
class MkTableCellNodeView : public MkRichTextNodeView
{
public:
    using MkRichTextNodeView::MkRichTextNodeView;

protected:
    MkEdgeInsets textInsets(const MkNodeBuildContext &) const override { return {8, 6, 8, 6}; }
};
