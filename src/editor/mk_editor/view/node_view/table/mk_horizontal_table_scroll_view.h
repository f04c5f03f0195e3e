#pragma once

#include "editor/mk_editor/view/render/mk_horizontal_scroll_thumb.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <functional>
#include <memory>
#include <optional>

// The horizontal scroll view of a table wider than the document column: the table is laid out
// `tableWidth` wide and shown through a window as wide as the column, moved by sideways wheel
// turns and by dragging the scroll bar under it. While the table is scrollable the bar's thumb
// is always shown; otherwise the view is the table and nothing more.
class MkHorizontalTableScrollView : public MkRenderBox
{
public:
    static constexpr double kScrollBarBand = 10;
    static constexpr double kScrollBarThickness = 6;

    void setChild(std::shared_ptr<MkRenderBox> child) { m_child.set(std::move(child)); }
    MkRenderBox *child() const { return m_child.get(); }
    void setTableWidth(double width);
    double tableWidth() const { return m_tableWidth; }
    void setScrollable(bool scrollable);
    bool isScrollable() const { return m_scrollable; }
    void setThumbColor(MkArgb color);
    // Marks a press on the bar as the bar's, so the editor does not select text with it.
    void setConsumePointer(std::function<void(int pointerId)> consume) { m_consumePointer = std::move(consume); }

    double scrollOffset() const { return m_scrollOffset; }
    // How far the table can move: its width beyond the window, 0 when it fits.
    double maxScrollExtent() const;
    bool hasScrollExtents() const { return hasSize(); }
    // Moves the table, clamped to the extents; true when it moved.
    bool jumpTo(double offset);
    // The thumb's rectangle in this box, none while not scrollable.
    std::optional<QRectF> thumbRect() const;

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    bool handleWheelEvent(const MkWheelEvent &event) override;
    bool claimsPointerDown(QPointF localPosition) const override { return isInScrollBarBand(localPosition); }

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    bool isInScrollBarBand(QPointF position) const;
    std::optional<MkHorizontalScrollThumb> thumb() const;
    void placeChild();

    MkRenderChild<MkRenderBox> m_child{*this};
    double m_tableWidth = 0;
    bool m_scrollable = false;
    double m_scrollOffset = 0;
    MkArgb m_thumbColor = 0x66000000;
    std::function<void(int)> m_consumePointer;
    // A press on the bar: where it went down and the offset then.
    std::optional<QPointF> m_thumbDragStart;
    double m_thumbDragStartOffset = 0;
};
