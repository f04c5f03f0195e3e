#pragma once

#include <QString>

class MkRichTextNode;

// The Markdown of a rich-text block as its syntax index, the re-parse planner and the editing
// commands count offsets in it: a list item's prefix followed by its content's source text, else
// the content's source text (with a heading's prefix for a heading).
QString richTextBlockMarkdown(const MkRichTextNode &node);
// For an edit that knows the block's Markdown after it (it changed one run and checked that
// run's Markdown): the next richTextBlockMarkdown of the block, with nothing changed since,
// answers `markdown` instead of writing a long block out again.
void rememberRichTextBlockMarkdown(const MkRichTextNode &node, const QString &markdown);
