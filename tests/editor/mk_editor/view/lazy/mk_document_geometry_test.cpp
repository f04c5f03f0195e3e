#include "editor/mk_editor/view/lazy/mk_document_geometry.h"

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include <gtest/gtest.h>

namespace {

MkNode::Ptr paragraph(const QString &id)
{
    return std::make_shared<MkParagraphNode>(
        id, QStringLiteral("word"), MkParagraphNode::Options{.lazyMarkdown = QStringLiteral("word")});
}

// Sections "s0", "s1", … of paragraphs "b<section>.<index>"; every block's height comes from a
// table the test can change, and the geometry's questions are counted.
class DocumentGeometryTest : public testing::Test
{
protected:
    // `numbered`: ids as createNodeId writes them, which the geometry keys by their number.
    void build(const QList<int> &blockCounts, bool numbered = false)
    {
        QList<MkNode::Ptr> sections;
        for (qsizetype section = 0; section < blockCounts.size(); ++section) {
            QList<MkNode::Ptr> blocks;
            for (int index = 0; index < blockCounts.at(section); ++index) {
                const QString id =
                    numbered ? createNodeId() : QStringLiteral("b%1.%2").arg(section).arg(index);
                blocks.append(paragraph(id));
                heights.insert(id, 10 + 7 * section + index);
            }
            sections.append(std::make_shared<MkSectionNode>(QStringLiteral("s%1").arg(section),
                                                            blocks));
        }
        root = MkDocumentRootNode::create(sections, QStringLiteral("root"));
        topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());
        geometry.emplace(*topology, heightOf());
        asked = 0;
    }

    MkDocumentGeometry::HeightOf heightOf()
    {
        return [this](const MkNode &block) {
            ++asked;
            return heights.value(block.id(), 20);
        };
    }

    MkNode &section(qsizetype index) const { return *root->childAt(index); }

    std::optional<double> reconcile(const MkOrderedIdSet &changedParents,
                                    const std::optional<QString> &anchor = std::nullopt)
    {
        topology = topology->reconcile(*root, MkDocumentScope::empty(), changedParents);
        return geometry->reconcileStructure(heightOf(), anchor, changedParents, *topology, 0.0);
    }

    // Every block of the topology at the sum of the heights before it, found by its id, by its
    // offset and by a visit, as a geometry built afresh places it.
    void expectMatchesAFreshBuild()
    {
        const MkDocumentGeometry fresh(*topology, heightOf());
        ASSERT_EQ(geometry->sectionCount(), fresh.sectionCount());
        ASSERT_DOUBLE_EQ(geometry->totalHeight(), fresh.totalHeight());
        EXPECT_EQ(geometry->blockLocationCount(), fresh.blockLocationCount());
        QStringList visited;
        geometry->visitTopBlocksInRange(
            [&visited](const MkNode::Ptr &block, double, double) { visited.append(block->id()); },
            0, geometry->totalHeight());
        QStringList expected;
        for (const auto &entry : topology->sections()) {
            for (const MkNode::Ptr &block : entry->entries()) {
                SCOPED_TRACE(block->id().toStdString());
                expected.append(block->id());
                const std::optional<double> top = geometry->blockTop(block->id());
                ASSERT_TRUE(top);
                EXPECT_DOUBLE_EQ(*top, *fresh.blockTop(block->id()));
                EXPECT_EQ(geometry->blockAtCoordinate(*top + 0.5), block->id());
            }
        }
        EXPECT_EQ(visited, expected);
    }

    std::shared_ptr<MkDocumentRootNode> root;
    MkScopedDocumentTopology::Ptr topology;
    std::optional<MkDocumentGeometry> geometry;
    QHash<QString, double> heights;
    int asked = 0;
};

TEST_F(DocumentGeometryTest, ABlockMovedAcrossASectionBoundaryIsTheOnlyOneEstimated)
{
    build({40, 40, 40});
    // The first block of s1 moves up to the end of s0, as moving a block up across the boundary
    // does, and back again.
    const MkNode::Ptr moved = section(1).removeChildAt(0);
    section(0).addChild(moved);
    const std::optional<double> shift =
        reconcile({QStringLiteral("s0"), QStringLiteral("s1")}, QStringLiteral("b2.5"));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, 0);
    expectMatchesAFreshBuild();

    asked = 0;
    section(0).removeChild(*moved);
    section(1).insertChildAt(0, moved);
    reconcile({QStringLiteral("s0"), QStringLiteral("s1")});
    EXPECT_EQ(asked, 1);
    expectMatchesAFreshBuild();
}

TEST_F(DocumentGeometryTest, BlocksShiftedByInsertionsAndRemovalsBeforeThemAreStillFound)
{
    build({30, 30});
    // Blocks come and go at the front and in the middle of s1, so every later block stands
    // away from where it was recorded.
    for (int step = 0; step < 12; ++step) {
        section(1).insertChildAt(0, paragraph(QStringLiteral("front%1").arg(step)));
        if (step % 3 == 2) {
            section(1).removeChildAt(15);
        }
        reconcile({QStringLiteral("s1")});
        expectMatchesAFreshBuild();
        if (HasFatalFailure()) {
            FAIL() << "step " << step;
        }
    }
    // A height applied to a block far from where it was recorded lands on that block.
    const QString far = QStringLiteral("b1.29");
    const double before = *geometry->blockTop(far);
    heights.insert(QStringLiteral("b1.28"), 100);
    MkNodeIdHash<double> applied;
    applied.insert(QStringLiteral("b1.28"), 100);
    EXPECT_TRUE(geometry->applyBlockHeights(applied));
    EXPECT_DOUBLE_EQ(*geometry->blockTop(far), before + 100 - (10 + 7 + 28));
    expectMatchesAFreshBuild();
}

TEST_F(DocumentGeometryTest, AnAnchorMovedBetweenReplacedSectionsIsFollowed)
{
    build({5, 5, 5});
    const QString anchor = QStringLiteral("b0.1");
    const double before = *geometry->blockTop(anchor);
    // The anchor goes to the middle of s2; s1 is untouched.
    const MkNode::Ptr moved = section(0).removeChildAt(1);
    section(2).insertChildAt(2, moved);
    const std::optional<double> shift = reconcile({QStringLiteral("s0"), QStringLiteral("s2")},
                                                  anchor);
    ASSERT_TRUE(shift);
    EXPECT_DOUBLE_EQ(*shift, *geometry->blockTop(anchor) - before);
    EXPECT_GT(*shift, 0);
    expectMatchesAFreshBuild();
}

TEST_F(DocumentGeometryTest, ABlockMovedWithinASectionAndAReplacedBlockAreEstimatedAgain)
{
    build({6, 6});
    // b1.4 goes before b1.1; b1.5 is replaced by a new object with the same id.
    const MkNode::Ptr moved = section(1).removeChildAt(4);
    section(1).insertChildAt(1, moved);
    section(1).removeChildAt(5);
    section(1).addChild(paragraph(QStringLiteral("b1.5")));
    heights.insert(QStringLiteral("b1.5"), 55);
    reconcile({QStringLiteral("s1")}, QStringLiteral("b0.2"));
    // Everything after b1.0, the one block still in its place, is estimated again.
    EXPECT_EQ(asked, 5);
    expectMatchesAFreshBuild();
    EXPECT_DOUBLE_EQ(geometry->totalHeight(), *geometry->blockTop(QStringLiteral("b1.5")) + 55);
}

// Locations are found by the block's id alone: numbered ids as text ids, a block moved to another
// section, blocks shifted far from where they were recorded, and a block that an edit made again
// as a new node with the same id.
TEST_F(DocumentGeometryTest, NumberedIdsAndRemadeBlocksAreFoundByTheirIds)
{
    build({3, 40, 3}, true);
    expectMatchesAFreshBuild();
    const MkNode::Ptr moved = section(0).childAt(1);
    section(0).removeChild(*moved);
    section(2).insertChildAt(1, moved);
    reconcile({QStringLiteral("s0"), QStringLiteral("s2")});
    expectMatchesAFreshBuild();
    for (int step = 0; step < 6; ++step) {
        section(1).insertChildAt(0, paragraph(createNodeId()));
    }
    reconcile({QStringLiteral("s1")});
    expectMatchesAFreshBuild();

    const MkNode::Ptr old = section(1).childAt(30);
    const QString id = old->id();
    section(1).removeChildAt(30);
    section(1).insertChildAt(30, paragraph(id));
    heights.insert(id, 99);
    reconcile({QStringLiteral("s1")});
    expectMatchesAFreshBuild();

    const double after = *geometry->blockTop(section(1).childAt(31)->id());
    MkNodeIdHash<double> applied;
    applied.insert(*section(1).childAt(30), 50);
    applied.insert(*moved, heights.value(moved->id()) + 20);
    EXPECT_TRUE(geometry->applyBlockHeights(applied));
    EXPECT_DOUBLE_EQ(*geometry->blockTop(section(1).childAt(31)->id()), after + 50 - 99);
    heights.insert(id, 50);
    heights.insert(moved->id(), heights.value(moved->id()) + 20);
    expectMatchesAFreshBuild();
}

} // namespace
