#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <functional>

// Maps a node id to the live node, or none; the syntax caches get the root view model's lookup.
using MkSyntaxNodeLookup = std::function<MkNode::Ptr(const QString &nodeId)>;
