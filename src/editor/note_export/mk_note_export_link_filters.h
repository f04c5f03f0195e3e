#pragma once

#include <QString>

// Both exports take the program's own links out of a note before converting it, line by line,
// leaving fenced code untouched; every line end of the result is a line feed.

// A typed card link becomes its label's Markdown; a line ending in a legacy card link is cut
// before it. A line with two card links stays as it is.
QString filterRecallCardLinksForExport(const QString &text);

// The one todo link of a line becomes its label's Markdown; a line with two stays.
QString filterTodoLinksForExport(const QString &text);
