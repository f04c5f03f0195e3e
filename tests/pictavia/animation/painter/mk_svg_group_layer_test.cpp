/*
 * Checks how groups and blended shapes are turned into offscreen layers, and how those layers are
 * put back onto the picture. Some tests run a parsed document through the painter into a recording
 * canvas and compare the calls, paints and counts. Others draw through QPainter into a QImage and
 * compare pixels, with a small tolerance where rounding may differ. A last group skips the
 * painter, driving the canvas or the compositing function directly to check bounds, the memory
 * budget and the blend kernels. Layers must be balanced: one that was made needs a restore, one
 * that was refused does not.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "search/mk_search_log_capture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The document is shared because the painter takes a shared pointer, and because tests look up or
// change its nodes before and after painting.
std::shared_ptr<SvgDocument> layerDocument(const QString &svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(svg));
}

struct Recorded
{
    // Layer paints in the order the layers were opened, so first() is the outermost group's.
    QList<MkSvgPaint> layers;
    QStringList calls;
    qsizetype paths = 0;
};

Recorded recordGroup(const QString &groupAttributes)
{
    // The two rectangles overlap, and the view box equals the 20 by 20 target, so no scaling
    // enters the recorded calls. The caller's text lands inside the g tag as it is and must be
    // valid attributes, or empty.
    const QString svg = QStringLiteral("<svg viewBox='0 0 20 20'><g %1><rect width='10' height='10' fill='red'/>"
                                       "<rect x='5' width='10' height='10' fill='blue'/></g></svg>")
                            .arg(groupAttributes);
    MkRecordingSvgCanvas canvas;
    AnimatedSvgPainter(layerDocument(svg), {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(20, 20));
    return {canvas.layers(), canvas.calls(), canvas.paths().size()};
}

QImage transparentImage(int size)
{
    // A new QImage holds undefined pixels, so the fill is needed before anything is blended onto
    // it. The premultiplied format also means that pixel() hands back premultiplied channels:
    // half-transparent blue reads as about 128 blue, not 255.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The result can only be read as exact colours when size matches the view box in svg; otherwise
// the drawing is scaled and the sampled points shift.
QImage paintSvg(const QString &svg, int size)
{
    QImage image = transparentImage(size);
    QPainter target(&image);
    MkQPainterSvgCanvas canvas(target);
    AnimatedSvgPainter(layerDocument(svg), {}, {}, {}, std::nullopt, false)
        .paint(canvas, QSizeF(size, size));
    return image;
}

// Paints the whole layer one colour and remembers the matrix it was handed.
class FloodFilter : public SvgImageFilter
{
public:
    void apply(QImage &layer, const QTransform &userToLayer) const override
    {
        seenTransform = userToLayer;
        // The fill ignores what the layer held, so the green area in the result shows exactly how
        // far the layer reached, even when nothing was drawn into it.
        layer.fill(qRgba(0, 255, 0, 255));
    }
    // Mutable because apply() is const, yet the test has to read the matrix after the layer has
    // closed.
    mutable QTransform seenTransform;
};

// Records the background-context depth the filters are at whenever a path is drawn.
class DepthCanvas : public MkRecordingSvgCanvas
{
public:
    // Only a reference is kept, so the document has to outlive the canvas.
    explicit DepthCanvas(const SvgDocument &document) : m_document(document) {}
    void drawPath(const QPainterPath &path, const MkSvgPaint &paint) override
    {
        // Read before forwarding, at the moment of the draw, since the depth is back to 0 by the
        // time painting has finished. Rectangles arrive here as paths too.
        depths.append(m_document.filters().backgroundContextDepth());
        MkRecordingSvgCanvas::drawPath(path, paint);
    }
    QList<int> depths;

private:
    const SvgDocument &m_document;
};

// Keeps the largest layer memory seen while layers open.
class BudgetWatchingCanvas : public MkQPainterSvgCanvas
{
public:
    using MkQPainterSvgCanvas::MkQPainterSvgCanvas;
    bool saveLayer(const std::optional<QRectF> &bounds, const MkSvgPaint &paint) override
    {
        const bool made = MkQPainterSvgCanvas::saveLayer(bounds, paint);
        made ? ++madeLayers : ++refusedLayers;
        // Measured after the base call, so a layer that was just made is counted in the peak. A
        // refused layer adds nothing.
        largestLiveBytes = std::max(largestLiveBytes, liveLayerBytes());
        // The base result has to be passed on unchanged, because the painter decides from it
        // whether it may go on into the group.
        return made;
    }
    int madeLayers = 0;
    int refusedLayers = 0;
    qint64 largestLiveBytes = 0;
};

} // namespace

TEST(SvgGroupLayerTest, WhichGroupsGetALayer)
{
    struct Case
    {
        const char *attributes;
        int layers;
        // Compared only when layers is 1; the zeros in the rows without a layer are fillers.
        int alpha;
    };
    // Opacity is clamped to 0..1 before the choice is made. 0.5 gives 0.5 × 255 = 127.5, rounded
    // to 128; -3 becomes 0 and still gets a layer; 7 becomes 1, which is fully opaque and needs
    // none. Isolation asks for a layer even at full opacity. Unknown blend keywords and a filter
    // reference that resolves to nothing count as not set.
    const Case cases[] = {
        {"opacity='0.5'", 1, 128},
        {"opacity='1' isolation='isolate'", 1, 255},
        {"style='isolation: isolate'", 1, 255},
        {"opacity='0'", 1, 0},
        {"opacity='-3'", 1, 0},
        {"opacity='7'", 0, 0},
        {"mix-blend-mode='normal'", 0, 0},
        {"mix-blend-mode='bogus'", 0, 0},
        {"filter='url(#missing)'", 0, 0},
        // Only the group's own attribute counts, and a percentage does not read as a number.
        {"opacity='50%'", 0, 0},
        {"style='opacity: 0.5'", 0, 0},
        {"", 0, 0},
    };
    for (const Case &testCase : cases) {
        const Recorded recorded = recordGroup(QString::fromUtf8(testCase.attributes));
        // An assertion that stops the test, because first() below must not be called on an empty
        // list.
        ASSERT_EQ(recorded.layers.size(), testCase.layers) << testCase.attributes;
        // The children are walked in every case, a transparent layer included.
        EXPECT_EQ(recorded.paths, 2) << testCase.attributes;
        if (testCase.layers == 1) {
            const MkSvgPaint &layer = recorded.layers.first();
            // The layer's colour is plain white, so its alpha is the one part that carries
            // information: the group's opacity.
            EXPECT_EQ(layer.color, QColor(255, 255, 255, testCase.alpha)) << testCase.attributes;
            EXPECT_FALSE(layer.blendMode) << testCase.attributes;
            EXPECT_TRUE(recorded.calls.contains(QStringLiteral("saveLayer(none, %1)").arg(layer.toString())))
                << testCase.attributes;
        }
    }
}

TEST(SvgGroupLayerTest, BlendModesAreReadAndInheritedByTheChildrensPaints)
{
    const char *keywords[] = {"multiply", "screen", "overlay", "darken", "lighten", "color-dodge", "color-burn",
                              "hard-light", "soft-light", "difference", "exclusion", "hue", "saturation",
                              "color", "luminosity", "plus-lighter"};
    for (const char *keyword : keywords) {
        // Upper-cased on purpose: the keyword must be matched without regard to case, while
        // toString() gives back the lower-case form that is compared below.
        const QString attribute = QStringLiteral("mix-blend-mode='%1'").arg(QString::fromUtf8(keyword).toUpper());
        const Recorded recorded = recordGroup(attribute);
        ASSERT_EQ(recorded.layers.size(), 1) << keyword;
        // Stops the test here because the next line dereferences the optional.
        ASSERT_TRUE(recorded.layers.first().blendMode) << keyword;
        EXPECT_EQ(toString(*recorded.layers.first().blendMode), QString::fromUtf8(keyword));
    }
    // The rectangle has no blend mode of its own, so multiply can only have come from the group
    // above it.
    const std::shared_ptr<SvgDocument> document = layerDocument(
        QStringLiteral("<svg><g mix-blend-mode='multiply'><rect id='r' width='1' height='1'/></g></svg>"));
    EXPECT_EQ(AnimatedSvgPainter::resolveMixBlendMode(*document->getElementById(QStringLiteral("r"))),
              SvgBlendMode::multiply);
}

TEST(SvgGroupLayerTest, TheFirstPassWithAFilterBecomesTheLayersFilter)
{
    const std::shared_ptr<SvgDocument> document =
        layerDocument(QStringLiteral("<svg><g id='g'><rect width='4' height='4'/></g></svg>"));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    // A pass without any filter has to be skipped, not taken as the first one.
    auto plain = std::make_shared<SvgFilterPaintPass>();
    auto colour = std::make_shared<SvgFilterPaintPass>();
    // Only the address of this filter is compared, so its matrix has no bearing on the result.
    colour->colorFilter = std::make_shared<SvgColorFilter>(SvgColorFilter::Matrix{});
    auto image = std::make_shared<SvgFilterPaintPass>();
    image->imageFilter = std::make_shared<FloodFilter>();
    MkRecordingSvgCanvas canvas;
    const std::shared_ptr<SvgNode> group = document->getElementById(QStringLiteral("g"));
    // With plain, colour and image in this order the colour pass wins, and the image pass behind
    // it must not add its filter to the same layer. The group has no opacity, so the filter alone
    // is the reason for the layer and alpha stays 255.
    ASSERT_TRUE(painter.paintGroupWithOpacity(canvas, group, {}, {plain, colour, image}, nullptr, nullptr));
    ASSERT_EQ(canvas.layers().size(), 1);
    EXPECT_EQ(canvas.layers().first().colorFilter, colour->colorFilter.get());
    EXPECT_FALSE(canvas.layers().first().imageFilter);
    EXPECT_EQ(canvas.layers().first().color.alpha(), 255);
    // A canvas starts with a save count of 1, so this shows that the layer was closed again before
    // the method returned.
    EXPECT_EQ(canvas.saveCount(), 1);

    // The same two passes the other way round: the place in the list decides, not the kind of
    // filter.
    MkRecordingSvgCanvas second;
    ASSERT_TRUE(painter.paintGroupWithOpacity(second, group, {}, {image, colour}, nullptr, nullptr));
    EXPECT_EQ(second.layers().first().imageFilter, image->imageFilter.get());
    EXPECT_FALSE(second.layers().first().colorFilter);

    // Without a filter, opacity or blend mode the method returns false and must leave the canvas
    // untouched, with not even a save recorded.
    MkRecordingSvgCanvas none;
    EXPECT_FALSE(painter.paintGroupWithOpacity(none, group, {}, {plain}, nullptr, nullptr));
    EXPECT_TRUE(none.calls().isEmpty());
}

TEST(SvgGroupLayerTest, NewBackgroundIsOpenOnlyAroundTheChildren)
{
    // The four rectangles have different sizes but are told apart by drawing order. The nested
    // group opens its background through a style with an upper-case keyword, so attribute, style
    // and letter case are all covered.
    const std::shared_ptr<SvgDocument> document = layerDocument(QStringLiteral(
        "<svg><rect width='1' height='1'/><g enable-background='new 0 0 10 10'><rect width='2' height='2'/>"
        "<g style='enable-background: NEW'><rect width='3' height='3'/></g></g>"
        "<g enable-background='accumulate'><rect width='4' height='4'/></g></svg>"));
    DepthCanvas canvas(*document);
    AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(10, 10));
    // The first rectangle is outside any new background (0), the second is inside one (1), the
    // third inside two (2). Accumulate opens none, so the fourth is at 0 again, which also shows
    // that both earlier contexts were closed.
    EXPECT_EQ(canvas.depths, QList<int>({0, 1, 2, 0}));
    EXPECT_EQ(document->filters().backgroundContextDepth(), 0);
    // One layer for each of the two groups with a new background; the accumulate group gets none.
    EXPECT_EQ(canvas.layers().size(), 2);
}

TEST(SvgGroupLayerTest, FilterColourSpaceIsLinearUnlessSrgb)
{
    // The first rectangle takes its value from the group around it, written with spaces and in
    // capitals, so inheritance, trimming and letter case are checked at once.
    const std::shared_ptr<SvgDocument> document = layerDocument(QStringLiteral(
        "<svg><g color-interpolation-filters=' SRGB '><rect id='srgb'/></g>"
        "<rect id='auto' color-interpolation-filters='auto'/><rect id='linear' color-interpolation-filters='linearRGB'/>"
        "<rect id='absent'/></svg>"));
    const auto linear = [&document](const char *id) {
        return AnimatedSvgPainter::isLinearRGBFilterSpace(*document->getElementById(QString::fromLatin1(id)));
    };
    EXPECT_FALSE(linear("srgb"));
    EXPECT_TRUE(linear("auto"));
    EXPECT_TRUE(linear("linear"));
    EXPECT_TRUE(linear("absent"));
}

TEST(SvgGroupLayerTest, OverlappingChildrenDoNotShowThroughGroupOpacity)
{
    // Red covers x 0 to 12 and blue 8 to 20, so they overlap from 8 to 12. If the opacity were
    // applied to each shape instead of to the layer, x = 10 would keep about 64 red and reach an
    // alpha of about 192.
    const QImage image = paintSvg(QStringLiteral("<svg viewBox='0 0 20 20'><g opacity='0.5'>"
                                                 "<rect width='12' height='20' fill='red'/>"
                                                 "<rect x='8' width='12' height='20' fill='blue'/></g></svg>"),
                                  20);
    // Premultiplied: half-transparent blue alone where the two overlap.
    const QRgb overlap = image.pixel(10, 10);
    EXPECT_EQ(qRed(overlap), 0);
    EXPECT_NEAR(qBlue(overlap), 128, 1);
    EXPECT_NEAR(qAlpha(overlap), 128, 1);
    const QRgb red = image.pixel(2, 10);
    EXPECT_NEAR(qRed(red), 128, 1);
    EXPECT_EQ(qBlue(red), 0);
}

TEST(SvgGroupLayerTest, WholeColourBlendModesFollowTheCompositingFormulas)
{
    struct Case
    {
        const char *mode;
        QRgb backdrop;
        QRgb source;
        QRgb expected;
    };
    // Worked out by hand from SetLum, SetSat and ClipColor.
    const Case cases[] = {
        {"luminosity", qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(94, 0, 0)},
        {"color", qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(54, 54, 255)},
        {"hue", qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(128, 128, 128)},
        {"saturation", qRgb(255, 0, 0), qRgb(128, 128, 128), qRgb(77, 77, 77)},
        // Over nothing the source stays as it is.
        {"luminosity", qRgba(0, 0, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 255)},
    };
    for (const Case &testCase : cases) {
        // QColor::name() drops alpha, so a transparent backdrop would come out as opaque black;
        // "none" leaves the pixels empty instead.
        const QString svg = QStringLiteral("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='%1'/>"
                                           "<g mix-blend-mode='%2'><rect width='4' height='4' fill='%3'/></g></svg>")
                                .arg(qAlpha(testCase.backdrop) ? QColor(testCase.backdrop).name() : QStringLiteral("none"),
                                     QString::fromUtf8(testCase.mode), QColor(testCase.source).name());
        const QRgb pixel = paintSvg(svg, 4).pixel(2, 2);
        EXPECT_NEAR(qRed(pixel), qRed(testCase.expected), 2) << testCase.mode;
        EXPECT_NEAR(qGreen(pixel), qGreen(testCase.expected), 2) << testCase.mode;
        EXPECT_NEAR(qBlue(pixel), qBlue(testCase.expected), 2) << testCase.mode;
        EXPECT_EQ(qAlpha(pixel), 255) << testCase.mode;
    }
}

TEST(SvgGroupLayerTest, BlendedShapesMixWithTheBackdropAndHalfAlphaMixesHalfway)
{
    // A shape of its own with mix-blend-mode goes through the same kernel.
    const QImage shape = paintSvg(QStringLiteral("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='#ff0000'/>"
                                                 "<rect width='4' height='4' fill='#0000ff' mix-blend-mode='luminosity'/></svg>"),
                                  4);
    EXPECT_NEAR(qRed(shape.pixel(1, 1)), 94, 2);
    EXPECT_EQ(qBlue(shape.pixel(1, 1)), 0);
    // The layer's opacity weighs the blended result against the untouched backdrop: half of 94
    // plus half of 255 is about 174.
    const QImage half = paintSvg(QStringLiteral("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='#ff0000'/>"
                                                "<g mix-blend-mode='luminosity' opacity='0.5'>"
                                                "<rect width='4' height='4' fill='#0000ff'/></g></svg>"),
                                 4);
    EXPECT_NEAR(qRed(half.pixel(1, 1)), (255 + 94) / 2, 2);
    // Multiply works on each channel: 255 × 128 / 255 = 128 for red and 128 × 128 / 255 = 64 for
    // green.
    const QImage multiply = paintSvg(QStringLiteral("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='#ff8000'/>"
                                                    "<g mix-blend-mode='multiply'><rect width='4' height='4' fill='#808080'/></g></svg>"),
                                     4);
    EXPECT_NEAR(qRed(multiply.pixel(1, 1)), 128, 1);
    EXPECT_NEAR(qGreen(multiply.pixel(1, 1)), 64, 1);
    // plus-lighter adds the pixel values.
    const QImage plus = paintSvg(QStringLiteral("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='#602000'/>"
                                                "<g mix-blend-mode='plus-lighter'><rect width='4' height='4' fill='#4040ff'/></g></svg>"),
                                 4);
    // 0x60 + 0x40 = 0xa0, 0x20 + 0x40 = 0x60 and 0x00 + 0xff = 0xff. No channel overflows, so the
    // sum can be compared exactly.
    EXPECT_EQ(plus.pixel(1, 1), qRgb(0xa0, 0x60, 0xff));
}

TEST(SvgGroupLayerTest, LayersApplyFiltersAndKeepToTheirBounds)
{
    QImage image = transparentImage(20);
    // The paints below hold plain pointers to both filters, so the filters are declared outside
    // the block and outlive the layers that use them.
    FloodFilter flood;
    // Four rows of five, one row for each output channel: red takes blue, green and alpha stay,
    // blue takes red.
    SvgColorFilter swap(SvgColorFilter::Matrix{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    {
        // The block ends the painter before the pixels are read below.
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        // Translate before scale: user (x, y) becomes device (2x + 2, 2y). The two in the
        // translation is therefore not scaled.
        canvas.translate(2, 0);
        canvas.scale(2, 2);
        MkSvgPaint colour;
        colour.color = Qt::white;
        colour.colorFilter = &swap;
        ASSERT_TRUE(canvas.saveLayer(QRectF(0, 0, 4, 4), colour));
        // Larger than the layer's bounds on purpose. Without them it would reach device x = 20,
        // and pixel 11 below would not be empty.
        canvas.drawRect(QRectF(0, 0, 9, 9), Qt::red);
        canvas.restore();
        EXPECT_EQ(canvas.saveCount(), 1);
        // Closing a layer has to give its memory back to the budget.
        EXPECT_EQ(canvas.liveLayerBytes(), 0);

        MkSvgPaint filtered;
        filtered.color = QColor(255, 255, 255, 255);
        filtered.imageFilter = &flood;
        canvas.save();
        canvas.clipRect(QRectF(0, 6, 2, 2), false);
        // No bounds are given, so the clip sets the layer's size. Nothing is drawn before the
        // restore, yet the filter still has to run on the empty layer.
        ASSERT_TRUE(canvas.saveLayer(std::nullopt, filtered));
        // The first restore closes the layer and runs the filter; the second drops the save that
        // holds the clip. The clip must still be in force while the layer is put back.
        canvas.restore();
        canvas.restore();
    }
    // The bounds were 8 × 8 device pixels from (2, 0); the swap made red blue.
    EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(9, 3), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(11, 3)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 3)), 0);
    // The flood reached only the clip: device (2, 12) to (6, 16).
    EXPECT_EQ(image.pixel(3, 13), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(image.pixel(7, 13)), 0);
    // The layer began at the clip's corner, so user (0, 6) is its pixel (0, 0).
    EXPECT_EQ(flood.seenTransform.map(QPointF(0, 6)), QPointF(0, 0));
}

TEST(SvgGroupLayerTest, ALayerPastTheBudgetIsNotMade)
{
    QImage image = transparentImage(100);
    QPainter target(&image);
    // Room for one full layer of 100 × 100 pixels at 4 bytes each, plus 10 bytes.
    MkQPainterSvgCanvas canvas(target, 100 * 100 * 4 + 10);
    MkSvgPaint paint;
    EXPECT_TRUE(canvas.saveLayer(std::nullopt, paint));
    EXPECT_EQ(canvas.saveCount(), 2);
    EXPECT_FALSE(canvas.saveLayer(std::nullopt, paint));
    // A refusal leaves the save count alone, so a caller that restored after it would pop a state
    // belonging to someone else.
    EXPECT_EQ(canvas.saveCount(), 2);
    // A bounded layer is only as large as its bounds.
    EXPECT_FALSE(canvas.saveLayer(QRectF(0, 0, 2, 2), paint));
    canvas.restore();
    EXPECT_TRUE(canvas.saveLayer(QRectF(0, 0, 50, 50), paint));
    EXPECT_EQ(canvas.liveLayerBytes(), 50 * 50 * 4);
    canvas.restore();
}

TEST(SvgGroupLayerTest, DeeplyNestedOpacityGroupsStayWithinTheLayerBudget)
{
    // Deeper than the parser reads, so the groups are built by hand.
    const std::shared_ptr<SvgDocument> document = layerDocument(
        QStringLiteral("<svg viewBox='0 0 4096 4096'><g id='top'/><rect width='10' height='10' fill='blue'/></svg>"));
    std::shared_ptr<SvgNode> group = document->getElementById(QStringLiteral("top"));
    // Gives 256 nested groups: top itself and 255 added ones. The last round adds no child, so
    // group ends as the innermost one and receives the rectangle.
    for (int level = 0; level < 256; ++level) {
        group->setAttribute(QStringLiteral("opacity"), QStringLiteral("0.99"));
        if (level < 255) {
            auto inner = std::make_shared<SvgNode>(QStringLiteral("g"));
            group->addChild(inner);
            group = inner;
        }
    }
    auto rect = std::make_shared<SvgNode>(QStringLiteral("rect"));
    rect->setAttribute(QStringLiteral("width"), 4096.0);
    rect->setAttribute(QStringLiteral("height"), 4096.0);
    rect->setAttribute(QStringLiteral("fill"), QStringLiteral("red"));
    group->addChild(rect);
    // Has to exist before painting starts in order to catch the error logged for the refused
    // layer.
    SearchLogCapture log;
    QImage image = transparentImage(4096);
    {
        QPainter target(&image);
        BudgetWatchingCanvas canvas(target);
        AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(4096, 4096));
        EXPECT_EQ(canvas.saveCount(), 1);
        EXPECT_LE(canvas.largestLiveBytes, MkQPainterSvgCanvas::kLayerBudgetBytes);
        // Each layer covers 4096 × 4096 × 4 bytes, which is 64 MiB, so eight take 512 MiB and a
        // ninth no longer fits. Exactly one refusal means the painter gave up on that group's
        // whole subtree instead of trying the groups below it.
        EXPECT_EQ(canvas.madeLayers, 8);
        EXPECT_EQ(canvas.refusedLayers, 1);
    }
    EXPECT_EQ(log.errors().size(), 1);
    // What follows the refused group is still drawn.
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 255));
}

TEST(SvgGroupLayerTest, OwnMultiplyMatchesQPaintersWithAndWithoutAClip)
{
    QImage backdrop(37, 5, QImage::Format_ARGB32_Premultiplied);
    QImage layer(37, 5, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 7;
    // Unsigned arithmetic wraps by definition, and the top byte gives values from 0 to 255. The
    // fixed seed makes a failure repeatable.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 24);
    };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 37; ++x) {
            // setPixel stores the value as given, so it must be premultiplied first to be valid in
            // this format. Row 0 of the backdrop is fully transparent and column 3 of the layer
            // fully opaque, so both ends of the alpha range are sure to occur.
            backdrop.setPixel(x, y, qPremultiply(qRgba(next(), next(), next(), y == 0 ? 0 : next())));
            layer.setPixel(x, y, qPremultiply(qRgba(next(), next(), next(), x == 3 ? 255 : next())));
        }
    }
    for (const bool clipped : {false, true}) {
        QImage expected = backdrop.copy();
        QImage actual = backdrop.copy();
        // Each round composites from its own copy, so the second one starts from the same layer as
        // the first.
        QImage source = layer.copy();
        {
            QPainter painter(&expected);
            if (clipped) {
                // Columns 30 to 36 lie outside the clip and must keep the backdrop in both images.
                painter.setClipRect(QRect(0, 0, 30, 5));
                painter.setOpacity(0.6);
            }
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.drawImage(QPoint(0, 0), layer);
        }
        {
            QPainter painter(&actual);
            if (clipped) {
                painter.setClipRect(QRect(0, 0, 30, 5));
            }
            // Opacity goes in as an argument here, while the QPainter side sets it on the painter;
            // both must mean the same.
            svgCompositeImage(painter, source, QPoint(0, 0), clipped ? 0.6 : 1.0, SvgBlendMode::multiply);
        }
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QRgb want = expected.pixel(x, y);
                const QRgb got = actual.pixel(x, y);
                // The shifts pick blue, green, red and alpha in turn, so a mismatch in alpha alone
                // is caught as well.
                for (const int shift : {0, 8, 16, 24}) {
                    ASSERT_NEAR(int((got >> shift) & 0xff), int((want >> shift) & 0xff), 2)
                        << "clipped " << clipped << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(SvgGroupLayerTest, WideLuminosityRowsMatchThePixelByPixelKernel)
{
    // Rows of eight and more go eight pixels at a time where the processor can; single pixels
    // always take the plain kernel.
    QImage backdrop(37, 6, QImage::Format_ARGB32_Premultiplied);
    QImage layer(37, 6, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 11;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 24);
    };
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 37; ++x) {
            // Row 1 has red at 255 and green at 0, colours at full saturation that push the
            // luminosity formula into clipping. Row 0 has a transparent backdrop and row 2 an
            // opaque one.
            const bool saturated = y == 1;
            backdrop.setPixel(x, y, qPremultiply(qRgba(saturated ? 255 : next(), saturated ? 0 : next(), next(),
                                                       y == 0 ? 0 : (y == 2 ? 255 : next()))));
            // Each ninth column is transparent. Nine is not a multiple of eight, so counted in
            // eights the gap moves along: columns 0, 9, 18 and 27 are places 0, 1, 2 and 3.
            layer.setPixel(x, y, qPremultiply(qRgba(next(), next(), next(), x % 9 == 0 ? 0 : next())));
        }
    }
    QImage whole = backdrop.copy();
    QImage single = backdrop.copy();
    {
        QPainter painter(&whole);
        QImage source = layer.copy();
        svgCompositeImage(painter, source, QPoint(0, 0), 1, SvgBlendMode::luminosity);
    }
    {
        QPainter painter(&single);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 37; ++x) {
                // A copy one pixel wide keeps the row below eight. Each target pixel is composited
                // once, so the results do not build on each other.
                QImage pixel = layer.copy(x, y, 1, 1);
                svgCompositeImage(painter, pixel, QPoint(x, y), 1, SvgBlendMode::luminosity);
            }
        }
    }
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 37; ++x) {
            for (const int shift : {0, 8, 16, 24}) {
                ASSERT_NEAR(int((whole.pixel(x, y) >> shift) & 0xff), int((single.pixel(x, y) >> shift) & 0xff), 2)
                    << x << ", " << y;
            }
        }
    }
}
