#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/path/mk_path_data.h"
#include "pictavia/src/animation/path/mk_path_normalizer.h"
#include "pictavia/src/animation/path/mk_path_parser.h"
#include "foundation/mk_text.h"

#include <QCache>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace {

// Same length and, place by place, the same command letter (either case).
bool canBlendPaths(const PathCommandList &from, const PathCommandList &to)
{
    if (from.size() != to.size()) {
        return false;
    }
    for (qsizetype index = 0; index < from.size(); ++index) {
        if (from[index].record().index() != to[index].record().index()) {
            return false;
        }
    }
    return true;
}

// Normalised commands are moves, cubics and closes; any other pairing keeps the first.
PathCommand interpolatePathCommand(const PathCommand &from, const PathCommand &to, double t)
{
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    const auto *fromMove = from.as<MoveToCommand>();
    const auto *toMove = to.as<MoveToCommand>();
    if (fromMove && toMove) {
        return MoveToCommand{mix(fromMove->x, toMove->x), mix(fromMove->y, toMove->y), false};
    }
    const auto *fromCubic = from.as<CubicBezierCommand>();
    const auto *toCubic = to.as<CubicBezierCommand>();
    if (fromCubic && toCubic) {
        return CubicBezierCommand{mix(fromCubic->x1, toCubic->x1), mix(fromCubic->y1, toCubic->y1),
                                  mix(fromCubic->x2, toCubic->x2), mix(fromCubic->y2, toCubic->y2),
                                  mix(fromCubic->x, toCubic->x),   mix(fromCubic->y, toCubic->y),
                                  false};
    }
    return from;
}

void appendPathPoint(QString &text, double x, double y)
{
    appendInterpolatorFixedText(text, x);
    text += QLatin1Char(',');
    appendInterpolatorFixedText(text, y);
}

QString pathCommandsToString(const PathCommandList &commands)
{
    QString text;
    text.reserve(commands.size() * 64);
    for (const PathCommand &command : commands) {
        if (const auto *move = command.as<MoveToCommand>()) {
            text += QLatin1Char('M');
            appendPathPoint(text, move->x, move->y);
            text += QLatin1Char(' ');
        } else if (const auto *cubic = command.as<CubicBezierCommand>()) {
            text += QLatin1Char('C');
            appendPathPoint(text, cubic->x1, cubic->y1);
            text += QLatin1Char(' ');
            appendPathPoint(text, cubic->x2, cubic->y2);
            text += QLatin1Char(' ');
            appendPathPoint(text, cubic->x, cubic->y);
            text += QLatin1Char(' ');
        } else if (command.is<ClosePathCommand>()) {
            text += QLatin1StringView("Z ");
        }
    }
    return mkTrim(text);
}

// Characters of path text whose normalised pairs are kept, per thread.
constexpr qsizetype kPathMorphMemoCharacters = 1024 * 1024;

// The two texts normalised for morphing; none when they do not morph into each other. A morph
// asks for the same two texts on every frame, and parsing and normalising them was most of its
// cost, so the pairs are kept, the least recently used dropped first.
std::optional<NormalizedPathPair> normalizedPathMorph(const QString &from, const QString &to)
{
    using Key = std::pair<QString, QString>;
    thread_local QCache<Key, std::optional<NormalizedPathPair>> memo(kPathMorphMemoCharacters);
    Key key(from, to);
    if (const std::optional<NormalizedPathPair> *known = memo.object(key)) {
        return *known;
    }
    std::optional<NormalizedPathPair> normalized;
    try {
        const PathCommandList fromCommands = PathParser::parse(from);
        const PathCommandList toCommands = PathParser::parse(to);
        if (canBlendPaths(fromCommands, toCommands)) {
            // None when arcs became different numbers of cubics on the two sides.
            normalized = PathNormalizer::normalize(fromCommands, toCommands);
        }
    } catch (const std::exception &) {
        normalized.reset();
    }
    const qsizetype cost = from.size() + to.size() + 1;
    memo.insert(std::move(key), new std::optional<NormalizedPathPair>(normalized), cost);
    return normalized;
}

} // namespace

QString Interpolators::interpolatePathValue(const QVariant &a, const QVariant &b, double t)
{
    const QString from = svgValueText(a);
    const QString to = svgValueText(b);
    const QString discrete = t < 0.5 ? from : to;
    if (from.isEmpty() || to.isEmpty()) {
        return discrete;
    }
    const double progress = std::clamp(std::isnan(t) ? 1.0 : t, 0.0, 1.0);
    const std::optional<NormalizedPathPair> normalized = normalizedPathMorph(from, to);
    if (!normalized) {
        return discrete;
    }
    PathCommandList blended;
    blended.reserve(normalized->from.size());
    for (qsizetype index = 0; index < normalized->from.size(); ++index) {
        blended.append(interpolatePathCommand(normalized->from[index], normalized->to[index], progress));
    }
    return pathCommandsToString(blended);
}
