/*
 * Draws a cover over a table cell and turns presses on the cell into taps. A left press marks the
 * cell pressed and, where claim functions are supplied, claims the pointer; the release then ends
 * in handleTap or handleTapCancel, depending on whether it lies inside the box. Both clear the
 * pressed state and drop the claim, and the tap callback runs only if a held claim commits. Hover
 * and pressed state also choose the opacities that paint uses while the content is hidden.
 */
#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"

#include "editor/mk_editor/view/node_view/table/mk_table_icons.h"

#include <QPainter>

#include <algorithm>

namespace {

// Mouse presses carry no pointer id of their own.
constexpr int kMousePointerId = 0;

} // namespace

MkConcealedTableCellOverlay::~MkConcealedTableCellOverlay()
{
    // The claim was made under this object's address, so it is given back before that address goes
    // stale.
    releasePointerClaim();
}

void MkConcealedTableCellOverlay::setContentVisible(bool visible)
{
    if (visible == m_contentVisible)
        return;
    m_contentVisible = visible;
    markNeedsPaint();
}

void MkConcealedTableCellOverlay::setHeaderCell(bool header)
{
    if (header == m_headerCell)
        return;
    m_headerCell = header;
    markNeedsPaint();
}

void MkConcealedTableCellOverlay::setColor(MkArgb color)
{
    if (color == m_color)
        return;
    m_color = color;
    markNeedsPaint();
}

MkConcealedTableCellOverlay::Opacities MkConcealedTableCellOverlay::opacities() const
{
    // Pressed is tested first because a mouse press normally happens while hovering; the other
    // order would hide the pressed shade.
    if (m_pressed)
        return {0.18, 0.58};
    if (m_hovered)
        return {0.13, 0.48};
    return {0.09, 0.34};
}

std::optional<double> MkConcealedTableCellOverlay::iconSize() const
{
    if (!hasSize())
        return std::nullopt;
    const QSizeF cell = size();
    // Either side being too short rules the icon out: a 100 by 30 cell gets a 14 icon, 100 by 32
    // gets 16, and 27 by 40 gets none.
    if (cell.width() < kMinimumIconCellWidth || cell.height() < kMinimumIconCellHeight)
        return std::nullopt;
    return cell.height() >= kLargeIconCellHeight ? kLargeIconSize : kSmallIconSize;
}

void MkConcealedTableCellOverlay::visitChildren(
    const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

void MkConcealedTableCellOverlay::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    QSizeF childSize;
    // The minimum height is dropped so that a short child keeps its natural height and can be
    // centred below: a child 20 high in a cell 40 high sits at y 10.
    if (m_child)
        childSize = m_child->layout(MkBoxConstraints{limits.minWidth, limits.maxWidth, 0,
                                                     limits.maxHeight});
    const QSizeF own = limits.constrain(childSize);
    if (m_child)
        m_child->setOffset({0, (own.height() - childSize.height()) / 2});
    setSize(own);
}

void MkConcealedTableCellOverlay::paint(QPainter &painter, QPointF offset)
{
    if (m_child)
        paintChild(*m_child.get(), painter, offset);
    if (m_contentVisible)
        return;
    const Opacities shade = opacities();
    QColor scrim = QColor::fromRgba(m_color);
    // This replaces whatever alpha m_color carries, so only its red, green and blue count.
    scrim.setAlphaF(float(shade.scrim));
    const QRectF cell(offset, size());
    painter.fillRect(cell, scrim);
    const std::optional<double> side = iconSize();
    if (!side)
        return;
    QColor icon = QColor::fromRgba(m_color);
    icon.setAlphaF(float(shade.icon));
    const QRectF square(cell.center() - QPointF(*side / 2, *side / 2), QSizeF(*side, *side));
    if (m_headerCell)
        MkTableIcons::paintViewColumn(painter, square, icon);
    else
        MkTableIcons::paintVisibilityOff(painter, square, icon);
}

bool MkConcealedTableCellOverlay::hitTestChildren(MkHitTestResult &, QPointF)
{
    // The tap layer lies over the content and takes every hit, also while it is shown.
    return false;
}

bool MkConcealedTableCellOverlay::hitTestSelf(QPointF)
{
    return true;
}

std::optional<Qt::CursorShape> MkConcealedTableCellOverlay::cursorAt(QPointF) const
{
    return Qt::PointingHandCursor;
}

void MkConcealedTableCellOverlay::handlePointerDown(int pointerId)
{
    if (m_onPointerDown)
        m_onPointerDown(pointerId);
    m_pressed = true;
    markNeedsPaint();
    // The functions are asked for afresh at each press, and the answer is kept with the claim so
    // that commit and release go to the same scope.
    std::optional<MkPointerClaimFunctions> scope = m_claims ? m_claims() : std::nullopt;
    if (!scope || !scope->claim)
        return;
    // Only one pointer and scope are remembered, so an earlier claim must go before they are
    // overwritten.
    releasePointerClaim();
    scope->claim(pointerId, this, MkMobilePointerDomain::local,
                 MkMobilePointerIntent::concealedTableCellTap);
    m_claimedPointer = pointerId;
    m_claimScope = std::move(scope);
}

void MkConcealedTableCellOverlay::handleTap()
{
    m_pressed = false;
    markNeedsPaint();
    if (m_claimedPointer && m_claimScope) {
        // A scope without tryCommit counts as a refusal, whereas a press that made no claim skips
        // this check and taps directly.
        const bool committed = m_claimScope->tryCommit
            && m_claimScope->tryCommit(*m_claimedPointer, this, MkMobilePointerDomain::local,
                                       MkMobilePointerIntent::concealedTableCellTap);
        if (!committed) {
            releasePointerClaim();
            return;
        }
    }
    // The tap may rebuild the table; the claim goes first so nothing runs on a stale cell.
    const std::function<void()> onTap = m_onTap;
    releasePointerClaim();
    // The call goes through a local copy and no member is touched after it, so the callback may
    // replace m_onTap or destroy this overlay.
    if (onTap)
        onTap();
}

void MkConcealedTableCellOverlay::handleTapCancel()
{
    m_pressed = false;
    markNeedsPaint();
    releasePointerClaim();
}

void MkConcealedTableCellOverlay::releasePointerClaim()
{
    if (m_claimedPointer && m_claimScope && m_claimScope->release)
        m_claimScope->release(*m_claimedPointer, this);
    // Both are cleared even when the scope has no release function, so a repeated call does
    // nothing.
    m_claimedPointer.reset();
    m_claimScope.reset();
}

void MkConcealedTableCellOverlay::handlePointerEvent(const MkPointerEvent &event)
{
    switch (event.type) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press; without this case the second release
    // would find m_pressed false and be dropped.
    case QEvent::MouseButtonDblClick:
        if (event.button == Qt::LeftButton)
            handlePointerDown(kMousePointerId);
        break;
    case QEvent::MouseButtonRelease: {
        if (event.button != Qt::LeftButton || !m_pressed)
            break;
        const bool inside = hasSize() && QRectF(QPointF(), size()).contains(event.localPosition);
        if (inside)
            handleTap();
        else
            handleTapCancel();
        break;
    }
    default:
        break;
    }
}

void MkConcealedTableCellOverlay::handleHoverEvent(const MkPointerEvent &event)
{
    if (event.type == QEvent::HoverMove) {
        if (!m_hovered) {
            m_hovered = true;
            markNeedsPaint();
        }
    } else if (event.type == QEvent::HoverLeave) {
        // Leaving also ends the press, so a release that arrives later is ignored by
        // handlePointerEvent.
        if (m_hovered || m_pressed) {
            m_hovered = false;
            m_pressed = false;
            markNeedsPaint();
        }
    }
}
