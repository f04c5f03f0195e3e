/*
 * Exercises the document view as a whole: how notifications are gathered into frames, what is
 * built at construction, when node views and view models are made and dropped, and how the view
 * refreshes after an edit. Much of the work is only scheduled by a call and done in a later frame,
 * so tests call pump() to run frames and count signals before and after. Blocks away from the
 * viewport stay unread and without views until they are realised, and the tests realise or evict
 * them on purpose. MkDocumentViewTestAccess opens internal steps, such as eviction, pins and
 * notifiers, that have no public call.
 */
#include "editor/mk_editor/view/mk_document_view_test_support.h"
#include "editor/mk_editor/view/mk_no_spell_check_service.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/spell_check/mk_spell_check_range.h"
#include "editor/mk_editor/view/ime/mk_ime_editing_value.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/lazy/mk_lazy_height_estimate.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/mk_document_scroll_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/text_node/mk_inline_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "l10n/mk_app_localizations.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using DocumentViewTest = MkDocumentViewFixture;

QString viewParagraphs(int count, const QString &prefix = QStringLiteral("Paragraph"))
{
    return mkViewParagraphs(count, prefix);
}

// ---- notifications ----

TEST_F(DocumentViewTest, ViewNotificationsOfOneFrameAreOne)
{
    open(QStringLiteral("one\n\ntwo"));
    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    const qint64 revision = view->viewRevision();
    // Two requests before one frame must end as one signal and one step of the revision.
    MkDocumentViewTestAccess::scheduleViewNotify(*view);
    MkDocumentViewTestAccess::scheduleViewNotify(*view);
    EXPECT_EQ(spy.count(), 0) << "nothing before the frame";
    pump();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view->viewRevision(), revision + 1);
    // A further frame with nothing scheduled must not repeat the notification.
    pump();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DocumentViewTest, DisposedViewDropsItsPendingNotification)
{
    open(QStringLiteral("one"));
    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    const qint64 revision = view->viewRevision();
    MkDocumentViewTestAccess::scheduleViewNotify(*view);
    view->dispose();
    pump();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(view->viewRevision(), revision);
    // A second dispose() must change nothing: the view simply stays disposed.
    view->dispose();
    EXPECT_TRUE(view->isDisposed());
}

TEST_F(DocumentViewTest, FramesAfterTheViewIsGoneTouchNothingOfIt)
{
    open(viewParagraphs(40));
    realize(20);
    MkDocumentViewTestAccess::scheduleViewNotify(*view);
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, blocks.at(0)->id());
    view->requestViewportDemandEvaluation();
    // The first width only sets the value to compare with. The second differs from it, so it
    // leaves layout follow-up work waiting for frames.
    view->handleTopBlockLayoutWidth(nullptr, 500);
    view->handleTopBlockLayoutWidth(nullptr, 600);
    // The view is destroyed while its notifications, its viewport evaluation and its width
    // follow-up are still queued.
    view.reset();
    // The view model outlives the view here, so its signal must no longer reach anything of the
    // view.
    viewModel->notifyListeners();
    // Several frames, because some follow-up work waits for more than one pass before it acts.
    pump(6);
    SUCCEED() << "the address sanitizer run watches this one";
}

TEST_F(DocumentViewTest, SetEditableDuringACompositionClearsItSilentlyThenNotifiesOnce)
{
    open(QStringLiteral("alpha beta"));
    view->setEditable(true);
    placeCaret(at(0, 3));
    ASSERT_TRUE(view->updateImeComposition(MkImeEditingValue{QStringLiteral("x"), {}, 1, 1}));
    ASSERT_TRUE(view->imeComposition());

    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    // Leaving edit mode ends the composition and changes the mode. The two together may notify
    // only once, so the clearing itself has to stay silent.
    view->setEditable(false);
    EXPECT_FALSE(view->imeComposition());
    EXPECT_FALSE(view->rootNodeView()->imeComposition());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(viewModel->editable());

    view->setEditable(false);
    EXPECT_EQ(spy.count(), 1) << "the current value changes nothing";
}

TEST_F(DocumentViewTest, CompositionKeepsItsNodeAndRangeAcrossUpdates)
{
    open(QStringLiteral("alpha beta"));
    view->setEditable(true);
    const DocumentPosition base = at(0, 2);
    const DocumentPosition extent = at(0, 5);
    viewModel->setSelectionSilently(DocumentSelection(base, extent));
    ASSERT_TRUE(viewModel->rootNodeViewModel().caretPosition());
    ASSERT_TRUE(view->updateImeComposition(MkImeEditingValue{QStringLiteral("a"), {}, 1, 1}));
    // A copy of the session, so that the later comparison is with the state at the start and not
    // with the updated one.
    const MkImeCompositionSession first = *view->imeComposition();
    EXPECT_EQ(first.nodeId(), blocks.at(0)->id());
    EXPECT_EQ(first.replacedRange().contentStart(), 2);
    EXPECT_EQ(first.replacedRange().contentEnd(), 5);

    // Moves the caret away in the middle of the composition. If an update took its range from the
    // caret again, it would start at 9 and no longer cover 2 to 5.
    placeCaret(at(0, 9));
    const MkImeEditingValue next{QStringLiteral("ab"), {}, 2, 2};
    ASSERT_TRUE(view->updateImeComposition(next));
    EXPECT_EQ(view->imeComposition()->nodeId(), first.nodeId());
    EXPECT_EQ(view->imeComposition()->replacedRange().contentStart(), 2);
    EXPECT_EQ(view->imeComposition()->replacedRange().contentEnd(), 5);
    EXPECT_EQ(view->imeComposition()->value(), next);
    // The root node view holds the composition as well, and both must show the latest value.
    EXPECT_EQ(view->rootNodeView()->imeComposition()->value(), next);
}

TEST_F(DocumentViewTest, CompositionOverASelectionIntoTheNextParagraphIsRefused)
{
    open(QStringLiteral("alpha\n\nbeta"));
    view->setEditable(true);
    // Block 1 is realised so that both ends have a text layout. The refusal can then only come
    // from the selection crossing paragraphs.
    realize(1);
    viewModel->setSelectionSilently(DocumentSelection(at(0, 2), at(1, 2)));
    ASSERT_TRUE(view->getTextLayoutPosition(at(1, 2))) << "both ends have text views";
    ASSERT_TRUE(view->getTextLayoutPosition(at(0, 2)));
    EXPECT_FALSE(view->updateImeComposition(MkImeEditingValue{QStringLiteral("x"), {}, 1, 1}));
    EXPECT_FALSE(view->imeComposition());
}

TEST_F(DocumentViewTest, AnAffinityChangeAloneIsACaretChange)
{
    open(QStringLiteral("alpha beta"));
    placeCaret(at(0, 3));
    // The generation counts caret changes from here: an equal position adds nothing, the same
    // offset with another affinity adds one, and another offset adds one more.
    const qint64 generation = view->caretViewportEffectGeneration();
    placeCaret(at(0, 3));
    EXPECT_EQ(view->caretViewportEffectGeneration(), generation) << "an equal position";
    placeCaret(at(0, 3, MkPositionAffinity::upstream));
    EXPECT_EQ(view->caretViewportEffectGeneration(), generation + 1);
    placeCaret(at(0, 4, MkPositionAffinity::upstream));
    EXPECT_EQ(view->caretViewportEffectGeneration(), generation + 2);
}

class ListenedEngine : public MkMermaidRenderEngine
{
public:
    ListenedEngine() : MkMermaidRenderEngine(MkPluginRegistrationController::instance()) {}
    // QObject::receivers() is protected, so counting the connections to the signal takes a
    // subclass.
    int listeners() const { return receivers(SIGNAL(changed())); }
    void announce() { Q_EMIT changed(); }
};

TEST_F(DocumentViewTest, TheMermaidEngineIsListenedToOnceAndRepaintsAfterTheFrame)
{
    ListenedEngine first;
    ListenedEngine second;
    ListenedEngine *current = &first;
    MkDocumentViewCallbacks callbacks;
    // Returns whatever `current` points to at the time of the call, which lets the test swap the
    // engine later without touching the view.
    callbacks.obtainMermaidRenderEngine = [&]() -> MkMermaidRenderEngine & { return *current; };
    open(QStringLiteral("one"), std::move(callbacks));

    EXPECT_EQ(view->getOrCreateMermaidRenderEngine(), &first);
    // Asking again for the same engine must not connect a second time; the listener count of 1
    // below depends on it.
    EXPECT_EQ(view->getOrCreateMermaidRenderEngine(), &first);
    EXPECT_EQ(first.listeners(), 1);

    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    // Two announcements before the frame still repaint once.
    first.announce();
    first.announce();
    pump();
    EXPECT_EQ(spy.count(), 1);

    current = &second;
    // The swap is noticed when the engine is next asked for. That call both connects the new
    // engine and disconnects the old one.
    EXPECT_EQ(view->getOrCreateMermaidRenderEngine(), &second);
    EXPECT_EQ(first.listeners(), 0) << "the previous engine is let go";
    EXPECT_EQ(second.listeners(), 1);
    // Both engines are locals of the test, so the view has to let go of the current one when it is
    // disposed.
    view->dispose();
    EXPECT_EQ(second.listeners(), 0);
}

// A window whose catalogue is German, so a text taken from it cannot be the English fallback.
class DiagramScopeGermanHost : public MkEditorViewHost
{
public:
    const AppLocalizations &localizations() const override { return *m_localizations; }
    QPointF mapViewportToScreen(QPointF point) const override { return point; }

private:
    std::unique_ptr<AppLocalizations> m_localizations = lookupAppLocalizations(MkLocale(QStringLiteral("de")));
};

TEST_F(DocumentViewTest, DiagramsReadImagesOfTheNotesOwnFolderAndSpeakTheWindowsLanguage)
{
    open(QStringLiteral("one"));
    // The scope is shared and outlives changes to the view. The same object is asked again after
    // the host is set, after it is removed and after the view is disposed.
    const std::shared_ptr<const MermaidRenderScope> scope = view->mermaidRenderScope();
    ASSERT_TRUE(scope->imageFolder && scope->tooComplexText);
    struct Case
    {
        std::optional<QString> sourcePath;
        QString folder;
    };
    // An absolute path gives its parent folder. A bare file name, an empty path and no path at all
    // each give no folder.
    const Case cases[] = {
        {QStringLiteral("/work/notes/week/plan.md"), QStringLiteral("/work/notes/week")},
        // Nothing relative: it would be the working folder's.
        {QStringLiteral("plan.md"), QString()},
        {QString(), QString()},
        {std::nullopt, QString()},
    };
    for (const Case &entry : cases) {
        // The scope reads the path of the moment: a renamed note's diagrams follow it.
        document->setSourcePath(entry.sourcePath);
        EXPECT_EQ(scope->imageFolder(), entry.folder) << entry.sourcePath.value_or(QStringLiteral("none")).toStdString();
    }
    EXPECT_EQ(scope->tooComplexText(), QString()) << "no window: the preview's own words";
    DiagramScopeGermanHost host;
    view->setViewHost(&host);
    EXPECT_EQ(scope->tooComplexText(), host.localizations().uiPictureTooComplex());
    // Rules out a match by accident: the German wording really differs from the English one.
    EXPECT_NE(scope->tooComplexText(), lookupAppLocalizations(MkLocale(QStringLiteral("en")))->uiPictureTooComplex());
    // The host is a local object, so the view must stop pointing at it before the test ends.
    view->setViewHost(nullptr);
    view->dispose();
    EXPECT_EQ(scope->imageFolder(), QString()) << "a disposed view names no folder";
}

// ---- construction ----

TEST_F(DocumentViewTest, TheCaretsSectionAndBlockHaveViewsWhenConstructionEnds)
{
    // The last argument runs before the view is built, while the view model already exists. The
    // caret has to be set at that point because construction realises the section and block it
    // finds the caret in.
    open(viewParagraphs(400), {}, [&](MkDocumentViewCallbacks &) { viewModel->setCaretPositionAtPositionSilently(at(250, 2)); });
    const MkNode::Ptr caretBlock = blocks.at(250);
    ASSERT_TRUE(caretBlock->parent()->isSectionNode());
    EXPECT_TRUE(view->isInitialized());
    EXPECT_TRUE(view->nodeViewsReady());
    EXPECT_TRUE(view->lazyViewport().isSectionRealized(*caretBlock->parent()));
    EXPECT_TRUE(view->lazyViewport().isTopBlockRealized(*caretBlock));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(caretBlock->id()));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(caretBlock->parent()->id()));
    // Block 10 is near the start but far from the caret, so construction must not have given it a
    // view.
    EXPECT_FALSE(view->rootNodeView()->hasNodeView(blocks.at(10)->id()));
}

TEST_F(DocumentViewTest, AnInitialTargetStartsAtItsEstimateAndAnchorsItsBlock)
{
    const int count = 10000;
    document = MkDocument::fromMarkdown(viewParagraphs(count), std::nullopt);
    MkNode::Ptr target;
    {
        int index = 0;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block), ++index) {
            // Picks block 5000 of 10000, so that thousands of blocks lie on both sides of the
            // target.
            if (index == count / 2) {
                target = block;
            }
        }
    }
    MkDocumentViewCallbacks callbacks;
    // The target has to be in the callbacks before the view is constructed, since the first scroll
    // offset is worked out there.
    callbacks.initialScrollTargetNodeId = target->id();
    callbacks.clock = &clock;
    viewModel = std::make_unique<MkDocumentViewModel>(
        nullptr, *document, MkDocumentScope(),
        MkDocumentSpellChecker{std::make_shared<MkNoSpellCheckService>(), {}});
    view = std::make_unique<MkDocumentView>(*document, *viewModel, std::move(callbacks));

    double estimate = 0;
    // Nothing has been laid out yet, so the target's position is the sum of the estimated heights
    // of the blocks before it. The view starts 16 pixels above that point.
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block != target;
         block = nextTopBlockNode(*block)) {
        estimate += estimateLazyTopBlockHeight(*block);
    }
    EXPECT_DOUBLE_EQ(view->scrollController().pixels(), estimate - 16);
    EXPECT_EQ(view->viewportAnchorCorrection().kind(), MkViewportAnchorKind::programmaticBlock);
    EXPECT_EQ(view->viewportAnchorCorrection().anchorNodeId(), target->id());
    EXPECT_EQ(view->programmaticScrollTarget().targetBlockId(), target->id());
    // The window around the target is realised at once, with views, before any frame.
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(target->id()));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(nextTopBlockNode(*target)->id()));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(previousTopBlockNode(*target)->id()));
    MkNode::Ptr far = target;
    // Walks 2500 blocks back from the target, far beyond the window realised around it.
    for (int step = 0; step < count / 4; ++step) {
        far = previousTopBlockNode(*far);
    }
    EXPECT_FALSE(view->rootNodeView()->hasNodeView(far->id()));
}

// ---- rendering ----

TEST_F(DocumentViewTest, SectionSegmentIsSharedWithinHalfAPixelAtOneRevision)
{
    open(viewParagraphs(10));
    const auto first = view->documentSectionSliverFor(800.0);
    EXPECT_EQ(view->documentSectionSliverFor(800.4), first);
    // 800.4 still shares the segment built for 800.0, while 800.5 is exactly half a pixel away and
    // gets a new one. The limit itself is already outside.
    EXPECT_NE(view->documentSectionSliverFor(800.5), first);

    // Fetched at the width that is asked for again below, so that the revision is the only thing
    // that differs between the two calls.
    const auto atNewWidth = view->documentSectionSliverFor(800.5);
    MkDocumentViewTestAccess::scheduleViewNotify(*view);
    pump();
    EXPECT_NE(view->documentSectionSliverFor(800.5), atNewWidth) << "a new revision";
}

TEST_F(DocumentViewTest, FirstLayoutWidthSchedulesNothingButANewTypographyCounts)
{
    open(viewParagraphs(3));
    const auto typography = std::make_shared<const AppMarkdownTypography>();
    // Lets the frames left over from opening pass before anything is counted.
    pump(3);
    QSignalSpy overlays(&view->interactionChanges(), &MkContentChangeNotifier::changed);
    const qint64 before = view->caretGeometryGeneration();
    view->handleTopBlockLayoutWidth(typography, 800);
    pump(3);
    EXPECT_EQ(overlays.count(), 0) << "no earlier width to differ from";
    EXPECT_EQ(view->caretGeometryGeneration(), before);

    // 0.3 pixels from the recorded 800 is too little to count as a new width.
    view->handleTopBlockLayoutWidth(typography, 800.3);
    pump();
    EXPECT_EQ(overlays.count(), 0) << "less than half a pixel";

    const qint64 generation = view->caretGeometryGeneration();
    // The width stays at 800.3 and the typography has the same default values, but it is another
    // object. That alone must move the caret geometry on by one and notify the overlays once.
    view->handleTopBlockLayoutWidth(std::make_shared<const AppMarkdownTypography>(), 800.3);
    pump();
    EXPECT_EQ(overlays.count(), 1);
    EXPECT_EQ(view->caretGeometryGeneration(), generation + 1);
}

// Prepares an anchored programmatic scroll target and counts how often a later layout change
// aligns it again. SetUp() leaves a text range in block 30 as the pending target and a width of
// 800 as the value to compare with. Tests then change a width or a measured height and pump frames
// one group at a time to see in which pass the alignment happens.
class ProgrammaticAlignmentTest : public DocumentViewTest
{
protected:
    // A text-range target in block 30 (not a whole block) that the viewport anchors.
    void SetUp() override
    {
        open(viewParagraphs(60));
        MkScrollPosition &position = view->scrollController();
        position.applyViewportDimension(400);
        position.applyContentDimensions(view->lazyViewport().metrics().estimatedDocumentHeight());
        realize(30);
        const auto block = richBlock(30);
        ASSERT_TRUE(view->scrollToTextRange(*block, DocumentTextRange(1, 3)));
        pump(8);
        // Target and anchor are set again after the frames have run, so the tests start from known
        // values whatever those frames did to them.
        view->programmaticScrollTarget().setTargetBlockId(block->id());
        view->viewportAnchorCorrection().setProgrammaticBlockAnchor(block->id(), 0, 16);
        // The first width reported has nothing to differ from and starts no alignment. The tests
        // can then trigger one with 700 or 600.
        view->handleTopBlockLayoutWidth(nullptr, 800);
        // Read last, so the scroll made during setup is not counted.
        before = view->documentScrollController().targetGeneration();
    }

    // Each alignment gives the scroll controller a new target generation, so the distance from
    // `before` is the number of alignments since then.
    qint64 realignments() const
    {
        return view->documentScrollController().targetGeneration() - before;
    }

    qint64 before = 0;
};

TEST_F(ProgrammaticAlignmentTest, TwoRequestsRealignOnceInTheFourthPassAfterTheSecond)
{
    view->handleTopBlockLayoutWidth(nullptr, 700);
    pump();
    view->handleTopBlockLayoutWidth(nullptr, 600);
    // These are passes two to four after the first request but one to three after the second. Had
    // the first request survived, it would have aligned here already.
    pump(3);
    EXPECT_EQ(realignments(), 0);
    // The fourth pass after the second request: now the one alignment happens.
    pump();
    EXPECT_EQ(realignments(), 1);
    pump(6);
    EXPECT_EQ(realignments(), 1) << "the first request was superseded";
}

TEST_F(ProgrammaticAlignmentTest, ClearingTheTargetCancelsTheRealignment)
{
    view->handleTopBlockLayoutWidth(nullptr, 700);
    pump(2);
    // Cleared halfway through the four passes, so a request is still waiting and has to notice
    // that its target is gone.
    view->programmaticScrollTarget().clear();
    pump(6);
    EXPECT_EQ(realignments(), 0);
}

TEST_F(ProgrammaticAlignmentTest, MeasuredHeightOfTheTargetRealignsButNotForAWholeBlockTarget)
{
    const MkNode::Ptr block = blocks.at(30);
    const QList<MkTopBlockHeightMeasurement> taller{{39, 0, 90, block}};
    view->recordTopBlockHeightsDuringLayout(taller);
    // A changed height goes through the same four passes as a changed width.
    pump(4);
    EXPECT_EQ(realignments(), 1);

    // Replaces the text-range target by a whole-block one. Target id and anchor are then set as in
    // SetUp(), so the kind of target is the only difference from the case above.
    view->scrollToNode(block->id());
    pump(8);
    // A new starting point, because scrolling to the node raised the generation itself.
    before = view->documentScrollController().targetGeneration();
    ASSERT_TRUE(view->documentScrollController().pendingTarget()->isNodeTarget());
    view->programmaticScrollTarget().setTargetBlockId(block->id());
    view->viewportAnchorCorrection().setProgrammaticBlockAnchor(block->id(), 0, 16);
    const QList<MkTopBlockHeightMeasurement> tallerStill{{90, 0, 140, block}};
    view->recordTopBlockHeightsDuringLayout(tallerStill);
    // Six passes, more than the four an alignment takes, so a late one would be counted too.
    pump(6);
    EXPECT_EQ(realignments(), 0);
}

TEST_F(DocumentViewTest, InitialOffsetOfTheSecondBlockIsTheFirstEstimateLessTheInset)
{
    // The first block has four lines, which makes its estimate larger than the 16 pixel inset. The
    // result is then a real difference and not the lower limit of 0.
    open(QStringLiteral("one\ntwo\nthree\nfour\n\nsecond"));
    const double first = estimateLazyTopBlockHeight(*blocks.at(0));
    ASSERT_GT(first, 16);
    EXPECT_DOUBLE_EQ(MkDocumentViewTestAccess::initialScrollOffsetForNode(*view, blocks.at(1)->id()),
                     first - 16);

    // A target in the first block would start above the document: it starts at 0.
    EXPECT_DOUBLE_EQ(MkDocumentViewTestAccess::initialScrollOffsetForNode(*view, blocks.at(0)->id()),
                     0);
    // An id that names no node is answered with the start of the document.
    EXPECT_DOUBLE_EQ(MkDocumentViewTestAccess::initialScrollOffsetForNode(*view, QStringLiteral("gone")),
                     0);
}

// ---- node-view upkeep ----

TEST_F(DocumentViewTest, CreatingASubtreeMaterialisesItAndEvictionDisposesItsNotifier)
{
    open(viewParagraphs(80, QStringLiteral("Some *emphasis*")));
    const MkNode::Ptr block = blocks.at(60);
    ASSERT_FALSE(block->hasChildren()) << "read lazily";
    // Realising the block reads its markdown into child nodes first and then gives the block and
    // its first child views.
    ASSERT_TRUE(view->lazyViewport().realizeTopBlockNow(block));
    EXPECT_TRUE(block->hasChildren());
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(block->id()));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(block->childAt(0)->id()));

    // Called only for its effect: asking for the notifier creates it, so that the eviction has one
    // to dispose.
    view->topBlockContentChangesFor(*block);
    ASSERT_TRUE(MkDocumentViewTestAccess::hasBlockNotifier(*view, block->id()));
    // Fills the syntax index for the same reason; an entry that never existed would prove nothing.
    view->richTextSyntaxIndexes().ensureFor(*richBlock(60));
    MkDocumentViewTestAccess::evictSubtree(*view, block);
    EXPECT_FALSE(MkDocumentViewTestAccess::hasBlockNotifier(*view, block->id()));
    EXPECT_FALSE(view->rootNodeView()->hasNodeView(block->id()));
    EXPECT_FALSE(view->richTextSyntaxIndexes().cachedIndex(block->id()));
}

// A note of many tables costs, before a scroll, only the tables near the viewport: the others
// hold no rows or cells, and no view model or node view exists for anything inside them.
TEST_F(DocumentViewTest, TablesAwayFromTheViewportHoldNoCellsViewModelsOrViews)
{
    QString markdown = QStringLiteral("# Tables\n\nAn intro.\n\n");
    for (int table = 0; table < 60; ++table) {
        markdown += QStringLiteral("| item | count | notes |\n| --- | ---: | :--- |\n");
        for (int row = 0; row < 40; ++row) {
            markdown += QStringLiteral("| item %1-%2 | %2 | some *text* `code` |\n").arg(table).arg(row);
        }
        markdown += u'\n';
    }
    open(markdown);
    pump(3);
    const MkDocumentRootNodeView &views = *view->rootNodeView();
    const MkDocumentRootNodeViewModel &viewModels = viewModel->rootNodeViewModel();
    qsizetype realizedNodes = 0;
    qsizetype unrealizedTables = 0;
    for (const MkNode::Ptr &block : blocks) {
        if (view->lazyViewport().isTopBlockRealized(*block)) {
            // Every node of a realised block is counted, as each may have a view and a view model.
            static_cast<const MkNode &>(*block).forEachInSubtree(
                [&](const MkNode &) { ++realizedNodes; });
            continue;
        }
        if (block->nodeKind() != MkNodeKind::Table) {
            continue;
        }
        ++unrealizedTables;
        // The table still carries its source text. Not parsed and without children is the state
        // every table away from the viewport has to be in.
        ASSERT_TRUE(block->lazyMarkdownBlock());
        EXPECT_FALSE(block->lazyMarkdownBlock()->isMarkdownParsed());
        EXPECT_FALSE(block->hasChildren()) << "no row or cell nodes";
        EXPECT_FALSE(views.hasNodeView(block->id()));
    }
    EXPECT_GE(unrealizedTables, 50);
    // Beyond the realised blocks' nodes, the root and its sections and blocks (which have view
    // models from the start) are all that is counted.
    const qsizetype frame = 1 + 1 + blocks.size();
    EXPECT_LE(views.nodeViewCount(), realizedNodes + frame);
    EXPECT_LE(viewModels.nodeViewModelCount(), realizedNodes + frame);

    // A table realised and evicted again keeps no view of any row or cell.
    const MkNode::Ptr table = blocks.at(40);
    ASSERT_EQ(table->nodeKind(), MkNodeKind::Table);
    ASSERT_TRUE(view->lazyViewport().realizeTopBlockNow(table));
    // Child 0 of a table is its header row, so this is the third body row, and column 2 is the one
    // with emphasis and code in it.
    const MkNode::Ptr cell = table->childAt(3)->childAt(2);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(views.hasNodeView(cell->id()));
    MkDocumentViewTestAccess::evictSubtree(*view, table);
    qsizetype viewsLeft = 0;
    // Visits the table itself as well as its rows and cells, so a view left at any level is
    // counted.
    static_cast<const MkNode &>(*table).forEachInSubtree(
        [&](const MkNode &node) { viewsLeft += views.hasNodeView(node.id()) ? 1 : 0; });
    EXPECT_EQ(viewsLeft, 0);
    EXPECT_FALSE(view->lazyViewport().isTopBlockRealized(*table));
}

// A realised paragraph of many runs and links holds a view and a view model of its own only:
// a run or a link gets them when something asks for them, and they go with the block.
TEST_F(DocumentViewTest, TextRunsAndLinksGetViewsAndViewModelsOnlyWhenAskedFor)
{
    QString markdown = QStringLiteral("# Runs\n\nAn intro.\n\n");
    // Each round adds several children: plain text, bold, code and a link with text between them.
    // Forty rounds take the paragraph well past 100 children.
    for (int run = 0; run < 40; ++run) {
        markdown += QStringLiteral("word %1 **bold** `code()` [link](https://example.org/x/%1) ")
                        .arg(run);
    }
    markdown += QStringLiteral("\n\nAfter.\n");
    open(markdown);
    pump(3);
    const MkDocumentRootNodeView &views = *view->rootNodeView();
    const MkDocumentRootNodeViewModel &viewModels = viewModel->rootNodeViewModel();
    MkNode::Ptr paragraph;
    for (const MkNode::Ptr &block : std::as_const(blocks)) {
        if (block->markdownText().startsWith(QStringLiteral("word 0"))) {
            paragraph = block;
        }
    }
    ASSERT_TRUE(paragraph);
    ASSERT_TRUE(view->lazyViewport().realizeTopBlockNow(paragraph));
    ASSERT_GT(paragraph->childCount(), 100);
    const auto paragraphView
        = std::dynamic_pointer_cast<MkTextNodeView>(views.maybeGetRegisteredNodeView(*paragraph));
    ASSERT_TRUE(paragraphView);
    // Built before anything is counted. This shows that laying out the whole paragraph works from
    // its nodes and does not need a view for each run.
    ASSERT_TRUE(paragraphView->build(MkNodeBuildContext{}));
    ASSERT_TRUE(paragraphView->textLayout());
    // The layout holds the text as displayed, without the markdown markers and the link target.
    EXPECT_TRUE(paragraphView->textLayout()->text().startsWith(
        QStringLiteral("word 0 bold code() link")));
    // Counts the nodes of the paragraph, the block included, for which the given lookup finds
    // something.
    const auto registered = [&](const auto &lookUp) {
        qsizetype count = 0;
        static_cast<const MkNode &>(*paragraph).forEachInSubtree(
            [&](const MkNode &node) { count += lookUp(node) ? 1 : 0; });
        return count;
    };
    const auto registeredViews = [&] {
        // Uses the lookup that only reports what is registered. maybeGetNodeView() would create
        // the very views being counted.
        return registered(
            [&](const MkNode &node) { return views.maybeGetRegisteredNodeView(node) != nullptr; });
    };
    const auto registeredViewModels = [&] {
        return registered([&](const MkNode &node) {
            return viewModels.maybeGetRegisteredNodeViewModel(node) != nullptr;
        });
    };
    EXPECT_EQ(registeredViews(), 1) << "the block's own, built and laid out";
    EXPECT_EQ(registeredViewModels(), 1);

    MkNode::Ptr link;
    for (const MkNode::Ptr &child : paragraph->children()) {
        if (!link && child->nodeKind() == MkNodeKind::InlineLink) {
            link = child;
        }
    }
    ASSERT_TRUE(link);
    // For a link of a block that has a view, hasNodeView() is true before the link's view exists.
    // The count after it shows that the question created nothing.
    EXPECT_TRUE(views.hasNodeView(*link)) << "a lookup would find one";
    EXPECT_EQ(registeredViews(), 1) << "asking whether there is one makes none";
    const qsizetype viewCount = views.nodeViewCount();
    const qsizetype viewModelCount = viewModels.nodeViewModelCount();
    // This call makes the link's view and, with it, the view model the view refers to.
    const MkNodeView::Ptr linkView = views.maybeGetNodeView(*link);
    ASSERT_TRUE(linkView);
    EXPECT_TRUE(dynamic_cast<const MkInlineTextNodeView *>(linkView.get()));
    EXPECT_EQ(&linkView->node(), link.get());
    EXPECT_EQ(linkView->viewModel(), viewModels.maybeGetNodeViewModel(*link));
    EXPECT_EQ(views.getNodeView(link->id()), linkView) << "asked again, the same view";
    const MkNode::Ptr run = paragraph->childAt(0);
    // Asked for by id and on the view-model side only, so the run gets a view model but no view.
    EXPECT_TRUE(viewModels.maybeGetNodeViewModel(run->id()));
    EXPECT_EQ(views.nodeViewCount(), viewCount + 1);
    // One view model came with the link's view and one from the lookup of the run. That takes the
    // registered counts from 1 to 2 for views and from 1 to 3 for view models.
    EXPECT_EQ(viewModels.nodeViewModelCount(), viewModelCount + 2);
    EXPECT_EQ(registeredViews(), 2);
    EXPECT_EQ(registeredViewModels(), 3);

    // Views and view models are evicted by separate calls, and both are needed to bring the two
    // counts to 0.
    MkDocumentViewTestAccess::evictSubtree(*view, paragraph);
    viewModel->evictTopBlockPresentation(paragraph);
    EXPECT_EQ(registeredViews(), 0);
    EXPECT_EQ(registeredViewModels(), 0);
    // A run of a block without views answers none and is not made.
    EXPECT_FALSE(views.hasNodeView(*link));
    EXPECT_FALSE(views.maybeGetNodeView(*link));
    EXPECT_FALSE(views.maybeGetNodeView(run->id()));
    EXPECT_FALSE(viewModels.maybeGetNodeViewModel(*link));
    // getNodeView() throws where maybeGetNodeView() answers with null.
    EXPECT_THROW(views.getNodeView(link->id()), MkStateException);
    // The failed lookups above must not have registered anything as a side effect.
    EXPECT_EQ(registeredViews() + registeredViewModels(), 0);
}

// Each table has a header and 40 body rows, so a parsed one has 41 children. The first cell of a
// body row names its table and row, which lets the tests recognise a cell by its text.
QString viewTables(int count)
{
    QString markdown = QStringLiteral("# Tables\n\nAn intro.\n\n");
    for (int table = 0; table < count; ++table) {
        markdown += QStringLiteral("| item | count | notes |\n| --- | ---: | :--- |\n");
        for (int row = 0; row < 40; ++row) {
            markdown += QStringLiteral("| item %1-%2 | %2 | some *text* `code` |\n").arg(table).arg(row);
        }
        markdown += u'\n';
    }
    return markdown;
}

// Needs a table that has been parsed. Row 0 is the header, so row 5 of table 20 reads "item 20-4".
// The result is null if the cell does not start with a text node.
std::shared_ptr<MkTextNode> firstRunOfCell(const MkNode &table, int row, int column)
{
    return std::dynamic_pointer_cast<MkTextNode>(table.childAt(row)->childAt(column)->childAt(0));
}

// Tables realised only to be shown and evicted again hold their text, not rows and cells, so a
// scroll through keeps the note near its size; an edited one, or one whose cells something
// still holds, stays parsed. Realised again, a table reads as before and edits in it undo.
TEST_F(DocumentViewTest, EvictedTablesGoBackToTheirTextUnlessEditedOrHeld)
{
    open(viewTables(60));
    pump(3);
    const QString original = document->exportSource();
    QList<MkNode::Ptr> tables;
    for (const MkNode::Ptr &block : std::as_const(blocks)) {
        if (block->nodeKind() == MkNodeKind::Table) {
            tables.append(block);
        }
    }
    ASSERT_EQ(tables.size(), 60);
    // Pending means back to source text: not parsed and without child nodes.
    const auto isPending = [](const MkNode &table) {
        return !table.lazyMarkdownBlock()->isMarkdownParsed() && !table.hasChildren();
    };

    // One table edited while away from the viewport, one whose cell a position keeps.
    const MkNode::Ptr edited = tables.at(20);
    // Parses the table without realising it, so the edit happens while the table has no views.
    document->ensureNodeMaterialized(*edited);
    MkDocumentHistory &history = document->history();
    history.beginTransaction(std::nullopt);
    firstRunOfCell(*edited, 5, 0)->setText(QStringLiteral("edited item"));
    // Taking the changes here ties them to this transaction, and the last undo of the test reverts
    // them.
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    const MkNode::Ptr held = tables.at(21);

    std::optional<DocumentPosition> kept;
    QString misspelledCellId;
    // Scrolls through all tables from index 10 on. The pump() in each round gives the viewport a
    // frame to evict what was passed.
    for (int index = 10; index < tables.size(); ++index) {
        ASSERT_TRUE(view->lazyViewport().realizeTopBlockNow(tables.at(index))) << index;
        if (tables.at(index) == held) {
            // The position refers to a text node inside the cell. That hold is what must keep this
            // table parsed after its eviction.
            kept.emplace(firstRunOfCell(*held, 2, 2), TextNodePosition(1));
        }
        if (index == 12) {
            // A finding kept by a cell's id, which must not outlive the cell.
            misspelledCellId = tables.at(12)->childAt(3)->childAt(2)->id();
            viewModel->rootNodeViewModel().setSpellCheckRangesForNode(
                misspelledCellId, {MkSpellCheckRange(DocumentTextRange(0, 4), QStringList{})});
        }
        pump();
    }
    pump(4);
    // Sixty parsed tables would hold far more nodes than the few left realised; giving evicted
    // ones back to text is what keeps the count under the limit.
    EXPECT_LE(view->lazyViewport().retainedNodeCount(),
              MkLazyViewportController::kRetainedNodeLimit);

    qsizetype pending = 0;
    qsizetype evicted = 0;
    for (int index = 10; index < tables.size(); ++index) {
        const MkNode &table = *tables.at(index);
        // Tables that are still realised must keep their rows and are left out of the eviction
        // count.
        if (view->lazyViewport().isTopBlockRealized(table)) {
            EXPECT_TRUE(table.hasChildren());
            continue;
        }
        ++evicted;
        if (&table == edited.get() || &table == held.get()) {
            EXPECT_TRUE(table.hasChildren()) << index;
            EXPECT_TRUE(table.lazyMarkdownBlock()->isMarkdownParsed()) << index;
            continue;
        }
        EXPECT_TRUE(isPending(table)) << index;
        pending += isPending(table) ? 1 : 0;
    }
    ASSERT_FALSE(view->lazyViewport().isTopBlockRealized(*edited));
    ASSERT_FALSE(view->lazyViewport().isTopBlockRealized(*held));
    EXPECT_GE(evicted, 20);
    // All evicted tables went back to text except two, the edited one and the held one.
    EXPECT_EQ(pending, evicted - 2);
    EXPECT_EQ(firstRunOfCell(*edited, 5, 0)->text(), QStringLiteral("edited item"));
    const QString withEdit = document->exportSource();
    EXPECT_TRUE(withEdit.contains(QStringLiteral("| edited item | 4 |")));
    // replace() works in place, so it is given a copy. Putting the old cell text back must give
    // the original source, which shows that the edit changed nothing else.
    EXPECT_EQ(QString(withEdit).replace(QStringLiteral("| edited item | 4 |"),
                                        QStringLiteral("| item 20-4 | 4 |")),
              original);
    kept.reset();

    // An evicted table realised again shows the same text, and an edit in it undoes.
    const MkNode::Ptr again = tables.at(12);
    ASSERT_TRUE(isPending(*again));
    // The cell with this id went away with its table's rows, and the finding stored under the id
    // must have gone with it.
    EXPECT_TRUE(viewModel->rootNodeViewModel().spellCheckRangesForNode(misspelledCellId).isEmpty());
    ASSERT_TRUE(view->lazyViewport().realizeTopBlockNow(again));
    pump();
    ASSERT_EQ(again->childCount(), 41);
    // Row 7 counts the header, so it is the seventh body row, number 6 when counted from 0.
    EXPECT_EQ(firstRunOfCell(*again, 7, 0)->text(), QStringLiteral("item 12-6"));
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(again->childAt(7)->childAt(0)->id()));
    history.beginTransaction(std::nullopt);
    firstRunOfCell(*again, 7, 0)->setText(QStringLiteral("changed"));
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    EXPECT_NE(document->exportSource(), withEdit);
    ASSERT_TRUE(history.takeUndo());
    // Undoing makes changes of its own. They are taken off here so that they do not end up in a
    // later change set.
    document->root()->takeChanges();
    EXPECT_EQ(firstRunOfCell(*again, 7, 0)->text(), QStringLiteral("item 12-6"));
    EXPECT_EQ(document->exportSource(), withEdit);
    // The second undo reaches back to the edit made before the scroll, so the history still finds
    // its nodes after the evictions. This works because an edited table stays parsed.
    ASSERT_TRUE(history.takeUndo());
    document->root()->takeChanges();
    EXPECT_EQ(document->exportSource(), original);
}

// Sections subscribe to the blocks they build and let them go when those scroll away: a
// block's notifier lives while someone listens, so a scroll through keeps none per block passed.
TEST_F(DocumentViewTest, ABlockNotifierNobodyListensToIsDroppedAtTheNextSubscription)
{
    open(viewParagraphs(10));
    int changes = 0;
    const auto listen = [this, &changes](int index) {
        // Asking for a notifier creates it if needed and is also the moment when notifiers without
        // listeners are dropped.
        return QObject::connect(&view->topBlockContentChangesFor(*blocks.at(index)),
                                &MkContentChangeNotifier::changed, [&changes] { ++changes; });
    };
    const QMetaObject::Connection passed = listen(1);
    const QMetaObject::Connection first = listen(2);
    const QMetaObject::Connection second = listen(2);
    // Block 1 loses its only listener, while block 2 had two and keeps one.
    QObject::disconnect(passed);
    QObject::disconnect(first);
    // Nothing is dropped from inside a disconnection.
    EXPECT_TRUE(MkDocumentViewTestAccess::hasBlockNotifier(*view, blocks.at(1)->id()));

    const QMetaObject::Connection next = listen(3);
    EXPECT_FALSE(MkDocumentViewTestAccess::hasBlockNotifier(*view, blocks.at(1)->id()));
    ASSERT_TRUE(MkDocumentViewTestAccess::hasBlockNotifier(*view, blocks.at(2)->id()));
    EXPECT_TRUE(MkDocumentViewTestAccess::hasBlockNotifier(*view, blocks.at(3)->id()));

    // The block that kept a listener still reaches it.
    view->topBlockContentChangesFor(*blocks.at(2)).notifyListeners();
    // One and not two: the disconnected listener of block 2 no longer counts.
    EXPECT_EQ(changes, 1);
    // The remaining listeners refer to a local counter, so they are disconnected before it goes
    // out of scope.
    QObject::disconnect(second);
    QObject::disconnect(next);
}

TEST_F(DocumentViewTest, PinsHoldForCompositionMediaControlsAndScratchBoard)
{
    open(QStringLiteral("alpha\n\nbeta\n\n```\ncode\n```\n\ngamma"));
    view->setEditable(true);
    placeCaret(at(0, 1));
    ASSERT_TRUE(view->updateImeComposition(MkImeEditingValue{QStringLiteral("x"), {}, 1, 1}));
    // The composition pins the block it is in and leaves its neighbour free to be evicted.
    EXPECT_TRUE(MkDocumentViewTestAccess::isPinned(*view, *blocks.at(0)));
    EXPECT_FALSE(MkDocumentViewTestAccess::isPinned(*view, *blocks.at(1)));

    const auto beta = richBlock(1);
    // The open media controls are kept by the id of an inline child; the pin has to be found on
    // the top block around it.
    viewModel->rootNodeViewModel().toggleOpenMediaControlsNodeId(beta->childAt(0)->id());
    EXPECT_TRUE(MkDocumentViewTestAccess::isPinned(*view, *blocks.at(1)));

    document->ensureNodeMaterialized(*blocks.at(2));
    view->rootNodeView()->setActiveScratchBoardController(
        *blocks.at(2), std::make_shared<ScratchBoardController>());
    EXPECT_TRUE(MkDocumentViewTestAccess::isPinned(*view, *blocks.at(2)));
    // The last block has none of the three and serves as the counter-example.
    EXPECT_FALSE(MkDocumentViewTestAccess::isPinned(*view, *blocks.at(3)));

    // Ids that no longer name a node pin nothing.
    viewModel->rootNodeViewModel().clearOpenMediaControlsNodeId();
    viewModel->rootNodeViewModel().toggleOpenMediaControlsNodeId(QStringLiteral("gone"));
    EXPECT_FALSE(MkDocumentViewTestAccess::isPinned(*view, *blocks.at(1)));
}

TEST_F(DocumentViewTest, NodeViewNotificationsOfOneFrameAreOnePass)
{
    open(viewParagraphs(100));
    realize(40);
    realize(41);
    const MkNode::Ptr first = blocks.at(40);
    const MkNode::Ptr second = blocks.at(41);
    ASSERT_EQ(first->parent(), second->parent());
    QSignalSpy firstSpy(&view->topBlockContentChangesFor(*first), &MkContentChangeNotifier::changed);
    QSignalSpy secondSpy(&view->topBlockContentChangesFor(*second),
                         &MkContentChangeNotifier::changed);
    QSignalSpy overlays(&view->interactionChanges(), &MkContentChangeNotifier::changed);
    QSignalSpy whole(view.get(), &MkDocumentView::changed);
    const qint64 generation = view->caretGeometryGeneration();

    // Two blocks and an unknown id in one frame: each block is told once, the overlays once in
    // all, the caret geometry advances by one, and the unknown id is passed over without waking
    // the whole view.
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, first->id());
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, second->id());
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, QStringLiteral("gone"));
    pump();
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_EQ(secondSpy.count(), 1);
    EXPECT_EQ(overlays.count(), 1);
    EXPECT_EQ(whole.count(), 0);
    EXPECT_EQ(view->caretGeometryGeneration(), generation + 1);

    // A section notifier covers its blocks.
    QSignalSpy sectionSpy(&view->sectionContentChangesFor(*first->parent()),
                          &MkContentChangeNotifier::changed);
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, first->parent()->id());
    // The block is scheduled along with its section. Rebuilding the section already covers it, so
    // its own count must stay at the 1 from the frame before.
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, first->id());
    pump();
    EXPECT_EQ(sectionSpy.count(), 1);
    EXPECT_EQ(firstSpy.count(), 1);
    EXPECT_EQ(whole.count(), 0);

    // A block nobody listens to, or the root, rebuilds the whole view.
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, blocks.at(90)->id());
    pump();
    EXPECT_EQ(whole.count(), 1);
    MkDocumentViewTestAccess::scheduleNodeViewNotify(*view, document->root()->id());
    pump();
    EXPECT_EQ(whole.count(), 2);
    EXPECT_EQ(firstSpy.count(), 1);
}

// ---- the refresh ----

TEST_F(DocumentViewTest, TextEditDropsOnlyTheEditedBlocksSyntaxIndexAndNotifiesOnce)
{
    open(QStringLiteral("one **a**\n\ntwo *b*"));
    const auto first = richBlock(0);
    const auto second = richBlock(1);
    view->richTextSyntaxIndexes().ensureFor(*first);
    view->richTextSyntaxIndexes().ensureFor(*second);
    // Drops what has been collected so far, so that the edit of the first run is the only change
    // handed to the refresh.
    static_cast<void>(document->root()->takeChanges());
    ASSERT_TRUE(first->hasChildren());
    dynamic_cast<MkTextNode &>(*first->childAt(0)).setText(QStringLiteral("changed "));

    QSignalSpy overlays(&view->interactionChanges(), &MkContentChangeNotifier::changed);
    view->refreshDocumentViewModel(document->root()->takeChanges());
    EXPECT_EQ(overlays.count(), 1);
    // The edited paragraph's index would describe text that is gone, while the other paragraph's
    // index still holds and must not be thrown away.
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
    // Adding a block changes the structure, and this one refresh takes the topology revision to 1.
    EXPECT_EQ(viewModel->scopedTopology()->revision(), 1);
}

TEST_F(DocumentViewTest, LinkReferenceDefinitionsFollowTheChangeSet)
{
    open(QStringLiteral("see [a]\n\n[a]: https://one.example"));
    // The first question makes the view look up the definitions, so the refresh has an answer that
    // it must bring up to date.
    ASSERT_TRUE(view->linkReferenceDefinitions().hasDefinitionForIdentifier(*document->root(),
                                                                            QStringLiteral("a")));
    static_cast<void>(document->root()->takeChanges());
    // Block 1 is the definition itself. Once it is removed, the reference in block 0 no longer has
    // a target.
    blocks.at(1)->removeFromParent();
    view->refreshDocumentViewModel(document->root()->takeChanges());
    EXPECT_FALSE(view->linkReferenceDefinitions().hasDefinitionForIdentifier(*document->root(),
                                                                             QStringLiteral("a")));
}

TEST_F(DocumentViewTest, RefreshWithoutAChangeSetClearsTheCachesAndRebuilds)
{
    open(QStringLiteral("one **a**"));
    const auto first = richBlock(0);
    // Both caches are filled on purpose, so that finding them empty later means they were cleared.
    // The definition "x" need not exist, since asking for it is enough to start the scan.
    view->richTextSyntaxIndexes().ensureFor(*first);
    view->linkReferenceDefinitions().hasDefinitionForIdentifier(*document->root(),
                                                                QStringLiteral("x"));
    // Kept for comparing addresses only: the rebuild replaces the root view model, and the old one
    // must not be read afterwards.
    const auto *oldRoot = &viewModel->rootNodeViewModel();
    const auto oldRootView = view->rootNodeView();
    QSignalSpy spy(view.get(), &MkDocumentView::changed);
    view->refreshDocumentViewModel();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view->richTextSyntaxIndexes().size(), 0);
    EXPECT_FALSE(view->linkReferenceDefinitions().isScanned());
    EXPECT_NE(&viewModel->rootNodeViewModel(), oldRoot);
    EXPECT_NE(view->rootNodeView(), oldRootView);
    EXPECT_TRUE(view->rootNodeView()->hasNodeView(first->id())) << "the caret's block again";
}

} // namespace
