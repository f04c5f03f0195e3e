/*
 * Checks the sign that document-order comparison gives for two nodes, two recorded id paths or two
 * positions. The fixture builds one tree, root > S1 (A, B) and S2 (C), with a text run inside A,
 * and a lookup that resolves ids against that tree. Later tests edit the tree after taking a path
 * or position, which shows what follows the recorded path and what follows the current child
 * lists.
 */
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view_model/mk_view_model_test_tree.h"

#include <gtest/gtest.h>

namespace {

class DocumentOrderTest : public testing::Test
{
protected:
    // Members initialise in declaration order, so children must stay above their parents: the run
    // before A, A and B before S1, and the sections before the root.
    std::shared_ptr<MkInlineTextNode> run =
        std::make_shared<MkInlineTextNode>(QStringLiteral("run"), QStringLiteral("abc"));
    MkNode::Ptr a = std::make_shared<MkParagraphNode>(
        QStringLiteral("A"), QStringLiteral("abc"),
        MkParagraphNode::Options{.children = QList<MkNode::Ptr>{run}});
    MkNode::Ptr b = mkTestParagraph(QStringLiteral("B"));
    MkNode::Ptr c = mkTestParagraph(QStringLiteral("C"));
    MkNode::Ptr s1 = mkTestSectionOf(QStringLiteral("S1"), {a, b});
    MkNode::Ptr s2 = mkTestSectionOf(QStringLiteral("S2"), {c});
    std::shared_ptr<MkDocumentRootNode> root =
        MkDocumentRootNode::create({s1, s2}, QStringLiteral("root"));
    // Reads the root at call time, so edits made inside a test are seen. It returns a raw pointer
    // that the tree keeps alive.
    MkNodeLookup lookup = [this](const QString &id) { return root->nodeById(id).get(); };
};

TEST_F(DocumentOrderTest, AnAncestorComesBeforeItsDescendants)
{
    EXPECT_LT(compareNodeOrder(*s1, *a, lookup), 0);
    EXPECT_GT(compareNodeOrder(*run, *s1, lookup), 0);
    EXPECT_LT(compareNodeOrder(*root, *run, lookup), 0);
    EXPECT_EQ(compareNodeOrder(*a, *a, lookup), 0);
}

TEST_F(DocumentOrderTest, SiblingsAndCousinsGoByTheIndicesBelowTheCommonAncestor)
{
    EXPECT_LT(compareNodeOrder(*a, *b, lookup), 0);
    EXPECT_GT(compareNodeOrder(*b, *a, lookup), 0);
    // The run and C meet at the root, where S1 has index 0 and S2 index 1. Depth plays no part.
    EXPECT_LT(compareNodeOrder(*run, *c, lookup), 0);
    EXPECT_GT(compareNodeOrder(*s2, *run, lookup), 0);
}

TEST_F(DocumentOrderTest, NodesThatCannotBeOrderedGiveZero)
{
    const auto otherRoot =
        MkDocumentRootNode::create({mkTestParagraph(QStringLiteral("X"))}, QStringLiteral("other"));
    // X hangs under a different root, so the two paths share no ancestor.
    EXPECT_EQ(compareNodeOrder(*otherRoot->childAt(0), *a, lookup), 0);

    // The lookup does not know the common ancestor.
    const MkNodeLookup knowsNothing = [](const QString &) -> const MkNode * { return nullptr; };
    EXPECT_EQ(compareNodeOrder(*a, *b, knowsNothing), 0);

    // A path recorded before its node left the tree.
    const QList<QString> stalePath = nodeIdPathOf(*b);
    // Index 1 is B. Its saved path now names a child that S1 no longer has.
    s1->removeChildAt(1);
    EXPECT_EQ(compareNodeOrder(stalePath, nodeIdPathOf(*a), lookup), 0);
    EXPECT_EQ(compareNodeOrder(QList<QString>{}, nodeIdPathOf(*a), lookup), 0);
}

TEST_F(DocumentOrderTest, PositionsGoByTheirRecordedPathsThenByOffset)
{
    const DocumentPosition early(a, TextNodePosition(2));
    const DocumentPosition late(a, TextNodePosition(3));
    const DocumentPosition inRun(run, TextNodePosition(0));
    const DocumentPosition inC(c, TextNodePosition(0));

    EXPECT_LT(compareDocumentPosition(early, late, lookup), 0);
    EXPECT_GT(compareDocumentPosition(late, early, lookup), 0);
    EXPECT_EQ(compareDocumentPosition(late, DocumentPosition(a, TextNodePosition(3)), lookup), 0);
    // The run lies inside A, so A comes first even though its offset 3 is greater than the run's
    // 0.
    EXPECT_LT(compareDocumentPosition(late, inRun, lookup), 0);
    EXPECT_GT(compareDocumentPosition(inC, late, lookup), 0);

    // After C moves before A the recorded path of the old position still leads through S2, and
    // the order follows the current child lists below the common ancestor.
    s1->insertChildAt(0, c);
    EXPECT_GT(compareDocumentPosition(inC, late, lookup), 0);
    // The fresh path leads through S1, where C is now at index 0 and A at index 1.
    EXPECT_LT(compareDocumentPosition(inC.withFreshNodePath(), late, lookup), 0);
}

} // namespace
