/*
 * Breaks the CSS shorthands for box sides, borders, markers, corner radii, backgrounds and offset
 * paths into longhand entries of a CssLonghandMap. Values are cut into tokens; for sides and
 * corners the place of a token decides its longhand, while for borders, backgrounds and offsets a
 * chain of keyword and pattern tests does. An image or path function is cut out of the text before
 * the rest is split, so that its arguments are not read as tokens. Where nothing usable is found,
 * several expanders keep the value as a single entry under the shorthand's own name.
 */
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"

#include "pictavia/src/animation/mk_svg_function_call.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

// The order has to match the one distributeOverSides returns, as expandOverSides pairs the two by
// index; reordering one alone would put values on the wrong sides.
const char *const kBoxSides[] = {"top", "right", "bottom", "left"};

// Top, right, bottom, left of one to four tokens, as the box shorthands distribute them.
std::array<QString, 4> distributeOverSides(const QStringList &tokens)
{
    // Needs at least one token: an empty list would reach the default branch and index past its
    // end, so both callers test for that first. Tokens after the fourth are ignored.
    switch (tokens.size()) {
    case 1:
        return {tokens[0], tokens[0], tokens[0], tokens[0]};
    case 2:
        return {tokens[0], tokens[1], tokens[0], tokens[1]};
    case 3:
        // Left repeats right here: "1px 2px 3px" gives 1px, 2px, 3px, 2px.
        return {tokens[0], tokens[1], tokens[2], tokens[1]};
    default:
        return {tokens[0], tokens[1], tokens[2], tokens[3]};
    }
}

// "<prefix>-top<suffix>" and the other sides, or the declaration itself when nothing is given.
CssLonghandMap expandOverSides(const QString &shorthand, const QString &prefix, const QString &suffix,
                               const QString &value)
{
    const QStringList tokens = css_shorthand::whiteSpaceSplit(value);
    if (tokens.isEmpty()) {
        return css_shorthand::singleEntry(shorthand, value);
    }
    const std::array<QString, 4> sides = distributeOverSides(tokens);
    CssLonghandMap map;
    for (int side = 0; side < 4; ++side) {
        // The side goes between prefix and suffix: "border-" and "-width" give "border-top-width",
        // while "margin-" with an empty suffix gives "margin-top".
        map.insertOrAssign(prefix + QLatin1String(kBoxSides[side]) + suffix, sides[size_t(side)]);
    }
    return map;
}

// A part stays empty when no token was of its kind, and the border expanders then write no
// longhand for it.
struct BorderParts
{
    std::optional<QString> width;
    std::optional<QString> style;
    std::optional<QString> color;
};

// Sorts by kind and not by place, so "solid 2px red" and "2px solid red" give the same parts. Of
// two tokens of one kind the later replaces the earlier.
BorderParts classifyBorderTokens(const QStringList &tokens)
{
    BorderParts parts;
    for (const QString &token : tokens) {
        if (css_shorthand::isBorderStyle(token)) {
            parts.style = token;
        } else if (css_shorthand::isBorderWidth(token)) {
            parts.width = token;
        } else {
            // No color test is made: whatever is neither a style nor a width counts as the color,
            // so names that isNamedColor does not list get through as well.
            parts.color = token;
        }
    }
    return parts;
}

// The first call of one of the functions (the image or offset path), its whole text; none when
// the value holds none.
std::optional<QString> firstFunctionCall(const QString &value, std::span<const QLatin1StringView> names)
{
    SvgFunctionCallScanner scanner(value, names, false);
    const std::optional<SvgFunctionCallScanner::Call> call = scanner.next();
    if (!call) {
        return std::nullopt;
    }
    // The end lies one past the call's last character, so the difference is the length.
    return value.mid(call->start, call->end - call->start);
}

// Removes one occurrence only. The blanks on both sides of it stay: cutting the call from "red
// url(a.png) repeat" leaves two spaces in a row, which tokenizeBackgroundValue copes with by
// dropping empty pieces.
QString withoutFirstOccurrence(const QString &value, const QString &part)
{
    QString rest = value;
    const qsizetype at = rest.indexOf(part);
    if (at >= 0) {
        rest.remove(at, part.size());
    }
    return mkTrim(rest);
}

} // namespace

namespace css_shorthand {

// Serves shorthands whose longhands are the name plus a side: "padding" with "1px 2px" gives 1px
// to padding-top and padding-bottom, and 2px to padding-right and padding-left.
CssLonghandMap expandBoxModel(const QString &name, const QString &value)
{
    return expandOverSides(name, name + QLatin1Char('-'), QString(), value);
}

// The side sits in the middle of these longhand names, so the shorthand's name cannot be the
// prefix as in expandBoxModel. It is passed only for the entry that is kept when the value has no
// tokens.
CssLonghandMap expandBorderWidth(const QString &value)
{
    return expandOverSides(QStringLiteral("border-width"), QStringLiteral("border-"), QStringLiteral("-width"),
                           value);
}

CssLonghandMap expandBorderStyle(const QString &value)
{
    return expandOverSides(QStringLiteral("border-style"), QStringLiteral("border-"), QStringLiteral("-style"),
                           value);
}

CssLonghandMap expandBorderColor(const QString &value)
{
    return expandOverSides(QStringLiteral("border-color"), QStringLiteral("border-"), QStringLiteral("-color"),
                           value);
}

// The value is copied whole and not split, since one reference serves all three places; an empty
// value yields three empty entries.
CssLonghandMap expandMarker(const QString &value)
{
    const QString marker = mkTrim(value);
    CssLonghandMap map;
    map.insertOrAssign(QStringLiteral("marker-start"), marker);
    map.insertOrAssign(QStringLiteral("marker-mid"), marker);
    map.insertOrAssign(QStringLiteral("marker-end"), marker);
    return map;
}

// Writes only the parts that were given: "solid" for the side "top" yields border-top-style alone,
// and no entry resets the width or the color.
CssLonghandMap expandBorderSide(const QString &side, const QString &value)
{
    const QStringList tokens = whiteSpaceSplit(value);
    if (tokens.isEmpty()) {
        return singleEntry(QStringLiteral("border-") + side, value);
    }
    const BorderParts parts = classifyBorderTokens(tokens);
    CssLonghandMap map;
    const QString prefix = QStringLiteral("border-") + side;
    if (parts.width) {
        map.insertOrAssign(prefix + QLatin1String("-width"), *parts.width);
    }
    if (parts.style) {
        map.insertOrAssign(prefix + QLatin1String("-style"), *parts.style);
    }
    if (parts.color) {
        map.insertOrAssign(prefix + QLatin1String("-color"), *parts.color);
    }
    return map;
}

// "2px solid red" yields twelve entries, three parts on four sides. "none" is a border style, so
// it yields the four style entries and nothing else.
CssLonghandMap expandBorder(const QString &value)
{
    const QStringList tokens = whiteSpaceSplit(value);
    if (tokens.isEmpty()) {
        return singleEntry(QStringLiteral("border"), value);
    }
    const BorderParts parts = classifyBorderTokens(tokens);
    CssLonghandMap map;
    // The table points at the optionals inside parts, so parts has to outlive the loop. In the
    // loop *part is the optional and **part its text.
    const std::pair<const std::optional<QString> *, const char *> groups[] = {
        {&parts.width, "-width"}, {&parts.style, "-style"}, {&parts.color, "-color"}};
    for (const auto &[part, suffix] : groups) {
        if (!*part) {
            continue;
        }
        for (const char *side : kBoxSides) {
            map.insertOrAssign(QStringLiteral("border-") + QLatin1String(side) + QLatin1String(suffix), **part);
        }
    }
    return map;
}

// Blank text counts as four zeros instead of being reported as unread, so an empty half still
// pairs up: "10px /" gives each corner "10px 0".
std::array<QString, 4> parseBorderRadiusValues(const QString &text)
{
    const QStringList tokens = whiteSpaceSplit(text);
    if (tokens.isEmpty()) {
        return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    }
    // The corners take the tokens as the sides do, starting at the top left.
    return distributeOverSides(tokens);
}

CssLonghandMap expandBorderRadius(const QString &value)
{
    // Clockwise from the top left, the order in which parseBorderRadiusValues returns the radii;
    // the loop at the end relies on it.
    static const char *const corners[] = {"border-top-left-radius", "border-top-right-radius",
                                          "border-bottom-right-radius", "border-bottom-left-radius"};
    const QStringList halves = value.split(QLatin1Char('/'));
    std::array<QString, 4> radii;
    // One slash separates horizontal from vertical radii, and each half is spread over the corners
    // on its own. "10px 20px / 5px" gives 10px, 20px, 10px, 20px across and 5px down, so the top
    // left corner becomes "10px 5px" and the top right "20px 5px".
    if (halves.size() == 2) {
        const std::array<QString, 4> horizontal = parseBorderRadiusValues(mkTrim(halves[0]));
        const std::array<QString, 4> vertical = parseBorderRadiusValues(mkTrim(halves[1]));
        for (size_t corner = 0; corner < 4; ++corner) {
            radii[corner] = horizontal[corner] + QLatin1Char(' ') + vertical[corner];
        }
    } else {
        radii = parseBorderRadiusValues(value);
    }
    CssLonghandMap map;
    for (size_t corner = 0; corner < 4; ++corner) {
        map.insertOrAssign(QLatin1String(corners[corner]), radii[corner]);
    }
    return map;
}

bool isNamedColor(const QString &text)
{
    return isOneOfLowered(text, {"transparent", "currentcolor", "black", "white", "red", "green", "blue", "yellow",
                               "cyan", "magenta", "orange", "purple", "pink", "brown", "gray", "grey"});
}

// For the hex, rgb and hsl forms the beginning alone decides, which covers rgba and hsla too; what
// follows it is not checked.
bool isBackgroundColor(const QString &text)
{
    const QString lower = mkTrim(text).toLower();
    return lower.startsWith(QLatin1Char('#')) || lower.startsWith(QLatin1String("rgb"))
           || lower.startsWith(QLatin1String("hsl")) || isNamedColor(lower);
}

bool isBackgroundRepeat(const QString &token)
{
    return isOneOfLowered(token, {"repeat", "repeat-x", "repeat-y", "no-repeat", "space", "round"});
}

// Knows the keywords only, so callers ask isLengthToken beside it to take lengths as positions
// too.
bool isBackgroundPosition(const QString &token)
{
    return isOneOfLowered(token, {"top", "right", "bottom", "left", "center"});
}

bool isBorderStyle(const QString &token)
{
    return isOneOfLowered(token,
                        {"none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset"});
}

bool isBorderWidth(const QString &token)
{
    // Anchored, so the whole token has to fit: "2px", ".5em" and a bare "0" match, "2px," does
    // not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)(px|em|rem|pt)?")),
        QRegularExpression::CaseInsensitiveOption);
    return isOneOfLowered(token, {"thin", "medium", "thick"}) || pattern.match(token).hasMatch();
}

bool isOffsetDistance(const QString &token)
{
    return isLengthToken(token);
}

bool isOffsetRotate(const QString &token)
{
    // The unit is optional: "45deg", "-.5turn" and "90" all match.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)(deg|rad|grad|turn)?")));
    return isOneOfLowered(token, {"auto", "reverse", "auto-reverse"}) || pattern.match(token).hasMatch();
}

// Splits at spaces outside parentheses, so "rgb(1, 2, 3) repeat" gives two tokens and not four.
QStringList tokenizeBackgroundValue(const QString &text)
{
    QStringList tokens;
    for (const QString &piece : svgSplitOutsideParentheses(
             text, [](QChar character) { return character == u' '; }, true)) {
        if (QString token = mkTrim(piece); !token.isEmpty()) {
            tokens.append(std::move(token));
        }
    }
    return tokens;
}

// Adds to a map that already holds the image. A token that fits none of the tests is dropped.
void parseBackgroundTokens(const QString &text, CssLonghandMap &map)
{
    const QString position = QStringLiteral("background-position");
    for (const QString &token : tokenizeBackgroundValue(text)) {
        if (isBackgroundRepeat(token)) {
            map.insertOrAssign(QStringLiteral("background-repeat"), token);
        } else if (isBackgroundPosition(token) || isLengthToken(token)) {
            // Position tokens add up in their order, so "left top" ends as the one entry "left
            // top"; for repeat and color the last token wins.
            const QString *earlier = map.find(position);
            map.insertOrAssign(position, earlier ? *earlier + QLatin1Char(' ') + token : token);
        } else if (isBackgroundColor(token)) {
            map.insertOrAssign(QStringLiteral("background-color"), token);
        }
    }
}

CssLonghandMap expandBackground(const QString &value)
{
    static constexpr std::array<QLatin1StringView, 6> imageFunctions = {
        QLatin1StringView("url"),
        QLatin1StringView("linear-gradient"),
        QLatin1StringView("radial-gradient"),
        QLatin1StringView("repeating-linear-gradient"),
        QLatin1StringView("repeating-radial-gradient"),
        QLatin1StringView("conic-gradient"),
    };
    const QString keyword = mkTrim(value).toLower();
    CssLonghandMap map;
    // Compared with the whole trimmed value, so "none" beside other tokens does not end here.
    if (isOneOfLowered(keyword, {"none", "inherit", "initial", "unset"})) {
        map.insertOrAssign(QStringLiteral("background-color"), QStringLiteral("transparent"));
        map.insertOrAssign(QStringLiteral("background-image"), keyword);
        return map;
    }
    // The space test is needed because isBackgroundColor looks at the beginning only: "#fff
    // no-repeat" would pass it and be stored whole as the color.
    if (isBackgroundColor(value) && !value.contains(QLatin1Char(' '))) {
        return singleEntry(QStringLiteral("background-color"), value);
    }
    // A gradient whose arguments hold parentheses is taken only up to the first inner ")".
    const std::optional<QString> image = firstFunctionCall(value, imageFunctions);
    if (!image) {
        for (const QString &token : tokenizeBackgroundValue(value)) {
            if (isBackgroundColor(token)) {
                map.insertOrAssign(QStringLiteral("background-color"), token);
            } else if (isBackgroundRepeat(token)) {
                map.insertOrAssign(QStringLiteral("background-repeat"), token);
            } else if (isBackgroundPosition(token) || isLengthToken(token)) {
                map.insertOrAssign(QStringLiteral("background-position"), token);
            }
        }
    } else {
        map.insertOrAssign(QStringLiteral("background-image"), *image);
        parseBackgroundTokens(withoutFirstOccurrence(value, *image), map);
        // Applied after the tokens are read and only to absent names, so a given longhand is not
        // overwritten. "url(a.png) red" keeps red and takes the defaults for position, size and
        // repeat.
        const std::pair<const char *, const char *> defaults[] = {{"background-color", "transparent"},
                                                                  {"background-position", "0% 0%"},
                                                                  {"background-size", "auto"},
                                                                  {"background-repeat", "repeat"}};
        for (const auto &[name, fallback] : defaults) {
            if (!map.contains(QLatin1String(name))) {
                map.insertOrAssign(QLatin1String(name), QLatin1String(fallback));
            }
        }
    }
    // Reached when no token was recognized; with an image the map holds at least background-image.
    if (map.isEmpty()) {
        return singleEntry(QStringLiteral("background"), value);
    }
    return map;
}

void parseOffsetTokens(const QString &text, CssLonghandMap &map)
{
    for (const QString &token : whiteSpaceSplit(text)) {
        // Distance is asked first, so a token that passes both tests counts as a distance.
        if (isOffsetDistance(token)) {
            map.insertOrAssign(QStringLiteral("offset-distance"), token);
        } else if (isOffsetRotate(token)) {
            map.insertOrAssign(QStringLiteral("offset-rotate"), token);
        }
    }
}

CssLonghandMap expandOffset(const QString &value)
{
    static constexpr std::array<QLatin1StringView, 4> pathFunctions = {
        QLatin1StringView("path"), QLatin1StringView("url"), QLatin1StringView("ray"),
        QLatin1StringView("polygon")};
    CssLonghandMap map;
    // "none" alone writes all three longhands, at their CSS initial values.
    if (mkTrim(value).toLower() == QLatin1String("none")) {
        map.insertOrAssign(QStringLiteral("offset-path"), QStringLiteral("none"));
        map.insertOrAssign(QStringLiteral("offset-distance"), QStringLiteral("0"));
        map.insertOrAssign(QStringLiteral("offset-rotate"), QStringLiteral("auto"));
        return map;
    }
    const std::optional<QString> path = firstFunctionCall(value, pathFunctions);
    if (!path) {
        return singleEntry(QStringLiteral("offset"), value);
    }
    // Only the path and the recognized tokens are written; missing longhands get no defaults here,
    // unlike in expandBackground. The path has to leave the text first, as the bare numbers in
    // "path('M 0 0 L 9 9')" would otherwise be read as a distance or a rotation.
    map.insertOrAssign(QStringLiteral("offset-path"), *path);
    parseOffsetTokens(withoutFirstOccurrence(value, *path), map);
    return map;
}

} // namespace css_shorthand
