#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

QImage canvasImage()
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

TEST(SvgCanvasTest, AntiAliasedRectangleClipCoversCutPixelsPartly)
{
    QImage image = canvasImage();
    {
        QPainter painter(&image);
        MkQPainterSvgCanvas canvas(painter);
        canvas.save();
        canvas.clipRect(QRectF(0, 0, 10.5, 20), true);
        canvas.drawRect(QRectF(0, 0, 20, 20), Qt::black);
        canvas.restore();
        EXPECT_EQ(canvas.saveCount(), 1);
        // After the restore the clip is gone.
        canvas.drawRect(QRectF(15, 0, 5, 5), Qt::black);
    }
    EXPECT_EQ(qAlpha(image.pixel(9, 10)), 255);
    EXPECT_NEAR(qAlpha(image.pixel(10, 10)), 128, 2);
    EXPECT_EQ(qAlpha(image.pixel(11, 10)), 0);
    EXPECT_EQ(qAlpha(image.pixel(16, 2)), 255);
}

TEST(SvgCanvasTest, AntiAliasedRectangleClipCoversACornerByBothItsOverlaps)
{
    QImage image = canvasImage();
    {
        QPainter painter(&image);
        MkQPainterSvgCanvas canvas(painter);
        canvas.save();
        // Under a scale, as a use's viewport maps it: (0.25, 0.75) to (5.5, 10.25) in pixels.
        canvas.scale(0.5, 0.5);
        canvas.clipRect(QRectF(0.5, 1.5, 10.5, 19), true);
        canvas.save();
        canvas.drawRect(QRectF(0, 0, 40, 40), QColor(255, 0, 0));
        canvas.restore();
        canvas.restore();
    }
    struct Case
    {
        QPoint pixel;
        int alpha;
    };
    const Case cases[] = {
        {{0, 0}, 48}, {{0, 1}, 191}, {{2, 0}, 64}, {{2, 5}, 255}, {{5, 5}, 128},
        {{5, 10}, 32}, {{0, 10}, 48}, {{6, 5}, 0}, {{2, 11}, 0},
    };
    for (const Case &entry : cases) {
        const QRgb pixel = reinterpret_cast<const QRgb *>(image.constScanLine(entry.pixel.y()))[entry.pixel.x()];
        EXPECT_NEAR(qAlpha(pixel), entry.alpha, 1) << entry.pixel.x() << ", " << entry.pixel.y();
        // Premultiplied: the colour is scaled with the alpha.
        EXPECT_EQ(qRed(pixel), qAlpha(pixel)) << entry.pixel.x() << ", " << entry.pixel.y();
        EXPECT_EQ(qGreen(pixel), 0);
    }
}

TEST(SvgCanvasTest, AliasedClipAndTransformsFollowTheSavedStack)
{
    QImage image = canvasImage();
    {
        QPainter painter(&image);
        MkQPainterSvgCanvas canvas(painter);
        canvas.save();
        canvas.transform(Matrix4x4::translation(2, 0, 0) * Matrix4x4::scale(2, 2, 1));
        canvas.clipRect(QRectF(0, 0, 2.25, 10), false);
        canvas.drawRect(QRectF(0, 0, 10, 10), Qt::red);
        canvas.restore();
    }
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(image.pixel(3, 1), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(8, 1)), 0);
}

TEST(SvgCanvasTest, RecorderKeepsTheMatrixAndClipsPerLevel)
{
    MkRecordingSvgCanvas canvas;
    canvas.save();
    canvas.translate(10, 5);
    canvas.scale(2, 2);
    canvas.clipRect(QRectF(0, 0, 4, 4));
    EXPECT_EQ(canvas.currentTransform().map(QPointF(1, 1)), QPointF(12, 7));
    ASSERT_EQ(canvas.clips().size(), 1);
    EXPECT_EQ(canvas.clips().first(), QRectF(10, 5, 8, 8));
    canvas.restore();
    EXPECT_TRUE(canvas.clips().isEmpty());
    EXPECT_TRUE(canvas.currentTransform().isIdentity());
    EXPECT_EQ(canvas.calls(), QStringList({QStringLiteral("save"), QStringLiteral("translate(10, 5)"),
                                           QStringLiteral("scale(2, 2)"),
                                           QStringLiteral("clipRect(0, 0, 4, 4, aa)"),
                                           QStringLiteral("restore")}));
}

namespace {

QImage strokedImage(const QPainterPath &path, const MkSvgPaint &paint)
{
    QImage image = canvasImage();
    QPainter painter(&image);
    MkQPainterSvgCanvas canvas(painter);
    canvas.drawPath(path, paint);
    return image;
}

MkSvgPaint strokePaint(double width)
{
    MkSvgPaint paint;
    paint.style = MkSvgPaint::Style::stroke;
    paint.color = QColor(0, 0, 255);
    paint.strokeWidth = width;
    return paint;
}

int largestAlphaDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max(largest, std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
        }
    }
    return largest;
}

} // namespace

// One stroke is one coverage: where its contours coincide, their anti-aliased edges cover a pixel
// once, not twice.
TEST(SvgCanvasTest, CoincidentContoursOfOneStrokeCoverAsOne)
{
    QPainterPath once;
    once.moveTo(2, 10.5);
    once.lineTo(18, 10.5);
    const QImage single = strokedImage(once, strokePaint(1.3));
    // 1.3 wide about the middle of row 10: rows 9 and 11 are 0.15 covered (within the half of a
    // sixteenth a sampled sub-row can be off), row 10 whole; the sum of two would be twice that.
    EXPECT_NEAR(qAlpha(single.pixel(10, 9)), 38, 8);
    EXPECT_EQ(qAlpha(single.pixel(10, 10)), 255);
    EXPECT_NEAR(qAlpha(single.pixel(10, 11)), 38, 8);
    EXPECT_EQ(qAlpha(single.pixel(10, 12)), 0);
    EXPECT_EQ(qAlpha(single.pixel(1, 10)), 0);

    struct Case
    {
        const char *name;
        QPainterPath path;
    };
    QPainterPath twice = once;
    twice.moveTo(2, 10.5);
    twice.lineTo(18, 10.5);
    QPainterPath reversed = once;
    reversed.moveTo(18, 10.5);
    reversed.lineTo(2, 10.5);
    // The same straight line as a curve, as Mermaid draws each box edge a second time.
    QPainterPath curved = once;
    curved.moveTo(2, 10.5);
    curved.cubicTo(5, 10.5, 7, 10.5, 18, 10.5);
    QPainterPath back;
    back.moveTo(2, 10.5);
    back.lineTo(18, 10.5);
    back.lineTo(2, 10.5);
    const Case cases[] = {
        {"twice", twice}, {"reversed", reversed}, {"curved", curved}, {"doubling back", back}};
    for (const Case &entry : cases) {
        const QImage image = strokedImage(entry.path, strokePaint(1.3));
        EXPECT_LE(largestAlphaDifference(image, single), 1) << entry.name;
        EXPECT_NEAR(qAlpha(image.pixel(10, 9)), 38, 8) << entry.name;
    }
}

TEST(SvgCanvasTest, StrokeMaskKeepsTheShaderAndItsOpacityAndTheClip)
{
    QPainterPath path;
    path.moveTo(0, 10);
    path.lineTo(20, 10);
    MkSvgPaint paint = strokePaint(4);
    QLinearGradient gradient(0, 0, 20, 0);
    gradient.setColorAt(0, QColor(255, 0, 0));
    gradient.setColorAt(1, QColor(0, 0, 255));
    paint.shader = QBrush(gradient);
    paint.color = QColor(0, 0, 0, 128);
    QImage image = canvasImage();
    {
        QPainter painter(&image);
        MkQPainterSvgCanvas canvas(painter);
        canvas.save();
        canvas.clipRect(QRectF(0, 0, 15, 20), false);
        canvas.drawPath(path, paint);
        canvas.restore();
    }
    const QRgb left = image.pixel(1, 10);
    const QRgb right = image.pixel(13, 10);
    EXPECT_NEAR(qAlpha(left), 128, 2);
    EXPECT_GT(qRed(left), qBlue(left));
    EXPECT_GT(qBlue(right), qRed(right));
    EXPECT_EQ(qAlpha(image.pixel(17, 10)), 0);
    EXPECT_EQ(qAlpha(image.pixel(5, 7)), 0);
}

// A curve whose control points lie so far out that its count of flattening pieces passes the
// largest int: it is still cut into many pieces and so fills what it encloses, not a single
// chord between its ends that encloses nothing.
TEST(SvgCanvasTest, ACurveTooLargeForAnIntCountOfPiecesStillFillsItsInside)
{
    struct Case
    {
        const char *name;
        double reach;
    };
    // About 2.5e9 and 6e9 pieces.
    const Case cases[] = {{"just past an int", 2e17}, {"three times an int", 1e18}};
    for (const Case &entry : cases) {
        QPainterPath path;
        path.moveTo(4, 4);
        path.cubicTo(4, entry.reach, 16, entry.reach, 16, 4);
        path.closeSubpath();
        QImage image = canvasImage();
        {
            QPainter painter(&image);
            MkQPainterSvgCanvas canvas(painter);
            MkSvgPaint paint;
            paint.color = QColor(0, 0, 255);
            canvas.drawPath(path, paint);
        }
        // Below the chord, between the curve's two nearly straight sides.
        EXPECT_EQ(qAlpha(image.pixel(10, 12)), 255) << entry.name;
        EXPECT_EQ(qAlpha(image.pixel(10, 2)), 0) << entry.name;
        EXPECT_EQ(qAlpha(image.pixel(1, 12)), 0) << entry.name;
    }
}

// A clip rectangle reaching past the range of an int (as under a view box at 2e47) clips by its
// edges near the picture: what lies within them is drawn, sharp, and nothing beyond them.
TEST(SvgCanvasTest, AClipReachingPastAnIntClipsByItsNearEdges)
{
    struct Case
    {
        const char *name;
        // Moved right by 10 first: the first clips end at x = 10.
        QRectF clip;
        bool antiAlias;
    };
    const Case cases[] = {
        {"anti-aliased, far to the left", QRectF(-3e9, 5, 3e9, 10), true},
        {"aliased, far to the left", QRectF(-3e9, 5, 3e9, 10), false},
        {"anti-aliased, far to both sides", QRectF(-1e48, 5, 2e48, 10), true},
        {"aliased, far to both sides", QRectF(-1e48, 5, 2e48, 10), false},
    };
    for (const Case &entry : cases) {
        QImage image = canvasImage();
        {
            QPainter painter(&image);
            MkQPainterSvgCanvas canvas(painter);
            canvas.save();
            canvas.translate(10, 0);
            canvas.clipRect(entry.clip, entry.antiAlias);
            canvas.translate(-10, 0);
            canvas.drawRect(QRectF(0, 0, 20, 20), Qt::black);
            canvas.restore();
        }
        EXPECT_EQ(qAlpha(image.pixel(2, 7)), 255) << entry.name;
        EXPECT_EQ(qAlpha(image.pixel(2, 4)), 0) << entry.name;
        EXPECT_EQ(qAlpha(image.pixel(2, 15)), 0) << entry.name;
        const bool rightEdgeInView = entry.clip.right() + 10 < 20;
        EXPECT_EQ(qAlpha(image.pixel(9, 10)), 255) << entry.name;
        EXPECT_EQ(qAlpha(image.pixel(10, 10)), rightEdgeInView ? 0 : 255) << entry.name;
    }
}
