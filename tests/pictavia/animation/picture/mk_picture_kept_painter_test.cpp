/*
 * Checks what a picture keeps between paints and when it must let go of it. The first paint makes
 * a painter whose gradient and text caches serve the later paints, until the source or a loaded
 * image changes. A still picture painted onto pixels without rotation also keeps a raster, which
 * is reused while the fractional part of its position stays the same. The tests compare painter
 * addresses, raster cache keys and painted pixels, because a stale or needlessly rebuilt copy
 * shows up in one of them.
 */
#include "pictavia/animation/picture/mk_picture_test_access.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// One gradient fill and one line of text give each cache exactly one entry, which the size checks
// below rely on.
const QString kKeptPainterSvg = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='40'>"
    "<linearGradient id='g'><stop stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
    "<rect width='100' height='20' fill='url(#g)'/><text x='2' y='36' font-size='14'>Label</text></svg>");

QImage keptPainterPaint(const AnimatedSvgPictureState &state)
{
    return mkPaintPicture(state, QSize(100, 40));
}

} // namespace

TEST(PictureKeptPainter, RepaintsReuseOnePainterAndItsCaches)
{
    AnimatedSvgPictureState state(mkPictureOf(kKeptPainterSvg));
    state.mount();
    // Mounting alone makes no painter; the first paint does.
    EXPECT_EQ(state.keptPainter(), nullptr);
    const QImage first = keptPainterPaint(state);
    const AnimatedSvgPainter *painter = state.keptPainter();
    ASSERT_NE(painter, nullptr);
    // The reference points into the kept painter, so it is good only as long as that same painter
    // lives. The address checks in the loop watch for that.
    auto &cache = const_cast<AnimatedSvgPainter *>(painter)->renderCache();
    EXPECT_EQ(cache.gradientShaders.size(), 1);
    EXPECT_EQ(cache.paragraphs.size(), 1);
    for (int paint = 0; paint < 3; ++paint) {
        EXPECT_EQ(keptPainterPaint(state), first) << paint;
        EXPECT_EQ(state.keptPainter(), painter) << paint;
    }
    EXPECT_EQ(cache.gradientShaders.size(), 1);
    EXPECT_EQ(cache.paragraphs.size(), 1);
}

TEST(PictureKeptPainter, WhatThePainterDrawsFromChangingMakesANewOne)
{
    // A new source.
    AnimatedSvgPictureState state(mkPictureOf(kKeptPainterSvg));
    state.mount();
    keptPainterPaint(state);
    ASSERT_NE(state.keptPainter(), nullptr);
    state.update(mkPictureOf(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='40'>"
                                            "<rect width='50' height='40' fill='lime'/></svg>")));
    // The update drops the old painter at once, not at the next paint, so nothing can draw the old
    // document in between.
    EXPECT_EQ(state.keptPainter(), nullptr);
    EXPECT_EQ(keptPainterPaint(state).pixelColor(10, 10), QColor(0, 255, 0));

    // An image that finishes loading after the first paint.
    QImage pixel(2, 2, QImage::Format_ARGB32);
    pixel.fill(QColor(0, 0, 255));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pixel.save(&buffer, "PNG");
    const QString href = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(buffer.data().toBase64());
    AnimatedSvgPictureState withImage(mkPictureOf(
        QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='40'>"
                       "<image href='%1' width='100' height='40'/></svg>")
            .arg(href)));
    withImage.mount();
    // Painted without waiting for the load, so the box is empty and a painter that knows no image
    // now exists.
    EXPECT_EQ(keptPainterPaint(withImage).pixelColor(50, 20).alpha(), 0);
    ASSERT_TRUE(mkWaitForPictureImages(withImage));
    // If that painter were kept, the box would stay empty. The square image fits as 40 by 40 in
    // the middle, x 30 to 70, so the sample lies well inside it.
    EXPECT_EQ(keptPainterPaint(withImage).pixelColor(50, 20), QColor(0, 0, 255));
}

TEST(PictureKeptPainter, StillPicturesRepaintFromOneImageOnTheirDevicePixels)
{
    AnimatedSvgPictureState state(mkPictureOf(kKeptPainterSvg));
    state.mount();
    // Drawn directly by a painter of its own, as the picture did on every paint before.
    QImage direct(120, 60, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    {
        auto document = std::make_shared<SvgDocument>(SvgParser::parse(kKeptPainterSvg));
        QPainter painter(&direct);
        painter.translate(10.25, 7.5);
        MkQPainterSvgCanvas canvas(painter);
        AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(100, 40));
    }
    {
        // A turned painter keeps the direct road.
        AnimatedSvgPictureState turned(mkPictureOf(kKeptPainterSvg));
        turned.mount();
        QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // A raster can stand in for the picture only when its pixels line up with the device's,
        // which a rotation rules out.
        painter.rotate(5);
        turned.paint(painter, QRectF(0, 0, 100, 40));
        EXPECT_TRUE(turned.stillRaster().isNull());
    }
    const auto shown = [&](double x, double y) {
        QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(x, y);
        state.paint(painter, QRectF(0, 0, 100, 40));
        return image;
    };
    const QImage first = shown(10.25, 7.5);
    ASSERT_FALSE(state.stillRaster().isNull());
    // The cache key changes with the image's content, so an equal key later shows that the raster
    // was not drawn again.
    const qint64 key = state.stillRaster().cacheKey();
    EXPECT_EQ(shown(10.25, 7.5), first);
    // A whole-pixel move shows the same image.
    EXPECT_EQ(shown(11.25, 9.5).copy(1, 2, 100, 50), first.copy(0, 0, 100, 50));
    EXPECT_EQ(state.stillRaster().cacheKey(), key);
    // The image holds what the direct road draws, to the rounding of one blend.
    int worst = 0;
    // Finds the largest gap in a single colour channel. Alpha is left out because both images
    // start as opaque white.
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb a = first.pixel(x, y);
            const QRgb b = direct.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 8);
    // Another phase is drawn afresh.
    shown(10.5, 7.5);
    EXPECT_NE(state.stillRaster().cacheKey(), key);
}

TEST(PictureKeptPainter, PaintsThatAreNotPixelsKeepTheShapes)
{
    AnimatedSvgPictureState state(mkPictureOf(kKeptPainterSvg));
    state.mount();
    QPicture recording;
    {
        QPainter painter(&recording);
        // A recording may be replayed at another scale, where a raster would turn coarse, so the
        // picture must hand over its shapes.
        state.paint(painter, QRectF(0, 0, 100, 40));
    }
    EXPECT_TRUE(state.stillRaster().isNull());
    // The recording holds the shapes, drawn again as pixels here.
    QImage replayed(100, 40, QImage::Format_ARGB32_Premultiplied);
    replayed.fill(Qt::transparent);
    {
        QPainter painter(&replayed);
        recording.play(&painter);
    }
    // At x 5 the gradient is about 5% of the way from red to blue, which leaves red near 241 of
    // 255.
    EXPECT_GT(replayed.pixelColor(5, 10).red(), 200);
}

TEST(PictureKeptPainter, PicturesThatReadWhatLiesBeneathAreDrawnDirectly)
{
    for (const char *content : {"<rect width='50' height='40' fill='red' style='mix-blend-mode: multiply'/>",
                                "<rect width='50' height='40' fill='red'><animate attributeName='x' to='50' dur='1s'/></rect>"}) {
        AnimatedSvgPictureState state(mkPictureOf(
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='40'>%1</svg>")
                .arg(QLatin1String(content))));
        state.mount();
        // Painted twice, so that a raster made only from the second paint on would be noticed too.
        keptPainterPaint(state);
        keptPainterPaint(state);
        EXPECT_TRUE(state.stillRaster().isNull()) << content;
    }
}

TEST(PictureKeptPainter, TheStillImageHasTheDevicesPixelsOnAHighDensityScreen)
{
    AnimatedSvgPictureState state(mkPictureOf(kKeptPainterSvg));
    state.mount();
    QImage screen(240, 120, QImage::Format_ARGB32_Premultiplied);
    screen.setDevicePixelRatio(2);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        painter.translate(10, 5);
        state.paint(painter, QRectF(0, 0, 100, 40));
    }
    ASSERT_FALSE(state.stillRaster().isNull());
    EXPECT_EQ(state.stillRaster().size(), QSize(200, 80));
    // The gradient's left end (red) lands at the box's place in device pixels, not twice as far.
    const QColor left = screen.pixelColor(22, 12);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_EQ(screen.pixelColor(16, 8), QColor(Qt::white));
}

// Values handed down by ancestors are remembered within one paint only: siblings under
// different groups take their own group's, and a group's new colour reaches its shapes at the
// next paint of the same painter.
TEST(PictureKeptPainter, InheritedValuesFollowTheirAncestorsFromPaintToPaint)
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10'>"
        "<g id='left' fill='#ff0000'><g><rect width='10' height='10'/><rect x='10' width='10' height='10'/></g></g>"
        "<g id='right' style='fill: #0000ff'><g><rect x='20' width='10' height='10'/>"
        "<rect x='30' width='10' height='10' fill='inherit'/></g></g></svg>")));
    // One painter serves both paints, since the point is what it remembers from the first to the
    // second.
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    const auto paintOnce = [&] {
        QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        painter.paint(canvas, QSizeF(40, 10));
        return image;
    };
    const auto colours = [](const QImage &image) {
        return QList<QRgb> {image.pixel(5, 5), image.pixel(15, 5), image.pixel(25, 5), image.pixel(35, 5)};
    };
    EXPECT_EQ(colours(paintOnce()), (QList<QRgb> {0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu}));
    // The document changes without any call to the painter, which must notice by itself. The left
    // colour comes from an attribute and the right one from a style, and both pass through an
    // inner group to reach the shapes.
    document->getElementById(QStringLiteral("left"))->setAttribute(QStringLiteral("fill"), QStringLiteral("#00ff00"),
                                                                   QStringLiteral("#00ff00"));
    document->getElementById(QStringLiteral("right"))->setAttribute(QStringLiteral("style"),
                                                                    QStringLiteral("fill: #ffffff"),
                                                                    QStringLiteral("fill: #ffffff"));
    EXPECT_EQ(colours(paintOnce()), (QList<QRgb> {0xFF00FF00u, 0xFF00FF00u, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}
