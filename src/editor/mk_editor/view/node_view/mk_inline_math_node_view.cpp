#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"

#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"

std::shared_ptr<MkRenderBox> MkInlineMathNodeView::build(const MkNodeBuildContext &)
{
    QSizeF size;
    if (const auto *math = dynamic_cast<const MkInlineMathNodeViewModel *>(viewModel().get()))
        size = math->placeholderMetrics().size;
    const std::shared_ptr<MkNodeBox> &content = mathRenderState().contentKey();
    content->setArrangement(MkNodeBox::Arrangement::leaf);
    content->setLeafSize(size.width(), size.height());
    buildLeaf(size.width(), size.height());
    renderState().key()->setChildren({content});
    return renderState().key();
}
