#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// The caret's node and its offset clamped to what the caret moves over in that node.
struct MkCaretTextState
{
    MkNode::Ptr node;
    qsizetype offset = 0;
};
