#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The word form and the file form of the custom dictionaries. The file is a Hunspell dictionary
// file in UTF-8: a line with the number of entries, then one entry a line (affix flags after "/"
// are ignored when reading).
class MkCustomDictionaryCodec
{
public:
    MkCustomDictionaryCodec() = delete;

    static constexpr qsizetype kMaximumWordLength = 64;

    // Trimmed and lower-cased; valid when it is one run of a to z, optionally an apostrophe and
    // a second run, at most 64 characters. None for anything else.
    static std::optional<QString> normalizeWord(const QString &text);

    // The file text: the count of distinct valid words, then each in ascending order, every line
    // ending with a line feed. Invalid words are dropped, duplicates written once.
    static QString encode(const QStringList &words);
    static QString encode(const QSet<QString> &words);

    // The text encode would write for the text's words and `word` (a normalized word), made by
    // putting the word's line in its place: only for a text in the form encode writes (its
    // header the count, then valid words, each once, in ascending order, every line ending with
    // a line feed) that lacks the word. None for any other text.
    static std::optional<QString> insertIntoEncoded(const QString &text, const QString &word);

    // The words of a file text. An empty text or a blank first line gives no words; a bad header,
    // an invalid word or a count that differs from the header raises MkFormatException.
    static QSet<QString> decode(const QString &text);
};
