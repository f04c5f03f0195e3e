/*
 * Checks how a document view builds, measures and scrolls long notes when its slivers sit in an
 * offscreen scroll viewport. A test opens a generated note, attaches it with show(), pumps frames
 * until the lazily built blocks have settled, and then compares block positions in the viewport
 * with the scroll offset. The view and the scroll viewport refer to each other through the view's
 * viewport key, so the order in which they are attached and released matters.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_test_support.h"
#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/mk_no_spell_check_service.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_data.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A note opened by a document view and shown in an offscreen scroll view through the view's
// own chain of segments.
class DocumentViewInAScrollView : public MkDocumentViewFixture
{
protected:
    // The scroll viewport is a member of this class and is destroyed right after this body, before
    // the base fixture's view. The callbacks given to the key hold a raw pointer to it, so they
    // are detached here. A test may have reset the view already, hence the check.
    ~DocumentViewInAScrollView() override
    {
        // The scroll view goes first: the view must stop asking it for its segments.
        if (view) {
            view->scrollViewportKey().detachLayoutRoots();
            view->scrollViewportKey().detach();
        }
    }

    // The text needs a %1 for the paragraph number. The blank line after each paragraph makes it a
    // block of its own, so paragraph n is blocks.at(n).
    void open(int paragraphCount, std::optional<int> targetIndex,
              const QString &text = QStringLiteral("Paragraph %1 of the generated note"))
    {
        QString markdown;
        for (int index = 0; index < paragraphCount; ++index) {
            markdown += text.arg(index) + QStringLiteral("\n\n");
        }
        MkDocumentViewFixture::open(markdown, {}, [&](MkDocumentViewCallbacks &callbacks) {
            if (targetIndex) {
                // The target is named by node id, which exists only once the note is parsed; that
                // is why it is set in this callback and not before the call.
                callbacks.initialScrollTargetNodeId = blocks.at(*targetIndex)->id();
            }
        });
    }

    // Needs open() first. The scroll position and both key callbacks are in place before the
    // slivers are built and shown, so the first layout can already use them.
    void show(QSize size = QSize(1000, 800))
    {
        scrollView = std::make_unique<MkSliverViewport>();
        scrollView->setFrameShape(QFrame::NoFrame);
        scrollView->resize(size);
        scrollView->setScrollPosition(&view->scrollController());
        MkSliverViewport *shown = scrollView.get();
        // Reads the height at the time of asking, so a resized viewport is never answered with an
        // old value.
        view->scrollViewportKey().attach([shown]() -> std::optional<double> {
            return shown->viewport()->height();
        });
        view->scrollViewportKey().attachLayoutRoots([shown] { return shown->slivers(); });
        // A fixed theme, the C locale and a fixed style keep the measured heights independent of
        // the machine's settings.
        const MkNodeBuildContext context =
            MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()), mkPinnedTestStyle());
        scrollView->setSlivers({view->buildDocumentSlivers(context, {}).createRenderObject()});
        scrollView->show();
        QApplication::processEvents();
        // What the editor widget asks once its scroll view has dimensions.
        view->requestViewportDemandEvaluation();
    }

    // Gives the block's top edge relative to the viewport, 0 being its upper edge. Nothing is
    // returned while the block has no node view, no key or no rectangle, so a value also proves
    // that the block is built and laid out.
    std::optional<double> viewportTopOf(const MkNode &block) const
    {
        const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(block.id());
        if (!nodeView || !nodeView->renderState().key()) {
            return std::nullopt;
        }
        const std::optional<QRectF> rect = nodeView->renderState().key()->viewportRect();
        return rect ? std::optional<double>(rect->top()) : std::nullopt;
    }

    std::unique_ptr<MkSliverViewport> scrollView;
};

// The target lies in the middle of 10000 paragraphs, where its offset is at first only an
// estimate; the frames give it time to settle as blocks are measured.
TEST_F(DocumentViewInAScrollView, AnInitialTargetSettles16PixelsBelowTheTop)
{
    open(10000, 5000);
    const MkNode &target = *blocks.at(5000);
    show();
    pump(40);
    ASSERT_TRUE(viewportTopOf(target)) << "the target is built and laid out";
    EXPECT_NEAR(*viewportTopOf(target), 16, 0.5);
    EXPECT_GT(view->scrollController().pixels(), 1000);
}

TEST_F(DocumentViewInAScrollView, TheFirstLayoutFillsTheViewportFromTheTop)
{
    open(2000, std::nullopt);
    show();
    pump(20);
    ASSERT_TRUE(viewportTopOf(*blocks.at(0)));
    EXPECT_NEAR(*viewportTopOf(*blocks.at(0)), 0, 0.5);
    EXPECT_TRUE(viewportTopOf(*blocks.at(3))) << "the visible blocks were realised and built";
    // More than the viewport's height of 800, so there is something to scroll to.
    EXPECT_GT(scrollView->scrollExtent(), 800);
}

// The viewport keeps the slivers after the view is gone, and the forced layout makes them run
// without it. Getting through without touching the destroyed view is the whole check.
TEST_F(DocumentViewInAScrollView, SegmentsOutlivingTheViewAskItNothing)
{
    open(300, std::nullopt);
    show();
    pump(5);
    view.reset();
    scrollView->viewport()->update();
    scrollView->layoutIfNeeded();
    pump(5);
    QApplication::processEvents();
    SUCCEED() << "the address sanitizer run watches this one";
}

TEST_F(DocumentViewInAScrollView, AFullRebuildAtTheEndKeepsTheScrollOffset)
{
    // Narrow enough that every paragraph wraps and stands taller than its estimate.
    open(200, std::nullopt,
         QStringLiteral("Paragraph %1 holds enough words to wrap over several lines here"));
    show(QSize(160, 400));
    pump(4);
    MkScrollPosition &position = view->scrollController();
    // Each jump to the end builds blocks there, and their measured heights replace estimates and
    // move the end further down. Repeating it lets the offset arrive at the measured end.
    for (int round = 0; round < 6; ++round) {
        view->jumpUserViewportTo(position.maxScrollExtent());
        view->requestViewportDemandEvaluation();
        pump(6);
    }
    view->jumpUserViewportTo(position.maxScrollExtent());
    pump(2);
    const double offset = position.pixels();
    ASSERT_GT(offset, 1000);

    // Called without a change list, this rebuilds everything. The estimate is read before the next
    // frame can measure blocks again.
    view->refreshDocumentViewModel();
    const double estimatedExtent = view->lazyViewport().metrics().estimatedDocumentHeight();
    EXPECT_GT(view->viewportController().extentTransitionDepth(), 0);
    pump(1);
    // The rebuild drops the measured heights, so the document's extent falls back to its
    // estimates, which end far above the old offset; the lease keeps the offset reachable
    // instead of clamping it (the re-measured blocks at the top may only push it further).
    const double estimatedEnd = estimatedExtent - 400;
    // Without this gap the old offset would be reachable anyway and the checks below would prove
    // nothing.
    ASSERT_LT(estimatedEnd, offset - 0.5);
    EXPECT_GE(position.pixels(), offset - 0.5) << "estimated extent " << estimatedExtent;
    EXPECT_GT(position.maxScrollExtent(), estimatedEnd + 0.5);
    EXPECT_EQ(view->viewportController().extentTransitionDepth(), 0) << "the transition ended";
}

TEST_F(DocumentViewInAScrollView, ParagraphsPastedAboveTheViewportLeaveTheVisibleLineInPlace)
{
    open(300, std::nullopt);
    show(QSize(600, 400));
    pump(4);
    const MkNode::Ptr visible = blocks.at(150);
    view->jumpUserViewportTo(*view->lazyViewport().estimatedScrollOffsetForNode(*visible));
    view->requestViewportDemandEvaluation();
    pump(12);
    const std::optional<double> before = viewportTopOf(*visible);
    ASSERT_TRUE(before);
    ASSERT_TRUE(view->lazyViewport().isSectionRealized(*visible->parent()));

    // Discards the changes recorded so far, so that the later call returns only the three
    // insertions.
    static_cast<void>(document->root()->takeChanges());
    MkNode &section = *blocks.at(148)->parent();
    // Inserting at the index of block 148 puts the new paragraphs before it, and so above the
    // visible block 150. All three use the same index, so they end up as 2, 1, 0.
    const qsizetype at = section.indexOfChild(*blocks.at(148));
    for (int index = 0; index < 3; ++index) {
        section.insertChildAt(at, MkMarkdownDocumentCodec::parseNodes(
                                      QStringLiteral("Pasted %1").arg(index)).at(0));
    }
    const double offsetBefore = view->scrollController().pixels();
    view->refreshDocumentViewModel(document->root()->takeChanges());
    pump(1);
    ASSERT_TRUE(viewportTopOf(*visible));
    // The block must stay where it was on screen, which is only possible if the offset grows by
    // the height added above it.
    EXPECT_NEAR(*viewportTopOf(*visible), *before, 0.5);
    EXPECT_GT(view->scrollController().pixels(), offsetBefore + 10) << "corrected by the paste";
}

} // namespace
