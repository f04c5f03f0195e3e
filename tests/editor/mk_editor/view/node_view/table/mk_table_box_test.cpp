#include "editor/mk_editor/view/node_view/table/mk_table_box.h"

#include "editor/mk_editor/view/render/mk_render_test_objects.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr int kGridRows = 40;
constexpr int kGridColumns = 3;
constexpr double kGridRowHeight = 30;

// A cell that remembers the rows it was painted in.
class PaintCountingCell : public MkTestBox
{
public:
    PaintCountingCell(int row, QSet<int> &paintedRows)
        : MkTestBox(kGridRowHeight, row % 3 == 0 ? Qt::darkCyan : Qt::darkYellow), m_row(row),
          m_paintedRows(paintedRows)
    {
    }

    void paint(QPainter &painter, QPointF offset) override
    {
        m_paintedRows.insert(m_row);
        // Half the cell, so that the stripes show beside it.
        painter.fillRect(QRectF(offset, QSizeF(size().width() / 2, size().height())), color);
    }

private:
    int m_row;
    QSet<int> &m_paintedRows;
};

class TableBoxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QList<MkTableBox::Row> rows;
        for (int row = 0; row < kGridRows; ++row) {
            MkTableBox::Row tableRow;
            tableRow.rowId = QStringLiteral("row-%1").arg(row);
            for (int column = 0; column < kGridColumns; ++column)
                tableRow.cells.append({std::make_shared<PaintCountingCell>(row, paintedRows)});
            rows.append(tableRow);
        }
        table->setRows(rows);
        table->setColumnWidths({60, 90, 70});
        table->setStripeColor(0xFFEEEEEE);
        table->attachAsRoot(owner);
        table->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity});
    }
    void TearDown() override { table->detachRoot(); }

    // The table painted at the offset into an image, clipped to the area when one is given.
    QImage paint(QPointF offset, const std::optional<QRectF> &area)
    {
        paintedRows.clear();
        QImage image(260, 400, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (area)
            painter.setClipRect(*area);
        table->paint(painter, offset);
        painter.end();
        return image;
    }

    MkTestRenderOwner owner;
    std::shared_ptr<MkTableBox> table = std::make_shared<MkTableBox>();
    QSet<int> paintedRows;
};

TEST_F(TableBoxTest, APaintDrawsOnlyTheRowsThatMeetThePaintedArea)
{
    ASSERT_EQ(table->rowRects().size(), kGridRows);
    paint({0, 0}, std::nullopt);
    EXPECT_EQ(paintedRows.size(), kGridRows) << "without a clip every row";

    struct Case
    {
        const char *name;
        QPointF offset;
        QRectF area;
        int firstMeeting;
        int lastMeeting;
    };
    // Rows 10 to 12 lie in the area; a neighbour within the overflow margin may be painted too.
    const Case cases[] = {
        {"table at the origin", {0, 0}, QRectF(0, 10 * kGridRowHeight, 260, 3 * kGridRowHeight), 10, 12},
        {"table scrolled up", {5, -10 * kGridRowHeight}, QRectF(0, 0, 260, 3 * kGridRowHeight - 1), 10, 12},
        {"first rows", {0, 0}, QRectF(0, 0, 260, 2 * kGridRowHeight), 0, 1},
        {"last rows", {0, -37 * kGridRowHeight}, QRectF(0, 0, 260, 400), 37, 39},
    };
    for (const Case &test : cases) {
        const QImage clipped = paint(test.offset, test.area);
        for (int row = test.firstMeeting; row <= test.lastMeeting; ++row)
            EXPECT_TRUE(paintedRows.contains(row)) << test.name << " row " << row;
        for (const int row : paintedRows)
            EXPECT_TRUE(row >= test.firstMeeting - 1 && row <= test.lastMeeting + 1)
                << test.name << " painted far row " << row;
        // What the area shows is what a paint of the whole table shows there.
        const QImage whole = paint(test.offset, std::nullopt);
        const QRect shown = test.area.toAlignedRect().intersected(whole.rect());
        EXPECT_EQ(clipped.copy(shown), whole.copy(shown)) << test.name;
    }
}

TEST_F(TableBoxTest, LinesAndStripesInThePaintedAreaMatchAWholePaint)
{
    for (const Qt::PenStyle style : {Qt::SolidLine, Qt::DashLine}) {
        table->setBorderSide(MkTableBorderSide{0xFF336699, 1, style});
        // Scrolled by a part of a row, so that the painted rows do not start at a row's top.
        const QPointF offset(3, -12.5 * kGridRowHeight);
        const QRectF area(0, 40, 260, 200);
        const QImage clipped = paint(offset, area);
        EXPECT_LT(paintedRows.size(), kGridRows / 2);
        const QImage whole = paint(offset, std::nullopt);
        const QRect shown = area.toAlignedRect();
        EXPECT_EQ(clipped.copy(shown), whole.copy(shown)) << int(style);
    }
}

// A stowed row holds no cells and keeps its height at the widths it was measured at, so the
// rows after it stay where they were; a layout at other widths has its cells made again.
TEST_F(TableBoxTest, AStowedRowKeepsItsHeightUntilTheWidthsChange)
{
    const QList<QRectF> before = table->rowRects();
    ASSERT_EQ(before.size(), kGridRows);
    QList<MkTableBox::Row> rows = table->rows();
    for (const int row : {5, 6, 30}) {
        rows[row].cells.clear();
        rows[row].stowedHeight = before.at(row).height();
        rows[row].stowedAtWidths = table->columnWidths();
    }
    QList<qsizetype> built;
    table->setRowBuilder([&](qsizetype row) {
        built.append(row);
        QList<MkTableBox::Cell> cells;
        for (int column = 0; column < kGridColumns; ++column)
            cells.append({std::make_shared<PaintCountingCell>(int(row), paintedRows)});
        return cells;
    });
    table->setRows(rows);
    table->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity});
    EXPECT_EQ(table->rowRects(), before);
    EXPECT_TRUE(built.isEmpty());
    qsizetype children = 0;
    table->visitChildren([&children](MkRenderObject &) { ++children; });
    EXPECT_EQ(children, (kGridRows - 3) * kGridColumns);
    paint({0, 0}, std::nullopt);
    EXPECT_FALSE(paintedRows.contains(5));
    EXPECT_TRUE(paintedRows.contains(4));

    // Other widths: the stowed rows' cells are made again and laid out with the rest.
    table->setColumnWidths({80, 90, 70});
    table->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity});
    EXPECT_EQ(built, (QList<qsizetype>{5, 6, 30}));
    children = 0;
    table->visitChildren([&children](MkRenderObject &) { ++children; });
    EXPECT_EQ(children, kGridRows * kGridColumns);
    EXPECT_FALSE(table->rows().at(5).stowedHeight);
    EXPECT_EQ(table->rows().at(5).cells.size(), kGridColumns);
    EXPECT_DOUBLE_EQ(table->rowRects().at(31).top(), before.at(31).top());
    paint({0, 0}, std::nullopt);
    EXPECT_TRUE(paintedRows.contains(5));
}

} // namespace
