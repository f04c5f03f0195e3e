#pragma once

#include "editor/mk_editor/view/render/mk_render_proxy_box.h"
#include "theme/mk_argb.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkHorizontalTableScrollView;
class MkSingleShotTimer;
class MkTableBox;
class MkTimerFactory;
class MkViewCommand;
class QObject;

// The layer around a table that moves rows and columns by drag and drop. Hovering the top
// 14 px of a column, or the 14 px at the visible right edge of a row, offers a drag handle;
// dragging it shows the dragged row or column tinted and a line where it would land, and the
// drop runs the move command. Column drags scroll a wide table when the pointer rests near the
// visible left or right edge. Escape cancels a drag; nothing else changes while one runs.
class MkTableReorderSurface : public MkRenderProxyBox
{
public:
    enum class Axis
    {
        row,
        column,
    };

    static constexpr double kHandleBand = 14;
    static constexpr double kHandleLength = 28;
    static constexpr double kHandleThickness = 14;
    static constexpr double kIndicatorThickness = 3;
    // How far a press on the handle travels before it counts as a drag.
    static constexpr double kPanSlop = 2;
    static constexpr double kAutoScrollEdge = 32;
    static constexpr double kAutoScrollStep = 12;
    static constexpr int kAutoScrollIntervalMs = 16;

    using ExecuteCommand = std::function<void(const MkViewCommand &)>;
    using ConsumePointer = std::function<void(int pointerId)>;

    MkTableReorderSurface();
    ~MkTableReorderSurface() override;

    // ---- configuration (the table view sets it on each build) ----
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setTableNodeId(QString id) { m_tableNodeId = std::move(id); }
    void setExecuteCommand(ExecuteCommand execute) { m_executeCommand = std::move(execute); }
    void setConsumePointer(ConsumePointer consume) { m_consumePointer = std::move(consume); }
    void setColumnWidths(const QList<double> &widths);
    const QList<double> &columnWidths() const { return m_columnWidths; }
    void setTable(std::shared_ptr<MkTableBox> table);
    MkTableBox *table() const { return m_table.get(); }
    // The scroll view around this surface (the nearest horizontal scrollable), not owned.
    void setScrollView(MkHorizontalTableScrollView *scrollView) { m_scrollView = scrollView; }
    void setColors(MkArgb primary, MkArgb surface);
    // The auto-scroll timer's source; the system's timers until set. Not owned.
    void setTimerFactory(const MkTimerFactory &timers) { m_timers = &timers; }

    // ---- geometry, in surface coordinates ----
    double visibleRightBoundary() const;
    std::optional<int> columnIndexAt(double x) const;
    std::optional<int> rowIndexAt(double y) const;
    QList<QRectF> rowRects() const;
    double columnBoundary(int index) const;
    int columnInsertionIndexAt(double x) const;
    int rowInsertionIndexAt(double y) const;
    // The handle's rectangle while one is offered.
    std::optional<QRectF> handleRect() const;
    std::optional<QRectF> sourceHighlightRect() const;
    std::optional<QRectF> insertionIndicatorRect() const;

    // ---- state ----
    std::optional<Axis> hoverAxis() const { return m_hoverAxis; }
    std::optional<int> hoverIndex() const { return m_hoverIndex; }
    std::optional<Axis> dragAxis() const { return m_dragAxis; }
    std::optional<int> dragFromIndex() const { return m_dragFromIndex; }
    // None when the drop would move nothing.
    std::optional<int> effectiveInsertionIndex() const;
    bool isAutoScrolling() const;

    // ---- interaction, in viewport ("global") coordinates where a position is given ----
    void handleHover(QPointF surfacePosition);
    void handleExit();
    void startDrag(Axis axis, int index);
    void updateDrag(QPointF globalPosition);
    void finishDrag();
    void cancelDrag();
    // One step of the column auto-scroll timer.
    void autoScrollColumnIfNeeded();

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    void handleHoverEvent(const MkPointerEvent &event) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;
    QString toolTipAt(QPointF localPosition) const override;
    bool claimsPointerDown(QPointF localPosition) const override;

protected:
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    class EscapeFilter;

    bool isDragging() const { return m_dragAxis.has_value(); }
    bool isOnHandle(QPointF position) const;
    void updateDragAtGlobalPosition(QPointF globalPosition);
    void ensureAutoScrollTimer();
    void clearInteraction();
    static bool movesSomething(int from, int insertion) { return insertion != from && insertion != from + 1; }

    bool m_enabled = false;
    QString m_tableNodeId;
    ExecuteCommand m_executeCommand;
    ConsumePointer m_consumePointer;
    QList<double> m_columnWidths;
    std::shared_ptr<MkTableBox> m_table;
    MkHorizontalTableScrollView *m_scrollView = nullptr;
    MkArgb m_primary = 0xFF6750A4;
    MkArgb m_surface = 0xFFFFFFFF;
    const MkTimerFactory *m_timers = nullptr;

    std::optional<Axis> m_hoverAxis;
    std::optional<int> m_hoverIndex;
    std::optional<double> m_hoverRightBoundary;
    std::optional<Axis> m_dragAxis;
    std::optional<int> m_dragFromIndex;
    std::optional<int> m_dragInsertionIndex;
    std::optional<QPointF> m_dragLocalPosition;
    std::optional<QPointF> m_dragGlobalPosition;
    std::unique_ptr<MkSingleShotTimer> m_autoScrollTimer;
    std::unique_ptr<EscapeFilter> m_escapeFilter;
    // A press on the handle that has not travelled far enough to be a drag yet.
    std::optional<QPointF> m_handlePressPosition;
};
