#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"

// Walking from one block of text to the next in document order. A block text node is a text
// node whose parent is not a text node: a paragraph or heading, a list item, a table cell, a code
// block. Inline runs and a code block's fence and body are not.

bool isBlockTextNode(const MkNode &node);
// The next block text node after `node` in document order, or none.
std::shared_ptr<MkTextNode> getNextTextNode(const MkNode &node);
// The previous block text node before `node` in document order, or none.
std::shared_ptr<MkTextNode> getPreviousTextNode(const MkNode &node);
