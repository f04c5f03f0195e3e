#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <optional>

class MkDocumentRootNode;

// Navigation between top blocks (children of the root or of a section under it) across section
// borders, and the edits of top blocks that keep sections between 30 and 160 blocks. All edits
// go through the recorded child operations, so they are part of the edit's undo step.

MkNode::Ptr topBlockNodeOf(MkNode &node);
// The section or root holding the node's top block; fails for a top block without parent.
MkNode::Ptr topBlockParentOf(MkNode &node);
MkNode::Ptr nextTopBlockNode(MkNode &node);
MkNode::Ptr previousTopBlockNode(MkNode &node);
MkNode::Ptr firstTopBlockNodeIn(MkNode &root);
MkNode::Ptr lastTopBlockNodeIn(MkNode &root);
// The first section of the root that holds a block.
MkNode::Ptr firstSectionIn(MkNode &root);
// `start`, then following top blocks up to and including the one with `end`'s id; none when the
// chain ends first.
std::optional<QList<MkNode::Ptr>> topBlockNodesBetween(MkNode &start, const MkNode &end);

void insertTopBlockNodeBefore(MkNode &reference, const MkNode::Ptr &node);
void insertTopBlockNodeAfter(MkNode &reference, const MkNode::Ptr &node);
// Gives the replacement the replaced block's separator; returns the replaced block.
MkNode::Ptr replaceTopBlockNode(MkNode &reference, const MkNode::Ptr &node);
MkNode::Ptr removeTopBlockNode(MkNode &reference);
void appendTopBlockNodes(MkDocumentRootNode &root, const QList<MkNode::Ptr> &nodes);
// Removes an emptied section, splits one above 160 blocks, merges one below 30 into a neighbour.
void rebalanceTopBlockParent(MkNode &parent);
