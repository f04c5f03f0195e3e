#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// An inline image: an empty box of the size its view model lays it out at. Its block's text
// layout holds the placeholder that places it.
class MkInlineImageNodeView : public MkNodeView
{
public:
    explicit MkInlineImageNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkInlineImageNodeRenderState>())
    {
    }

    MkInlineImageNodeRenderState &imageRenderState() const
    {
        return static_cast<MkInlineImageNodeRenderState &>(renderState());
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};

// Audio and video, shown like an image of the player's size.
class MkInlineMediaNodeView : public MkInlineImageNodeView
{
public:
    using MkInlineImageNodeView::MkInlineImageNodeView;
};
