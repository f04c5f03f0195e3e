/*
 * Passes a row's id and children on to MkNode.
 */
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"

MkTableRowNode::MkTableRowNode(QString id, QList<Ptr> children)
    : MkNode(std::move(id), std::move(children))
{
}
