#pragma once

#include <QColor>
#include <QList>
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

    bool operator==(const ScratchStroke &) const = default;
};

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

    // "mk:", then an id without white space, "/", "?", "#", quotes, "<", ">" or ":".
    static bool isAcceptedAssetSource(const QString &source);

private:
    double m_width = 640;
    double m_height = 360;
    bool m_showGrid = true;
    QColor m_penColor = QColor(0x11, 0x11, 0x11);
    double m_penWidth = 3;
    std::optional<QString> m_assetSource;
    QList<ScratchStroke> m_strokes;
    std::optional<QString> m_errorMessage;
};
