/*
 * Reads the CSS font shorthand by walking its tokens from left to right: leading keywords fill
 * style, variant, weight and stretch, the next token has to be the size, with or without a line
 * height, and the remainder is the family list. The keyword tests overlap at "normal", so the
 * order in which expandFont asks them matters. A value without a readable size comes back whole as
 * one font entry.
 */
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

// "12px/1.5" as size and line height: text without white space on both sides of the first "/".
std::optional<std::pair<QString, QString>> fontSizeWithLineHeight(const QString &token)
{
    // A slash at either end is refused, since "12px/" and "/1.5" each lack one side.
    const qsizetype slash = token.indexOf(QLatin1Char('/'));
    if (slash <= 0 || slash + 1 >= token.size()) {
        return std::nullopt;
    }
    for (const QChar character : token) {
        if (svgIsPatternSpace(character)) {
            return std::nullopt;
        }
    }
    return std::pair(token.left(slash), token.mid(slash + 1));
}

} // namespace

namespace css_shorthand {

// Lists the CSS-wide keywords beside the system fonts, as neither can be split into parts.
// expandFont passes the whole value, so such a word inside a longer value does not match.
bool isSystemFont(const QString &token)
{
    return isOneOfLowered(token, {"caption", "icon", "menu", "message-box", "small-caption", "status-bar",
                                  "inherit", "initial", "unset", "revert", "revert-layer"});
}

bool isFontStyle(const QString &token)
{
    return isOneOfLowered(token, {"normal", "italic", "oblique"})
           || token.toLower().startsWith(QLatin1String("oblique "));
}

bool isFontVariant(const QString &token)
{
    return isOneOfLowered(token, {"normal", "small-caps"});
}

bool isFontWeight(const QString &token)
{
    if (isOneOfLowered(token, {"normal", "bold", "bolder", "lighter"})) {
        return true;
    }
    // Any integer from 100 to 900 passes, not only the hundreds: 450 is a weight, 1000 and "400px"
    // are not.
    bool isInteger = false;
    const int weight = token.toInt(&isInteger);
    return isInteger && weight >= 100 && weight <= 900;
}

bool isFontStretch(const QString &token)
{
    return isOneOfLowered(token, {"ultra-condensed", "extra-condensed", "condensed", "semi-condensed", "normal",
                                  "semi-expanded", "expanded", "extra-expanded", "ultra-expanded"});
}

bool isFontSize(const QString &token)
{
    // The whole token has to fit, so "12px/1.5" fails here and is left to fontSizeWithLineHeight.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(
            "[+-]?(\\d+\\.?\\d*|\\.\\d+)(px|em|rem|pt|pc|in|cm|mm|ex|ch|vw|vh|vmin|vmax|%)?")),
        QRegularExpression::CaseInsensitiveOption);
    return isOneOfLowered(token, {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large",
                                  "xxx-large", "smaller", "larger"})
           || pattern.match(token).hasMatch();
}

// Splits at white space and commas, but not inside quotes, and keeps the quotes: "'Times New
// Roman', serif" gives the tokens "'Times New Roman'," and "serif".
QStringList tokenizeFontShorthand(const QString &value)
{
    QStringList tokens;
    QString current;
    std::optional<QChar> quote;
    const auto flush = [&] {
        const QString token = mkTrim(current);
        if (!token.isEmpty()) {
            tokens.append(token);
        }
        current.clear();
    };
    for (const QChar character : value) {
        if (quote) {
            current += character;
            if (character == *quote) {
                quote.reset();
            }
        } else if (character == u'\'' || character == u'"') {
            current += character;
            quote = character;
        } else if (mkIsWhiteSpace(character.unicode()) || character == u',') {
            // Flushing comes first so that the family just read is the last token when the comma
            // is added; this also works after a space, as in "Arial , serif".
            flush();
            // The comma stays on the family before it: "Arial," "sans-serif".
            if (character == u',' && !tokens.isEmpty()) {
                tokens.last() += character;
            }
        } else {
            current += character;
        }
    }
    // Stores the last token, which no separator has ended, or the rest of an unclosed quote.
    flush();
    return tokens;
}

CssLonghandMap expandFont(const QString &value)
{
    const QString text = mkTrim(value);
    if (isSystemFont(text)) {
        CssLonghandMap map;
        map.insertOrAssign(QStringLiteral("font"), text);
        map.insertOrAssign(QStringLiteral("_font-system"), text);
        return map;
    }
    const QStringList tokens = tokenizeFontShorthand(text);
    const CssLonghandMap unread = singleEntry(QStringLiteral("font"), text);
    if (tokens.isEmpty()) {
        return unread;
    }
    QString style = QStringLiteral("normal");
    QString variant = QStringLiteral("normal");
    QString weight = QStringLiteral("normal");
    std::optional<QString> stretch;
    qsizetype at = 0;
    // Leading keywords in any order; "normal" is taken by the first slot still at "normal".
    for (; at < tokens.size(); ++at) {
        const QString &token = tokens.at(at);
        // In "italic small-caps bold normal 12px Arial" the first three slots are taken by the
        // time "normal" comes, so it goes to stretch.
        if (isFontStyle(token) && style == QLatin1String("normal")) {
            style = token;
        } else if (isFontVariant(token) && variant == QLatin1String("normal")) {
            variant = token;
        } else if (isFontWeight(token) && weight == QLatin1String("normal")) {
            weight = token;
        } else if (isFontStretch(token) && !stretch) {
            stretch = token;
        } else {
            // Also ends the run at a second keyword for a filled slot: in "italic oblique" the
            // word "oblique" is then tried as the size, and the value stays unread.
            break;
        }
    }
    // The keywords used up all tokens; without this return the size lookup below would run past
    // the end.
    if (at == tokens.size()) {
        return unread;
    }
    QString size;
    QString lineHeight = QStringLiteral("normal");
    qsizetype familyStart = 0;
    const QString &sizeToken = tokens.at(at);
    if (const std::optional<std::pair<QString, QString>> joined = fontSizeWithLineHeight(sizeToken)) {
        size = joined->first;
        lineHeight = joined->second;
        familyStart = at + 1;
    } else if (isFontSize(sizeToken)) {
        size = sizeToken;
        familyStart = at + 1;
        // Handles a slash standing apart: "12px / 1.5 Arial" is four tokens, so the line height is
        // two places after the size and the family three.
        if (familyStart < tokens.size() && tokens.at(familyStart) == QLatin1String("/")) {
            if (familyStart + 1 < tokens.size()) {
                lineHeight = tokens.at(familyStart + 1);
                familyStart += 2;
            } else {
                // A slash with nothing after it is skipped, which leaves no family tokens.
                familyStart = tokens.size();
            }
        }
    } else {
        return unread;
    }
    CssLonghandMap map;
    // Style, variant, weight and line height are written even when absent from the value, which
    // resets them to "normal"; stretch is written only when given.
    map.insertOrAssign(QStringLiteral("font-style"), style);
    map.insertOrAssign(QStringLiteral("font-variant"), variant);
    map.insertOrAssign(QStringLiteral("font-weight"), weight);
    map.insertOrAssign(QStringLiteral("font-size"), size);
    map.insertOrAssign(QStringLiteral("line-height"), lineHeight);
    // Spaces are enough to rebuild the list, as the commas are still on their tokens: "Arial," and
    // "serif" become "Arial, serif".
    map.insertOrAssign(QStringLiteral("font-family"),
                       familyStart < tokens.size() ? tokens.mid(familyStart).join(QLatin1Char(' '))
                                                   : QStringLiteral("inherit"));
    if (stretch) {
        map.insertOrAssign(QStringLiteral("font-stretch"), *stretch);
    }
    return map;
}

} // namespace css_shorthand
