/*
 * Gives an inline run an empty, zero-sized leaf box, because the enclosing block draws its
 * characters.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_inline_text_node_view.h"

std::shared_ptr<MkRenderBox> MkInlineTextNodeView::build(const MkNodeBuildContext &)
{
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::leaf);
    box->setLeafSize(0, 0);
    box->setChildren({});
    return box;
}
