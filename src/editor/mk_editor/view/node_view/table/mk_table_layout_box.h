#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QList>

#include <functional>
#include <memory>

class MkHorizontalTableScrollView;
class MkTableBox;
class MkTableReorderSurface;

// Fits a table to the width it is given: on every layout it asks for the column widths at that
// width, lays the table out with them in its reorder surface and scroll view, and lets the
// scroll view scroll when the table is wider than the width by more than half a pixel. Each
// layout and paint tells the table menu (when there is one) where the table now lies.
class MkTableLayoutBox : public MkRenderBox
{
public:
    using ColumnWidths = std::function<QList<double>(double availableWidth)>;

    MkTableLayoutBox(std::shared_ptr<MkHorizontalTableScrollView> scrollView,
                     std::shared_ptr<MkTableReorderSurface> surface,
                     std::shared_ptr<MkTableBox> table);

    MkHorizontalTableScrollView &scrollView() const { return *m_scrollView; }
    MkTableReorderSurface &surface() const { return *m_surface; }
    MkTableBox &table() const { return *m_table; }

    void setColumnWidths(ColumnWidths widths);
    void setOnMoved(std::function<void()> onMoved) { m_onMoved = std::move(onMoved); }
    // The widths of the last layout.
    const QList<double> &laidOutColumnWidths() const { return m_laidOutWidths; }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    MkRenderChild<MkHorizontalTableScrollView> m_child{*this};
    std::shared_ptr<MkHorizontalTableScrollView> m_scrollView;
    std::shared_ptr<MkTableReorderSurface> m_surface;
    std::shared_ptr<MkTableBox> m_table;
    ColumnWidths m_columnWidths;
    QList<double> m_laidOutWidths;
    std::function<void()> m_onMoved;
};
