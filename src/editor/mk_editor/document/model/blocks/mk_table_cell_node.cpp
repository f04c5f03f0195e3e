/*
 * Hands a cell's children, id and text to MkRichTextNode.
 */
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"

MkTableCellNode::MkTableCellNode(QList<Ptr> children, QString id, QString text)
    : MkRichTextNode(std::move(children), std::move(id), std::move(text))
{
}
