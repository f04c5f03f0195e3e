/*
 * Defines the style record that passes from the resolver to the text painters. The values sit in a
 * plain nested struct that a producer fills freely; once it is moved into the class, only const
 * accessors and a copying method remain. Equality compares the values one by one, so two records
 * built separately from the same properties can be recognised as the same style. The defaults here
 * describe text with no properties set and have to agree with the fallbacks of the resolver
 * methods.
 */
#pragma once

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_types.h"

#include <QColor>
#include <QString>

#include <optional>

// Everything the text painters need to know of one text content element (text, tspan, tref,
// textPath, bdo), inherited, defaulted and normalised once: the painters read this record and
// never the raw properties. Immutable; copies share its lists.
class ResolvedTextStyle
{
public:
    using FontStyle = AnimatedSvgPictureState::FontStyle;

    // The record's values, each with the default it has when no element sets its property.
    struct Fields
    {
        // Opacity and fill opacity are already multiplied in; a fill of none is stored as fully
        // transparent.
        QColor color = QColor(Qt::black);
        double fontSize = 16;
        // Empty when no usable family name was given, leaving the choice to the reader.
        std::optional<QString> fontFamily;
        int fontWeight = 400;
        FontStyle fontStyle = FontStyle::normal;
        SvgTextAnchor textAnchor = SvgTextAnchor::start;
        SvgDominantBaseline dominantBaseline = SvgDominantBaseline::alphabetic;
        // Numbers, percentages, em and ex values are held within 4096 either way when resolved.
        double baselineShift = 0;
        // Resolved to between -1024 and 1024, but copyWith can put any value here.
        double letterSpacing = 0;
        double wordSpacing = 0;
        SvgTextDecorationSet decorations;
        std::optional<QColor> decorationColor;
        SvgWritingMode writingMode = SvgWritingMode::horizontalTb;
        // Collected from font-variant, then text-rendering, then font-feature-settings; one tag
        // may occur more than once.
        SvgFontFeatures fontFeatures;
        Qt::LayoutDirection textDirection = Qt::LeftToRight;
        std::optional<double> glyphOrientationVertical;
        // Kept optional, so "no mode given" can be told from a mode; copyWith can set either.
        std::optional<QString> unicodeBidi;
        // 100 is the normal width; resolved values lie between 50 and 200.
        double fontStretch = 100;
        // Empty means that the size is not adjusted.
        std::optional<double> fontSizeAdjust;
        double textIndent = 0;
        // This and the other keyword properties below stay as text, with a fixed word for the
        // default, so a reader compares strings and never meets a missing value.
        QString textTransform = QStringLiteral("none");
        QString hangingPunctuation = QStringLiteral("none");
        // User units; empty for auto, from-font and a missing value, where the painter chooses the
        // thickness.
        std::optional<double> textDecorationThickness;
        QString textDecorationStyle = QStringLiteral("solid");
        // The property's trimmed text, not yet parsed into offsets and colours; empty when there
        // is no shadow.
        std::optional<QString> textShadow;
        // Empty when no line height is resolved; a percentage baseline shift then uses 1.2 times
        // the font size.
        std::optional<double> lineHeight;
        QString fontKerning = QStringLiteral("auto");
        QString fontVariantNumeric = QStringLiteral("normal");
        QString fontVariantLigatures = QStringLiteral("normal");
        QString fontVariantCaps = QStringLiteral("normal");
        QString fontOpticalSizing = QStringLiteral("auto");
        QString paintOrder = QStringLiteral("normal");
        QString fontVariantPosition = QStringLiteral("normal");
        QString textEmphasisPosition = QStringLiteral("over right");
        // Trimmed colour text; empty means the current colour.
        std::optional<QString> textEmphasisColor;
        std::optional<QString> textEmphasisStyle;
        std::optional<QString> fontVariationSettings;

        // Memberwise, so a field added above joins the comparison by itself, provided its type can
        // be compared. Numbers are compared exactly, without a tolerance.
        bool operator==(const Fields &other) const = default;
    };

    // Gives the style of text with no properties set, without needing a node.
    ResolvedTextStyle() = default;
    // Takes the fields by value, so a caller that moves them in pays for no copy. Nothing is
    // checked or clamped here: the ranges are the work of whoever fills the fields.
    explicit ResolvedTextStyle(Fields fields)
        : m_fields(std::move(fields))
    {}

    // A copy with the given values replaced: textLength fitting widens the letter spacing, bdo
    // and bidirectional runs set the direction and the bidi mode.
    ResolvedTextStyle
    copyWith(std::optional<double> letterSpacing = std::nullopt,
             std::optional<Qt::LayoutDirection> textDirection = std::nullopt,
             std::optional<std::optional<QString>> unicodeBidi = std::nullopt) const;

    // To change a value that copyWith does not cover, copy this struct, edit the copy and
    // construct a new record from it.
    const Fields &fields() const { return m_fields; }

    // This and the other accessors that return references point into the record. Do not keep such
    // a reference from a temporary, for example from the result of copyWith, beyond the expression
    // it is used in.
    const QColor &color() const { return m_fields.color; }
    // User units, 1 to 4096; the base of every em and percentage value below.
    double fontSize() const { return m_fields.fontSize; }
    // Family names joined with ", ", generic families expanded.
    const std::optional<QString> &fontFamily() const { return m_fields.fontFamily; }
    int fontWeight() const { return m_fields.fontWeight; }
    FontStyle fontStyle() const { return m_fields.fontStyle; }
    SvgTextAnchor textAnchor() const { return m_fields.textAnchor; }
    SvgDominantBaseline dominantBaseline() const { return m_fields.dominantBaseline; }
    // User units; positive raises the text.
    double baselineShift() const { return m_fields.baselineShift; }
    double letterSpacing() const { return m_fields.letterSpacing; }
    double wordSpacing() const { return m_fields.wordSpacing; }
    const SvgTextDecorationSet &decorations() const { return m_fields.decorations; }
    // None means the text's colour.
    const std::optional<QColor> &decorationColor() const { return m_fields.decorationColor; }
    SvgWritingMode writingMode() const { return m_fields.writingMode; }
    const SvgFontFeatures &fontFeatures() const { return m_fields.fontFeatures; }
    Qt::LayoutDirection textDirection() const { return m_fields.textDirection; }
    // Degrees.
    std::optional<double> glyphOrientationVertical() const
    {
        return m_fields.glyphOrientationVertical;
    }
    // Empty when the element has no bidi mode, which is different from a mode whose text says
    // "normal".
    const std::optional<QString> &unicodeBidi() const { return m_fields.unicodeBidi; }
    // Percent.
    double fontStretch() const { return m_fields.fontStretch; }
    std::optional<double> fontSizeAdjust() const { return m_fields.fontSizeAdjust; }
    double textIndent() const { return m_fields.textIndent; }
    const QString &textTransform() const { return m_fields.textTransform; }
    const QString &hangingPunctuation() const { return m_fields.hangingPunctuation; }
    std::optional<double> textDecorationThickness() const
    {
        return m_fields.textDecorationThickness;
    }
    const QString &textDecorationStyle() const { return m_fields.textDecorationStyle; }
    const std::optional<QString> &textShadow() const { return m_fields.textShadow; }
    // User units.
    std::optional<double> lineHeight() const { return m_fields.lineHeight; }
    const QString &fontKerning() const { return m_fields.fontKerning; }
    const QString &fontVariantNumeric() const { return m_fields.fontVariantNumeric; }
    const QString &fontVariantLigatures() const { return m_fields.fontVariantLigatures; }
    const QString &fontVariantCaps() const { return m_fields.fontVariantCaps; }
    const QString &fontOpticalSizing() const { return m_fields.fontOpticalSizing; }
    const QString &paintOrder() const { return m_fields.paintOrder; }
    const QString &fontVariantPosition() const { return m_fields.fontVariantPosition; }
    const QString &textEmphasisPosition() const { return m_fields.textEmphasisPosition; }
    const std::optional<QString> &textEmphasisColor() const { return m_fields.textEmphasisColor; }
    const std::optional<QString> &textEmphasisStyle() const { return m_fields.textEmphasisStyle; }
    const std::optional<QString> &fontVariationSettings() const
    {
        return m_fields.fontVariationSettings;
    }

    bool operator==(const ResolvedTextStyle &other) const = default;

private:
    // Not const, so a whole record can still be assigned over another; no method changes a single
    // value in place.
    Fields m_fields;
};
