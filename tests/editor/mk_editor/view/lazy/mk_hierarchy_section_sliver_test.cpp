/*
 * Checks that a sliver of hierarchy sections builds only the sections meeting the cache area,
 * keeps or releases them on scrolling, and reports matching geometry. Each test calls build() once
 * to make document, topology and sliver in that order, then layOut() with a scroll offset, and
 * compares the result with multiples of kParagraph. The builder's lambdas read topology, metrics
 * and unbuildable from the fixture, so a test can change what a later layout finds. built logs
 * creations across layouts, while builtSections() lists the children present now.
 */
#include "editor/mk_editor/view/lazy/mk_hierarchy_section_sliver.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/lazy/mk_stepping_clock.h"
#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Paragraphs of one short line: 39 px each under the default typography without a width.
constexpr double kParagraph = 39;

// Sections of generated paragraphs over real metrics, under a hierarchy segment whose sections
// are boxes of their geometry height, laid out by hand.
class HierarchySectionSliverTest : public testing::Test
{
protected:
    void build(int sections, int blocksPerSection)
    {
        QList<MkNode::Ptr> children;
        for (int section = 0; section < sections; ++section) {
            QList<MkNode::Ptr> blocks;
            for (int index = 0; index < blocksPerSection; ++index) {
                const QString id = QStringLiteral("b%1.%2").arg(section).arg(index);
                blocks.append(std::make_shared<MkParagraphNode>(
                    id, QStringLiteral("word"),
                    MkParagraphNode::Options{.lazyMarkdown = QStringLiteral("word")}));
            }
            children.append(
                std::make_shared<MkSectionNode>(QStringLiteral("s%1").arg(section), blocks));
        }
        root = MkDocumentRootNode::create(children, QStringLiteral("root"));
        topology = MkScopedDocumentTopology::build(*root, scope);
        MkHierarchySectionBuilder builder;
        builder.sectionIdAt = [this](qsizetype index) -> std::optional<QString> {
            if (index < 0 || index >= topology->sections().size())
                return std::nullopt;
            return topology->sections().at(index)->id();
        };
        builder.buildSection = [this](qsizetype index) -> std::shared_ptr<MkRenderBox> {
            // An unbuildable section returns before the log, so built holds successful builds
            // alone.
            if (unbuildable.contains(index))
                return nullptr;
            built.append(index);
            return std::make_shared<MkTestBox>(metrics.sectionHeightAt(index));
        };
        sliver = MkHierarchySectionSliver{&metrics, builder}.createRenderObject();
        sliver->attachAsRoot(owner);
    }

    MkSliverGeometry layOut(double scrollOffset, double viewport = 600, double cache = 250)
    {
        MkSliverConstraints constraints;
        constraints.scrollOffset = scrollOffset;
        constraints.remainingPaintExtent = viewport;
        constraints.crossAxisExtent = 400;
        constraints.viewportMainAxisExtent = viewport;
        constraints.cacheOrigin = -std::min(scrollOffset, cache);
        // cacheOrigin is zero or negative, so subtracting it adds the area above the viewport:
        // with the defaults 850 px at offset 0, and 250 + 600 + 250 = 1100 px once the offset
        // reaches 250.
        constraints.remainingCacheExtent = viewport + cache - constraints.cacheOrigin;
        return sliver->layout(constraints);
    }

    QList<qsizetype> builtSections() const
    {
        QList<qsizetype> indexes;
        for (qsizetype child = 0; child < sliver->childCount(); ++child)
            indexes.append(sliver->sectionIndexOfChild(child));
        return indexes;
    }

    MkDocumentScope scope;
    std::shared_ptr<MkDocumentRootNode> root;
    MkScopedDocumentTopology::Ptr topology;
    int geometryNotices = 0;
    MkSteppingClock clock{100};
    // The topology is fetched through a callback because build() sets it after this member is
    // constructed. clock stands above because members are initialised in declaration order.
    MkLazyViewportMetrics metrics{[] { return false; }, [this] { ++geometryNotices; },
                                  [this] { return topology; }, clock};
    MkTestRenderOwner owner;
    std::shared_ptr<MkRenderHierarchySectionSliver> sliver;
    QSet<qsizetype> unbuildable;
    QList<qsizetype> built;
};

TEST_F(HierarchySectionSliverTest, WithoutSectionsThereIsNoChildAndNoExtent)
{
    build(0, 0);
    EXPECT_EQ(layOut(0), MkSliverGeometry::zero());
    EXPECT_EQ(sliver->childCount(), 0);
}

TEST_F(HierarchySectionSliverTest, AJumpIntoALongNoteBuildsOnlyTheSectionsOfTheCacheArea)
{
    build(1000, 100);
    const double section = 100 * kParagraph;
    ASSERT_DOUBLE_EQ(metrics.estimatedDocumentHeight(), 1000 * section);

    // Sections are 3900 px high, so the cache area runs from 1949750, inside section 499, to
    // 1950850, inside section 500.
    const MkSliverGeometry geometry = layOut(500 * section);

    EXPECT_EQ(builtSections(), (QList<qsizetype>{499, 500}))
        << "the first section holds the start of the cache area, 250 px above the viewport";
    EXPECT_EQ(built, (QList<qsizetype>{499, 500}));
    EXPECT_DOUBLE_EQ(geometry.scrollExtent, 1000 * section);
    EXPECT_DOUBLE_EQ(geometry.paintExtent, 600);
    EXPECT_TRUE(geometry.visible);
    EXPECT_DOUBLE_EQ(sliver->childAt(1).offset().y(), 0) << "section 500 starts at the viewport";
    EXPECT_DOUBLE_EQ(sliver->childAt(0).offset().y(), -section);
}

TEST_F(HierarchySectionSliverTest, ASectionWhoseTopIsTheCacheEndIsNotBuilt)
{
    build(5, 10);
    const double section = 10 * kParagraph;
    // The cache ends at 290 + 100 = 390, exactly the top of section 1; one more pixel of viewport
    // brings that section in.
    layOut(0, section - 100, 100);
    EXPECT_EQ(builtSections(), QList<qsizetype>{0});
    layOut(0, section - 99, 100);
    EXPECT_EQ(builtSections(), (QList<qsizetype>{0, 1}));
}

TEST_F(HierarchySectionSliverTest, ScrollingKeepsBuiltSectionsAndReleasesThoseThatLeave)
{
    build(20, 10);
    const double section = 10 * kParagraph;
    // The cache area, 1700 to 2800, meets sections 4 to 7 of 390 px each. Moved by 200 px it is
    // 1900 to 3000 and still meets the same four.
    layOut(5 * section);
    const std::shared_ptr<MkRenderBox> kept = sliver->childForSection(QStringLiteral("s5"));
    ASSERT_TRUE(kept);
    built.clear();
    layOut(5 * section + 200);
    EXPECT_EQ(sliver->childForSection(QStringLiteral("s5")), kept);
    EXPECT_TRUE(built.isEmpty()) << "nothing new met the cache area";
    // The cache area now starts at 3260, in section 8, so section 5 is dropped. kept still owns
    // the box, which lets its cleared parent be checked.
    layOut(9 * section);
    EXPECT_FALSE(sliver->childForSection(QStringLiteral("s5")));
    EXPECT_FALSE(kept->parent());
}

TEST_F(HierarchySectionSliverTest, ALeadingSectionThatCannotBeBuiltAsksForACorrection)
{
    build(20, 10);
    const double section = 10 * kParagraph;
    layOut(10 * section);
    ASSERT_EQ(builtSections().first(), 9);
    unbuildable.insert(7);
    unbuildable.insert(8);
    // The cache area starts at 2880, in section 7, so sections 8 and 7 are needed above the built
    // 9. Neither can be made, and the correction expected is the top of section 8, 8 × 390 = 3120.
    const MkSliverGeometry geometry = layOut(8 * section + 10);
    ASSERT_TRUE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, metrics.sectionTopAt(8));
}

TEST_F(HierarchySectionSliverTest, WhenTheFirstSectionCannotBeBuiltOnlyTheExtentIsReported)
{
    build(3, 10);
    unbuildable.insert(0);
    // The scroll extent still covers all 30 paragraphs, 1170 px, though there is no box to paint.
    const MkSliverGeometry geometry = layOut(0);
    EXPECT_DOUBLE_EQ(geometry.scrollExtent, 30 * kParagraph);
    EXPECT_EQ(geometry.paintExtent, 0);
    EXPECT_FALSE(geometry.visible);
}

TEST_F(HierarchySectionSliverTest, AMeasuredChangeMovesLaterSectionsAndTheExtent)
{
    build(10, 10);
    // A cache end of 2250 takes in sections 0 to 5, so section 3 has a box whose offset can be
    // checked below.
    layOut(0, 2000);
    const double before = metrics.sectionTopAt(3);
    const double extentBefore = metrics.estimatedDocumentHeight();
    metrics.recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kParagraph, .height = kParagraph + 20.5,
          .topBlock = root->nodeById(QStringLiteral("b1.4"))}});
    EXPECT_EQ(geometryNotices, 1);
    // The second layout repeats the constraints of the first, so the sliver has to be told that
    // its section geometry is stale.
    sliver->markSectionGeometryNeedsLayout();
    const MkSliverGeometry geometry = layOut(0, 2000);
    // Section 1 grew, so section 3 moves from 1170 to 1190.5 and the extent goes from 3900 to
    // 3920.5.
    EXPECT_DOUBLE_EQ(metrics.sectionTopAt(3), before + 20.5);
    EXPECT_DOUBLE_EQ(geometry.scrollExtent, extentBefore + 20.5);
    const std::shared_ptr<MkRenderBox> third = sliver->childForSection(QStringLiteral("s3"));
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(third->offset().y(), before + 20.5);
}

} // namespace
