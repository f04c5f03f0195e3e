/*
 * Nests a table inside a reorder surface, the surface inside a sideways scroll view, and makes
 * that scroll view the layout box's child. Layout turns the offered width into column widths
 * through a callback, gives the same list to the table and the surface, and only then lays out the
 * scroll view that contains them. Painting finishes with the moved callback, after the child has
 * been drawn.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"

#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_column_widths.h"
#include "editor/mk_editor/view/node_view/table/mk_table_reorder_surface.h"

#include <algorithm>

MkTableLayoutBox::MkTableLayoutBox(std::shared_ptr<MkHorizontalTableScrollView> scrollView,
                                   std::shared_ptr<MkTableReorderSurface> surface,
                                   std::shared_ptr<MkTableBox> table)
    : m_scrollView(std::move(scrollView)), m_surface(std::move(surface)), m_table(std::move(table))
{
    m_surface->setTable(m_table);
    m_surface->setScrollView(m_scrollView.get());
    m_scrollView->setChild(m_surface);
    m_child.set(m_scrollView);
}

void MkTableLayoutBox::setColumnWidths(ColumnWidths widths)
{
    m_columnWidths = std::move(widths);
    markNeedsLayout();
}

void MkTableLayoutBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    if (m_child)
        visitor(*m_child.get());
}

void MkTableLayoutBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    const double maxWidth = limits.maxWidth;
    // A negative limit reaches the width callback as zero.
    const double available = std::max(0.0, maxWidth);
    m_laidOutWidths = m_columnWidths ? m_columnWidths(available) : QList<double>();
    const double tableWidth = MkTableColumnWidths::tableWidth(m_laidOutWidths, available);
    // Rounding must not make a fitting table scroll: with a limit of 600 and half a pixel of
    // tolerance, 600.3 stays put and 601 scrolls.
    const bool overflow = tableWidth > maxWidth + MkTableColumnWidths::kOverflowTolerance;
    m_table->setColumnWidths(m_laidOutWidths);
    m_surface->setColumnWidths(m_laidOutWidths);
    m_scrollView->setTableWidth(tableWidth);
    m_scrollView->setScrollable(overflow);
    // Without a bounded width there is nothing to fill, so the table's own width is used.
    const double width = limits.hasBoundedWidth() ? maxWidth : tableWidth;
    const QSizeF size = m_scrollView->layout(MkBoxConstraints{width, width, 0, MkBoxConstraints::kInfinity});
    m_scrollView->setOffset({});
    setSize(limits.constrain(size));
}

void MkTableLayoutBox::paint(QPainter &painter, QPointF offset)
{
    if (m_child)
        paintChild(*m_child.get(), painter, offset);
    // Every layout and every scroll of the document ends in a paint, with the offsets final.
    if (m_onMoved)
        m_onMoved();
}

bool MkTableLayoutBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    return m_child && hitTestChild(*m_child.get(), result, position);
}
