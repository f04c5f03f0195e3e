#pragma once

#include "editor/mk_editor/view/render/mk_box_constraints.h"
#include "editor/mk_editor/view/render/mk_render_object.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

class MkHitTestResult;
class QPainter;

// A render object with a rectangular size, chosen within constraints from its parent.
// Subclasses lay out in performLayout (calling setSize) and paint and hit-test their own
// children; the geometry is qreal throughout, so fractional offsets stay exact.
class MkRenderBox : public MkRenderObject
{
public:
    // Lays the box out (or not, when it is clean and the constraints are unchanged) and answers
    // its size. With parentUsesSize false, or tight constraints, the box is a relayout
    // boundary: it can lay out again later without its parent.
    QSizeF layout(const MkBoxConstraints &constraints, bool parentUsesSize = true);
    void layoutAgain() override;

    bool hasSize() const { return m_size.has_value(); }
    // A state error before the first layout.
    QSizeF size() const;
    bool hasConstraints() const { return m_constraints.has_value(); }
    const MkBoxConstraints &constraints() const;

    // Paints the box with its origin at `offset` in the painter's coordinates.
    virtual void paint(QPainter &painter, QPointF offset);
    // A box whose paint does more than draw (it notices where it went) is painted even where it
    // cannot be seen.
    virtual bool paintsOutsidePaintedArea() const { return false; }

    // Adds this box (after the children hit) when `position`, in its coordinates, lies inside it
    // (left and top inclusive, right and bottom exclusive) and a child or the box itself takes it.
    bool hitTest(MkHitTestResult &result, QPointF position);

    // The box in the scroll view's coordinates; none until it is attached and laid out.
    std::optional<QRectF> viewportRect() const;

protected:
    void setSize(QSizeF size);
    virtual bool hitTestChildren(MkHitTestResult &result, QPointF position);
    virtual bool hitTestSelf(QPointF position);

    // Helpers for boxes with box children placed at their offsets.
    static void paintChild(MkRenderBox &child, QPainter &painter, QPointF offset);
    // The part of the painter's coordinates that its clip lets through; none when unclipped.
    static std::optional<QRectF> paintedArea(const QPainter &painter);
    // A child at `offset` lies wholly outside the painted area (with a margin for glyphs that
    // reach past their rows), so painting it would draw nothing.
    static bool isOutsidePaintedArea(const MkRenderBox &child, QPointF offset,
                                     const std::optional<QRectF> &area);
    static bool hitTestChild(MkRenderBox &child, MkHitTestResult &result, QPointF position);

private:
    std::optional<MkBoxConstraints> m_constraints;
    std::optional<QSizeF> m_size;
};
