#include "editor/mk_editor/view/node_view/table/mk_table_box.h"

#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <numeric>

namespace {

void releaseTextLayoutsIn(MkRenderObject &object)
{
    if (auto *text = dynamic_cast<MkTextNodeBox *>(&object)) {
        if (const std::shared_ptr<MkTextNodeLayout> layout = text->textLayout())
            layout->releaseLaidOutText();
    }
    object.visitChildren([](MkRenderObject &child) { releaseTextLayoutsIn(child); });
}

} // namespace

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
        sameShape = sameShape && rows.at(index).stowedHeight == m_rows.at(index).stowedHeight
            && rows.at(index).stowedAtWidths == m_rows.at(index).stowedAtWidths;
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
    // Laying a cell out lays its text out.
    m_rowsHoldingLayouts = QList<bool>(m_rows.size(), true);
    double top = 0;
    for (qsizetype rowIndex = 0; rowIndex < m_rows.size(); ++rowIndex) {
        Row &row = m_rows[rowIndex];
        if (row.stowedHeight && row.cells.isEmpty()) {
            if (row.stowedAtWidths == m_columnWidths || !m_rowBuilder) {
                m_rowRects.append(QRectF(0, top, width, *row.stowedHeight));
                m_rowsHoldingLayouts[rowIndex] = false;
                top += *row.stowedHeight;
                continue;
            }
            // Its height at these widths is not known: its cells are made again.
            row.cells = m_rowBuilder(rowIndex);
            row.stowedHeight.reset();
            row.stowedAtWidths.clear();
            for (const Cell &cell : std::as_const(row.cells)) {
                if (auto *table = dynamic_cast<MkTableBox *>(cell.box->parent()))
                    table->releaseCell(*cell.box);
                m_children.append(cell.box);
            }
        }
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

std::pair<qsizetype, qsizetype> MkTableBox::rowsMeeting(const std::optional<QRectF> &area,
                                                        QPointF offset) const
{
    const qsizetype count = std::min(m_rowRects.size(), m_rows.size());
    if (!area)
        return {0, count};
    // A cell's content may reach a little past its row (inline code backgrounds, borders).
    const double top = area->top() - offset.y() - kRowPaintOverflow;
    const double bottom = area->bottom() - offset.y() + kRowPaintOverflow;
    const auto begin = m_rowRects.cbegin();
    const auto first = std::partition_point(begin, begin + count, [top](const QRectF &row) {
        return row.bottom() <= top;
    });
    const auto last = std::partition_point(first, begin + count, [bottom](const QRectF &row) {
        return row.top() < bottom;
    });
    return {first - begin, last - begin};
}

void MkTableBox::paint(QPainter &painter, QPointF offset)
{
    // Only the rows that meet the painted area: a long table shows a few of its rows at once.
    const auto [first, last] = rowsMeeting(paintedArea(painter), offset);
    for (qsizetype index = first + (first % 2); index < last; index += 2)
        painter.fillRect(m_rowRects.at(index).translated(offset), QColor::fromRgba(m_stripeColor));
    for (qsizetype index = first; index < last; ++index) {
        for (const Cell &cell : m_rows.at(index).cells) {
            if (cell.box && cell.box->parent() == this)
                paintChild(*cell.box, painter, offset);
        }
        if (index < m_rowsHoldingLayouts.size())
            m_rowsHoldingLayouts[index] = true;
    }
    releaseRowsAwayFrom(painter, offset);
    if (first >= last || m_borderSide.width <= 0 || m_borderSide.style == Qt::NoPen)
        return;
    painter.save();
    QPen pen(QColor::fromRgba(m_borderSide.color), m_borderSide.width, m_borderSide.style);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // Lines lie inside the table, so the outer ones are not clipped away.
    const double half = m_borderSide.width / 2;
    const QRectF bounds(offset, size());
    const auto lineY = [&](qsizetype index) {
        const double y = index < m_rowRects.size() ? m_rowRects.at(index).top() : size().height();
        return std::clamp(y + offset.y(), bounds.top() + half, bounds.bottom() - half);
    };
    for (qsizetype index = first; index <= last; ++index)
        painter.drawLine(QPointF(bounds.left(), lineY(index)), QPointF(bounds.right(), lineY(index)));
    // A solid column line runs along the painted rows only; a dashed one starts at the top
    // whatever is painted, so that its dashes stay in place while the table scrolls.
    const bool solid = m_borderSide.style == Qt::SolidLine;
    const double top = first == 0 || !solid ? bounds.top() : lineY(first);
    const double bottom = last == m_rowRects.size() || !solid ? bounds.bottom() : lineY(last);
    double x = 0;
    for (qsizetype column = 0; column <= m_columnWidths.size(); ++column) {
        const double lineX = std::clamp(offset.x() + x, bounds.left() + half, bounds.right() - half);
        painter.drawLine(QPointF(lineX, top), QPointF(lineX, bottom));
        if (column < m_columnWidths.size())
            x += m_columnWidths.at(column);
    }
    painter.restore();
}

void MkTableBox::releaseRowsAwayFrom(const QPainter &painter, QPointF offset)
{
    // The window is the whole device, not the clip: a small repaint (a caret) must not free
    // the rows around it that the next full paint shows again.
    const QPaintDevice *device = painter.device();
    bool invertible = false;
    const QTransform toLocal = painter.worldTransform().inverted(&invertible);
    if (!device || !invertible || device->devicePixelRatioF() <= 0)
        return;
    const double ratio = device->devicePixelRatioF();
    const QRectF window = toLocal.mapRect(QRectF(0, 0, device->width() / ratio, device->height() / ratio))
                              .translated(-offset);
    m_paintedWindow = window;
    // Only the rows at the window keep theirs: a row of cells is quick to lay out again as it
    // scrolls in, and a tall table holds most of its cells out of sight.
    const double top = window.top() - kLaidOutReach;
    const double bottom = window.bottom() + kLaidOutReach;
    const qsizetype count = std::min({m_rowRects.size(), m_rows.size(), m_rowsHoldingLayouts.size()});
    for (qsizetype index = 0; index < count; ++index) {
        const QRectF &row = m_rowRects.at(index);
        if (!m_rowsHoldingLayouts.at(index) || (row.bottom() >= top && row.top() <= bottom))
            continue;
        for (const Cell &cell : m_rows.at(index).cells) {
            if (cell.box && cell.box->parent() == this)
                releaseTextLayoutsIn(*cell.box);
        }
        m_rowsHoldingLayouts[index] = false;
    }
}

bool MkTableBox::hitTestChildren(MkHitTestResult &result, QPointF position)
{
    for (qsizetype index = m_children.size(); index > 0; --index) {
        if (hitTestChild(m_children.at(index - 1), result, position))
            return true;
    }
    return false;
}
