/*
 * Exercises the box side of the render tree: constraint arithmetic, repeated layout, hit order,
 * viewport rectangles and errors from wrong use. The fixture attaches a column to a recording
 * owner and lays it out once, so each fixture test starts with layout counters at 1 and an empty
 * dirty list. A test then changes, marks or lays out a box and reads the counters, offsets and
 * dirty list to see how far the effect travelled. Constraints go down from column to child, while
 * sizes and layout marks go up.
 */
#include "editor/mk_editor/view/render/mk_render_box.h"

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "foundation/mk_exceptions.h"
#include "mk_render_test_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

TEST(MkBoxConstraintsTest, ConstrainTightenAndLoosen)
{
    // The numbers are minimum and maximum width, then minimum and maximum height, so {5, 5} grows
    // to {10, 20} and {1000, 1000} shrinks to {200, 300}.
    const MkBoxConstraints range{10, 200, 20, 300};
    struct Case
    {
        QSizeF wanted;
        QSizeF given;
    };
    for (const Case &size : {Case{{5, 5}, {10, 20}}, Case{{50.25, 69.75}, {50.25, 69.75}},
                             Case{{1000, 1000}, {200, 300}}})
        EXPECT_EQ(range.constrain(size.wanted), size.given) << size.wanted.width();

    EXPECT_FALSE(range.isTight());
    // nullopt leaves the width at 10 to 200, while the height 500 is cut to 300 and becomes both
    // height limits.
    const MkBoxConstraints tightened = range.tighten(std::nullopt, 500);
    EXPECT_EQ(tightened, (MkBoxConstraints{10, 200, 300, 300})); // kept within the range
    EXPECT_TRUE(MkBoxConstraints::tight({40, 60}).isTight());
    EXPECT_EQ(range.loosen(), (MkBoxConstraints{0, 200, 0, 300}));
    EXPECT_EQ(range.widthConstraints(),
              (MkBoxConstraints{10, 200, 0, MkBoxConstraints::kInfinity}));
    EXPECT_FALSE(range.widthConstraints().hasBoundedHeight());
    EXPECT_FALSE((MkBoxConstraints{5, 3, 0, 0}).isNormalized());
}

// A root column at width 300 holding two boxes of 60 px, attached to a recording owner.
class RenderBoxTest : public testing::Test
{
protected:
    RenderBoxTest()
    {
        column->add(first);
        column->add(second);
        column->attachAsRoot(owner);
        column->layout(MkBoxConstraints::tight({300, 500}));
        // Attaching and the first layout may report to the owner, so the list is emptied last.
        owner.dirty.clear();
    }

    // Declared before the boxes and so destroyed after them, because the attached column refers to
    // it.
    MkTestRenderOwner owner;
    std::shared_ptr<MkTestColumnBox> column = std::make_shared<MkTestColumnBox>();
    std::shared_ptr<MkTestBox> first = std::make_shared<MkTestBox>(60, Qt::red, "first");
    std::shared_ptr<MkTestBox> second = std::make_shared<MkTestBox>(60, Qt::blue, "second");
};

TEST_F(RenderBoxTest, ACleanBoxWithTheSameConstraintsIsNotLaidOutAgain)
{
    column->layout(MkBoxConstraints::tight({300, 500}));
    EXPECT_EQ(column->layouts, 1);
    EXPECT_EQ(first->layouts, 1);

    // Other constraints lay the column out; its children keep theirs and stay as they were.
    column->layout(MkBoxConstraints::tight({300, 400}));
    EXPECT_EQ(column->layouts, 2);
    // The column passes on only its width limits, so its own height going from 500 to 400 is
    // invisible to the children.
    EXPECT_EQ(first->layouts, 1);
    EXPECT_EQ(second->offset(), QPointF(0, 60));
}

TEST_F(RenderBoxTest, MarkingAChildWhoseSizeItsParentUsesClimbsToTheBoundary)
{
    // The column stacks by its children's heights, so the mark passes through it and the owner
    // hears of the column, not of the box.
    second->setHeight(80);

    EXPECT_TRUE(second->needsLayout());
    EXPECT_TRUE(column->needsLayout());
    EXPECT_FALSE(first->needsLayout());
    ASSERT_EQ(owner.dirty.size(), 1u);
    EXPECT_EQ(owner.dirty.front(), column.get());

    // Runs with the constraints already stored. The dirty second box is laid out again, while the
    // clean first one is skipped.
    column->layoutAgain();
    EXPECT_EQ(second->size(), QSizeF(300, 80));
    EXPECT_EQ(first->layouts, 1);
    EXPECT_EQ(second->layouts, 2);
}

TEST_F(RenderBoxTest, ATightlyConstrainedBoxIsItsOwnRelayoutBoundary)
{
    auto tight = std::make_shared<MkTestBox>(50);
    auto holder = std::make_shared<MkTestColumnBox>();
    holder->add(tight);
    holder->attachAsRoot(owner);
    holder->layout(MkBoxConstraints::tight({300, 300}));
    // The column gave this box a free height. With one possible size, a new layout can't change
    // anything for the parent, so marks may stop here.
    tight->layout(MkBoxConstraints::tight({300, 50})); // as a parent with a fixed slot would
    owner.dirty.clear();
    ASSERT_TRUE(tight->isRelayoutBoundary());

    tight->markNeedsLayout();

    ASSERT_EQ(owner.dirty.size(), 1u);
    EXPECT_EQ(owner.dirty.front(), tight.get());
    EXPECT_FALSE(holder->needsLayout());
    tight->layoutAgain();
    EXPECT_FALSE(tight->needsLayout());
    EXPECT_EQ(holder->layouts, 1);
}

TEST_F(RenderBoxTest, HitsAreInnermostFirstWithRightAndBottomEdgesExclusive)
{
    MkHitTestResult inside;
    // y 60 is the first box's excluded bottom edge and the second's top edge, so the second box is
    // hit at local y 60 - 60 = 0.
    EXPECT_TRUE(column->hitTest(inside, {299.5, 60}));
    ASSERT_EQ(inside.entries().size(), 2u);
    EXPECT_EQ(inside.entries()[0].target.get(), second.get());
    EXPECT_EQ(inside.entries()[0].localPosition, QPointF(299.5, 0));
    EXPECT_EQ(inside.entries()[1].target.get(), column.get());

    MkHitTestResult edge;
    EXPECT_FALSE(column->hitTest(edge, {300, 10}));
    MkHitTestResult below;
    EXPECT_FALSE(column->hitTest(below, {10, 120})); // the column takes no hit of its own
    EXPECT_TRUE(below.isEmpty());
}

TEST_F(RenderBoxTest, AViewportRectangleNeedsAnAttachedLaidOutBox)
{
    column->setOffset({0, 12.5});
    ASSERT_TRUE(second->viewportRect().has_value());
    // The column's 12.5 plus the box's own offset of 60 gives 72.5.
    EXPECT_EQ(*second->viewportRect(), QRectF(0, 72.5, 300, 60));

    auto loose = std::make_shared<MkTestBox>(10);
    EXPECT_FALSE(loose->viewportRect().has_value());
    loose->layout(MkBoxConstraints::loose({100, 100}));
    EXPECT_FALSE(loose->viewportRect().has_value()); // laid out, but in no tree

    column->detachRoot();
    EXPECT_FALSE(first->attached());
    EXPECT_FALSE(second->viewportRect().has_value());
}

TEST_F(RenderBoxTest, AChildKeptElsewhereForgetsItsParentWhenTheParentGoes)
{
    // Shows that the children hold no owning reference to their parent, which would keep the
    // column alive past the reset.
    std::weak_ptr<MkTestColumnBox> gone = column;
    column.reset();
    EXPECT_TRUE(gone.expired());

    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_FALSE(second->attached());
    EXPECT_TRUE(second->needsLayout());
    second->markNeedsLayout(); // must not reach the dead parent
    EXPECT_TRUE(owner.dirty.empty());
}

TEST_F(RenderBoxTest, AChildHasOneParentAtATime)
{
    MkTestColumnBox other;
    EXPECT_THROW(other.add(first), MkStateException);
    EXPECT_EQ(first->parent(), column.get());
}

TEST(MkRenderBoxTest, LayoutMistakesAreStateErrors)
{
    MkTestBox tooTall(500);
    EXPECT_THROW(tooTall.size(), MkStateException);
    EXPECT_THROW(tooTall.constraints(), MkStateException);
    // Constraints that allow nothing are refused before layout.
    EXPECT_THROW(tooTall.layout(MkBoxConstraints{0, 100, 50, 10}), MkStateException);

    // A box that picks a size outside its constraints.
    class Unruly : public MkRenderBox
    {
    protected:
        void performLayout() override { setSize({1000, 10}); }
    } unruly;
    // The width 1000 exceeds the allowed 100. The failed layout leaves the box marked, so its size
    // doesn't pass for a finished result.
    EXPECT_THROW(unruly.layout(MkBoxConstraints::loose({100, 100})), MkStateException);
    EXPECT_TRUE(unruly.needsLayout());
}

} // namespace
