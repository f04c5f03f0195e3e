/*
 * Passes a code body's children, id and text on to MkTextNode.
 */
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"

MkCodeBodyNode::MkCodeBodyNode(QList<Ptr> children, QString id, QString text)
    : MkTextNode(std::move(children), std::move(id), std::move(text))
{
}
