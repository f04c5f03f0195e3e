/*
 * Checks how a document view follows edits to its document. Changes collected by the root node are
 * handed to the view's refresh, and signal spies on the block, section, overlay and whole-view
 * notifiers show how far each change spreads. The usual order is to open a note, realise the
 * blocks of interest, subscribe, call settle() to drop earlier changes, edit, and then call
 * refresh(). Other tests cover which node views an edit creates or removes, what happens to a
 * composition, a viewport anchor or a search when the nodes under it change, and a listener that
 * throws.
 */
#include "editor/mk_editor/view/mk_document_view_test_support.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/ime/mk_ime_editing_value.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

#include <QSignalSpy>

#include <stdexcept>

namespace {

class DocumentViewRefreshTest : public MkDocumentViewFixture
{
protected:
    // Edits made so far leave the change tracker; the next refresh sees only what follows.
    void settle() { static_cast<void>(document->root()->takeChanges()); }
    // The refresh does its work before it returns, so the tests read their counts straight
    // afterwards without pumping a frame.
    void refresh() { view->refreshDocumentViewModel(document->root()->takeChanges()); }

    // Appends to the block's first inline child, which has to be a text node: the cast to a
    // reference throws std::bad_cast for anything else.
    void typeInto(int block, const QString &text)
    {
        const auto rich = richBlock(block);
        auto &run = dynamic_cast<MkTextNode &>(*rich->childAt(0));
        run.setText(run.text() + text);
    }

    QList<MkNode::Ptr> parsed(const QString &markdown)
    {
        return MkMarkdownDocumentCodec::parseNodes(markdown);
    }
};

TEST_F(DocumentViewRefreshTest, AChangeSetWithoutChangesReachesTheOverlaysOnly)
{
    open(mkViewParagraphs(5));
    const qint64 generation = view->caretGeometryGeneration();
    const qsizetype views = view->rootNodeView()->nodeViewCount();
    // Kept to compare identity later. An equal view count alone would not reveal a view that was
    // dropped and made again.
    const MkNodeView::Ptr first = view->rootNodeView()->maybeGetNodeView(blocks.at(0)->id());
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    QSignalSpy overlays(&view->interactionChanges(), &MkContentChangeNotifier::changed);
    view->refreshDocumentViewModel(MkDocumentChanges());
    EXPECT_EQ(view->caretGeometryGeneration(), generation);
    EXPECT_EQ(view->rootNodeView()->nodeViewCount(), views);
    EXPECT_EQ(view->rootNodeView()->maybeGetNodeView(blocks.at(0)->id()), first);
    EXPECT_EQ(whole.count(), 0);
    EXPECT_EQ(overlays.count(), 1);
    EXPECT_FALSE(view->localRefresh());
}

TEST_F(DocumentViewRefreshTest, TypingNotifiesOnlyTheEditedBlock)
{
    open(mkViewParagraphs(100));
    realize(40);
    const MkNode::Ptr block = blocks.at(40);
    // The spy also makes this block one with a listener. An edit in a block nobody listens to is
    // reported to the whole view instead, so the spies must exist before the edit.
    QSignalSpy blockSpy(&view->topBlockContentChangesFor(*block), &MkContentChangeNotifier::changed);
    QSignalSpy sectionSpy(&view->sectionContentChangesFor(*block->parent()),
                          &MkContentChangeNotifier::changed);
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    const qint64 revision = view->viewRevision();
    settle();
    typeInto(40, QStringLiteral("x"));
    refresh();
    EXPECT_EQ(blockSpy.count(), 1);
    EXPECT_EQ(sectionSpy.count(), 0);
    EXPECT_EQ(whole.count(), 0);
    // The view revision goes up with whole-view notifications only, so an edit reported to one
    // block leaves it alone.
    EXPECT_EQ(view->viewRevision(), revision);
}

TEST_F(DocumentViewRefreshTest, PastingParagraphsIntoASectionNotifiesTheSectionOnly)
{
    open(mkViewParagraphs(100));
    realize(40);
    realize(41);
    const MkNode::Ptr block = blocks.at(40);
    MkNode &section = *block->parent();
    QSignalSpy firstSpy(&view->topBlockContentChangesFor(*block), &MkContentChangeNotifier::changed);
    QSignalSpy secondSpy(&view->topBlockContentChangesFor(*blocks.at(41)),
                         &MkContentChangeNotifier::changed);
    QSignalSpy sectionSpy(&view->sectionContentChangesFor(section),
                          &MkContentChangeNotifier::changed);
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    settle();
    // The first free place after block 40. Each pasted node goes one index further, which keeps
    // the order one, two, three in front of block 41.
    const qsizetype at = section.indexOfChild(*block) + 1;
    const QList<MkNode::Ptr> pasted = parsed(QStringLiteral("one\n\ntwo\n\nthree"));
    for (qsizetype index = 0; index < pasted.size(); ++index) {
        section.insertChildAt(at + index, pasted.at(index));
    }
    refresh();
    // Three insertions in one change set add up to a single section notification.
    EXPECT_EQ(sectionSpy.count(), 1);
    EXPECT_EQ(firstSpy.count(), 0);
    EXPECT_EQ(secondSpy.count(), 0);
    EXPECT_EQ(whole.count(), 0) << "the section rebuilds, not the view";
    for (const MkNode::Ptr &paragraph : pasted) {
        EXPECT_TRUE(view->rootNodeView()->hasNodeView(paragraph->id()));
    }
}

TEST_F(DocumentViewRefreshTest, AnInlineNodeInsideAnAttachedParagraphComesWithItsParagraph)
{
    open(mkViewParagraphs(10));
    // Drops the changes of opening, so that the change set below holds the pasted paragraph and
    // nothing else.
    settle();
    const QList<MkNode::Ptr> pasted = parsed(QStringLiteral("new *emphasis* here"));
    ASSERT_EQ(pasted.size(), 1);
    const MkNode::Ptr paragraph = pasted.at(0);
    ASSERT_TRUE(paragraph->hasChildren());
    blocks.at(2)->parent()->insertChildAt(3, paragraph);
    // Taken after the insertion and before the refresh, so the difference later on is what the
    // refresh created.
    const qsizetype before = view->rootNodeView()->nodeViewCount();
    refresh();
    const MkNodeView::Ptr paragraphView = view->rootNodeView()->maybeGetNodeView(paragraph->id());
    ASSERT_TRUE(paragraphView);
    // Text runs and links get their views when asked for, not with the paragraph.
    qsizetype subtree = 0;
    // Held in a std::function because the lambda calls itself. The paragraph counts as one, each
    // descendant that is not an inline text kind adds one, and inline text adds nothing.
    const std::function<void(const MkNode &)> count = [&](const MkNode &node) {
        subtree += isMkInlineTextKind(node.nodeKind()) ? 0 : 1;
        for (const MkNode::Ptr &child : node.children()) {
            count(*child);
        }
    };
    count(*paragraph);
    EXPECT_EQ(view->rootNodeView()->nodeViewCount(), before + subtree);
    // The inline views are the paragraph's own children.
    const QList<MkNodeView::Ptr> children = paragraphView->childViews();
    ASSERT_FALSE(children.isEmpty());
    EXPECT_EQ(children.at(0), view->rootNodeView()->maybeGetNodeView(paragraph->childAt(0)->id()));
}

TEST_F(DocumentViewRefreshTest, ANodeAttachedUnderAHiddenTopBlockGetsNoView)
{
    document = MkDocument::fromMarkdown(mkViewParagraphs(5), std::nullopt);
    QList<MkNode::Ptr> top;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
         block = nextTopBlockNode(*block)) {
        top.append(block);
    }
    // Built by hand because the scope has to be given to the view model at construction. The ids
    // in the set name blocks to leave out: block 1 is listed and is then asserted to be outside
    // the scope.
    viewModel = std::make_unique<MkDocumentViewModel>(
        nullptr, *document, MkDocumentScope(QSet<QString>{top.at(0)->id(), top.at(1)->id()}),
        MkDocumentSpellChecker{std::make_shared<MkNoSpellCheckService>(), {}});
    MkDocumentViewCallbacks callbacks;
    callbacks.clock = &clock;
    view = std::make_unique<MkDocumentView>(*document, *viewModel, std::move(callbacks));
    blocks = top;
    const auto hidden = richBlock(1);
    ASSERT_FALSE(viewModel->rootNodeViewModel().isNodeInScope(*hidden));
    // The run is attached after this, so it is the only change the refresh sees, and its top block
    // is out of scope.
    settle();
    auto run = std::make_shared<MkInlineTextNode>(createNodeId(), QStringLiteral(" more"));
    hidden->addChild(run);
    refresh();
    EXPECT_FALSE(view->rootNodeView()->hasNodeView(run->id()));
    EXPECT_FALSE(view->rootNodeView()->hasNodeView(hidden->id()));
}

TEST_F(DocumentViewRefreshTest, ANodeAttachedInsideAnUnrealisedBlockRealisesTheBlock)
{
    open(mkViewParagraphs(100));
    const auto block = richBlock(70);
    // The precondition of the test: block 70 has no views yet, so a view for the new run would
    // have no realised block to belong to.
    ASSERT_FALSE(view->lazyViewport().isTopBlockRealized(*block));
    settle();
    auto run = std::make_shared<MkInlineTextNode>(createNodeId(), QStringLiteral(" more"));
    block->addChild(run);
    EXPECT_NO_THROW(refresh());
    // The edited block is shown as it is now, and the lazy viewport keeps account of it.
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(block->id()));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(run->id()));
    EXPECT_TRUE(view->lazyViewport().isTopBlockRealized(*block));
}

TEST_F(DocumentViewRefreshTest, AMovedBlockUnderAnUnrealisedTopBlockLosesItsViews)
{
    QString markdown = mkViewParagraphs(60);
    markdown += QStringLiteral("> quoted\n\n");
    open(markdown);
    realize(20);
    const MkNode::Ptr moved = blocks.at(20);
    const MkNode::Ptr quote = blocks.last();
    // The quote has to be read from its source before it can take a child. Reading it creates
    // nodes but does not realise it, as the next assertion shows.
    document->ensureNodeMaterialized(*quote);
    ASSERT_FALSE(view->lazyViewport().isTopBlockRealized(*quote));
    ASSERT_TRUE(view->rootNodeView()->hasNodeView(moved->id()));
    settle();
    // Removing and adding the same node within one change set is recorded as a move, which the
    // assertion on movedNodeIds() confirms.
    moved->removeFromParent();
    quote->addChild(moved);
    const MkDocumentChanges changes = document->root()->takeChanges();
    ASSERT_TRUE(changes.movedNodeIds().contains(moved->id()));
    view->refreshDocumentViewModel(changes);
    // The block had views in its old place. Its new top block is not realised, so keeping them
    // would leave views under a block that has none.
    EXPECT_FALSE(view->rootNodeView()->hasNodeView(moved->id()));
}

TEST_F(DocumentViewRefreshTest, DetachingTheComposedNodeEndsTheCompositionQuietly)
{
    open(mkViewParagraphs(8));
    view->setEditable(true);
    realize(2);
    realize(4);
    placeCaret(at(2, 1));
    ASSERT_TRUE(view->updateImeComposition(MkImeEditingValue{QStringLiteral("x"), {}, 1, 1}));
    // The caret leaves the composed block, so that removing block 2 takes away the composition's
    // node and not the caret's as well.
    placeCaret(at(3, 1));
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    QSignalSpy overlays(&view->interactionChanges(), &MkContentChangeNotifier::changed);

    // The same edit away from the composition gives the notifications of a refresh.
    settle();
    // This removal is the yardstick: it leaves the composition alone, and its notification counts
    // are stored for the comparison below.
    blocks.at(4)->removeFromParent();
    refresh();
    ASSERT_TRUE(view->imeComposition());
    const qsizetype refreshWhole = whole.count();
    const qsizetype refreshOverlays = overlays.count();

    settle();
    blocks.at(2)->removeFromParent();
    refresh();
    EXPECT_FALSE(view->imeComposition());
    EXPECT_FALSE(view->rootNodeView()->imeComposition());
    // The spies keep counting across both refreshes. If the first gave one notification, the total
    // must now be two; a third would come from ending the composition.
    EXPECT_EQ(whole.count(), 2 * refreshWhole);
    EXPECT_EQ(overlays.count(), 2 * refreshOverlays);
}

TEST_F(DocumentViewRefreshTest, DetachingTheAnchorBlockMakesTheUsersViewportTheAnchor)
{
    open(mkViewParagraphs(10));
    view->viewportAnchorCorrection().setProgrammaticBlockAnchor(blocks.at(4)->id(), 100, 16);
    settle();
    blocks.at(4)->removeFromParent();
    refresh();
    // The anchor's block is gone, so the correction must fall back to the user's own viewport and
    // forget the id.
    EXPECT_EQ(view->viewportAnchorCorrection().kind(), MkViewportAnchorKind::userViewport);
    EXPECT_FALSE(view->viewportAnchorCorrection().anchorNodeId());
}

TEST_F(DocumentViewRefreshTest, AFullRebuildFindsTheMatchesAgainWithTheSameFlags)
{
    open(mkViewParagraphs(8, QStringLiteral("Word word")));
    // Each paragraph contains "Word word". With case and whole words respected only the
    // capitalised one matches, which gives 8 matches in 8 paragraphs.
    view->updateSearchQuery(QStringLiteral("Word"), 2, true, true);
    const MkDocumentRootNodeViewModel &before = viewModel->rootNodeViewModel();
    ASSERT_EQ(before.activeSearchMatchIndex(), 2);
    // Copied before the rebuild, which replaces the root view model. After that only the address
    // of `before` is used.
    const qsizetype matches = before.searchMatchCount();
    ASSERT_EQ(matches, 8);
    view->refreshDocumentViewModel();
    const MkDocumentRootNodeViewModel &after = viewModel->rootNodeViewModel();
    EXPECT_NE(&after, &before);
    EXPECT_EQ(after.searchQuery(), QStringLiteral("Word"));
    EXPECT_TRUE(after.caseSensitive());
    EXPECT_TRUE(after.wholeWord());
    EXPECT_EQ(after.searchMatchCount(), matches);
    EXPECT_EQ(after.activeSearchMatchIndex(), 2);
}

TEST_F(DocumentViewRefreshTest, AThrowingListenerIsLoggedAndTheLocalFlagCleared)
{
    open(mkViewParagraphs(3));
    bool sawLocal = false;
    const QMetaObject::Connection connection =
        QObject::connect(viewModel.get(), &MkDocumentViewModel::changed, [&] {
            // The flag is read before the throw, so the test can tell that the listener ran during
            // a local refresh.
            sawLocal = view->localRefresh();
            throw std::runtime_error("listener failed");
        });
    settle();
    typeInto(1, QStringLiteral("y"));
    EXPECT_NO_THROW(refresh());
    EXPECT_TRUE(sawLocal);
    // The flag must be reset on the path through the exception too, or later notifications would
    // pass for local ones.
    EXPECT_FALSE(view->localRefresh());
    // The lambda refers to a local variable and throws each time it runs, so it must not stay
    // connected to a view model that outlives the test body.
    QObject::disconnect(connection);
}

TEST_F(DocumentViewRefreshTest, OneKeystrokeInAHugeNoteTouchesTheEditedBlockOnly)
{
    open(mkViewParagraphs(100000));
    // Two neighbours in the middle of the note: one is edited, the other shows whether the refresh
    // reaches past the edited block.
    realize(50000);
    realize(50001);
    const MkNode::Ptr edited = blocks.at(50000);
    const MkNode::Ptr neighbour = blocks.at(50001);
    QSignalSpy editedSpy(&view->topBlockContentChangesFor(*edited), &MkContentChangeNotifier::changed);
    QSignalSpy neighbourSpy(&view->topBlockContentChangesFor(*neighbour),
                            &MkContentChangeNotifier::changed);
    QSignalSpy sectionSpy(&view->sectionContentChangesFor(*edited->parent()),
                          &MkContentChangeNotifier::changed);
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    const MkNodeView::Ptr neighbourView = view->rootNodeView()->maybeGetNodeView(neighbour->id());
    // The view count, the section count and the height are stored before the edit; any rebuild of
    // a wider part would have to show in one of them or in the neighbour's view.
    const qsizetype views = view->rootNodeView()->nodeViewCount();
    const qsizetype sections = view->lazyViewport().metrics().sectionCount();
    const double height = view->lazyViewport().metrics().estimatedDocumentHeight();
    settle();
    typeInto(50000, QStringLiteral("z"));
    refresh();
    EXPECT_EQ(editedSpy.count(), 1);
    EXPECT_EQ(neighbourSpy.count(), 0);
    EXPECT_EQ(sectionSpy.count(), 0);
    EXPECT_EQ(whole.count(), 0);
    EXPECT_EQ(view->rootNodeView()->nodeViewCount(), views) << "nothing created or evicted";
    EXPECT_EQ(view->rootNodeView()->maybeGetNodeView(neighbour->id()), neighbourView);
    EXPECT_EQ(view->lazyViewport().metrics().sectionCount(), sections);
    EXPECT_NEAR(view->lazyViewport().metrics().estimatedDocumentHeight(), height, 0.5);
}

} // namespace
