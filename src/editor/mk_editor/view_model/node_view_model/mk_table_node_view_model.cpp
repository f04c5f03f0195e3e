/*
 * Asks the root view model whether it holds this table; without a root view model the table is
 * inactive.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_table_node_view_model.h"

#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

bool MkTableNodeViewModel::isActive() const
{
    return rootNodeViewModel() != nullptr && rootNodeViewModel()->isNodeWithin(nodeId());
}
