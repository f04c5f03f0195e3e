/*
 * Checks how pattern fills become repeating image brushes: tile size and placement, attributes
 * borrowed through href, caching, and the limits that stop patterns referring to each other
 * without end. Most tests go through PatternFixture, which parses a set of definitions, starts a
 * walk and asks the painter for a brush, whose image and transform are then measured. The last two
 * paint whole documents into a real QImage, since recursion and the tile budget come into play
 * while tiles are being drawn. Finished tiles stay in the painter's render cache, which some tests
 * count.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "search/mk_search_log_capture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct PatternFixture
{
    explicit PatternFixture(const QString &defs)
        : document(std::make_shared<SvgDocument>(
              SvgParser::parse(QStringLiteral("<svg viewBox='0 0 100 100'><defs>%1</defs></svg>").arg(defs)))),
          painter(document, {}, {}, {}, std::nullopt, false)
    {
    }

    // Returns nothing when no brush can be made for the id. The default bounds equal the
    // document's 100 x 100 view box and matter to patterns measured by the bounding box.
    std::optional<QBrush> shader(const char *id, const QRectF &bounds = QRectF(0, 0, 100, 100))
    {
        // A tile is drawn by the walk, which counts its visits within a paint.
        MkRecordingSvgCanvas canvas;
        // The patterns sit inside defs, whose children the walk skips, so this adds no tiles of
        // its own and the cache reflects the createPatternShader call below.
        painter.paintNode(canvas, document->root());
        return painter.createPatternShader(QString::fromLatin1(id), bounds);
    }

    // Must stay declared before the painter: members are initialised in this order, and the
    // painter is constructed from the document.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

// The user-space distance between the tile's image origin and the image point (x, y).
QPointF userPoint(const QBrush &brush, double x, double y)
{
    // The brush transform maps image pixels to user units, so passing the image's full width gives
    // the point where the next tile begins.
    return brush.transform().map(QPointF(x, y));
}

} // namespace

TEST(SvgPatternTest, TheTileSizeIsThePeriod)
{
    PatternFixture fixture(QStringLiteral(
        "<pattern id='odd' patternUnits='userSpaceOnUse' width='10.5' height='10'><rect width='5' height='5'/></pattern>"
        "<pattern id='huge' patternUnits='userSpaceOnUse' width='5000' height='20'><rect width='5' height='5'/></pattern>"));
    const std::optional<QBrush> odd = fixture.shader("odd");
    ASSERT_TRUE(odd);
    // A width of 10.5 needs whole pixels and gets 11. The brush shrinks them by 10.5 / 11, so the
    // pattern still repeats every 10.5 units; without that each tile would drift by another half
    // unit.
    EXPECT_EQ(odd->textureImage().size(), QSize(11, 10));
    EXPECT_NEAR(userPoint(*odd, 11, 0).x(), 10.5, 1e-9);
    EXPECT_NEAR(userPoint(*odd, 0, 10).y(), 10, 1e-9);

    const std::optional<QBrush> huge = fixture.shader("huge");
    ASSERT_TRUE(huge);
    // An oversized tile is capped in pixels and stretched back by its brush, so the limit costs
    // sharpness but leaves the period at 5000.
    EXPECT_EQ(huge->textureImage().width(), AnimatedSvgPainter::kMaxTilePixels);
    EXPECT_NEAR(userPoint(*huge, AnimatedSvgPainter::kMaxTilePixels, 0).x(), 5000, 1e-6);
}

TEST(SvgPatternTest, HrefChainsLendContentAndAttributes)
{
    PatternFixture fixture(QStringLiteral(
        "<pattern id='base' patternUnits='userSpaceOnUse' width='10' height='10' viewBox='0 0 2 2'>"
        "<rect width='1' height='1' fill='red'/></pattern>"
        "<pattern id='wide' href='#base' width='20'/>"
        "<pattern id='ping' href='#pong' width='5' height='5'/><pattern id='pong' xlink:href='#ping'/>"
        "<pattern id='empty' width='5' height='5'/><rect id='notPattern'/>"));
    // "wide" sets its width alone and takes the height, units, view box and content from "base".
    // An attribute of its own wins over a borrowed one, hence 20 and not 10.
    const std::shared_ptr<const ResolvedPatternDefinition> wide =
        fixture.painter.resolvePatternDefinition(QStringLiteral("wide"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 20);
    EXPECT_EQ(wide->height, 10);
    EXPECT_EQ(wide->patternUnits, SvgPatternUnits::userSpaceOnUse);
    EXPECT_EQ(wide->viewBox, QRectF(0, 0, 2, 2));
    EXPECT_EQ(wide->contentNode, fixture.document->getElementById(QStringLiteral("base")));
    const std::optional<QBrush> shader = fixture.shader("wide");
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->textureImage().size(), QSize(20, 10));
    // The viewBox is stretched on each axis: its red quarter is the tile's top-left quarter.
    EXPECT_EQ(shader->textureImage().pixel(5, 2), qRgb(255, 0, 0));
    // The 2 x 2 view box fills a 20 x 10 tile at 10 pixels per unit across and 5 down, so red
    // covers x 0 to 10 and y 0 to 5. These two pixels lie just to the right of it and below it.
    EXPECT_EQ(qAlpha(shader->textureImage().pixel(15, 2)), 0);
    EXPECT_EQ(qAlpha(shader->textureImage().pixel(5, 7)), 0);

    // "ping" and "pong" refer to each other and neither has content, so the lookup has to notice
    // the loop and end with nothing.
    EXPECT_FALSE(fixture.painter.resolvePatternDefinition(QStringLiteral("ping")));
    EXPECT_FALSE(fixture.shader("empty"));
    EXPECT_FALSE(fixture.shader("notPattern"));
    EXPECT_FALSE(fixture.shader("missing"));
    EXPECT_EQ(toString(SvgPatternUnits::objectBoundingBox), QStringLiteral("_SvgPatternUnits.objectBoundingBox"));
}

TEST(SvgPatternTest, BoundingBoxTilesFitTheBoundsAndAreCachedPerSize)
{
    PatternFixture fixture(QStringLiteral(
        "<pattern id='box' width='0.5' height='0.5'><rect width='5' height='5' fill='blue'/></pattern>"
        "<pattern id='turned' patternUnits='userSpaceOnUse' x='10' y='20' width='10' height='10'"
        " patternTransform='rotate(45)'><rect width='5' height='5'/></pattern>"
        "<pattern id='scaled' width='1' height='1' patternContentUnits='objectBoundingBox'>"
        "<rect width='0.5' height='1' fill='red'/></pattern>"));
    const std::optional<QBrush> box = fixture.shader("box", QRectF(10, 10, 100, 40));
    ASSERT_TRUE(box);
    // Half of the 100 x 40 bounds is a 50 x 20 tile. It starts at the corner of the bounds, so its
    // far corner lies at 10 + 50 = 60 and 10 + 20 = 30.
    EXPECT_EQ(box->textureImage().size(), QSize(50, 20));
    EXPECT_EQ(userPoint(*box, 0, 0), QPointF(10, 10));
    EXPECT_EQ(userPoint(*box, 50, 20), QPointF(60, 30));
    // A new size adds a second tile, and going back to the first bounds reuses the tile already
    // there. The count is read before the other patterns are drawn, as their tiles go into the
    // same cache.
    fixture.shader("box", QRectF(0, 0, 20, 20));
    fixture.shader("box", QRectF(10, 10, 100, 40));
    EXPECT_EQ(fixture.painter.renderCache().patternTiles.size(), 2);

    const std::optional<QBrush> turned = fixture.shader("turned");
    ASSERT_TRUE(turned);
    EXPECT_EQ(userPoint(*turned, 0, 0), QPointF(10, 20));
    const QPointF along = userPoint(*turned, 10, 0);
    EXPECT_NEAR(along.x(), 10 + 10 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(along.y(), 20 + 10 * std::sqrt(0.5), 1e-9);

    // Content units are fractions of the bounds here: 0.5 * 20 = 10 pixels are red in a tile 20
    // wide, so x = 5 is painted and x = 15 is clear.
    const std::optional<QBrush> scaled = fixture.shader("scaled", QRectF(0, 0, 20, 10));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->textureImage().pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(scaled->textureImage().pixel(15, 5)), 0);
    // Empty bounds have no box to fit a tile to.
    EXPECT_FALSE(fixture.shader("box", QRectF(0, 0, 0, 10)));
}

TEST(SvgPatternTest, APatternFilledWithItselfFinishes)
{
    // Holds two kinds of loop: "self" fills its own content with itself, while "a" and "b" fill
    // each other. Both have to end without a logged error. The pixel read at the end, (6, 3), lies
    // on the edge of the 6 x 6 rect, where the stroke covers x 5.5 to 6.5.
    const QString svg = QStringLiteral(
        "<svg viewBox='0 0 40 40'><defs><pattern id='self' patternUnits='userSpaceOnUse' width='10' height='10'>"
        "<rect width='6' height='6' fill='url(#self)' stroke='blue'/></pattern>"
        "<pattern id='a' patternUnits='userSpaceOnUse' width='8' height='8'><rect width='8' height='8' fill='url(#b)'/></pattern>"
        "<pattern id='b' patternUnits='userSpaceOnUse' width='8' height='8'><rect width='8' height='8' fill='url(#a)'/></pattern>"
        "</defs><rect width='40' height='20' fill='url(#self)'/><rect y='20' width='40' height='20' fill='url(#a)'/></svg>");
    SearchLogCapture log;
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the QPainter before the image's pixels are read.
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        AnimatedSvgPainter(std::make_shared<SvgDocument>(SvgParser::parse(svg)), {}, {}, {}, std::nullopt, false)
            .paint(canvas, QSizeF(40, 40));
        EXPECT_EQ(canvas.saveCount(), 1);
    }
    EXPECT_TRUE(log.errors().isEmpty());
    // The tile's stroke shows; its own fill falls back to black, the colour of a paint that fails.
    EXPECT_GT(qBlue(image.pixel(6, 3)), 60);
}

TEST(SvgPatternTest, NestedLargeTilesStayWithinTheTileBudget)
{
    // Each pattern's content is filled with the next: every tile is alive while the next is drawn.
    QString defs;
    // The fortieth pattern names p40, which does not exist, so the chain has an end. Drawn in full
    // it would need 40 tiles of 16 MiB, 640 MiB together.
    for (int index = 0; index < 40; ++index) {
        defs += QStringLiteral("<pattern id='p%1' patternUnits='userSpaceOnUse' width='4000' height='4000'>"
                               "<rect width='4000' height='4000' fill='url(#p%2)'/></pattern>")
                    .arg(index)
                    .arg(index + 1);
    }
    const QString svg = QStringLiteral("<svg viewBox='0 0 10 10'><defs>%1</defs>"
                                       "<rect width='10' height='10' fill='url(#p0)'/></svg>")
                            .arg(defs);
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(svg));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        painter.paint(canvas, QSizeF(10, 10));
    }
    // 2048 × 2048 tiles of 16 MiB: the budget holds eight of them at once.
    EXPECT_EQ(painter.renderCache().patternTiles.size(), 8);
}
