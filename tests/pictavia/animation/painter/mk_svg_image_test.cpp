/*
 * Checks how image elements are sized, placed, clipped, faded and sampled. Most tests wrap a piece
 * of SVG in a document, paint it into a capturing canvas and inspect the recorded image draws:
 * destination, bounds, clip, paint and sampling. One test draws real pixels through QPainter to
 * see the sampling itself, and another calls the painter directly to follow the lookup of
 * precomputed lighting images. Decoded images are handed to the painter in a map keyed by href, so
 * nothing is loaded here.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage imageOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    return image;
}

// The recording of a picture whose images all decode as a 200 by 100 red image under "pic".
MkSvgCapturingCanvas paintImages(const QString &content, const QString &viewBox = QStringLiteral("0 0 200 200"),
                                 AnimatedSvgPainter::ImageMap images = {})
{
    // An empty map means the default picture, so a test that wants no decoded image has to use an
    // href missing from the map.
    if (images.isEmpty()) {
        images.insert(QStringLiteral("pic"), imageOfSize(200, 100));
    }
    MkSvgCapturingCanvas canvas;
    // Both texts are filled in by one arg() call, so a percent sign in the content, such as a
    // width of 50%, is not searched for further markers.
    mkSvgCapturePaint(mkSvgCaptureDocument(QStringLiteral("<svg viewBox='%1'>%2</svg>").arg(viewBox, content)),
                      canvas, std::move(images));
    return canvas;
}

// Gives no value unless exactly one image was drawn, so a missing image and a doubled one both
// fail the caller's check.
std::optional<QRectF> drawnImageRect(const QString &content, const QString &viewBox = QStringLiteral("0 0 200 200"))
{
    const MkSvgCapturingCanvas canvas = paintImages(content, viewBox);
    if (canvas.images().size() != 1) {
        return std::nullopt;
    }
    return canvas.images().constFirst().destination;
}

} // namespace

TEST(SvgImageTest, SizeComesFromTheGivenLengthsAndTheImagesAspect)
{
    struct Case
    {
        const char *attributes;
        const char *viewBox;
        QRectF drawn;
    };
    // A missing length follows from the picture's 2:1 shape: width 50 gives height 25. With
    // neither length, the picture's own 200 by 100 is used. A percentage is taken of the view box:
    // 50% of 400 is 200. Units are dropped, so 20px by 3em is a box of 20 by 3; the picture fits
    // it at 6 by 3 and is centred at (20 - 6) / 2 = 7.
    const Case cases[] = {
        {"width='50'", "0 0 200 200", QRectF(0, 0, 50, 25)},
        {"height='50'", "0 0 200 200", QRectF(0, 0, 100, 50)},
        {"x='3' y='4'", "0 0 200 200", QRectF(3, 4, 200, 100)},
        {"width='50%'", "0 0 400 300", QRectF(0, 0, 200, 100)},
        {"width='20px' height='3em'", "0 0 200 200", QRectF(7, 0, 6, 3)},
        // "none" stretches the image over its box.
        {"width='40' height='40' preserveAspectRatio='none'", "0 0 200 200", QRectF(0, 0, 40, 40)},
        {"width='40' height='40'", "0 0 200 200", QRectF(0, 10, 40, 20)},
    };
    for (const Case &entry : cases) {
        const std::optional<QRectF> drawn = drawnImageRect(
            QStringLiteral("<image href='pic' %1/>").arg(QString::fromLatin1(entry.attributes)),
            QString::fromLatin1(entry.viewBox));
        // Must stop the test, because the optional is dereferenced next.
        ASSERT_TRUE(drawn.has_value()) << entry.attributes;
        EXPECT_EQ(*drawn, entry.drawn) << entry.attributes;
    }
}

TEST(SvgImageTest, BrokenDataUrisAndMissingSizesDrawNothing)
{
    AnimatedSvgPainter::ImageMap images;
    // The broken URIs are put into the map as if they had been decoded, so an empty result can
    // only come from the check of the href, not from a failed lookup.
    for (const char *href : {"data:image/png;base64,", "data:,x", "pic"}) {
        images.insert(QString::fromLatin1(href), imageOfSize(10, 10));
    }
    for (const char *image : {"<image href='data:image/png;base64,'/>", "<image href='data:,x'/>",
                              "<image href='pic' width='0'/>", "<image href='pic' height='-3'/>",
                              "<image width='10' height='10'/>"}) {
        const MkSvgCapturingCanvas canvas = paintImages(QString::fromLatin1(image), QStringLiteral("0 0 200 200"), images);
        EXPECT_TRUE(canvas.images().isEmpty()) << image;
        EXPECT_TRUE(canvas.draws().isEmpty()) << image;
    }
    // In these cases a URI counts as valid when there is text on both sides of the comma.
    EXPECT_TRUE(AnimatedSvgPainter::isValidDataUri(QStringLiteral("data:a,b")));
    EXPECT_FALSE(AnimatedSvgPainter::isValidDataUri(QStringLiteral("data:,")));
}

TEST(SvgImageTest, SliceClipsToTheBoxUnlessOverflowIsVisible)
{
    const MkSvgCapturingCanvas clipped =
        paintImages(QStringLiteral("<image href='pic' x='10' y='10' width='40' height='40' preserveAspectRatio='xMidYMid slice'/>"));
    ASSERT_EQ(clipped.draws().size(), 1);
    // Slice scales until the box is covered: the larger of 40 / 200 and 40 / 100 is 0.4, which
    // gives 80 by 40. Centring puts the left edge at 10 - (80 - 40) / 2 = -10.
    EXPECT_EQ(clipped.draws().constFirst().bounds, QRectF(-10, 10, 80, 40));
    EXPECT_EQ(clipped.draws().constFirst().clip(), QRectF(10, 10, 40, 40));

    // The image asks for its parent's value, and on the parent the style's visible wins over the
    // attribute's inherit. Only the clip goes away; the placement stays the same.
    const MkSvgCapturingCanvas spilled = paintImages(QStringLiteral(
        "<g overflow='inherit' style='overflow: visible'><image href='pic' x='10' y='10' width='40' "
        "height='40' preserveAspectRatio='xMidYMid slice' overflow='inherit'/></g>"));
    ASSERT_EQ(spilled.draws().size(), 1);
    EXPECT_EQ(spilled.draws().constFirst().bounds, QRectF(-10, 10, 80, 40));
    EXPECT_FALSE(spilled.draws().constFirst().clip().has_value());
}

TEST(SvgImageTest, OwnOpacityIsTheImagesAndAGroupsComesFromItsLayer)
{
    const MkSvgCapturingCanvas own = paintImages(QStringLiteral("<image href='pic' opacity='0.5'/>"));
    ASSERT_EQ(own.images().size(), 1);
    EXPECT_EQ(own.images().constFirst().paint.color.alpha(), 128);

    const MkSvgCapturingCanvas grouped = paintImages(QStringLiteral("<g opacity='0.5'><image href='pic'/></g>"));
    ASSERT_EQ(grouped.images().size(), 1);
    // The image stays at full alpha inside the layer. If it also took the group's 0.5, the opacity
    // would count twice and leave a quarter.
    EXPECT_EQ(grouped.images().constFirst().paint.color.alpha(), 255);
    ASSERT_EQ(grouped.layers().size(), 1);
    EXPECT_EQ(grouped.layers().constFirst().color.alpha(), 128);
}

TEST(SvgImageTest, ImageRenderingChoosesTheSampling)
{
    struct Case
    {
        const char *rendering;
        SvgImageSampling sampling;
    };
    const Case cases[] = {
        {"", SvgImageSampling::medium},
        {"image-rendering='pixelated'", SvgImageSampling::none},
        {"style='image-rendering: optimizeSpeed'", SvgImageSampling::none},
        {"image-rendering='optimizeQuality'", SvgImageSampling::high},
        {"image-rendering='high-quality'", SvgImageSampling::high},
        {"image-rendering='auto'", SvgImageSampling::medium},
    };
    for (const Case &entry : cases) {
        // The property is set on the group, so each row also checks that the image inherits it,
        // whether it is given as an attribute or as a style.
        const MkSvgCapturingCanvas canvas =
            paintImages(QStringLiteral("<g %1><image href='pic'/></g>").arg(QString::fromLatin1(entry.rendering)));
        ASSERT_EQ(canvas.images().size(), 1) << entry.rendering;
        EXPECT_EQ(canvas.images().constFirst().sampling, entry.sampling) << entry.rendering;
    }
}

TEST(SvgImageTest, CanvasSamplesNearestOrSmoothAsAsked)
{
    // Two pixels, black and white, drawn 20 wide: nearest keeps the halves apart, bilinear blends
    // them in the middle, and a big smooth shrink averages a checker to grey.
    QImage pair(2, 1, QImage::Format_ARGB32_Premultiplied);
    pair.setPixel(0, 0, qRgb(0, 0, 0));
    pair.setPixel(1, 0, qRgb(255, 255, 255));
    // A checker of single pixels is the hard case for shrinking: picking one source pixel for each
    // target pixel would give pure black or white.
    QImage checker(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    const auto drawn = [](const QImage &source, QSize size, SvgImageSampling sampling) {
        QImage target(size, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        MkQPainterSvgCanvas canvas(painter);
        MkSvgPaint paint;
        paint.color = Qt::white;
        // The source covers the whole picture and the destination the whole target, so the scale
        // follows from the two sizes alone.
        canvas.drawImageRect(source, QRectF(source.rect()), QRectF(QPointF(0, 0), QSizeF(size)), paint, sampling);
        return target;
    };
    const QImage nearest = drawn(pair, QSize(20, 1), SvgImageSampling::none);
    // Ten target pixels fall to each source pixel, so the edge lies exactly between 9 and 10.
    EXPECT_EQ(qRed(nearest.pixel(9, 0)), 0);
    EXPECT_EQ(qRed(nearest.pixel(10, 0)), 255);
    const QImage smooth = drawn(pair, QSize(20, 1), SvgImageSampling::medium);
    // The centre of pixel 9 maps to 0.95 in the source, which lies 0.45 of the way from the black
    // centre to the white one, or about 115. The limits are wide, so they tell blending from
    // nearest without fixing the exact filter.
    EXPECT_GT(qRed(smooth.pixel(9, 0)), 40);
    EXPECT_LT(qRed(smooth.pixel(10, 0)), 215);
    const QImage shrunk = drawn(checker, QSize(8, 8), SvgImageSampling::high);
    for (int x = 0; x < 8; ++x) {
        // Each target pixel stands for 8 × 8 source pixels, half of them black, so the average is
        // near 128.
        EXPECT_NEAR(qRed(shrunk.pixel(x, 4)), 128, 24) << x;
    }
}

TEST(SvgImageTest, LightingPassLooksUpTheRasterComputedForItsSize)
{
    const auto document = mkSvgCaptureDocument(QStringLiteral(
        "<svg viewBox='0 0 200 200'><filter id='lit'><feDiffuseLighting/></filter>"
        "<image id='i' href='pic' width='100.4' height='50.6' preserveAspectRatio='none' filter='url(#lit)'/></svg>"));
    AnimatedSvgPainter::ImageMap lighting;
    // The key joins href, filter id, size and kind of light. The size is rounded to whole pixels:
    // 100.4 by 50.6 becomes 100x51. The two rasters have odd, different sizes so that the one
    // chosen can be recognised from its size.
    lighting.insert(QStringLiteral("pic|lit|100x51|diffuse"), imageOfSize(7, 3));
    lighting.insert(QStringLiteral("pic|lit|100x51|specular"), imageOfSize(9, 9));
    AnimatedSvgPainter painter(document, {{QStringLiteral("pic"), imageOfSize(200, 100)}}, lighting, {},
                               std::nullopt, false);
    SvgNode &image = *document->getElementById(QStringLiteral("i"));

    MkRecordingSvgCanvas plain;
    painter.paintImage(plain, image, std::nullopt, nullptr, nullptr);
    // The active pass stays set on the painter for later calls, so the plain drawing has to come
    // before it.
    painter.activeFilterPass = std::make_shared<SvgDiffuseLightingPaintPass>();
    MkRecordingSvgCanvas lit;
    painter.paintImage(lit, image, std::nullopt, nullptr, nullptr);
    ASSERT_EQ(plain.images().size(), 1);
    ASSERT_EQ(lit.images().size(), 1);
    EXPECT_EQ(plain.images().constFirst().imageSize, QSize(200, 100));
    EXPECT_EQ(lit.images().constFirst().imageSize, QSize(7, 3));
    // The source rectangle must follow the raster that was looked up, not the 200 by 100 picture
    // it replaces.
    EXPECT_EQ(lit.images().constFirst().source, QRectF(0, 0, 7, 3));
}

TEST(SvgImageTest, UndecodedImageFillsItsBoxTransparent)
{
    const MkSvgCapturingCanvas sized =
        paintImages(QStringLiteral("<image href='other.png' x='5' y='6' width='10' height='20'/>"));
    EXPECT_TRUE(sized.images().isEmpty());
    // The recorded rectangle lists its edges, not its size: 5 + 10 = 15 and 6 + 20 = 26.
    EXPECT_TRUE(sized.calls().contains(QStringLiteral("drawRect(5, 6, 15, 26, #00000000)")));
    // With only a width, the height would have to come from the picture's shape, which is unknown
    // without a decoded image, so there is no box to fill.
    const MkSvgCapturingCanvas unsized = paintImages(QStringLiteral("<image href='other.png' width='10'/>"));
    for (const QString &call : unsized.calls()) {
        EXPECT_FALSE(call.startsWith(QLatin1String("drawRect"))) << call.toStdString();
    }
}
