#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// One row of a table; its children are cells.
class MkTableRowNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::TableRow; }
    explicit MkTableRowNode(QString id, QList<Ptr> children = {});
};
