#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

// The body of a code block: its text highlighted in the block's language, in the code font, on
// the code background inside a 1-px border with rounded corners.
class MkCodeBodyNodeView : public MkTextNodeView
{
public:
    using MkTextNodeView::MkTextNodeView;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};
