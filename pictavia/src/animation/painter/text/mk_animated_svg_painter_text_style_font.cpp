/*
 * Resolves the font properties: the family list, the OpenType features and the keywords and
 * numbers that select a face. Family text is split with respect for quotes, each name is expanded
 * into its fallbacks, and repeats are dropped before the names are joined. Features from
 * font-variant and font-feature-settings take the same tag and value form, so their lists can be
 * appended to one another. The key function then writes such a list as text, so that equal sets of
 * features can be found again.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace SvgTextStyleWords;

namespace {

// Covers an attribute whose quotes are still written as entities. Only these three spellings are
// known; other entities stay as they are. Text without an ampersand skips the replacements.
QString withQuoteEntitiesReplaced(QString text)
{
    if (text.contains(u'&')) {
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        text.replace(QLatin1String("&#34;"), QLatin1String("\""));
        text.replace(QLatin1String("&#x22;"), QLatin1String("\""));
    }
    return text;
}

// The fallback list of a generic family (given in lower case); empty for any other name.
QStringList genericFamilyFallbacks(const QString &lower)
{
    // The lists are tried from left to right, and each ends in a generic name as the last resort.
    static const QStringList serif = {QStringLiteral("Georgia"), QStringLiteral("Cambria"),
                                      QStringLiteral("Times New Roman"), QStringLiteral("Times"),
                                      QStringLiteral("serif")};
    static const QStringList sansSerif = {
        QStringLiteral("Roboto"),    QStringLiteral("Segoe UI"), QStringLiteral("Helvetica Neue"),
        QStringLiteral("Helvetica"), QStringLiteral("Arial"),    QStringLiteral("sans-serif")};
    static const QStringList monospace = {
        QStringLiteral("Roboto Mono"), QStringLiteral("SF Mono"),     QStringLiteral("Consolas"),
        QStringLiteral("Monaco"),      QStringLiteral("Courier New"), QStringLiteral("monospace")};
    static const QStringList cursive = {QStringLiteral("Brush Script MT"),
                                        QStringLiteral("Segoe Script"), QStringLiteral("cursive")};
    static const QStringList fantasy = {QStringLiteral("Papyrus"), QStringLiteral("Impact"),
                                        QStringLiteral("fantasy")};
    static const QStringList systemUi = {
        QStringLiteral("Roboto"), QStringLiteral("Segoe UI"), QStringLiteral("-apple-system"),
        QStringLiteral("BlinkMacSystemFont"), QStringLiteral("sans-serif")};
    static const QStringList rounded = {QStringLiteral("SF Pro Rounded"), QStringLiteral("Nunito"),
                                        QStringLiteral("Varela Round"),
                                        QStringLiteral("sans-serif")};
    static const QStringList math = {QStringLiteral("Cambria Math"),
                                     QStringLiteral("STIX Two Math"),
                                     QStringLiteral("Latin Modern Math"), QStringLiteral("serif")};
    // Holds pointers to the lists above, which stay valid because those are static too; a new list
    // must also be static. Keys must be in lower case, as the argument is, which is why even
    // blinkmacsystemfont is written that way.
    static const QHash<QString, const QStringList *> generics = {
        {QStringLiteral("serif"), &serif},
        {QStringLiteral("ui-serif"), &serif},
        {QStringLiteral("sans-serif"), &sansSerif},
        {QStringLiteral("ui-sans-serif"), &sansSerif},
        {QStringLiteral("monospace"), &monospace},
        {QStringLiteral("ui-monospace"), &monospace},
        {QStringLiteral("cursive"), &cursive},
        {QStringLiteral("fantasy"), &fantasy},
        {QStringLiteral("system-ui"), &systemUi},
        {QStringLiteral("-apple-system"), &systemUi},
        {QStringLiteral("blinkmacsystemfont"), &systemUi},
        {QStringLiteral("ui-rounded"), &rounded},
        {QStringLiteral("math"), &math},
    };
    // A name that is not in the table yields a null pointer, hence the test before it is followed.
    const QStringList *list = generics.value(lower);
    return list ? *list : QStringList();
}

// Appends the features of one font-variant word.
void appendVariantFeatures(SvgFontFeatures &features, QStringView word)
{
    struct Entry
    {
        QLatin1String word;
        const char *first;
        // Null when the word switches on just one feature.
        const char *second;
    };
    // The all- forms need two tags: all-small-caps gives smcp for the lower-case letters and c2sc
    // for the capitals.
    static const Entry entries[] = {
        {QLatin1String("small-caps"), "smcp", nullptr},
        {QLatin1String("all-small-caps"), "smcp", "c2sc"},
        {QLatin1String("petite-caps"), "pcap", nullptr},
        {QLatin1String("all-petite-caps"), "pcap", "c2pc"},
        {QLatin1String("unicase"), "unic", nullptr},
        {QLatin1String("titling-caps"), "titl", nullptr},
        {QLatin1String("oldstyle-nums"), "onum", nullptr},
        {QLatin1String("lining-nums"), "lnum", nullptr},
        {QLatin1String("tabular-nums"), "tnum", nullptr},
        {QLatin1String("proportional-nums"), "pnum", nullptr},
    };
    // A word not in the table adds nothing, so font-variant words without a tag here are passed
    // over without spoiling the rest.
    for (const Entry &entry : entries) {
        if (word == entry.word) {
            features.append({QLatin1String(entry.first), 1});
            if (entry.second) {
                features.append({QLatin1String(entry.second), 1});
            }
            return;
        }
    }
}

} // namespace

// Returns the names in order of preference, joined with ", ", or none when no name is left. If no
// web font is registered, "Roboto, sans-serif" first expands to Roboto, Roboto, Segoe UI and so
// on, and ends as "Roboto, Segoe UI, Helvetica Neue, Helvetica, Arial, sans-serif".
std::optional<QString>
AnimatedSvgPainter::resolveFontFamily(const std::optional<QString> &text) const
{
    if (!text || mkIsBlank(*text)) {
        return std::nullopt;
    }
    // Has to come before the scan, or a quote written as an entity would not open a quoted name.
    const QString value = withQuoteEntitiesReplaced(*text);
    QStringList names;
    QString buffer;
    // Closes one entry of the list. Blank entries, as between the commas of "A,,B", are dropped;
    // one entry may add several names when it is a generic family.
    const auto endEntry = [&] {
        if (const QString name = mkTrim(buffer); !name.isEmpty()) {
            names.append(resolveAndExpandFontFamily(name));
        }
        buffer.clear();
    };
    bool inQuote = false;
    QChar quote;
    for (const QChar character : value) {
        // Inside quotes a comma belongs to the name, and only the kind of quote that opened it
        // closes it, so an apostrophe within double quotes is kept.
        if (inQuote) {
            if (character == quote) {
                inQuote = false;
            } else {
                buffer.append(character);
            }
        } else if (character == u'"' || character == u'\'') {
            inQuote = true;
            quote = character;
        } else if (character == u',') {
            endEntry();
        } else {
            buffer.append(character);
        }
    }
    // An unclosed quote runs to the end.
    endEntry();
    // Reached with text that holds only commas, quotes or spaces.
    if (names.isEmpty()) {
        return std::nullopt;
    }
    // Names are compared without regard to case, and the first one keeps its place and spelling,
    // so the order of preference survives.
    QSet<QString> seen;
    QStringList unique;
    for (const QString &name : std::as_const(names)) {
        const QString lower = name.toLower();
        if (!seen.contains(lower)) {
            seen.insert(lower);
            unique.append(name);
        }
    }
    return unique.join(QLatin1String(", "));
}

// Returns the names to try for one family. The caller above has already removed the quotes;
// stripping them here lets a name that still has its quotes be passed as well.
QStringList AnimatedSvgPainter::resolveAndExpandFontFamily(const QString &name) const
{
    QString family = withQuoteEntitiesReplaced(mkTrim(name));
    // The length test matters for a lone quote character, which both starts and ends with itself
    // and would make the slice length negative.
    if (family.size() >= 2
        && ((family.startsWith(u'"') && family.endsWith(u'"'))
            || (family.startsWith(u'\'') && family.endsWith(u'\'')))) {
        family = family.sliced(1, family.size() - 2);
    }
    // A web font of the document wins over the generic names, so its "serif" is its own.
    if (isFontRegistered(family)) {
        return {family};
    }
    const QString lower = family.toLower();
    // The named colour fonts come first and the given name stays last, in its own spelling.
    if (lower == QLatin1String("emoji")) {
        return {QStringLiteral("Apple Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                QStringLiteral("Noto Color Emoji"), family};
    }
    // An empty list means that the name is not generic, and it is then returned unchanged below.
    if (QStringList fallbacks = genericFamilyFallbacks(lower); !fallbacks.isEmpty()) {
        return fallbacks;
    }
    return {family};
}

// Features follow the order of the words: "small-caps tabular-nums" gives smcp 1, then tnum 1.
// Missing text and "normal" give none.
SvgFontFeatures AnimatedSvgPainter::resolveFontVariant(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    SvgFontFeatures features;
    if (value.isEmpty() || value == QLatin1String("normal")) {
        return features;
    }
    for (QStringView word : words(value)) {
        appendVariantFeatures(features, word);
    }
    return features;
}

// Reads a comma-separated list of quoted four-character tags, each with an optional value. For
// '"liga" off, "ss01" 2, "kern"' the result is liga 0, ss01 2, kern 1. A piece without such a tag
// is skipped and the others still count.
SvgFontFeatures AnimatedSvgPainter::resolveFontFeatureSettings(const std::optional<QString> &text)
{
    SvgFontFeatures features;
    if (!text || mkIsBlank(*text)
        || mkTrim(*text).compare(QLatin1String("normal"), Qt::CaseInsensitive) == 0) {
        return features;
    }
    // The tag's quotes may differ; on and off are only read in lower case.
    static const QRegularExpression pattern(
        QStringLiteral("['\"]([a-zA-Z0-9]{4})['\"](?:\\s+(\\d+|on|off))?"));
    for (const QString &rawPiece : text->split(u',')) {
        const QString piece = mkTrim(rawPiece);
        if (piece.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch match = pattern.match(piece);
        if (!match.hasMatch()) {
            continue;
        }
        // Empty when no value follows the tag, or when what follows is not in an accepted form.
        const QString valueText = match.captured(2);
        // A tag by itself, like one followed by "on", switches the feature on.
        int value = 1;
        if (valueText == QLatin1String("off")) {
            value = 0;
        } else if (!valueText.isEmpty() && valueText != QLatin1String("on")) {
            // The pattern admits any number of digits, so a value too large for an int is
            // possible; it counts as 1.
            bool fits = false;
            const int number = valueText.toInt(&fits);
            value = fits ? number : 1;
        }
        features.append({match.captured(1), value});
    }
    return features;
}

// Takes a single keyword only. "small-caps tabular-nums" gives "normal" here, although
// resolveFontVariant finds both words in it.
QString AnimatedSvgPainter::resolveFontVariantCaps(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    for (const char *name : {"small-caps", "all-small-caps", "petite-caps", "all-petite-caps",
                             "unicase", "titling-caps"}) {
        if (value == QLatin1String(name)) {
            return value;
        }
    }
    return QStringLiteral("normal");
}

// Only the two raised and lowered forms are kept; anything else, including missing text, is
// "normal".
QString AnimatedSvgPainter::resolveFontVariantPosition(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    return value == QLatin1String("sub") || value == QLatin1String("super")
               ? value
               : QStringLiteral("normal");
}

// "auto" is the answer for missing and unknown text, so "normal" means that it was asked for.
QString AnimatedSvgPainter::resolveFontKerning(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    return value == QLatin1String("normal") || value == QLatin1String("none")
               ? value
               : QStringLiteral("auto");
}

QString AnimatedSvgPainter::resolveFontOpticalSizing(const std::optional<QString> &text)
{
    return keyword(text) == QLatin1String("none") ? QStringLiteral("none") : QStringLiteral("auto");
}

// Unlike the caps, several words may apply together, so wordList gets the accepted words and the
// fallback. The word "inherit" is treated as "normal" here; no ancestor is consulted.
QString AnimatedSvgPainter::resolveFontVariantLigatures(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    const QString normal = QStringLiteral("normal");
    if (value.isEmpty() || value == normal || value == QLatin1String("inherit")) {
        return normal;
    }
    // "none" stands alone and is not among the accepted words below, so it has to be returned
    // before they are read.
    if (value == QLatin1String("none")) {
        return value;
    }
    return wordList(
        value,
        {QLatin1String("common-ligatures"), QLatin1String("no-common-ligatures"),
         QLatin1String("discretionary-ligatures"), QLatin1String("no-discretionary-ligatures"),
         QLatin1String("historical-ligatures"), QLatin1String("no-historical-ligatures"),
         QLatin1String("contextual"), QLatin1String("no-contextual")},
        normal);
}

// Works like the ligatures, but without a "none" case.
QString AnimatedSvgPainter::resolveFontVariantNumeric(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    const QString normal = QStringLiteral("normal");
    if (value.isEmpty() || value == normal || value == QLatin1String("inherit")) {
        return normal;
    }
    return wordList(value,
                    {QLatin1String("lining-nums"), QLatin1String("oldstyle-nums"),
                     QLatin1String("proportional-nums"), QLatin1String("tabular-nums"),
                     QLatin1String("diagonal-fractions"), QLatin1String("stacked-fractions"),
                     QLatin1String("ordinal"), QLatin1String("slashed-zero")},
                    normal);
}

// No value means no adjustment; missing text and "none" both give it.
std::optional<double> AnimatedSvgPainter::resolveFontSizeAdjust(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    if (value.isEmpty() || value == QLatin1String("none")) {
        return std::nullopt;
    }
    return finiteNumber(value);
}

// Returns a percentage from 50 to 200. "75%", "condensed" and a bare 75 all give 75; "250%" is cut
// to 200; text that cannot be read gives 100.
double AnimatedSvgPainter::resolveFontStretch(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    if (value.isEmpty()) {
        return 100;
    }
    if (value.endsWith(u'%')) {
        const std::optional<double> percent = numberBefore(value, QLatin1String("%"));
        return percent ? std::clamp(*percent, 50.0, 200.0) : 100;
    }
    struct Entry
    {
        QLatin1String name;
        double percent;
    };
    // Each keyword stands for a fixed percentage, and the ends of the table are also the limits
    // used for clamping numbers.
    static const Entry keywords[] = {
        {QLatin1String("ultra-condensed"), 50}, {QLatin1String("extra-condensed"), 62.5},
        {QLatin1String("condensed"), 75},       {QLatin1String("semi-condensed"), 87.5},
        {QLatin1String("normal"), 100},         {QLatin1String("semi-expanded"), 112.5},
        {QLatin1String("expanded"), 125},       {QLatin1String("extra-expanded"), 150},
        {QLatin1String("ultra-expanded"), 200},
    };
    for (const Entry &entry : keywords) {
        if (value == entry.name) {
            return entry.percent;
        }
    }
    // Tried last, once the value is known to be neither a percentage nor a keyword. NaN is
    // excluded because std::clamp would return it unchanged.
    const std::optional<double> number = svgReadDecimal(value);
    return number && !std::isnan(*number) ? std::clamp(*number, 50.0, 200.0) : 100;
}

// Lists that differ only in the order of different tags give the same key: tnum 1, smcp 1 and smcp
// 1, tnum 1 both become "ff:smcp=1|tnum=1". The values are part of the key, so liga=0 and liga=1
// stay apart.
QString AnimatedSvgPainter::fontFeaturesHashKey(const SvgFontFeatures &features)
{
    // Every paragraph built asks for this; the usual none or one feature costs no sort.
    if (features.isEmpty()) {
        return QStringLiteral("ff:none");
    }
    const auto write = [](QString &key, const SvgFontFeature &feature) {
        key.append(feature.tag);
        key.append(u'=');
        key.append(QString::number(feature.value));
    };
    QString key = QStringLiteral("ff:");
    // Writes the same text as the general path would for one feature, so both paths agree on a
    // key.
    if (features.size() == 1) {
        write(key, features.first());
        return key;
    }
    // Sorts a copy, because the caller's list keeps its own order.
    SvgFontFeatures sorted = features;
    // The sort must be stable: entries with the same tag keep their given order, so a list always
    // yields the same key, and liga=0 before liga=1 differs from the reverse.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SvgFontFeature &left, const SvgFontFeature &right) {
                         return left.tag < right.tag;
                     });
    for (qsizetype index = 0; index < sorted.size(); ++index) {
        if (index > 0) {
            key.append(u'|');
        }
        write(key, sorted.at(index));
    }
    return key;
}
