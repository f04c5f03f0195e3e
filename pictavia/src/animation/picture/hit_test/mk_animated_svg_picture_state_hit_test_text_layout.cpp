/*
 * Measures text for hit testing and resolves the SVG text properties that place it. measureText is
 * the centre: it takes the element's font from resolveHitTestFont, settles a direction, lays the
 * string out as a single line and returns its width, height and baseline, which the baseline
 * functions turn into offsets. Font families, fonts and measures are each cached, and
 * clearTextMeasures empties those caches together. The other functions turn attribute keywords
 * into enum values, or compose accents and split text into clusters or code points.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>

namespace {

// Also bounds baseline shifts in both directions, so an extreme attribute value cannot push text
// arbitrarily far away.
constexpr double kTextHitMaxFontSize = 4096;
constexpr double kTextHitMaxSpacing = 1024;
// Measured lines are kept by text and font; a picture with more distinct ones starts over.
constexpr qsizetype kTextMeasureCacheLimit = 20000;

bool textHitInRange(char32_t code, char32_t first, char32_t last)
{
    return code >= first && code <= last;
}

// The blocks whose marks the normalisation composes.
bool textHitIsComposingBlock(char32_t code)
{
    return textHitInRange(code, 0x0300, 0x036F) || textHitInRange(code, 0x1AB0, 0x1AFF)
           || textHitInRange(code, 0x1DC0, 0x1DFF) || textHitInRange(code, 0x20D0, 0x20FF)
           || textHitInRange(code, 0xFE20, 0xFE2F);
}

// Wider than the composing blocks because clustering uses it too: the extra code points join the
// character before them even though composeHitTestCharacter has no entry for them.
bool textHitIsCombiningMark(char32_t code)
{
    if (textHitIsComposingBlock(code)) {
        return true;
    }
    return textHitInRange(code, 0x0591, 0x05BD) || code == 0x05BF || code == 0x05C1 || code == 0x05C2
           || code == 0x05C4 || code == 0x05C5 || code == 0x05C7 || textHitInRange(code, 0x064B, 0x065F)
           || code == 0x0670 || code == 0x093C || textHitInRange(code, 0x0941, 0x0948) || code == 0x094D
           || textHitInRange(code, 0x09C1, 0x09C4) || code == 0x09CD || code == 0x0E31
           || textHitInRange(code, 0x0E34, 0x0E3A) || textHitInRange(code, 0x0E47, 0x0E4E) || code == 0x200D
           || textHitInRange(code, 0xFE00, 0xFE0F);
}

QString textHitCodePointText(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

// The inherited value read as a number, clamped; `fallback` when absent.
double textHitInheritedClamped(SvgNode &node, const char *name, double fallback, double low, double high)
{
    const std::optional<double> value =
        AnimatedSvgPictureState::getInheritedNumber(node, QString::fromLatin1(name));
    // The fallback is clamped as well, so the result stays within the limits whether or not the
    // property is set.
    return std::clamp(value.value_or(fallback), low, high);
}

} // namespace

void AnimatedSvgPictureState::clearTextMeasures()
{
    // These build on one another: a cached font holds resolved families, and a measure is keyed by
    // their names. Clearing only the families would leave fonts made from the old ones in use.
    m_hitTestFontFamilies.clear();
    m_textMeasureCache.clear();
    m_textLayouts = {};
}

double AnimatedSvgPictureState::resolveHitTestFontSize(SvgNode &node)
{
    // The lower limit of 1 keeps the size positive, so a font-size of 0 is measured as 1. An
    // element with no inherited size gets 16.
    return textHitInheritedClamped(node, "font-size", 16, 1, kTextHitMaxFontSize);
}

QStringList AnimatedSvgPictureState::resolveHitTestFontFamilies(const std::optional<QString> &familyText)
{
    const QString key = familyText.value_or(QString());
    if (const auto found = m_hitTestFontFamilies.constFind(key); found != m_hitTestFontFamilies.constEnd()) {
        return *found;
    }
    // The painter's reading, so a hit falls on the text as it is drawn: generic families
    // expanded, the document's web fonts under the names they were loaded by.
    const AnimatedSvgPainter painter(m_document, {}, {}, {}, std::nullopt, false, false);
    QStringList families = painter.toolkitFontFamilies(painter.resolveFontFamily(familyText));
    m_hitTestFontFamilies.insert(key, families);
    return families;
}

AnimatedSvgPictureState::HitTestFont AnimatedSvgPictureState::resolveHitTestFont(SvgNode &element)
{
    // Elements with the same key share one font, so textLayoutKey has to differ whenever a
    // property read below differs.
    const size_t cacheKey = textLayoutKey(element);
    if (const auto found = m_textLayouts.fonts.constFind(cacheKey); found != m_textLayouts.fonts.constEnd()) {
        return *found;
    }
    HitTestFont font;
    font.fontSize = resolveHitTestFontSize(element);
    font.families = resolveHitTestFontFamilies(getInheritedString(element, QStringLiteral("font-family")));
    // As painted: "bolder" and "lighter" step from the weight of the parent that says them.
    font.weight = AnimatedSvgPainter::resolveComputedFontWeight(element);
    font.italic =
        resolveFontStyle(getInheritedString(element, QStringLiteral("font-style"))) == FontStyle::italic;
    // Left unclamped and out of `font.key` on purpose of the sum: measureText adds its extra
    // spacing first, clamps the total and puts that total into its own key.
    font.letterSpacing = getInheritedNumber(element, QStringLiteral("letter-spacing")).value_or(0);
    font.wordSpacing =
        textHitInheritedClamped(element, "word-spacing", 0, -kTextHitMaxSpacing, kTextHitMaxSpacing);
    const std::optional<QString> direction = getInheritedString(element, QStringLiteral("direction"));
    font.rtl = direction && *direction == u"rtl";
    // Holds the font properties that affect a measure, apart from letter spacing and direction,
    // which measureText appends. The control character keeps neighbouring fields from running
    // together: Arial at size 16, weight 400, upright, with no word spacing gives the fields
    // "Arial", "16", "400n" and "0".
    font.key = font.families.join(u',') + u'\x1f' + QString::number(font.fontSize, 'g', 12) + u'\x1f'
               + QString::number(font.weight) + (font.italic ? u'i' : u'n') + u'\x1f'
               + QString::number(font.wordSpacing, 'g', 12);
    m_textLayouts.fonts.insert(cacheKey, font);
    return font;
}

TextMeasure AnimatedSvgPictureState::measureText(const QString &text, SvgNode &element,
                                                 double additionalLetterSpacing)
{
    const HitTestFont font = resolveHitTestFont(element);
    TextMeasure measure;
    measure.fontSize = font.fontSize;
    // The sum is clamped rather than its parts, so 1000 from the element plus 100 extra ends at
    // 1024.
    const double letterSpacing =
        std::clamp(font.letterSpacing + additionalLetterSpacing, -kTextHitMaxSpacing, kTextHitMaxSpacing);
    // Only an inherited rtl settles the direction outright; with ltr or nothing set, the letters
    // of the text decide.
    measure.direction = font.rtl ? Qt::RightToLeft : detectHitTestTextDirection(text);

    // Everything that shapes the line has to be in this key. A style property added below but not
    // here would let two differently laid out lines share one measure.
    const QString key = text + u'\x1f' + font.key + u'\x1f' + QString::number(letterSpacing, 'g', 12)
                        + (measure.direction == Qt::RightToLeft ? u'r' : u'l');
    if (const auto found = m_textMeasureCache.constFind(key); found != m_textMeasureCache.constEnd()) {
        return *found;
    }

    MkSvgParagraph::Style style;
    style.families = font.families;
    style.fontSize = font.fontSize;
    style.fontWeight = font.weight;
    style.italic = font.italic;
    style.letterSpacing = letterSpacing;
    style.wordSpacing = font.wordSpacing;
    QTextLayout layout(text, svgParagraphFont(style), &svgTextLayoutDevice());
    // When no valid line comes back, the measure keeps its initial width, height and baseline, and
    // it is cached in that state like any other.
    if (const QTextLine line = svgLayOutSingleLine(layout, measure.direction); line.isValid()) {
        measure.width = line.naturalTextWidth();
        measure.height = line.height();
        measure.baseline = line.ascent();
    }
    if (m_textMeasureCache.size() >= kTextMeasureCacheLimit) {
        m_textMeasureCache.clear();
    }
    m_textMeasureCache.insert(key, measure);
    return measure;
}

Qt::LayoutDirection AnimatedSvgPictureState::detectHitTestTextDirection(const QString &text)
{
    // The first letter found in one of the listed ranges decides. In "123 abc" the digits and the
    // space match neither group, so "a" makes it left to right; text with no listed letter ends up
    // left to right too.
    for (const char32_t code : text.toUcs4()) {
        if (textHitInRange(code, 0x0590, 0x05FF) || textHitInRange(code, 0x0600, 0x06FF)
            || textHitInRange(code, 0x0750, 0x077F) || textHitInRange(code, 0x08A0, 0x08FF)) {
            return Qt::RightToLeft;
        }
        if (textHitInRange(code, 0x41, 0x5A) || textHitInRange(code, 0x61, 0x7A)
            || textHitInRange(code, 0xC0, 0x24F) || textHitInRange(code, 0x370, 0x3FF)
            || textHitInRange(code, 0x400, 0x4FF)) {
            return Qt::LeftToRight;
        }
    }
    return Qt::LeftToRight;
}

// Gives the distance from the top of the line down to the point that sits on the element's y. With
// height 12 and baseline 9, the alphabetic drop is 9, central 6, text-before-edge 0 and
// text-after-edge 12.
double AnimatedSvgPictureState::resolveTextBaselineDrop(const TextMeasure &measure, SvgNode &element)
{
    std::optional<QString> keyword = getInheritedString(element, QStringLiteral("dominant-baseline"));
    // alignment-baseline counts only when no dominant-baseline is inherited; an unknown
    // dominant-baseline keyword still wins and reads as alphabetic.
    if (!keyword) {
        keyword = getInheritedString(element, QStringLiteral("alignment-baseline"));
    }
    const double shift = resolveBaselineShift(
        getInheritedAttributeValue(element, QStringLiteral("baseline-shift")), measure.fontSize);
    double drop = measure.baseline;
    switch (resolveDominantBaseline(keyword)) {
    case TextDominantBaseline::alphabetic:
        break;
    case TextDominantBaseline::central:
        drop = measure.height / 2;
        break;
    case TextDominantBaseline::textBeforeEdge:
        drop = 0;
        break;
    case TextDominantBaseline::textAfterEdge:
        drop = measure.height;
        break;
    }
    // A positive shift raises the text, because callers subtract the drop. At font size 10,
    // "super" adds 6 to a drop of 9, so for y = 100 the top moves from 91 to 85.
    return drop + shift;
}

double AnimatedSvgPictureState::resolveTextTopFromBaseline(const TextMeasure &measure, SvgNode &element,
                                                           double y)
{
    return y - resolveTextBaselineDrop(measure, element);
}

double AnimatedSvgPictureState::resolveTextPathCenterOffset(const TextMeasure &measure, SvgNode &element)
{
    // The offset from the path to the middle of the line, negative meaning upwards. Height 12 and
    // baseline 9 give -9 + 6 = -3, while a central baseline without a shift gives 0.
    return -resolveTextBaselineDrop(measure, element) + measure.height / 2;
}

// Positive results mean up. Percentages are taken of the font size, so 25% at size 16 is 4, and
// "5px" loses its letters and reads as 5. Text that holds no readable number gives 0.
double AnimatedSvgPictureState::resolveBaselineShift(const QVariant &raw, double fontSize)
{
    static const QRegularExpression trailingLetters(QStringLiteral("[a-zA-Z]+$"));
    if (!raw.isValid()) {
        return 0;
    }
    if (svgIsNumberValue(raw)) {
        return std::clamp(raw.toDouble(), -kTextHitMaxFontSize, kTextHitMaxFontSize);
    }
    const QString text = mkTrim(valueText(raw)).toLower();
    if (text.isEmpty() || text == u"baseline") {
        return 0;
    }
    if (text == u"sub") {
        return -0.6 * fontSize;
    }
    if (text == u"super") {
        return 0.6 * fontSize;
    }
    double value = 0;
    if (text.endsWith(u'%')) {
        value = fontSize * svgReadDecimal(mkTrim(text.chopped(1))).value_or(0) / 100.0;
    } else {
        QString number = text;
        value = svgReadDecimal(mkTrim(number.remove(trailingLetters))).value_or(0);
    }
    return std::clamp(value, -kTextHitMaxFontSize, kTextHitMaxFontSize);
}

TextDominantBaseline AnimatedSvgPictureState::resolveDominantBaseline(const std::optional<QString> &keyword)
{
    const QString value = keyword ? mkTrim(*keyword).toLower() : QString();
    // Each group of keywords shares one of the positions the measure can supply, so "hanging" uses
    // the top of the line and "ideographic" the bottom. Absent and unknown keywords keep the
    // alphabetic baseline.
    if (value == u"middle" || value == u"central") {
        return TextDominantBaseline::central;
    }
    if (value == u"text-before-edge" || value == u"before-edge" || value == u"hanging") {
        return TextDominantBaseline::textBeforeEdge;
    }
    if (value == u"text-after-edge" || value == u"after-edge" || value == u"ideographic") {
        return TextDominantBaseline::textAfterEdge;
    }
    return TextDominantBaseline::alphabetic;
}

TextAnchor AnimatedSvgPictureState::resolveTextAnchor(SvgNode &element)
{
    // Lower-cased but not trimmed, as the attribute reads it.
    const QVariant value = getInheritedAttributeValue(element, QStringLiteral("text-anchor"));
    const QString text = value.isValid() ? valueText(value).toLower() : QString();
    if (text == u"middle") {
        return TextAnchor::middle;
    }
    return text == u"end" ? TextAnchor::end : TextAnchor::start;
}

WritingMode AnimatedSvgPictureState::resolveWritingMode(SvgNode &element)
{
    const QString text = getInheritedString(element, QStringLiteral("writing-mode")).value_or(QString()).toLower();
    // The "tb" forms are the SVG 1.1 spellings and are treated as vertical-rl. Unknown values fall
    // back to horizontal.
    if (text == u"vertical-rl" || text == u"tb-rl" || text == u"tb") {
        return WritingMode::verticalRl;
    }
    return text == u"vertical-lr" ? WritingMode::verticalLr : WritingMode::horizontalTb;
}

TextLengthAdjust AnimatedSvgPictureState::resolveTextLengthAdjust(const SvgNode &element)
{
    // Read from the element itself, not inherited. The text is lower-cased first, so the usual
    // spelling spacingAndGlyphs matches the comparison below.
    const QVariant value = element.getAttributeValue(QStringLiteral("lengthAdjust"));
    const QString text = value.isValid() ? mkTrim(valueText(value)).toLower() : QString();
    return text == u"spacingandglyphs" ? TextLengthAdjust::spacingAndGlyphs : TextLengthAdjust::spacing;
}

TextPathSpacing AnimatedSvgPictureState::resolveTextPathSpacing(const SvgNode &element)
{
    const QVariant value = element.getAttributeValue(QStringLiteral("spacing"));
    const QString text = value.isValid() ? mkTrim(valueText(value)).toLower() : QString();
    // Anything but "auto", including a missing attribute, means exact, and
    // appendTextPathSegmentRuns then adds no spacing gaps of its own.
    return text == u"auto" ? TextPathSpacing::automatic : TextPathSpacing::exact;
}

std::optional<char32_t> AnimatedSvgPictureState::composeHitTestCharacter(char32_t base, char32_t mark)
{
    struct Composition
    {
        char32_t mark;
        // The base letters and, at the same positions, what each becomes with the mark.
        const char32_t *bases;
        const char32_t *results;
    };
    static constexpr Composition compositions[] = {
        {0x0300, U"AEIOUaeiou", U"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
        {0x0301, U"AEIOUYaeiouy", U"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
        {0x0303, U"ANOano", U"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"},
        {0x0308, U"AEIOUaeiou", U"\u00C4\u00CB\u00CF\u00D6\u00DC\u00E4\u00EB\u00EF\u00F6\u00FC"},
        {0x0327, U"Cc", U"\u00C7\u00E7"},
    };
    for (const Composition &composition : compositions) {
        if (composition.mark != mark) {
            continue;
        }
        // Stops at the terminating zero of `bases`; `results` is not checked, so it must be at
        // least as long. For "e" with mark 0x0301 the match is at index 7, which gives U+00E9.
        for (qsizetype index = 0; composition.bases[index]; ++index) {
            if (composition.bases[index] == base) {
                return composition.results[index];
            }
        }
    }
    return std::nullopt;
}

QString AnimatedSvgPictureState::normalizeHitTestTextToNFC(const QString &text)
{
    const QList<uint> codes = text.toUcs4();
    // Text without a mark from the composing blocks has nothing to merge and is returned as it
    // came.
    if (std::none_of(codes.cbegin(), codes.cend(), [](uint code) { return textHitIsComposingBlock(code); })) {
        return text;
    }
    QList<uint> result;
    result.reserve(codes.size());
    for (qsizetype index = 0; index < codes.size(); ++index) {
        // Looks at one base and the mark right after it. "e" followed by U+0301 becomes one code
        // point and the extra increment skips the mark. A pair without an entry is kept, with the
        // mark copied on the next pass, and a second mark after a merged pair is not combined with
        // the result.
        if (index + 1 < codes.size() && textHitIsCombiningMark(codes.at(index + 1))) {
            if (const std::optional<char32_t> composed = composeHitTestCharacter(codes.at(index), codes.at(index + 1))) {
                result.append(*composed);
                ++index;
                continue;
            }
        }
        result.append(codes.at(index));
    }
    // The cast relies on uint and char32_t both being 32 bits wide.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(result.constData()), result.size());
}

QStringList AnimatedSvgPictureState::segmentTextIntoGraphemeClusters(const QString &text)
{
    QStringList clusters;
    for (const char32_t code : text.toUcs4()) {
        // A mark at the very start has nothing to join, so it opens a cluster of its own. "e",
        // U+0301, "x" gives two clusters.
        if (!clusters.isEmpty() && textHitIsCombiningMark(code)) {
            clusters.last() += textHitCodePointText(code);
        } else {
            clusters.append(textHitCodePointText(code));
        }
    }
    return clusters;
}

QStringList AnimatedSvgPictureState::splitHitTestCodePoints(const QString &text)
{
    QStringList points;
    // Going through UCS-4 keeps a surrogate pair together as one entry, but combining marks stay
    // separate, unlike in segmentTextIntoGraphemeClusters.
    for (const char32_t code : text.toUcs4()) {
        points.append(textHitCodePointText(code));
    }
    return points;
}
