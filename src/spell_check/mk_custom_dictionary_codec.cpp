/*
 * Converts custom dictionary words to file text and back, with one word form shared by every path.
 * Encoding filters, sorts and removes duplicates before it writes the count, so equal word sets
 * give equal text. Insertion relies on exactly that layout to splice in a single line and gives
 * none as soon as the text departs from it, so that a caller can fall back to decoding and
 * encoding. Decoding is looser about layout (carriage returns, blank lines, flags, order,
 * capitals) but throws on a bad header, word or count.
 */
#include "spell_check/mk_custom_dictionary_codec.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

bool isAsciiLowerLetter(QChar character)
{
    return character >= u'a' && character <= u'z';
}

// One run of a to z, optionally an apostrophe and a second run; checked by hand because a
// dictionary file's every line goes through it.
bool isDictionaryWordForm(QStringView word)
{
    // Index of the one apostrophe accepted so far; -1 while there is none.
    qsizetype apostrophe = -1;
    for (qsizetype index = 0; index < word.size(); ++index) {
        const QChar character = word.at(index);
        if (isAsciiLowerLetter(character)) {
            continue;
        }
        // An apostrophe passes only once and only between letters: "don't" is accepted, while
        // "'tis", "dogs'" and "a'b'c" are refused.
        if (character != u'\'' || apostrophe >= 0 || index == 0 || index == word.size() - 1) {
            return false;
        }
        apostrophe = index;
    }
    // The loop does not run for an empty word, so it has to be refused here.
    return !word.isEmpty();
}

} // namespace

std::optional<QString> MkCustomDictionaryCodec::normalizeWord(const QString &text)
{
    const QString word = mkTrim(text).toLower();
    // Measured after trimming, so surrounding spaces do not count towards the limit.
    if (word.size() > kMaximumWordLength || !isDictionaryWordForm(word)) {
        return std::nullopt;
    }
    return word;
}

QString MkCustomDictionaryCodec::encode(const QStringList &words)
{
    std::vector<QString> valid;
    valid.reserve(words.size());
    for (const QString &word : words) {
        // Words that are already in their stored form (every word of a decoded set) are kept
        // as they are, without a copy.
        if (word.size() <= kMaximumWordLength && isDictionaryWordForm(word)) {
            valid.push_back(word);
        } else if (std::optional<QString> normalized = normalizeWord(word)) {
            valid.push_back(std::move(*normalized));
        }
    }
    // Plain code-unit order: the apostrophe sorts before the letters, whatever the locale.
    // (An inlined comparison: QString's own goes through a general routine per call.)
    const auto units = [](const QString &text) {
        // The view borrows the string's memory, and the cast relies on QChar being one 16-bit code
        // unit.
        return std::u16string_view(reinterpret_cast<const char16_t *>(text.constData()),
                                   static_cast<std::size_t>(text.size()));
    };
    std::sort(valid.begin(), valid.end(), [&units](const QString &left, const QString &right) {
        return units(left) < units(right);
    });
    // Unique removes only neighbouring duplicates, so it needs the sorted order; the count written
    // below is taken after it.
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    // Room for the count and its line feed; each word then adds its length plus one. It is only a
    // capacity: "cat" and "dog" reserve 20 units for a text of 10.
    qsizetype length = 12;
    for (const QString &word : valid) {
        length += word.size() + 1;
    }
    QString text;
    text.reserve(length);
    text += QString::number(valid.size()) + QLatin1Char('\n');
    for (const QString &word : valid) {
        text += word;
        text += QLatin1Char('\n');
    }
    return text;
}

QString MkCustomDictionaryCodec::encode(const QSet<QString> &words)
{
    // A set has no fixed order; the list overload's sort makes the text independent of it.
    return encode(QStringList(words.cbegin(), words.cend()));
}

std::optional<QString> MkCustomDictionaryCodec::insertIntoEncoded(const QString &text, const QString &word)
{
    const QStringView all(text);
    const qsizetype headerEnd = all.indexOf(QLatin1Char('\n'));
    // Covers both a text without a line feed (-1) and an empty header line (0).
    if (headerEnd <= 0 || word.size() > kMaximumWordLength || !isDictionaryWordForm(word)) {
        return std::nullopt;
    }
    const QStringView header = all.left(headerEnd);
    bool parsed = false;
    // The number alone is not enough: "007" parses as 7 but prints as "7", so the comparison below
    // refuses it.
    const qlonglong count = header.toLongLong(&parsed);
    // Only the header encode writes: digits alone, no sign or spaces.
    if (!parsed || count < 0 || header != QString::number(count)) {
        return std::nullopt;
    }
    const std::u16string_view added(reinterpret_cast<const char16_t *>(word.constData()),
                                    static_cast<std::size_t>(word.size()));
    std::u16string_view previous;
    qsizetype insertAt = -1;
    qlonglong entries = 0;
    qsizetype lineStart = headerEnd + 1;
    while (lineStart < all.size()) {
        const qsizetype lineEnd = all.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) {
            return std::nullopt;
        }
        const QStringView line = all.mid(lineStart, lineEnd - lineStart);
        const std::u16string_view units(reinterpret_cast<const char16_t *>(line.data()),
                                        static_cast<std::size_t>(line.size()));
        // Strict ascending order rules out duplicates as well as misplaced lines.
        if (line.size() > kMaximumWordLength || !isDictionaryWordForm(line)
            || (entries > 0 && !(previous < units)) || units == added) {
            return std::nullopt;
        }
        // The first line that sorts after the word fixes the place. The scan still goes on, since
        // the remaining lines and the count have yet to be checked.
        if (insertAt < 0 && added < units) {
            insertAt = lineStart;
        }
        previous = units;
        ++entries;
        lineStart = lineEnd + 1;
    }
    if (entries != count) {
        return std::nullopt;
    }
    // No line sorts after the word, or there are no entries at all: it goes at the end.
    if (insertAt < 0) {
        insertAt = all.size();
    }
    QString grown;
    grown.reserve(text.size() + word.size() + 24);
    grown += QString::number(count + 1);
    // Starts at the header's line feed, so that is copied along. Adding "bee" to "2\nant\ncat\n"
    // has headerEnd 1 and insertAt 6, giving "3", "\nant\n", "bee\n" and "cat\n".
    grown += all.mid(headerEnd, insertAt - headerEnd);
    grown += word;
    grown += QLatin1Char('\n');
    grown += all.mid(insertAt);
    return grown;
}

QSet<QString> MkCustomDictionaryCodec::decode(const QString &text)
{
    QString unified = text;
    if (unified.contains(QLatin1Char('\r'))) {
        // Pairs go first, so that one Windows line ending becomes one line feed and not two.
        unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QStringView all(unified);
    qsizetype lineEnd = all.indexOf(QLatin1Char('\n'));
    const QStringView firstLine = mkTrimView(all.left(lineEnd < 0 ? all.size() : lineEnd));
    if (firstLine.isEmpty()) {
        return {};
    }
    bool parsed = false;
    const qlonglong header = firstLine.toLongLong(&parsed);
    if (!parsed || header < 0) {
        throw MkFormatException(QStringLiteral("The custom dictionary header is invalid."));
    }
    QSet<QString> words;
    // Capped, so that a huge number in the header cannot claim memory before the entries have been
    // counted.
    words.reserve(std::min<qlonglong>(header, 1'000'000));
    qlonglong entries = 0;
    // Here lineEnd is the end of the line before. It turns negative only once the last line has
    // been taken, so a final line without a line feed is still read.
    while (lineEnd >= 0) {
        const qsizetype lineStart = lineEnd + 1;
        lineEnd = all.indexOf(QLatin1Char('\n'), lineStart);
        const QStringView line = mkTrimView(
            all.mid(lineStart, (lineEnd < 0 ? all.size() : lineEnd) - lineStart));
        if (line.isEmpty()) {
            continue;
        }
        // Flags are cut off before the form is checked: "walk/S" counts as "walk".
        const qsizetype flags = line.indexOf(QLatin1Char('/'));
        const QStringView entry = flags < 0 ? line : line.left(flags);
        // A word already in its stored form is copied once, straight into the set.
        if (entry.size() <= kMaximumWordLength && isDictionaryWordForm(entry)) {
            words.insert(entry.toString());
        } else if (std::optional<QString> word = normalizeWord(entry.toString())) {
            words.insert(std::move(*word));
        } else {
            throw MkFormatException(
                QStringLiteral("The custom dictionary contains an invalid word."));
        }
        // Counts entry lines, not distinct words: "2\ncat\nCat\n" is accepted and gives the single
        // word "cat".
        ++entries;
    }
    if (entries != header) {
        throw MkFormatException(
            QStringLiteral("The custom dictionary entry count does not match its header."));
    }
    return words;
}
