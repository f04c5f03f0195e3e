#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

// A thematic break: a 2 px line in the scheme's outline-variant colour inside the paragraph
// padding, with 8 px more above and below.
class MkHorizontalRuleNodeView : public MkNodeView
{
public:
    static constexpr double kThickness = 2.0;
    static constexpr double kExtraSpace = 8.0;

    explicit MkHorizontalRuleNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override
    {
        const MkEdgeInsets &padding = context.typography.paragraphPadding;
        const MkArgb color = context.colorScheme.outlineVariant != 0
            ? context.colorScheme.outlineVariant
            : context.colorScheme.onBackground;
        buildLeaf(std::nullopt, kThickness);
        const std::shared_ptr<MkNodeBox> &box = renderState().key();
        box->setPadding({padding.left, padding.top + kExtraSpace, padding.right,
                         padding.bottom + kExtraSpace});
        box->setRule(color, kThickness);
        return box;
    }
};
