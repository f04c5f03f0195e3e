#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// Where one inline child stands in its block's inline display, under the active id it was asked
// with.
struct MkInlineDisplayRange
{
    qsizetype childIndex = 0;
    MkNode::Ptr node;
    qsizetype start = 0;
    qsizetype displayLength = 0;

    qsizetype end() const { return start + displayLength; }
};
