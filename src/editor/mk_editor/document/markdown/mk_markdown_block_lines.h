#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The line tests of the Markdown block reader, written out by hand: they run on every line of
// every note that is opened, and each keeps the exact meaning of its ECMAScript pattern (`\s` is
// ECMAScript white space, `.` stops at U+2028 and U+2029).

// ECMAScript's `\s`: the program's white space without U+0085.
bool mkIsEcmaWhiteSpace(char16_t unit);

// The line without the program's white space at either end (mkTrim, as a view).
QStringView mkTrimmedLine(QStringView line);

// Trimmed, lower-cased, equals "[toc]".
bool mkIsTocLine(QStringView line);
// Trimmed equals "---".
bool mkIsHorizontalRuleLine(QStringView line);

// "^[ ]{0,3}>[ \t]?(.*)$": the offset at which the quoted text (group 1) starts.
std::optional<qsizetype> mkQuoteLineContentStart(QStringView line);

struct MkHeadingLine
{
    int level = 0;
    // Group 2: the text after the hashes and the white space that follows them.
    qsizetype textStart = 0;
};
// "^(#{1,6})\s+(.*)$".
std::optional<MkHeadingLine> mkMatchHeadingLine(QStringView line);

// "^```([^`]*)$": the info text (group 1).
std::optional<QStringView> mkOpeningFenceInfo(QStringView line);

// "^(\s*)(([-+*])|(\d{1,9})([.)]))\s+(.*)$", the list-item pattern of the list codec: whether
// the line is a list item, without running the expression on every line of a note.
bool mkIsListItemLine(QStringView line);
// Just past the list marker at `index`: a bullet ("-", "+", "*"), or a number of one to nine
// digits and its "." or ")". None when no marker starts there.
std::optional<qsizetype> mkListMarkerEnd(QStringView line, qsizetype index);

// The column reached after `text` when it starts at `column`; a tab goes on to the next multiple
// of four.
qsizetype mkColumnAfter(QStringView text, qsizetype column = 0);

// The column at which a list item line's text starts: after its indentation, its marker and the
// spaces and tabs that follow the marker.
qsizetype mkListItemContentColumn(QStringView line);
