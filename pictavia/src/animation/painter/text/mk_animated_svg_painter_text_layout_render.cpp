/*
 * Turns a resolved text style into the paragraph that is laid out and drawn, once for the fill and
 * once for the stroke. The small helpers translate style words into font features, variation axes
 * and family names, and the two builders gather their results in one MkSvgParagraph::Style. Fill
 * paragraphs in the style's own colour go through the render cache, so whatever changes their look
 * has to be in the cache key as well. Stroke paragraphs, and fills with a paint given by the
 * caller, are built anew on each call.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// The words are compared in lower case, as keyword is expected to deliver them. Any other value
// gives an empty list, which leaves kerning and ligatures to the rest of the style.
SvgFontFeatures AnimatedSvgPainter::resolveTextRenderingFeatures(const std::optional<QString> &text)
{
    const QString value = SvgTextStyleWords::keyword(text);
    if (value == QLatin1String("optimizespeed")) {
        return {{QStringLiteral("kern"), 0}, {QStringLiteral("liga"), 0}};
    }
    if (value == QLatin1String("optimizelegibility")) {
        return {
            {QStringLiteral("kern"), 1}, {QStringLiteral("liga"), 1}, {QStringLiteral("clig"), 1}};
    }
    if (value == QLatin1String("geometricprecision")) {
        return {{QStringLiteral("kern"), 1}};
    }
    return {};
}

namespace {

// The run's size: font-size-adjust scales it against an aspect of 0.48.
double paragraphFontSize(const ResolvedTextStyle &style)
{
    // Font size 16 with an adjust of 0.6 gives 16 * 0.6 / 0.48 = 20. A missing, zero or negative
    // adjust keeps the plain size.
    const std::optional<double> adjust = style.fontSizeAdjust();
    return adjust && *adjust > 0 ? style.fontSize() * *adjust / 0.48 : style.fontSize();
}

// The text as the layout gets it: composed, transformed, then wrapped in bidi controls.
QString paragraphText(const QString &text, const ResolvedTextStyle &style)
{
    // The bidi controls go on last, so neither composition nor the case transform gets to see
    // them. Fill and stroke both take their text from here and therefore set the same characters.
    return AnimatedSvgPainter::applyUnicodeBidi(
        AnimatedSvgPainter::applyTextTransform(AnimatedSvgPainter::normalizeTextNfc(text),
                                               style.textTransform()),
        style.unicodeBidi(), style.textDirection());
}

// "ws:0.00|d:<lines>|dc:<argb>|dst:solid|dth:-|lh:-|sh:-|v:", the paragraph's values beyond
// the main key.
QString paragraphStyleKey(const ResolvedTextStyle &style, const QList<SvgFontVariation> &variations)
{
    // The dash keeps an unset value apart from an explicit 0.
    const auto optionalNumber = [](std::optional<double> value) {
        return value ? QString::number(*value, 'g', 10) : QStringLiteral("-");
    };
    // The decoration colour falls back to the text colour just as it does when the paragraph is
    // built, so the key holds the colour that is really drawn.
    QString key = QStringLiteral("ws:") + QString::number(style.wordSpacing(), 'f', 2)
                  + QStringLiteral("|d:")
                  + QString::number(AnimatedSvgPainter::buildTextDecoration(style.decorations()).toInt())
                  + QStringLiteral("|dc:")
                  + QString::number(style.decorationColor().value_or(style.color()).rgba())
                  + QStringLiteral("|dst:") + style.textDecorationStyle() + QStringLiteral("|dth:")
                  + optionalNumber(style.textDecorationThickness()) + QStringLiteral("|lh:")
                  + optionalNumber(style.lineHeight()) + QStringLiteral("|sh:")
                  + style.textShadow().value_or(QStringLiteral("-")) + QStringLiteral("|v:");
    // Axes are written in list order, so the same axes in another order make another key.
    for (const SvgFontVariation &variation : variations) {
        key += variation.tag + u'=' + QString::number(variation.value, 'g', 10) + u',';
    }
    return key;
}

} // namespace

// A family keeps its place in the list, since the order is the order of preference; a name without
// a loaded counterpart stays as written.
QStringList AnimatedSvgPainter::toolkitFontFamilies(const std::optional<QString> &familyText) const
{
    QStringList families = splitFontFamilyText(familyText);
    for (QString &family : families) {
        if (std::optional<QString> loaded = loadedFontFamilyName(family)) {
            family = std::move(*loaded);
        }
    }
    return families;
}

// A text without a comma comes back as it stands, untrimmed. With commas the parts are trimmed and
// empty ones dropped, so "Arial, , serif" gives "Arial" and "serif".
QStringList AnimatedSvgPainter::splitFontFamilyText(const std::optional<QString> &familyText)
{
    if (!familyText || familyText->isEmpty()) {
        return {};
    }
    if (!familyText->contains(u',')) {
        return {*familyText};
    }
    QStringList families;
    for (const QString &part : familyText->split(u',')) {
        if (const QString family = mkTrim(part); !family.isEmpty()) {
            families.append(family);
        }
    }
    return families;
}

void AnimatedSvgPainter::addFontVariantCapsFeatures(SvgFontFeatures &features, const QString &caps)
{
    const SvgFontFeatures added = resolveFontVariant(caps);
    // The whole value names one caps setting; font-variant's word list reads the same words.
    if (caps == QLatin1String("small-caps") || caps == QLatin1String("all-small-caps")
        || caps == QLatin1String("petite-caps") || caps == QLatin1String("all-petite-caps")
        || caps == QLatin1String("unicase") || caps == QLatin1String("titling-caps")) {
        // Features are added only when the whole value is one of these words; a list such as
        // "small-caps unicase" adds nothing here.
        features.append(added);
    }
}

// Each known word switches one feature on and unknown words are passed over: "lining-nums
// slashed-zero" appends lnum 1 and zero 1.
void AnimatedSvgPainter::addFontVariantNumericFeatures(SvgFontFeatures &features,
                                                       const QString &numeric)
{
    if (numeric == QLatin1String("normal")) {
        return;
    }
    struct Entry
    {
        QLatin1String word;
        const char *tag;
    };
    static const Entry entries[] = {
        {QLatin1String("lining-nums"), "lnum"},
        {QLatin1String("oldstyle-nums"), "onum"},
        {QLatin1String("proportional-nums"), "pnum"},
        {QLatin1String("tabular-nums"), "tnum"},
        {QLatin1String("diagonal-fractions"), "frac"},
        {QLatin1String("stacked-fractions"), "afrc"},
        {QLatin1String("ordinal"), "ordn"},
        {QLatin1String("slashed-zero"), "zero"},
    };
    for (QStringView word : SvgTextStyleWords::words(numeric)) {
        for (const Entry &entry : entries) {
            if (word == entry.word) {
                features.append({QLatin1String(entry.tag), 1});
            }
        }
    }
}

// The value is either a single "normal" or "none", or a list of words that each switch one or two
// features: "no-common-ligatures contextual" appends liga 0, clig 0 and calt 1.
void AnimatedSvgPainter::addFontVariantLigaturesFeature(SvgFontFeatures &features,
                                                        const QString &ligatures)
{
    if (ligatures == QLatin1String("normal")) {
        return;
    }
    if (ligatures == QLatin1String("none")) {
        // Switching off needs explicit zeros, because a feature that is not listed keeps whatever
        // the font does by default.
        for (const char *tag : {"liga", "clig", "dlig", "hlig", "calt"}) {
            features.append({QLatin1String(tag), 0});
        }
        return;
    }
    struct Entry
    {
        QLatin1String word;
        const char *first;
        // Null when the word controls a single feature, so it has to be tested before it is made
        // into a string.
        const char *second;
        int value;
    };
    static const Entry entries[] = {
        {QLatin1String("common-ligatures"), "liga", "clig", 1},
        {QLatin1String("no-common-ligatures"), "liga", "clig", 0},
        {QLatin1String("discretionary-ligatures"), "dlig", nullptr, 1},
        {QLatin1String("no-discretionary-ligatures"), "dlig", nullptr, 0},
        {QLatin1String("historical-ligatures"), "hlig", nullptr, 1},
        {QLatin1String("no-historical-ligatures"), "hlig", nullptr, 0},
        {QLatin1String("contextual"), "calt", nullptr, 1},
        {QLatin1String("no-contextual"), "calt", nullptr, 0},
    };
    for (QStringView word : SvgTextStyleWords::words(ligatures)) {
        for (const Entry &entry : entries) {
            if (word == entry.word) {
                features.append({QLatin1String(entry.first), entry.value});
                if (entry.second) {
                    features.append({QLatin1String(entry.second), entry.value});
                }
            }
        }
    }
}

// Reads a comma-separated list of quoted four-character tags, each with an optional number. 'wght'
// 650 gives the axis wght at 650; a part without a quoted tag is skipped and the others still
// count.
QList<SvgFontVariation> AnimatedSvgPainter::parseFontVariationSettings(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("['\"]([a-zA-Z0-9]{4})['\"](?:\\s+([0-9.+\\-]+))?"));
    QList<SvgFontVariation> variations;
    for (const QString &rawPart : text.split(u',')) {
        const QString part = mkTrim(rawPart);
        if (part.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch match = pattern.match(part);
        if (!match.hasMatch()) {
            continue;
        }
        // The pattern accepts any mix of digits, dots and signs, "1.2.3" included, so finiteNumber
        // has the last word; when it yields nothing the axis gets 1.
        const std::optional<double> value = SvgTextStyleWords::finiteNumber(match.captured(2));
        variations.append({match.captured(1), value.value_or(1)});
    }
    return variations;
}

// Text, size, axes and features are settled first because the cache key is made from them; the
// remaining fields are filled in only after a cache miss. A field added to the run that can change
// the drawing must also enter the key.
std::shared_ptr<const MkSvgParagraph>
AnimatedSvgPainter::buildTextParagraph(const QString &text, const ResolvedTextStyle &style,
                                       const std::optional<MkSvgPaint> &foregroundPaint)
{
    MkSvgParagraph::Style run;
    run.text = paragraphText(text, style);
    run.fontSize = paragraphFontSize(style);

    // A stretch within 0.1 of 100 percent counts as normal and sets no axis.
    if (std::abs(style.fontStretch() - 100) > 0.1) {
        run.variations.append({QStringLiteral("wdth"), style.fontStretch()});
    }
    if (style.fontOpticalSizing() == QLatin1String("auto")) {
        // Takes the size after font-size-adjust, so run.fontSize must already be set.
        run.variations.append({QStringLiteral("opsz"), run.fontSize});
    }
    if (style.fontVariationSettings()) {
        // Explicit settings follow the axes derived from other properties, so a tag such as wdth
        // may occur twice, the explicit one later.
        run.variations.append(parseFontVariationSettings(*style.fontVariationSettings()));
    }

    // The order of appending is explicit features, caps, numerals, ligatures, position, kerning.
    // Nothing removes duplicates, so kern can be listed more than once.
    run.features = style.fontFeatures();
    addFontVariantCapsFeatures(run.features, style.fontVariantCaps());
    addFontVariantNumericFeatures(run.features, style.fontVariantNumeric());
    addFontVariantLigaturesFeature(run.features, style.fontVariantLigatures());
    if (style.fontVariantPosition() == QLatin1String("sub")) {
        run.features.append({QStringLiteral("subs"), 1});
    } else if (style.fontVariantPosition() == QLatin1String("super")) {
        run.features.append({QStringLiteral("sups"), 1});
    }
    if (style.fontKerning() == QLatin1String("none")) {
        run.features.append({QStringLiteral("kern"), 0});
    } else if (style.fontKerning() == QLatin1String("normal")) {
        run.features.append({QStringLiteral("kern"), 1});
    }

    // The main key names what the layout depends on; the rest of the style is drawn from the
    // paragraph's own record, so it joins the key too, else a run would take another's lines,
    // shadows or axes.
    QString cacheKey;
    // A paint from the caller, such as a gradient, is not part of the key. Caching such a
    // paragraph would hand its paint to a later run with the same style.
    if (!foregroundPaint) {
        cacheKey = RenderCache::textKey(run.text, style.fontFamily(), style.fontWeight(),
                                        int(style.fontStyle()), style.color(), run.fontSize,
                                        style.letterSpacing())
                   + u'|' + fontFeaturesHashKey(run.features) + u'|'
                   + paragraphStyleKey(style, run.variations);
        if (const auto *cached = m_renderCache.paragraphs.find(cacheKey)) {
            return *cached;
        }
    }

    run.families = toolkitFontFamilies(style.fontFamily());
    if (style.lineHeight()) {
        // The line height is a length, while the paragraph wants a factor of the size actually
        // used: 24 at an adjusted size of 20 gives 1.2.
        run.heightMultiplier = *style.lineHeight() / run.fontSize;
    }
    if (foregroundPaint) {
        run.foreground = *foregroundPaint;
    } else {
        run.foreground.color = style.color();
    }
    run.fontWeight = style.fontWeight();
    run.italic = style.fontStyle() == ResolvedTextStyle::FontStyle::italic;
    run.letterSpacing = style.letterSpacing();
    run.wordSpacing = style.wordSpacing();
    run.decorations = buildTextDecoration(style.decorations());
    // Falls back to the style's colour even when the caller supplied the foreground paint.
    run.decorationColor = style.decorationColor().value_or(style.color());
    run.decorationStyle = style.textDecorationStyle();
    run.decorationThickness = style.textDecorationThickness();
    if (style.textShadow()) {
        run.shadows = parseTextShadows(*style.textShadow());
    }
    // The run is moved from here and must not be read afterwards; the key was taken earlier for
    // that reason too.
    auto paragraph = std::make_shared<const MkSvgParagraph>(std::move(run));
    if (!foregroundPaint) {
        m_renderCache.keepParagraph(cacheKey, paragraph);
    }
    return paragraph;
}

// Returns null when there is nothing to stroke: no stroke paint, a stroke that is neither a colour
// nor a paint server reference, or zero width. Callers have to check for that.
std::shared_ptr<const MkSvgParagraph>
AnimatedSvgPainter::buildStrokeTextParagraph(const QString &text, const ResolvedTextStyle &style,
                                             SvgNode &node,
                                             const std::optional<QBrush> &strokeShader)
{
    const QVariant stroke = getInheritedAttributeValue(node, QStringLiteral("stroke"));
    // The document reads stroke="none" as a colour without alpha.
    if (!stroke.isValid() || mkIsBlank(valueText(stroke))
        || AnimatedSvgPictureState::isPaintNone(stroke)) {
        return nullptr;
    }
    const std::optional<QColor> color = resolveColorForNode(stroke, node);
    if (!color && !extractPaintServerId(stroke)) {
        return nullptr;
    }
    // Missing and NaN values both become 1, which is the default for the width and for both
    // opacities. NaN needs its own test because std::clamp would pass it through.
    const auto clampedNumber = [&node](const char *name, double low, double high) {
        const std::optional<double> value = getInheritedNumber(node, QLatin1String(name));
        return value && !std::isnan(*value) ? std::clamp(*value, low, high) : 1.0;
    };
    // Held between 0 and 100, so a width of 250 strokes as 100 and a negative one as 0, which ends
    // the method just below.
    const double width = clampedNumber("stroke-width", 0, 100);
    if (width == 0) {
        return nullptr;
    }
    // The two opacities multiply: 0.5 and 0.4 leave an alpha of 0.2.
    const double alpha = std::clamp(
        clampedNumber("opacity", 0, 1) * clampedNumber("stroke-opacity", 0, 1), 0.0, 1.0);

    MkSvgParagraph::Style run;
    run.text = paragraphText(text, style);
    run.fontSize = paragraphFontSize(style);
    run.families = toolkitFontFamilies(style.fontFamily());
    run.foreground.style = MkSvgPaint::Style::stroke;
    run.foreground.strokeWidth = width;
    // White is used when a shader is given or when the stroke resolved to no colour; in either
    // case the paint still carries the alpha.
    const QColor white = applyOpacity(QColor(Qt::white), alpha);
    run.foreground.color = color && !strokeShader ? applyOpacity(*color, alpha) : white;
    run.foreground.shader = strokeShader;
    run.foreground.cap = resolveStrokeLinecap(node);
    run.foreground.join = resolveStrokeLinejoin(node);
    run.fontWeight = style.fontWeight();
    run.italic = style.fontStyle() == ResolvedTextStyle::FontStyle::italic;
    run.letterSpacing = style.letterSpacing();
    run.wordSpacing = style.wordSpacing();
    return std::make_shared<const MkSvgParagraph>(std::move(run));
}
