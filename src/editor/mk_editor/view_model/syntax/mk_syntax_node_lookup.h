#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <QList>

#include <functional>

class MkDocumentRootNode;

// Maps a node id to the live node, or none; the syntax caches get the root view model's lookup.
using MkSyntaxNodeLookup = std::function<MkNode::Ptr(const QString &nodeId)>;

// The top blocks of `root` that hold the nodes with these ids, each once, in the order first met;
// ids without a live node, the root and sections give none.
QList<MkNode::Ptr> mkSyntaxTopBlocksHolding(const QList<QString> &nodeIds,
                                            const MkSyntaxNodeLookup &lookup,
                                            const MkDocumentRootNode &root);
