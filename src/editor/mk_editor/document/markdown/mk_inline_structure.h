#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/model/mk_node.h"

#include <optional>

// Queries over the inline children of one rich-text block, whose Markdown is the children's
// Markdown texts laid end to end. Text runs (links included), images, media and formulas are the
// inline nodes here; other children only take up their Markdown length.

// Every inline child whose span [start, start + Markdown length] holds the offset; a boundary
// between two children gives both.
QList<MkNode::Ptr> inlineNodesAtBlockMarkdownOffset(const QList<MkNode::Ptr> &children,
                                                    qsizetype offset);
// A Markdown-space position in the first child whose span holds the offset, when that child is
// an inline node.
std::optional<DocumentPosition>
inlineMarkdownPositionAtBlockMarkdownOffset(const QList<MkNode::Ptr> &children, qsizetype offset);
// At the start of an inline node its previous sibling, at its end its next one, when that sibling
// is an inline node; else null.
MkNode::Ptr findAdjacentInlineNodeAtMarkdownOffset(const MkNode &node, qsizetype offset);
// Whether the editor shows the node as its raw Markdown while the caret is in or beside it:
// images, media, formulas, links, reference links, and runs that are styled or hold escapes.
bool hasEditableRawDisplay(const MkNode &node);
