#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

class MkDocumentView;

// Where the block insertion commands put a new block: in place of the top block holding `at`
// when that block is blank, else right after it.
void placeAtTopBlock(MkNode &at, const MkNode::Ptr &block);

// Adds the blocks after the last visible top block, each after the one before it, so a scoped
// view shows them; a note without visible blocks gets them at its end.
void appendAfterVisibleDocument(MkDocumentView &view, const QList<MkNode::Ptr> &blocks);
