/*
 * Each test here builds a small SVG string with a filter in it, parses it into a document and lets
 * the animated painter draw it at 200 × 200. The result is checked in one of two ways: as pixels
 * of a real image, or as the list of draws a capturing canvas recorded, with their bounds, clips
 * and paints. The draw list shows how a filter was carried out, the pixels what came of it, and
 * some tests need both. Two tests read the filter primitives instead, to see which values
 * animation leaves in them.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Rasters handed to the painter ahead of the drawing. Both maps are empty by default, which stands
// for a picture whose images have not been loaded.
struct PassPaintingImages
{
    // Keyed by the href as written in the SVG, such as pic.png.
    AnimatedSvgPainter::ImageMap decoded;
    // Keyed by filter id, raster size and kind of light, such as glow|120x96|diffuse.
    AnimatedSvgPainter::ImageMap lighting;
};

AnimatedSvgPainter passPaintingPainter(const std::shared_ptr<SvgDocument> &document,
                                       const PassPaintingImages &images = {})
{
    return AnimatedSvgPainter(document, images.decoded, images.lighting, {}, std::nullopt, false);
}

// The picture drawn on a transparent 200 × 200 image, one pixel per user unit.
QImage passPaintingImage(const QString &svg, const PassPaintingImages &images = {})
{
    const auto document = mkSvgCaptureDocument(svg);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves its memory uninitialised, so without this fill the checks for alpha 0 would
    // read arbitrary values.
    image.fill(Qt::transparent);
    QPainter target(&image);
    MkQPainterSvgCanvas canvas(target);
    AnimatedSvgPainter painter = passPaintingPainter(document, images);
    painter.paint(canvas, QSizeF(200, 200));
    return image;
}

// Runs the same painting as passPaintingImage but keeps the draws instead of pixels. Pass a canvas
// in `into` when the test also needs what else it recorded, such as its layers, or when it
// overrides a canvas method; otherwise a local one serves.
QList<MkSvgCapturingCanvas::Draw> passPaintingDraws(const QString &svg, const PassPaintingImages &images = {},
                                                    MkSvgCapturingCanvas *into = nullptr)
{
    MkSvgCapturingCanvas local;
    MkSvgCapturingCanvas &canvas = into ? *into : local;
    const auto document = mkSvgCaptureDocument(svg);
    AnimatedSvgPainter painter = passPaintingPainter(document, images);
    painter.paint(canvas, QSizeF(200, 200));
    return canvas.draws();
}

QString passPaintingSvg(const char *defs, const char *body)
{
    // One user unit is one pixel at the 200 × 200 size the helpers paint at, so coordinates in the
    // tests can be read straight as pixels. Both texts go into a single arg call, which replaces
    // the markers in one pass: a percent sign followed by a digit inside defs stays as it is.
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 200'>%1%2</svg>")
        .arg(QString::fromUtf8(defs), QString::fromUtf8(body));
}

QImage passPaintingPicture(int width, int height, QColor color)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(color);
    return picture;
}

// QImage::pixel gives unpremultiplied colour, and opaque red survives premultiplying exactly, so
// the tests can compare for equality.
QRgb redPixel()
{
    return qRgba(255, 0, 0, 255);
}

} // namespace

// The empty string leaves the attribute out altogether. The other four write it as none, empty,
// blank, and as an upper-case NONE in the style, and all have to end in an ordinary draw.
TEST(FilterPassPainting, AbsentNoneOrBlankFilterDrawsTheShape)
{
    for (const char *filter : {"", "filter='none'", "filter=''", "filter='   '", "style='filter: NONE'"}) {
        const QString body =
            QStringLiteral("<rect x='10' y='10' width='50' height='50' fill='red' %1/>").arg(QString::fromUtf8(filter));
        const QImage image = passPaintingImage(passPaintingSvg("", body.toUtf8().constData()));
        EXPECT_EQ(image.pixel(30, 30), redPixel()) << filter;
    }
}

// A reference that resolves to no primitives has two outcomes: on the rect itself nothing is
// drawn, while on a group around the same rect the filter is ignored and the content appears. The
// empty filter is defined in both documents, so only the reference differs between the rounds.
TEST(FilterPassPainting, ReferenceToMissingOrEmptyFilterHidesShapesButNotGroups)
{
    for (const char *reference : {"url(#missing)", "url(#empty)"}) {
        const QString rect = QStringLiteral("<rect x='10' y='10' width='50' height='50' fill='red' filter='%1'/>")
                                 .arg(QString::fromUtf8(reference));
        const QImage hidden =
            passPaintingImage(passPaintingSvg("<filter id='empty'/>", rect.toUtf8().constData()));
        EXPECT_EQ(qAlpha(hidden.pixel(30, 30)), 0) << reference;

        const QString group = QStringLiteral("<g filter='%1'><rect x='10' y='10' width='50' height='50' fill='red'/></g>")
                                  .arg(QString::fromUtf8(reference));
        const QImage shown = passPaintingImage(passPaintingSvg("<filter id='empty'/>", group.toUtf8().constData()));
        EXPECT_EQ(shown.pixel(30, 30), redPixel()) << reference;
    }
}

TEST(FilterPassPainting, BareIdWithoutUrlNamesTheFilter)
{
    // The filter region is the whole picture because the default one would hide the result: 10%
    // around the rect's 10..60 gives 5..65, and the copy moved by 100 lies at 110..160. Pixel 30
    // is then clear and pixel 130 red.
    const QImage image = passPaintingImage(passPaintingSvg(
        "<filter id='shift' filterUnits='userSpaceOnUse' x='0' y='0' width='200' height='200'>"
        "<feOffset dx='100'/></filter>",
        "<rect x='10' y='10' width='50' height='50' fill='red' filter='shift'/>"));
    EXPECT_EQ(qAlpha(image.pixel(30, 30)), 0);
    EXPECT_EQ(image.pixel(130, 30), redPixel());
}

TEST(FilterPassPainting, DropShadowIsDrawnFirstShiftedAndClippedToTheRegion)
{
    const QList<MkSvgCapturingCanvas::Draw> draws = passPaintingDraws(passPaintingSvg(
        "<filter id='s'><feDropShadow dx='5' dy='5' stdDeviation='0' flood-color='blue'/></filter>",
        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#s)'/>"));
    ASSERT_EQ(draws.size(), 2);
    // The default region is the element's box grown by 10% on each side: 50 - 4 = 46, and 40 + 8 =
    // 48 wide, so it ends at 94. Both draws carry this clip, unmoved by the shadow's offset.
    const QRectF region(46, 46, 48, 48);
    EXPECT_EQ(draws.at(0).deviceBounds(), QRectF(55, 55, 40, 40));
    EXPECT_EQ(draws.at(0).clip(), region);
    // The shadow is the element's own shape drawn again 5 units on, with a colour filter turning
    // it blue. The element's draw has none and so keeps its red.
    ASSERT_NE(draws.at(0).paint.colorFilter, nullptr);
    EXPECT_EQ(draws.at(1).deviceBounds(), QRectF(50, 50, 40, 40));
    EXPECT_EQ(draws.at(1).clip(), region);
    EXPECT_EQ(draws.at(1).paint.colorFilter, nullptr);

    const QImage image = passPaintingImage(passPaintingSvg(
        "<filter id='s'><feDropShadow dx='5' dy='5' stdDeviation='0' flood-color='blue'/></filter>",
        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#s)'/>"));
    EXPECT_EQ(image.pixel(70, 70), redPixel());
    // Pixel 92 lies past the element's end at 90 but before the region's end at 94, so only shadow
    // shows there.
    EXPECT_EQ(image.pixel(92, 92), qRgba(0, 0, 255, 255));
    // The shadow ends at the region's edge (94), not at the shifted rect's (95).
    EXPECT_EQ(qAlpha(image.pixel(94, 80)), 0);
}

TEST(FilterPassPainting, BlurredDropShadowIsColouredThenBlurred)
{
    const QImage image = passPaintingImage(passPaintingSvg(
        "<filter id='s' filterUnits='userSpaceOnUse' x='0' y='0' width='200' height='200'>"
        "<feDropShadow dx='20' dy='0' stdDeviation='3' flood-color='blue'/></filter>",
        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#s)'/>"));
    // Inside the shadow beyond the element: blue; past the shadow's edge the blur fades it out.
    const QRgb inside = image.pixel(100, 70);
    // The shadow spans 70..110 and the element 50..90. Pixel 100 is clear of the element and more
    // than three deviations from the shadow's edge, so it is nearly full blue. Any red here would
    // mean the element's own colour had reached the blur.
    EXPECT_EQ(qRed(inside), 0);
    EXPECT_GT(qBlue(inside), 200);
    // The centre of pixel 111 is 1.5 beyond the edge at 110, half a deviation of 3, where a
    // Gaussian edge keeps about 31% of the alpha, near 79. The wide limits tell a ramp from a hard
    // edge without depending on the exact blur kernel.
    const QRgb fading = image.pixel(111, 70);
    EXPECT_GT(qAlpha(fading), 10);
    EXPECT_LT(qAlpha(fading), 245);
    EXPECT_EQ(qRed(fading), 0);
    EXPECT_EQ(image.pixel(70, 70), redPixel());
}

// On a group the blur becomes the image filter of a layer around the content, and the offset that
// follows it is not applied: the rect stays at 50 rather than moving to 70.
TEST(FilterPassPainting, GroupTakesOnlyTheBlurOfBlurThenOffset)
{
    // The layer paint's filter lives as long as the paint: it is read while the layer opens.
    class LayerFilterCanvas : public MkSvgCapturingCanvas
    {
    public:
        bool saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint) override
        {
            const auto *blur = dynamic_cast<const SvgBlurImageFilter *>(paint.imageFilter);
            // A deviation cannot be negative, so -1 marks a layer opened with no image filter or
            // with one that is not a blur.
            layerBlurs.append(blur ? blur->sigmaX() : -1);
            return MkSvgCapturingCanvas::saveLayer(bounds, paint);
        }
        QList<double> layerBlurs;
    } canvas;
    const QList<MkSvgCapturingCanvas::Draw> draws = passPaintingDraws(
        passPaintingSvg("<filter id='bo'><feGaussianBlur stdDeviation='2'/><feOffset dx='20'/></filter>",
                        "<g filter='url(#bo)'><rect x='50' y='50' width='40' height='40' fill='red'/></g>"),
        {}, &canvas);
    ASSERT_EQ(draws.size(), 1);
    EXPECT_EQ(draws.at(0).deviceBounds(), QRectF(50, 50, 40, 40));
    // Comparing the whole list also proves that just one layer was opened.
    EXPECT_EQ(canvas.layerBlurs, QList<double>({2}));
}

// A single pass that changes nothing is skipped, and the content of the use is drawn as if it had
// no filter. The missing clip is the evidence, since a pass would have clipped to its region. With
// dx 10 the pass has work to do, and the content moves from 20 to 30.
TEST(FilterPassPainting, UseWithOnePlainPassDrawsItsContentDirectly)
{
    const char *defs = "<defs><rect id='r' width='40' height='40' fill='red'/></defs>"
                       "<filter id='still'><feOffset dx='0' dy='0'/></filter>"
                       "<filter id='moved'><feOffset dx='10' dy='0'/></filter>";
    const QList<MkSvgCapturingCanvas::Draw> direct =
        passPaintingDraws(passPaintingSvg(defs, "<use href='#r' x='20' y='20' filter='url(#still)'/>"));
    ASSERT_EQ(direct.size(), 1);
    EXPECT_EQ(direct.at(0).deviceBounds(), QRectF(20, 20, 40, 40));
    EXPECT_FALSE(direct.at(0).clip()) << "drawn without the pass's region clip";

    const QList<MkSvgCapturingCanvas::Draw> moved =
        passPaintingDraws(passPaintingSvg(defs, "<use href='#r' x='20' y='20' filter='url(#moved)'/>"));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.at(0).deviceBounds(), QRectF(30, 20, 40, 40));
}

TEST(FilterPassPainting, LightingPlacedByTheBoxIsDrawnAtOnceWhateverRasterIsStored)
{
    // A light placed by the element's box lights the layer the rect is drawn into, as a light in
    // user units does: a raster stored under the filter's key is not drawn.
    const QString svg = passPaintingSvg(
        "<filter id='glow' primitiveUnits='objectBoundingBox'><feDiffuseLighting><feDistantLight azimuth='45' "
        "elevation='30'/></feDiffuseLighting></filter>",
        "<rect x='10' y='10' width='100' height='80' fill='red' filter='url(#glow)'/>");
    PassPaintingImages images;
    // The key has to fit for the test to mean anything: the 100 × 80 rect grown by 10% on each
    // side gives 120 × 96. The green picture would show up as an image draw and as pixels without
    // red.
    images.lighting.insert(QStringLiteral("glow|120x96|diffuse"), passPaintingPicture(120, 96, Qt::green));
    const QList<MkSvgCapturingCanvas::Draw> draws = passPaintingDraws(svg, images);
    ASSERT_EQ(draws.size(), 1);
    EXPECT_FALSE(draws.at(0).isImage);
    const QImage image = passPaintingImage(svg, images);
    // The first point lies left of the rect, which starts at 10, but inside the region, which
    // starts at 0. The second is inside the rect. Equal grey at both shows that the rect's red
    // plays no part in the result.
    for (const QPoint at : {QPoint(5, 50), QPoint(60, 50)}) {
        const QRgb pixel = image.pixel(at);
        EXPECT_EQ(qAlpha(pixel), 255) << at.x() << ", " << at.y();
        EXPECT_NEAR(qRed(pixel), 128, 2) << at.x() << ", " << at.y();
        EXPECT_EQ(qRed(pixel), qBlue(pixel)) << at.x() << ", " << at.y();
    }
}

TEST(FilterPassPainting, LightingInUserUnitsIsDrawnAtOnceOverTheRegion)
{
    // A flat surface under a light at 30 degrees: half the lighting colour, opaque over the whole
    // filter region (10% beyond the rect on every side), with nothing computed ahead.
    const QString svg = passPaintingSvg(
        "<filter id='glow'><feDiffuseLighting><feDistantLight azimuth='45' elevation='30'/></feDiffuseLighting>"
        "</filter>",
        "<rect x='10' y='10' width='100' height='80' fill='red' filter='url(#glow)'/>");
    const QImage image = passPaintingImage(svg, PassPaintingImages());
    for (const QPoint at : {QPoint(5, 50), QPoint(60, 50), QPoint(100, 80)}) {
        const QRgb pixel = image.pixel(at);
        EXPECT_EQ(qAlpha(pixel), 255) << at.x() << ", " << at.y();
        // The light on a flat surface is the sine of the elevation: sin 30° = 0.5, and half of 255
        // is about 128.
        EXPECT_NEAR(qRed(pixel), 128, 2) << at.x() << ", " << at.y();
        EXPECT_EQ(qRed(pixel), qBlue(pixel)) << at.x() << ", " << at.y();
    }
    // The region spans 0..120 across, so x = 125 falls outside it.
    EXPECT_EQ(qAlpha(image.pixel(125, 50)), 0) << "beyond the region";
}

// An feImage naming an element of the document gives no output, and the filtered rect does not
// appear in its place. The one recorded draw is the target, which stands outside the filter and is
// painted on its own.
TEST(FilterPassPainting, FeImageOfAnElementReferenceDrawsNothing)
{
    const QList<MkSvgCapturingCanvas::Draw> draws = passPaintingDraws(
        passPaintingSvg("<filter id='f'><feImage href='#other'/></filter><rect id='other' width='5' height='5'/>",
                        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#f)'/>"));
    ASSERT_EQ(draws.size(), 1) << "only the referenced rect itself";
    EXPECT_EQ(draws.at(0).deviceBounds(), QRectF(0, 0, 5, 5));
}

// The picture is 8 × 8 and preserveAspectRatio is none, so it is stretched over the whole
// subregion and the bounds of the draw are the placement itself.
TEST(FilterPassPainting, FeImagePlacementFollowsPercentagesAndPrimitiveUnits)
{
    struct Case
    {
        const char *filter;
        QRectF expected;
    };
    const Case cases[] = {
        // 10 % of the viewBox's 200.
        {"<filter id='f' filterUnits='userSpaceOnUse' x='0' y='0' width='200' height='200'>"
         "<feImage href='pic.png' x='10%' y='30' width='50' height='40' preserveAspectRatio='none'/></filter>",
         QRectF(20, 30, 50, 40)},
        // Half of the element's 100.
        {"<filter id='f' primitiveUnits='objectBoundingBox' filterUnits='userSpaceOnUse' x='0' y='0' width='200' "
         "height='200'><feImage href='pic.png' x='0' y='0' width='0.5' height='0.25' preserveAspectRatio='none'/>"
         "</filter>",
         QRectF(40, 40, 50, 25)},
        // No subregion: the filter region.
        {"<filter id='f'><feImage href='pic.png' preserveAspectRatio='none'/></filter>", QRectF(30, 30, 120, 120)},
    };
    PassPaintingImages images;
    images.decoded.insert(QStringLiteral("pic.png"), passPaintingPicture(8, 8, Qt::blue));
    for (const Case &testCase : cases) {
        const QList<MkSvgCapturingCanvas::Draw> draws = passPaintingDraws(
            passPaintingSvg(testCase.filter, "<rect x='40' y='40' width='100' height='100' fill='red' filter='url(#f)'/>"),
            images);
        ASSERT_EQ(draws.size(), 1) << testCase.filter;
        EXPECT_TRUE(draws.at(0).isImage);
        EXPECT_EQ(draws.at(0).deviceBounds(), testCase.expected) << testCase.filter;
    }
    // Not loaded yet: nothing, and not the element either.
    EXPECT_TRUE(passPaintingDraws(passPaintingSvg(cases[0].filter, "<rect width='10' height='10' filter='url(#f)'/>"))
                    .isEmpty());
}

// Two numbers set x and y, and a single one sets both. If the first does not read, x keeps its
// parsed 3, as in "x 2"; if the second does not read, y takes the first, so "8 y" gives 8 and 8
// rather than the parsed 1.
TEST(FilterPassPainting, AnimatedStdDeviationSetsBothOrEachDeviation)
{
    struct Case
    {
        QVariant animated;
        double x;
        double y;
    };
    const Case cases[] = {
        {QStringLiteral("4 2"), 4, 2},
        {QStringLiteral("5"), 5, 5},
        {QStringLiteral("x 2"), 3, 2},
        {QStringLiteral(" 6, 7 "), 6, 7},
        {QStringLiteral("8 y"), 8, 8},
        {QVariant(9.0), 9, 9},
    };
    for (const Case &testCase : cases) {
        // The parsed deviations differ from each other and from the animated numbers, so a value
        // that was kept can be told from one that was set.
        const auto document = mkSvgCaptureDocument(QStringLiteral(
            "<svg><filter id='b'><feGaussianBlur id='blur' stdDeviation='3 1'/></filter></svg>"));
        document->getElementById(QStringLiteral("blur"))
            ->attribute(QStringLiteral("stdDeviation"))
            ->setAnimatedValue(testCase.animated);
        // Copies the animated attribute values into the primitives of this one filter. Painting
        // does the same on its way, as the next test relies on; calling it directly needs no
        // element that uses the filter.
        SvgFilterPassRunner::syncFilterAnimatedValues(document->filters(), QStringLiteral("b"));
        const auto blur =
            svgFilterAs<SvgGaussianBlurFilter>(document->filters().getAllById(QStringLiteral("b")).constFirst());
        EXPECT_EQ(blur->stdDeviationX, testCase.x) << testCase.animated.toString().toStdString();
        EXPECT_EQ(blur->stdDeviationY, testCase.y) << testCase.animated.toString().toStdString();
    }
}

// Painting writes animated values into the document's shared primitives, so the parsed ones must
// come back once the animation ends. The primitives are fetched once, before the first paint, and
// read after each: the same objects have to change in place.
TEST(FilterPassPainting, EndedBlurAnimationGivesTheParsedBlurBack)
{
    const auto document = mkSvgCaptureDocument(QStringLiteral(
        "<svg viewBox='0 0 200 200'><filter id='b'><feGaussianBlur id='blur' stdDeviation='2'/>"
        "<feOffset id='shift' dx='1'/></filter>"
        "<rect width='20' height='20' filter='url(#b)'/></svg>"));
    const auto primitives = document->filters().getAllById(QStringLiteral("b"));
    const auto blur = svgFilterAs<SvgGaussianBlurFilter>(primitives.at(0));
    const auto offset = svgFilterAs<SvgOffsetFilter>(primitives.at(1));
    AnimatableSvgAttribute *deviation =
        document->getElementById(QStringLiteral("blur"))->attribute(QStringLiteral("stdDeviation"));
    AnimatableSvgAttribute *dx = document->getElementById(QStringLiteral("shift"))->attribute(QStringLiteral("dx"));
    deviation->setAnimatedValue(QStringLiteral("6"));
    dx->setAnimatedValue(QStringLiteral("7"));

    MkRecordingSvgCanvas canvas;
    passPaintingPainter(document).paint(canvas, QSizeF(200, 200));
    EXPECT_EQ(blur->stdDeviationX, 6);
    EXPECT_EQ(offset->dx, 7);

    // An animated dx that does not read keeps what it had.
    dx->setAnimatedValue(QStringLiteral("wide"));
    passPaintingPainter(document).paint(canvas, QSizeF(200, 200));
    EXPECT_EQ(offset->dx, 7);

    // Clearing alone is not what the checks rest on: the paint after it brings the primitives back
    // to 2 and 1.
    deviation->clearAnimation();
    dx->clearAnimation();
    passPaintingPainter(document).paint(canvas, QSizeF(200, 200));
    EXPECT_EQ(blur->stdDeviationX, 2);
    EXPECT_EQ(blur->stdDeviationY, 2);
    EXPECT_EQ(offset->dx, 1);
}

// With k2 = -1 and k3 = 1 the composite is the shifted alpha minus the element. Where both are
// opaque it is 1 - 1 = 0, where only the shifted copy lies it is 1, and where only the element
// lies -1 is clamped to 0. Drawing the copy and then the element with destinationOut gives the
// same, and the order matters because destinationOut erases only what is already there.
TEST(FilterPassPainting, InnerShadowDrawsItsShiftedBaseThenCutsTheElementOut)
{
    MkSvgCapturingCanvas canvas;
    const QList<MkSvgCapturingCanvas::Draw> draws = passPaintingDraws(
        passPaintingSvg("<filter id='inner'><feOffset in='SourceAlpha' dx='3' dy='3' result='o'/>"
                        "<feComposite in='SourceGraphic' in2='o' operator='arithmetic' k2='-1' k3='1'/></filter>",
                        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#inner)'/>"),
        {}, &canvas);
    ASSERT_EQ(draws.size(), 2);
    EXPECT_EQ(draws.at(0).deviceBounds(), QRectF(53, 53, 40, 40));
    EXPECT_NE(draws.at(0).paint.blendMode, SvgBlendMode::destinationOut);
    EXPECT_EQ(draws.at(1).deviceBounds(), QRectF(50, 50, 40, 40));
    EXPECT_EQ(draws.at(1).paint.blendMode, SvgBlendMode::destinationOut);
    // destinationOut erases whatever its surface holds, so outside a layer it would also cut into
    // the picture below.
    EXPECT_EQ(canvas.layers().size(), 1);

    const QImage image = passPaintingImage(
        passPaintingSvg("<filter id='inner'><feOffset in='SourceAlpha' dx='3' dy='3' result='o'/>"
                        "<feComposite in='SourceGraphic' in2='o' operator='arithmetic' k2='-1' k3='1'/></filter>",
                        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#inner)'/>"));
    EXPECT_EQ(qAlpha(image.pixel(70, 70)), 0) << "the element is cut out";
    // The copy spans 53..93 and the element 50..90, so pixel 91 belongs to the copy alone.
    EXPECT_EQ(qAlpha(image.pixel(91, 70)), 255) << "the shifted base stays beside it";
}

TEST(FilterPassPainting, TurbulencePaintsTheRegionAndFallsBackWithoutArea)
{
    const QImage image = passPaintingImage(passPaintingSvg(
        "<filter id='t'><feTurbulence type='fractalNoise' baseFrequency='0.05' numOctaves='2'/></filter>",
        "<rect x='50' y='50' width='40' height='40' fill='red' filter='url(#t)'/>"));
    // The region is 46..94: pixel 47 is inside it but outside the rect, and pixel 40 further down
    // is outside both.
    EXPECT_GT(qAlpha(image.pixel(47, 47)), 0) << "noise covers the region, beyond the rect";
    EXPECT_NE(image.pixel(70, 70), redPixel());
    EXPECT_EQ(qAlpha(image.pixel(40, 40)), 0);
}

// Costly or circular filters must not stop the painting. Only the plain red rect after the
// filtered one is checked; what the blue rect looks like is left open.
TEST(FilterPassPainting, HostileFiltersRenderAndTheRestOfThePictureIsDrawn)
{
    QString chain;
    for (int index = 0; index < 100; ++index) {
        chain += QStringLiteral("<feGaussianBlur stdDeviation='0.5'/>");
    }
    // In order: a region of 10,000,000 × 80 units, 800 million pixels at this scale; a chain of
    // 100 blurs; a result that is read before it exists and then redefined from itself, with two
    // inputs at each further step; and noise asking for 64 octaves.
    const QString filters[] = {
        QStringLiteral("<filter id='h' filterUnits='userSpaceOnUse' x='-5000000' y='0' width='10000000' height='80'>"
                       "<feGaussianBlur stdDeviation='3'/><feTurbulence baseFrequency='0.1'/></filter>"),
        QStringLiteral("<filter id='h'>%1</filter>").arg(chain),
        QStringLiteral("<filter id='h'><feOffset in='a' dx='2' result='a'/><feBlend in='a' in2='a' result='a'/>"
                       "<feMerge><feMergeNode in='a'/><feMergeNode in='a'/></feMerge></filter>"),
        QStringLiteral("<filter id='h' filterUnits='userSpaceOnUse' x='0' y='0' width='200' height='200'>"
                       "<feTurbulence type='fractalNoise' baseFrequency='0.05' numOctaves='64'/></filter>"),
    };
    for (const QString &filter : filters) {
        const QImage image = passPaintingImage(passPaintingSvg(
            filter.toUtf8().constData(), "<rect x='10' y='10' width='50' height='50' fill='blue' filter='url(#h)'/>"
                                         "<rect x='150' y='150' width='20' height='20' fill='red'/>"));
        EXPECT_EQ(image.pixel(160, 160), redPixel()) << filter.left(80).toStdString();
    }
}
