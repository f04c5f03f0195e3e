/*
 * Builds the resolved style record of one text element from its properties. The main method looks
 * each property up through the inheritance readers, passes the raw text to the resolver for that
 * property, fills a Fields value and moves it into the immutable record. The order matters at the
 * start: font size comes first because em and percentage values are based on it, and line height
 * comes before baseline shift. The painters later derive variants of a finished record with
 * copyWith, which changes only the values it is given.
 */
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <algorithm>
#include <cmath>

namespace {

// A number clamped into its range; a value that is not a number takes the default, so an
// animated NaN never reaches the layout.
double clampedOr(std::optional<double> value, double low, double high, double fallback)
{
    // NaN is tested apart because std::clamp would let it through. With the font size limits, a
    // missing value gives 16, 0 gives 1 and 5000 gives 4096.
    if (!value || std::isnan(*value)) {
        return fallback;
    }
    return std::clamp(*value, low, high);
}

} // namespace

// An argument left out keeps the current value. The bidi mode is doubly optional for that reason:
// an empty outer optional keeps the mode, while an outer optional that holds an empty one clears
// it. No range is applied here, so a caller passing letter spacing must keep it sensible itself.
ResolvedTextStyle
ResolvedTextStyle::copyWith(std::optional<double> letterSpacing,
                            std::optional<Qt::LayoutDirection> textDirection,
                            std::optional<std::optional<QString>> unicodeBidi) const
{
    Fields fields = m_fields;
    if (letterSpacing) {
        fields.letterSpacing = *letterSpacing;
    }
    if (textDirection) {
        fields.textDirection = *textDirection;
    }
    if (unicodeBidi) {
        fields.unicodeBidi = *unicodeBidi;
    }
    return ResolvedTextStyle(std::move(fields));
}

// Asks the document, which has to be set before any font family is resolved, since the pointer is
// used without a test.
bool AnimatedSvgPainter::isFontRegistered(const QString &family) const
{
    return m_document->isFontRegistered(family);
}

std::optional<QString> AnimatedSvgPainter::loadedFontFamilyName(const QString &family) const
{
    return m_document->loadedFontFamilyName(family);
}

// The parent style only influences the direction; the other values are looked up from the node
// itself. Each call builds a new record and keeps nothing for the next one.
ResolvedTextStyle AnimatedSvgPainter::resolveTextStyle(SvgNode &node,
                                                       const ResolvedTextStyle *parentStyle) const
{
    const auto inherited = [&node](const char *name) {
        return getInheritedString(node, QLatin1String(name));
    };
    const auto inheritedNumber = [&node](const char *name) {
        return getInheritedNumber(node, QLatin1String(name));
    };

    ResolvedTextStyle::Fields fields;
    // Units are not converted: 12pt and 120% are 12 and 120 user units.
    fields.fontSize = clampedOr(inheritedNumber("font-size"), 1, 4096, 16);
    // The clamped size, never below 1, is the base for line height, baseline shift, text indent
    // and decoration thickness further down.
    const double fontSize = fields.fontSize;

    const QVariant fill = getInheritedAttributeValue(node, QStringLiteral("fill"));
    QColor color;
    if (AnimatedSvgPictureState::isPaintNone(fill)) {
        // Text with no fill still gets a full style, with a fully transparent colour, so it can be
        // laid out and take up its space.
        color = QColor::fromRgba(0);
    } else {
        // A paint server is not a colour: its text is laid out in black.
        color = resolveColorForNode(fill, node).value_or(QColor(Qt::black));
    }
    // Opacity is the element's own; the reader takes it from no ancestor.
    const double opacity = clampedOr(inheritedNumber("opacity"), 0, 1, 1);
    const double fillOpacity = clampedOr(inheritedNumber("fill-opacity"), 0, 1, 1);
    // The two opacities multiply: 0.5 and 0.5 leave a quarter. The result is already part of the
    // stored colour, so a reader must not apply them a second time.
    fields.color = applyOpacity(color, opacity * fillOpacity);

    fields.fontFamily = resolveFontFamily(inherited("font-family"));
    fields.fontWeight = resolveComputedFontWeight(node);
    fields.fontStyle = AnimatedSvgPictureState::resolveFontStyle(inherited("font-style"));
    fields.textAnchor = resolveTextAnchor(inherited("text-anchor"));

    std::optional<QString> baseline = inherited("dominant-baseline");
    if (!baseline) {
        baseline = inherited("alignment-baseline");
    }
    fields.dominantBaseline = resolveDominantBaseline(baseline);

    fields.lineHeight = resolveLineHeight(inherited("line-height"), fontSize);
    // Needs the line height set just above, since a percentage shift is a share of it.
    fields.baselineShift =
        resolveBaselineShift(getInheritedAttributeValue(node, QStringLiteral("baseline-shift")),
                             fields.lineHeight, fontSize);
    fields.letterSpacing = clampedOr(inheritedNumber("letter-spacing"), -1024, 1024, 0);
    fields.wordSpacing = clampedOr(inheritedNumber("word-spacing"), -1024, 1024, 0);

    fields.decorations = resolveTextDecoration(inherited("text-decoration"));
    // A colour that is set but cannot be resolved leaves this empty, just like one that is not
    // set, and the decoration then takes the text's colour.
    if (const QVariant decorationColor =
            getInheritedAttributeValue(node, QStringLiteral("text-decoration-color"));
        decorationColor.isValid()) {
        fields.decorationColor = resolveColorForNode(decorationColor, node);
    }
    fields.writingMode = resolveWritingMode(inherited("writing-mode"));

    // The three sources are appended in this order, and a tag named by more than one of them stays
    // in the list more than once. Whoever reads the list sees the font-feature-settings entries
    // last.
    fields.fontFeatures = resolveFontVariant(inherited("font-variant"));
    fields.fontFeatures.append(resolveTextRenderingFeatures(inherited("text-rendering")));
    fields.fontFeatures.append(resolveFontFeatureSettings(inherited("font-feature-settings")));

    // With a parent record the direction continues from what the parent resolved to, including a
    // direction forced by copyWith. Only an element without one searches its ancestors'
    // attributes.
    fields.textDirection = parentStyle ? resolveEffectiveBidiDirection(node, *parentStyle)
                                       : resolveTextDirection(inherited("direction"));
    fields.glyphOrientationVertical =
        resolveGlyphOrientationVertical(inherited("glyph-orientation-vertical"));
    fields.unicodeBidi = resolveUnicodeBidi(inherited("unicode-bidi"));
    fields.fontStretch = resolveFontStretch(inherited("font-stretch"));
    fields.fontSizeAdjust = resolveFontSizeAdjust(inherited("font-size-adjust"));
    fields.textIndent = resolveTextIndent(inherited("text-indent"), fontSize);
    fields.textTransform = resolveTextTransform(inherited("text-transform"));
    fields.hangingPunctuation = resolveHangingPunctuation(inherited("hanging-punctuation"));
    fields.textDecorationThickness =
        resolveTextDecorationThickness(inherited("text-decoration-thickness"), fontSize);
    fields.textDecorationStyle = resolveTextDecorationStyle(inherited("text-decoration-style"));
    fields.textShadow = resolveTextShadow(inherited("text-shadow"));
    fields.fontKerning = resolveFontKerning(inherited("font-kerning"));
    fields.fontVariantNumeric = resolveFontVariantNumeric(inherited("font-variant-numeric"));
    fields.fontVariantLigatures = resolveFontVariantLigatures(inherited("font-variant-ligatures"));
    fields.fontVariantCaps = resolveFontVariantCaps(inherited("font-variant-caps"));
    fields.fontOpticalSizing = resolveFontOpticalSizing(inherited("font-optical-sizing"));
    fields.paintOrder = resolvePaintOrder(inherited("paint-order"));
    fields.fontVariantPosition = resolveFontVariantPosition(inherited("font-variant-position"));
    fields.textEmphasisPosition = resolveTextEmphasisPosition(inherited("text-emphasis-position"));
    // Kept as text, not as a colour; currentcolor and a missing value both become none.
    fields.textEmphasisColor = resolveCssTextDecorationColor(inherited("text-emphasis-color"));

    // Turns the property's "do nothing" word, in any letter case, into no value, so readers need
    // only one test. Other text is kept exactly as it came.
    const auto keptUnless = [](std::optional<QString> text, QLatin1String none) {
        return text && text->compare(none, Qt::CaseInsensitive) != 0 ? text : std::nullopt;
    };
    fields.textEmphasisStyle = keptUnless(inherited("text-emphasis-style"), QLatin1String("none"));
    fields.fontVariationSettings =
        keptUnless(inherited("font-variation-settings"), QLatin1String("normal"));
    return ResolvedTextStyle(std::move(fields));
}
