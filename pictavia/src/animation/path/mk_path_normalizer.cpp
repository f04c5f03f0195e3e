#include "pictavia/src/animation/path/mk_path_normalizer.h"

#include "foundation/mk_exceptions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPathPi = 3.141592653589793;

} // namespace

std::optional<NormalizedPathPair> PathNormalizer::normalize(const PathCommandList &from,
                                                            const PathCommandList &to)
{
    NormalizedPathPair pair{normalizeSingle(from), normalizeSingle(to)};
    if (pair.from.size() != pair.to.size()) {
        return std::nullopt;
    }
    return pair;
}

CubicBezierCommand PathNormalizer::lineToCubic(double toX, double toY, double fromX, double fromY)
{
    const double dx = toX - fromX;
    const double dy = toY - fromY;
    return CubicBezierCommand{fromX + dx / 3, fromY + dy / 3, fromX + 2 * dx / 3,
                              fromY + 2 * dy / 3, toX, toY, false};
}

PathCommandList PathNormalizer::normalizeSingle(const PathCommandList &commands)
{
    PathCommandList out;
    if (commands.isEmpty()) {
        return out;
    }
    out.reserve(commands.size() + commands.size() / 2);
    double currentX = 0;
    double currentY = 0;
    double startX = 0;
    double startY = 0;
    // The quadratic control point of the previous segment when it was a Q or a T.
    double quadraticX = 0;
    double quadraticY = 0;
    const PathCommand *previous = nullptr;
    PathCommand previousAbsolute;

    auto appendQuadratic = [&](double controlX, double controlY, double x, double y) {
        out.append(CubicBezierCommand{currentX + 2.0 / 3.0 * (controlX - currentX),
                                      currentY + 2.0 / 3.0 * (controlY - currentY),
                                      x + 2.0 / 3.0 * (controlX - x), y + 2.0 / 3.0 * (controlY - y),
                                      x, y, false});
        quadraticX = controlX;
        quadraticY = controlY;
        currentX = x;
        currentY = y;
    };
    auto appendLine = [&](double x, double y) {
        out.append(lineToCubic(x, y, currentX, currentY));
        currentX = x;
        currentY = y;
    };

    for (const PathCommand &command : commands) {
        const PathCommand absolute = command.toAbsolute(currentX, currentY);
        const PathCommand::Record &record = absolute.record();
        if (const auto *move = std::get_if<MoveToCommand>(&record)) {
            out.append(absolute);
            startX = currentX = move->x;
            startY = currentY = move->y;
        } else if (const auto *line = std::get_if<LineToCommand>(&record)) {
            appendLine(line->x, line->y);
        } else if (const auto *horizontal = std::get_if<HorizontalLineToCommand>(&record)) {
            appendLine(horizontal->x, currentY);
        } else if (const auto *vertical = std::get_if<VerticalLineToCommand>(&record)) {
            appendLine(currentX, vertical->y);
        } else if (const auto *cubic = std::get_if<CubicBezierCommand>(&record)) {
            out.append(absolute);
            currentX = cubic->x;
            currentY = cubic->y;
        } else if (const auto *smooth = std::get_if<SmoothCubicBezierCommand>(&record)) {
            out.append(smooth->toCubicBezier(previous, currentX, currentY));
            currentX = smooth->x;
            currentY = smooth->y;
        } else if (const auto *quadratic = std::get_if<QuadraticBezierCommand>(&record)) {
            appendQuadratic(quadratic->x1, quadratic->y1, quadratic->x, quadratic->y);
        } else if (const auto *smoothQuadratic = std::get_if<SmoothQuadraticBezierCommand>(&record)) {
            double controlX = currentX;
            double controlY = currentY;
            if (previous
                && (previous->is<QuadraticBezierCommand>()
                    || previous->is<SmoothQuadraticBezierCommand>())) {
                controlX = 2 * currentX - quadraticX;
                controlY = 2 * currentY - quadraticY;
            }
            appendQuadratic(controlX, controlY, smoothQuadratic->x, smoothQuadratic->y);
        } else if (const auto *arc = std::get_if<ArcCommand>(&record)) {
            const qsizetype before = out.size();
            arcToCubics(*arc, currentX, currentY, out);
            if (out.size() > before) {
                const CubicBezierCommand &last = *out.constLast().as<CubicBezierCommand>();
                currentX = last.x;
                currentY = last.y;
            }
        } else {
            // A close; a coordinate that is not a number counts as away from the start.
            if (!(currentX == startX && currentY == startY)) {
                out.append(lineToCubic(startX, startY, currentX, currentY));
            }
            out.append(absolute);
            currentX = startX;
            currentY = startY;
        }
        previousAbsolute = absolute;
        previous = &previousAbsolute;
    }
    return out;
}

void PathNormalizer::arcToCubics(const ArcCommand &arc, double x1, double y1, PathCommandList &out,
                                 int piecesPerQuarter)
{
    const double x2 = arc.x;
    const double y2 = arc.y;
    if (arc.rx == 0 || arc.ry == 0) {
        out.append(lineToCubic(x2, y2, x1, y1));
        return;
    }
    if (x1 == x2 && y1 == y2) {
        return;
    }
    // The endpoint-to-centre conversion of the SVG implementation notes.
    double rx = std::abs(arc.rx);
    double ry = std::abs(arc.ry);
    const double phi = arc.xAxisRotation * kPathPi / 180;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    const double halfDx = (x1 - x2) / 2;
    const double halfDy = (y1 - y2) / 2;
    const double x1p = cosPhi * halfDx + sinPhi * halfDy;
    const double y1p = -sinPhi * halfDx + cosPhi * halfDy;

    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    double v = 0;
    if (lambda > 1) {
        // Radii grown just enough put the centre on the chord: v is exactly 0. Computing it would
        // leave a rounding residue whose square root (1e-8) bends a half turn past the half.
        const double scale = std::sqrt(lambda);
        rx *= scale;
        ry *= scale;
    } else {
        const double rx2 = rx * rx;
        const double ry2 = ry * ry;
        v = (rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / (rx2 * y1p * y1p + ry2 * x1p * x1p);
        if (v < 0) {
            v = 0;
        }
    }
    double c = std::sqrt(v);
    if (arc.largeArc == arc.sweep) {
        c = -c;
    }
    const double cxp = c * rx * y1p / ry;
    const double cyp = -c * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2;

    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double wx = (-x1p - cxp) / rx;
    const double wy = (-y1p - cyp) / ry;
    // The angles of u and from u to w. The arc cosines of the textbook form lose half the digits
    // near a half turn (a radius scaled up to fit always gives one): an argument off by one unit
    // in the last place moves the angle by 1.5e-8 and the end point with it. atan2 gives the same
    // angles at full precision and cannot leave its domain, so nothing needs clamping.
    const double theta1 = std::atan2(uy, ux);
    double deltaTheta = std::atan2(ux * wy - uy * wx, ux * wx + uy * wy);
    if (arc.sweep && deltaTheta < 0) {
        deltaTheta += 2 * kPathPi;
    } else if (!arc.sweep && deltaTheta > 0) {
        deltaTheta -= 2 * kPathPi;
    }
    if (!std::isfinite(deltaTheta)) {
        // Never cast NaN to a count: the arc's numbers overflowed somewhere above.
        throw MkFormatException(
            QStringLiteral("Cannot convert an arc to curves: its sweep angle is not a number"));
    }
    if (deltaTheta == 0) {
        return;
    }
    // At most a quarter turn a piece; |Δθ| is at most 2π here, so at most four pieces. A sweep
    // that rounding carries a hair past a whole number of quarters (every half turn of a scaled
    // radius is one) keeps that number instead of gaining a sliver of a piece.
    const double quarters = std::abs(deltaTheta) / (kPathPi / 2);
    const int pieces = std::max(1, int(std::ceil(quarters - 1e-9))) * std::clamp(piecesPerQuarter, 1, 16);
    const double delta = deltaTheta / pieces;
    const double halfTangent = std::tan(delta / 2);
    const double alpha = std::sin(delta) * (std::sqrt(4 + 3 * halfTangent * halfTangent) - 1) / 3;
    auto onEllipse = [&](double a, double b, double &x, double &y) {
        x = cx + cosPhi * rx * a - sinPhi * ry * b;
        y = cy + sinPhi * rx * a + cosPhi * ry * b;
    };
    for (int index = 0; index < pieces; ++index) {
        const double theta = theta1 + index * delta;
        const double thetaEnd = theta + delta;
        const double cosStart = std::cos(theta);
        const double sinStart = std::sin(theta);
        const double cosEnd = std::cos(thetaEnd);
        const double sinEnd = std::sin(thetaEnd);
        CubicBezierCommand cubic;
        onEllipse(cosStart - alpha * sinStart, sinStart + alpha * cosStart, cubic.x1, cubic.y1);
        onEllipse(cosEnd + alpha * sinEnd, sinEnd - alpha * cosEnd, cubic.x2, cubic.y2);
        onEllipse(cosEnd, sinEnd, cubic.x, cubic.y);
        out.append(cubic);
    }
}
