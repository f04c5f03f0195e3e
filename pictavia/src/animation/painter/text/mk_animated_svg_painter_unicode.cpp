/*
 * Prepares text at code point level: it wraps text in bidi control characters, composes letters
 * with accents, cuts text into clusters and guesses its script. The helpers read UTF-16 through
 * codePointAt, so surrogate pairs are handled in one place, and most of them work on character
 * ranges. There are two composing paths over the same accent tables: normalizeTextNfc decides per
 * cluster, normalizeTextToNFC per neighbouring pair. Nothing is shared between calls except
 * constant tables.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QVarLengthArray>

#include <initializer_list>
#include <utility>

namespace {

using CodePoints = QVarLengthArray<char32_t, 64>;

// The code point that starts at the unit, and how many units it takes: a high surrogate and the
// low one after it are one code point; an unpaired one stands alone.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at)
{
    // The offset has to lie inside the text. The returned width is 1 or 2, which is what makes the
    // loops that add it come to an end.
    const QChar unit = text.at(at);
    if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        return {QChar::surrogateToUcs4(unit, text.at(at + 1)), 2};
    }
    return {unit.unicode(), 1};
}

// Up to 64 code points stay in the array's inline storage, so short runs need no heap allocation.
CodePoints codePointsOf(QStringView text)
{
    CodePoints points;
    for (qsizetype at = 0; at < text.size();) {
        const auto [point, width] = codePointAt(text, at);
        points.append(point);
        at += width;
    }
    return points;
}

void appendCodePoint(QString &text, char32_t point)
{
    // Code points above U+FFFF take two units: U+1F600 becomes D83D DE00. An unpaired surrogate
    // read by codePointAt is below that limit and goes back as the same single unit.
    if (QChar::requiresSurrogates(point)) {
        text.append(QChar(QChar::highSurrogate(point)));
        text.append(QChar(QChar::lowSurrogate(point)));
    } else {
        text.append(QChar(char16_t(point)));
    }
}

// Stops at the first match and allocates nothing, which makes it a cheap test before a full
// conversion. Empty text gives false.
template<typename Test>
bool anyCodePoint(QStringView text, Test test)
{
    for (qsizetype at = 0; at < text.size();) {
        const auto [point, width] = codePointAt(text, at);
        if (test(point)) {
            return true;
        }
        at += width;
    }
    return false;
}

// Both ends belong to the range.
bool inRange(char32_t point, char32_t first, char32_t last)
{
    return point >= first && point <= last;
}

// Marks that stay with the character before them: combining diacritics and the Devanagari and
// Thai vowel signs and marks that do not take a place of their own.
bool isClusterMark(char32_t point)
{
    return inRange(point, 0x0300, 0x036F) || inRange(point, 0x1AB0, 0x1AFF)
           || inRange(point, 0x1DC0, 0x1DFF) || inRange(point, 0xFE20, 0xFE2F) || point == 0x093C
           || inRange(point, 0x0941, 0x0948) || point == 0x094D || point == 0x0E31
           || inRange(point, 0x0E34, 0x0E3A) || inRange(point, 0x0E47, 0x0E4E);
}

// The marks that make normalizeTextToNFC do its work. Compared with isClusterMark it adds U+20D0
// to U+20FF and leaves out the Devanagari and Thai signs. Passing this test doesn't mean a
// composite exists; tryCompose decides that.
bool isComposableMark(char32_t point)
{
    return inRange(point, 0x0300, 0x036F) || inRange(point, 0x1AB0, 0x1AFF)
           || inRange(point, 0x1DC0, 0x1DFF) || inRange(point, 0x20D0, 0x20FF)
           || inRange(point, 0xFE20, 0xFE2F);
}

// Variation selectors and skin-tone modifiers.
bool isClusterExtender(char32_t point)
{
    return inRange(point, 0xFE00, 0xFE0F) || inRange(point, 0xE0100, 0xE01EF)
           || inRange(point, 0x1F3FB, 0x1F3FF);
}

// One row of an accent table. The base has to be ASCII, since lookUp widens the char to a code
// point; the composite needs 16 bits because some results, such as U+0106, don't fit in 8.
struct Composite
{
    char base;
    char16_t composite;
};

template<std::size_t Count>
std::optional<char32_t> lookUp(const Composite (&table)[Count], char32_t base)
{
    for (const Composite &entry : table) {
        if (char32_t(entry.base) == base) {
            return entry.composite;
        }
    }
    return std::nullopt;
}

// The six accent functions differ only in their tables, which list the letters that have a
// composite here: A with grave gives U+00C0, while a letter not listed, such as B, gives no value.
std::optional<char32_t> composeWithGrave(char32_t base)
{
    static const Composite table[] = {{'A', 0xC0}, {'E', 0xC8}, {'I', 0xCC}, {'O', 0xD2},
                                      {'U', 0xD9}, {'a', 0xE0}, {'e', 0xE8}, {'i', 0xEC},
                                      {'o', 0xF2}, {'u', 0xF9}};
    return lookUp(table, base);
}

std::optional<char32_t> composeWithAcute(char32_t base)
{
    static const Composite table[] = {{'A', 0xC1},  {'C', 0x106}, {'E', 0xC9},  {'I', 0xCD},
                                      {'N', 0x143}, {'O', 0xD3},  {'S', 0x15A}, {'U', 0xDA},
                                      {'Y', 0xDD},  {'Z', 0x179}, {'a', 0xE1},  {'c', 0x107},
                                      {'e', 0xE9},  {'i', 0xED},  {'n', 0x144}, {'o', 0xF3},
                                      {'s', 0x15B}, {'u', 0xFA},  {'y', 0xFD},  {'z', 0x17A}};
    return lookUp(table, base);
}

std::optional<char32_t> composeWithCircumflex(char32_t base)
{
    static const Composite table[] = {{'A', 0xC2}, {'E', 0xCA}, {'I', 0xCE}, {'O', 0xD4},
                                      {'U', 0xDB}, {'a', 0xE2}, {'e', 0xEA}, {'i', 0xEE},
                                      {'o', 0xF4}, {'u', 0xFB}};
    return lookUp(table, base);
}

std::optional<char32_t> composeWithTilde(char32_t base)
{
    static const Composite table[] = {{'A', 0xC3}, {'N', 0xD1}, {'O', 0xD5},
                                      {'a', 0xE3}, {'n', 0xF1}, {'o', 0xF5}};
    return lookUp(table, base);
}

std::optional<char32_t> composeWithDiaeresis(char32_t base)
{
    static const Composite table[] = {{'A', 0xC4}, {'E', 0xCB},  {'I', 0xCF}, {'O', 0xD6},
                                      {'U', 0xDC}, {'Y', 0x178}, {'a', 0xE4}, {'e', 0xEB},
                                      {'i', 0xEF}, {'o', 0xF6},  {'u', 0xFC}, {'y', 0xFF}};
    return lookUp(table, base);
}

std::optional<char32_t> composeWithCedilla(char32_t base)
{
    static const Composite table[] = {{'C', 0xC7}, {'S', 0x15E}, {'c', 0xE7}, {'s', 0x15F}};
    return lookUp(table, base);
}

// The canonical composite of a Latin letter and one of six accents; none for any other pair.
std::optional<char32_t> tryCompose(char32_t base, char32_t mark)
{
    // The mark picks the table and the base picks the row. For any other mark the callers keep the
    // code points as they are.
    switch (mark) {
    case 0x0300:
        return composeWithGrave(base);
    case 0x0301:
        return composeWithAcute(base);
    case 0x0302:
        return composeWithCircumflex(base);
    case 0x0303:
        return composeWithTilde(base);
    case 0x0308:
        return composeWithDiaeresis(base);
    case 0x0327:
        return composeWithCedilla(base);
    default:
        return std::nullopt;
    }
}

// Walks the text cluster by cluster, a base with the marks after it. Only a cluster of exactly two
// code points is composed: "e" and U+0301 become U+00E9, but "e" with two marks is copied as three
// code points.
QString composeToNfc(const CodePoints &points)
{
    QString result;
    result.reserve(points.size());
    qsizetype at = 0;
    while (at < points.size()) {
        const char32_t base = points.at(at);
        // Starts one past the base whatever the base is, so a mark at the very start of the text
        // is taken as a base and the loop still advances.
        qsizetype end = at + 1;
        while (end < points.size() && isClusterMark(points.at(end))) {
            ++end;
        }
        const std::optional<char32_t> composite =
            end - at == 2 ? tryCompose(base, points.at(at + 1)) : std::nullopt;
        if (composite) {
            appendCodePoint(result, *composite);
        } else {
            for (qsizetype index = at; index < end; ++index) {
                appendCodePoint(result, points.at(index));
            }
        }
        // Moves past the whole cluster, whether it was composed or copied.
        at = end;
    }
    return result;
}

bool needsNormalization(QStringView text)
{
    return anyCodePoint(text, isComposableMark);
}

// Looks at a code point and its right neighbour only. "e", U+0301, U+0323 becomes U+00E9 followed
// by U+0323: the first mark is merged and the second is copied, whereas composeToNfc would leave
// all three.
QString applyNFCNormalization(const CodePoints &points)
{
    QString result;
    result.reserve(points.size());
    qsizetype at = 0;
    while (at < points.size()) {
        const char32_t point = points.at(at);
        if (at + 1 < points.size() && isComposableMark(points.at(at + 1))) {
            if (const std::optional<char32_t> composite = tryCompose(point, points.at(at + 1))) {
                appendCodePoint(result, *composite);
                // Skips the merged mark as well; otherwise it would be written a second time.
                at += 2;
                continue;
            }
        }
        appendCodePoint(result, point);
        ++at;
    }
    return result;
}

// The ranges don't overlap, so the order of the tests doesn't affect the result. Digits, spaces
// and common punctuation fall through to other, which detectScriptType relies on to skip them.
ScriptType scriptOf(char32_t point)
{
    if (inRange(point, 0x0600, 0x06FF) || inRange(point, 0x0750, 0x077F)
        || inRange(point, 0x08A0, 0x08FF) || inRange(point, 0xFB50, 0xFDFF)
        || inRange(point, 0xFE70, 0xFEFF)) {
        return ScriptType::arabic;
    }
    if (inRange(point, 0x0590, 0x05FF)) {
        return ScriptType::hebrew;
    }
    if (inRange(point, 0x0E00, 0x0E7F)) {
        return ScriptType::thai;
    }
    if (inRange(point, 0x0900, 0x097F)) {
        return ScriptType::devanagari;
    }
    if (inRange(point, 0x0980, 0x09FF)) {
        return ScriptType::bengali;
    }
    if (inRange(point, 0x0B80, 0x0BFF)) {
        return ScriptType::tamil;
    }
    // Han ideographs, kana and Hangul syllables all count as one script kind.
    if (inRange(point, 0x4E00, 0x9FFF) || inRange(point, 0x3400, 0x4DBF)
        || inRange(point, 0x20000, 0x2A6DF) || inRange(point, 0x3040, 0x309F)
        || inRange(point, 0x30A0, 0x30FF) || inRange(point, 0xAC00, 0xD7AF)) {
        return ScriptType::cjk;
    }
    // Greek and Cyrillic are set like Latin.
    if (inRange(point, 0x41, 0x5A) || inRange(point, 0x61, 0x7A) || inRange(point, 0xC0, 0x24F)
        || inRange(point, 0x370, 0x3FF) || inRange(point, 0x400, 0x4FF)) {
        return ScriptType::latin;
    }
    return ScriptType::other;
}

} // namespace

// Expects the value as resolveUnicodeBidi returns it: lower case, or none for normal. A word not
// listed below leaves the text as it is. Otherwise the result has one or two control characters on
// each side, so offsets into the original text no longer fit it.
QString AnimatedSvgPainter::applyUnicodeBidi(const QString &text,
                                             const std::optional<QString> &unicodeBidi,
                                             Qt::LayoutDirection direction)
{
    if (!unicodeBidi) {
        return text;
    }
    const bool rtl = direction == Qt::RightToLeft;
    // Holds the text by reference, which is fine because the lambda is used only during this call.
    const auto wrapped = [&text](std::initializer_list<char16_t> before,
                                 std::initializer_list<char16_t> after) {
        QString result;
        result.reserve(text.size() + qsizetype(before.size() + after.size()));
        for (char16_t unit : before) {
            result.append(QChar(unit));
        }
        result.append(text);
        for (char16_t unit : after) {
            result.append(QChar(unit));
        }
        return result;
    };
    const QString &value = *unicodeBidi;
    if (value == QLatin1String("embed")) {
        // An embedding opens with U+202B or U+202A according to the direction and is closed by
        // U+202C, which also closes the overrides below.
        return wrapped({rtl ? u'\u202B' : u'\u202A'}, {u'\u202C'});
    }
    if (value == QLatin1String("bidi-override")) {
        return wrapped({rtl ? u'\u202E' : u'\u202D'}, {u'\u202C'});
    }
    if (value == QLatin1String("isolate")) {
        // Isolates have their own closing character, U+2069; U+202C would not end them.
        return wrapped({rtl ? u'\u2067' : u'\u2066'}, {u'\u2069'});
    }
    if (value == QLatin1String("isolate-override")) {
        // A first-strong isolate around the override.
        return wrapped({u'\u2068', rtl ? u'\u202E' : u'\u202D'}, {u'\u202C', u'\u2069'});
    }
    if (value == QLatin1String("plaintext")) {
        // The direction argument plays no part here, as a first-strong isolate takes its direction
        // from the text inside.
        return wrapped({u'\u2068'}, {u'\u2069'});
    }
    return text;
}

QString AnimatedSvgPainter::normalizeTextNfc(const QString &text)
{
    // Ordinary text has no marks: one scan, and the text itself comes back.
    if (text.isEmpty() || !anyCodePoint(text, isClusterMark)) {
        return text;
    }
    return composeToNfc(codePointsOf(text));
}

// Text without a composable mark comes back unchanged after one scan, before any code point array
// is built.
QString AnimatedSvgPainter::normalizeTextToNFC(const QString &text)
{
    if (text.isEmpty() || !needsNormalization(text)) {
        return text;
    }
    return applyNFCNormalization(codePointsOf(text));
}

// The 26 indicator letters A to Z, two of which make a flag.
bool AnimatedSvgPainter::isRegionalIndicator(char32_t codePoint)
{
    return inRange(codePoint, 0x1F1E6, 0x1F1FF);
}

// Each cluster is a base followed by its marks, joined characters, a second flag letter and
// extenders, in that order of tests. The clusters cover the text without gaps, so joining them
// gives the text back.
QStringList AnimatedSvgPainter::segmentIntoGraphemeClusters(const QString &text)
{
    QStringList clusters;
    if (text.isEmpty()) {
        return clusters;
    }
    // Code points and the unit offset of each, so clusters are cut from the text itself.
    CodePoints points;
    QVarLengthArray<qsizetype, 64> offsets;
    for (qsizetype at = 0; at < text.size();) {
        const auto [point, width] = codePointAt(text, at);
        points.append(point);
        offsets.append(at);
        at += width;
    }
    // An extra end offset, so that offsets.at(end) is valid for the last cluster, where end equals
    // count.
    offsets.append(text.size());
    const qsizetype count = points.size();
    const auto skip = [&points, count](qsizetype at, bool (*test)(char32_t)) {
        while (at < count && test(points.at(at))) {
            ++at;
        }
        return at;
    };
    qsizetype start = 0;
    while (start < count) {
        // Starting at start + 1 puts at least one code point in every cluster, so the outer loop
        // always advances, even on a leading mark.
        qsizetype end = skip(start + 1, isClusterMark);
        // U+200D joins the next code point into the cluster. The end + 1 test makes sure there is
        // one, since the step below passes over both. Man, joiner, woman, joiner, girl moves end
        // from 1 to 3 to 5 and stays one cluster.
        while (end + 1 < count && points.at(end) == 0x200D) {
            end = skip(skip(end + 2, isClusterMark), isClusterExtender);
        }
        // Flags are pairs; a third indicator starts a flag of its own.
        if (end < count && isRegionalIndicator(points.at(start))
            && isRegionalIndicator(points.at(end))) {
            ++end;
        }
        // Catches a modifier directly after its base: U+1F44D with skin tone U+1F3FD is one
        // cluster of two code points.
        end = skip(end, isClusterExtender);
        // Converts code point indexes to unit offsets. For "a" and a flag the offsets are 0, 1, 3,
        // 5, so the flag, indexes 1 to 3, is cut as 4 units from unit 1.
        clusters.append(text.sliced(offsets.at(start), offsets.at(end) - offsets.at(start)));
        start = end;
    }
    return clusters;
}

// The first code point with a known script decides for the whole text: "1. " followed by Hebrew is
// hebrew, and Latin words later on don't change that.
ScriptType AnimatedSvgPainter::detectScriptType(const QString &text)
{
    for (qsizetype at = 0; at < text.size();) {
        const auto [point, width] = codePointAt(text, at);
        if (const ScriptType type = scriptOf(point); type != ScriptType::other) {
            return type;
        }
        at += width;
    }
    // Empty text, or text of digits and symbols only, counts as latin, so this method never
    // returns other.
    return ScriptType::latin;
}
