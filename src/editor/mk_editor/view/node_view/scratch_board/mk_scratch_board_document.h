#pragma once

#include "foundation/mk_json.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

enum class ScratchTool
{
    pen,
    eraser,
};

// One point of a stroke in board units (origin top left, y downwards); pressure 1 when unknown.
struct ScratchPoint
{
    double x = 0;
    double y = 0;
    double pressure = 1;

    // An [x, y, pressure?] array or an {"x", "y", "pressure"?} object; none for anything else.
    static std::optional<ScratchPoint> parse(const MkJson &value);

    bool operator==(const ScratchPoint &) const = default;
};

// One freehand stroke, painted in list order; an eraser stroke clears what earlier strokes
// painted beneath it.
struct ScratchStroke
{
    ScratchTool tool = ScratchTool::pen;
    QColor color = QColor(0x11, 0x11, 0x11);
    double width = 3;
    QList<ScratchPoint> points;

    // A pen stroke of #111111, width 3, without points.
    static ScratchStroke empty() { return {}; }
    // Anything that is not an object is an empty pen stroke.
    static ScratchStroke parse(const MkJson &value);
    // One line of the board's JSON, without spaces, numbers rounded to two decimals.
    QString toCompactJson() const;
    // The same members for generic encoding, numbers unrounded.
    MkJson toJson() const;

    bool operator==(const ScratchStroke &) const = default;
};

// A number of the board's JSON: rounded half away from zero to two decimals, integral values
// without a point, the rest as the shortest text that reads back; NaN, infinities and -0 as 0.
QString formatScratchJsonNumber(double value);

// The distance from p to the segment from a to b (to a when the segment has no length).
double scratchPointDistanceToSegment(QPointF p, QPointF a, QPointF b);

// A scratch board as a value: the JSON body of an "mk-scratch" code block, read with its strokes
// (inline, or from the note's asset that the body names). Reading never fails: a board that
// cannot be read is an invalid board of the default size that carries the message to show.
class ScratchBoardDocument
{
public:
    // An asset source ("mk:<id>") in, the asset's text or none out.
    using ResolveAssetText = std::function<std::optional<QString>(const QString &assetSource)>;

    static ScratchBoardDocument parse(const QString &source, const ResolveAssetText &resolveAsset);
    static ScratchBoardDocument invalid(const QString &message);

    double width() const { return m_width; }
    double height() const { return m_height; }
    bool showGrid() const { return m_showGrid; }
    const QColor &penColor() const { return m_penColor; }
    double penWidth() const { return m_penWidth; }
    const std::optional<QString> &assetSource() const { return m_assetSource; }
    const QList<ScratchStroke> &strokes() const { return m_strokes; }
    // Set only on an invalid board.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isValid() const { return !m_errorMessage; }
    // The source without "mk:"; none without one.
    std::optional<QString> assetId() const;

    // The body text, written the same way for the same board (the preview recognises its own
    // writes by it); with an asset source the strokes go to the asset text instead.
    QString toJsonText() const;
    QString toAssetJsonText() const;

    // Copies with one change; an error message is never carried over.
    ScratchBoardDocument withShowGrid(bool showGrid) const;
    ScratchBoardDocument withPenColor(const QColor &color) const;
    ScratchBoardDocument withPenWidth(double width) const;
    ScratchBoardDocument withAssetSource(const QString &source) const;
    ScratchBoardDocument withStroke(const ScratchStroke &stroke) const;
    // The caller guarantees at least one stroke.
    ScratchBoardDocument withoutLastStroke() const;
    // The index is clamped into the strokes; the caller guarantees at least one stroke.
    ScratchBoardDocument withoutStrokeAt(qsizetype index) const;
    ScratchBoardDocument cleared() const;

    // The stroke being drawn grows in place: its points go to the last stroke.
    void appendPointToLastStroke(const ScratchPoint &point);

    // "mk:", then an id without white space, "/", "?", "#", quotes, "<", ">" or ":".
    static bool isAcceptedAssetSource(const QString &source);

private:
    // A copy without the error message, changed by `change`.
    ScratchBoardDocument changed(const std::function<void(ScratchBoardDocument &)> &change) const;

    double m_width = 640;
    double m_height = 360;
    bool m_showGrid = true;
    QColor m_penColor = QColor(0x11, 0x11, 0x11);
    double m_penWidth = 3;
    std::optional<QString> m_assetSource;
    QList<ScratchStroke> m_strokes;
    std::optional<QString> m_errorMessage;
};
