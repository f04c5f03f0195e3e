/*
 * Turns the text of an SVG colour attribute into a packed ARGB value, or hands the text back when
 * it names something that cannot be settled here. parseColor is the entry point: it trims and
 * lower-cases the text, then sends it by shape to the hex reader, the keyword table or the rgb and
 * hsl readers. Both function readers share one hand-written matcher, which yields views of the
 * arguments, and one rule for alpha. The helpers below match lower-case letters only, so they
 * depend on parseColor having lowered the text first. The only state kept between calls is the
 * keyword table.
 */
#include "pictavia/src/animation/mk_svg_parser.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_values.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

// One row of the keyword table. Names are written in lower case because the lookup is an exact
// match on lowered text.
struct ColorKeyword
{
    const char16_t *name;
    // Packed as 0xRRGGBB with the top byte empty; colorKeywords() puts the alpha in.
    quint32 rgb;
};

// The 147 colour keywords of SVG 1.1 (CSS Color Level 3's extended keywords, "gray" and "grey"
// alike); "rebeccapurple" of Level 4 is not among them.
constexpr ColorKeyword kColorKeywords[] = {
    {u"aliceblue", 0xf0f8ff},
    {u"antiquewhite", 0xfaebd7},
    {u"aqua", 0x00ffff},
    {u"aquamarine", 0x7fffd4},
    {u"azure", 0xf0ffff},
    {u"beige", 0xf5f5dc},
    {u"bisque", 0xffe4c4},
    {u"black", 0x000000},
    {u"blanchedalmond", 0xffebcd},
    {u"blue", 0x0000ff},
    {u"blueviolet", 0x8a2be2},
    {u"brown", 0xa52a2a},
    {u"burlywood", 0xdeb887},
    {u"cadetblue", 0x5f9ea0},
    {u"chartreuse", 0x7fff00},
    {u"chocolate", 0xd2691e},
    {u"coral", 0xff7f50},
    {u"cornflowerblue", 0x6495ed},
    {u"cornsilk", 0xfff8dc},
    {u"crimson", 0xdc143c},
    {u"cyan", 0x00ffff},
    {u"darkblue", 0x00008b},
    {u"darkcyan", 0x008b8b},
    {u"darkgoldenrod", 0xb8860b},
    {u"darkgray", 0xa9a9a9},
    {u"darkgreen", 0x006400},
    {u"darkgrey", 0xa9a9a9},
    {u"darkkhaki", 0xbdb76b},
    {u"darkmagenta", 0x8b008b},
    {u"darkolivegreen", 0x556b2f},
    {u"darkorange", 0xff8c00},
    {u"darkorchid", 0x9932cc},
    {u"darkred", 0x8b0000},
    {u"darksalmon", 0xe9967a},
    {u"darkseagreen", 0x8fbc8f},
    {u"darkslateblue", 0x483d8b},
    {u"darkslategray", 0x2f4f4f},
    {u"darkslategrey", 0x2f4f4f},
    {u"darkturquoise", 0x00ced1},
    {u"darkviolet", 0x9400d3},
    {u"deeppink", 0xff1493},
    {u"deepskyblue", 0x00bfff},
    {u"dimgray", 0x696969},
    {u"dimgrey", 0x696969},
    {u"dodgerblue", 0x1e90ff},
    {u"firebrick", 0xb22222},
    {u"floralwhite", 0xfffaf0},
    {u"forestgreen", 0x228b22},
    {u"fuchsia", 0xff00ff},
    {u"gainsboro", 0xdcdcdc},
    {u"ghostwhite", 0xf8f8ff},
    {u"gold", 0xffd700},
    {u"goldenrod", 0xdaa520},
    {u"gray", 0x808080},
    {u"green", 0x008000},
    {u"greenyellow", 0xadff2f},
    {u"grey", 0x808080},
    {u"honeydew", 0xf0fff0},
    {u"hotpink", 0xff69b4},
    {u"indianred", 0xcd5c5c},
    {u"indigo", 0x4b0082},
    {u"ivory", 0xfffff0},
    {u"khaki", 0xf0e68c},
    {u"lavender", 0xe6e6fa},
    {u"lavenderblush", 0xfff0f5},
    {u"lawngreen", 0x7cfc00},
    {u"lemonchiffon", 0xfffacd},
    {u"lightblue", 0xadd8e6},
    {u"lightcoral", 0xf08080},
    {u"lightcyan", 0xe0ffff},
    {u"lightgoldenrodyellow", 0xfafad2},
    {u"lightgray", 0xd3d3d3},
    {u"lightgreen", 0x90ee90},
    {u"lightgrey", 0xd3d3d3},
    {u"lightpink", 0xffb6c1},
    {u"lightsalmon", 0xffa07a},
    {u"lightseagreen", 0x20b2aa},
    {u"lightskyblue", 0x87cefa},
    {u"lightslategray", 0x778899},
    {u"lightslategrey", 0x778899},
    {u"lightsteelblue", 0xb0c4de},
    {u"lightyellow", 0xffffe0},
    {u"lime", 0x00ff00},
    {u"limegreen", 0x32cd32},
    {u"linen", 0xfaf0e6},
    {u"magenta", 0xff00ff},
    {u"maroon", 0x800000},
    {u"mediumaquamarine", 0x66cdaa},
    {u"mediumblue", 0x0000cd},
    {u"mediumorchid", 0xba55d3},
    {u"mediumpurple", 0x9370db},
    {u"mediumseagreen", 0x3cb371},
    {u"mediumslateblue", 0x7b68ee},
    {u"mediumspringgreen", 0x00fa9a},
    {u"mediumturquoise", 0x48d1cc},
    {u"mediumvioletred", 0xc71585},
    {u"midnightblue", 0x191970},
    {u"mintcream", 0xf5fffa},
    {u"mistyrose", 0xffe4e1},
    {u"moccasin", 0xffe4b5},
    {u"navajowhite", 0xffdead},
    {u"navy", 0x000080},
    {u"oldlace", 0xfdf5e6},
    {u"olive", 0x808000},
    {u"olivedrab", 0x6b8e23},
    {u"orange", 0xffa500},
    {u"orangered", 0xff4500},
    {u"orchid", 0xda70d6},
    {u"palegoldenrod", 0xeee8aa},
    {u"palegreen", 0x98fb98},
    {u"paleturquoise", 0xafeeee},
    {u"palevioletred", 0xdb7093},
    {u"papayawhip", 0xffefd5},
    {u"peachpuff", 0xffdab9},
    {u"peru", 0xcd853f},
    {u"pink", 0xffc0cb},
    {u"plum", 0xdda0dd},
    {u"powderblue", 0xb0e0e6},
    {u"purple", 0x800080},
    {u"red", 0xff0000},
    {u"rosybrown", 0xbc8f8f},
    {u"royalblue", 0x4169e1},
    {u"saddlebrown", 0x8b4513},
    {u"salmon", 0xfa8072},
    {u"sandybrown", 0xf4a460},
    {u"seagreen", 0x2e8b57},
    {u"seashell", 0xfff5ee},
    {u"sienna", 0xa0522d},
    {u"silver", 0xc0c0c0},
    {u"skyblue", 0x87ceeb},
    {u"slateblue", 0x6a5acd},
    {u"slategray", 0x708090},
    {u"slategrey", 0x708090},
    {u"snow", 0xfffafa},
    {u"springgreen", 0x00ff7f},
    {u"steelblue", 0x4682b4},
    {u"tan", 0xd2b48c},
    {u"teal", 0x008080},
    {u"thistle", 0xd8bfd8},
    {u"tomato", 0xff6347},
    {u"turquoise", 0x40e0d0},
    {u"violet", 0xee82ee},
    {u"wheat", 0xf5deb3},
    {u"white", 0xffffff},
    {u"whitesmoke", 0xf5f5f5},
    {u"yellow", 0xffff00},
    {u"yellowgreen", 0x9acd32},
};

// Builds the hash on the first call and returns the same one from then on, so a reference or
// iterator into it stays valid until the program ends. Nothing changes it after that first call.
const QHash<QString, quint32> &colorKeywords()
{
    static const QHash<QString, quint32> keywords = [] {
        QHash<QString, quint32> table;
        for (const ColorKeyword &keyword : kColorKeywords) {
            // Keywords are opaque: "navy", 0x000080 in the table, is stored as 0xff000080. Without
            // the alpha bits every keyword would be fully transparent.
            table.insert(QString::fromUtf16(keyword.name), 0xff000000u | keyword.rgb);
        }
        return table;
    }();
    return keywords;
}

// The two code points written as numbers are Unicode's line separator and paragraph separator.
bool isLineTerminator(QChar character)
{
    const char16_t unit = character.unicode();
    return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029;
}

// U+0085 is refused before mkIsWhiteSpace is asked, so it stays part of an argument and never
// separates two.
bool isPatternSpace(QChar character)
{
    return character.unicode() != 0x85 && mkIsWhiteSpace(character.unicode());
}

using ColorArguments = QVarLengthArray<QStringView, 6>;

// The arguments inside a colour function's parentheses, as views of the text: split at commas
// when there is one, else at runs of white space with each "/" an argument of its own; every
// piece trimmed and empty ones dropped.
ColorArguments colorArgumentViews(QStringView text)
{
    // The views point into the caller's text and are valid only as long as it lives. Up to six fit
    // without a heap allocation.
    ColorArguments arguments;
    const auto keep = [&arguments](QStringView piece) {
        const QStringView argument = svgTrimmed(piece);
        if (!argument.isEmpty()) {
            arguments.append(argument);
        }
    };
    // A single comma decides for the whole text, after which inner spaces and "/" no longer split:
    // "1 2, 3" gives "1 2" and "3".
    if (text.contains(u',')) {
        for (QStringView piece : text.tokenize(u',')) {
            keep(piece);
        }
        return arguments;
    }
    qsizetype start = 0;
    // Runs one step past the last character so that the end closes the final piece as a separator
    // would. For "10 20/5" the space closes "10", the slash closes "20" and adds itself, and the
    // end closes "5".
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool atEnd = at == text.size();
        if (atEnd || isPatternSpace(text.at(at)) || text.at(at) == u'/') {
            // Neighbouring separators leave nothing between them, as in the spaces around " / ",
            // and such an empty piece is skipped.
            if (at > start) {
                keep(text.sliced(start, at - start));
            }
            if (!atEnd && text.at(at) == u'/') {
                arguments.append(text.sliced(at, 1));
            }
            start = at + 1;
        }
    }
    return arguments;
}

// The arguments of "name(" or "namea(", optional white space, arguments on one line, optional
// white space and ")" at the very end; none for any other text, for fewer than three arguments
// and when a "/" stands anywhere but fourth of five. Matched by hand: every colour attribute of
// a picture comes through here.
std::optional<ColorArguments> colorFunctionArguments(QStringView name, const QString &text)
{
    // Index where "(" is expected; it moves on by one when the optional "a" follows the name.
    qsizetype open = name.size();
    if (!text.startsWith(name)) {
        return std::nullopt;
    }
    if (open < text.size() && text.at(open) == u'a') {
        ++open;
    }
    if (open >= text.size() || text.at(open) != u'(' || !text.endsWith(u')')) {
        return std::nullopt;
    }
    // The text has "(" at open and ")" as its last character, so end is at least start and the
    // slice below cannot have a negative length. For "rgb()" both are 4 and the core is empty.
    qsizetype start = open + 1;
    qsizetype end = text.size() - 1;
    while (start < end && isPatternSpace(text.at(start))) {
        ++start;
    }
    while (end > start && isPatternSpace(text.at(end - 1))) {
        --end;
    }
    const QStringView core = QStringView(text).sliced(start, end - start);
    // Tested after the ends are trimmed, so white space next to the parentheses does not count,
    // while a line break between two arguments rejects the whole text.
    if (core.isEmpty() || std::any_of(core.cbegin(), core.cend(), isLineTerminator)) {
        return std::nullopt;
    }
    ColorArguments arguments = colorArgumentViews(core);
    // The rgb and hsl readers take arguments 0 to 2 without a check of their own and rely on this
    // minimum.
    if (arguments.size() < 3) {
        return std::nullopt;
    }
    // "1 2 3 / 0.5" splits into five arguments with "/" at index 3 and passes; "1 2 / 3 4" also
    // has five, but its "/" is at index 2, so it is refused.
    const qsizetype slashes = std::count(arguments.cbegin(), arguments.cend(), QStringView(u"/"));
    if (slashes > 0 && (slashes != 1 || arguments.size() != 5 || arguments.at(3) != u"/")) {
        return std::nullopt;
    }
    return arguments;
}

// The alpha of a function's arguments: the fifth after "/", else the fourth, else 1.
double functionAlpha(const ColorArguments &arguments)
{
    // The slash form has to be tested first: its fourth argument is the "/" itself, which would
    // otherwise be read as the alpha.
    if (arguments.size() == 5 && arguments.at(3) == u"/") {
        return AnimatedSvgPainterValues::parseAlpha(arguments.at(4));
    }
    return arguments.size() >= 4 ? AnimatedSvgPainterValues::parseAlpha(arguments.at(3)) : 1.0;
}

// Limited to ASCII on purpose of the conversion that follows: each accepted character is one that
// toUInt reads as a base 16 digit.
bool isAsciiHexDigit(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f')
           || (unit >= u'A' && unit <= u'F');
}

// One colour channel at position t on the hue circle, where a full turn is 1. The value climbs
// from p to q over the first sixth, stays at q until one half, falls back to p by two thirds and
// stays there. With p 0 and q 1, t = 1/12 gives 0.5.
double hslChannel(double p, double q, double t)
{
    // One correction is enough: hslToColor passes a hue below 1 shifted by at most a third, so t
    // lies between -1/3 and 4/3.
    if (t < 0) {
        t += 1;
    } else if (t > 1) {
        t -= 1;
    }
    if (t < 1.0 / 6.0) {
        return p + (q - p) * 6.0 * t;
    }
    if (t < 0.5) {
        return q;
    }
    if (t < 2.0 / 3.0) {
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    }
    return p;
}

} // namespace

// The result holds an SvgColor when the text could be resolved, else the trimmed text in its
// original case. Callers have to check which of the two they got.
SvgColorValue SvgParser::parseColor(const QString &text)
{
    const QString trimmed = mkTrim(text);
    const QString lower = trimmed.toLower();
    // The test uses the lowered copy but the original is returned, because the reference inside
    // "url(" is case-sensitive.
    if (lower.startsWith(u"url(") || lower == u"currentcolor" || lower == u"inherit") {
        return trimmed;
    }
    if (lower == u"none" || lower == u"transparent") {
        // Both words become ARGB 0, so the result no longer tells them apart.
        return SvgColor(0);
    }
    // No keyword starts with "#" or holds "(", so those texts skip the keyword table.
    if (lower.startsWith(u'#')) {
        // This branch is final: malformed hex text ends as black and does not come back as text.
        return parseHexColor(lower);
    }
    // Text without "(" is either a known keyword or is returned as it stands.
    if (!lower.contains(u'(')) {
        const auto keyword = colorKeywords().constFind(lower);
        return keyword != colorKeywords().cend() ? SvgColorValue(SvgColor(*keyword)) : SvgColorValue(trimmed);
    }
    // Each reader returns nothing when the function name or the form does not match, which lets
    // the next one try; text that neither accepts falls through to the end.
    if (const std::optional<SvgColor> rgb = parseRgbColor(lower)) {
        return *rgb;
    }
    if (const std::optional<SvgColor> hsl = parseHslColor(lower)) {
        return *hsl;
    }
    return trimmed;
}

// Reads "#" followed by 3, 4, 6 or 8 hex digits, with alpha last in the 4 and 8 digit forms. Any
// other length or character gives opaque black. The first character is dropped unseen, so the
// caller must have checked for "#".
SvgColor SvgParser::parseHexColor(const QString &text)
{
    QString digits = text.mid(1);
    // The short forms repeat each digit: "f80" becomes "ff8800" and "f80c" becomes "ff8800cc".
    if (digits.size() == 3 || digits.size() == 4) {
        QString doubled;
        for (QChar digit : std::as_const(digits)) {
            doubled += digit;
            doubled += digit;
        }
        digits = doubled;
    }
    const SvgColor black(0xff000000u);
    // Checked before the conversion because toUInt in base 16 also takes forms such as a "0x"
    // prefix. Eight digits at most also means the value fits in 32 bits.
    if ((digits.size() != 6 && digits.size() != 8) || !std::all_of(digits.cbegin(), digits.cend(), isAsciiHexDigit)) {
        return black;
    }
    const quint32 value = digits.toUInt(nullptr, 16);
    if (digits.size() == 6) {
        return SvgColor(0xff000000u | value);
    }
    // Moves alpha from the lowest byte to the highest: 0xff8800cc gives 0xcc000000 | 0x00ff8800,
    // which is 0xccff8800.
    return SvgColor((value << 24) | (value >> 8));
}

// The name must already be in lower case and without surrounding space, as the lookup is exact. An
// unknown name gives nothing.
std::optional<SvgColor> SvgParser::colorKeyword(const QString &lowerName)
{
    const auto keyword = colorKeywords().constFind(lowerName);
    return keyword != colorKeywords().cend() ? std::optional<SvgColor>(SvgColor(*keyword)) : std::nullopt;
}

// Takes only what stands between the parentheses and copies each view into a string, so the list
// may outlive the text. A "/" that separates arguments is kept as an entry.
QStringList SvgParser::parseColorFunctionArgs(const QString &text)
{
    QStringList arguments;
    for (QStringView argument : colorArgumentViews(text)) {
        arguments.append(argument.toString());
    }
    return arguments;
}

// A channel from 0 to 255, given as a number or a percentage: "40%" gives 102 and "300" is held at
// 255. Unreadable text counts as 0.
int SvgParser::parseRgbChannel(QStringView text)
{
    const QStringView trimmed = svgTrimmed(text);
    if (trimmed.endsWith(u'%')) {
        const double percent = std::clamp(svgReadDouble(trimmed.chopped(1)).value_or(0.0), 0.0, 100.0);
        return std::clamp(svgRoundToInt(percent / 100.0 * 255.0), 0, 255);
    }
    // Clamped before rounding so that a huge number is brought into range before it is made an
    // int.
    return std::clamp(svgRoundToInt(std::clamp(svgReadDouble(trimmed).value_or(0.0), 0.0, 255.0)), 0, 255);
}

// Returns nothing unless the whole text has the form of an rgb or rgba call; once the form fits, a
// colour always results.
std::optional<SvgColor> SvgParser::parseRgbColor(const QString &text)
{
    const std::optional<ColorArguments> arguments = colorFunctionArguments(u"rgb", text);
    if (!arguments) {
        return std::nullopt;
    }
    return AnimatedSvgPainterValues::colorFromRgba(parseRgbChannel(arguments->at(0)),
                                                   parseRgbChannel(arguments->at(1)),
                                                   parseRgbChannel(arguments->at(2)),
                                                   functionAlpha(*arguments));
}

// Matches like parseRgbColor, but the first argument is an angle and the next two are fractions,
// the units hslToColor expects.
std::optional<SvgColor> SvgParser::parseHslColor(const QString &text)
{
    const std::optional<ColorArguments> arguments = colorFunctionArguments(u"hsl", text);
    if (!arguments) {
        return std::nullopt;
    }
    return hslToColor(AnimatedSvgPainterValues::parseHueDegrees(arguments->at(0)),
                      AnimatedSvgPainterValues::parseFraction(arguments->at(1)),
                      AnimatedSvgPainterValues::parseFraction(arguments->at(2)),
                      functionAlpha(*arguments));
}

// Hue is in degrees and may lie outside one turn; saturation and lightness are held to 0 to 1.
// Alpha is passed on unchanged.
SvgColor SvgParser::hslToColor(double hue, double saturation, double lightness, double alpha)
{
    // fmod keeps the sign of its argument, so a turn is added and the remainder taken again: -90
    // becomes 270, and 450 becomes 90.
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    const double s = std::clamp(saturation, 0.0, 1.0);
    const double l = std::clamp(lightness, 0.0, 1.0);
    // Without saturation p and q would both equal the lightness, so the hue has no effect and the
    // three channels are the same.
    if (s == 0) {
        const int grey = svgRoundToInt(l * 255.0);
        return AnimatedSvgPainterValues::colorFromRgba(grey, grey, grey, alpha);
    }
    // q is the highest and p the lowest channel value, lying evenly around the lightness. Hue 120
    // with saturation 1 and lightness 0.5 gives q = 1 and p = 0, which ends as red 0, green 255,
    // blue 0.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    const double k = h / 360.0;
    const auto channel = [&](double t) {
        return std::clamp(svgRoundToInt(hslChannel(p, q, t) * 255.0), 0, 255);
    };
    // Red is read a third of a turn ahead of the hue and blue a third behind it.
    return AnimatedSvgPainterValues::colorFromRgba(channel(k + 1.0 / 3.0), channel(k),
                                                   channel(k - 1.0 / 3.0), alpha);
}
