/*
 * Turns the text style values for emphasis marks, shadows, colours and case into what the painter
 * draws with, and paints a paragraph with its effects. The parsers answer input they cannot read
 * with nothing, a default or the unchanged text. A shadow list is split at commas and each shadow
 * at white space, both outside parentheses, so that a colour function stays whole.
 * drawParagraphWithEffects opens a layer if the modes need one, paints the paragraph and then the
 * marks, and closes the layer again.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace SvgTextStyleWords;

namespace {

// The parts of the text between separators that are not inside parentheses, trimmed.
QStringList splitOutsideParentheses(const QString &text, bool (*isSeparator)(QChar))
{
    // At commas, "1px 1px red, 2px 2px rgb(1, 2, 3)" gives two parts, as the commas within rgb()
    // lie at depth 1. Empty parts are kept, so the callers have to deal with them.
    QStringList parts;
    QString current;
    // A closing parenthesis without an opening one is not counted, or the depth would turn
    // negative and stop all later splits. One that is never closed keeps the rest of the text in a
    // single part.
    int depth = 0;
    for (const QChar character : text) {
        if (character == u'(') {
            ++depth;
        } else if (character == u')' && depth > 0) {
            --depth;
        }
        if (depth == 0 && isSeparator(character)) {
            parts.append(mkTrim(current));
            current.clear();
        } else {
            current.append(character);
        }
    }
    parts.append(mkTrim(current));
    return parts;
}

// Expects lower-case text with the # in front: the first character is cut off unread, and
// upper-case digits are refused. Only three or six digits give a colour.
std::optional<QColor> hexColor(const QString &lower)
{
    const QStringView digits = QStringView(lower).sliced(1);
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](QChar character) {
        return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f');
    });
    if (!allHex) {
        return std::nullopt;
    }
    if (digits.size() == 6) {
        // Six digits carry no alpha, so the top byte is filled in as opaque.
        return QColor::fromRgb(QRgb(0xff000000u | digits.toUInt(nullptr, 16)));
    }
    if (digits.size() == 3) {
        const auto doubled = [&digits](int index) {
            const int value = QStringView(digits).sliced(index, 1).toInt(nullptr, 16);
            // Times 17 writes the digit twice: a is 10, and 170 is aa.
            return value * 17;
        };
        return QColor(doubled(0), doubled(1), doubled(2));
    }
    return std::nullopt;
}

// A row of a colour table. The name must be lower case, since namedColor compares it exactly with
// lowered text.
struct NamedColor
{
    QLatin1String name;
    QRgb argb;
};

template<std::size_t Count>
std::optional<QColor> namedColor(const NamedColor (&table)[Count], const QString &lower)
{
    for (const NamedColor &entry : table) {
        if (lower == entry.name) {
            // fromRgba keeps the alpha byte, where fromRgb would make the colour opaque; the entry
            // for transparent depends on it.
            return QColor::fromRgba(entry.argb);
        }
    }
    return std::nullopt;
}

} // namespace

// Takes the keywords in any order; the last fill word and the last shape win. The first word that
// is no keyword is returned at once as a custom mark, whatever came before it. So "open circle"
// gives U+25CB, and "open" alone the open dot U+25E6.
std::optional<QString> AnimatedSvgPainter::resolveEmphasisMarkCharacter(const QString &value)
{
    bool filled = true;
    QString shape;
    const QString lowered = value.toLower();
    for (QStringView token : words(lowered)) {
        if (token == QLatin1String("filled")) {
            filled = true;
        } else if (token == QLatin1String("open")) {
            filled = false;
        } else if (token == QLatin1String("dot") || token == QLatin1String("circle")
                   || token == QLatin1String("double-circle") || token == QLatin1String("triangle")
                   || token == QLatin1String("sesame")) {
            shape = token.toString();
        } else if (token != QLatin1String("none")) {
            // A custom mark ends the value: a quoted one loses its first and last characters.
            if (token.size() >= 2 && (token.front() == u'"' || token.front() == u'\'')) {
                return token.sliced(1, token.size() - 2).toString();
            }
            return token.toString();
        }
    }
    struct Mark
    {
        QLatin1String shape;
        char16_t filled;
        char16_t open;
    };
    // Double-circle has the same code point twice, so open makes no difference to it. Each mark
    // must fit one UTF-16 unit, as it becomes a single QChar below.
    static const Mark marks[] = {
        {QLatin1String("dot"), 0x2022, 0x25E6},
        {QLatin1String("circle"), 0x25CF, 0x25CB},
        {QLatin1String("double-circle"), 0x25CE, 0x25CE},
        {QLatin1String("triangle"), 0x25B2, 0x25B3},
        {QLatin1String("sesame"), 0xFE45, 0xFE46},
    };
    if (shape.isEmpty()) {
        shape = QStringLiteral("dot");
    }
    for (const Mark &mark : marks) {
        if (shape == mark.shape) {
            return QString(QChar(filled ? mark.filled : mark.open));
        }
    }
    return std::nullopt;
}

// A shadow that cannot be read is left out and the others stay, in the order they were written.
QList<SvgTextShadow> AnimatedSvgPainter::parseTextShadows(const QString &value)
{
    QList<SvgTextShadow> shadows;
    for (const QString &part : splitOutsideParentheses(value, [](QChar character) {
             return character == u',';
         })) {
        if (const std::optional<SvgTextShadow> shadow = parseSingleTextShadow(part)) {
            shadows.append(*shadow);
        }
    }
    return shadows;
}

// Numbers count by position, the two offsets and then the blur, while the colour may stand
// anywhere: "2px 3px rgb(0, 0, 0) 4px" has the offsets 2 and 3 and the blur 4. A missing blur is 0
// and a missing colour black; fewer than two numbers give nothing.
std::optional<SvgTextShadow> AnimatedSvgPainter::parseSingleTextShadow(const QString &value)
{
    const QString trimmed = mkTrim(value);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QStringList tokens = splitOutsideParentheses(trimmed, [](QChar character) {
        return mkIsWhiteSpace(character.unicode());
    });
    // Neighbouring white space leaves empty tokens, which would otherwise count towards the least
    // number of two.
    tokens.removeAll(QString());
    if (tokens.size() < 2) {
        return std::nullopt;
    }
    QColor color = Qt::black;
    QList<double> numbers;
    for (const QString &token : std::as_const(tokens)) {
        // Only px is taken off, so "2px" and "2" read alike.
        const QStringView number = token.endsWith(QLatin1String("px"))
                                       ? QStringView(token).chopped(2)
                                       : QStringView(token);
        // A token is tried as a number first and as a colour second. One that is neither is passed
        // over, and of several colours the last wins.
        if (const std::optional<double> parsed = finiteNumber(number)) {
            numbers.append(*parsed);
        } else if (const std::optional<QColor> parsedColor = tryParseColor(token)) {
            color = *parsedColor;
        }
    }
    if (numbers.size() < 2) {
        return std::nullopt;
    }
    return SvgTextShadow{color, numbers.at(0), numbers.at(1),
                         numbers.size() > 2 ? numbers.at(2) : 0};
}

// Gives nothing for text it does not know, so that parseSingleTextShadow can tell a colour from
// another word; resolveColorFromString answers black instead.
std::optional<QColor> AnimatedSvgPainter::tryParseColor(const QString &value)
{
    static const NamedColor names[] = {
        {QLatin1String("black"), 0xFF000000}, {QLatin1String("white"), 0xFFFFFFFF},
        {QLatin1String("red"), 0xFFFF0000},   {QLatin1String("green"), 0xFF008000},
        {QLatin1String("blue"), 0xFF0000FF},  {QLatin1String("gray"), 0xFF808080},
        {QLatin1String("grey"), 0xFF808080},  {QLatin1String("transparent"), 0x00000000},
    };
    const QString lower = mkTrim(value).toLower();
    if (std::optional<QColor> named = namedColor(names, lower)) {
        return named;
    }
    if (lower.startsWith(u'#')) {
        return hexColor(lower);
    }
    if (lower.startsWith(QLatin1String("rgb"))) {
        // Matches whole-number channels between commas, with an optional fourth value under either
        // function name. It is static so that the pattern is built only once.
        static const QRegularExpression functional(QStringLiteral(
            "rgba?\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*(?:,\\s*([\\d.]+)\\s*)?\\)"));
        const QRegularExpressionMatch match = functional.match(lower);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        // Channels past 255 and alphas past 1 are held at their bounds.
        const auto channel = [&match](int group) {
            bool ok = false;
            const qlonglong number = match.captured(group).toLongLong(&ok);
            return ok ? int(std::min<qlonglong>(number, 255)) : 255;
        };
        int alpha = 255;
        // An alpha of 0.5 gives 127.5 and is rounded to 128. Without a readable fourth value the
        // colour stays opaque.
        if (const std::optional<double> fraction = finiteNumber(match.captured(4))) {
            alpha = int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 255));
        }
        return QColor(channel(1), channel(2), channel(3), alpha);
    }
    return std::nullopt;
}

// Always gives a colour: whatever is neither a listed name nor a readable hex form becomes black.
QColor AnimatedSvgPainter::resolveColorFromString(const QString &value)
{
    static const NamedColor names[] = {
        {QLatin1String("black"), 0xFF000000},  {QLatin1String("white"), 0xFFFFFFFF},
        {QLatin1String("red"), 0xFFFF0000},    {QLatin1String("green"), 0xFF008000},
        {QLatin1String("blue"), 0xFF0000FF},   {QLatin1String("yellow"), 0xFFFFFF00},
        {QLatin1String("cyan"), 0xFF00FFFF},   {QLatin1String("magenta"), 0xFFFF00FF},
        {QLatin1String("gray"), 0xFF808080},   {QLatin1String("grey"), 0xFF808080},
        {QLatin1String("orange"), 0xFFFFA500}, {QLatin1String("purple"), 0xFF800080},
        {QLatin1String("pink"), 0xFFFFC0CB},   {QLatin1String("brown"), 0xFFA52A2A},
    };
    const QString lower = mkTrim(value).toLower();
    if (std::optional<QColor> named = namedColor(names, lower)) {
        return *named;
    }
    if (lower.startsWith(u'#')) {
        return hexColor(lower).value_or(QColor(Qt::black));
    }
    return Qt::black;
}

// The transform is compared as it stands, in lower case; an unknown one leaves the text as it is.
QString AnimatedSvgPainter::applyTextTransform(const QString &text, const QString &transform)
{
    if (text.isEmpty() || transform == QLatin1String("none")) {
        return text;
    }
    if (transform == QLatin1String("uppercase")) {
        return text.toUpper();
    }
    if (transform == QLatin1String("lowercase")) {
        return text.toLower();
    }
    if (transform == QLatin1String("capitalize")) {
        return capitalizeWords(text);
    }
    if (transform == QLatin1String("full-width")) {
        return toFullWidth(text);
    }
    return text;
}

// Raises the character at the start and after a space, tab, line break, hyphen or underscore:
// "foo-bar baz" becomes "Foo-Bar Baz". Units are replaced one for one, so the length stays the
// same.
QString AnimatedSvgPainter::capitalizeWords(const QString &text)
{
    QString result = text;
    bool wordStart = true;
    for (qsizetype at = 0; at < result.size(); ++at) {
        const QChar unit = result.at(at);
        const bool separator = unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'
                               || unit == u'-' || unit == u'_';
        // Half of a surrogate pair is no character by itself and stays untouched, but it does end
        // the start of the word.
        if (wordStart && !separator && !unit.isSurrogate()) {
            result[at] = unit.toUpper();
        }
        wordStart = separator;
    }
    return result;
}

// Printable ASCII has full-width twins at a fixed distance: A at 0x41 becomes 0xFF21. The space is
// outside that row and has its own wide form at 0x3000. Other characters stay, and the length does
// not change.
QString AnimatedSvgPainter::toFullWidth(const QString &text)
{
    QString result = text;
    for (qsizetype at = 0; at < result.size(); ++at) {
        const char16_t unit = result.at(at).unicode();
        if (unit == 0x20) {
            result[at] = QChar(0x3000);
        } else if (unit >= 0x21 && unit <= 0x7E) {
            result[at] = QChar(char16_t(unit + 0xFEE0));
        }
    }
    return result;
}

// Here x and y are the top left corner of the paragraph, not a point on its baseline.
void AnimatedSvgPainter::drawParagraphWithEffects(MkSvgCanvas &canvas,
                                                  const MkSvgParagraph &paragraph,
                                                  const ResolvedTextStyle &style,
                                                  const QString &text, double x, double y,
                                                  const SvgTextDrawModes &modes)
{
    // Records whether saveLayer really made a layer, since restore may only undo one that was
    // opened.
    bool layered = false;
    if (!modes.isPlain()) {
        MkSvgPaint layerPaint;
        layerPaint.blendMode = modes.blendMode;
        layerPaint.colorFilter = modes.colorFilter;
        layerPaint.imageFilter = modes.imageFilter;
        const QRectF bounds(x, y, paragraph.maxIntrinsicWidth(), paragraph.height());
        // The box is widened by 1 on each side, which leaves room for edges that reach slightly
        // past the measured size.
        layered = canvas.saveLayer(bounds.adjusted(-1, -1, 1, 1), layerPaint);
    }
    // In the layer shadow, glyphs, decorations and marks blend and blur as one picture; without
    // one (the canvas made none) the modes go onto each paint of the run instead.
    paragraph.paint(canvas, QPointF(x, y), layered ? SvgTextDrawModes{} : modes);
    if (style.textEmphasisStyle()) {
        drawTextEmphasisMarks(canvas, paragraph, text, style, x, y);
    }
    if (layered) {
        canvas.restore();
    }
}

// Walks along the text from x and sets one mark over or under each character other than a space,
// tab or line feed.
void AnimatedSvgPainter::drawTextEmphasisMarks(MkSvgCanvas &canvas, const MkSvgParagraph &paragraph,
                                               const QString &text, const ResolvedTextStyle &style,
                                               double x, double y)
{
    // Needed although drawParagraphWithEffects checks the same, because the optional is
    // dereferenced just below.
    if (!style.textEmphasisStyle()) {
        return;
    }
    const std::optional<QString> mark = resolveEmphasisMarkCharacter(*style.textEmphasisStyle());
    if (!mark || mark->isEmpty()) {
        return;
    }
    const bool under = style.textEmphasisPosition().contains(QLatin1String("under"));
    MkSvgParagraph::Style markStyle;
    markStyle.text = *mark;
    markStyle.fontSize = style.fontSize() / 2;
    markStyle.foreground.color = style.textEmphasisColor()
                                     ? resolveColorFromString(*style.textEmphasisColor())
                                     : style.color();
    // Laid out once before the loop, as the same mark is painted for each character.
    const MkSvgParagraph markParagraph(markStyle);
    const double markWidth = markParagraph.maxIntrinsicWidth();
    // For a text size of 20 the marks have size 10 and stand 4 away from the paragraph.
    const double gap = 0.2 * style.fontSize();
    // This is the upper edge of the mark, so above the text the mark's own height has to come off
    // as well.
    const double top = under ? y + paragraph.height() + gap : y - gap - markParagraph.height();
    double pen = x;
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A surrogate pair is one character with one mark; the extra step below keeps the loop
        // from visiting its second half.
        const bool pair = at + 1 < text.size() && text.at(at).isHighSurrogate()
                          && text.at(at + 1).isLowSurrogate();
        const QString character = text.sliced(at, pair ? 2 : 1);
        at += pair ? 1 : 0;
        // Each character is measured alone in the style of the text, and the mark is centred on
        // it: a mark 8 wide on a character 20 wide starts 6 after the pen, and a mark wider than
        // its character starts before it.
        const double width = buildTextParagraph(character, style)->maxIntrinsicWidth();
        const QChar unit = character.front();
        if (unit != u' ' && unit != u'\t' && unit != u'\n') {
            markParagraph.paint(canvas, QPointF(pen + (width - markWidth) / 2, top));
        }
        // The pen moves on for characters without a mark too, or the later marks would slip to the
        // left of their characters.
        pen += width + style.letterSpacing();
    }
}
