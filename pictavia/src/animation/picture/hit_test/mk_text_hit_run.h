#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>

class SvgNode;

// One line of text measured with an element's resolved font, for hit testing.
struct TextMeasure
{
    // The laid-out line's advance.
    double width = 0;
    // The line's height.
    double height = 0;
    // From the top to the alphabetic baseline.
    double baseline = 0;
    double fontSize = 16;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    TextMeasure copyWith(double newWidth) const
    {
        TextMeasure copy = *this;
        copy.width = newWidth;
        return copy;
    }
};

enum class TextAnchor { start, middle, end };
enum class TextDominantBaseline { alphabetic, central, textBeforeEdge, textAfterEdge };
enum class TextLengthAdjust { spacing, spacingAndGlyphs };
// `automatic` is the "auto" keyword.
enum class TextPathSpacing { exact, automatic };
enum class WritingMode { horizontalTb, verticalRl, verticalLr };

// One shape of the text-run test: a rectangle for plain text, a band along the path for text
// on a path.
struct TextHitRun
{
    std::optional<QRectF> rect;
    std::optional<QPainterPath> path;
    SvgNode *node = nullptr;
    // Half the band's width around `path`; 0 for rectangles.
    double strokeTolerance = 0;
    // Degrees about `origin`.
    double rotation = 0;
    QPointF origin;
};

// One character's rectangle of the glyph-precision test.
struct GlyphHitRun
{
    SvgNode *node = nullptr;
    QPainterPath path;
    double rotation = 0;
    QPointF origin;
};

// The text position while shapes are built; `index` counts the characters of the text element
// consumed so far and indexes the position lists.
struct HitTextCursor
{
    double x = 0;
    double y = 0;
    qsizetype index = 0;
};

// The x, y, dx, dy and rotate lists in effect for an element: its own non-empty lists, else
// its parent's.
struct TextPositionLists
{
    QList<double> x;
    QList<double> y;
    QList<double> dx;
    QList<double> dy;
    QList<double> rotate;
};
