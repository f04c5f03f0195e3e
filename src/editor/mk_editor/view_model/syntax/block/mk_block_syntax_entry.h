#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_boundary.h"

#include <QList>

// One top block that carries at least one fence line, with its boundaries, ordinal 0 first.
struct MkBlockSyntaxEntry
{
    MkNode::Ptr node;
    QString blockId;
    QList<MkBlockSyntaxBoundary> boundaries;
};
