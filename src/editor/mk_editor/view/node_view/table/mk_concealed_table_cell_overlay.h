#pragma once

#include "editor/mk_editor/view/mk_pointer_claim_functions.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <functional>
#include <memory>
#include <optional>

// The cover of a concealable table cell (the answer tables of cards under review): while the
// content is hidden a scrim and an icon lie over the cell, and a tap anywhere on the cell,
// hidden or not, runs `onTap` instead of placing the caret. On a touch screen the cell claims
// the pointer first and acts only when the window commits the tap to it.
class MkConcealedTableCellOverlay : public MkRenderBox
{
public:
    static constexpr double kMinimumIconCellWidth = 28;
    static constexpr double kMinimumIconCellHeight = 22;
    static constexpr double kLargeIconCellHeight = 32;
    static constexpr double kLargeIconSize = 16;
    static constexpr double kSmallIconSize = 14;

    struct Opacities
    {
        double scrim = 0;
        double icon = 0;
    };

    ~MkConcealedTableCellOverlay() override;

    void setChild(std::shared_ptr<MkRenderBox> child) { m_child.set(std::move(child)); }
    MkRenderBox *child() const { return m_child.get(); }

    void setContentVisible(bool visible);
    bool isContentVisible() const { return m_contentVisible; }
    void setHeaderCell(bool header);
    bool isHeaderCell() const { return m_headerCell; }
    void setOnPointerDown(std::function<void(int pointerId)> onPointerDown)
    {
        m_onPointerDown = std::move(onPointerDown);
    }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // Asked at each pointer down; none (the desktop) means no claim is made.
    void setClaimFunctions(std::function<std::optional<MkPointerClaimFunctions>()> claims)
    {
        m_claims = std::move(claims);
    }
    // On-surface-variant: the colour of the scrim and the icon.
    void setColor(MkArgb color);

    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    Opacities opacities() const;
    // The icon's side in this cell, none when the cell is too small for one.
    std::optional<double> iconSize() const;

    // The cell's pointer events, as the scroll view routes them (or a test sends them).
    void handlePointerDown(int pointerId);
    void handleTap();
    void handleTapCancel();

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    void handleHoverEvent(const MkPointerEvent &event) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;
    bool claimsPointerDown(QPointF) const override { return true; }

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    void releasePointerClaim();

    MkRenderChild<MkRenderBox> m_child{*this};
    bool m_contentVisible = true;
    bool m_headerCell = false;
    std::function<void(int)> m_onPointerDown;
    std::function<void()> m_onTap;
    std::function<std::optional<MkPointerClaimFunctions>()> m_claims;
    MkArgb m_color = 0xFF49454F;
    bool m_hovered = false;
    bool m_pressed = false;
    std::optional<int> m_claimedPointer;
    std::optional<MkPointerClaimFunctions> m_claimScope;
};
