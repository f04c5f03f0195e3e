#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of an inline formula: rendered, one object replacement character; raw,
// "$" + TeX + "$". A formula turns raw only under the caret, not merely beside it.
class MkInlineMathNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkInlineMathNodeViewModel(std::shared_ptr<MkInlineMathNode> node)
        : MkNodeViewModel(std::move(node))
    {
    }

    MkInlineMathNode &node() const
    {
        return static_cast<MkInlineMathNode &>(MkNodeViewModel::node());
    }

    QString rawMarkdown() const { return QLatin1Char('$') + node().tex() + QLatin1Char('$'); }

    bool showsRawMarkdownByOwnState() const override { return isActive(); }
    qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const override
    {
        return resolveActive(isActive) ? rawMarkdown().size() : 1;
    }
};
