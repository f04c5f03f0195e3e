#pragma once

#include <QString>

#include <optional>

// Word and grapheme-cluster boundaries for caret movement, word selection and spell checking.
// Offsets count UTF-16 code units; every offset is clamped to the text.

// A word range: start and end offsets, end exclusive.
struct MkWordRange
{
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const MkWordRange &) const = default;
};

// Whether the character is a letter, a combining mark, a number or the underscore.
bool mkIsWordCharacter(char32_t character);

// The word segment at the offset, or else the one just before it, when it holds a word character:
// a caret right after a word finds that word, and a word starting at the caret wins.
std::optional<MkWordRange> wordRangeAtOffset(const QString &text, qsizetype offset);
// The start of the next segment after the offset's segment that holds a word character, or the
// end of the text; `fallback` at or past the end, or when no segment holds the offset.
qsizetype nextWordBoundary(const QString &text, qsizetype offset, qsizetype fallback);
// The start of the nearest segment before the offset that holds a word character (the segment
// holding offset - 1 included); `whenAtStart` at the start of the text or when there is none, so
// callers pass -1 to learn that no earlier word exists.
qsizetype previousWordBoundary(const QString &text, qsizetype offset, qsizetype whenAtStart = 0);
// The end of the grapheme cluster holding the offset; the length at or past the end.
qsizetype nextGraphemeBoundary(const QString &text, qsizetype offset);
// The start of the grapheme cluster holding offset - 1; 0 at or before the start.
qsizetype previousGraphemeBoundary(const QString &text, qsizetype offset);
