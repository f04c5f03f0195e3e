#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"

#include "foundation/mk_json.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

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
    static const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}\\z"));
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return fallback;
    }
    const QString text = QString::fromStdString(found->get<std::string>());
    return colour.match(text).hasMatch() ? QColor(text) : fallback;
}

std::optional<ScratchPoint> parsePoint(const MkJson &value)
{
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

ScratchStroke parseStroke(const MkJson &value)
{
    ScratchStroke stroke;
    if (!value.is_object()) {
        return stroke;
    }
    if (const auto points = value.find("points"); points != value.end() && points->is_array()) {
        for (const MkJson &point : *points) {
            if (const auto parsed = parsePoint(point)) {
                stroke.points.append(*parsed);
            }
        }
    }
    if (const auto tool = value.find("tool");
        tool != value.end() && tool->is_string() && tool->get<std::string>() == "erase") {
        stroke.tool = ScratchTool::eraser;
    }
    stroke.color = colourOr(value, "color", stroke.color);
    stroke.width = positiveNumber(value, "width").value_or(3);
    return stroke;
}

QList<ScratchStroke> parseStrokes(const MkJson &object)
{
    QList<ScratchStroke> strokes;
    if (const auto found = object.find("strokes"); found != object.end() && found->is_array()) {
        for (const MkJson &stroke : *found) {
            strokes.append(parseStroke(stroke));
        }
    }
    return strokes;
}

} // namespace

ScratchBoardDocument ScratchBoardDocument::invalid(const QString &message)
{
    ScratchBoardDocument board;
    board.m_errorMessage = message;
    return board;
}

bool ScratchBoardDocument::isAcceptedAssetSource(const QString &source)
{
    static const QRegularExpression accepted(QStringLiteral("^mk:[^\\s/?#\"'<>:]+\\z"));
    return accepted.match(source).hasMatch();
}

ScratchBoardDocument ScratchBoardDocument::parse(const QString &source,
                                                 const ResolveAssetText &resolveAsset)
{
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
            if (isAcceptedAssetSource(text)) {
                board.m_assetSource = text;
            }
        }
        board.m_strokes = parseStrokes(value);
        if (board.m_assetSource) {
            const std::optional<QString> assetText =
                resolveAsset ? resolveAsset(*board.m_assetSource) : std::nullopt;
            if (assetText) {
                const MkJson asset = mkJsonParse(*assetText, QStringLiteral("scratch JSON"));
                board.m_strokes = asset.is_object() ? parseStrokes(asset) : QList<ScratchStroke>{};
            } else if (board.m_strokes.isEmpty()) {
                return invalid(QLatin1String("Scratch asset not found: ") + *board.m_assetSource);
            }
        }
        return board;
    } catch (const std::exception &error) {
        return invalid(QLatin1String("Could not parse scratch JSON: ")
                       + QString::fromUtf8(error.what()));
    }
}
