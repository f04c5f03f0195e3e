#pragma once

#include "editor/mk_editor/view/render/mk_render_object.h"
#include "editor/mk_editor/view/render/mk_sliver_constraints.h"
#include "editor/mk_editor/view/render/mk_sliver_geometry.h"

#include <optional>

class MkHitTestResult;
class MkRenderBox;
class QPainter;

// A scroll segment of the vertical list: it lays out for MkSliverConstraints and reports an
// MkSliverGeometry. Its coordinates start at its paint origin, the viewport's y at which its
// first visible pixel is painted; content at scroll offset s lies at y = s - scrollOffset.
// Segments nest one inside another (see MkRenderProxySliver) or hold boxes.
class MkRenderSliver : public MkRenderObject
{
public:
    // Lays the segment out (or not, when it is clean and the constraints are unchanged).
    const MkSliverGeometry &layout(const MkSliverConstraints &constraints);
    void layoutAgain() override;

    bool hasGeometry() const { return m_geometry.has_value(); }
    // A state error before the first layout.
    const MkSliverGeometry &geometry() const;
    bool hasConstraints() const { return m_constraints.has_value(); }
    const MkSliverConstraints &constraints() const;

    // Paints the segment with its paint origin at `offset` in the painter's coordinates.
    virtual void paint(QPainter &painter, QPointF offset);

    // Adds this segment (after the children hit) when `position` lies within its hit-test extent
    // and the list's width, and a child or the segment itself takes it.
    bool hitTest(MkHitTestResult &result, QPointF position);

protected:
    void setGeometry(const MkSliverGeometry &geometry);
    virtual bool hitTestChildren(MkHitTestResult &result, QPointF position);
    virtual bool hitTestSelf(QPointF position);

    // Places a laid-out box child whose top lies at `layoutOffset` in the segment's scroll
    // coordinates.
    void placeBoxChild(MkRenderBox &child, qreal layoutOffset) const;

private:
    std::optional<MkSliverConstraints> m_constraints;
    std::optional<MkSliverGeometry> m_geometry;
};
