#pragma once

#include "editor/mk_editor/view/node_view/table/mk_table_border_style_scope.h"
#include "editor/mk_editor/view/render/mk_render_box.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The grid of a table: one row of cell boxes per table row, column i exactly widths[i] wide,
// each row as high as its tallest cell. Cells are centred vertically, except those that fill
// their row (a concealed cell's cover). Even rows (the first included) lie on the stripe
// colour, and lines of the border side run around every cell. A row shorter than the others
// leaves its missing cells empty. After a paint, only the rows at the window (the whole paint
// device, not its clip) keep their cells' laid-out text; the others keep their sizes. A row
// may be stowed: it holds no cells and takes the height it had, until a layout at other column
// widths has its cells made again.
class MkTableBox : public MkRenderBox
{
public:
    // How far beyond the window a paint went to rows keep their laid-out text.
    static constexpr double kLaidOutReach = 16;

    struct Cell
    {
        std::shared_ptr<MkRenderBox> box;
        // Laid out at the row's height.
        bool fillsRow = false;
    };
    struct Row
    {
        QString rowId;
        QList<Cell> cells;
        // A stowed row holds no cells: it keeps the height it had at these column widths.
        std::optional<double> stowedHeight;
        QList<double> stowedAtWidths;
    };
    // Makes the cells of a stowed row, for a layout at other column widths.
    using RowBuilder = std::function<QList<Cell>(qsizetype row)>;

    void setRows(const QList<Row> &rows);
    void setRowBuilder(RowBuilder builder) { m_rowBuilder = std::move(builder); }
    const QList<Row> &rows() const { return m_rows; }
    void setColumnWidths(const QList<double> &widths);
    const QList<double> &columnWidths() const { return m_columnWidths; }
    void setBorderSide(const MkTableBorderSide &side);
    const MkTableBorderSide &borderSide() const { return m_borderSide; }
    void setStripeColor(MkArgb color);

    // In the table's coordinates; empty before layout.
    const QList<QRectF> &rowRects() const { return m_rowRects; }
    // The window (the whole paint device, in the table's coordinates) of the last paint that
    // drew rows; none before one.
    const std::optional<QRectF> &paintedWindow() const { return m_paintedWindow; }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;
    void paint(QPainter &painter, QPointF offset) override;

    // Lets a cell's box go (it is moving to another parent).
    void releaseCell(const MkRenderBox &box);

    // The rows from first to last (exclusive) that a paint of the area, with the table at the
    // offset, draws: every row without an area.
    std::pair<qsizetype, qsizetype> rowsMeeting(const std::optional<QRectF> &area,
                                                QPointF offset) const;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    // How far past its row a cell may paint (inline code backgrounds, formulas).
    static constexpr double kRowPaintOverflow = 16;

    // Frees the laid-out text of the cells of rows far from the window the paint went to; they
    // keep their sizes and lay their text out again when a paint or a question reaches them.
    void releaseRowsAwayFrom(const QPainter &painter, QPointF offset);

    QList<Row> m_rows;
    QList<double> m_columnWidths;
    MkTableBorderSide m_borderSide;
    MkArgb m_stripeColor = 0;
    QList<QRectF> m_rowRects;
    // Rows whose cells may hold laid-out text: all after a layout, those at the window after a
    // paint.
    QList<bool> m_rowsHoldingLayouts;
    std::optional<QRectF> m_paintedWindow;
    RowBuilder m_rowBuilder;
    MkRenderChildList<MkRenderBox> m_children{*this};
};
