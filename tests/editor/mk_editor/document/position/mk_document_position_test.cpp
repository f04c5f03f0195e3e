/*
 * Checks how a document position records its node, offset, offset space and affinity, and how two
 * positions form a selection. A two-section tree supplies the nodes, and the helper below turns a
 * node and an offset into a position. The position tests follow the path of ids from a node
 * upward, also after the node has left its tree. The selection tests then ask when base and extent
 * count as one place and when they give a text range. No state passes from one test to the next.
 */
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"

#include <gtest/gtest.h>

namespace {

// Members are initialised in the order they are declared, so run must come before first, and both
// paragraphs before root, which takes them as children of its sections.
struct PositionFixture
{
    std::shared_ptr<MkInlineTextNode> run = std::make_shared<MkInlineTextNode>("run", "hello");
    std::shared_ptr<MkParagraphNode> first = std::make_shared<MkParagraphNode>(
        "first", "hello", MkParagraphNode::Options{.children = {run}});
    // No inline children are passed here, so tests that point into this paragraph use the
    // paragraph itself as the node.
    std::shared_ptr<MkParagraphNode> second = std::make_shared<MkParagraphNode>("second", "world");
    std::shared_ptr<MkDocumentRootNode> root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("s1", QList<MkNode::Ptr>{first}),
         std::make_shared<MkSectionNode>("s2", QList<MkNode::Ptr>{second})},
        "root");
};

// The helper takes the space before the affinity, while the constructor takes them the other way
// round. The defaults let a test name just the part it varies.
DocumentPosition at(const MkNode::Ptr &node, qsizetype offset,
                    OffsetSpace space = OffsetSpace::content,
                    MkPositionAffinity affinity = MkPositionAffinity::downstream)
{
    return DocumentPosition(node, TextNodePosition(offset), affinity, space);
}

TEST(DocumentPositionTest, NodePathRunsUpToTheRoot)
{
    PositionFixture fixture;
    const DocumentPosition position = at(fixture.run, 2);
    // The path starts with the node's own id and climbs through its parents, so the root comes
    // last.
    EXPECT_EQ(position.nodePath(), (QList<QString>{"run", "first", "s1", "root"}));
    EXPECT_TRUE(position.containsNode(QStringLiteral("run")));
    EXPECT_TRUE(position.containsNode(QStringLiteral("s1")));
    EXPECT_FALSE(position.containsNode(QStringLiteral("second")));
    EXPECT_EQ(position.offsetSpace(), OffsetSpace::content);
    EXPECT_EQ(position.affinity(), MkPositionAffinity::downstream);
}

TEST(DocumentPositionTest, PositionKeepsDetachedNodeAliveWithItsOldPath)
{
    PositionFixture fixture;
    // A weak pointer adds no owner, so the expiry check below depends on what the position holds.
    std::weak_ptr<MkNode> watch = fixture.run;
    const DocumentPosition position = at(fixture.run, 1);
    // This drops the tree's reference to the run and the reset drops the fixture's, which leaves
    // the position to keep the node alive.
    fixture.first->removeChildAt(0);
    fixture.run.reset();
    ASSERT_FALSE(watch.expired());
    // The path was taken when the position was built, so it still names the root although the run
    // no longer has a parent. Asking for a fresh path walks the parents again and finds just the
    // run, while offset 1 carries over.
    EXPECT_TRUE(position.containsNode(QStringLiteral("root")));
    const DocumentPosition fresh = position.withFreshNodePath();
    EXPECT_EQ(fresh.nodePath(), (QList<QString>{"run"}));
    EXPECT_EQ(fresh.offset(), 1);
    EXPECT_EQ(fixture.root->nodeById("run"), nullptr);
}

TEST(DocumentPositionTest, PathOfDetachedSubtreeEndsAtItsTop)
{
    auto run = std::make_shared<MkInlineTextNode>("run", "x");
    auto paragraph = std::make_shared<MkParagraphNode>("p", "x", MkParagraphNode::Options{.children = {run}});
    EXPECT_EQ(at(run, 0).nodePath(), (QList<QString>{"run", "p"}));
}

TEST(DocumentPositionTest, InlineMarkdownMakesMarkdownSpacePosition)
{
    PositionFixture fixture;
    const DocumentPosition position =
        DocumentPosition::inlineMarkdown(fixture.first, 3, MkPositionAffinity::upstream);
    EXPECT_EQ(position.offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(position.affinity(), MkPositionAffinity::upstream);
    EXPECT_EQ(toString(position.offsetSpace()), QStringLiteral("OffsetSpace.markdown"));
    EXPECT_EQ(toString(position.affinity()), QStringLiteral("MkPositionAffinity.upstream"));
}

TEST(DocumentSelectionTest, CollapsedComparesNodeOffsetAndSpaceOnly)
{
    PositionFixture fixture;
    struct Case
    {
        const char *name;
        DocumentPosition base;
        DocumentPosition extent;
        bool collapsed;
    };
    // The rows change one property at a time. The last one uses offset 0 on both sides, so the
    // node is the sole difference.
    const QList<Case> cases{
        {"same place", at(fixture.run, 2), at(fixture.run, 2), true},
        {"affinity differs", at(fixture.run, 2),
         at(fixture.run, 2, OffsetSpace::content, MkPositionAffinity::upstream), true},
        {"space differs", at(fixture.run, 2), at(fixture.run, 2, OffsetSpace::markdown), false},
        {"offset differs", at(fixture.run, 2), at(fixture.run, 3), false},
        {"node differs", at(fixture.first, 0), at(fixture.second, 0), false},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(DocumentSelection(testCase.base, testCase.extent).isCollapsed(), testCase.collapsed)
            << testCase.name;
    }
}

TEST(DocumentSelectionTest, TextRangeOrdersOffsetsWithinOneNode)
{
    PositionFixture fixture;
    // Base 4 and extent 1 run backwards; the range still starts at 1 and ends at 4.
    const DocumentSelection backwards(at(fixture.run, 4), at(fixture.run, 1));
    ASSERT_TRUE(backwards.textRange());
    EXPECT_EQ(backwards.textRange()->contentStart(), 1);
    EXPECT_EQ(backwards.textRange()->contentEnd(), 4);
    EXPECT_TRUE(backwards.isSingleTextNodeSelection());

    // Across sections: no single-node range.
    const DocumentSelection across(at(fixture.run, 1), at(fixture.second, 2));
    EXPECT_FALSE(across.isSingleTextNodeSelection());
    EXPECT_FALSE(across.textRange().has_value());
    EXPECT_TRUE(across.base().containsNode(QStringLiteral("s1")));
    EXPECT_TRUE(across.extent().containsNode(QStringLiteral("s2")));
}

TEST(DocumentSelectionTest, BoundaryContextKeepsBothSides)
{
    // The two sides differ, so getters that were swapped would fail the test.
    const MkSelectionBoundaryContext context(MkSelectionBoundarySide::ahead,
                                             MkSelectionBoundarySide::behind);
    EXPECT_EQ(context.baseSide(), MkSelectionBoundarySide::ahead);
    EXPECT_EQ(context.extentSide(), MkSelectionBoundarySide::behind);
    EXPECT_EQ(toString(MkSelectionBoundarySide::inside),
              QStringLiteral("MkSelectionBoundarySide.inside"));
}

} // namespace
