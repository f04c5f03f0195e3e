#include "editor/mk_editor/view/node_view/table/mk_table_box.h"

#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"

#include <QPainter>

#include <algorithm>
#include <numeric>

void MkTableBox::setRows(const QList<Row> &rows)
{
    QList<std::shared_ptr<MkRenderBox>> boxes;
    for (const Row &row : rows) {
        for (const Cell &cell : row.cells)
            boxes.append(cell.box);
    }
    bool same = boxes.size() == m_children.size();
    for (qsizetype index = 0; same && index < boxes.size(); ++index)
        same = boxes.at(index) == m_children.sharedAt(index);
    bool sameShape = same && rows.size() == m_rows.size();
    for (qsizetype index = 0; sameShape && index < rows.size(); ++index) {
        sameShape = rows.at(index).cells.size() == m_rows.at(index).cells.size()
            && rows.at(index).rowId == m_rows.at(index).rowId;
        for (qsizetype cell = 0; sameShape && cell < rows.at(index).cells.size(); ++cell)
            sameShape = rows.at(index).cells.at(cell).fillsRow == m_rows.at(index).cells.at(cell).fillsRow;
    }
    m_rows = rows;
    if (sameShape)
        return;
    if (!same) {
        m_children.clear();
        for (const std::shared_ptr<MkRenderBox> &box : boxes) {
            // A cell that moved here from another table, or out of a cover it no longer has.
            if (auto *table = dynamic_cast<MkTableBox *>(box->parent()))
                table->releaseCell(*box);
            else if (auto *cover = dynamic_cast<MkConcealedTableCellOverlay *>(box->parent()))
                cover->setChild(nullptr);
            m_children.append(box);
        }
    }
    markNeedsLayout();
}

void MkTableBox::releaseCell(const MkRenderBox &box)
{
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        if (&m_children.at(index) != &box)
            continue;
        m_children.removeAt(index);
        for (Row &row : m_rows)
            row.cells.removeIf([&](const Cell &cell) { return cell.box.get() == &box; });
        return;
    }
}

void MkTableBox::setColumnWidths(const QList<double> &widths)
{
    if (widths == m_columnWidths)
        return;
    m_columnWidths = widths;
    markNeedsLayout();
}

void MkTableBox::setBorderSide(const MkTableBorderSide &side)
{
    if (side == m_borderSide)
        return;
    m_borderSide = side;
    markNeedsPaint();
}

void MkTableBox::setStripeColor(MkArgb color)
{
    if (color == m_stripeColor)
        return;
    m_stripeColor = color;
    markNeedsPaint();
}

void MkTableBox::visitChildren(const std::function<void(MkRenderObject &)> &visitor) const
{
    for (const auto &child : m_children)
        visitor(*child);
}

void MkTableBox::performLayout()
{
    const double width = std::accumulate(m_columnWidths.begin(), m_columnWidths.end(), 0.0);
    m_rowRects.clear();
    double top = 0;
    for (const Row &row : m_rows) {
        double height = 0;
        const qsizetype cells = std::min(row.cells.size(), m_columnWidths.size());
        for (qsizetype column = 0; column < cells; ++column) {
            const double columnWidth = m_columnWidths.at(column);
            const QSizeF size = row.cells.at(column).box->layout(
                MkBoxConstraints{columnWidth, columnWidth, 0, MkBoxConstraints::kInfinity});
            height = std::max(height, size.height());
        }
        double left = 0;
        for (qsizetype column = 0; column < row.cells.size(); ++column) {
            const Cell &cell = row.cells.at(column);
            if (column >= cells) {
                // More cells than columns cannot happen with widths for the widest row; such a
                // cell is laid out empty and out of sight.
                cell.box->layout(MkBoxConstraints::tight({0, 0}));
                cell.box->setOffset({width, top});
                continue;
            }
            const double columnWidth = m_columnWidths.at(column);
            double cellHeight = cell.box->size().height();
            if (cell.fillsRow) {
                cell.box->layout(MkBoxConstraints::tight({columnWidth, height}));
                cellHeight = height;
            }
            cell.box->setOffset({left, top + (height - cellHeight) / 2});
            left += columnWidth;
        }
        m_rowRects.append(QRectF(0, top, width, height));
        top += height;
    }
    setSize(constraints().constrain({width, top}));
}

void MkTableBox::paint(QPainter &painter, QPointF offset)
{
    for (qsizetype index = 0; index < m_rowRects.size(); index += 2)
        painter.fillRect(m_rowRects.at(index).translated(offset), QColor::fromRgba(m_stripeColor));
    for (const auto &child : m_children)
        paintChild(*child, painter, offset);
    if (m_rowRects.isEmpty() || m_borderSide.width <= 0 || m_borderSide.style == Qt::NoPen)
        return;
    painter.save();
    QPen pen(QColor::fromRgba(m_borderSide.color), m_borderSide.width, m_borderSide.style);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // Lines lie inside the table, so the outer ones are not clipped away.
    const double half = m_borderSide.width / 2;
    const QRectF bounds(offset, size());
    for (qsizetype index = 0; index <= m_rowRects.size(); ++index) {
        double y = index < m_rowRects.size() ? m_rowRects.at(index).top() : size().height();
        y = std::clamp(y + offset.y(), bounds.top() + half, bounds.bottom() - half);
        painter.drawLine(QPointF(bounds.left(), y), QPointF(bounds.right(), y));
    }
    double x = 0;
    for (qsizetype column = 0; column <= m_columnWidths.size(); ++column) {
        const double lineX = std::clamp(offset.x() + x, bounds.left() + half, bounds.right() - half);
        painter.drawLine(QPointF(lineX, bounds.top()), QPointF(lineX, bounds.bottom()));
        if (column < m_columnWidths.size())
            x += m_columnWidths.at(column);
    }
    painter.restore();
}

bool MkTableBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    for (qsizetype index = m_children.size(); index > 0; --index) {
        if (hitTestChild(m_children.at(index - 1), result, position))
            return true;
    }
    return false;
}
