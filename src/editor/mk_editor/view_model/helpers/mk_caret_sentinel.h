#pragma once

#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"

#include <optional>

// A command that rebuilds blocks by parsing Markdown again puts the caret sentinel where the
// caret must end up; the parsed nodes carry it in a text, a link destination or a reference
// identifier until it is removed here and turned into the caret's position.
inline constexpr QChar kMkCaretSentinel = MkMarkdownCodeBlockCodec::kCaretSentinel;

// Removes the first sentinel found in the nodes, in order, and refreshes every node's text from
// its children. The position where that sentinel stood, or none.
std::optional<DocumentPosition> removeCaretSentinelAndRefresh(const QList<MkNode::Ptr> &nodes);
// The same for nodes parsed from a text that holds the sentinel once, so only one node can hold
// it: looked for from the last node back, since a paste puts it after the pasted text and would
// otherwise search every pasted block before it.
std::optional<DocumentPosition> removeOnlyCaretSentinelAndRefresh(const QList<MkNode::Ptr> &nodes);
// Removes the first sentinel of the subtree, children before their parent: in a link destination
// or reference identifier it gives a Markdown position on the link, in a text a content position.
std::optional<DocumentPosition> removeCaretSentinelFromNode(MkNode &node);
// Rebuilds the text of every rich-text node of the subtree from its children, innermost first,
// and a code block's fields from its fence and body.
void refreshStructuredText(MkNode &node);
