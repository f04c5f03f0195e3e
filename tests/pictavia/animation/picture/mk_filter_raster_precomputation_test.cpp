/*
 * Checks which filter results a picture state computes ahead of painting, as displacement and
 * lighting images, and which filters it applies during the paint itself. Sources are small SVG
 * strings; the state reads their images from in-memory assets and is mounted, and the tests then
 * look at the pending requests, the stored result maps or single pixels of a painted image. Asset
 * bytes go in before mounting, and the wait for the picture's images comes before result maps or
 * pixels are read. Steps outside the state's public interface are reached through
 * AnimatedSvgPictureStateTestAccess.
 */
#include "pictavia/animation/picture/mk_picture_test_access.h"

#include "foundation/mk_async.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "platform/app/mk_app_assets.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>

namespace {

// Returns encoded PNG bytes, so the picture has to decode them like a real asset. The white corner
// takes a quarter of each side by integer division: 400 x 200 gives a corner of 100 x 50, and 10 x
// 10 gives 2 x 2.
QByteArray precomputationPng(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    // A bright corner, so resampled and convolved images are not flat.
    for (int y = 0; y < height / 4; ++y) {
        for (int x = 0; x < width / 4; ++x) {
            image.setPixelColor(x, y, Qt::white);
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The buffer owns its byte array, and the returned QByteArray shares that data, so the bytes
    // stay valid after the buffer is destroyed.
    return buffer.data();
}

// Both parts go into a single arg() call, which replaces in one pass, so a percent sign followed
// by a digit inside defs cannot be taken for the second placeholder. The fixed size equals the
// canvas the tests paint on, so user units and pixels coincide.
QString precomputationSvg(const char *defs, const char *body)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                          "width='400' height='300'>%1%2</svg>")
        .arg(QString::fromUtf8(defs), QString::fromUtf8(body));
}

// A displacement of one image by another, computed ahead from the loaded images.
const char *const kImageDisplacement =
    "<filter id='d'><feImage href='a.png' result='t'/><feImage href='b.png' result='m'/>"
    "<feDisplacementMap in='t' in2='m' scale='3'/></filter>";

const char *const kBoxConvolve =
    "<filter id='glow'><feConvolveMatrix order='3' kernelMatrix='1 1 1 1 2 1 1 1 1'/></filter>";

// A picture state over a source, its hrefs read from in-memory assets.
struct PrecomputationPicture
{
    // A null asset set is replaced by a fresh empty one, so an href then has no bytes behind it.
    // The constructor does not mount, which leaves the test time to add bytes first.
    explicit PrecomputationPicture(const QString &source, std::shared_ptr<MkFakeAppAssets> fakeAssets = nullptr)
        : assets(fakeAssets ? std::move(fakeAssets) : std::make_shared<MkFakeAppAssets>()),
          state(mkPictureOf(source))
    {
        // Passes the member, since the parameter may already have been moved from.
        state.setAppAssets(assets);
    }

    // Shared with the state, so bytes a test sets through this pointer after construction land in
    // the same asset object the state was given.
    std::shared_ptr<MkFakeAppAssets> assets;
    AnimatedSvgPictureState state;
};

// Returns red, green, blue and alpha in that order, premultiplied. QImage::pixel hands out the
// stored value for this format, so a fully transparent pixel reads {0, 0, 0, 0} and can be
// compared exactly, whatever colour it had before.
std::array<int, 4> precomputationPixel(const QImage &image, int x, int y)
{
    const QRgb premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y);
    return {qRed(premultiplied), qGreen(premultiplied), qBlue(premultiplied), qAlpha(premultiplied)};
}

QImage precomputationPaint(const AnimatedSvgPictureState &state, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Clearing it makes untouched pixels read as
    // transparent and lets two painted images be compared as a whole.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    state.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

} // namespace

// The id is what remains inside url() once spaces, either kind of quote and a leading # are gone,
// so url( '#glow' ) and url(glow) both give glow. When nothing remains the answer is nullopt, not
// an empty id, and the same goes for a value without a url().
TEST(FilterRasterPrecomputation, FilterIdsComeFromTheFirstUrlReference)
{
    struct Case
    {
        const char *filter;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"url( '#glow' )", QStringLiteral("glow")},
        {"url(glow)", QStringLiteral("glow")},
        {"url(\"#soft\") url(#other)", QStringLiteral("soft")},
        {"none", std::nullopt},
        {"  ", std::nullopt},
        {"url(#)", std::nullopt},
        {"url('')", std::nullopt},
    };
    for (const Case &testCase : cases) {
        auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
        node->setAttribute(QStringLiteral("filter"), QString::fromUtf8(testCase.filter),
                           QString::fromUtf8(testCase.filter));
        EXPECT_EQ(AnimatedSvgPictureStateTestAccess::filterId(*node), testCase.expected) << testCase.filter;
    }
}

// A unit is dropped, not converted: 12.5pt becomes 12.5 and rounds to 13, and 3em is 3. The result
// must be a positive int, so 0.4, which rounds to 0, is refused along with 0 and -5, and 1e12 is
// refused because it does not fit.
TEST(FilterRasterPrecomputation, PixelLengthsIgnoreUnitsAndRefusePercentages)
{
    struct Case
    {
        const char *text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"120px", 120}, {" 120 ", 120}, {"12.5pt", 13}, {"3em", 3}, {"50%", std::nullopt}, {"0", std::nullopt},
        {"0.4", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt}, {"wide", std::nullopt},
        {"1e12", std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPictureStateTestAccess::pixelLength(QString::fromUtf8(testCase.text)), testCase.expected)
            << testCase.text;
    }
}

// The requests are read straight after mounting, with no bytes set for a.png or b.png, so they
// follow from the document alone. The size comes from the filtered element, and a percentage or
// zero width yields no request at all.
TEST(FilterRasterPrecomputation, DisplacementRequestsNeedAPixelSize)
{
    // A texture and a map of images, which the painter cannot displace in the element's layer.
    const char *const defs = kImageDisplacement;
    struct Case
    {
        const char *body;
        int requests;
        int width;
    };
    const Case cases[] = {
        {"<rect width='50%' height='40' filter='url(#d)'/>", 0, 0},
        {"<rect width='120px' height='40' filter='url(#d)'/>", 1, 120},
        {"<rect width='0' height='40' filter='url(#d)'/>", 0, 0},
    };
    for (const Case &testCase : cases) {
        PrecomputationPicture picture(precomputationSvg(defs, testCase.body));
        picture.state.mount();
        const QList<DisplacementImageRequest> requests =
            AnimatedSvgPictureStateTestAccess::displacementRequests(picture.state);
        // A fatal check, because constFirst() below must not be called on an empty list.
        ASSERT_EQ(requests.size(), testCase.requests) << testCase.body;
        if (testCase.requests == 1) {
            EXPECT_EQ(requests.constFirst().width, testCase.width);
            EXPECT_EQ(requests.constFirst().textureHref, QStringLiteral("a.png"));
            EXPECT_EQ(requests.constFirst().mapHref, QStringLiteral("b.png"));
        }
    }
}

// No case uses a feImage, unlike kImageDisplacement, so the texture and the map both come from the
// element itself. The first case leaves out the in attribute, which for a filter's first primitive
// means SourceGraphic.
TEST(FilterRasterPrecomputation, DisplacementsThePainterDrawsInItsLayerAreNotComputedAhead)
{
    struct Case
    {
        const char *primitive;
        int requests;
    };
    const Case cases[] = {
        {"<feDisplacementMap in2='SourceAlpha' scale='4'/>", 0},
        {"<feDisplacementMap in='SourceGraphic' in2='SourceGraphic' scale='4'/>", 0},
        {"<feDisplacementMap in='SourceAlpha' in2='SourceAlpha' scale='4'/>", 0},
        {"<feDisplacementMap in='SourceAlpha' in2='SourceGraphic' scale='4'/>", 0},
        // Not the filter's lone primitive: the layer holds something else than the texture.
        {"<feOffset dx='1'/><feDisplacementMap in='SourceGraphic' in2='SourceAlpha' scale='4'/>", 0},
    };
    for (const Case &testCase : cases) {
        // The temporary byte array behind constData() lives until the end of this full expression,
        // long enough for precomputationSvg to copy the text.
        PrecomputationPicture picture(precomputationSvg(
            (QStringLiteral("<filter id='d'>") + QString::fromUtf8(testCase.primitive) + QStringLiteral("</filter>"))
                .toUtf8()
                .constData(),
            "<rect width='40' height='30' filter='url(#d)'/>"));
        picture.state.mount();
        EXPECT_EQ(AnimatedSvgPictureStateTestAccess::displacementRequests(picture.state).size(), testCase.requests)
            << testCase.primitive;
    }
}

TEST(FilterRasterPrecomputation, AnImageIsConvolvedInItsPaintWithWhateverFeedsTheKernel)
{
    // The picture is 400 x 200: blue with a white corner 100 x 50 pixels, drawn at its own size or
    // at half of it. The box kernel sums to 10 over divisor 10, so flat blue stays blue and the
    // pixels either side of the corner's edge mix; a kernel of one row reading the pixel 8 to the
    // left moves the edge 8 pixels right, softly when a blur comes first.
    const char *const shift = "<feConvolveMatrix order='9 1' targetX='8' kernelMatrix='1 0 0 0 0 0 0 0 0'/>";
    // Red alone tells the colours apart: the blue has none and the white corner has it in full, so
    // its value shows how much of the corner went into a pixel.
    struct Case
    {
        QByteArray defs;
        const char *body;
        QPoint at;
        int redAtLeast;
        int redAtMost;
    };
    // The ranges fit mixing in linear light. Column 99 takes 7 of 10 parts white, which encodes to
    // about 218, and column 100 takes 3 of 10, about 149; mixing the encoded values would give
    // about 178 and 76, outside both ranges. At half size the edge lies at column 50 and the same
    // ranges apply to columns 49 and 50. The point (398, 198) is one pixel inside the image, so
    // its kernel reads no pixel beyond the border.
    const Case cases[] = {
        {kBoxConvolve, "<image href='pic.png' filter='url(#glow)'/>", QPoint(398, 198), 0, 0},
        {kBoxConvolve, "<image href='pic.png' filter='url(#glow)'/>", QPoint(99, 10), 180, 240},
        {kBoxConvolve, "<image href='pic.png' filter='url(#glow)'/>", QPoint(100, 10), 110, 190},
        {kBoxConvolve, "<image href='pic.png' width='200' height='100' filter='url(#glow)'/>", QPoint(49, 10), 180,
         240},
        {kBoxConvolve, "<image href='pic.png' width='200' height='100' filter='url(#glow)'/>", QPoint(50, 10), 110,
         190},
        {QByteArray("<filter id='glow'>") + shift + "</filter>", "<image href='pic.png' filter='url(#glow)'/>",
         QPoint(104, 10), 255, 255},
        {QByteArray("<filter id='glow'>") + shift + "</filter>", "<image href='pic.png' filter='url(#glow)'/>",
         QPoint(108, 10), 0, 0},
        {QByteArray("<filter id='glow'><feGaussianBlur stdDeviation='2'/>") + shift + "</filter>",
         "<image href='pic.png' filter='url(#glow)'/>", QPoint(108, 10), 100, 220},
        {QByteArray("<filter id='glow'><feGaussianBlur stdDeviation='2'/>") + shift + "</filter>",
         "<image href='pic.png' filter='url(#glow)'/>", QPoint(101, 10), 245, 255},
    };
    for (const Case &testCase : cases) {
        PrecomputationPicture picture(precomputationSvg(testCase.defs.constData(), testCase.body));
        picture.assets->setBytes(QStringLiteral("pic.png"), precomputationPng(400, 200, QColor(0, 0, 200)));
        picture.state.mount();
        ASSERT_TRUE(mkWaitForPictureImages(picture.state));
        // Checked on its own so that an image that failed to load shows up here and not as a
        // puzzling pixel value below.
        ASSERT_TRUE(picture.state.resolvedImages().contains(QStringLiteral("pic.png")));
        const std::array<int, 4> pixel =
            precomputationPixel(precomputationPaint(picture.state, QSize(400, 300)), testCase.at.x(), testCase.at.y());
        // Full alpha also means that the premultiplied red compared next is the plain red.
        EXPECT_EQ(pixel[3], 255) << testCase.defs.constData() << testCase.body;
        EXPECT_GE(pixel[0], testCase.redAtLeast) << testCase.defs.constData() << " at " << testCase.at.x();
        EXPECT_LE(pixel[0], testCase.redAtMost) << testCase.defs.constData() << " at " << testCase.at.x();
    }
}

// A map made by feTurbulence gets no request, no stored image and no shift in the paint: the rect
// comes out just as it would without a filter.
TEST(FilterRasterPrecomputation, TurbulenceFeedingADisplacementIsPaintedUndisplaced)
{
    const char *const body = "<rect x='10' y='10' width='80' height='60' fill='#3060c0' filter='url(#d)'/>";
    PrecomputationPicture filtered(precomputationSvg(
        "<filter id='d'><feTurbulence baseFrequency='0.05' result='noise'/>"
        "<feDisplacementMap in='SourceGraphic' in2='noise' scale='30'/></filter>",
        body));
    filtered.state.mount();
    EXPECT_TRUE(AnimatedSvgPictureStateTestAccess::displacementRequests(filtered.state).isEmpty());
    ASSERT_TRUE(mkWaitForPictureImages(filtered.state));
    EXPECT_TRUE(filtered.state.displacementImages().isEmpty());

    // Repeats the filtered rect without its filter. Geometry and fill must be kept in step with
    // the body above, since the comparison below is exact for the whole image and allows no
    // tolerance.
    PrecomputationPicture plain(precomputationSvg("", "<rect x='10' y='10' width='80' height='60' fill='#3060c0'/>"));
    plain.state.mount();
    EXPECT_EQ(precomputationPaint(filtered.state, QSize(400, 300)), precomputationPaint(plain.state, QSize(400, 300)));
}

// A channel value c shifts the sample by scale × (c / 255 − 0.5), so 255 gives 4 × 0.5 = +2 and 0
// gives 4 × −0.5 = −2. Both extremes stay the same in sRGB and in linear light, so the expected
// shifts are whole pixels either way.
TEST(FilterRasterPrecomputation, SourceAlphaTextureOverAColourMapIsDisplacedInThePaint)
{
    // Red 255 and green 0 shift the samples by (+2, −2) at scale 4; an alpha-only map would shift
    // them by (−2, −2). The rect covers pixels 0..99 and the texture is black with its alpha.
    PrecomputationPicture picture(precomputationSvg(
        "<filter id='d'><feDisplacementMap in='SourceAlpha' in2='SourceGraphic' scale='4' "
        "xChannelSelector='R' yChannelSelector='G'/></filter>",
        "<rect id='box' width='100' height='100' fill='#ff0000' filter='url(#d)'/>"));
    picture.state.mount();
    EXPECT_TRUE(AnimatedSvgPictureStateTestAccess::displacementRequests(picture.state).isEmpty());
    ASSERT_TRUE(mkWaitForPictureImages(picture.state));
    EXPECT_TRUE(picture.state.displacementImages().isEmpty());
    const QImage painted = precomputationPaint(picture.state, QSize(400, 300));
    // Black and clear differ only in alpha, so the probes below really ask whether the sample fell
    // inside the rect.
    const std::array<int, 4> black {0, 0, 0, 255};
    const std::array<int, 4> clear {0, 0, 0, 0};
    // Column 0 reads 2, inside; column 98 reads 100, outside; row 1 reads −1, outside.
    EXPECT_EQ(precomputationPixel(painted, 0, 50), black);
    // Columns tell the two maps apart. An alpha-only map would make columns 0 and 1 read −2 and −1
    // and come out clear, while column 98 would read 96 and come out black.
    EXPECT_EQ(precomputationPixel(painted, 1, 50), black);
    EXPECT_EQ(precomputationPixel(painted, 50, 50), black);
    EXPECT_EQ(precomputationPixel(painted, 98, 50), clear);
    EXPECT_EQ(precomputationPixel(painted, 50, 1), clear);
    // Row 98 reads 96, which is inside.
    EXPECT_EQ(precomputationPixel(painted, 50, 98), black);
}

TEST(FilterRasterPrecomputation, ALightPlacedByTheBoxHangsOverItsPointOfTheBoxUnderATransformToo)
{
    // The rect spans 50..150; the light, placed by the box, hangs over user point (100, 100) a
    // tenth of the box above it, with or without a transform, lit in the paint.
    for (const char *transform : {"", "transform='translate(0 0)'"}) {
        // The identity transform moves nothing, so both rounds expect the same pixels. The body is
        // kept in a named array because constData() points into it when the source is built in the
        // next statement.
        const QByteArray body = QStringLiteral("<rect x='50' y='50' width='100' height='100' filter='url(#l)' %1/>")
                                    .arg(QString::fromUtf8(transform))
                                    .toUtf8();
        PrecomputationPicture picture(precomputationSvg(
            "<filter id='l' primitiveUnits='objectBoundingBox'><feDiffuseLighting lighting-color='white'>"
            "<fePointLight x='0.5' y='0.5' z='0.1'/>"
            "</feDiffuseLighting></filter>",
            body.constData()));
        picture.state.mount();
        ASSERT_TRUE(mkWaitForPictureImages(picture.state));
        // An empty map shows that the light seen in the pixels below was computed during the
        // paint.
        EXPECT_TRUE(picture.state.lightingImages().isEmpty()) << transform;
        const QImage painted = precomputationPaint(picture.state, QSize(400, 300));
        // The box starts at 50 and is 100 wide, so the light sits at 50 + 0.5 × 100 = 100 on both
        // axes, 0.1 × 100 = 10 units up. It shines straight down here, close to full white. At
        // (60, 60) it is 40 units away on each axis, so the cosine falls to roughly 10 / 57 and
        // the pixel is dark.
        EXPECT_GE(precomputationPixel(painted, 100, 100)[0], 250) << transform;
        EXPECT_LT(precomputationPixel(painted, 60, 60)[0], 100) << transform;
        EXPECT_LT(precomputationPixel(painted, 50, 50)[0], 100) << transform;
    }
}

TEST(FilterRasterPrecomputation, AGenerationChangeDuringARunStoresNothingMore)
{
    const char *const lit =
        "<filter id='lit'><feDiffuseLighting><feDistantLight elevation='45'/></feDiffuseLighting></filter>";
    PrecomputationPicture picture(precomputationSvg(lit, "<image href='missing.png' filter='url(#lit)'/>"));
    picture.state.mount();
    ASSERT_TRUE(mkWaitForPictureImages(picture.state));
    // Handed to the run directly. There are no bytes for missing.png, so an entry in the lighting
    // map can only stem from this run and not from mounting.
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    // The run waits for its worker; the source changes meanwhile.
    QCoro::Task<void> run =
        AnimatedSvgPictureStateTestAccess::precomputeLighting(picture.state, QStringLiteral("missing.png"), image);
    // Must stay between starting the run and waiting for it. QCoro tasks begin when called, so the
    // run has started under the old source and finishes under the new one.
    picture.state.update(mkPictureOf(precomputationSvg(lit, "<rect width='5' height='5'/>")));
    mkWaitFor(std::move(run));
    EXPECT_TRUE(picture.state.lightingImages().isEmpty());

    // The same run on the current generation does store.
    PrecomputationPicture current(precomputationSvg(lit, "<image href='missing.png' filter='url(#lit)'/>"));
    current.state.mount();
    ASSERT_TRUE(mkWaitForPictureImages(current.state));
    mkWaitFor(
        AnimatedSvgPictureStateTestAccess::precomputeLighting(current.state, QStringLiteral("missing.png"), image));
    // The key joins the href, the filter id, the size of the image handed in and the kind of
    // lighting. This entry also shows that the empty map above is due to the update and not to a
    // run that never stores.
    EXPECT_EQ(current.state.lightingImages().keys(), QStringList {QStringLiteral("missing.png|lit|300x200|diffuse")});
}

// The key is made of the filter id and the size of the filtered rect, 40x30, although both images
// are only 10 x 10.
TEST(FilterRasterPrecomputation, EveryHrefLoadReplacesTheDisplacementResults)
{
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setBytes(QStringLiteral("a.png"), precomputationPng(10, 10, Qt::red));
    assets->setBytes(QStringLiteral("b.png"), precomputationPng(10, 10, Qt::green));
    PrecomputationPicture picture(
        precomputationSvg(kImageDisplacement, "<rect width='40' height='30' filter='url(#d)'/>"), assets);
    picture.state.mount();
    ASSERT_TRUE(mkWaitForPictureImages(picture.state));
    const QString key = QStringLiteral("d|40x30");
    ASSERT_EQ(picture.state.displacementImages().keys(), QStringList {key});
    // The cache key identifies one particular set of image data. A recomputed image gets a new key
    // even when its pixels are equal, so the later comparison proves a replacement, while the
    // unchanged size proves that nothing was added beside it.
    const qint64 first = picture.state.displacementImages().value(key).cacheKey();
    mkWaitFor(AnimatedSvgPictureStateTestAccess::precomputeDisplacement(picture.state));
    EXPECT_EQ(picture.state.displacementImages().size(), 1);
    EXPECT_NE(picture.state.displacementImages().value(key).cacheKey(), first);
}

// Both rects use the same filter, so their keys would differ only in size. The huge one comes
// first in the document, so finding the small one's key shows that skipping a raster does not end
// the run for the elements after it.
TEST(FilterRasterPrecomputation, OversizedRastersAreSkipped)
{
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setBytes(QStringLiteral("a.png"), precomputationPng(10, 10, Qt::red));
    assets->setBytes(QStringLiteral("b.png"), precomputationPng(10, 10, Qt::green));
    PrecomputationPicture picture(
        precomputationSvg(kImageDisplacement, "<rect id='huge' width='100000' height='10' filter='url(#d)'/>"
                                              "<rect id='small' y='20' width='40' height='10' filter='url(#d)'/>"),
        assets);
    picture.state.mount();
    ASSERT_TRUE(mkWaitForPictureImages(picture.state));
    EXPECT_EQ(picture.state.displacementImages().keys(), QStringList {QStringLiteral("d|40x10")});
}
