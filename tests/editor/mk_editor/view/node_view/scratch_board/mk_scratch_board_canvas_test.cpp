/*
 * Paints boards into off-screen images and checks chosen pixels, then drives a canvas object with
 * hand-made pointer events. The pixel tests start from boardOfSize, which parses a small JSON
 * board. The with... calls return changed copies, and paintBoard renders the result at one pixel
 * per board unit, so board coordinates serve as pixel coordinates. The pointer test configures and
 * lays out the canvas before it sends events, and it counts what comes back through the callbacks.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_canvas.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_error.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Grid pixels are found by exact equality, so a grid line counts only when it is painted opaque
// and fills whole pixels.
const QRgb kGrid = qRgb(0xEF, 0xEF, 0xEF);

// The JSON names no asset, so a resolver that finds nothing does not make the board invalid.
ScratchBoardDocument boardOfSize(double width, double height)
{
    return ScratchBoardDocument::parse(
        QStringLiteral("{\"width\": %1, \"height\": %2}").arg(width).arg(height),
        [](const QString &) { return std::nullopt; });
}

QImage paintBoard(const ScratchBoardDocument &board, bool drawing = false, bool border = false)
{
    QImage image(QSize(static_cast<int>(board.width()), static_cast<int>(board.height())),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Starting from transparent also means that a pixel left
    // unpainted, or erased down to nothing, shows up as alpha 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ScratchBoardCanvas::paintBoard(painter, image.size(), board, drawing, border);
    return image;
}

// Counts the vertical lines crossing one row. The row must lie between horizontal lines, since
// every grid pixel in it adds one.
int gridColumns(const QImage &image, int row)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += image.pixel(x, row) == kGrid;
    return count;
}

int gridRows(const QImage &image, int column)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += image.pixel(column, y) == kGrid;
    return count;
}

bool hasPixelOf(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour)
                return true;
        }
    }
    return false;
}

ScratchStroke stroke(ScratchTool tool, QColor colour, double width, QList<ScratchPoint> points)
{
    ScratchStroke made;
    made.tool = tool;
    made.color = colour;
    made.width = width;
    made.points = std::move(points);
    return made;
}

} // namespace

TEST(ScratchBoardCanvasTest, TheGridHasALineEvery24PixelsInsideTheBoard)
{
    // Row 5 and column 5 lie between grid lines and clear of the empty-board text.
    const QImage standard = paintBoard(boardOfSize(640, 360));
    // 640 / 24 is 26.67, so the lines stand at 24, 48 and so on up to 624.
    EXPECT_EQ(gridColumns(standard, 5), 26);
    // 360 / 24 is exactly 15, but the fifteenth line would fall on the edge at 360, outside the
    // image, so 14 remain.
    EXPECT_EQ(gridRows(standard, 5), 14);
    EXPECT_EQ(standard.pixel(24, 5), kGrid);
    EXPECT_EQ(standard.pixel(624, 5), kGrid);
    EXPECT_EQ(standard.pixel(0, 5), qRgb(255, 255, 255));
    // 48 is twice 24: the second line would lie on the right edge, which leaves the one at 24.
    const QImage narrow = paintBoard(boardOfSize(48, 100));
    EXPECT_EQ(gridColumns(narrow, 5), 1);
    EXPECT_EQ(narrow.pixel(24, 5), kGrid);
}

TEST(ScratchBoardCanvasTest, AOnePointStrokeIsADiscOfItsWidth)
{
    // The grid is off because its line at x = 48 would otherwise colour one of the pixels expected
    // to be white below.
    const ScratchBoardDocument board =
        boardOfSize(100, 100).withShowGrid(false).withStroke(
            stroke(ScratchTool::pen, Qt::black, 3, {{50.5, 50.5, 1}}));
    const QImage image = paintBoard(board);
    // The disc spans x and y from 49 to 52: three pixels across, the ground around them.
    for (int x : {49, 50, 51})
        EXPECT_LT(qGray(image.pixel(x, 50)), 128) << x;
    // Only the middle pixel must be fully black. Its neighbours are partly covered by the round
    // edge, so antialiasing may lighten them.
    EXPECT_EQ(qGray(image.pixel(50, 50)), 0);
    for (const QPoint &outside : {QPoint(48, 50), QPoint(52, 50), QPoint(50, 48), QPoint(50, 52)})
        EXPECT_EQ(image.pixel(outside), qRgb(255, 255, 255)) << outside.x() << "," << outside.y();
}

TEST(ScratchBoardCanvasTest, AnEraserShowsTheGroundAndGridNotAHole)
{
    // The pen band covers y from 24 to 36 and the eraser band x from 39 to 57. Pixel (44, 30) is
    // therefore drawn and then erased, while (10, 30) is only drawn.
    const ScratchBoardDocument board =
        boardOfSize(100, 60)
            .withStroke(stroke(ScratchTool::pen, QColor(0xDC, 0x26, 0x26), 12, {{0, 30, 1}, {100, 30, 1}}))
            .withStroke(stroke(ScratchTool::eraser, Qt::transparent, 18, {{48, 0, 1}, {48, 60, 1}}));
    const QImage image = paintBoard(board);
    EXPECT_EQ(image.pixel(10, 30), qRgb(0xDC, 0x26, 0x26));
    // Erased: white, and the grid line at x = 48, fully opaque.
    EXPECT_EQ(image.pixel(44, 30), qRgb(255, 255, 255));
    // The grid has to survive the eraser, so strokes cannot simply be painted over it and wiped
    // back to white.
    EXPECT_EQ(image.pixel(48, 30), kGrid);
    EXPECT_EQ(qAlpha(image.pixel(44, 30)), 255);
}

TEST(ScratchBoardCanvasTest, TheEmptyBoardSaysSoOnlyOutsideDrawingMode)
{
    const ScratchBoardDocument board = boardOfSize(300, 100).withShowGrid(false);
    const QRgb text = qRgb(0x99, 0x99, 0x99);
    // Antialiased glyphs may hold few pixels of the exact text colour, so anything darker than 200
    // counts as ink. The text grey is 153 and the ground 255.
    const auto hasTextInk = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 200)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasTextInk(paintBoard(board, false)));
    EXPECT_FALSE(hasTextInk(paintBoard(board, true)));
    EXPECT_FALSE(hasPixelOf(paintBoard(board, true), text));
}

TEST(ScratchBoardCanvasTest, TheBorderIsOneGreyPixelOnTheEdge)
{
    // Drawing mode keeps the empty-board text out of the picture, and without the grid the pixel
    // beside the border must be plain white.
    const QImage image = paintBoard(boardOfSize(100, 60).withShowGrid(false), true, true);
    EXPECT_EQ(image.pixel(0, 30), qRgb(0xD1, 0xD5, 0xDB));
    EXPECT_EQ(image.pixel(99, 30), qRgb(0xD1, 0xD5, 0xDB));
    EXPECT_EQ(image.pixel(1, 30), qRgb(255, 255, 255));
}

TEST(ScratchBoardCanvasTest, PointerEventsReachTheOwnerOnlyInDrawingMode)
{
    auto canvas = std::make_shared<ScratchBoardCanvas>();
    int downs = 0;
    int ends = 0;
    int menus = 0;
    ScratchBoardCanvas::Callbacks callbacks;
    // The counters are captured by reference, so both configure calls below add to the same
    // totals.
    callbacks.onPointerDown = [&](const MkPointerEvent &, QSizeF size) {
        EXPECT_EQ(size, QSizeF(640, 360));
        ++downs;
    };
    callbacks.onPointerEnd = [&](const MkPointerEvent &) { ++ends; };
    callbacks.onContextMenu = [&](QPointF) { ++menus; };
    const auto board = std::make_shared<const ScratchBoardDocument>();
    canvas->configure(board, false, false, callbacks);
    // The constraints allow a width of 1000, yet the canvas keeps the board's own 640 by 360.
    canvas->layout(MkBoxConstraints{0, 1000, 0, MkBoxConstraints::kInfinity});
    EXPECT_EQ(canvas->size(), QSizeF(640, 360));
    MkPointerEvent press;
    press.type = QEvent::MouseButtonPress;
    press.button = Qt::LeftButton;
    MkPointerEvent release = press;
    release.type = QEvent::MouseButtonRelease;
    canvas->handlePointerEvent(press);
    canvas->handlePointerEvent(release);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(canvas->cursorAt({}), Qt::ArrowCursor);
    // A right click asks for the menu in either mode.
    MkPointerEvent secondary = press;
    secondary.button = Qt::RightButton;
    canvas->handlePointerEvent(secondary);
    secondary.type = QEvent::MouseButtonRelease;
    canvas->handlePointerEvent(secondary);
    // The press and release of the right button together make one request, not two.
    EXPECT_EQ(menus, 1);

    canvas->configure(board, true, true, callbacks);
    canvas->handlePointerEvent(press);
    // A cancel has to close the stroke as a release does, or the owner would wait for an end that
    // does not come.
    MkPointerEvent cancel;
    cancel.type = MkPointerEvent::kCancel;
    canvas->handlePointerEvent(cancel);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(canvas->cursorAt({}), Qt::CrossCursor);
    EXPECT_TRUE(canvas->claimsPointerDown({}));
}

TEST(ScratchBoardCanvasTest, TheErrorBoxIsAsHighAsItsMessage)
{
    ScratchBoardError error(QStringLiteral("Scratch JSON must be an object."));
    error.layout(MkBoxConstraints{300, 300, 0, MkBoxConstraints::kInfinity});
    EXPECT_EQ(error.size().width(), 300);
    // Strictly more than the two paddings, so the message itself must have added height.
    EXPECT_GT(error.size().height(), ScratchBoardError::kTop + ScratchBoardError::kBottom);
    // The image is not filled first, so the pixel checked below gets its colour from the box's own
    // background.
    QImage image(300, static_cast<int>(error.size().height()), QImage::Format_ARGB32);
    QPainter painter(&image);
    error.paint(painter, {});
    painter.end();
    EXPECT_EQ(image.pixel(2, 2), qRgb(0xFF, 0xF3, 0xF3));
}
