/*
 * Renders overlay painters into a small white image and checks the resulting pixels, so the
 * expected values describe what ends up on screen, not which drawing calls were made. The pixel
 * tests paint through one helper, then either compare single pixels with a colour computed by hand
 * or compare the box of all non-white pixels with the input rectangle. The last test needs no
 * image: it asks pairs of painters whether one must be repainted after the other.
 */
#include "editor/mk_editor/view/layout/mk_drop_caret_painter.h"
#include "editor/mk_editor/view/layout/mk_inline_code_background_painter.h"
#include "editor/mk_editor/view/layout/mk_link_hover_painter.h"
#include "editor/mk_editor/view/layout/mk_search_highlight_painter.h"
#include "editor/mk_editor/view/layout/mk_text_selection_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QSize kCanvas(80, 80);

// Works for any type with a paint(QPainter &, QSizeF) method, so the painters need no common base
// class here.
template<typename Painter>
QImage paintOverWhite(const Painter &painter)
{
    QImage image(kCanvas, QImage::Format_ARGB32);
    // One logical unit is one pixel, which lets the tests use painter coordinates directly as
    // pixel positions.
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(kCanvas));
    // Painting has to be finished before the image is handed out and its pixels are read.
    canvas.end();
    return image;
}

// A translucent #AARRGGBB over white, channel by channel.
QRgb overWhite(quint32 argb)
{
    // For 0x553399FF alpha is 85/255, a third, so red 0x33 (51) becomes 17 + 170 = 187, green 153
    // becomes 221 and blue stays 255.
    const double alpha = ((argb >> 24) & 0xFF) / 255.0;
    const auto blend = [alpha](int channel) {
        return static_cast<int>(std::lround(channel * alpha + 255 * (1 - alpha)));
    };
    return qRgb(blend((argb >> 16) & 0xFF), blend((argb >> 8) & 0xFF), blend(argb & 0xFF));
}

// The bounding box of the pixels that are no longer white.
QRect paintedBounds(const QImage &image)
{
    // Starts as a null rectangle, which a union ignores, so the first painted pixel alone sets the
    // bounds. If nothing was painted it stays null, and isBlank relies on that.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

bool isBlank(const QImage &image)
{
    return paintedBounds(image).isNull();
}

void expectColour(const QImage &image, QPoint point, QRgb expected)
{
    // Alpha plays no part in the comparison: a QColor made from a QRgb is opaque, and name() gives
    // #RRGGBB, which also makes a failure readable.
    const QRgb actual = image.pixel(point);
    EXPECT_EQ(QColor(actual).name(), QColor(expected).name()) << point.x() << "," << point.y();
}

TEST(TextPainters, FillsBlendTheirColoursOverWhite)
{
    const QRectF rect(10, 10, 30, 20);
    // The centre of the rectangle, far enough from its edges that rounded corners and antialiasing
    // cannot affect the sample.
    const QPoint inside(25, 20);
    expectColour(paintOverWhite(MkTextSelectionPainter({rect})), inside, overWhite(0x553399FF));
    expectColour(paintOverWhite(MkSearchHighlightPainter({{rect, false}})), inside,
                 overWhite(0x55FFD54F));
    expectColour(paintOverWhite(MkSearchHighlightPainter({{rect, true}})), inside,
                 overWhite(0x88FFB300));
    expectColour(paintOverWhite(MkLinkHoverPainter({rect})), inside, overWhite(0x183399FF));
    expectColour(paintOverWhite(MkInlineCodeBackgroundPainter(0xFFEEEEEE, {rect})), inside,
                 qRgb(0xEE, 0xEE, 0xEE));
}

TEST(TextPainters, SelectionAndSearchFillExactlyTheirRectangles)
{
    const QRectF rect(10, 10, 30, 20);
    // Columns 10 to 39 and rows 10 to 29. A single tinted pixel outside, such as an antialiased
    // fringe, would enlarge the bounds and fail the test.
    EXPECT_EQ(paintedBounds(paintOverWhite(MkTextSelectionPainter({rect}))), rect.toRect());
    EXPECT_EQ(paintedBounds(paintOverWhite(MkSearchHighlightPainter({{rect, true}}))),
              rect.toRect());
}

TEST(TextPainters, HoveredLinkOverTwoRowsGivesTwoRoundedBoxesGrownByOne)
{
    const QRectF upper(20, 10, 50, 20);
    const QRectF lower(0 + 5, 40, 30, 20);
    const QImage both = paintOverWhite(MkLinkHoverPainter({upper, lower}));
    const QImage upperOnly = paintOverWhite(MkLinkHoverPainter({upper}));
    const QImage lowerOnly = paintOverWhite(MkLinkHoverPainter({lower}));
    // The upper box becomes (19, 9, 52, 22), that is columns 19 to 70 and rows 9 to 30.
    EXPECT_EQ(paintedBounds(upperOnly), upper.adjusted(-1, -1, 1, 1).toRect());
    EXPECT_EQ(paintedBounds(lowerOnly), lower.adjusted(-1, -1, 1, 1).toRect());
    EXPECT_EQ(paintedBounds(both), paintedBounds(upperOnly) | paintedBounds(lowerOnly));
    // Rounded: the corner pixel is lighter than the edge beside it.
    const QColor corner = upperOnly.pixelColor(19, 9);
    const QColor edge = upperOnly.pixelColor(30, 9);
    // Red shows the difference best: the hover colour has little of it, so stronger coverage of
    // the white pulls red down furthest.
    EXPECT_GT(corner.red(), edge.red());
}

TEST(TextPainters, InlineCodeBackgroundGrowsOnlyVertically)
{
    const QRectF rect(10, 10, 30, 20);
    const QImage image = paintOverWhite(MkInlineCodeBackgroundPainter(0xFF336699, {rect}));
    // Rows 9 to 30, while the columns stay 10 to 39.
    EXPECT_EQ(paintedBounds(image), rect.adjusted(0, -1, 0, 1).toRect());
    EXPECT_NE(image.pixel(10, 9), image.pixel(25, 9)); // rounded corners
}

TEST(TextPainters, DropCaretIsATwoPixelLineDownTheMiddleOfItsRectangle)
{
    const QRectF rect(10, 10, 2, 30);
    const QImage image = paintOverWhite(MkDropCaretPainter(rect));
    // Rows well between the two ends, where the round caps play no part.
    for (const int y : {15, 25, 35}) {
        expectColour(image, QPoint(10, y), qRgb(0x21, 0x96, 0xF3));
        expectColour(image, QPoint(11, y), qRgb(0x21, 0x96, 0xF3));
        // White neighbours on both sides show that the line covers columns 10 and 11 fully and
        // does not smear over a third.
        expectColour(image, QPoint(9, y), qRgb(255, 255, 255));
        expectColour(image, QPoint(12, y), qRgb(255, 255, 255));
    }
    // Round caps reach one pixel past the ends.
    const QRect bounds = paintedBounds(image);
    EXPECT_EQ(bounds.top(), 9);
    EXPECT_EQ(bounds.bottom(), 40);
}

TEST(TextPainters, EmptyInputsPaintNothing)
{
    EXPECT_TRUE(isBlank(paintOverWhite(MkTextSelectionPainter({}))));
    EXPECT_TRUE(isBlank(paintOverWhite(MkLinkHoverPainter({}))));
    // Opaque black, so even one pixel drawn for an empty list would show.
    EXPECT_TRUE(isBlank(paintOverWhite(MkInlineCodeBackgroundPainter(0xFF000000, {}))));
    EXPECT_TRUE(isBlank(paintOverWhite(MkSearchHighlightPainter({}))));
    EXPECT_TRUE(isBlank(paintOverWhite(MkDropCaretPainter(std::nullopt))));
}

TEST(TextPainters, RepaintOnlyWhenAnInputDiffers)
{
    const QRectF a(1, 2, 3, 4);
    // Differs from a in height alone, so a comparison that looked only at position or width would
    // miss the change.
    const QRectF b(1, 2, 3, 5);
    // The painter called is the new one and its argument the one it replaces, as "appeared" and
    // "became active" show. The answer is already computed while the table is being filled.
    struct Case
    {
        const char *name;
        bool repaint;
        bool expected;
    };
    const Case cases[] = {
        {"selection: empty after empty",
         MkTextSelectionPainter({})
             .shouldRepaint(MkTextSelectionPainter({})),
         false},
        {"selection: equal list",
         MkTextSelectionPainter({a, b})
             .shouldRepaint(MkTextSelectionPainter({a, b})),
         false},
        {"selection: longer list",
         MkTextSelectionPainter({a, b})
             .shouldRepaint(MkTextSelectionPainter({a})),
         true},
        {"selection: one rectangle moved",
         MkTextSelectionPainter({a, a})
             .shouldRepaint(MkTextSelectionPainter({a, b})),
         true},
        {"hover: equal list",
         MkLinkHoverPainter({a})
             .shouldRepaint(MkLinkHoverPainter({a})),
         false},
        {"hover: other rectangle",
         MkLinkHoverPainter({a})
             .shouldRepaint(MkLinkHoverPainter({b})),
         true},
        {"code: equal",
         MkInlineCodeBackgroundPainter(1, {a})
             .shouldRepaint(MkInlineCodeBackgroundPainter(1, {a})),
         false},
        {"code: colour",
         MkInlineCodeBackgroundPainter(1, {a})
             .shouldRepaint(MkInlineCodeBackgroundPainter(2, {a})),
         true},
        {"code: rectangles",
         MkInlineCodeBackgroundPainter(1, {a})
             .shouldRepaint(MkInlineCodeBackgroundPainter(1, {})),
         true},
        {"search: equal",
         MkSearchHighlightPainter({{a, true}})
             .shouldRepaint(MkSearchHighlightPainter({{a, true}})),
         false},
        {"search: match became active",
         MkSearchHighlightPainter({{a, true}})
             .shouldRepaint(MkSearchHighlightPainter({{a, false}})),
         true},
        {"search: rectangle",
         MkSearchHighlightPainter({{a, false}})
             .shouldRepaint(MkSearchHighlightPainter({{b, false}})),
         true},
        {"drop: both none",
         MkDropCaretPainter(std::nullopt)
             .shouldRepaint(MkDropCaretPainter(std::nullopt)),
         false},
        {"drop: equal",
         MkDropCaretPainter(a)
             .shouldRepaint(MkDropCaretPainter(a)),
         false},
        {"drop: appeared",
         MkDropCaretPainter(a)
             .shouldRepaint(MkDropCaretPainter(std::nullopt)),
         true},
        {"drop: moved",
         MkDropCaretPainter(a)
             .shouldRepaint(MkDropCaretPainter(b)),
         true},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the name tells which
    // case failed.
    for (const Case &entry : cases) {
        EXPECT_EQ(entry.repaint, entry.expected) << entry.name;
    }
}

} // namespace
