/*
 * Checks that an editor adapter scrolls its view to the boundaries and by lines, and that a
 * bookmarked viewpoint brings the same line back to the same height after the note is loaded
 * again. show() loads a note, builds a widget over the adapter's current view and lays it out;
 * after that, frames and timers move only when a test advances them. Blocks far from the viewport
 * have only estimated heights, so the bookmark tests settle the view before they compare
 * positions.
 */
#include "editor/note_editor/mk_editor_adapter.h"

#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

QString numberedLines(int count)
{
    QString markdown;
    for (int index = 0; index < count; ++index) {
        markdown += QStringLiteral("Line %1 of a long note with some words in it\n\n").arg(index);
    }
    return markdown;
}

// The adapter's editor shown in a laid-out 1000 x 800 editor view.
class EditorAdapterSurfaceTest : public ::testing::Test
{
protected:
    ~EditorAdapterSurfaceTest() override { widget.reset(); }

    void show(const QString &markdown)
    {
        // The old widget goes before the load, because it was built on the editor's view as it
        // stood then. The view is fetched from the adapter again afterwards, so the time sources
        // and the animation setting have to be applied on each call.
        widget.reset();
        adapter.loadSource(markdown, MkMdDocumentProcessor::shared());
        widget = mkBuildDocumentWidget(adapter.editor()->documentView());
        widget->setTimeSources(timers, clock);
        // Jumps, so one frame settles every scroll.
        adapter.editor()->documentView().setAnimationsEnabled([] { return false; });
        widget->resize(1000, 800);
        widget->show();
        QApplication::processEvents();
        pump(6);
    }

    void pump(int frames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            QApplication::processEvents();
            scheduler.pumpFrame();
        }
    }

    // Realisation passes are bounded by wall time as well as by count, so a loaded machine may
    // need more frames than a quiet one before the blocks in view are real.
    bool settle()
    {
        const MkLazyViewportController &lazy = adapter.editor()->documentView().lazyViewport();
        // Gives up after 200 frames and returns false, so a view that never finishes fails the
        // test instead of hanging it.
        for (int frame = 0; frame < 200; ++frame) {
            pump(1);
            if (lazy.normalWorkIds().isEmpty() && lazy.previewTopBlockIds().isEmpty()) {
                return true;
            }
        }
        return false;
    }

    // Where the line of a source offset stands below the viewport's top.
    std::optional<double> lineTopBelowViewportTop(qsizetype offset) const
    {
        const MkDocument &document = adapter.editor()->document();
        const auto place =
            document.processor()->blockPositionForSourceOffset(*document.root(), offset);
        if (!place) {
            return std::nullopt;
        }
        const auto rect = adapter.editor()->documentView().getCaretRect(DocumentPosition(
            place->node(), TextNodePosition(place->offset()), MkPositionAffinity::downstream,
            OffsetSpace::markdown));
        return rect ? std::optional<double>(rect->top()) : std::nullopt;
    }

    MkScrollPosition &position() const { return adapter.editor()->documentView().scrollController(); }

    // The scheduler and the timers use this clock and so come after it, as the adapter comes after
    // its services. Destruction runs in reverse, the widget first.
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkManualTimerFactory timers{clock};
    MkScopedFrameScheduler installed{scheduler};
    MkEditorServices services;
    MkEditorAdapter adapter{services};
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(EditorAdapterSurfaceTest, BoundaryScrollsReachTheTopAndTheEnd)
{
    show(numberedLines(300));
    ASSERT_TRUE(position().hasDimensions());
    adapter.scrollEditorToBoundary(0);
    pump(6);
    // Without room to scroll, top and end would both be 0 and the checks would say nothing.
    ASSERT_GT(position().maxScrollExtent(), 0);
    EXPECT_DOUBLE_EQ(position().pixels(), position().maxScrollExtent());

    adapter.scrollEditorToBoundary(-1);
    pump(6);
    EXPECT_DOUBLE_EQ(position().pixels(), 0);

    adapter.scrollEditorLine(1);
    pump(2);
    EXPECT_DOUBLE_EQ(position().pixels(), 48);
    // Three lines back are more than the 48 pixels scrolled so far, so the position stops at 0
    // instead of going negative.
    adapter.scrollEditorLine(-3);
    pump(2);
    EXPECT_DOUBLE_EQ(position().pixels(), 0);
}

TEST_F(EditorAdapterSurfaceTest, ViewpointCaptureMeasuresTheLineAtTheTop)
{
    const QString markdown = numberedLines(300);
    show(markdown);
    adapter.editor()->documentView().jumpUserViewportTo(4321.5);
    pump(6);
    // The jump's idle end and landing, which put the real lines where its previews stood.
    timers.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(settle());
    // Only a lower bound, as real lines may differ in height from their estimates and shift the
    // position from 4321.5.
    ASSERT_GT(position().pixels(), 4000);
    const auto bookmark = adapter.captureSourceViewpointBookmark();
    ASSERT_TRUE(bookmark);
    EXPECT_LE(bookmark->viewportOffset, 1);
    const auto lineTop = lineTopBelowViewportTop(bookmark->position.offset);
    ASSERT_TRUE(lineTop);
    EXPECT_NEAR(*lineTop, bookmark->viewportOffset, 1.0);
}

// Far from the top the restore has only estimates to seek to; the line must still come back to
// its height, also when it stood partly above the viewport's top.
TEST_F(EditorAdapterSurfaceTest, ViewpointSurvivesAReload)
{
    const QString markdown = numberedLines(300);
    for (const double offset : {4321.5, 1250.0, 9876.25}) {
        SCOPED_TRACE(offset);
        show(markdown);
        adapter.editor()->documentView().jumpUserViewportTo(offset);
        pump(6);
        timers.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(settle());
        const double scrolled = position().pixels();
        ASSERT_NEAR(scrolled, offset, 1.0);
        const auto bookmark = adapter.captureSourceViewpointBookmark();
        ASSERT_TRUE(bookmark);

        show(markdown);
        // The reloaded note starts at the top, so the position checked below can only come from
        // the restore.
        ASSERT_DOUBLE_EQ(position().pixels(), 0);
        ASSERT_TRUE(adapter.restoreSourceViewpointBookmark(*bookmark));
        ASSERT_TRUE(settle());
        // Compared with the position reached before the reload, not with the one requested, which
        // may differ by up to a pixel.
        EXPECT_NEAR(position().pixels(), scrolled, 1.0);
        const auto lineTop = lineTopBelowViewportTop(bookmark->position.offset);
        ASSERT_TRUE(lineTop);
        EXPECT_NEAR(*lineTop, bookmark->viewportOffset, 1.0);
    }
}

} // namespace
