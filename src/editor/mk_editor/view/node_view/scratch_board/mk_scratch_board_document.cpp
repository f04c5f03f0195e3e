/*
 * Reads a scratch board from JSON, writes it back and derives changed copies. Parsing is lenient:
 * an unusable member falls back to its default, while a body that cannot be read as an object
 * becomes an invalid board with a message. Strokes stand either in the body or in a separate asset
 * text that the body names, and both writers share one stroke layout. Edits go through changed(),
 * which copies the board; only appendPointToLastStroke modifies a board in place.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"

#include "foundation/mk_json.h"
#include "foundation/mk_text.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>


namespace {

// None for a missing key, for a value that is not a number, such as the string "640", and for zero
// or less, so callers can put their default in with value_or. Sizes read this way can be divided
// by.
std::optional<double> positiveNumber(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const double value = found->get<double>();
    return value > 0 ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> number(const MkJson &value)
{
    return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
}

QColor colourOr(const MkJson &object, const char *key, const QColor &fallback)
{
    // Exactly six hex digits: short forms and colour names fall back. The \z matters because $
    // would also accept a line break at the end.
    static const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}\\z"));
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return fallback;
    }
    const QString text = QString::fromStdString(found->get<std::string>());
    return colour.match(text).hasMatch() ? QColor(text) : fallback;
}

} // namespace

std::optional<ScratchPoint> ScratchPoint::parse(const MkJson &value)
{
    // Entries after the third are ignored, and a pressure that is missing or not a number counts
    // as 1, so [10, 20] reads as x 10, y 20, pressure 1. A point without a numeric x and y is
    // refused.
    if (value.is_array()) {
        if (value.size() < 2) {
            return std::nullopt;
        }
        const auto x = number(value[0]);
        const auto y = number(value[1]);
        if (!x || !y) {
            return std::nullopt;
        }
        return ScratchPoint{*x, *y, value.size() > 2 ? number(value[2]).value_or(1) : 1};
    }
    if (value.is_object() && value.contains("x") && value.contains("y")) {
        const auto x = number(value["x"]);
        const auto y = number(value["y"]);
        if (!x || !y) {
            return std::nullopt;
        }
        return ScratchPoint{*x, *y,
                            value.contains("pressure") ? number(value["pressure"]).value_or(1) : 1};
    }
    return std::nullopt;
}

ScratchStroke ScratchStroke::parse(const MkJson &value)
{
    ScratchStroke stroke;
    if (!value.is_object()) {
        return stroke;
    }
    if (const auto points = value.find("points"); points != value.end() && points->is_array()) {
        // Unreadable points are dropped one by one, which joins their neighbours directly; the
        // rest of the stroke survives.
        for (const MkJson &point : *points) {
            if (const auto parsed = ScratchPoint::parse(point)) {
                stroke.points.append(*parsed);
            }
        }
    }
    // Only the exact text "erase", as the writers put it, makes an eraser; a missing or unknown
    // tool is a pen.
    if (const auto tool = value.find("tool");
        tool != value.end() && tool->is_string() && tool->get<std::string>() == "erase") {
        stroke.tool = ScratchTool::eraser;
    }
    stroke.color = colourOr(value, "color", stroke.color);
    stroke.width = positiveNumber(value, "width").value_or(3);
    return stroke;
}

namespace {

QList<ScratchStroke> parseStrokes(const MkJson &object)
{
    QList<ScratchStroke> strokes;
    if (const auto found = object.find("strokes"); found != object.end() && found->is_array()) {
        for (const MkJson &stroke : *found) {
            // An entry that is no object still adds an empty stroke, so positions in the list
            // match those in the JSON.
            strokes.append(ScratchStroke::parse(stroke));
        }
    }
    return strokes;
}

QString colourText(const QColor &color)
{
    // The mask drops the alpha byte, and the number is padded to six digits: opaque blue is
    // 0xFF0000FF, masked 0x0000FF, written "#0000FF". Transparency is therefore not stored.
    return QStringLiteral("#%1").arg(color.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

double roundHalfAwayFromZero(double value)
{
    return std::round(value);
}

// Writes the last member of an object, hence no comma after the closing bracket. Each stroke takes
// one line, so a changed stroke changes a single line of the text.
void appendStrokeLines(QString &text, const QList<ScratchStroke> &strokes)
{
    text += QLatin1String("  \"strokes\": [\n");
    for (qsizetype index = 0; index < strokes.size(); ++index) {
        text += QLatin1String("    ") + strokes.at(index).toCompactJson();
        text += index + 1 < strokes.size() ? QLatin1String(",\n") : QLatin1String("\n");
    }
    text += QLatin1String("  ]\n");
}

} // namespace

QString formatScratchJsonNumber(double value)
{
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    // For example 12.3456 becomes 1234.56, rounds to 1235 and gives 12.35.
    const double rounded = roundHalfAwayFromZero(value * 100) / 100;
    // Also catches negative zero: -0.004 rounds to -0, which equals 0 and is written without a
    // sign.
    if (rounded == 0) {
        return QStringLiteral("0");
    }
    // The bound keeps the cast within the range of qint64; larger values take the general format
    // below.
    if (rounded == std::trunc(rounded) && std::abs(rounded) < 1e15) {
        return QString::number(static_cast<qint64>(rounded));
    }
    return QString::number(rounded, 'g', QLocale::FloatingPointShortest);
}

double scratchPointDistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double lengthSquared = QPointF::dotProduct(d, d);
    // Both ends coincide, and the division below would be by zero.
    if (lengthSquared == 0) {
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    }
    // t is the position of the foot of the perpendicular along the segment, held between its ends.
    // With a (0, 0), b (10, 0) and p (13, 4) it is 130 / 100 = 1.3, clamped to 1, so the nearest
    // point is b and the distance is 5.
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / lengthSquared, 0.0, 1.0);
    const QPointF nearest = a + t * d;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

QString ScratchStroke::toCompactJson() const
{
    QString text = QStringLiteral("{");
    // Only erasers name their tool; a pen stroke leaves it out, and parse reads the absence as a
    // pen.
    if (tool == ScratchTool::eraser) {
        text += QLatin1String("\"tool\":\"erase\",");
    }
    text += QLatin1String("\"color\":\"") + colourText(color) + QLatin1String("\",\"width\":")
            + formatScratchJsonNumber(width) + QLatin1String(",\"points\":[");
    for (qsizetype index = 0; index < points.size(); ++index) {
        const ScratchPoint &point = points.at(index);
        if (index > 0) {
            text += QLatin1Char(',');
        }
        text += QLatin1Char('[') + formatScratchJsonNumber(point.x) + QLatin1Char(',')
                + formatScratchJsonNumber(point.y) + QLatin1Char(',')
                + formatScratchJsonNumber(point.pressure) + QLatin1Char(']');
    }
    text += QLatin1String("]}");
    return text;
}

MkJson ScratchStroke::toJson() const
{
    MkJson json = MkJson::object();
    if (tool == ScratchTool::eraser) {
        json["tool"] = "erase";
    }
    json["color"] = colourText(color).toStdString();
    json["width"] = width;
    MkJson list = MkJson::array();
    for (const ScratchPoint &point : points) {
        list.push_back(MkJson::array({point.x, point.y, point.pressure}));
    }
    json["points"] = list;
    return json;
}

std::optional<QString> ScratchBoardDocument::assetId() const
{
    if (m_assetSource && m_assetSource->startsWith(QLatin1String("mk:"))) {
        // Drops the three characters of the prefix: "mk:ab12" gives "ab12".
        return m_assetSource->mid(3);
    }
    return std::nullopt;
}

QString ScratchBoardDocument::toJsonText() const
{
    QString text = QStringLiteral("{\n  \"version\": 1,\n");
    text += QLatin1String("  \"width\": ")
            + QString::number(static_cast<qint64>(roundHalfAwayFromZero(m_width)))
            + QLatin1String(",\n");
    text += QLatin1String("  \"height\": ")
            + QString::number(static_cast<qint64>(roundHalfAwayFromZero(m_height)))
            + QLatin1String(",\n");
    text += QLatin1String("  \"showGrid\": ")
            + (m_showGrid ? QLatin1String("true") : QLatin1String("false")) + QLatin1String(",\n");
    text += QLatin1String("  \"penColor\": \"") + colourText(m_penColor) + QLatin1String("\",\n");
    text += QLatin1String("  \"penWidth\": ") + formatScratchJsonNumber(m_penWidth)
            + QLatin1String(",\n");
    // Either the asset or the strokes, never both. With an asset the strokes are absent from this
    // text, so toAssetJsonText has to be stored along with it or they are lost.
    if (m_assetSource) {
        text += QLatin1String("  \"asset\": \"") + *m_assetSource + QLatin1String("\"\n");
    } else {
        appendStrokeLines(text, m_strokes);
    }
    text += QLatin1Char('}');
    return text;
}

QString ScratchBoardDocument::toAssetJsonText() const
{
    QString text = QStringLiteral("{\n  \"version\": 1,\n");
    appendStrokeLines(text, m_strokes);
    text += QLatin1Char('}');
    return text;
}

ScratchBoardDocument ScratchBoardDocument::changed(
    const std::function<void(ScratchBoardDocument &)> &change) const
{
    ScratchBoardDocument board = *this;
    // Cleared before the change runs, so any edit of an invalid board gives a valid one, built on
    // the default values that board carries.
    board.m_errorMessage.reset();
    change(board);
    return board;
}

ScratchBoardDocument ScratchBoardDocument::withShowGrid(bool showGrid) const
{
    return changed([showGrid](ScratchBoardDocument &board) { board.m_showGrid = showGrid; });
}

ScratchBoardDocument ScratchBoardDocument::withPenColor(const QColor &color) const
{
    return changed([&color](ScratchBoardDocument &board) { board.m_penColor = color; });
}

ScratchBoardDocument ScratchBoardDocument::withPenWidth(double width) const
{
    return changed([width](ScratchBoardDocument &board) { board.m_penWidth = width; });
}

ScratchBoardDocument ScratchBoardDocument::withAssetSource(const QString &source) const
{
    return changed([&source](ScratchBoardDocument &board) { board.m_assetSource = source; });
}

ScratchBoardDocument ScratchBoardDocument::withStroke(const ScratchStroke &stroke) const
{
    return changed([&stroke](ScratchBoardDocument &board) { board.m_strokes.append(stroke); });
}

ScratchBoardDocument ScratchBoardDocument::withoutLastStroke() const
{
    return changed([](ScratchBoardDocument &board) {
        if (!board.m_strokes.isEmpty())
            board.m_strokes.removeLast();
    });
}

ScratchBoardDocument ScratchBoardDocument::withoutStrokeAt(qsizetype index) const
{
    return changed([index](ScratchBoardDocument &board) {
        // The emptiness check must come first, as the upper bound would be -1 without strokes.
        // Among three strokes, index 7 removes the last and -1 the first.
        if (!board.m_strokes.isEmpty())
            board.m_strokes.removeAt(std::clamp<qsizetype>(index, 0, board.m_strokes.size() - 1));
    });
}

ScratchBoardDocument ScratchBoardDocument::cleared() const
{
    // Only the strokes go; size, grid, pen settings and asset source stay.
    return changed([](ScratchBoardDocument &board) { board.m_strokes.clear(); });
}

// Changes this board itself, so whoever shares the object sees the new point without receiving
// another document. Without a stroke the point is dropped.
void ScratchBoardDocument::appendPointToLastStroke(const ScratchPoint &point)
{
    if (!m_strokes.isEmpty()) {
        m_strokes.last().points.append(point);
    }
}

ScratchBoardDocument ScratchBoardDocument::invalid(const QString &message)
{
    ScratchBoardDocument board;
    board.m_errorMessage = message;
    return board;
}

bool ScratchBoardDocument::isAcceptedAssetSource(const QString &source)
{
    // At least one character must follow the prefix, so "mk:" alone is refused, as is "mk:a:b" for
    // its second colon.
    static const QRegularExpression accepted(QStringLiteral("^mk:[^\\s/?#\"'<>:]+\\z"));
    return accepted.match(source).hasMatch();
}

ScratchBoardDocument ScratchBoardDocument::parse(const QString &source,
                                                 const ResolveAssetText &resolveAsset)
{
    // An empty block is a fresh board with default values, not an error.
    if (mkIsBlank(source)) {
        return {};
    }
    try {
        const MkJson value = mkJsonParse(source, QStringLiteral("scratch JSON"));
        if (!value.is_object()) {
            return invalid(QStringLiteral("Scratch JSON must be an object."));
        }
        ScratchBoardDocument board;
        board.m_width = positiveNumber(value, "width").value_or(640);
        board.m_height = positiveNumber(value, "height").value_or(360);
        board.m_penWidth = positiveNumber(value, "penWidth").value_or(3);
        if (const auto grid = value.find("showGrid"); grid != value.end() && grid->is_boolean()) {
            board.m_showGrid = grid->get<bool>();
        }
        board.m_penColor = colourOr(value, "penColor", board.m_penColor);
        if (const auto asset = value.find("asset"); asset != value.end() && asset->is_string()) {
            const QString text = QString::fromStdString(asset->get<std::string>());
            // A source in another form is ignored, not reported; the board then keeps its inline
            // strokes.
            if (isAcceptedAssetSource(text)) {
                board.m_assetSource = text;
            }
        }
        // Read even when an asset is named, as they are the fallback if it cannot be resolved.
        board.m_strokes = parseStrokes(value);
        if (board.m_assetSource) {
            // An empty resolver counts as an asset that was not found; calling it would throw.
            const std::optional<QString> assetText =
                resolveAsset ? resolveAsset(*board.m_assetSource) : std::nullopt;
            if (assetText) {
                const MkJson asset = mkJsonParse(*assetText, QStringLiteral("scratch JSON"));
                // The asset replaces the inline strokes even when it holds none, or is no object.
                board.m_strokes = asset.is_object() ? parseStrokes(asset) : QList<ScratchStroke>{};
            } else if (board.m_strokes.isEmpty()) {
                // An error only if there is nothing to show instead: with inline strokes present,
                // the board stays valid and keeps its asset source.
                return invalid(QLatin1String("Scratch asset not found: ") + *board.m_assetSource);
            }
        }
        return board;
    } catch (const std::exception &error) {
        // Reached for exceptions from the asset text as well as from the body. What was read so
        // far is discarded, and the board gets the default size.
        return invalid(QLatin1String("Could not parse scratch JSON: ")
                       + QString::fromUtf8(error.what()));
    }
}
