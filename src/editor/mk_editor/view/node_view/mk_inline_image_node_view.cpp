#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"

#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"

#include <limits>

std::shared_ptr<MkRenderBox> MkInlineImageNodeView::build(const MkNodeBuildContext &)
{
    QSizeF size;
    if (const auto *image = dynamic_cast<const MkInlineImageNodeViewModel *>(viewModel().get()))
        size = image->inlineLayoutSnapshot(std::numeric_limits<double>::infinity()).occupancySize;
    return buildContentLeaf(imageRenderState().contentKey(), size);
}
