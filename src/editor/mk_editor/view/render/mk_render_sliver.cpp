/*
 * Keeps a segment's last constraints and geometry, and uses them to skip needless layouts, bound
 * hit tests and place box children. A layout stores the constraints first, and the subclass then
 * has to call `setGeometry()`; reading either value before it exists throws a state exception.
 */
#include "editor/mk_editor/view/render/mk_render_sliver.h"

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "foundation/mk_exceptions.h"

const MkSliverGeometry &MkRenderSliver::layout(const MkSliverConstraints &constraints)
{
    if (!needsLayout() && m_constraints == constraints && m_geometry)
        return *m_geometry;
    // Stored before the layout runs, since `performLayout()` reads them back through
    // `constraints()`.
    m_constraints = constraints;
    // A segment's geometry always matters to its parent: only a root is a boundary.
    runLayout(false);
    if (!m_geometry)
        throw MkStateException(QStringLiteral("A scroll segment's layout set no geometry"));
    return *m_geometry;
}

void MkRenderSliver::layoutAgain()
{
    if (needsLayout() && m_constraints)
        runLayout(false);
}

const MkSliverGeometry &MkRenderSliver::geometry() const
{
    if (!m_geometry)
        throw MkStateException(QStringLiteral("A scroll segment was used before it was laid out"));
    return *m_geometry;
}

const MkSliverConstraints &MkRenderSliver::constraints() const
{
    if (!m_constraints)
        throw MkStateException(
            QStringLiteral("A scroll segment has no constraints before its first layout"));
    return *m_constraints;
}

void MkRenderSliver::paint(QPainter &, QPointF) {}

bool MkRenderSliver::hitTest(MkHitTestResult &result, QPointF position)
{
    if (!m_geometry || !m_constraints)
        return false;
    // The upper bounds are exclusive: with a hit-test extent of 50, y = 49.9 can hit and y = 50
    // can't.
    if (position.y() < 0 || position.y() >= m_geometry->hitTestExtent || position.x() < 0
        || position.x() >= m_constraints->crossAxisExtent)
        return false;
    // `hitTestSelf()` is asked only when no child took the position.
    if (!hitTestChildren(result, position) && !hitTestSelf(position))
        return false;
    result.add(shared_from_this(), position);
    return true;
}

void MkRenderSliver::setGeometry(const MkSliverGeometry &geometry)
{
    m_geometry = geometry;
}

bool MkRenderSliver::hitTestChildren(MkHitTestResult &, QPointF)
{
    return false;
}

bool MkRenderSliver::hitTestSelf(QPointF)
{
    return false;
}

void MkRenderSliver::placeBoxChild(MkRenderBox &child, qreal layoutOffset) const
{
    // With a scroll offset of 100, a box at 120 lands at y = 20 and one at 80 at y = -20, starting
    // above the paint origin.
    child.setOffset({0, layoutOffset - constraints().scrollOffset});
}
