#include "pictavia/src/animation/smil/mk_motion_path.h"

#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <QLineF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Below this a length is no length: a point, not a direction.
constexpr double kMotionPathMinLength = 0.001;

QPainterPath motionPathOutline(const QString &pathData)
{
    // The painter's path builder: motion follows exactly the outline a path element draws.
    return AnimatedSvgPainter::buildPath(pathData).value_or(QPainterPath());
}

double motionPathAngleOf(QPointF direction)
{
    return std::atan2(direction.y(), direction.x());
}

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

} // namespace

MotionPath::MotionPath(const QString &pathData)
    : MotionPath(motionPathOutline(pathData))
{}

MotionPath::MotionPath(const QPainterPath &outline)
    : m_measure(outline)
{
    if (outline.elementCount() > 0) {
        const QPainterPath::Element first = outline.elementAt(0);
        m_startPoint = QPointF(first.x, first.y);
    }
    m_totalLength = m_measure.totalLength();
    if (!std::isfinite(m_totalLength)) {
        m_totalLength = 0;
    }
}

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

double MotionPath::averageAngles(double first, double second)
{
    first = motionPathWrapAngle(first);
    second = motionPathWrapAngle(second);
    if (std::abs(first - second) > std::numbers::pi) {
        (first < 0 ? first : second) += 2 * std::numbers::pi;
    }
    return motionPathWrapAngle((first + second) / 2);
}

MotionPathPoint MotionPath::getPointAtTime(double progress) const
{
    const int contours = m_measure.contourCount();
    if (!(m_totalLength >= kMotionPathMinLength) || contours == 0) {
        return {m_startPoint.value_or(QPointF(0, 0)), 0};
    }
    const double target = m_totalLength * std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    double before = 0;
    for (int contour = 0; contour < contours; ++contour) {
        const double length = m_measure.length(contour);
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
        if (length < kMotionPathMinLength && contours >= 2) {
            return {*point, angleFromAdjacentSegment(contour)};
        }
        if (contour > 0 && distance < kMotionPathMinLength) {
            // A jump made by a move-to does not dictate the direction: look a little ahead.
            const std::optional<QPointF> previousEnd =
                m_measure.pointAt(contour - 1, m_measure.length(contour - 1));
            const std::optional<QPointF> start = m_measure.pointAt(contour, 0);
            if (previousEnd && start && QLineF(*previousEnd, *start).length() > 0.1) {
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
    return {*end, contourEndAngle(last).value_or(0)};
}
