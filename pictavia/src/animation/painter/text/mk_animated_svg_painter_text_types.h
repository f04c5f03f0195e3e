#pragma once

#include <QColor>
#include <QFlags>
#include <QList>
#include <QString>

#include <initializer_list>

// The small value types of SVG text: anchors, writing modes, baselines, decoration lines, font
// features and script kinds. Each enumeration has a text form "_Name.value" for messages and
// test output.

enum class SvgTextAnchor { start, middle, end };
QString svgTextAnchorText(SvgTextAnchor anchor);

// Only horizontal versus vertical matters to the text painters; the two vertical modes are kept
// apart because the author wrote them apart.
enum class SvgWritingMode { horizontalTb, verticalRl, verticalLr };
QString svgWritingModeText(SvgWritingMode mode);

enum class SvgDominantBaseline {
    alphabetic,
    middle,
    central,
    textBeforeEdge,
    textAfterEdge,
    hanging,
    mathematical,
    ideographic,
};
QString svgDominantBaselineText(SvgDominantBaseline baseline);

enum class SvgTextDecoration { underline, overline, lineThrough };
QString svgTextDecorationText(SvgTextDecoration decoration);

// The decoration lines of a style, each once, in the order the author first named them.
class SvgTextDecorationSet
{
public:
    SvgTextDecorationSet() = default;
    SvgTextDecorationSet(std::initializer_list<SvgTextDecoration> decorations);

    // Adds the line unless it is already there.
    void insert(SvgTextDecoration decoration);
    bool contains(SvgTextDecoration decoration) const { return m_values.contains(decoration); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const QList<SvgTextDecoration> &values() const { return m_values; }

    bool operator==(const SvgTextDecorationSet &other) const = default;

private:
    QList<SvgTextDecoration> m_values;
};

// The lines the text layout draws, as one flag set; the order of the author's set is gone.
enum class SvgTextDecorationLine { none = 0x0, underline = 0x1, overline = 0x2, lineThrough = 0x4 };
Q_DECLARE_FLAGS(SvgTextDecorationLines, SvgTextDecorationLine)
Q_DECLARE_OPERATORS_FOR_FLAGS(SvgTextDecorationLines)

// An OpenType feature: a four-letter tag as written and its value (0 off, 1 on, more selects an
// alternate).
struct SvgFontFeature
{
    QString tag;
    int value = 1;

    bool operator==(const SvgFontFeature &other) const = default;
    // "smcp 1".
    QString toString() const;
};
using SvgFontFeatures = QList<SvgFontFeature>;

// The script a text is written in, as far as shaping and direction care.
enum class ScriptType { latin, arabic, hebrew, thai, devanagari, bengali, tamil, cjk, other };
QString scriptTypeText(ScriptType type);

// One shadow of a text-shadow value: offset and blur radius in pixels.
struct SvgTextShadow
{
    QColor color = Qt::black;
    double dx = 0;
    double dy = 0;
    double blurRadius = 0;

    bool operator==(const SvgTextShadow &other) const = default;
};

enum class SvgTextLengthAdjust { spacing, spacingAndGlyphs };
QString svgTextLengthAdjustText(SvgTextLengthAdjust adjust);

enum class TextLengthDistributionMode { none, spacing, scale };

// How a textLength on a text element with tspan children is spread over all its runs: extra
// letter spacing in user units, or a horizontal scale.
struct TextLengthDistribution
{
    TextLengthDistributionMode mode = TextLengthDistributionMode::none;
    double value = 0;

    double extraSpacing() const { return mode == TextLengthDistributionMode::spacing ? value : 0; }
    bool operator==(const TextLengthDistribution &other) const = default;
};

// The pen of one painted text element, shared by all its runs.
struct TextCursor
{
    double x = 0;
    // The baseline the next run sits on.
    double y = 0;
    // The next character's index into the x, y, dx and dy lists; only runs placed glyph by glyph
    // advance it.
    int charIndex = 0;
    // Characters placed glyph by glyph since the current text chunk began.
    int chunkCharCount = 0;
    // While set, a run applies the text indent and the first hanging punctuation.
    bool isFirstLine = true;
    // Nothing drawn yet, or the last run ended in a space: a collapsible space that would
    // start the next run is dropped, so spaces collapse across elements.
    bool afterSpace = true;
};

// How a textPath fits its run to the path: glyphs as they are, or stretched over the rest of it.
enum class SvgTextPathMethod { align, stretch };
QString svgTextPathMethodText(SvgTextPathMethod method);

// Whether a textPath adds the letter and word spacing between its characters.
enum class SvgTextPathSpacing { autoSpacing, exact };
QString svgTextPathSpacingText(SvgTextPathSpacing spacing);

// The direction of one element between a text element and a run's element.
struct BidiLevel
{
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// The directions of the elements from the nearest text element down to one element.
struct BidiContext
{
    // The nearest enclosing text element's direction.
    Qt::LayoutDirection baseDirection = Qt::LeftToRight;
    // One level per element below that text element, outermost first.
    QList<BidiLevel> levels;

    Qt::LayoutDirection currentDirection() const
    {
        return levels.isEmpty() ? baseDirection : levels.last().direction;
    }
    // Whether the element's direction differs from the one it sits in.
    bool isDirectionBoundary() const
    {
        if (levels.isEmpty()) {
            return false;
        }
        const Qt::LayoutDirection outer =
            levels.size() == 1 ? baseDirection : levels.at(levels.size() - 2).direction;
        return levels.last().direction != outer;
    }
};
