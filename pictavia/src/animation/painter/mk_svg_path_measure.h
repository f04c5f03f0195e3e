#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>

#include <optional>

// Lengths along a path's contours, measured once: each line and curve keeps a table of running
// lengths, so a point, a tangent or a piece of a contour is found without measuring again.
// Pieces keep their curves (a cubic is split, not flattened), so they stay smooth when scaled.
class MkSvgPathMeasure
{
public:
    explicit MkSvgPathMeasure(const QPainterPath &path);

    int contourCount() const { return int(m_contours.size()); }
    double length(int contour) const;
    // Whether the contour ends where it starts (a closed subpath does).
    bool isClosed(int contour) const;
    double totalLength() const;

    // At a distance along the contour, clamped into its length; none for an empty contour.
    std::optional<QPointF> pointAt(int contour, double distance) const;
    // The unit direction of travel there.
    std::optional<QPointF> tangentAt(int contour, double distance) const;
    // The part of the contour from one distance to another, starting with a move-to; appended to
    // `out`. Nothing is appended when the range is empty.
    void appendSegment(int contour, double from, double to, QPainterPath &out) const;

    // Where each segment of a contour lies along it, and whether it bends: between the ends of a
    // straight segment the tangent does not change.
    struct SegmentSpan
    {
        double start = 0;
        double length = 0;
        bool isCurve = false;
    };
    QList<SegmentSpan> segmentSpans(int contour) const;

private:
    struct Segment
    {
        bool isCurve = false;
        // A line uses p0 and p3; a cubic all four.
        QPointF p0, p1, p2, p3;
        double start = 0;  // running length at its start
        double length = 0;
        // Running lengths at evenly spaced t of a curve, from 0 at t = 0.
        QList<double> table;

        QPointF pointAtT(double t) const;
        QPointF derivativeAtT(double t) const;
        // The parameter at a length from the segment's start.
        double tAtLength(double along) const;
    };
    struct Contour
    {
        QList<Segment> segments;
        double length = 0;
        bool closed = false;
        QPointF start;
    };

    // The segment holding the distance (clamped) and the parameter there.
    std::pair<const Segment *, double> locate(const Contour &contour, double distance) const;

    QList<Contour> m_contours;
};
