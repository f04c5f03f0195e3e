#include "editor/mk_editor/view/helpers/mk_overlay_anchor.h"

#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "support/mk_test_case_name.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct PlacementCase
{
    const char *name;
    QSizeF area;
    QSizeF box;
    MkOverlayAnchorGeometry geometry;
    double minWidth;
    QRectF expected;
};

class AnchoredOverlayPlacementTest : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(AnchoredOverlayPlacementTest, PlacesTheBox)
{
    const PlacementCase &c = GetParam();
    MkAnchoredOverlayLayout layout;
    layout.geometry = c.geometry;
    layout.gap = 4;
    layout.minWidth = c.minWidth;
    layout.margin = 8;
    EXPECT_EQ(layout.place(c.area, c.box), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchoredOverlayPlacementTest,
    testing::Values(
        // Room below: the top sits the gap below the range, centred on the anchor.
        PlacementCase{"below", {800, 600}, {240, 100}, {300, 100, 120}, 240, {180, 124, 240, 100}},
        // No room below but above: the bottom sits the gap above the range's top.
        PlacementCase{"above", {800, 600}, {240, 100}, {300, 520, 540}, 240, {180, 416, 240, 100}},
        // Scrolled above the area: sticks to the top margin.
        PlacementCase{"scrolled above", {800, 600}, {240, 100}, {300, -300, -280}, 240,
                      {180, 8, 240, 100}},
        // Scrolled below the area: sticks to the bottom margin.
        PlacementCase{"scrolled below", {800, 600}, {240, 100}, {300, 900, 920}, 240,
                      {180, 492, 240, 100}},
        // Taller than the area less both margins: at the very top.
        PlacementCase{"too tall", {800, 100}, {240, 90}, {300, 40, 60}, 240, {180, 0, 240, 90}},
        // An area no wider than the margins: no width at all.
        PlacementCase{"no room", {16, 600}, {240, 100}, {300, 100, 120}, 240, {0, 124, 0, 100}},
        // Narrower than the minimum: the box takes what the margins leave.
        PlacementCase{"narrow", {200, 600}, {300, 40}, {100, 100, 120}, 240, {8, 124, 184, 40}},
        // Held inside the margins at both ends.
        PlacementCase{"left edge", {800, 600}, {100, 40}, {10, 100, 120}, 0, {8, 124, 100, 40}},
        PlacementCase{"right edge", {800, 600}, {100, 40}, {790, 100, 120}, 0, {692, 124, 100, 40}},
        // A narrow box keeps its width when there is no minimum.
        PlacementCase{"own width", {800, 600}, {120, 40}, {400, 100, 120}, 0, {340, 124, 120, 40}}),
    MkTestCaseName());

TEST(AnchoredOverlayLayoutTest, AsksForANewLayoutOnlyWhenItsInputsChange)
{
    MkAnchoredOverlayLayout a;
    a.geometry = {1, 2, 3};
    MkAnchoredOverlayLayout b = a;
    EXPECT_FALSE(a.shouldRelayout(b));
    b.geometry.top = 2.5;
    EXPECT_TRUE(a.shouldRelayout(b));
    b = a;
    b.minWidth = 240;
    EXPECT_TRUE(a.shouldRelayout(b));
    b = a;
    b.gap = 6;
    EXPECT_TRUE(a.shouldRelayout(b));
}

TEST(OverlayAnchorGeometryTest, EqualityAndHashCoverAllFields)
{
    const MkOverlayAnchorGeometry a{1, 2, 3};
    EXPECT_EQ(a, (MkOverlayAnchorGeometry{1, 2, 3}));
    EXPECT_NE(a, (MkOverlayAnchorGeometry{1, 2, 4}));
    EXPECT_EQ(qHash(a), qHash(MkOverlayAnchorGeometry{1, 2, 3}));
}

TEST(InlineNodeMarkdownPositionTest, InteriorCaretIsStrictlyInsideTheNodesMarkdown)
{
    auto link = std::make_shared<MkInlineLinkNode>(QStringLiteral("l"), QStringLiteral("todo"),
                                                   QStringLiteral("mk:todo"), true);
    auto other = std::make_shared<MkInlineLinkNode>(QStringLiteral("o"), QStringLiteral("card"),
                                                    QStringLiteral("mk:card"), true);
    const qsizetype length = link->markdownLength();
    ASSERT_EQ(length, QStringLiteral("[todo](mk:todo)").size());

    EXPECT_EQ(inlineNodeMarkdownStartPosition(link).offset(), 0);
    EXPECT_EQ(inlineNodeMarkdownEndPosition(link).offset(), length);
    EXPECT_EQ(inlineNodeMarkdownEndPosition(link).offsetSpace(), OffsetSpace::markdown);

    EXPECT_FALSE(hasInteriorMarkdownCaretOnNode(std::nullopt, *link));
    EXPECT_FALSE(hasInteriorMarkdownCaretOnNode(DocumentPosition::inlineMarkdown(link, 0), *link));
    EXPECT_TRUE(hasInteriorMarkdownCaretOnNode(DocumentPosition::inlineMarkdown(link, 1), *link));
    EXPECT_TRUE(
        hasInteriorMarkdownCaretOnNode(DocumentPosition::inlineMarkdown(link, length - 1), *link));
    EXPECT_FALSE(
        hasInteriorMarkdownCaretOnNode(DocumentPosition::inlineMarkdown(link, length), *link));
    EXPECT_FALSE(hasInteriorMarkdownCaretOnNode(DocumentPosition(link, TextNodePosition(2)), *link));
    EXPECT_FALSE(hasInteriorMarkdownCaretOnNode(DocumentPosition::inlineMarkdown(other, 2), *link));
}

TEST(OverlayAnchorRefreshControllerTest, ANewTargetWaitsForItsFreshFrame)
{
    MkOverlayAnchorRefreshController controller;
    int scheduled = 0;
    const auto schedule = [&] { ++scheduled; };
    const MkOverlayAnchorGeometry first{10, 20, 30};

    EXPECT_TRUE(controller.beginAnchor(QStringLiteral("a"), schedule));
    EXPECT_EQ(scheduled, 1);
    EXPECT_FALSE(controller.effectiveLocalGeometry(first)) << "nothing in the taking frame";
    EXPECT_TRUE(controller.beginAnchor(QStringLiteral("a"), schedule)) << "still waiting";
    EXPECT_EQ(scheduled, 1);

    controller.markFreshAnchorReady();
    EXPECT_FALSE(controller.beginAnchor(QStringLiteral("a"), schedule));
    EXPECT_EQ(controller.effectiveLocalGeometry(first), first);
    // An unresolved build keeps the last place.
    EXPECT_EQ(controller.effectiveLocalGeometry(std::nullopt), first);

    // Another target hides the box again and forgets the last place.
    EXPECT_TRUE(controller.beginAnchor(QStringLiteral("b"), schedule));
    EXPECT_EQ(scheduled, 2);
    controller.markFreshAnchorReady();
    EXPECT_FALSE(controller.beginAnchor(QStringLiteral("b"), schedule));
    EXPECT_FALSE(controller.effectiveLocalGeometry(std::nullopt));

    controller.reset();
    EXPECT_FALSE(controller.anchoredKey());
    EXPECT_FALSE(controller.isWaitingForFreshAnchor());
    // Coming back after a reset is a new target.
    EXPECT_TRUE(controller.beginAnchor(QStringLiteral("b"), schedule));
    EXPECT_EQ(scheduled, 3);
}

} // namespace
