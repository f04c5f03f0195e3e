/*
 * Checks which element a pointer reaches when the document tree is walked, and what the result
 * says about it. The fragments cover stacking order, visibility, pointer-events, switch, use
 * instances, transforms, links and nested viewports. Each test mounts a picture through the
 * fixture, asks for a point, and compares the target id, the use element's id, the composed path
 * or the link. The last test bounds the work a document can cause.
 */
#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include <gtest/gtest.h>

namespace {

// Maps a null table entry to "no value", so that a row can expect an absent id, link or link
// target and be compared directly with an optional.
std::optional<QString> traversalText(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

} // namespace

TEST(HitTestTraversal, TheLaterOfTwoOverlappingShapesIsTheTarget)
{
    // The rectangles share the square from 40 to 60, so (50, 50) lies in both and document order
    // decides. The other points lie in just one of them, or in neither.
    HitTestPicture picture(hitTestSvg("<rect id=\"first\" width=\"60\" height=\"60\"/>"
                                      "<rect id=\"second\" x=\"40\" y=\"40\" width=\"60\" height=\"60\"/>"));
    EXPECT_EQ(picture.targetAt(50, 50), QStringLiteral("second"));
    EXPECT_EQ(picture.targetAt(10, 10), QStringLiteral("first"));
    EXPECT_EQ(picture.targetAt(90, 90), QStringLiteral("second"));
    EXPECT_EQ(picture.targetAt(90, 10), std::nullopt);
}

TEST(HitTestTraversal, AnAnonymousShapeIsTransparentToPointers)
{
    // The covering rect is painted last but has no id, so the search goes on to the circle beneath
    // it.
    HitTestPicture covered(hitTestSvg("<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"30\"/>"
                                      "<rect width=\"100\" height=\"100\"/>"));
    EXPECT_EQ(covered.targetAt(50, 50), QStringLiteral("c"));
    HitTestPicture alone(hitTestSvg("<rect width=\"100\" height=\"100\"/>"));
    // With nothing identified under the point the whole result stays empty, including the path and
    // the link, rather than naming a target-less hit.
    const EventHitTestResult result = alone.at(50, 50);
    EXPECT_FALSE(result.isHit());
    EXPECT_TRUE(result.composedPath.isEmpty());
    EXPECT_FALSE(result.link);
}

TEST(HitTestTraversal, HiddenAndDefinitionContentIsNeverATarget)
{
    // Every body holds an identified rect that covers the whole picture, so (50, 50) would hit it
    // if its container or its visibility did not rule it out. Both the attribute and the style
    // form of display are listed, and hidden visibility is given on the shape as well as inherited
    // from a group.
    const char *bodies[] = {
        "<g display=\"none\"><rect id=\"t\" width=\"100\" height=\"100\"/></g>",
        "<g style=\"display: none\"><rect id=\"t\" width=\"100\" height=\"100\"/></g>",
        "<defs><rect id=\"t\" width=\"100\" height=\"100\"/></defs>",
        "<symbol><rect id=\"t\" width=\"100\" height=\"100\"/></symbol>",
        "<clipPath><rect id=\"t\" width=\"100\" height=\"100\"/></clipPath>",
        "<mask><rect id=\"t\" width=\"100\" height=\"100\"/></mask>",
        "<pattern><rect id=\"t\" width=\"100\" height=\"100\"/></pattern>",
        "<marker><rect id=\"t\" width=\"100\" height=\"100\"/></marker>",
        "<rect id=\"t\" width=\"100\" height=\"100\" visibility=\"hidden\"/>",
        "<g visibility=\"hidden\"><rect id=\"t\" width=\"100\" height=\"100\"/></g>",
    };
    for (const char *body : bodies) {
        HitTestPicture picture(hitTestSvg(body));
        EXPECT_FALSE(picture.at(50, 50).isHit()) << body;
    }
}

TEST(HitTestTraversal, AHiddenShapeIsATargetOnlyInModesThatIgnoreVisibility)
{
    // The "visible" modes and "auto" require a visible shape, while "all", "painted" and "fill"
    // look only at the geometry and the paint. An unrecognised value misses just as "auto" does,
    // so a typing error does not make a hidden shape clickable.
    const struct
    {
        const char *mode;
        bool hit;
    } cases[] = {{"all", true},   {"painted", true},  {"fill", true},     {"visiblepainted", false},
                 {"visible", false}, {"auto", false}, {"unknown", false}, {"none", false}};
    for (const auto &testCase : cases) {
        const QByteArray body = QByteArray("<rect id=\"t\" width=\"100\" height=\"100\" visibility=\"hidden\" "
                                           "pointer-events=\"")
                                + testCase.mode + "\"/>";
        HitTestPicture picture(hitTestSvg(body.constData()));
        EXPECT_EQ(picture.at(50, 50).isHit(), testCase.hit) << testCase.mode;
    }
}

TEST(HitTestTraversal, AnElementsOwnPointerEventsOverridesItsGroup)
{
    // A group's "none" is only an inherited default, not a barrier: the walk must still enter the
    // group, because a child may set its own value.
    HitTestPicture own(hitTestSvg("<g pointer-events=\"none\"><rect id=\"r\" width=\"100\" height=\"100\" "
                                  "pointer-events=\"all\"/></g>"));
    EXPECT_EQ(own.targetAt(50, 50), QStringLiteral("r"));
    HitTestPicture inherited(hitTestSvg("<g pointer-events=\"none\"><rect id=\"r\" width=\"100\" height=\"100\"/></g>"));
    EXPECT_FALSE(inherited.at(50, 50).isHit());
    // Two rules at once: the group's style wins over its own attribute, giving "none", and
    // "inherit" on the rect takes that value instead of counting as an own setting.
    HitTestPicture styled(hitTestSvg("<g style=\"pointer-events: none\" pointer-events=\"all\">"
                                     "<rect id=\"r\" width=\"100\" height=\"100\" pointer-events=\"inherit\"/></g>"));
    EXPECT_FALSE(styled.at(50, 50).isHit());
}

TEST(HitTestTraversal, ASwitchTestsOnlyItsActiveChild)
{
    // The language of the first rect matches no user, so the second child is the active one and
    // the third is not considered, although its conditions hold as well. At (75, 50) both of the
    // others would be hit, but the active rect ends at x = 50.
    HitTestPicture picture(hitTestSvg("<switch>"
                                      "<rect id=\"fails\" width=\"100\" height=\"100\" systemLanguage=\"zz-QQ\"/>"
                                      "<rect id=\"active\" width=\"50\" height=\"100\"/>"
                                      "<rect id=\"later\" width=\"100\" height=\"100\"/>"
                                      "</switch>"));
    EXPECT_EQ(picture.targetAt(25, 50), QStringLiteral("active"));
    EXPECT_FALSE(picture.at(75, 50).isHit());
}

TEST(HitTestTraversal, TheComposedPathHoldsIdentifiedAncestorsFromTheRoot)
{
    HitTestPicture picture(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"a\" width=\"100\" height=\"100\">"
        "<g id=\"b\"><g><rect id=\"c\" width=\"100\" height=\"100\"/></g></g></svg>"));
    const EventHitTestResult result = picture.at(50, 50);
    EXPECT_EQ(result.targetId, QStringLiteral("c"));
    // The group without an id leaves no gap or empty entry in the path, and the target itself
    // comes last.
    EXPECT_EQ(result.composedPath, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(result.retargetedId(), QStringLiteral("c"));
}

TEST(HitTestTraversal, AUseInstanceIsHitThroughItsUseElement)
{
    // The instance covers 20 to 30 on both axes. Its rect has no id, so the hit is known only by
    // the use element, and retargetedId() falls back to that. The composed path ends at the use
    // and does not mention the symbol.
    HitTestPicture picture(hitTestSvg("<defs><symbol id=\"s\"><rect width=\"10\" height=\"10\"/></symbol></defs>"
                                      "<g id=\"g\"><use id=\"u\" href=\"#s\" x=\"20\" y=\"20\"/></g>"));
    const EventHitTestResult result = picture.at(25, 25);
    EXPECT_EQ(result.targetId, std::nullopt);
    EXPECT_EQ(result.useElementId, QStringLiteral("u"));
    EXPECT_EQ(result.retargetedId(), QStringLiteral("u"));
    EXPECT_EQ(result.composedPath, (QStringList{QStringLiteral("g"), QStringLiteral("u")}));
    // This is where the symbol's content would lie without the use's offset; the definition itself
    // must not be hit.
    EXPECT_FALSE(picture.at(5, 5).isHit());

    HitTestPicture anonymous(hitTestSvg("<defs><symbol id=\"s\"><rect width=\"10\" height=\"10\"/></symbol></defs>"
                                        "<use href=\"#s\" x=\"20\" y=\"20\"/>"));
    // Neither the shape nor the use has an id here, so there is nothing to report and the point
    // counts as a miss.
    EXPECT_FALSE(anonymous.at(25, 25).isHit());
}

TEST(HitTestTraversal, AnIdentifiedShapeInsideAUseKeepsItsIdAndTheOutermostUseWins)
{
    // The point (55, 5) reaches the rect through two nested uses. The rect's own id is kept as the
    // target, while useElementId names the use that stands in the rendered tree, not the one in
    // the definitions.
    HitTestPicture picture(hitTestSvg("<defs><rect id=\"r\" width=\"10\" height=\"10\"/>"
                                      "<use id=\"inner\" xlink:href=\"#r\"/></defs>"
                                      "<use id=\"outer\" href=\"#inner\" x=\"50\"/>"));
    const EventHitTestResult result = picture.at(55, 5);
    EXPECT_EQ(result.targetId, QStringLiteral("r"));
    EXPECT_EQ(result.useElementId, QStringLiteral("outer"));
}

TEST(HitTestTraversal, UseChainsStopAfterTenReferencesAndNeverLoop)
{
    // Builds a chain with the given number of use elements: u0 is the rect, u1 up to u(uses - 1)
    // each refer to the one before, and "top" adds the last reference. For 10 that is u1 to u9
    // plus "top".
    const auto chain = [](int uses) {
        QString body = QStringLiteral("<defs><rect id=\"u0\" width=\"100\" height=\"100\"/>");
        for (int index = 1; index < uses; ++index) {
            body += QStringLiteral("<use id=\"u%1\" href=\"#u%2\"/>").arg(index).arg(index - 1);
        }
        body += QStringLiteral("</defs><use id=\"top\" href=\"#u%1\"/>").arg(uses - 1);
        return body;
    };
    // Ten references still reach the rect, and the eleventh is one too many, which fixes the limit
    // from both sides.
    HitTestPicture ten(hitTestSvg(chain(10).toUtf8().constData()));
    EXPECT_EQ(ten.at(50, 50).targetId, QStringLiteral("u0"));
    HitTestPicture eleven(hitTestSvg(chain(11).toUtf8().constData()));
    EXPECT_FALSE(eleven.at(50, 50).isHit());

    // A use of itself, a use of its own ancestor, and two uses that refer to each other. In the
    // second body an instance of the group shifted by 50 would put a rect under (55, 5), so a miss
    // there shows that the cyclic reference is not expanded even once.
    const char *loops[] = {
        "<use id=\"self\" href=\"#self\"/>",
        "<g id=\"g\"><rect width=\"10\" height=\"10\"/><use id=\"back\" href=\"#g\" x=\"50\"/></g>",
        "<defs><use id=\"a\" href=\"#b\"/><use id=\"b\" href=\"#a\"/></defs><use id=\"top\" href=\"#a\"/>",
    };
    for (const char *body : loops) {
        HitTestPicture picture(hitTestSvg(body));
        EXPECT_FALSE(picture.at(55, 5).isHit()) << body;
    }
}

TEST(HitTestTraversal, ASliceViewBoxClipsTheUseRectangle)
{
    // A 10 x 10 viewBox sliced into 40 x 20: the content is 40 x 40, centred, so it reaches 10
    // units above and below the use rectangle.
    HitTestPicture picture(hitTestSvg(
        "<defs><symbol id=\"s\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMidYMid slice\">"
        "<rect id=\"big\" width=\"10\" height=\"10\"/></symbol></defs>"
        "<use id=\"u\" href=\"#s\" x=\"10\" y=\"10\" width=\"40\" height=\"20\"/>"));
    // The use rectangle runs from 10 to 50 across and 10 to 30 down, while the content, scaled by
    // 4, runs from 0 to 40 down. The points at y = 5 and y = 35 are therefore on the scaled rect
    // but clipped away, and x = 51 is just past the right edge.
    const struct
    {
        double x;
        double y;
        bool hit;
    } cases[] = {{30, 15, true}, {30, 29, true}, {30, 5, false}, {30, 35, false}, {49, 20, true}, {51, 20, false}};
    for (const auto &testCase : cases) {
        EXPECT_EQ(picture.at(testCase.x, testCase.y).isHit(), testCase.hit) << testCase.x << "," << testCase.y;
    }
    EXPECT_EQ(picture.at(30, 15).targetId, QStringLiteral("big"));
}

TEST(HitTestTraversal, TransformsAndTransformOriginsMoveTheShape)
{
    // The rotation sends (x, y) to (100 - y, x), so the rect ends up at 45 to 55 across and 60 to
    // 90 down. Scaling by 2 about the rect's own centre (15, 15) gives 5 to 25, and about the user
    // origin 20 to 40; the mixed origin gives the first range across and the second down. The skew
    // adds y to x, so at y = 9 the rect starts at x = 39. A matrix with too few numbers is
    // ignored, and a zero scale leaves nothing to hit.
    const struct
    {
        const char *body;
        double x;
        double y;
        bool hit;
    } cases[] = {
        {"<rect id=\"t\" x=\"60\" y=\"45\" width=\"30\" height=\"10\" transform=\"rotate(90 50 50)\"/>", 50, 75, true},
        {"<rect id=\"t\" x=\"60\" y=\"45\" width=\"30\" height=\"10\" transform=\"rotate(90 50 50)\"/>", 75, 50, false},
        {"<rect id=\"t\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" transform=\"scale(2)\" "
         "transform-origin=\"center\"/>", 6, 6, true},
        {"<rect id=\"t\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" transform=\"scale(2)\" "
         "style=\"transform-origin: center\"/>", 24, 24, true},
        {"<rect id=\"t\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" transform=\"scale(2)\"/>", 6, 6, false},
        {"<rect id=\"t\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" transform=\"scale(2)\"/>", 39, 39, true},
        // '50% 0': x about the bounds' middle, y about the absolute 0.
        {"<rect id=\"t\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" transform=\"scale(2)\" "
         "transform-origin=\"50% 0\"/>", 6, 25, true},
        {"<rect id=\"t\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" transform=\"scale(2)\" "
         "transform-origin=\"50% 0\"/>", 6, 15, false},
        {"<rect id=\"t\" width=\"10\" height=\"10\" transform=\"translate(30) skewX(45)\"/>", 39, 9, true},
        {"<rect id=\"t\" width=\"10\" height=\"10\" transform=\"translate(30) skewX(45)\"/>", 31, 9, false},
        {"<rect id=\"t\" width=\"10\" height=\"10\" transform=\"matrix(1 0 0 1 50 50)\"/>", 55, 55, true},
        {"<rect id=\"t\" width=\"10\" height=\"10\" transform=\"matrix(1 0 0)\"/>", 5, 5, true},
        {"<g transform=\"translate(50 0)\"><rect id=\"t\" width=\"10\" height=\"10\" transform=\"translate(0 50)\"/></g>",
         55, 55, true},
        {"<rect id=\"t\" width=\"10\" height=\"10\" transform=\"scale(0)\"/>", 0, 0, false},
    };
    for (const auto &testCase : cases) {
        HitTestPicture picture(hitTestSvg(testCase.body));
        EXPECT_EQ(picture.at(testCase.x, testCase.y).isHit(), testCase.hit)
            << testCase.body << " at " << testCase.x << "," << testCase.y;
    }
}

TEST(HitTestTraversal, ThePointerIsMappedAsThePictureIsDrawn)
{
    // Twice the document's size: one user unit is two pixels.
    HitTestPicture scaled(hitTestSvg("<rect id=\"r\" x=\"50\" width=\"50\" height=\"50\"/>"), QSizeF(200, 200));
    // Pixel (150, 50) is user point (75, 25), inside the rect; (90, 50) is (45, 25), left of its
    // edge at 50.
    EXPECT_TRUE(scaled.at(150, 50).isHit());
    EXPECT_FALSE(scaled.at(90, 50).isHit());
    // xMinYMin meet puts the square picture at the left of a wide box, not in its middle.
    HitTestPicture left(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" "
                                       "preserveAspectRatio=\"xMinYMin meet\">"
                                       "<rect id=\"r\" width=\"100\" height=\"100\"/></svg>"),
                        QSizeF(300, 100));
    // The picture fills pixels 0 to 100 across, and the remaining 200 are empty.
    EXPECT_TRUE(left.at(50, 50).isHit());
    EXPECT_FALSE(left.at(150, 50).isHit());
    HitTestPicture centred(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
                                          "<rect id=\"r\" width=\"100\" height=\"100\"/></svg>"),
                           QSizeF(300, 100));
    // By default the spare 200 pixels are split evenly, so the picture lies between 100 and 200
    // and both answers are reversed.
    EXPECT_FALSE(centred.at(50, 50).isHit());
    EXPECT_TRUE(centred.at(150, 50).isHit());
}

TEST(HitTestTraversal, NoBoxOrNoDocumentGivesTheEmptyResult)
{
    // A box of zero size gives no mapping from pixels to user units, so the query has to end early
    // with an empty result.
    HitTestPicture unsized(hitTestSvg("<rect id=\"r\" width=\"100\" height=\"100\"/>"), QSizeF(0, 0));
    EXPECT_FALSE(unsized.at(50, 50).isHit());
    // The source breaks off inside the root tag. Mounting and querying must both cope with that
    // without throwing, as an exception would fail the test.
    HitTestPicture broken(QStringLiteral("<svg"));
    EXPECT_FALSE(broken.at(50, 50).isHit());
}

TEST(HitTestTraversal, AnchorsGiveTheirLinkToEveryShapeInside)
{
    // The first link has spaces around its address, which are stripped in the result. The circle
    // sits one group deeper, so the link has to come from an ancestor and not just the parent. An
    // address of spaces alone is no link, though its rect is still a target.
    HitTestPicture picture(hitTestSvg("<a href=\" #x \" target=\"_blank\"><rect id=\"r\" width=\"50\" height=\"50\"/>"
                                      "<g><circle id=\"c\" cx=\"75\" cy=\"75\" r=\"10\"/></g></a>"
                                      "<a xlink:href=\"#y\"><rect id=\"plain\" x=\"50\" width=\"50\" height=\"50\"/></a>"
                                      "<a href=\"  \"><rect id=\"blank\" y=\"50\" width=\"50\" height=\"50\"/></a>"));
    const struct
    {
        double x;
        double y;
        const char *id;
        const char *href;
        const char *target;
    } cases[] = {{25, 25, "r", "#x", "_blank"},
                 {75, 75, "c", "#x", "_blank"},
                 {75, 25, "plain", "#y", nullptr},
                 {25, 75, "blank", nullptr, nullptr}};
    for (const auto &testCase : cases) {
        const EventHitTestResult result = picture.at(testCase.x, testCase.y);
        EXPECT_EQ(result.targetId, traversalText(testCase.id));
        // The link is optional and so is its target, so each is unwrapped on its own; the "plain"
        // row expects a link without a target.
        EXPECT_EQ(result.link ? std::optional<QString>(result.link->href) : std::nullopt, traversalText(testCase.href))
            << testCase.id;
        EXPECT_EQ(result.link ? result.link->target : std::nullopt, traversalText(testCase.target)) << testCase.id;
    }
}

TEST(HitTestTraversal, AUseInstanceInheritsThroughTheUseAndPutsTheParentBack)
{
    // An instance of "r" takes inherited values from the use that shows it, not from the
    // definitions. So "none" on the first use disables its copy, while "all" on the second enables
    // its copy despite the group around it.
    HitTestPicture picture(hitTestSvg("<defs id=\"d\"><rect id=\"r\" width=\"10\" height=\"10\"/></defs>"
                                      "<use id=\"u\" href=\"#r\" pointer-events=\"none\"/>"
                                      "<g pointer-events=\"none\"><use id=\"v\" href=\"#r\" x=\"50\" "
                                      "pointer-events=\"all\"/></g>"));
    EXPECT_FALSE(picture.at(5, 5).isHit());
    EXPECT_EQ(picture.at(55, 5).useElementId, QStringLiteral("v"));
    // After the hit tests the shared rect must again have its defining element as parent.
    // Otherwise a later query would inherit through whichever use was tested last.
    EXPECT_EQ(picture.node("r").parent(), &picture.node("d"));
}

TEST(HitTestTraversal, NestedSvgInsideAForeignObjectIsPlacedInItsViewport)
{
    HitTestPicture picture(hitTestSvg(
        "<foreignObject id=\"fo\" x=\"20\" y=\"20\" width=\"40\" height=\"40\">"
        "<svg viewBox=\"0 0 10 10\"><rect id=\"inner\" width=\"5\" height=\"5\"/></svg></foreignObject>"));
    // The viewBox's 5 x 5 corner becomes 20 x 20 at the object's corner.
    EXPECT_EQ(picture.targetAt(30, 30), QStringLiteral("inner"));
    // This point is inside the object, which runs from 20 to 60, but past the inner rect, which
    // ends at 40, so the object itself is the target.
    EXPECT_EQ(picture.targetAt(50, 50), QStringLiteral("fo"));
    EXPECT_FALSE(picture.at(70, 70).isHit());
    // An extension that is not supported excludes the object, although the point lies within its
    // rectangle.
    HitTestPicture excluded(hitTestSvg("<foreignObject id=\"fo\" width=\"40\" height=\"40\" "
                                       "requiredExtensions=\"http://example.org/x\"/>"));
    EXPECT_FALSE(excluded.at(10, 10).isHit());
}

TEST(HitTestTraversal, UseInstancesThatFanOutStopAtTheVisitBudget)
{
    // Ten uses of the level below on each of eight levels: 10^8 instances of the bottom rect.
    QString body = QStringLiteral("<defs><rect id=\"l0\" x=\"500\" width=\"1\" height=\"1\"/>");
    // The chain is nine references deep counting "top", so the limit on reference depth does not
    // end the walk; only the number of visits can. The bottom rect lies at x = 500, away from the
    // tested point, so no early hit ends it either.
    for (int level = 1; level <= 8; ++level) {
        body += QStringLiteral("<g id=\"l%1\">").arg(level);
        for (int copy = 0; copy < 10; ++copy) {
            body += QStringLiteral("<use href=\"#l%1\"/>").arg(level - 1);
        }
        body += QStringLiteral("</g>");
    }
    // The rect "under" covers the tested point and would be the answer if the instances were
    // simply skipped. Expecting a miss therefore pins down that running out of budget ends the
    // whole query and does not fall back to shapes below.
    body += QStringLiteral("</defs><rect id=\"under\" width=\"100\" height=\"100\"/><use id=\"top\" href=\"#l8\"/>");
    HitTestPicture picture(hitTestSvg(body.toUtf8().constData()));
    // The walk gives up inside the instances and reports no target instead of running for hours.
    EXPECT_FALSE(picture.at(50, 50).isHit());
}
