#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/mk_path_data.h"
#include "pictavia/src/animation/mk_path_normalizer.h"
#include "pictavia/src/animation/mk_path_parser.h"
#include "foundation/mk_text.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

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

QString pathCommandsToString(const PathCommandList &commands)
{
    const auto point = [](double x, double y) {
        return interpolatorFixedText(x) + QLatin1Char(',') + interpolatorFixedText(y);
    };
    QString text;
    for (const PathCommand &command : commands) {
        if (const auto *move = command.as<MoveToCommand>()) {
            text += QLatin1Char('M') + point(move->x, move->y) + QLatin1Char(' ');
        } else if (const auto *cubic = command.as<CubicBezierCommand>()) {
            text += QLatin1Char('C') + point(cubic->x1, cubic->y1) + QLatin1Char(' ')
                    + point(cubic->x2, cubic->y2) + QLatin1Char(' ') + point(cubic->x, cubic->y)
                    + QLatin1Char(' ');
        } else if (command.is<ClosePathCommand>()) {
            text += QStringLiteral("Z ");
        }
    }
    return mkTrim(text);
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
    std::optional<NormalizedPathPair> normalized;
    try {
        const PathCommandList fromCommands = PathParser::parse(from);
        const PathCommandList toCommands = PathParser::parse(to);
        if (!canBlendPaths(fromCommands, toCommands)) {
            return discrete;
        }
        // None when arcs became different numbers of cubics on the two sides.
        normalized = PathNormalizer::normalize(fromCommands, toCommands);
    } catch (const std::exception &) {
        return discrete;
    }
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
