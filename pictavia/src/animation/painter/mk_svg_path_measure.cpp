/*
 * Measures a path once, in the constructor, and then answers queries by distance along a contour.
 * Each contour holds its segments in order with their running start lengths, and each curve also
 * holds a table of chord lengths. A query finds the segment by its start, turns the remaining
 * distance into a parameter t, and evaluates the line or cubic there. Cutting out a piece walks
 * the segments instead and splits the curves at its two ends. The queries change nothing in the
 * object.
 */
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps per cubic in the length table: enough for dashes to land within a hundredth of a unit on
// the curves icons and diagrams use.
constexpr int kCurveSteps = 32;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + (b - a) * t;
}

// The cubic's piece between t0 and t1, by two de Casteljau splits.
std::array<QPointF, 4> cubicPiece(const std::array<QPointF, 4> &c, double t0, double t1)
{
    // The control points of the part from t to 1; the mirrored splitLeft below gives the part from
    // 0 to t.
    const auto splitRight = [](const std::array<QPointF, 4> &p, double t) {
        const QPointF a = lerp(p[0], p[1], t), b = lerp(p[1], p[2], t), d = lerp(p[2], p[3], t);
        const QPointF e = lerp(a, b, t), f = lerp(b, d, t);
        return std::array<QPointF, 4>{lerp(e, f, t), f, d, p[3]};
    };
    const auto splitLeft = [](const std::array<QPointF, 4> &p, double t) {
        const QPointF a = lerp(p[0], p[1], t), b = lerp(p[1], p[2], t), d = lerp(p[2], p[3], t);
        const QPointF e = lerp(a, b, t), f = lerp(b, d, t);
        return std::array<QPointF, 4>{p[0], a, e, lerp(e, f, t)};
    };
    std::array<QPointF, 4> right = splitRight(c, t0);
    // The remainder has shrunk to the end point, and the rescaling below would divide by zero.
    // This happens when a piece starts exactly at a curve's end.
    if (t0 >= 1) {
        return right;
    }
    // t1 is a parameter of the whole cubic and has to be rescaled to the right part: for t0 = 0.25
    // and t1 = 0.75 the split is at 0.5 / 0.75 = 2/3.
    return splitLeft(right, (t1 - t0) / (1 - t0));
}

} // namespace

QPointF MkSvgPathMeasure::Segment::pointAtT(double t) const
{
    if (!isCurve) {
        return lerp(p0, p3, t);
    }
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Only the direction is of use to tangentAt, which normalises it. The result is still null when
// the curve's ends coincide as well.
QPointF MkSvgPathMeasure::Segment::derivativeAtT(double t) const
{
    if (!isCurve) {
        return p3 - p0;
    }
    const double u = 1 - t;
    QPointF d = (p1 - p0) * (3 * u * u) + (p2 - p1) * (6 * u * t) + (p3 - p2) * (3 * t * t);
    if (d.isNull()) {
        // A cusp or a control point on an end: the chord gives the direction.
        d = p3 - p0;
    }
    return d;
}

// Inverts the length measure: a line is proportional, a curve is looked up in its table and
// interpolated between two entries. Results stay within 0 to 1, and a segment without length gives
// 0 rather than a division by zero.
double MkSvgPathMeasure::Segment::tAtLength(double along) const
{
    if (length <= 0) {
        return 0;
    }
    if (!isCurve) {
        return std::clamp(along / length, 0.0, 1.0);
    }
    const auto upper = std::upper_bound(table.cbegin(), table.cend(), along);
    if (upper == table.cbegin()) {
        return 0;
    }
    if (upper == table.cend()) {
        return 1;
    }
    // The last entry not beyond the distance. With 4.0 at step 10 and 4.4 at step 11, a distance
    // of 4.1 is a quarter of the way, so t = 10.25 / 32, about 0.32.
    const qsizetype step = upper - table.cbegin() - 1;
    const double low = table.at(step);
    const double high = table.at(step + 1);
    const double within = high > low ? (along - low) / (high - low) : 0;
    return (double(step) + within) / kCurveSteps;
}

MkSvgPathMeasure::MkSvgPathMeasure(const QPainterPath &path)
{
    Contour *contour = nullptr;
    QPointF current;
    const auto addSegment = [&](Segment segment) {
        // A line or curve without a move-to before it opens a contour at the current point, the
        // origin by default.
        if (!contour) {
            m_contours.append(Contour{{}, 0, false, current});
            contour = &m_contours.last();
        }
        segment.start = contour->length;
        if (segment.isCurve) {
            segment.table.reserve(kCurveSteps + 1);
            // The leading 0 makes an entry's index equal its step, which tAtLength relies on.
            segment.table.append(0);
            QPointF previous = segment.p0;
            double running = 0;
            for (int step = 1; step <= kCurveSteps; ++step) {
                const QPointF point = segment.pointAtT(double(step) / kCurveSteps);
                running += distance(previous, point);
                segment.table.append(running);
                previous = point;
            }
            segment.length = running;
        } else {
            segment.length = distance(segment.p0, segment.p3);
        }
        // One infinite or NaN length would spoil the start of every later segment, so the segment
        // is left out; the current point still moves to its end.
        if (!std::isfinite(segment.length)) {
            return;
        }
        contour->length += segment.length;
        contour->segments.append(std::move(segment));
    };
    for (int index = 0; index < path.elementCount(); ++index) {
        const QPainterPath::Element element = path.elementAt(index);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            current = element;
            // Every move-to opens a contour, even one that stays empty, so contour indexes count
            // those too. The pointer is taken anew because appending may move the list's elements.
            m_contours.append(Contour{{}, 0, false, current});
            contour = &m_contours.last();
            break;
        case QPainterPath::LineToElement: {
            Segment segment;
            segment.p0 = current;
            segment.p3 = element;
            addSegment(std::move(segment));
            current = element;
            break;
        }
        case QPainterPath::CurveToElement: {
            // A cubic takes three elements; if the path ends before the third, measuring stops
            // here.
            if (index + 2 >= path.elementCount()) {
                index = path.elementCount();
                break;
            }
            Segment segment;
            segment.isCurve = true;
            segment.p0 = current;
            segment.p1 = element;
            segment.p2 = path.elementAt(index + 1);
            segment.p3 = path.elementAt(index + 2);
            current = segment.p3;
            addSegment(std::move(segment));
            index += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    // Done last, when each contour's final segment is known. A contour that merely returns to its
    // start counts as closed too.
    for (Contour &each : m_contours) {
        each.closed = !each.segments.isEmpty() && each.segments.last().p3 == each.start;
    }
}

double MkSvgPathMeasure::length(int contour) const
{
    return contour >= 0 && contour < m_contours.size() ? m_contours.at(contour).length : 0;
}

bool MkSvgPathMeasure::isClosed(int contour) const
{
    return contour >= 0 && contour < m_contours.size() && m_contours.at(contour).closed;
}

double MkSvgPathMeasure::totalLength() const
{
    double total = 0;
    for (const Contour &contour : m_contours) {
        total += contour.length;
    }
    return total;
}

// The returned pointer refers into m_contours and is null for a contour without segments.
std::pair<const MkSvgPathMeasure::Segment *, double>
MkSvgPathMeasure::locate(const Contour &contour, double distance) const
{
    if (contour.segments.isEmpty()) {
        return {nullptr, 0};
    }
    const double clamped = std::clamp(distance, 0.0, contour.length);
    // Finds the first segment starting beyond the distance; the one before it holds the point. At
    // a joint the later segment wins: with starts 0, 10 and 25, distance 10 gives the second
    // segment at t = 0.
    const auto after = std::upper_bound(
        contour.segments.cbegin(), contour.segments.cend(), clamped,
        [](double value, const Segment &segment) { return value < segment.start; });
    const Segment &segment =
        after == contour.segments.cbegin() ? contour.segments.first() : *(after - 1);
    return {&segment, segment.tAtLength(clamped - segment.start)};
}

QList<MkSvgPathMeasure::SegmentSpan> MkSvgPathMeasure::segmentSpans(int contour) const
{
    QList<SegmentSpan> spans;
    if (contour < 0 || contour >= m_contours.size()) {
        return spans;
    }
    const QList<Segment> &segments = m_contours.at(contour).segments;
    spans.reserve(segments.size());
    for (const Segment &segment : segments) {
        spans.append({segment.start, segment.length, segment.isCurve});
    }
    return spans;
}

std::optional<QPointF> MkSvgPathMeasure::pointAt(int contour, double distance) const
{
    if (contour < 0 || contour >= m_contours.size()) {
        return std::nullopt;
    }
    const auto [segment, t] = locate(m_contours.at(contour), distance);
    if (!segment) {
        return std::nullopt;
    }
    return segment->pointAtT(t);
}

std::optional<QPointF> MkSvgPathMeasure::tangentAt(int contour, double distance) const
{
    if (contour < 0 || contour >= m_contours.size()) {
        return std::nullopt;
    }
    const auto [segment, t] = locate(m_contours.at(contour), distance);
    if (!segment) {
        return std::nullopt;
    }
    const QPointF d = segment->derivativeAtT(t);
    const double norm = std::hypot(d.x(), d.y());
    // A segment without extent has no direction, so the caller gets none instead of a division by
    // zero.
    return norm > 0 ? std::optional<QPointF>(d / norm) : std::nullopt;
}

void MkSvgPathMeasure::appendSegment(int contour, double from, double to, QPainterPath &out) const
{
    if (contour < 0 || contour >= m_contours.size()) {
        return;
    }
    const Contour &measured = m_contours.at(contour);
    from = std::max(from, 0.0);
    to = std::min(to, measured.length);
    // Written as a negation so that a NaN bound also ends here.
    if (!(to > from) || measured.segments.isEmpty()) {
        return;
    }
    bool started = false;
    for (const Segment &segment : measured.segments) {
        const double segmentEnd = segment.start + segment.length;
        if (segmentEnd < from || (segment.length <= 0 && segment.start != from)) {
            continue;
        }
        if (segment.start > to) {
            break;
        }
        const double t0 = segment.tAtLength(std::max(from - segment.start, 0.0));
        const double t1 = segment.tAtLength(std::min(to - segment.start, segment.length));
        // One move-to for the whole piece keeps its segments joined in a single subpath.
        if (!started) {
            out.moveTo(segment.pointAtT(t0));
            started = true;
        }
        if (segment.isCurve) {
            const std::array<QPointF, 4> piece =
                cubicPiece({segment.p0, segment.p1, segment.p2, segment.p3}, t0, t1);
            // piece[0] is left out because the output already stands at that point.
            out.cubicTo(piece[1], piece[2], piece[3]);
        } else {
            out.lineTo(segment.pointAtT(t1));
        }
        // Stops before a following segment that starts exactly at the end of the range, which
        // would add only an empty piece.
        if (segmentEnd >= to) {
            break;
        }
    }
}
