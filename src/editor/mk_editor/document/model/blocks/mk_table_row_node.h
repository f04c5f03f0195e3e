#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// One row of a table; its children are cells.
class MkTableRowNode : public MkNode
{
public:
    explicit MkTableRowNode(QString id, QList<Ptr> children = {});
};
