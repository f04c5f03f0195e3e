#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <functional>

// The document order of nodes and positions, shared by the root node view (which looks nodes up
// in its view registry) and the selection helpers (which use the root view model's registry).
// Both sides are given as id paths from the node up to the root, so a removed node still has a
// place as its path recorded it. The answer is negative, 0 or positive as the first comes
// before, at or after the second, and 0 (unordered) when the roots differ, the common ancestor is
// unknown to the lookup, or a path entry is no longer among its children.

using MkNodeLookup = std::function<const MkNode *(const QString &id)>;

int compareNodeOrder(const QList<QString> &firstPath, const QList<QString> &secondPath,
                     const MkNodeLookup &lookup);
int compareNodeOrder(const MkNode &first, const MkNode &second, const MkNodeLookup &lookup);
// Positions go by the node paths they recorded, then by offset.
int compareDocumentPosition(const DocumentPosition &first, const DocumentPosition &second,
                            const MkNodeLookup &lookup);
// The subtree with every node after all of its descendants, children in order, without
// recursion, so deeply nested quotes and lists cannot exhaust the stack.
QList<MkNode *> mkPostOrderOf(MkNode &node);
