#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>

// A union of shapes, each tested under its own fill rule: one merged path would let an even-odd
// child cancel the area another child covers.
struct HitTestRegion
{
    QList<QPainterPath> shapes;

    bool isEmpty() const { return shapes.isEmpty(); }
    bool contains(QPointF point) const
    {
        for (const QPainterPath &shape : shapes) {
            if (shape.contains(point)) {
                return true;
            }
        }
        return false;
    }
};

// A straight piece of a sampled contour.
struct LineSegment
{
    QPointF start;
    QPointF end;
};
