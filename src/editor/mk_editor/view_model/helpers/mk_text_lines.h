#pragma once

#include <QList>
#include <QString>

// Line arithmetic over code and plain text, for indenting and unindenting selected lines and for
// carrying a line's indentation over a line break. Every offset is clamped to the text.

// The start of the line holding the offset: one past the last "\n" before it, or 0.
qsizetype lineStartBeforeOffset(const QString &text, qsizetype offset);
// How much indentation unindenting removes from the line at `lineStart`: 1 for a leading tab,
// else the leading spaces, at most `maximumSpaces`; 0 at or past the end of the text.
qsizetype indentRemovalLength(const QString &text, qsizetype lineStart, qsizetype maximumSpaces);
// The start of every line from the one holding `start` to the one holding `end`; a selection
// that ends right after a line break does not take the next line. [0] for an empty text.
QList<qsizetype> selectedLineStarts(const QString &text, qsizetype start, qsizetype end);
// The spaces and tabs that begin the line holding the offset, all of them even when the offset
// lies inside them.
QString lineIndentBeforeOffset(const QString &text, qsizetype offset);
