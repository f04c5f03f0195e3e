#pragma once

#include <QString>

// The note's text with `markdown` appended after one empty line (none when the text is blank),
// ending with a line end.
QString mkAppendMarkdown(const QString &existing, const QString &markdown);
