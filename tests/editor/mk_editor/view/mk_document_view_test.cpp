#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_no_spell_check_service.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class DocumentViewTest : public ::testing::Test
{
protected:
    void open(const QString &markdown)
    {
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        viewModel = std::make_unique<MkDocumentViewModel>(
            nullptr, *document, MkDocumentScope(),
            MkDocumentSpellChecker{std::make_shared<MkNoSpellCheckService>(), {}});
        view = std::make_unique<MkDocumentView>(*document, *viewModel);
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            blocks.append(block);
        }
    }

    std::shared_ptr<MkRichTextNode> richBlock(int index) const
    {
        auto block = std::dynamic_pointer_cast<MkRichTextNode>(blocks.at(index));
        document->ensureNodeMaterialized(*block);
        return block;
    }

    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentViewModel> viewModel;
    std::unique_ptr<MkDocumentView> view;
    QList<MkNode::Ptr> blocks;
};

TEST_F(DocumentViewTest, TextEditDropsOnlyTheEditedBlocksSyntaxIndexAndNotifiesOnce)
{
    open(QStringLiteral("one **a**\n\ntwo *b*"));
    const auto first = richBlock(0);
    const auto second = richBlock(1);
    view->richTextSyntaxIndexes().ensureFor(*first);
    view->richTextSyntaxIndexes().ensureFor(*second);
    static_cast<void>(document->root()->takeChanges());
    ASSERT_TRUE(first->hasChildren());
    dynamic_cast<MkTextNode &>(*first->childAt(0)).setText(QStringLiteral("changed "));

    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    view->refreshDocumentViewModel(document->root()->takeChanges());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(view->richTextSyntaxIndexes().cachedIndex(first->id()));
    EXPECT_TRUE(view->richTextSyntaxIndexes().cachedIndex(second->id()));
}

TEST_F(DocumentViewTest, PastedBlockGetsViewModelsThroughTheRefresh)
{
    open(QStringLiteral("one\n\ntwo"));
    auto pasted = std::make_shared<MkParagraphNode>(QStringLiteral("pasted"), QStringLiteral("x"));
    blocks.at(1)->parent()->addChild(pasted);
    view->refreshDocumentViewModel(document->root()->takeChanges());
    EXPECT_TRUE(viewModel->rootNodeViewModel().hasNodeViewModel(pasted->id()));
    EXPECT_EQ(viewModel->scopedTopology()->revision(), 1);
}

TEST_F(DocumentViewTest, LinkReferenceDefinitionsFollowTheChangeSet)
{
    open(QStringLiteral("see [a]\n\n[a]: https://one.example"));
    ASSERT_TRUE(view->linkReferenceDefinitions().hasDefinitionForIdentifier(*document->root(),
                                                                            QStringLiteral("a")));
    static_cast<void>(document->root()->takeChanges());
    blocks.at(1)->removeFromParent();
    view->refreshDocumentViewModel(document->root()->takeChanges());
    EXPECT_FALSE(view->linkReferenceDefinitions().hasDefinitionForIdentifier(*document->root(),
                                                                             QStringLiteral("a")));
}

TEST_F(DocumentViewTest, RefreshWithoutAChangeSetClearsTheCachesAndRebuilds)
{
    open(QStringLiteral("one **a**"));
    const auto first = richBlock(0);
    view->richTextSyntaxIndexes().ensureFor(*first);
    view->linkReferenceDefinitions().hasDefinitionForIdentifier(*document->root(),
                                                                QStringLiteral("x"));
    const auto *oldRoot = &viewModel->rootNodeViewModel();
    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    view->refreshDocumentViewModel();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view->richTextSyntaxIndexes().size(), 0);
    EXPECT_FALSE(view->linkReferenceDefinitions().isScanned());
    EXPECT_NE(&viewModel->rootNodeViewModel(), oldRoot);
}

TEST_F(DocumentViewTest, EmptyChangeSetStillNotifiesOnceAndChangesNothing)
{
    open(QStringLiteral("one"));
    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    view->refreshDocumentViewModel(MkDocumentChanges());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(viewModel->scopedTopology()->revision(), 0);
}

} // namespace
