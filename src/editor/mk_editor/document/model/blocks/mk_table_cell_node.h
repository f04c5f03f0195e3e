#pragma once

#include "editor/mk_editor/document/model/mk_rich_text_node.h"

// One cell of a table row, with inline children.
class MkTableCellNode : public MkRichTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::TableCell; }
    MkTableCellNode(QList<Ptr> children, QString id, QString text);
};
