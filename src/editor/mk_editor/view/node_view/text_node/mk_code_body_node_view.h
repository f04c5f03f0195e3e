#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

// The body of a code block, its text in the code font; the block around it paints the
// background.
class MkCodeBodyNodeView : public MkTextNodeView
{
public:
    using MkTextNodeView::MkTextNodeView;
};
