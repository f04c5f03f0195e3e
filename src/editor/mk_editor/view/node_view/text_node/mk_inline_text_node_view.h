#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

// A run of text, a link or a reference link. Its block lays it out with the rest of its line,
// so the view builds no text of its own, has no text layout and makes its render state only
// when something asks for it.
class MkInlineTextNodeView : public MkTextNodeView
{
public:
    explicit MkInlineTextNodeView(MkNode::Ptr node)
        : MkTextNodeView(std::move(node), LazyRenderState{})
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};
