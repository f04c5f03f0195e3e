#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"

#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

std::shared_ptr<MkRenderBox> MkInlineMathNodeView::build(const MkNodeBuildContext &)
{
    QSizeF size;
    if (const auto *math = dynamic_cast<const MkInlineMathNodeViewModel *>(viewModel().get()))
        size = math->placeholderMetrics().size;
    return buildContentLeaf(mathRenderState().contentKey(), size);
}
