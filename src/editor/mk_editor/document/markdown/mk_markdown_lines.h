#pragma once

#include <QString>
#include <QStringList>

// The lines of a note's text, split at "\r\n", "\n" or a lone "\r" (in that order of
// preference), for readers that need only the line texts. A text ending in a line end gives a
// last empty line; an empty text gives one empty line.
QStringList mkMarkdownLines(const QString &text);
