/*
 * Turns path data into outlines and answers whether a point lies on a stroke or inside an even-odd
 * fill. The geometric tests walk each contour through MkSvgPathMeasure at even steps of length and
 * skip contours without a positive length. The stroke test measures the distance to the chords
 * between samples. The even-odd test takes Qt's answer away from the outline, but close to it
 * counts the crossings of a ray with short segments of the same outline. The tests keep nothing
 * between calls, so each one measures the path anew.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <algorithm>
#include <cmath>

std::optional<QPainterPath> AnimatedSvgPictureState::buildPath(const QString &pathData)
{
    // One reader of path data for painting and hit testing, so both see the same outline.
    return AnimatedSvgPainter::buildPath(pathData);
}

void AnimatedSvgPictureState::applyPathFillType(QPainterPath &path, SvgNode &node)
{
    // A missing rule or any text other than evenodd means winding. The rule has to be set in both
    // cases because a new QPainterPath starts with Qt::OddEvenFill.
    const std::optional<QString> rule = getInheritedString(node, QStringLiteral("fill-rule"));
    path.setFillRule(rule && rule->toLower() == QLatin1String("evenodd") ? Qt::OddEvenFill : Qt::WindingFill);
}

// The tolerance is the greatest distance from the centre line that still counts as a hit. The
// counter may be null; otherwise chords are added to its present value, so one counter can run
// over several paths.
bool AnimatedSvgPictureState::pathStrokeContains(const QPainterPath &path, QPointF point,
                                                 double tolerance, qint64 *chordsTested)
{
    // Chords join points of the outline, so none comes nearer than the outline's control box.
    if (!path.controlPointRect().adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(point)) {
        return false;
    }
    const MkSvgPathMeasure measure(path);
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        // Written as a negation so that a NaN length is skipped as well as zero.
        if (!(length > 0)) {
            continue;
        }
        // About one chord for every two units: a length of 7 gives ceil(3.5) = 4 chords of 1.75
        // each. Past the cap the chords grow longer instead of more numerous. Clamping comes
        // before the cast, so a huge length cannot overflow the integer.
        const double chords = std::clamp(std::ceil(length / 2), 1.0, double(kMaxStrokeChords));
        const qint64 count = qint64(chords);
        std::optional<QPointF> previous = measure.pointAt(contour, 0);
        for (qint64 index = 1; index <= count; ++index) {
            const std::optional<QPointF> position = measure.pointAt(contour, double(index) * length / chords);
            // A position that cannot be measured leaves the previous one in place, so the next
            // chord spans the gap.
            if (!position) {
                continue;
            }
            if (chordsTested) {
                ++*chordsTested;
            }
            if (previous && distanceToSegment(point, *previous, *position) <= tolerance) {
                return true;
            }
            previous = position;
        }
    }
    return false;
}

// Qt's answer follows the path's own fill rule while the ray count works by parity, so the path
// must already carry Qt::OddEvenFill for the two to agree.
bool AnimatedSvgPictureState::evenoddContainsPointAdvanced(const QPainterPath &path, QPointF point)
{
    const bool contained = path.contains(point);
    if (isNearPathBoundary(path, point)) {
        return robustEvenoddContains(path, point);
    }
    return contained;
}

bool AnimatedSvgPictureState::isNearPathBoundary(const QPainterPath &path, QPointF point)
{
    const MkSvgPathMeasure measure(path);
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        if (!(length > 0)) {
            continue;
        }
        // A length of 60 gives 30 steps of 2, a length of 7 gives the minimum of 10 steps of 0.7.
        // Index 0 and the last index are both sampled, so the two ends of the contour take part.
        const double samples = std::clamp(std::ceil(length / 2), 10.0, 100.0);
        for (int index = 0; index <= int(samples); ++index) {
            if (const std::optional<QPointF> position = measure.pointAt(contour, index * length / samples)) {
                const QPointF offset = *position - point;
                if (std::hypot(offset.x(), offset.y()) <= 0.5) {
                    return true;
                }
            }
        }
    }
    return false;
}

QList<LineSegment> AnimatedSvgPictureState::pathToSegments(const QPainterPath &path)
{
    QList<LineSegment> segments;
    const MkSvgPathMeasure measure(path);
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        if (!(length > 0)) {
            continue;
        }
        // Pieces are at most 0.5 long up to a contour length of 500; beyond that the count stays
        // at 1000 and they stretch. A length of 3 would need 6 pieces but gets 10 of 0.3.
        const double count = std::clamp(std::ceil(length / 0.5), 10.0, 1000.0);
        // Declared inside the contour loop, so no segment joins the end of one contour to the
        // start of the next.
        std::optional<QPointF> previous;
        for (int index = 0; index <= int(count); ++index) {
            const std::optional<QPointF> position = measure.pointAt(contour, index * length / count);
            if (!position) {
                continue;
            }
            if (previous) {
                segments.append(LineSegment{*previous, *position});
            }
            previous = position;
        }
    }
    return segments;
}

bool AnimatedSvgPictureState::robustEvenoddContains(const QPainterPath &path, QPointF point)
{
    const QList<LineSegment> segments = pathToSegments(path);
    if (segments.isEmpty()) {
        return false;
    }
    int crossings = 0;
    for (const LineSegment &segment : segments) {
        const QPointF a = segment.start;
        const QPointF b = segment.end;
        if (std::hypot(b.x() - a.x(), b.y() - a.y()) < 1e-10) {
            continue;
        }
        // Tested before the ray, which reports no crossing for a level edge and so could not tell
        // that the point lies on it.
        if (std::abs(a.y() - point.y()) <= 1e-10 && std::abs(b.y() - point.y()) <= 1e-10) {
            // A point on a horizontal edge is inside; the edge itself crosses nothing.
            if (point.x() >= std::min(a.x(), b.x()) && point.x() <= std::max(a.x(), b.x())) {
                return true;
            }
            continue;
        }
        if (rayIntersectsSegment(point, a, b)) {
            ++crossings;
        }
    }
    // An odd count means inside. From the hole of a ring the ray meets only the outer outline on
    // its way out, plus the inner one, which makes two and so outside.
    return crossings % 2 == 1;
}

// The ray runs from the point towards larger x. For the edge (0,0) to (4,4) and the point (1,2)
// the edge is met at x = 0 + 2 / 4 * 4 = 2, which is right of 1, so it counts.
bool AnimatedSvgPictureState::rayIntersectsSegment(QPointF point, QPointF start, QPointF end)
{
    // Ordering the ends by y makes the result independent of the direction in which the contour is
    // drawn.
    const QPointF low = start.y() <= end.y() ? start : end;
    const QPointF high = start.y() <= end.y() ? end : start;
    // The half-open interval keeps a vertex shared by two edges from counting twice.
    if (point.y() <= low.y() || point.y() > high.y()) {
        return false;
    }
    if (point.x() >= std::max(low.x(), high.x())) {
        return false;
    }
    if (point.x() < std::min(low.x(), high.x())) {
        return true;
    }
    // The division is by a positive height: for a level edge the interval check above has already
    // returned.
    return point.x() < low.x() + (point.y() - low.y()) / (high.y() - low.y()) * (high.x() - low.x());
}
