/*
 * Works out where text sits and which way it runs, and picks the painter for a plain run. The
 * baseline methods turn a shift value into user units and a baseline keyword into a distance
 * within the laid-out paragraph. The direction methods read a node's own attribute, its parent's
 * resolved style, the text itself or the chain up to the text element. The painting entry sends a
 * run to the glyph-by-glyph, complex-script or plain painter, and on two of these routes it
 * changes state that later runs see: the text chunk or the cursor's first-line flag.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

#include <algorithm>
#include <cmath>

// Returns the shift in user units, positive upwards. With a font size of 20 and no line height,
// "super" gives 0.4 * 20 = 8, "sub" gives -6, "50%" gives 50 * 24 / 100 = 12 because the line
// height defaults to 1.2 * 20, and "2ex" gives 20 because an ex counts as half an em. Text that
// cannot be read as a number counts as 0.
double AnimatedSvgPainter::resolveBaselineShift(const QVariant &value,
                                                std::optional<double> lineHeight, double fontSize)
{
    // NaN has to be caught before std::clamp, which would hand it back unchanged; an infinite
    // shift ends at the nearer limit.
    const auto clamped = [](double shift) {
        return std::isnan(shift) ? 0.0 : std::clamp(shift, -4096.0, 4096.0);
    };
    if (!value.isValid()) {
        return 0;
    }
    if (svgIsNumberValue(value)) {
        return clamped(value.toDouble());
    }
    const QString text = SvgTextStyleWords::keyword(valueText(value));
    if (text.isEmpty() || text == QLatin1String("baseline")) {
        return 0;
    }
    if (text == QLatin1String("sub")) {
        return -0.3 * fontSize;
    }
    if (text == QLatin1String("super")) {
        return 0.4 * fontSize;
    }
    using SvgTextStyleWords::numberBefore;
    if (text.endsWith(u'%')) {
        const double percent = numberBefore(text, QLatin1String("%")).value_or(0);
        return clamped(percent * lineHeight.value_or(1.2 * fontSize) / 100);
    }
    if (text.endsWith(QLatin1String("em"))) {
        return clamped(numberBefore(text, QLatin1String("em")).value_or(0) * fontSize);
    }
    if (text.endsWith(QLatin1String("ex"))) {
        return clamped(numberBefore(text, QLatin1String("ex")).value_or(0) * 0.5 * fontSize);
    }
    return clamped(readNumberText(text).value_or(0));
}

// The node's own attribute wins; without one the parent's resolved record decides, not the
// ancestors' attributes. A direction that was set on the parent style through copyWith therefore
// reaches its children.
Qt::LayoutDirection
AnimatedSvgPainter::resolveEffectiveBidiDirection(const SvgNode &node,
                                                  const ResolvedTextStyle &parentStyle)
{
    if (const std::optional<QString> own = getString(node, QStringLiteral("direction"))) {
        return resolveTextDirection(own);
    }
    return parentStyle.textDirection();
}

// The tests run in order of precedence: per-glyph positions first, then complex scripts, then
// plain text. The NFC form only drives cluster segmentation and script detection; the painters
// still receive the text as it was given.
double AnimatedSvgPainter::paintPlainTextWithPositions(MkSvgCanvas &canvas,
                                                       const SvgTextDrawModes &modes,
                                                       TextCursor &cursor, SvgNode &node,
                                                       const ResolvedTextStyle &style,
                                                       const QString &text,
                                                       const TextRunPlacement &placement)
{
    const QString normalized = normalizeTextToNFC(text);
    // One x, y, dx or dy moves the run as a whole, so only a second value forces glyph-by-glyph
    // painting, while a single rotate value is enough. For example, x="10" alone keeps the run
    // together, but x="10 20" or rotate="45" splits it.
    const bool perGlyph = placement.x.size() > 1 || placement.y.size() > 1
                          || placement.dx.size() > 1 || placement.dy.size() > 1
                          || !placement.rotate.isEmpty();
    if (perGlyph) {
        const double advance = paintPositionedGlyphs(
            canvas, modes, cursor, node, style, segmentIntoGraphemeClusters(normalized), text,
            placement);
        // A glyph-by-glyph run anchors itself; what follows it is a chunk of its own.
        beginTextChunk();
        return advance;
    }
    if (const ScriptType script = detectScriptType(normalized); isComplexScript(script)) {
        return paintComplexScriptText(canvas, modes, cursor, node, script, style, text);
    }
    // Read before the flag is cleared, so this run still gets the indent and later runs on the
    // same cursor do not. With a zero indent the flag stays as it was.
    const bool firstLine = cursor.isFirstLine;
    if (firstLine && style.textIndent() != 0) {
        cursor.isFirstLine = false;
    }
    return paintPlainText(canvas, modes, cursor.y, cursor.x, firstLine, node, style, text);
}

// Scripts outside this list go through the plain painter, or the glyph-by-glyph one when they are
// positioned.
bool AnimatedSvgPainter::isComplexScript(ScriptType type)
{
    switch (type) {
    case ScriptType::arabic:
    case ScriptType::devanagari:
    case ScriptType::bengali:
    case ScriptType::tamil:
    case ScriptType::thai:
        return true;
    default:
        return false;
    }
}

// Only "auto" with text present looks at the characters. A missing dir, an unknown word, or "auto"
// without text falls through to left to right.
Qt::LayoutDirection AnimatedSvgPainter::bidiResolveBdoDirection(const SvgNode &node,
                                                                const std::optional<QString> &text)
{
    const QString dir = getString(node, QStringLiteral("dir")).value_or(QString()).toLower();
    if (dir == u"auto" && text) {
        return bidiDetectFirstStrongDirection(*text);
    }
    return dir == u"rtl" ? Qt::RightToLeft : Qt::LeftToRight;
}

// The first character in one of the ranges decides, and digits, spaces and punctuation are passed
// over: "12 " followed by a Hebrew letter is right to left. The scan goes by UTF-16 unit, so
// characters stored as surrogate pairs match no range and decide nothing, nor do CJK ideographs.
Qt::LayoutDirection AnimatedSvgPainter::bidiDetectFirstStrongDirection(const QString &text)
{
    const auto in = [](char16_t unit, char16_t first, char16_t last) {
        return unit >= first && unit <= last;
    };
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        // Hebrew, Arabic, Syriac, Arabic Supplement, Thaana and Arabic Extended-A.
        if (in(unit, 0x0590, 0x07BF) || in(unit, 0x08A0, 0x08FF)) {
            return Qt::RightToLeft;
        }
        // Latin letters (the Latin-1 letters are passed over), Greek and Cyrillic.
        if (in(unit, u'A', u'Z') || in(unit, u'a', u'z') || in(unit, 0x0100, 0x024F)
            || in(unit, 0x0370, 0x03FF) || in(unit, 0x0400, 0x04FF)) {
            return Qt::LeftToRight;
        }
    }
    return Qt::LeftToRight;
}

// Distances are measured down from the top of the paragraph, so the edge before the text is 0 and
// the edge after it is the full height. Vertical writing replaces the alphabetic and mathematical
// baselines with the middle of the paragraph.
double AnimatedSvgPainter::resolveBaselineReference(SvgDominantBaseline baseline,
                                                    const MkSvgParagraph &paragraph,
                                                    SvgWritingMode writingMode)
{
    const double height = paragraph.height();
    const double alphabetic = paragraph.alphabeticBaseline();
    const bool horizontal = writingMode == SvgWritingMode::horizontalTb;
    switch (baseline) {
    case SvgDominantBaseline::alphabetic:
        return horizontal ? alphabetic : height / 2;
    case SvgDominantBaseline::middle:
    case SvgDominantBaseline::central:
        return height / 2;
    case SvgDominantBaseline::textBeforeEdge:
        return 0;
    case SvgDominantBaseline::textAfterEdge:
        return height;
    case SvgDominantBaseline::hanging:
        return 0.8 * alphabetic;
    case SvgDominantBaseline::mathematical:
        // A quarter of the alphabetic distance is taken off: 16 becomes 16 - 16 * 0.5 * 0.5 = 12.
        return horizontal ? alphabetic - alphabetic * 0.5 * 0.5 : height / 2;
    case SvgDominantBaseline::ideographic:
        return paragraph.ideographicBaseline();
    }
    return alphabetic;
}

// Climbs to the enclosing text element for the base direction, then collects one level for each
// element from the node up to, but not including, that text element. A node with no text ancestor
// gets a default context, and the text element itself gets a base direction with no levels.
BidiContext AnimatedSvgPainter::buildBidiContext(SvgNode &node)
{
    SvgNode *text = &node;
    while (text && text->tag() != u"text") {
        text = text->parent();
    }
    BidiContext context;
    if (!text) {
        return context;
    }
    context.baseDirection =
        resolveTextDirection(getInheritedString(*text, QStringLiteral("direction")));
    // Each element below the text element is a level, left to right unless it says rtl.
    for (SvgNode *element = &node; element && element != text; element = element->parent()) {
        const std::optional<QString> own = getString(*element, QStringLiteral("direction"));
        // The walk goes from the inside out, so prepending leaves the outermost level first: for
        // text > A > B, starting at B, the list ends as A, B.
        context.levels.prepend(BidiLevel{resolveTextDirection(own)});
    }
    return context;
}
