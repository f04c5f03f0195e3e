#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <type_traits>
#include <variant>

// The vocabulary of SVG path data: one record per drawing command, keeping the letter's absolute
// or relative sense. The painter, hit testing, motion paths and path morphing all read these.
// Records are small values compared field by field (numerically, so a field that is not a
// number never compares equal); `toAbsolute` adds the current point to the coordinates of a
// relative record and gives an absolute record back unchanged.

class PathCommand;

struct MoveToCommand
{
    double x = 0;
    double y = 0;
    bool isRelative = false;

    MoveToCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const MoveToCommand &) const = default;
};

struct LineToCommand
{
    double x = 0;
    double y = 0;
    bool isRelative = false;

    LineToCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const LineToCommand &) const = default;
};

struct HorizontalLineToCommand
{
    double x = 0;
    bool isRelative = false;

    HorizontalLineToCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const HorizontalLineToCommand &) const = default;
};

struct VerticalLineToCommand
{
    double y = 0;
    bool isRelative = false;

    VerticalLineToCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const VerticalLineToCommand &) const = default;
};

// Radii are kept as written, negative and zero included; drawing and normalisation correct them.
struct ArcCommand
{
    double rx = 0;
    double ry = 0;
    // Degrees.
    double xAxisRotation = 0;
    bool largeArc = false;
    bool sweep = false;
    double x = 0;
    double y = 0;
    bool isRelative = false;

    // Only the end point moves; radii, rotation and flags are copied.
    ArcCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const ArcCommand &) const = default;
};

// Has no fields, so every close command equals every other; `instance` is the one to use.
struct ClosePathCommand
{
    static const ClosePathCommand instance;

    ClosePathCommand toAbsolute(double, double) const { return *this; }
    bool operator==(const ClosePathCommand &) const = default;
};

struct CubicBezierCommand
{
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    double x = 0;
    double y = 0;
    bool isRelative = false;

    CubicBezierCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const CubicBezierCommand &) const = default;
};

struct SmoothCubicBezierCommand
{
    double x2 = 0;
    double y2 = 0;
    double x = 0;
    double y = 0;
    bool isRelative = false;

    SmoothCubicBezierCommand toAbsolute(double currentX, double currentY) const;
    // The explicit form: the first control point reflects the previous cubic's (or smooth
    // cubic's) second control point about the current point, else is the current point. The
    // previous command's stored point is used as it is and this command's coordinates are
    // copied, so a caller with relative commands makes the result absolute itself.
    CubicBezierCommand toCubicBezier(const PathCommand *previous, double currentX,
                                     double currentY) const;
    bool operator==(const SmoothCubicBezierCommand &) const = default;
};

struct QuadraticBezierCommand
{
    double x1 = 0;
    double y1 = 0;
    double x = 0;
    double y = 0;
    bool isRelative = false;

    QuadraticBezierCommand toAbsolute(double currentX, double currentY) const;
    bool operator==(const QuadraticBezierCommand &) const = default;
};

struct SmoothQuadraticBezierCommand
{
    double x = 0;
    double y = 0;
    bool isRelative = false;

    SmoothQuadraticBezierCommand toAbsolute(double currentX, double currentY) const;
    // The explicit form: the control point reflects the previous quadratic's control point about
    // the current point, else is the current point. A caller that chains T commands passes the
    // quadratic made for the previous T as `previous`.
    QuadraticBezierCommand toQuadraticBezier(const PathCommand *previous, double currentX,
                                             double currentY) const;
    bool operator==(const SmoothQuadraticBezierCommand &) const = default;
};

// One command of any of the ten kinds, held by value.
class PathCommand
{
public:
    using Record = std::variant<MoveToCommand, LineToCommand, HorizontalLineToCommand,
                                VerticalLineToCommand, ArcCommand, ClosePathCommand,
                                CubicBezierCommand, SmoothCubicBezierCommand,
                                QuadraticBezierCommand, SmoothQuadraticBezierCommand>;

    PathCommand() : m_record(ClosePathCommand::instance) {}
    template <typename T>
        requires std::is_constructible_v<Record, T>
    PathCommand(T record) : m_record(std::move(record))
    {
    }

    const Record &record() const { return m_record; }
    // The record when it is of kind T, else nullptr.
    template <typename T>
    const T *as() const
    {
        return std::get_if<T>(&m_record);
    }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(m_record);
    }

    // False for the close command, which has no coordinates.
    bool isRelative() const;
    PathCommand toAbsolute(double currentX, double currentY) const;
    // The letter (lower case when relative) and the numbers: "M10.0,20.0", "h3.5",
    // "C1.0,2.0 3.0,4.0 5.0,6.0", "A5.0,5.0 0.0 1,0 10.0,0.0", "Z".
    QString toString() const;
    // Consistent with ==: 0 and -0 hash alike.
    std::size_t hashCode() const;

    bool operator==(const PathCommand &other) const { return m_record == other.m_record; }

private:
    Record m_record;
};

inline std::size_t qHash(const PathCommand &command, std::size_t seed = 0)
{
    return command.hashCode() ^ seed;
}

using PathCommandList = QList<PathCommand>;
