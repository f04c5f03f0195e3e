#pragma once

#include "pictavia/src/animation/painter/mk_svg_paint.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_types.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <optional>
#include <utility>

class MkSvgCanvas;
class QRawFont;
class QTextLine;

// An OpenType variation axis: a four-letter tag and its value.
struct SvgFontVariation
{
    QString tag;
    double value = 0;

    bool operator==(const SvgFontVariation &other) const = default;
};

// The filter pass's drawing modes a run is drawn with.
struct SvgTextDrawModes
{
    std::optional<SvgBlendMode> blendMode;
    const SvgColorFilter *colorFilter = nullptr;
    const SvgImageFilter *imageFilter = nullptr;

    bool isPlain() const { return !blendMode && !colorFilter && !imageFilter; }
};

// One run of SVG text laid out once on a single line that never wraps: what the text painters
// measure and draw. Its glyphs are kept as outlines so fills, strokes and shaders all apply.
class MkSvgParagraph
{
public:
    // The one styled run a paragraph is built from.
    struct Style
    {
        QString text;
        // The family first, then its fallbacks; empty for the default family.
        QStringList families;
        double fontSize = 16;
        int fontWeight = 400;
        bool italic = false;
        double letterSpacing = 0;
        double wordSpacing = 0;
        MkSvgPaint foreground;
        SvgTextDecorationLines decorations;
        QColor decorationColor = Qt::black;
        // "solid", "double", "dotted", "dashed" or "wavy".
        QString decorationStyle = QStringLiteral("solid");
        std::optional<double> decorationThickness;
        // The line's height as a multiple of the font size.
        std::optional<double> heightMultiplier;
        QList<SvgTextShadow> shadows;
        SvgFontFeatures features;
        QList<SvgFontVariation> variations;
    };

    // Longer texts are cut here: every glyph is kept as an outline, and a hostile run of a
    // million characters would hold gigabytes of them.
    static constexpr qsizetype kMaxTextUnits = 100000;

    explicit MkSvgParagraph(Style style);

    const Style &style() const { return m_style; }
    const QFont &font() const { return m_font; }

    // The run's advance: the width the paragraph would take without a limit.
    double maxIntrinsicWidth() const { return m_width; }
    double height() const { return m_height; }
    // From the top.
    double alphabeticBaseline() const { return m_ascent; }
    double ideographicBaseline() const { return m_ascent + m_descent; }

    // The glyph outlines with the paragraph's top-left corner at the origin.
    const QPainterPath &glyphOutline() const { return m_outline; }
    // Whether HarfBuzz shaped the run, for its features or its font's variation axes.
    bool isShaped() const { return m_shaped; }
    // About what the paragraph holds in memory: its text and its outline's points.
    qint64 approximateBytes() const
    {
        return qint64(sizeof(MkSvgParagraph)) + m_style.text.size() * qint64(sizeof(QChar))
               + m_outline.elementCount() * qint64(sizeof(QPainterPath::Element));
    }
    // The decoration lines as filled areas, in the same coordinates.
    QPainterPath decorationOutline() const;

    // Draws shadows, glyphs and decoration lines with the top-left corner at the point; every
    // paint takes the drawing modes.
    void paint(MkSvgCanvas &canvas, QPointF topLeft, const SvgTextDrawModes &modes = {}) const;

private:
    void addLayoutGlyphs(const QTextLine &line, QPointF offset);
    // False when the primary face's tables cannot be read.
    bool shapeWithFallback(const QRawFont &primary);

    Style m_style;
    QFont m_font;
    QPainterPath m_outline;
    double m_width = 0;
    double m_height = 0;
    double m_ascent = 0;
    double m_descent = 0;
    bool m_shaped = false;
};

// The font of a run: families with fallbacks, a fractional size, weight, style, spacings, no
// hinting, and kerning unless a "kern" 0 feature turns it off.
QFont svgParagraphFont(const MkSvgParagraph::Style &style);
// The 96-dpi device paragraphs are laid out on, so a pixel size is a user unit.
const QImage &svgTextLayoutDevice();
// Lays the layout's text out as one unwrapped line with design metrics, as paragraphs are, in
// the direction given, else the text's own. The line is invalid when the layout makes none.
QTextLine svgLayOutSingleLine(QTextLayout &layout, std::optional<Qt::LayoutDirection> direction = std::nullopt);
