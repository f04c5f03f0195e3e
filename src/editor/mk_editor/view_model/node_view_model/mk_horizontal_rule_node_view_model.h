/*
 * Adds only a typed accessor to the base view model: the constructor accepts nothing but a
 * horizontal rule node, which is what makes the cast in node() valid.
 */
#pragma once

#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of a horizontal rule.
class MkHorizontalRuleNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkHorizontalRuleNodeViewModel(std::shared_ptr<MkHorizontalRuleNode> node)
        : MkNodeViewModel(std::move(node))
    {
    }

    MkHorizontalRuleNode &node() const
    {
        return static_cast<MkHorizontalRuleNode &>(MkNodeViewModel::node());
    }
};
