#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A block quote: its blocks stacked beside one grey bar, their text grey unless their own runs
// set a colour.
class MkQuoteNodeView : public MkNodeView
{
public:
    static constexpr MkArgb kBarColor = 0xFFCBD0D6;
    static constexpr double kBarWidth = 5.0;
    static constexpr double kTextInset = 14.0;
    static constexpr MkArgb kTextColor = 0xFF5A5F6A;

    explicit MkQuoteNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};
