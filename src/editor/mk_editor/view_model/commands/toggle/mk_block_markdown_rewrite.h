#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QString>

class MkDocumentView;
class MkTextNode;

// Rewrites of one text node through its Markdown, shared by the wrapping and link commands.

// A rich-text block takes the inline part of the new Markdown (a list item's or heading's prefix
// stays as it was) and its inline children are parsed from it; another text node, such as a code
// body, takes the string as its text.
void replaceTextNodeMarkdown(MkDocumentView &view, MkTextNode &node, const QString &markdown);

// Where the caret goes for an offset of the node's Markdown: in a rich-text block the inline
// node whose Markdown holds it, in Markdown space. Otherwise, or when no inline node holds it, a
// Markdown-space position on the node itself, clamped to its Markdown unless `clampFallback` is
// false.
DocumentPosition positionForNodeMarkdownOffset(MkTextNode &node, qsizetype offset,
                                               bool clampFallback = true);
