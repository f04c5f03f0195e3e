/*
 * Runs the sizing, painting and hit-testing protocol shared by boxes. layout() stores the
 * constraints and runs the subclass's performLayout, which must report through setSize; the size
 * kept there then serves hit tests, culling and viewport geometry. Reading the size or constraints
 * before they exist throws.
 */
#include "editor/mk_editor/view/render/mk_render_box.h"

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "foundation/mk_exceptions.h"

#include <QPainter>

#include <cmath>

namespace {

// Sums of fractional extents may land a hair outside a range that they meet exactly.
constexpr qreal kBoxSizeTolerance = 1e-6;
// How far ink may reach outside a box: glyph overhangs, antialiased borders.
constexpr qreal kPaintOverflowMargin = 16;

} // namespace

QSizeF MkRenderBox::layout(const MkBoxConstraints &constraints, bool parentUsesSize)
{
    if (!constraints.isNormalized())
        throw MkStateException(QStringLiteral("Box constraints are not normalized: ")
                               + constraints.toString());
    // A clean box under equal constraints answers its stored size, so its whole subtree is
    // skipped.
    if (!needsLayout() && m_constraints == constraints && m_size)
        return *m_size;
    // Stored before the layout runs, because setSize checks the new size against them.
    m_constraints = constraints;
    // Tight constraints fix the size whatever the content does, so a later layout here cannot
    // disturb the parent.
    runLayout(!parentUsesSize || constraints.isTight());
    if (!m_size)
        throw MkStateException(QStringLiteral("A box's layout set no size"));
    return *m_size;
}

void MkRenderBox::layoutAgain()
{
    // Reuses the last constraints and keeps the boundary flag as it was, since no parent takes
    // part in this run.
    if (needsLayout() && m_constraints)
        runLayout(isRelayoutBoundary());
}

QSizeF MkRenderBox::size() const
{
    if (!m_size)
        throw MkStateException(QStringLiteral("A box was used before it was laid out"));
    return *m_size;
}

const MkBoxConstraints &MkRenderBox::constraints() const
{
    if (!m_constraints)
        throw MkStateException(QStringLiteral("A box has no constraints before its first layout"));
    return *m_constraints;
}

void MkRenderBox::paint(QPainter &, QPointF) {}

bool MkRenderBox::hitTest(MkHitTestResult &result, QPointF position)
{
    if (!m_size)
        return false;
    if (position.x() < 0 || position.y() < 0 || position.x() >= m_size->width()
        || position.y() >= m_size->height())
        return false;
    // Children are asked first, and hitTestSelf only if none of them took the point. Adding this
    // box afterwards keeps the result innermost first.
    if (!hitTestChildren(result, position) && !hitTestSelf(position))
        return false;
    result.add(shared_from_this(), position);
    return true;
}

std::optional<QRectF> MkRenderBox::viewportRect() const
{
    if (!attached() || !m_size)
        return std::nullopt;
    return QRectF(localToViewport({}), *m_size);
}

void MkRenderBox::setSize(QSizeF size)
{
    const MkBoxConstraints &limits = constraints();
    // Needed besides the tolerance test: under an unbounded maximum an infinite size clamps to
    // itself, and the difference is NaN, which compares as within tolerance.
    const bool finite = std::isfinite(size.width()) && std::isfinite(size.height());
    const QSizeF allowed = limits.constrain(size);
    if (!finite || std::abs(allowed.width() - size.width()) > kBoxSizeTolerance
        || std::abs(allowed.height() - size.height()) > kBoxSizeTolerance)
        throw MkStateException(QStringLiteral("A box's size %1 x %2 is outside its constraints %3")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(limits.toString()));
    // Stores the clamped value, not the one passed in: with a maximum of 100, a width of
    // 100.0000005 becomes exactly 100, while 100.1 has already thrown.
    m_size = allowed;
}

bool MkRenderBox::hitTestChildren(MkHitTestResult &, QPointF)
{
    return false;
}

bool MkRenderBox::hitTestSelf(QPointF)
{
    return false;
}

void MkRenderBox::paintChild(MkRenderBox &child, QPainter &painter, QPointF offset)
{
    if (child.hasSize())
        child.paint(painter, offset + child.offset());
}

bool MkRenderBox::hitTestChild(MkRenderBox &child, MkHitTestResult &result, QPointF position)
{
    return child.hitTest(result, position - child.offset());
}

std::optional<QRectF> MkRenderBox::paintedArea(const QPainter &painter)
{
    if (!painter.hasClipping())
        return std::nullopt;
    return painter.clipBoundingRect();
}

bool MkRenderBox::isOutsidePaintedArea(const MkRenderBox &child, QPointF offset,
                                       const std::optional<QRectF> &area)
{
    if (!area || !child.hasSize() || child.paintsOutsidePaintedArea())
        return false;
    // The margin widens the child on all sides: with an area ending at y 100, a child starting at
    // 110 counts from 94 and is painted, while one starting at 120 counts from 104 and is skipped.
    const QRectF bounds = QRectF(offset + child.offset(), child.size())
                              .adjusted(-kPaintOverflowMargin, -kPaintOverflowMargin,
                                        kPaintOverflowMargin, kPaintOverflowMargin);
    return !area->intersects(bounds);
}
