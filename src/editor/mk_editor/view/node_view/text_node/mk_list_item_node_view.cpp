#include "editor/mk_editor/view/node_view/text_node/mk_list_item_node_view.h"

#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"

MkEdgeInsets MkListItemNodeView::textInsets(const MkNodeBuildContext &context) const
{
    MkEdgeInsets insets = context.typography.listItemPadding;
    if (const auto *item = dynamic_cast<const MkListItemNodeViewModel *>(viewModel().get()))
        insets.left += item->indentWidth();
    return insets;
}
