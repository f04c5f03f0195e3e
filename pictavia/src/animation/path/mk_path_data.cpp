/*
 * Converts, prints and hashes the commands of a path. Each kind of command is a small record, and
 * PathCommand holds one of them in a variant and picks the matching code with std::visit. The
 * records' toAbsolute methods add the current point to relative coordinates, and the two smooth
 * curves can also be rewritten as full curves by reflecting the previous command's control point.
 * Nothing here tracks the current point or the previous command: the caller passes them in, and
 * the methods return new values without changing the command.
 */
#include "pictavia/src/animation/path/mk_path_data.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include <QHash>

namespace {

// Merges several lambdas into one visitor by inheriting the call operator of each. A lambda for an
// exact type wins over a generic one, which isRelative() relies on.
template <class... Visitors>
struct PathOverloaded : Visitors...
{
    using Visitors::operator()...;
};
template <class... Visitors>
PathOverloaded(Visitors...) -> PathOverloaded<Visitors...>;

// 0 and -0 compare equal, so they must hash alike.
double pathHashable(double value)
{
    // The test is true for -0 as well, so both zeros leave as +0; other values pass unchanged.
    return value == 0 ? 0.0 : value;
}

QString pathPoint(double x, double y)
{
    return svgNumberText(x) + QLatin1Char(',') + svgNumberText(y);
}

QChar pathLetter(char upper, bool isRelative)
{
    // Relative commands use the lower-case letter: 'M' becomes 'm'.
    return QLatin1Char(isRelative ? char(upper - 'A' + 'a') : upper);
}

// The point 2 × current − control, the reflection of a control point about the current point.
std::pair<double, double> pathReflect(double controlX, double controlY, double currentX,
                                      double currentY)
{
    // A control at (80, 40) with the current point (100, 50) gives (120, 60).
    return {2 * currentX - controlX, 2 * currentY - controlY};
}

} // namespace

const ClosePathCommand ClosePathCommand::instance{};

// The current point is the one before this command runs. From (10, 20), a relative move of (5, 5)
// becomes an absolute one to (15, 25). An absolute command comes back as it is, so converting
// twice does no harm.
MoveToCommand MoveToCommand::toAbsolute(double currentX, double currentY) const
{
    return isRelative ? MoveToCommand{x + currentX, y + currentY, false} : *this;
}

LineToCommand LineToCommand::toAbsolute(double currentX, double currentY) const
{
    return isRelative ? LineToCommand{x + currentX, y + currentY, false} : *this;
}

// A horizontal line holds no y, so the current y is ignored; its end keeps the y of the point it
// starts from.
HorizontalLineToCommand HorizontalLineToCommand::toAbsolute(double currentX, double) const
{
    return isRelative ? HorizontalLineToCommand{x + currentX, false} : *this;
}

// The counterpart of the horizontal line: only the current y matters.
VerticalLineToCommand VerticalLineToCommand::toAbsolute(double, double currentY) const
{
    return isRelative ? VerticalLineToCommand{y + currentY, false} : *this;
}

ArcCommand ArcCommand::toAbsolute(double currentX, double currentY) const
{
    if (!isRelative) {
        return *this;
    }
    // Only the end point is a position. Radii, rotation and the two flags mean the same in either
    // form and are copied.
    return ArcCommand{rx, ry, xAxisRotation, largeArc, sweep, x + currentX, y + currentY, false};
}

CubicBezierCommand CubicBezierCommand::toAbsolute(double currentX, double currentY) const
{
    if (!isRelative) {
        return *this;
    }
    // Both control points and the end are measured from the point where the curve starts, not from
    // each other, so all three get the same offset.
    return CubicBezierCommand{x1 + currentX, y1 + currentY, x2 + currentX,
                              y2 + currentY, x + currentX,  y + currentY,
                              false};
}

SmoothCubicBezierCommand SmoothCubicBezierCommand::toAbsolute(double currentX,
                                                              double currentY) const
{
    if (!isRelative) {
        return *this;
    }
    // Only the second control point is stored; toCubicBezier works out the first.
    return SmoothCubicBezierCommand{x2 + currentX, y2 + currentY, x + currentX, y + currentY, false};
}

CubicBezierCommand SmoothCubicBezierCommand::toCubicBezier(const PathCommand *previous,
                                                           double currentX, double currentY) const
{
    // Without a previous cubic curve the first control point is the current point itself.
    std::pair<double, double> first{currentX, currentY};
    if (previous) {
        if (const auto *cubic = previous->as<CubicBezierCommand>()) {
            // Coordinates are used as stored, with no offset added, so the previous command's
            // control point must already be in the same coordinates as the current point.
            first = pathReflect(cubic->x2, cubic->y2, currentX, currentY);
        } else if (const auto *smooth = previous->as<SmoothCubicBezierCommand>()) {
            // A smooth cubic stores its own second control point, so a chain of them can be
            // followed without converting the earlier ones first.
            first = pathReflect(smooth->x2, smooth->y2, currentX, currentY);
        }
    }
    // The remaining coordinates and the relative flag are carried over unchanged.
    return CubicBezierCommand{first.first, first.second, x2, y2, x, y, isRelative};
}

QuadraticBezierCommand QuadraticBezierCommand::toAbsolute(double currentX, double currentY) const
{
    if (!isRelative) {
        return *this;
    }
    // The one control point and the end are both offsets from the curve's start.
    return QuadraticBezierCommand{x1 + currentX, y1 + currentY, x + currentX, y + currentY, false};
}

SmoothQuadraticBezierCommand SmoothQuadraticBezierCommand::toAbsolute(double currentX,
                                                                      double currentY) const
{
    return isRelative ? SmoothQuadraticBezierCommand{x + currentX, y + currentY, false} : *this;
}

// Reflects the control point of a previous quadratic curve; after any other command, or none, the
// control is the current point. A smooth quadratic stores no control point, so to continue a chain
// pass the QuadraticBezierCommand it was converted to, not the smooth command. As with the cubic
// form, coordinates are used as stored.
QuadraticBezierCommand SmoothQuadraticBezierCommand::toQuadraticBezier(const PathCommand *previous,
                                                                       double currentX,
                                                                       double currentY) const
{
    std::pair<double, double> control{currentX, currentY};
    if (previous) {
        if (const auto *quadratic = previous->as<QuadraticBezierCommand>()) {
            control = pathReflect(quadratic->x1, quadratic->y1, currentX, currentY);
        }
    }
    return QuadraticBezierCommand{control.first, control.second, x, y, isRelative};
}

bool PathCommand::isRelative() const
{
    // Closing a path has no coordinates to be relative, so it answers false; the generic lambda
    // reads the flag of the other records.
    return std::visit(PathOverloaded{[](const ClosePathCommand &) { return false; },
                                     [](const auto &record) { return record.isRelative; }},
                      m_record);
}

PathCommand PathCommand::toAbsolute(double currentX, double currentY) const
{
    // Every record type has a toAbsolute of its own, so one generic lambda serves. Wrapping the
    // result in PathCommand gives the visit a single return type.
    return std::visit(
        [&](const auto &record) { return PathCommand(record.toAbsolute(currentX, currentY)); },
        m_record);
}

QString PathCommand::toString() const
{
    // Writes the command in SVG path syntax: the letter's case carries the relative flag, commas
    // join the two numbers of a point and spaces separate the groups.
    return std::visit(
        PathOverloaded{
            [](const MoveToCommand &c) { return pathLetter('M', c.isRelative) + pathPoint(c.x, c.y); },
            [](const LineToCommand &c) { return pathLetter('L', c.isRelative) + pathPoint(c.x, c.y); },
            [](const HorizontalLineToCommand &c) {
                return pathLetter('H', c.isRelative) + svgNumberText(c.x);
            },
            [](const VerticalLineToCommand &c) {
                return pathLetter('V', c.isRelative) + svgNumberText(c.y);
            },
            [](const ArcCommand &c) {
                // The groups are radii, rotation, flags and end point, with the flags as 1 or 0: a
                // large arc without sweep prints "1,0".
                return pathLetter('A', c.isRelative) + pathPoint(c.rx, c.ry) + QLatin1Char(' ')
                       + svgNumberText(c.xAxisRotation) + QLatin1Char(' ')
                       + QLatin1Char(c.largeArc ? '1' : '0') + QLatin1Char(',')
                       + QLatin1Char(c.sweep ? '1' : '0') + QLatin1Char(' ') + pathPoint(c.x, c.y);
            },
            [](const ClosePathCommand &) { return QStringLiteral("Z"); },
            [](const CubicBezierCommand &c) {
                return pathLetter('C', c.isRelative) + pathPoint(c.x1, c.y1) + QLatin1Char(' ')
                       + pathPoint(c.x2, c.y2) + QLatin1Char(' ') + pathPoint(c.x, c.y);
            },
            [](const SmoothCubicBezierCommand &c) {
                return pathLetter('S', c.isRelative) + pathPoint(c.x2, c.y2) + QLatin1Char(' ')
                       + pathPoint(c.x, c.y);
            },
            [](const QuadraticBezierCommand &c) {
                return pathLetter('Q', c.isRelative) + pathPoint(c.x1, c.y1) + QLatin1Char(' ')
                       + pathPoint(c.x, c.y);
            },
            [](const SmoothQuadraticBezierCommand &c) {
                return pathLetter('T', c.isRelative) + pathPoint(c.x, c.y);
            }},
        m_record);
}

std::size_t PathCommand::hashCode() const
{
    // The variant's index seeds the hash, so a move and a line to the same point, or H 5 and V 5,
    // start from different seeds. It follows the order of the variant's types, so reordering them
    // changes the hashes.
    const std::size_t kind = m_record.index();
    return std::visit(
        PathOverloaded{
            [&](const MoveToCommand &c) {
                return qHashMulti(kind, pathHashable(c.x), pathHashable(c.y), c.isRelative);
            },
            [&](const LineToCommand &c) {
                return qHashMulti(kind, pathHashable(c.x), pathHashable(c.y), c.isRelative);
            },
            [&](const HorizontalLineToCommand &c) {
                return qHashMulti(kind, pathHashable(c.x), c.isRelative);
            },
            [&](const VerticalLineToCommand &c) {
                return qHashMulti(kind, pathHashable(c.y), c.isRelative);
            },
            [&](const ArcCommand &c) {
                // The flags are hashed as they are; only the doubles have two forms of zero.
                return qHashMulti(kind, pathHashable(c.rx), pathHashable(c.ry),
                                  pathHashable(c.xAxisRotation), c.largeArc, c.sweep,
                                  pathHashable(c.x), pathHashable(c.y), c.isRelative);
            },
            [&](const ClosePathCommand &) { return qHash(kind); },
            [&](const CubicBezierCommand &c) {
                return qHashMulti(kind, pathHashable(c.x1), pathHashable(c.y1), pathHashable(c.x2),
                                  pathHashable(c.y2), pathHashable(c.x), pathHashable(c.y),
                                  c.isRelative);
            },
            [&](const SmoothCubicBezierCommand &c) {
                return qHashMulti(kind, pathHashable(c.x2), pathHashable(c.y2), pathHashable(c.x),
                                  pathHashable(c.y), c.isRelative);
            },
            [&](const QuadraticBezierCommand &c) {
                return qHashMulti(kind, pathHashable(c.x1), pathHashable(c.y1), pathHashable(c.x),
                                  pathHashable(c.y), c.isRelative);
            },
            [&](const SmoothQuadraticBezierCommand &c) {
                return qHashMulti(kind, pathHashable(c.x), pathHashable(c.y), c.isRelative);
            }},
        m_record);
}
