/*
 * Turns a progress into the transform text of a motion animation. computeMotionValue reads the
 * path data from `from` and the key points from the values, eases the progress by the splines, and
 * asks the measured path for a point and an angle. Discrete mode takes a branch of its own that
 * jumps from key point to key point. Both ways end in motionValueText, which adds the accumulated
 * offset and the rotation. The measured path is kept between calls, so it is built again only when
 * the path text changes.
 */
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/smil/mk_interpolators.h"
#include "pictavia/src/animation/smil/mk_motion_path.h"
#include "foundation/mk_text.h"

#include <cmath>
#include <exception>
#include <numbers>

QVariant SmilAnimation::computeMotionValue(int iteration, double progress) const
{
    const QString pathData = m_options.from.isValid() ? svgValueText(m_options.from) : QString();
    if (mkIsBlank(pathData)) {
        return {};
    }
    // An exception from reading or measuring becomes an invalid value, and show() then leaves the
    // attribute as it is.
    try {
        const MotionPath &path = motionPath(pathData);
        std::optional<QList<double>> keyPoints;
        if (m_values) {
            QList<double> points;
            for (const QVariant &value : *m_values) {
                const std::optional<double> point = Interpolators::toNumber(value);
                if (!point) {
                    // A key point that is no number leaves the animation without a value.
                    return {};
                }
                points.append(*point);
            }
            keyPoints = points;
        }
        // This comes before the spline step, because discrete mode does not ease its progress.
        // Without key points or key times it falls through to the continuous lookup.
        if (m_calcMode == SmilCalcMode::discrete && keyPoints && m_keyTimes) {
            return computeDiscreteMotionValue(path, *keyPoints, *m_keyTimes, iteration, progress);
        }
        // The constructor checks the splines only when there are values, so they can be absent or
        // empty here. Without both key points and key times, the first spline eases the whole
        // progress.
        if (m_calcMode == SmilCalcMode::spline && m_keySplines && !m_keySplines->isEmpty()) {
            progress = keyPoints && m_keyTimes
                           ? applyMotionSpline(*m_keyTimes, *m_keySplines, progress)
                           : m_keySplines->first().transform(progress);
        }
        const MotionPathPoint point = keyPoints
                                          ? path.getPointWithKeyPoints(*keyPoints, m_keyTimes, progress)
                                          : path.getPointAtTime(progress);
        return motionValueText(path, point.position, point.angle, iteration);
    } catch (const std::exception &) {
        return {};
    }
}

// A key point is itself a fraction of the path length, so it goes straight to getPointAtTime.
QVariant SmilAnimation::computeDiscreteMotionValue(const MotionPath &path,
                                                   const QList<double> &keyPoints,
                                                   const QList<double> &keyTimes, int iteration,
                                                   double progress) const
{
    qsizetype index = 0;
    if (progress >= 1) {
        index = keyPoints.size() - 1;
    } else {
        // An interval includes its start but not its end: with key times 0, 0.5 and 1, a progress
        // of 0.5 selects key point 1.
        for (qsizetype at = 0; at + 1 < keyTimes.size(); ++at) {
            if (keyTimes[at] <= progress && progress < keyTimes[at + 1]) {
                index = at;
                break;
            }
        }
    }
    // An empty list of key points ends here, with index -1 at progress 1 and index 0 before it.
    if (index < 0 || index >= keyPoints.size()) {
        return {};
    }
    const MotionPathPoint point = path.getPointAtTime(keyPoints[index]);
    return motionValueText(path, point.position, point.angle, iteration);
}

// Eases the progress inside its key time interval and maps it back to the overall scale, so that
// getPointWithKeyPoints can find the interval again. With key times 0, 0.5 and 1, a progress of
// 0.75 is 0.5 locally; if the spline turns that into 0.8, the result is 0.5 + 0.8 * 0.5 = 0.9.
double SmilAnimation::applyMotionSpline(const QList<double> &keyTimes,
                                        const QList<CubicBezier> &keySplines, double progress) const
{
    for (qsizetype index = 0; index + 1 < keyTimes.size(); ++index) {
        const double start = keyTimes[index];
        const double end = keyTimes[index + 1];
        // Intervals of zero length are skipped, which also keeps the division below from dividing
        // by zero.
        if (start <= progress && progress <= end && end > start) {
            double local = (progress - start) / (end - start);
            if (index < keySplines.size()) {
                local = keySplines[index].transform(local);
            }
            return start + local * (end - start);
        }
    }
    return progress;
}

QString SmilAnimation::motionValueText(const MotionPath &path, QPointF position, double angle,
                                       int iteration) const
{
    // Each finished iteration shifts the path by its end position: with an end at (100, 0), the
    // point (30, 0) of iteration 2 moves to (230, 0). The angle is unaffected.
    if (m_accumulate && iteration > 0) {
        position += path.getEndPosition() * double(iteration);
    }
    QString text = QStringLiteral("translate(") + svgNumberText(position.x()) + QStringLiteral(", ")
                   + svgNumberText(position.y()) + QLatin1Char(')');
    const QString rotate = m_options.to.isValid() ? svgValueText(m_options.to) : QString();
    if (rotate.isEmpty()) {
        return text;
    }
    // The rotation follows the translation in the text, so the element turns about its own origin
    // after that has been moved to the path point. An angle of pi/2 gives 90 for auto and 270 for
    // auto-reverse; other text is inserted unchanged as the angle.
    const double degrees = angle * 180 / std::numbers::pi;
    if (rotate == u"auto") {
        text += QStringLiteral(" rotate(") + svgNumberText(degrees) + QLatin1Char(')');
    } else if (rotate == u"auto-reverse") {
        text += QStringLiteral(" rotate(") + svgNumberText(degrees + 180) + QLatin1Char(')');
    } else {
        text += QStringLiteral(" rotate(") + rotate + QLatin1Char(')');
    }
    return text;
}

// The reference stays valid until a call with a different path text replaces the stored path.
const MotionPath &SmilAnimation::motionPath(const QString &pathData) const
{
    // Measured once per path text: every frame asks again for the same immutable path.
    if (!m_motionPath || m_motionPathData != pathData) {
        m_motionPath = std::make_shared<const MotionPath>(pathData);
        m_motionPathData = pathData;
    }
    return *m_motionPath;
}
