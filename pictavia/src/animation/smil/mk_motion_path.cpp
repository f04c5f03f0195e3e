/*
 * Turns path data into a measured outline once, at construction, and then answers where a progress
 * from 0 to 1 lies on it and in which direction the path runs there, in radians. Parsing makes
 * each command absolute and draws it into a painter path, whose contours are then measured. A
 * query turns progress into a distance, walks the contours to the one holding it and smooths the
 * direction near contour ends. Key points only remap progress before that same query. Data that
 * cannot be drawn leaves an empty outline.
 */
#include "pictavia/src/animation/smil/mk_motion_path.h"

#include "pictavia/src/animation/path/mk_path_normalizer.h"
#include "pictavia/src/animation/path/mk_path_parser.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QLineF>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace {

// Below this a length is no length: a point, not a direction.
constexpr double kMotionPathMinLength = 0.001;

double motionPathAngleOf(QPointF direction)
{
    return std::atan2(direction.y(), direction.x());
}

// Brings an angle into the range from -pi to pi, both ends included.
double motionPathWrapAngle(double angle)
{
    constexpr double pi = std::numbers::pi;
    while (angle > pi) {
        angle -= 2 * pi;
    }
    while (angle < -pi) {
        angle += 2 * pi;
    }
    return angle;
}

bool motionPathIsFinite(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// An SVG endpoint arc: a zero radius is a line, an arc ending where it starts draws nothing.
// Throws MkFormatException for numbers too large to find the arc's sweep.
void motionPathAppendArc(QPainterPath &path, const ArcCommand &arc, double currentX,
                         double currentY)
{
    // This test comes first, so an arc with a zero radius takes the line branch even when it ends
    // where it starts.
    if (arc.rx == 0 || arc.ry == 0) {
        path.lineTo(arc.x, arc.y);
        return;
    }
    if (arc.x == currentX && arc.y == currentY) {
        return;
    }
    // Negative radii count by their size. The end point was made absolute by the caller, so the
    // flag is cleared to match.
    ArcCommand absolute = arc;
    absolute.rx = std::abs(arc.rx);
    absolute.ry = std::abs(arc.ry);
    absolute.isRelative = false;
    PathCommandList cubics;
    // Eighth turns, as the painter draws arcs: motion follows the drawn outline.
    PathNormalizer::arcToCubics(absolute, currentX, currentY, cubics, 2);
    for (const PathCommand &command : std::as_const(cubics)) {
        if (const auto *cubic = command.as<CubicBezierCommand>()) {
            path.cubicTo(cubic->x1, cubic->y1, cubic->x2, cubic->y2, cubic->x, cubic->y);
        }
    }
}

} // namespace

MotionPath::MotionPath(const QString &pathData)
    : MotionPath(parsePath(pathData))
{}

// Only the commands are moved out of the outline; its path and start point are still intact when
// the later members read them.
MotionPath::MotionPath(Outline outline)
    : m_commands(std::move(outline.commands))
    , m_measure(outline.path)
    , m_startPoint(outline.startPoint)
{
    m_totalLength = m_measure.totalLength();
    // Finite coordinates can still add up to an infinite length. Zero makes getPointAtTime stay at
    // the start point instead of computing with infinity.
    if (!std::isfinite(m_totalLength)) {
        m_totalLength = 0;
    }
}

// The result is all or nothing: one command that fails or is not finite discards the whole
// outline, including what was drawn before it.
MotionPath::Outline MotionPath::parsePath(const QString &pathData)
{
    Outline outline;
    try {
        outline.commands = PathParser::parse(pathData);
    } catch (const std::exception &) {
        return {};
    }
    double currentX = 0;
    double currentY = 0;
    double startX = 0;
    double startY = 0;
    // The previous command as drawn, absolute: smooth curves mirror its control point.
    PathCommand previous;
    bool hasPrevious = false;
    try {
        for (const PathCommand &command : std::as_const(outline.commands)) {
            // The order matters: the command is made absolute first, because a smooth curve can
            // only mirror a previous control point given in the same coordinates.
            PathCommand absolute = command.toAbsolute(currentX, currentY);
            if (const auto *smooth = absolute.as<SmoothCubicBezierCommand>()) {
                absolute = smooth->toCubicBezier(hasPrevious ? &previous : nullptr, currentX, currentY);
            } else if (const auto *smoothQuadratic = absolute.as<SmoothQuadraticBezierCommand>()) {
                absolute = smoothQuadratic->toQuadraticBezier(hasPrevious ? &previous : nullptr,
                                                              currentX, currentY);
            }
            if (const auto *move = absolute.as<MoveToCommand>()) {
                if (!motionPathIsFinite(move->x, move->y)) {
                    return {};
                }
                outline.path.moveTo(move->x, move->y);
                // Only the first move sets the start point; later moves begin new subpaths and
                // leave it alone.
                if (!outline.startPoint) {
                    outline.startPoint = QPointF(move->x, move->y);
                }
                // The subpath start is kept beside the current point because a close returns to
                // it.
                currentX = startX = move->x;
                currentY = startY = move->y;
            } else if (absolute.is<ClosePathCommand>()) {
                // After a close, the next relative command counts from the subpath start: in M10
                // 10 h20 v20 z l5 0 the last line ends at 15,10.
                outline.path.closeSubpath();
                currentX = startX;
                currentY = startY;
            } else {
                // The end starts out as the current point, so a horizontal line keeps its y and a
                // vertical line its x.
                double endX = currentX;
                double endY = currentY;
                if (const auto *line = absolute.as<LineToCommand>()) {
                    endX = line->x;
                    endY = line->y;
                } else if (const auto *horizontal = absolute.as<HorizontalLineToCommand>()) {
                    endX = horizontal->x;
                } else if (const auto *vertical = absolute.as<VerticalLineToCommand>()) {
                    endY = vertical->y;
                } else if (const auto *cubic = absolute.as<CubicBezierCommand>()) {
                    // Control points are tested here and end points further down, both before
                    // anything of this command reaches the path.
                    if (!motionPathIsFinite(cubic->x1, cubic->y1)
                        || !motionPathIsFinite(cubic->x2, cubic->y2)) {
                        return {};
                    }
                    endX = cubic->x;
                    endY = cubic->y;
                } else if (const auto *quadratic = absolute.as<QuadraticBezierCommand>()) {
                    if (!motionPathIsFinite(quadratic->x1, quadratic->y1)) {
                        return {};
                    }
                    endX = quadratic->x;
                    endY = quadratic->y;
                } else if (const auto *arc = absolute.as<ArcCommand>()) {
                    endX = arc->x;
                    endY = arc->y;
                }
                // The path object refuses points that are not finite: such data cannot be drawn.
                if (!motionPathIsFinite(endX, endY)) {
                    return {};
                }
                if (const auto *cubic = absolute.as<CubicBezierCommand>()) {
                    outline.path.cubicTo(cubic->x1, cubic->y1, cubic->x2, cubic->y2, endX, endY);
                } else if (const auto *quadratic = absolute.as<QuadraticBezierCommand>()) {
                    outline.path.quadTo(quadratic->x1, quadratic->y1, endX, endY);
                } else if (const auto *arc = absolute.as<ArcCommand>()) {
                    // The arc needs the point it starts from, so the current point may only be
                    // moved on after drawing.
                    motionPathAppendArc(outline.path, *arc, currentX, currentY);
                } else {
                    outline.path.lineTo(endX, endY);
                }
                currentX = endX;
                currentY = endY;
            }
            // A smooth curve is stored in its expanded form, so a second smooth curve after it
            // finds a full control point to mirror.
            previous = absolute;
            hasPrevious = true;
        }
    } catch (const std::exception &) {
        // Among others, this catches the exception motionPathAppendArc throws for oversized
        // numbers.
        return {};
    }
    return outline;
}

// No angle is given when the measure has no tangent there; callers then keep the angle they have
// or try another contour.
std::optional<double> MotionPath::contourStartAngle(int contour) const
{
    const std::optional<QPointF> tangent = m_measure.tangentAt(contour, 0);
    return tangent ? std::optional<double>(motionPathAngleOf(*tangent)) : std::nullopt;
}

std::optional<double> MotionPath::contourEndAngle(int contour) const
{
    const std::optional<QPointF> tangent = m_measure.tangentAt(contour, m_measure.length(contour));
    return tangent ? std::optional<double>(motionPathAngleOf(*tangent)) : std::nullopt;
}

// Gives a contour too short to have a direction of its own that of a neighbour: the start of the
// next one first, then the end of the previous one. It looks only one contour each way and answers
// 0 when neither helps.
double MotionPath::angleFromAdjacentSegment(int contour) const
{
    if (contour + 1 < m_measure.contourCount()
        && m_measure.length(contour + 1) > kMotionPathMinLength) {
        if (const std::optional<double> next = contourStartAngle(contour + 1)) {
            return *next;
        }
    }
    if (contour > 0 && m_measure.length(contour - 1) > kMotionPathMinLength) {
        if (const std::optional<double> previous = contourEndAngle(contour - 1)) {
            return *previous;
        }
    }
    return 0;
}

// Softens the turn between contours: in the first and last hundredth of a contour the angle is
// averaged with that of the neighbour it touches. For a length of 200 that means distances below 2
// and above 198. The start of the first contour and the end of the last have no neighbour and keep
// their own angle.
double MotionPath::averagedAngle(int contour, double distance, double length, double angle) const
{
    if (distance < 0.01 * length && contour > 0) {
        if (const std::optional<double> previous = contourEndAngle(contour - 1)) {
            return averageAngles(*previous, angle);
        }
        return angle;
    }
    if (distance > 0.99 * length && contour + 1 < m_measure.contourCount()) {
        if (const std::optional<double> next = contourStartAngle(contour + 1)) {
            return averageAngles(angle, *next);
        }
    }
    return angle;
}

// Takes the mean along the shorter way round. In degrees, 170 and -170 differ by 340, so the
// negative one becomes 190 and the mean is 180, not 0. For -100 and 150 the mean is 205, which the
// last wrap turns into -155.
double MotionPath::averageAngles(double first, double second)
{
    first = motionPathWrapAngle(first);
    second = motionPathWrapAngle(second);
    // Both angles lie between -pi and pi, so a difference above pi means exactly one of them is
    // negative.
    if (std::abs(first - second) > std::numbers::pi) {
        (first < 0 ? first : second) += 2 * std::numbers::pi;
    }
    return motionPathWrapAngle((first + second) / 2);
}

MotionPathPoint MotionPath::getPointAtTime(double progress) const
{
    const int contours = m_measure.contourCount();
    // A path too short to have a direction stays at its first move, or at the origin without one,
    // with angle 0.
    if (!(m_totalLength >= kMotionPathMinLength) || contours == 0) {
        return {m_startPoint.value_or(QPointF(0, 0)), 0};
    }
    // NaN is replaced first because clamp would let it through.
    const double target = m_totalLength * std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    double before = 0;
    for (int contour = 0; contour < contours; ++contour) {
        const double length = m_measure.length(contour);
        // The comparison is strict, so a target exactly on a boundary belongs to the end of the
        // earlier contour. With lengths 25 and 75, progress 0.25 is the end of the first, and 0.5
        // is distance 25 into the second.
        if (before + length < target) {
            before += length;
            continue;
        }
        const double distance = target - before;
        const std::optional<QPointF> point = m_measure.pointAt(contour, distance);
        std::optional<QPointF> tangent = m_measure.tangentAt(contour, distance);
        if (!point || !tangent) {
            before += length;
            continue;
        }
        // The tangent of so short a contour says little, so a neighbour's direction is used. With
        // a single contour there is none to ask.
        if (length < kMotionPathMinLength && contours >= 2) {
            return {*point, angleFromAdjacentSegment(contour)};
        }
        if (contour > 0 && distance < kMotionPathMinLength) {
            // A jump made by a move-to does not dictate the direction: look a little ahead.
            const std::optional<QPointF> previousEnd =
                m_measure.pointAt(contour - 1, m_measure.length(contour - 1));
            const std::optional<QPointF> start = m_measure.pointAt(contour, 0);
            if (previousEnd && start && QLineF(*previousEnd, *start).length() > 0.1) {
                // A contour shorter than 0.1 is read at its end, so the look ahead stays inside
                // it.
                if (const std::optional<QPointF> ahead =
                        m_measure.tangentAt(contour, std::min(0.1, length))) {
                    tangent = ahead;
                }
            }
        }
        return {*point, averagedAngle(contour, distance, length, motionPathAngleOf(*tangent))};
    }
    // Rounding left the target past the last contour: its end.
    const int last = contours - 1;
    const std::optional<QPointF> end = m_measure.pointAt(last, m_measure.length(last));
    if (!end) {
        return {QPointF(0, 0), 0};
    }
    // The position is still valid when the end has no tangent; only the angle falls back to 0.
    return {*end, contourEndAngle(last).value_or(0)};
}

// Maps progress to a fraction of the path length by interpolating between key points, then asks
// getPointAtTime, which clamps that fraction. Fewer than two key points are ignored and progress
// is used directly.
MotionPathPoint MotionPath::getPointWithKeyPoints(const QList<double> &keyPoints,
                                                  const std::optional<QList<double>> &keyTimes,
                                                  double progress) const
{
    const qsizetype count = keyPoints.size();
    if (count < 2) {
        return getPointAtTime(progress);
    }
    if (std::isnan(progress)) {
        // As getPointAtTime reads it, and never a NaN cast to an index.
        progress = 0;
    }
    qsizetype interval = 0;
    double local = progress;
    // Without key times, or with a list of another length, the key points are spread evenly. For
    // points 0, 0.8 and 1, progress 0.75 scales to 1.5: interval 1, half way, so fraction 0.9.
    if (!keyTimes || keyTimes->size() != count) {
        if (progress <= 0) {
            return getPointAtTime(keyPoints.first());
        }
        if (progress >= 1) {
            return getPointAtTime(keyPoints.last());
        }
        const double scaled = progress * double(count - 1);
        // The upper limit keeps the next key point in range even if rounding brings the scaled
        // value up to the last index.
        interval = std::clamp(qsizetype(std::floor(scaled)), qsizetype(0), count - 2);
        local = scaled - double(interval);
    } else {
        const QList<double> &times = *keyTimes;
        // Progress before the first time or after the last holds the outer key point, so the times
        // need not span 0 to 1.
        if (progress <= times.first()) {
            return getPointAtTime(keyPoints.first());
        }
        if (progress >= times.last()) {
            return getPointAtTime(keyPoints.last());
        }
        // The first interval containing progress wins. With times 0, 0.2 and 1 and points 0, 0.5
        // and 1, progress 0.6 is half way through the second interval and gives 0.75.
        for (qsizetype index = 0; index + 1 < count; ++index) {
            if (times[index] <= progress && progress <= times[index + 1]) {
                interval = index;
                // Two equal times would divide by zero; such an interval takes its first key
                // point.
                local = times[index + 1] > times[index]
                            ? (progress - times[index]) / (times[index + 1] - times[index])
                            : 0;
                break;
            }
        }
    }
    const double from = keyPoints[interval];
    const double to = keyPoints[interval + 1];
    return getPointAtTime(from + (to - from) * local);
}

// A path whose total length is 0 answers the origin here, whereas getPointAtTime answers its start
// point.
QPointF MotionPath::getEndPosition() const
{
    return m_totalLength != 0 ? getPointAtTime(1).position : QPointF(0, 0);
}

std::optional<QPointF> MotionPath::parseCoordinatePair(const QString &text)
{
    // A run of commas and blanks counts as one separator, so "10, 20" splits into two pieces and
    // not three.
    static const QRegularExpression separators(QStringLiteral("(?:,|")
                                               + QString::fromUtf16(kMkEcmaWhiteSpaceClass)
                                               + QStringLiteral(")+"));
    const QStringList pieces = mkTrim(text).split(separators);
    // Pieces after the second are ignored: "10 20 30" reads as 10,20.
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    const std::optional<double> x = svgReadDouble(pieces[0]);
    const std::optional<double> y = svgReadDouble(pieces[1]);
    if (!x || !y) {
        return std::nullopt;
    }
    return QPointF(*x, *y);
}

// Pairs keep their order, but blank and unreadable pieces are dropped, so positions in the result
// need not match those in the text: "0,0;x;10,5;" gives two points.
QList<QPointF> MotionPath::parseCoordinatePairs(const QString &text)
{
    QList<QPointF> points;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString trimmed = mkTrim(piece);
        if (trimmed.isEmpty()) {
            continue;
        }
        if (const std::optional<QPointF> point = parseCoordinatePair(trimmed)) {
            points.append(*point);
        }
    }
    return points;
}
