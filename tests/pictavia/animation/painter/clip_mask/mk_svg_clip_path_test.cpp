/*
 * Checks how a clip-path reference turns into a path clip on the canvas, including units,
 * transforms, nesting and the boxes that stand in for text and images. Some tests apply the clip
 * to a recording canvas and read back the path, others call the outline builders directly, and two
 * paint into an image and look at its alpha. Two outcomes have to stay apart throughout: no
 * recorded clip leaves the element whole, while a single empty clip hides it.
 */
#include "pictavia/animation/painter/clip_mask/mk_svg_clip_mask_fixture.h"

#include <gtest/gtest.h>

namespace {

// The bounds of the clip the element gets, or none when it is left unclipped; an empty rect for
// a clip that hides everything.
std::optional<QRectF> clipBoundsOf(const QString &svg, const QString &id = QStringLiteral("e"))
{
    MkSvgClipMaskFixture fixture(svg);
    MkSvgClipRecordingCanvas canvas;
    // Only the element's clip is applied and nothing is painted, so a recorded clip can come from
    // this call alone.
    fixture.painter.applyClipPath(canvas, fixture.node(id), {});
    if (canvas.pathClips.isEmpty()) {
        return std::nullopt;
    }
    // The bounds of the first clip describe the result only if there is no second one. This is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(canvas.pathClips.size(), 1);
    return canvas.pathClips.constFirst().first.boundingRect();
}

QString clipSvg(const QString &defs, const QString &element)
{
    // Both texts go in with one arg call, which replaces them in a single pass, so a percent sign
    // inside defs is not taken for a placeholder.
    return QStringLiteral("<svg viewBox='0 0 300 300'><defs>%1</defs>%2</svg>").arg(defs, element);
}

// Compares the four edges with a small tolerance, since the bounds come from floating-point path
// arithmetic and may miss the exact number slightly.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6);
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6);
    EXPECT_NEAR(actual.right(), expected.right(), 1e-6);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-6);
}

} // namespace

TEST(SvgClipPathTest, ValuesThatReferToNoClipPathLeaveTheElementUnclipped)
{
    // "url(#r)" does find an element, but a rect, and "inset(10px)" is not read as a shape. Each
    // value has to give no clip at all, since an empty one would make the element vanish over a
    // bad reference.
    for (const char *value : {"none", "inset(10px)", "url(#missing)", "url(#r)", "url(#)"}) {
        const QString svg = clipSvg(QStringLiteral("<rect id='r' width='5' height='5'/>"),
                                    QStringLiteral("<rect id='e' width='50' height='50' clip-path='%1'/>")
                                        .arg(QString::fromLatin1(value)));
        EXPECT_FALSE(clipBoundsOf(svg)) << value;
    }
}

TEST(SvgClipPathTest, ClipsWithoutAreaHideTheElement)
{
    // The line and the one-segment path have an outline but enclose nothing, and an image does not
    // count as a direct child. The last two rows scale by the element's box, which an empty group
    // lacks and a horizontal line has without height. The units are matched despite blanks and
    // capitals: read as user space, that row would give a clip of 1 by 1.
    const struct
    {
        const char *clipPath;
        const char *element;
    } cases[] = {
        {"<clipPath id='c'/>", "<rect id='e' width='50' height='50' clip-path='url(#c)'/>"},
        {"<clipPath id='c'><line x2='40' y2='40'/></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>"},
        {"<clipPath id='c'><image width='10' height='10' href='a.png'/></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>"},
        {"<clipPath id='c'><path d='M 5 0 L 5 40'/></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>"},
        {"<clipPath id='c' clipPathUnits=' ObjectBoundingBox '><rect width='1' height='1'/></clipPath>",
         "<g id='e' clip-path='url(#c)'/>"},
        {"<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='1'/></clipPath>",
         "<line id='e' x2='40' clip-path='url(#c)'/>"},
    };
    for (const auto &testCase : cases) {
        MkSvgClipMaskFixture fixture(
            clipSvg(QString::fromLatin1(testCase.clipPath), QString::fromLatin1(testCase.element)));
        MkSvgClipRecordingCanvas canvas;
        fixture.painter.applyClipPath(canvas, fixture.node(QStringLiteral("e")), {});
        // Has to stop the test on failure, because the checks below read the first entry of the
        // list.
        ASSERT_EQ(canvas.pathClips.size(), 1) << testCase.clipPath;
        EXPECT_TRUE(canvas.pathClips.constFirst().first.isEmpty()) << testCase.clipPath;
        // The hiding clip is set without anti-aliasing, unlike a usable one.
        EXPECT_FALSE(canvas.pathClips.constFirst().second) << testCase.clipPath;
    }
}

TEST(SvgClipPathTest, HiddenClipHidesTheElementAndItsChildrenInAPaint)
{
    // The rect has no clip-path of its own, so it can only disappear if the group's empty clip is
    // still in force while the children are painted.
    const QImage image = mkSvgClipMaskRender(QStringLiteral(
        "<svg viewBox='0 0 100 100'><clipPath id='c'/>"
        "<g clip-path='url(#c)'><rect width='100' height='100' fill='red'/></g></svg>"));
    EXPECT_EQ(qAlpha(image.pixel(50, 50)), 0);
}

TEST(SvgClipPathTest, UnitsTransformsAndNesting)
{
    // In the first row half of the box's width of 200 gives 100, moved to the box's corner at 10,
    // 20. In the row with the use, its x of 5 adds to the target's own translation of 1, so the
    // left edge is at 6. In the row with a clipped child, 5 by 50 meets 20 by 20 and leaves 5 by
    // 20.
    const struct
    {
        const char *defs;
        const char *element;
        QRectF expected;
    } cases[] = {
        // The unit square maps onto the element's box.
        {"<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath>",
         "<rect id='e' x='10' y='20' width='200' height='100' clip-path='url(#c)'/>", QRectF(10, 20, 100, 100)},
        {"<clipPath id='c' transform='translate(10,0)'><rect width='10' height='10'/></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>", QRectF(10, 0, 10, 10)},
        // Clipped by itself: its own outline, intersected once.
        {"<clipPath id='c' clip-path='url(#c)'><rect x='3' width='10' height='10'/></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>", QRectF(3, 0, 10, 10)},
        // A child's own clip-path cuts that child only.
        {"<clipPath id='k'><rect width='5' height='50'/></clipPath>"
         "<clipPath id='c'><rect width='20' height='20' clip-path='url(#k)'/></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>", QRectF(0, 0, 5, 20)},
        {"<clipPath id='c'><use href='#t' x='5'/></clipPath>"
         "<rect id='t' width='10' height='10' transform='translate(1,0)'/>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>", QRectF(6, 0, 10, 10)},
        // An image counts inside a group, though not as the clipPath's own child.
        {"<clipPath id='c'><g><image width='8' height='4' x='2' href='a.png'/></g></clipPath>",
         "<rect id='e' width='50' height='50' clip-path='url(#c)'/>", QRectF(2, 0, 8, 4)},
    };
    for (const auto &testCase : cases) {
        const std::optional<QRectF> bounds =
            clipBoundsOf(clipSvg(QString::fromLatin1(testCase.defs), QString::fromLatin1(testCase.element)));
        ASSERT_TRUE(bounds) << testCase.defs;
        expectRect(*bounds, testCase.expected);
    }
}

TEST(SvgClipPathTest, ChainOfTwelveClipPathsCountsLevelsZeroToTen)
{
    QString defs;
    // The last level points to c12, which is never defined, so the references contain no loop and
    // only the depth limit can shorten the chain.
    for (int level = 0; level < 12; ++level) {
        // Each level starts one unit further right: the chain's left edge tells how many count.
        defs += QStringLiteral("<clipPath id='c%1' clip-path='url(#c%2)'><rect x='%1' width='100' height='10'/></clipPath>")
                    .arg(level)
                    .arg(level + 1);
    }
    const std::optional<QRectF> bounds =
        clipBoundsOf(clipSvg(defs, QStringLiteral("<rect id='e' width='200' height='50' clip-path='url(#c0)'/>")));
    ASSERT_TRUE(bounds);
    // Levels 0 to 10 intersect to a left edge of 10. If the twelfth clipPath, level 11, counted
    // too, the edge would be at 11.
    EXPECT_NEAR(bounds->left(), 10, 1e-6);
}

TEST(SvgClipPathTest, TextIsApproximatedByCharacterBoxes)
{
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg><text id='t' y='20' font-size='10'>AB</text>"
        "<text id='m' y='20' font-size='10' text-anchor='middle'>AB</text>"
        "<text id='b' y='20' font-size='10' xml:space='preserve'>   </text></svg>"));
    const std::optional<QPainterPath> boxes = fixture.painter.buildTextClipPath(fixture.node(QStringLiteral("t")));
    ASSERT_TRUE(boxes);
    // The numbers fit two boxes 4.95 wide and 10 high, set 5.5 apart: the first runs from 0 to
    // 4.95, the second from 5.5 to 10.45. The top lies 8.5 above the baseline at 20.
    expectRect(boxes->boundingRect(), QRectF(QPointF(0, 11.5), QPointF(10.45, 21.5)));
    EXPECT_TRUE(boxes->contains(QPointF(2, 16)));
    EXPECT_TRUE(boxes->contains(QPointF(8, 16)));
    EXPECT_FALSE(boxes->contains(QPointF(5.2, 16))) << "the gap between the boxes";
    EXPECT_FALSE(boxes->contains(QPointF(0.05, 11.55))) << "a rounded corner of radius 1";
    EXPECT_TRUE(boxes->contains(QPointF(1, 12.5)));

    const std::optional<QPainterPath> middle = fixture.painter.buildTextClipPath(fixture.node(QStringLiteral("m")));
    ASSERT_TRUE(middle);
    // The shift is 5.5, half of two full steps of 5.5, not half of the visible width of 10.45. The
    // gap after the last character therefore counts when the text is centred.
    expectRect(middle->boundingRect(), QRectF(QPointF(-5.5, 11.5), QPointF(4.95, 21.5)));

    SvgNode &blanks = fixture.node(QStringLiteral("b"));
    // Runs only if parsing kept all three blanks. The check at the end sets the content by hand,
    // so the fallback is tested either way.
    if (AnimatedSvgPainter::collectTextContent(blanks) == QStringLiteral("   ")) {
        const std::optional<QPainterPath> fallback = fixture.painter.buildTextClipPath(blanks);
        ASSERT_TRUE(fallback);
        expectRect(fallback->boundingRect(), QRectF(QPointF(0, 12), QPointF(18, 22)));
    }
    // Whatever the parser keeps of the blanks, three of them give the fallback box.
    SvgNode &text = fixture.node(QStringLiteral("t"));
    // Changes the node that the first checks measured, so it has to come after them.
    text.setAttribute(QStringLiteral("__text"), QStringLiteral("   "));
    const std::optional<QPainterPath> fallback = fixture.painter.buildTextClipPath(text);
    ASSERT_TRUE(fallback);
    // Blank text gets one plain box instead of one per character: 18 wide, which is 6 for each of
    // the three blanks, and starting 8 above the baseline instead of 8.5.
    expectRect(fallback->boundingRect(), QRectF(QPointF(0, 12), QPointF(18, 22)));
}

TEST(SvgClipPathTest, UsesThatGiveNoOutline)
{
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg><clipPath id='c'><use id='u' href='#t'/><use id='n' href='#h'/><image id='i' href='none.png'/></clipPath>"
        "<rect id='t' width='10' height='10'/><rect id='h' display='none' width='10' height='10'/></svg>"));
    const Matrix4x4 identity = Matrix4x4::identity();
    QPainterPath hidden;
    // The target exists but has display none, so the use leaves the path untouched.
    fixture.painter.appendUseClipGeometry(identity, hidden, fixture.node(QStringLiteral("n")), {});
    EXPECT_TRUE(hidden.isEmpty());

    // The number of ids on the stack is what limits the depth. None of these made-up ids is "t",
    // so the refusal cannot come from the check for a use that contains itself.
    AnimatedSvgPainter::UseStack tenIds;
    for (int index = 0; index < 10; ++index) {
        tenIds.insert(QStringLiteral("id%1").arg(index));
    }
    QPainterPath tooDeep;
    fixture.painter.appendUseClipGeometry(identity, tooDeep, fixture.node(QStringLiteral("u")), tenIds);
    EXPECT_TRUE(tooDeep.isEmpty());
    tenIds.remove(QStringLiteral("id0"));
    // Goes into the same path, which is still empty at this point, so whatever it holds afterwards
    // was added by this call.
    fixture.painter.appendUseClipGeometry(identity, tooDeep, fixture.node(QStringLiteral("u")), tenIds);
    EXPECT_FALSE(tooDeep.isEmpty()) << "nine ids still expand";

    // The image has neither a size of its own nor a decoded picture to take one from, which gives
    // no path at all instead of an empty one.
    EXPECT_FALSE(fixture.painter.buildImageClipPath(fixture.node(QStringLiteral("i"))));
}

TEST(SvgClipPathTest, ImageSizeComesFromItsDecodedImage)
{
    // The pixels stay unset because only the size of the image matters here.
    QImage decoded(12, 6, QImage::Format_ARGB32_Premultiplied);
    MkSvgClipMaskFixture fixture(QStringLiteral("<svg><image id='i' x='1' href='p.png' height='3'/></svg>"),
                                       {{QStringLiteral("p.png"), decoded}});
    const std::optional<QPainterPath> path = fixture.painter.buildImageClipPath(fixture.node(QStringLiteral("i")));
    ASSERT_TRUE(path);
    // The missing width comes from the decoded image, 12, while the given height of 3 is kept. The
    // width is not scaled down to 6 to keep the proportions.
    expectRect(path->boundingRect(), QRectF(1, 0, 12, 3));
}

TEST(SvgClipPathTest, UseTargetKeepsItsParentAndClipRuleInherits)
{
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg><clipPath id='c'><use id='u' href='#t' clip-rule='evenodd'/></clipPath>"
        "<g id='g'><path id='t' d='M0 0 H10 V10 H0 Z M2 2 H8 V8 H2 Z'/></g></svg>"));
    SvgNode &target = fixture.node(QStringLiteral("t"));
    // Taken before the expansion: during it the target inherits the use's clip-rule, but
    // afterwards it must still belong to its group, or later lookups through the parent would go
    // wrong.
    SvgNode *parent = target.parent();
    QPainterPath path;
    fixture.painter.appendUseClipGeometry(Matrix4x4::identity(), path, fixture.node(QStringLiteral("u")), {});
    EXPECT_EQ(target.parent(), parent);
    // Both squares run the same way round, so the non-zero rule would fill the centre. The hole
    // appears only if the even-odd rule is inherited from the use.
    EXPECT_FALSE(path.contains(QPointF(5, 5))) << "the use's even-odd rule reaches its target";
    // Lies between the outer and the inner square, and so rules out an empty path passing the
    // check above.
    EXPECT_TRUE(path.contains(QPointF(1, 5)));
}

TEST(SvgClipPathTest, AntiAliasedClipEdgeCoversPartOfAPixel)
{
    const QImage image = mkSvgClipMaskRender(QStringLiteral(
        "<svg viewBox='0 0 100 100'><clipPath id='c'><circle cx='50' cy='50' r='30.5'/></clipPath>"
        "<rect width='100' height='100' fill='black' clip-path='url(#c)'/></svg>"));
    EXPECT_EQ(qAlpha(image.pixel(50, 50)), 255);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(image.pixel(50, 85)), 0);
    // The circle ends at 50 plus 30.5, which is 80.5, so it covers about half of the pixel row
    // from 80 to 81. A clip without anti-aliasing would give 0 or 255 here.
    const int edge = qAlpha(image.pixel(50, 80));
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

TEST(SvgClipPathTest, OutlinesJoinAsAUnionEachByItsOwnRule)
{
    // The second rect runs the other way round: appended as plain subpaths the overlap would
    // wind to zero. The ring is even-odd, so its centre stays out.
    MkSvgClipMaskFixture fixture(clipSvg(
        QStringLiteral("<clipPath id='c'><rect width='20' height='20'/><path d='M10 0 V20 H30 V0 Z'/>"
                       "<path clip-rule='evenodd' d='M50 0 H70 V20 H50 Z M55 5 H65 V15 H55 Z'/></clipPath>"),
        QStringLiteral("<rect id='e' width='100' height='100' clip-path='url(#c)'/>")));
    MkSvgClipRecordingCanvas canvas;
    fixture.painter.applyClipPath(canvas, fixture.node(QStringLiteral("e")), {});
    ASSERT_EQ(canvas.pathClips.size(), 1);
    const QPainterPath &clip = canvas.pathClips.constFirst().first;
    // The first three points lie in the overlap from 10 to 20, in the first rect alone and in the
    // second alone. The next lies in the band of the ring from 50 to 55, the last in its hole.
    EXPECT_TRUE(clip.contains(QPointF(15, 10)));
    EXPECT_TRUE(clip.contains(QPointF(5, 10)));
    EXPECT_TRUE(clip.contains(QPointF(25, 10)));
    EXPECT_TRUE(clip.contains(QPointF(52, 10)));
    EXPECT_FALSE(clip.contains(QPointF(60, 10)));
    EXPECT_TRUE(canvas.pathClips.constFirst().second) << "a usable clip is anti-aliased";
}

TEST(SvgClipPathTest, DisplayChainStopsAtTheClipPath)
{
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg><g display='none'><clipPath id='c'><g id='inner'><rect id='r' width='5' height='5'/></g></clipPath></g>"
        "<clipPath id='h' style='display: none'><rect id='s' width='5' height='5'/></clipPath>"
        "<clipPath id='k'><g display='none'><rect id='t' width='5' height='5'/></g></clipPath></svg>"));
    // The group with display none lies above the clipPath, where the walk no longer looks. The
    // clipPath itself still counts, as the next check shows, and so does a group between it and
    // the shape.
    EXPECT_FALSE(AnimatedSvgPainter::isDisplayNoneInClipMaskChain(fixture.node(QStringLiteral("r"))));
    EXPECT_TRUE(AnimatedSvgPainter::isDisplayNoneInClipMaskChain(fixture.node(QStringLiteral("s"))));
    EXPECT_TRUE(AnimatedSvgPainter::isDisplayNoneInClipMaskChain(fixture.node(QStringLiteral("t"))));
}
