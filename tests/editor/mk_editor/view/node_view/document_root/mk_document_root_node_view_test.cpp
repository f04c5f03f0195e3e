/*
 * Exercises the document root's registry of node views and the position queries that run through
 * it. Opening a document creates view models and views, with blocks realized at once or on
 * request; a layout then gives text layouts to the blocks that have views. Queries for clicks,
 * carets, selection sides and vertical moves use those layouts, and for blocks without one the
 * registered lazy preview bounds. Further tests cover eviction, release and rebuilding of views,
 * and the callbacks they take from the root. Geometry is read after layOut(), since positions do
 * not exist before it.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_markdown.h"
#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/document_root/mk_section_node_view.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

class DocumentRootNodeViewTest : public testing::Test, public MkNodeViewTreeFixture
{
protected:
    // Several tests turn pixel positions into character offsets, so they need the pinned font. A
    // failed assertion in SetUp keeps the test body from running with other glyph widths.
    void SetUp() override { ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans"; }

    MkNode::Ptr firstChildOfKind(const MkNode &parent, MkNodeKind kind) const
    {
        MkNode::Ptr found;
        // The walk hands out plain references, so the owning pointer is looked up by id from the
        // root. The first match in walk order is kept, and the result is null when the kind does
        // not occur; callers that depend on it assert this.
        const_cast<MkNode &>(parent).forEachInSubtree([&](MkNode &node) {
            if (!found && node.nodeKind() == kind)
                found = document->root()->nodeById(node.id());
        });
        return found;
    }
};

TEST_F(DocumentRootNodeViewTest, AnUnrealisedIdIsAStateErrorNamingIt)
{
    // With the last argument false the blocks are left unrealized, so the ids are known to the
    // document but have no view yet.
    open(QStringLiteral("one\n\ntwo"), {}, false);
    const QString id = blocks.at(1)->id();
    EXPECT_FALSE(rootView->hasNodeView(id));
    try {
        // A missing view is reported by an exception and not by null, so callers that may meet
        // unrealized blocks have to ask hasNodeView() or maybeGetNodeView() first.
        rootView->getNodeView(id);
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No node view found for node \"%1\".").arg(id));
    }
    // The base class's child lookup fails the same way.
    EXPECT_THROW(rootView->childViews(), MkStateException);
}

TEST_F(DocumentRootNodeViewTest, RegisteringAgainReplacesOnlyTheViewModel)
{
    open(QStringLiteral("one"));
    layOut();
    const MkNode::Ptr block = blocks.at(0);
    // The view, its render state, its key and its text layout are all remembered here, since each
    // must be the identical object after the second registration. Replacing one of them would lose
    // the block's laid-out state.
    const MkNodeView::Ptr view = rootView->getNodeView(block->id());
    MkNodeRenderState *state = &view->renderState();
    const std::shared_ptr<MkNodeBox> key = state->key();
    const auto layout = layoutOf(*block);
    ASSERT_TRUE(layout);

    // The old model is unregistered first so that the next call makes a new one; the ASSERT_NE
    // below confirms that there really is something to replace.
    rootViewModel->unregisterNodeViewModel(block->id());
    createAndRegisterNodeViewModel(*rootViewModel, block);
    const MkNodeViewModel::Ptr fresh = rootViewModel->getNodeViewModel(block->id());
    ASSERT_NE(fresh, view->viewModel());
    createAndRegisterNodeView(*rootView, block, callbacks);

    EXPECT_EQ(rootView->getNodeView(block->id()), view);
    EXPECT_EQ(view->viewModel(), fresh);
    EXPECT_EQ(&view->renderState(), state);
    EXPECT_EQ(view->renderState().key(), key);
    // Another layout pass shows that the new view model does not lead to a new text layout object
    // either.
    layOut();
    EXPECT_EQ(layoutOf(*block), layout);
}

TEST_F(DocumentRootNodeViewTest, EvictingTheActiveScratchBoardsBlockClearsAndDisposesIt)
{
    open(QStringLiteral("```\ncode\n```\n\nafter"));
    const MkNode::Ptr codeBlock = blocks.at(0);
    auto codeView = std::dynamic_pointer_cast<MkCodeBlockNodeView>(
        rootView->getNodeView(codeBlock->id()));
    ASSERT_TRUE(codeView);
    const std::shared_ptr<ScratchBoardController> controller = codeView->scratchBoardController();
    EXPECT_TRUE(controller->showGrid());
    EXPECT_EQ(controller->penColor(), 0xFF111111u);
    EXPECT_EQ(controller->penWidth(), 3.0);

    rootView->setActiveScratchBoardController(*codeBlock, controller);
    // Making a board active notifies under the root's id, not the code block's, because it is the
    // root that holds the active board.
    EXPECT_EQ(notified, QStringList{document->root()->id()}); // the root asked for a rebuild
    // The ids are gathered as strings before the eviction, so that the registry can be asked both
    // by id and by node afterwards.
    const QList<QString> subtree = [&] {
        QList<QString> ids;
        codeBlock->forEachInSubtree([&](MkNode &node) { ids.append(node.id()); });
        return ids;
    }();
    codeBlock->forEachInSubtree([&](MkNode &node) {
        EXPECT_TRUE(rootView->hasNodeView(node)) << node.id().toStdString();
    });

    // Eviction does more than drop registry entries: the active board and its node id are cleared,
    // the controller is disposed although this test still holds a pointer to it, and the evicted
    // view loses its link to the root.
    rootView->evictNodeViewSubtree(*codeBlock);
    EXPECT_FALSE(rootView->activeScratchBoardController());
    EXPECT_FALSE(rootView->activeScratchBoardNodeId());
    EXPECT_TRUE(controller->isDisposed());
    EXPECT_EQ(codeView->rootView(), nullptr);
    for (const QString &id : subtree)
        EXPECT_FALSE(rootView->hasNodeView(id)) << id.toStdString();
    codeBlock->forEachInSubtree([&](MkNode &node) {
        EXPECT_FALSE(rootView->hasNodeView(node)) << node.id().toStdString();
    });
    // The neighbouring block stays registered, which shows that the eviction is limited to the
    // named subtree.
    EXPECT_TRUE(rootView->hasNodeView(blocks.at(1)->id()));
    EXPECT_TRUE(rootView->hasNodeView(*blocks.at(1)));

    // Nothing registered under the subtree any more: evicting again changes nothing.
    const qsizetype count = rootView->nodeViewCount();
    rootView->evictNodeViewSubtree(*codeBlock);
    EXPECT_EQ(rootView->nodeViewCount(), count);
}

TEST_F(DocumentRootNodeViewTest, ARebuildRequestOfAnEvictedViewAsksNothing)
{
    open(QStringLiteral("one"));
    const MkNodeView::Ptr view = rootView->getNodeView(blocks.at(0)->id());
    // The function is fetched while the view is registered and called again after its removal. A
    // control can hold such a callback longer than the view lives in the registry, so the late
    // call must do nothing; the count stays at 1.
    const std::function<void()> request = view->requestRebuild();
    request();
    EXPECT_EQ(notified, QStringList{blocks.at(0)->id()});
    rootView->removeNodeView(blocks.at(0)->id());
    request();
    EXPECT_EQ(notified.size(), 1);
}

TEST_F(DocumentRootNodeViewTest, ReleasingABlocksLaidOutTextKeepsItsViewsAndItsAnswers)
{
    open(QStringLiteral("one two three\n\nfour"));
    layOut();
    // The same layout objects are compared after the release. What is let go is the text laid out
    // inside them, not the objects or the views around them.
    const auto first = layoutOf(*blocks.at(0));
    const auto second = layoutOf(*blocks.at(1));
    ASSERT_TRUE(first && second);
    const std::optional<QRectF> caret = first->getCaretRect(4);
    ASSERT_TRUE(caret);
    ASSERT_TRUE(first->holdsLaidOutText());

    rootView->releaseLaidOutTextIn(*blocks.at(0));
    EXPECT_FALSE(first->holdsLaidOutText());
    EXPECT_TRUE(second->holdsLaidOutText()) << "only the named block lets go";
    EXPECT_TRUE(rootView->hasNodeView(blocks.at(0)->id()));
    EXPECT_EQ(layoutOf(*blocks.at(0)), first);
    // Asking for the caret lays the text out again on demand. Equal rectangles show that the
    // inputs were kept, and the layout holds its text once more from here on.
    EXPECT_EQ(first->getCaretRect(4), caret) << "laid out again from the same inputs";
    EXPECT_TRUE(first->holdsLaidOutText());
}

TEST_F(DocumentRootNodeViewTest, ABlockThatNoTreeShowsLetsGoOfItsBoxesAndIsBuiltAgainTheSame)
{
    // Six top blocks of different kinds: heading, paragraph, list, table, code block and quote.
    // Each kind builds its boxes in its own way, so each has to show that it can let go and
    // rebuild.
    open(QStringLiteral("# Title\n\none two three\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\n"
                        "```\ncode\n```\n\n> quoted"));
    layOut();
    ASSERT_EQ(blocks.size(), 6);
    struct Caret
    {
        MkNode::Ptr node;
        QRectF rect;
    };
    QList<Caret> carets;
    for (const MkNode::Ptr &block : std::as_const(blocks)) {
        block->forEachInSubtree([&](MkNode &each) {
            // Nodes without a layout of their own, such as the list around its items, are skipped.
            // For the others the caret at offset 1 serves as a sample of the geometry to compare
            // later.
            if (const auto layout = layoutOf(each))
                carets.append({document->root()->nodeById(each.id()), layout->getCaretRect(1).value()});
        });
    }
    ASSERT_GE(carets.size(), 10) << "the heading, a paragraph, two items, four cells, the code, the quote";

    // While a tree still shows the blocks, the request is refused with false and changes nothing,
    // so a caller can try it without knowing whether a block is on screen.
    for (const MkNode::Ptr &block : std::as_const(blocks))
        EXPECT_FALSE(rootView->releaseBuiltBoxesIn(*block)) << "still shown: " << block->id().toStdString();
    for (const Caret &caret : std::as_const(carets))
        EXPECT_TRUE(layoutOf(*caret.node)) << "a shown block keeps its layouts";

    // The sections' boxes held the blocks' boxes.
    box->detachRoot();
    // The order runs from the outside in: first the root box, then the boxes the sections built,
    // and only then can the blocks' boxes be released, as nothing holds them any longer.
    box.reset();
    for (const MkNode::Ptr &section : document->root()->children())
        rootView->getNodeView(section->id())->releaseBuiltBoxes();
    for (const MkNode::Ptr &block : std::as_const(blocks)) {
        EXPECT_TRUE(rootView->releaseBuiltBoxesIn(*block));
        block->forEachInSubtree([&](MkNode &each) {
            // The views outlive their boxes. This is the difference from an eviction, after which
            // the lookup itself would fail.
            const MkNodeView::Ptr view = rootView->maybeGetNodeView(each.id());
            ASSERT_TRUE(view) << "the views stay registered";
            EXPECT_FALSE(view->builtBox());
            EXPECT_FALSE(layoutOf(each));
        });
    }

    // A new layout builds the boxes again from the views that were kept, and every sampled caret
    // must come out where it was.
    layOut();
    for (const Caret &caret : std::as_const(carets)) {
        const auto layout = layoutOf(*caret.node);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->getCaretRect(1), caret.rect) << caret.node->id().toStdString();
    }
}

TEST_F(DocumentRootNodeViewTest, ViewsUseTheRootsCallbacksUntilOneIsGivenItsOwn)
{
    QStringList asked;
    // The callback is set before open() because views receive their callbacks when they are made.
    callbacks.spellCheckSuggestions = [&asked](const QString &word) {
        asked.append(word);
        return QStringList{QStringLiteral("root")};
    };
    open(QStringLiteral("one\n\ntwo"));
    const MkNodeView::Ptr first = rootView->getNodeView(blocks.at(0)->id());
    const MkNodeView::Ptr second = rootView->getNodeView(blocks.at(1)->id());
    ASSERT_TRUE(first->spellCheckSuggestions());
    EXPECT_EQ(first->spellCheckSuggestions()(QStringLiteral("a")), QStringList{QStringLiteral("root")});
    EXPECT_EQ(asked, QStringList{QStringLiteral("a")});

    // The first view gets its own function; the second view and the root go on answering "root",
    // so the setting is not shared between them.
    first->setSpellCheckSuggestions([](const QString &) { return QStringList{QStringLiteral("own")}; });
    EXPECT_EQ(first->spellCheckSuggestions()(QStringLiteral("b")), QStringList{QStringLiteral("own")});
    EXPECT_EQ(second->spellCheckSuggestions()(QStringLiteral("c")), QStringList{QStringLiteral("root")});
    EXPECT_EQ(rootView->spellCheckSuggestions()(QStringLiteral("d")), QStringList{QStringLiteral("root")});
    // A setting on the root after its views were made leaves theirs as they were.
    rootView->setSpellCheckSuggestions({});
    // Clearing the root's callback does not reach the second view, which got its own when it was
    // created. Changing the root later therefore does not update views that already exist.
    EXPECT_FALSE(rootView->spellCheckSuggestions());
    EXPECT_TRUE(second->spellCheckSuggestions());
    // Each view still asks to be rebuilt under its own id.
    second->requestRebuild()();
    EXPECT_EQ(notified, QStringList{blocks.at(1)->id()});
}

TEST_F(DocumentRootNodeViewTest, HiddenBlocksGetNoViewsWhileSectionsAlwaysHaveOne)
{
    open(QStringLiteral("one\n\ntwo\n\nthree"), {}, false);
    // The scope names the first block as hidden. Models and views are created again with it,
    // replacing the ones from open(), since the scope is handed over at creation.
    const MkDocumentScope scope({blocks.at(0)->id()});
    rootViewModel = createNodeViewModels(document->root(), document->nodeMaterializer(), {}, scope);
    rootView = createNodeViews(document->root(), rootViewModel, callbacks);
    // Realizing is tried on the hidden block too, which must leave it without a view and raise no
    // error.
    for (const MkNode::Ptr &block : blocks)
        realizeBlock(block);

    EXPECT_FALSE(rootView->hasNodeView(blocks.at(0)->id()));
    EXPECT_TRUE(rootView->hasNodeView(blocks.at(1)->id()));
    MkNode *section = blocks.at(1)->parent();
    ASSERT_TRUE(section && section->isSectionNode());
    const auto sectionView = rootView->getNodeView(section->id());
    EXPECT_TRUE(std::dynamic_pointer_cast<MkSectionNodeView>(sectionView));
    // Even the direct subtree call leaves a hidden block alone.
    createAndRegisterNodeViewSubtree(*rootView, blocks.at(0), callbacks);
    EXPECT_FALSE(rootView->hasNodeView(blocks.at(0)->id()));

    QStringList shown;
    // The section lists two views for its three blocks; the hidden one is left out without a gap
    // or a null entry.
    for (const auto &child : sectionView->childViews())
        shown.append(child->nodeId());
    EXPECT_EQ(shown, (QStringList{blocks.at(1)->id(), blocks.at(2)->id()}));
}

TEST_F(DocumentRootNodeViewTest, SectionChildViewsSkipUnrealisedBlocksWithoutAnError)
{
    open(QStringLiteral("one\n\ntwo\n\nthree"), {}, false);
    // Only the middle block is realized. The section's child lookup passes over the missing
    // neighbours, unlike the root's childViews(), which throws.
    realizeBlock(blocks.at(1));
    MkNode *section = blocks.at(1)->parent();
    ASSERT_TRUE(section);
    QStringList shown;
    for (const auto &child : rootView->getNodeView(section->id())->childViews())
        shown.append(child->nodeId());
    EXPECT_EQ(shown, QStringList{blocks.at(1)->id()});
}

TEST_F(DocumentRootNodeViewTest, APointInAPreviewResolvesThereBeforeAnyRealisedBlock)
{
    // The first block is realized and laid out, so an ordinary text layout could answer for the
    // same point. The preview has to win, as it is what the user sees there.
    open(QStringLiteral("realised text\n\npreviewed block"), {}, false);
    realizeBlock(blocks.at(0));
    layOut();
    // The preview is registered on top of the realised block's area.
    rootView->registerLazyPreviewBounds(blocks.at(1), QRectF(0, 0, 200, 40));
    const auto position = rootView->getTextLayoutPositionNearestToGlobalOffset({20, 10});
    ASSERT_TRUE(position);
    EXPECT_EQ(position->node(), blocks.at(1));
    // Preview positions count in Markdown, because a block without a text layout has no display
    // text to count in.
    EXPECT_EQ(position->offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(position->offset(), 2); // round(20 / 9.9)
}

TEST_F(DocumentRootNodeViewTest, PreviewClicksFollowTheTypographyTheDocumentIsBuiltWith)
{
    open(QStringLiteral("one\n\ntwo words here and more"));
    const QPointF click(100, 110);
    rootView->registerLazyPreviewBounds(blocks.at(1), QRectF(0, 100, 400, 60));
    // The preview starts at x = 0 with characters 9.9 px wide, so x = 100 gives 100 / 9.9 = 10.1,
    // rounded to 10.
    EXPECT_EQ(rootView->lazyPreviewPositions().positionAtGlobalOffset(click)->offset(), 10);
    MkNodeBuildContext large;
    large.typography = large.typography.scale(2);
    // Building the root is what hands the new typography to the preview positions; the bounds are
    // not registered again. With characters of 19.8 px the same point gives 5.05, rounded to 5.
    rootView->build(large);
    // Characters twice as wide: the same point is half as far into the text.
    EXPECT_EQ(rootView->lazyPreviewPositions().positionAtGlobalOffset(click)->offset(), 5);
}

TEST_F(DocumentRootNodeViewTest, ABlockWithoutTextLayoutsResolvesThroughItsPreviewRegistration)
{
    // A quote that holds nothing but a thematic break has no text layout, so the ordinary search
    // has nothing to offer, as the assertion below confirms.
    open(QStringLiteral("> ---"));
    layOut();
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_FALSE(rootView->isInsideTextNodeBounds({10, 5}));
    rootView->registerLazyPreviewBounds(blocks.at(0), QRectF(0, 0, 200, 30));
    // Below the registration: the nearest block is the one the preview stands for.
    const auto position = rootView->getTextLayoutPositionNearestToGlobalOffset({30, 50});
    ASSERT_TRUE(position);
    EXPECT_EQ(position->node(), blocks.at(0));
    EXPECT_EQ(position->offsetSpace(), OffsetSpace::markdown);
    const QString text = *lazyPreviewMarkdown(*blocks.at(0));
    // The point is 20 px below the registered area, so the result is the end of the preview's
    // text, whatever column x = 30 would have given.
    EXPECT_EQ(position->offset(), text.size());
}

TEST_F(DocumentRootNodeViewTest, TextBoxesExcludeTheirRightAndBottomEdges)
{
    open(QStringLiteral("a paragraph"));
    layOut(300);
    const QRectF box = boundsOf(*blocks.at(0));
    // The middle height is used for the left and right checks, so that the top and bottom edges
    // cannot affect them.
    const double y = box.center().y();
    // The box is half open: left and top belong to it, right and bottom do not, and half a pixel
    // inside them does. Two boxes that share an edge therefore never both claim a point on it.
    EXPECT_TRUE(rootView->isInsideTextNodeBounds({box.left(), box.top()}));
    EXPECT_TRUE(rootView->isInsideTextNodeBounds({box.right() - 0.5, y}));
    EXPECT_FALSE(rootView->isInsideTextNodeBounds({box.right(), y}));
    EXPECT_FALSE(rootView->isInsideTextNodeBounds({box.center().x(), box.bottom()}));
    EXPECT_TRUE(rootView->isInsideTextNodeBounds({box.center().x(), box.bottom() - 0.5}));
}

TEST_F(DocumentRootNodeViewTest, ATableRowDecidesTheSideByItsCellsExtent)
{
    open(QStringLiteral("| a | b |\n|---|---|\n| c | d |"));
    layOut(400);
    const MkNode::Ptr table = blocks.at(0);
    QList<MkNode::Ptr> cells;
    table->forEachInSubtree([&](MkNode &node) {
        if (node.nodeKind() == MkNodeKind::TableCell)
            cells.append(document->root()->nodeById(node.id()));
    });
    ASSERT_EQ(cells.size(), 4);
    // Cells are listed row by row, so indexes 2 and 3 are "c" and "d", the first and last cells of
    // the body row.
    const QRectF first = boundsOf(*cells.at(2));
    const QRectF last = boundsOf(*cells.at(3));
    const double y = first.center().y();
    // Whichever cell holds the position, the row's extent decides.
    for (const MkNode::Ptr &cell : {cells.at(2), cells.at(3)}) {
        const DocumentPosition position(cell, TextNodePosition(0));
        // One pixel left of "c" is ahead and one pixel right of "d" is behind, for a position in
        // either cell. A point within "d" counts as inside even when the position is in "c",
        // because the row is judged as a whole.
        EXPECT_EQ(rootView->selectionBoundarySideForPosition(position, {first.left() - 1, y}),
                  MkSelectionBoundarySide::ahead);
        EXPECT_EQ(rootView->selectionBoundarySideForPosition(position, {last.right() + 1, y}),
                  MkSelectionBoundarySide::behind);
        EXPECT_EQ(rootView->selectionBoundarySideForPosition(position, {last.left() + 1, y}),
                  MkSelectionBoundarySide::inside);
    }
    // Without a position there is nothing to compare with, and the neutral answer is "inside".
    EXPECT_EQ(rootView->selectionBoundarySideForPosition(std::nullopt, {0, 0}),
              MkSelectionBoundarySide::inside);
}

TEST_F(DocumentRootNodeViewTest, AParagraphsSideFollowsItsLinesVisibleRange)
{
    open(QStringLiteral("short"));
    layOut(400);
    const auto layout = layoutOf(*blocks.at(0));
    const QRectF box = boundsOf(*blocks.at(0));
    // The line's own width is needed because a paragraph's box can be wider than its text. A point
    // 20 px past the last glyph is already behind the line, even though it may still lie within
    // the box.
    const MkLineMetrics line = layout->textPainter().lineMetrics().first();
    const DocumentPosition position(blocks.at(0), TextNodePosition(1));
    const double y = box.center().y();
    EXPECT_EQ(rootView->selectionBoundarySideForPosition(position,
                                                         {box.left() + line.width + 20, y}),
              MkSelectionBoundarySide::behind);
    EXPECT_EQ(rootView->selectionBoundarySideForPosition(position, {box.left() + 1, y}),
              MkSelectionBoundarySide::inside);
}

TEST_F(DocumentRootNodeViewTest, AMarkdownCaretInAListMarkerClampsToTheInlineStart)
{
    open(QStringLiteral("- item"));
    layOut();
    const MkNode::Ptr item = firstChildOfKind(*blocks.at(0), MkNodeKind::ListItem);
    ASSERT_TRUE(item);
    // The marker "- " takes up Markdown offsets 0 and 1 but is not part of the display text.
    // Offset 1 would map to -1, so it is clamped to the start of the text at 0.
    const auto inMarker = rootView->getTextLayoutPosition(
        DocumentPosition(item, TextNodePosition(1), MkPositionAffinity::downstream,
                         OffsetSpace::markdown));
    ASSERT_TRUE(inMarker);
    EXPECT_EQ(inMarker->displayOffset, 0);
    EXPECT_EQ(inMarker->view->nodeId(), item->id());
    // Past the marker the two spaces differ by its length: Markdown offset 4 less 2 gives display
    // offset 2, between "it" and "em".
    const auto inText = rootView->getTextLayoutPosition(
        DocumentPosition(item, TextNodePosition(4), MkPositionAffinity::downstream,
                         OffsetSpace::markdown));
    ASSERT_TRUE(inText);
    EXPECT_EQ(inText->displayOffset, 2);
    EXPECT_TRUE(rootView->getCaretRect(DocumentPosition(item, TextNodePosition(4),
                                                        MkPositionAffinity::downstream,
                                                        OffsetSpace::markdown)));
}

TEST_F(DocumentRootNodeViewTest, SelectionGesturesGetMarkdownPositionsCountingTheListMarker)
{
    open(QStringLiteral("- item text"));
    layOut();
    const MkNode::Ptr item = firstChildOfKind(*blocks.at(0), MkNodeKind::ListItem);
    const auto layout = layoutOf(*item);
    // The caret rectangle at display offset 4, just after "item", gives a point whose nearest text
    // position is known. The shift of 0.2 px keeps it from lying exactly on the boundary without
    // bringing it nearer to another one.
    const QRectF caret = *layout->getCaretRect(4);
    const auto position
        = rootView->getSelectionTextLayoutPositionNearestToGlobalOffset(caret.center() + QPointF(0.2, 0));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->node(), item);
    EXPECT_EQ(position->offsetSpace(), OffsetSpace::markdown);
    // Selections count in the item's Markdown, so the two characters of the marker are added and 4
    // becomes 6.
    EXPECT_EQ(position->offset(), 4 + QStringLiteral("- ").size());
}

TEST_F(DocumentRootNodeViewTest, AControlTakingAPointerMarksItConsumed)
{
    // The handler must be in the callbacks before open(), since the views created there are the
    // ones that report to it.
    callbacks.pointerHandler = std::make_shared<EditorPointerHandler>();
    open(QStringLiteral("one"));
    const MkNodeView::Ptr view = rootView->getNodeView(blocks.at(0)->id());
    EXPECT_FALSE(callbacks.pointerHandler->isPointerConsumed(7));
    // An ordinary press and a context menu press go through different methods, but both end up as
    // consumed pointers in the same handler.
    view->consumePointerCandidate(7);
    view->consumeContextMenuPointerCandidate(8);
    EXPECT_TRUE(callbacks.pointerHandler->isPointerConsumed(7));
    EXPECT_TRUE(callbacks.pointerHandler->isPointerConsumed(8));
}

TEST_F(DocumentRootNodeViewTest, AShownHeadingMarkerKeepsClicksInItAsParagraphPositions)
{
    open(QStringLiteral("## Title"));
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(blocks.at(0));
    ASSERT_TRUE(paragraph);
    // The marker shows only while it is being edited, so the model is made editable and the caret
    // is put inside "## " before the layout. The assertion below makes sure that the layout really
    // contains it.
    rootViewModel->setEditable(true);
    rootViewModel->setCaretPosition(DocumentPosition(paragraph, TextNodePosition(1),
                                                     MkPositionAffinity::downstream,
                                                     OffsetSpace::markdown));
    layOut();
    const auto layout = layoutOf(*paragraph);
    ASSERT_EQ(layout->text(), QStringLiteral("## Title"));
    // The marker "## " is three characters long, so offsets 0 to 3 cover it including its end. No
    // inline node holds these characters, so the position has to stay on the paragraph itself.
    for (qsizetype offset = 0; offset <= 3; ++offset) {
        const QRectF caret = *layout->getCaretRect(offset);
        const auto position
            = rootView->getDocumentPositionNearestToGlobalOffset(caret.center() + QPointF(0.2, 0));
        ASSERT_TRUE(position) << offset;
        EXPECT_EQ(position->node(), paragraph) << offset;
        EXPECT_EQ(position->offsetSpace(), OffsetSpace::markdown) << offset;
        EXPECT_EQ(position->offset(), offset);
    }
    // Past the marker the position moves into the inline run that holds it.
    const QRectF caret = *layout->getCaretRect(5);
    const auto inText
        = rootView->getDocumentPositionNearestToGlobalOffset(caret.center() + QPointF(0.2, 0));
    ASSERT_TRUE(inText);
    // Offset 5 lies after "Ti". The position now belongs to a child of the paragraph, so code that
    // handles clicks must accept both kinds of node.
    EXPECT_NE(inText->node(), paragraph);
    EXPECT_EQ(inText->node()->parent(), paragraph.get());
    EXPECT_EQ(inText->offsetSpace(), OffsetSpace::markdown);
}

TEST_F(DocumentRootNodeViewTest, ClickBoundariesSitAtALinksEndsAndInsideAFormulasDollars)
{
    open(QStringLiteral("see [ab](u) and $x+y$"));
    const MkNode::Ptr link = firstChildOfKind(*blocks.at(0), MkNodeKind::InlineLink);
    const MkNode::Ptr math = firstChildOfKind(*blocks.at(0), MkNodeKind::InlineMath);
    ASSERT_TRUE(link && math);
    const auto &linkModel = *rootViewModel->getNodeViewModel(link->id());
    const auto &mathModel = *rootViewModel->getNodeViewModel(math->id());
    const qsizetype linkLength = linkModel.getDisplayLength(false);
    ASSERT_EQ(linkLength, 2);
    // The link shows "ab" but is written with seven characters. A click at display offset 0 maps
    // to Markdown offset 0 and one at 2 maps to 7, so the caret lands outside the brackets at both
    // ends.
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(linkModel, 0, false, false), 0);
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(linkModel, linkLength, false, false),
              link->markdownLength());
    // In the middle of the text there is no boundary to snap to, and the empty result leaves the
    // ordinary mapping in charge.
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(linkModel, 1, false, false), std::nullopt);
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(linkModel, 0, true, false), std::nullopt);

    const qsizetype mathLength = mathModel.getDisplayLength(false);
    // For a formula the boundaries lie inside the dollars: "$x+y$" has five characters, so its
    // start gives 1 and its end gives 4.
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(mathModel, 0, false, false), 1);
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(mathModel, mathLength, false, false),
              math->markdownLength() - 1);
    EXPECT_EQ(rawInlineMarkdownOffsetAtClickBoundary(mathModel, mathLength, false, true),
              std::nullopt); // raw, the formula's display is its whole Markdown
}

TEST_F(DocumentRootNodeViewTest, DownFromTheLastLineEntersAnUnrealisedPreview)
{
    open(QStringLiteral("first\n\nsecond block"), {}, false);
    realizeBlock(blocks.at(0));
    layOut(300);
    const QRectF box = boundsOf(*blocks.at(0));
    // The preview is placed 12 px below the realized block, where the second block would be shown.
    // Vertical moves search registered previews along with text layouts, so the caret can enter a
    // block that has not been built.
    rootView->registerLazyPreviewBounds(blocks.at(1), QRectF(0, box.bottom() + 12, 300, 40));
    const DocumentPosition caret(blocks.at(0), TextNodePosition(2));
    const QRectF caretRect = *rootView->getCaretRect(caret);
    const auto below = rootView->getDocumentPositionBelow(caret, caretRect.center());
    ASSERT_TRUE(below);
    EXPECT_EQ(below->node(), blocks.at(1));
    EXPECT_EQ(below->offsetSpace(), OffsetSpace::markdown);
    // The registration's geometry: the caret's x over a grid of 9.9 px characters.
    EXPECT_EQ(below->offset(), qsizetype(std::round(caretRect.center().x() / 9.9)));
    // Nothing lies above the first line.
    EXPECT_EQ(rootView->getDocumentPositionAbove(caret, caretRect.center()), std::nullopt);
}

TEST_F(DocumentRootNodeViewTest, AtEqualDistanceATextLayoutWinsOverAPreview)
{
    open(QStringLiteral("first\n\nsecond\n\nthird"), {}, false);
    realizeBlock(blocks.at(0));
    realizeBlock(blocks.at(1));
    layOut(300);
    const QRectF second = boundsOf(*blocks.at(1));
    // The third block's preview gets exactly the second block's bounds, which makes both equally
    // near to the caret. Real text is preferred in such a tie, since its position is measured and
    // not estimated.
    rootView->registerLazyPreviewBounds(blocks.at(2), second);
    const DocumentPosition caret(blocks.at(0), TextNodePosition(1));
    const QRectF caretRect = *rootView->getCaretRect(caret);
    const auto below = rootView->getDocumentPositionBelow(caret, caretRect.center());
    ASSERT_TRUE(below);
    // The position may lie in an inline child, so it is the containing top block that is compared.
    EXPECT_EQ(below->node()->containingTopBlock(), blocks.at(1).get());
}

TEST_F(DocumentRootNodeViewTest, DocumentOrderGoesThroughTheRegistry)
{
    open(QStringLiteral("one **two**\n\nthree"));
    const MkNode::Ptr first = blocks.at(0);
    const MkNode::Ptr run = first->childAt(first->childCount() - 1);
    // A parent comes before the nodes inside it, so the paragraph is less than its own last run,
    // while the next top block comes after that run.
    EXPECT_LT(rootView->compareNodeOrder(*first, *run), 0);
    EXPECT_LT(rootView->compareNodeOrder(*first, *blocks.at(1)), 0);
    EXPECT_GT(rootView->compareNodeOrder(*blocks.at(1), *run), 0);
    EXPECT_EQ(rootView->compareNodeOrder(*first, *first), 0);
    const auto other = MkDocument::fromMarkdown(QStringLiteral("x"), std::nullopt);
    // A node of another document has no place in this order. The comparison gives 0 instead of an
    // error, so a result of 0 does not prove that the two nodes are the same.
    EXPECT_EQ(rootView->compareNodeOrder(*first, *firstTopBlockNodeIn(*other->root())), 0);
    // Within a single node the text offset decides.
    EXPECT_LT(rootView->compareDocumentPosition(DocumentPosition(run, TextNodePosition(0)),
                                                DocumentPosition(run, TextNodePosition(2))),
              0);
}

TEST_F(DocumentRootNodeViewTest, LineBoundariesOfAnInlineNodeUseItsBlocksLayout)
{
    open(QStringLiteral("plain **bold** end"));
    layOut();
    const MkNode::Ptr bold = firstChildOfKind(*blocks.at(0), MkNodeKind::InlineText);
    ASSERT_TRUE(bold);
    const MkNode::Ptr last = blocks.at(0)->childAt(blocks.at(0)->childCount() - 1);
    // The position lies one character into the last inline child, which has no layout of its own.
    // The search goes up to the block, and the offset that comes back counts in the block's whole
    // display text, not in the child's.
    const auto end = rootView->getLineBoundaryTarget(DocumentPosition(last, TextNodePosition(1)),
                                                     CaretLineBoundary::end);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->offset, layoutOf(*blocks.at(0))->text().size());
    // A paragraph that was never part of the document has no registered view to take lines from,
    // so the call throws and does not return an empty result.
    EXPECT_THROW(rootView->getLineBoundaryTarget(
                     DocumentPosition(std::make_shared<MkParagraphNode>(QStringLiteral("loose"),
                                                                        QStringLiteral("x")),
                                      TextNodePosition(0)),
                     CaretLineBoundary::start),
                 MkStateException);
}

} // namespace
