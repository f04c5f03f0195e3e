/*
 * Checks which nodes a document scope includes when it is given the ids of hidden blocks. The
 * answer for a node depends on its top-level block, reached by going up the parents: a direct
 * child of the root or of a section. The fixture builds one small tree with both kinds, and the
 * tests hide different ids in it.
 */
#include "editor/mk_editor/view_model/mk_document_scope.h"

#include "editor/mk_editor/view_model/mk_view_model_test_tree.h"

#include <gtest/gtest.h>

namespace {

class DocumentScopeTest : public testing::Test
{
protected:
    std::shared_ptr<MkNode> inner = std::make_shared<MkNode>(QStringLiteral("inner"));
    std::shared_ptr<MkNode> a = std::make_shared<MkNode>(
        QStringLiteral("a"), QList<MkNode::Ptr>{std::make_shared<MkNode>(
                                 QStringLiteral("a-child"), QList<MkNode::Ptr>{inner})});
    MkNode::Ptr b = mkTestParagraph(QStringLiteral("b"));
    // Members are initialised in the order of declaration, so the blocks have to stand before the
    // section and the section before the root.
    MkNode::Ptr section = mkTestSectionOf(QStringLiteral("s"), {a, b});
    MkNode::Ptr rootBlock = mkTestParagraph(QStringLiteral("r"));
    std::shared_ptr<MkDocumentRootNode> root =
        MkDocumentRootNode::create({section, rootBlock}, QStringLiteral("root"));
};

TEST_F(DocumentScopeTest, EveryDescendantOfAHiddenTopBlockIsExcluded)
{
    const MkDocumentScope scope({QStringLiteral("a")});
    EXPECT_FALSE(scope.includes(*a));
    EXPECT_FALSE(scope.includes(*a->childAt(0)));
    EXPECT_FALSE(scope.includes(*inner));
    EXPECT_TRUE(scope.includes(*b));
    EXPECT_TRUE(scope.includes(*section));
    EXPECT_TRUE(scope.includes(*rootBlock));
}

TEST_F(DocumentScopeTest, ASectionIsItsOwnTopLevelBlock)
{
    // Going up from inner ends at a, the block directly under the section, so the hidden id of the
    // section has no effect on either.
    const MkDocumentScope scope({QStringLiteral("s")});
    EXPECT_FALSE(scope.includes(*section));
    EXPECT_TRUE(scope.includes(*a));
    EXPECT_TRUE(scope.includes(*inner));
}

TEST_F(DocumentScopeTest, TheRootIsIncludedUnlessItsOwnIdIsHidden)
{
    EXPECT_TRUE(MkDocumentScope({QStringLiteral("a"), QStringLiteral("s")}).includes(*root));
    EXPECT_FALSE(MkDocumentScope({QStringLiteral("root")}).includes(*root));
    // Hiding the root affects the root alone; b is decided by its own id.
    EXPECT_TRUE(MkDocumentScope({QStringLiteral("root")}).includes(*b));
}

TEST_F(DocumentScopeTest, ADetachedNodeDecidesByTheTopOfItsSubtree)
{
    const auto child = std::make_shared<MkNode>(QStringLiteral("d-child"));
    const auto detached =
        std::make_shared<MkNode>(QStringLiteral("d"), QList<MkNode::Ptr>{child});
    EXPECT_FALSE(MkDocumentScope({QStringLiteral("d")}).includes(*detached));
    EXPECT_FALSE(MkDocumentScope({QStringLiteral("d")}).includes(*child));
    // The top of this subtree is d, so hiding the child's own id does not exclude it.
    EXPECT_TRUE(MkDocumentScope({QStringLiteral("d-child")}).includes(*child));
    EXPECT_TRUE(MkDocumentScope::empty().includes(*detached));
}

TEST_F(DocumentScopeTest, TheEmptyScopeIncludesEverything)
{
    // A braced list needs one element type, so the root pointer is cast to the base class.
    for (const MkNode *node : {static_cast<MkNode *>(root.get()), section.get(), a.get(),
                               inner.get(), rootBlock.get()}) {
        EXPECT_TRUE(MkDocumentScope::empty().includes(*node)) << node->id().toStdString();
    }
    EXPECT_TRUE(MkDocumentScope::empty().hiddenTopBlockIds().isEmpty());
}

} // namespace
