#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_no_spell_check_service.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "foundation/mk_time.h"
#include "platform/mk_frame_scheduler.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_data.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A note opened by a document view and shown in an offscreen scroll view through the view's
// own chain of segments.
class DocumentViewInAScrollView : public ::testing::Test
{
protected:
    void open(int paragraphCount, std::optional<int> targetIndex)
    {
        QString markdown;
        for (int index = 0; index < paragraphCount; ++index) {
            markdown += QStringLiteral("Paragraph %1 of the generated note\n\n").arg(index);
        }
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            blocks.append(block);
        }
        viewModel = std::make_unique<MkDocumentViewModel>(
            nullptr, *document, MkDocumentScope(),
            MkDocumentSpellChecker{std::make_shared<MkNoSpellCheckService>(), {}});
        MkDocumentViewCallbacks callbacks;
        callbacks.clock = &clock;
        if (targetIndex) {
            callbacks.initialScrollTargetNodeId = blocks.at(*targetIndex)->id();
        }
        view = std::make_unique<MkDocumentView>(*document, *viewModel, std::move(callbacks));
    }

    void show(QSize size = QSize(1000, 800))
    {
        scrollView = std::make_unique<MkSliverViewport>();
        scrollView->setFrameShape(QFrame::NoFrame);
        scrollView->resize(size);
        scrollView->setScrollPosition(&view->scrollController());
        MkSliverViewport *shown = scrollView.get();
        view->scrollViewportKey().attach([shown]() -> std::optional<double> {
            return shown->viewport()->height();
        });
        view->scrollViewportKey().attachLayoutRoots([shown] { return shown->slivers(); });
        const MkNodeBuildContext context =
            MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()), mkPinnedTestStyle());
        scrollView->setSlivers({view->buildDocumentSlivers(context, {}).createRenderObject()});
        scrollView->show();
        QApplication::processEvents();
        // What the editor widget asks once its scroll view has dimensions.
        view->requestViewportDemandEvaluation();
    }

    void pump(int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            scheduler.pumpFrame();
        }
    }

    std::optional<double> viewportTopOf(const MkNode &block) const
    {
        const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(block.id());
        if (!nodeView || !nodeView->renderState().key()) {
            return std::nullopt;
        }
        const std::optional<QRectF> rect = nodeView->renderState().key()->viewportRect();
        return rect ? std::optional<double>(rect->top()) : std::nullopt;
    }

    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler installed{scheduler};
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentViewModel> viewModel;
    // Shown longer than the view lives, as the surface is.
    std::unique_ptr<MkSliverViewport> scrollView;
    std::unique_ptr<MkDocumentView> view;
    QList<MkNode::Ptr> blocks;
};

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
    EXPECT_GT(scrollView->scrollExtent(), 800);
}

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

} // namespace
