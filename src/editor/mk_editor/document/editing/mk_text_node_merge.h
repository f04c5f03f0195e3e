#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"

#include <functional>
#include <optional>

class MkDocument;

// Where two blocks were joined: the node holding the joined content, and the join's offset in
// its displayed text and in its Markdown (a list item's prefix included).
struct TextNodeMergeResult
{
    std::shared_ptr<MkTextNode> mergedNode;
    qsizetype contentJoinOffset = 0;
    qsizetype markdownJoinOffset = 0;
};

using MkTextNodeNeighbour = std::function<std::shared_ptr<MkTextNode>(const MkNode &node)>;

// Deleting across the boundary of two blocks: joins the next block text node into `node`, or
// `node` into the previous one, by re-reading their joined Markdown with the document's edit
// codec; the later block is removed (with its list, when that empties it). None when there is no
// neighbour, or when either side is a table cell or a code block: their Markdown does not read
// back as one paragraph line, so joining would lose text.
std::optional<TextNodeMergeResult> mergeTextNodeWithNextTextNode(MkDocument &document,
                                                                 MkTextNode &node,
                                                                 const MkTextNodeNeighbour &next);
std::optional<TextNodeMergeResult>
mergeTextNodeWithPreviousTextNode(MkDocument &document, MkTextNode &node,
                                  const MkTextNodeNeighbour &previous);
