/*
 * Checks what stands in for the blocks of a long note that are not realised yet while it scrolls:
 * previews that must show as ink and must take a click. The fixture opens the note in a 1000 by
 * 800 widget, and a frame comes from moving the clock and then pumping. Each test flings the
 * viewport until a registered preview lies inside it with its block still unrealised, then lets
 * frames pass without scrolling until the real blocks have taken over. Scroll position, preview
 * registrations and realised ids are all read through the view, which outlives the widget.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view_test_support.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Paragraphs of exactly 50 characters each.
QString fiftyCharacterParagraphs(int count)
{
    QString markdown;
    for (int index = 0; index < count; ++index) {
        // The prefix is 13 characters long, 6 for "Block ", 6 for the zero-padded index and 1 for
        // the space, so 37 letters fill it up to 50 whatever the index.
        QString line = QStringLiteral("Block %1 ").arg(index, 6, 10, QLatin1Char('0'));
        while (line.size() < 50)
            line += QStringLiteral("w");
        markdown += line + QStringLiteral("\n\n");
    }
    return markdown;
}

int inkIn(const QImage &image, const QRect &rect)
{
    int count = 0;
    // A rectangle that leaves the image is cut to it, and one wholly outside gives an empty area,
    // so the loops run zero times and the count is 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // A pixel counts as ink when its channels sum to less than 480, an average below 160,
            // so faint smoothed edges are left out.
            count += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 3 * 160 ? 1 : 0;
        }
    }
    return count;
}

class DocumentWidgetPreviewTest : public MkDocumentViewFixture
{
protected:
    // The widget is built on the view, so it goes before the base fixture's members do.
    ~DocumentWidgetPreviewTest() override { widget.reset(); }

    void show(const QString &markdown)
    {
        // A failed assertion here only returns from show(), so the calling test goes on without a
        // widget.
        ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty());
        open(markdown);
        view->setEditable(true);
        widget = mkBuildDocumentWidget(*view);
        widget->resize(1000, 800);
        widget->show();
        QApplication::processEvents();
        pump(4);
    }

    MkSliverViewport &surface() const { return widget->surface(); }
    MkScrollPosition &position() const { return view->scrollController(); }
    MkLazyPreviewPositionResolver &previews() const
    {
        return view->rootNodeView()->lazyPreviewPositions();
    }

    // One step of a fling: the user's scroll, then a whole frame.
    void flingStep(double pixels)
    {
        // The anchor is begun before the jump, so that the jump counts as the user's own scroll.
        view->beginUserViewportAnchor();
        position().jumpTo(std::min(position().pixels() + pixels, position().maxScrollExtent()));
        clock.advanceMilliseconds(16);
        pump(1);
    }

    // A registered preview of a block that is not realised, inside the viewport.
    std::optional<LazyPreviewRegistration> visibleUnrealizedPreview() const
    {
        for (const LazyPreviewRegistration &registration : previews().registrations()) {
            const QRectF &bounds = registration.bounds;
            // The 40 pixels keep the whole first line on screen: the painting test samples rows
            // from 6 to 33 below the top of the bounds.
            if (bounds.top() >= 0 && bounds.top() + 40 <= 800
                && view->lazyViewport().previewTopBlockIds().contains(registration.node->id()))
                return registration;
        }
        return std::nullopt;
    }

    std::optional<QRectF> realizedBoxOf(const MkNode &block) const
    {
        const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(block.id());
        if (!nodeView || !nodeView->renderState().key())
            return std::nullopt;
        return nodeView->renderState().key()->viewportRect();
    }

    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(DocumentWidgetPreviewTest, AFastFlingPaintsPreviewsWhereBlocksAreMissingAndRealBlocksOnceLanded)
{
    show(fiftyCharacterParagraphs(4000));
    // A speed of 20000 pixels a second over a 16 ms frame gives 320 pixels a step, so 60 steps
    // cover at most 19200 pixels.
    const double step = 20000 * 0.016;
    int framesWithPreviewText = 0;
    for (int frame = 0; frame < 60; ++frame) {
        flingStep(step);
        // A frame in which realisation has kept up offers no such preview and is passed over; one
        // painted preview in the whole fling is enough.
        if (const std::optional<LazyPreviewRegistration> preview = visibleUnrealizedPreview()) {
            const QImage image = surface().viewport()->grab().toImage();
            // The first line of its text, where the block will stand.
            const QRectF bounds = preview->bounds;
            if (inkIn(image, QRect(int(bounds.left()), int(bounds.top()) + 6, 300, 27)) > 50)
                ++framesWithPreviewText;
        }
    }
    EXPECT_GT(framesWithPreviewText, 0) << "previews painted while realisation lagged";
    EXPECT_TRUE(view->lazyViewport().usesLazyPreview());

    // The stop and the landing: previews go, the real blocks stand in the viewport.
    for (int frame = 0; frame < 40; ++frame) {
        // Forty frames of 16 ms give the view 640 ms without any scrolling.
        clock.advanceMilliseconds(16);
        pump(1);
    }
    EXPECT_FALSE(view->lazyViewport().usesLazyPreview());
    EXPECT_TRUE(view->lazyViewport().previewTopBlockIds().isEmpty());
    int realizedInView = 0;
    for (const QString &id : view->lazyViewport().realizedTopBlockIds().keys()) {
        const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(id);
        const std::optional<QRectF> box =
            nodeView && nodeView->renderState().key() ? nodeView->renderState().key()->viewportRect()
                                                      : std::nullopt;
        // A block counts when its box overlaps the viewport's 800 pixels, even if it is cut at an
        // edge.
        realizedInView += box && box->bottom() > 0 && box->top() < 800 ? 1 : 0;
    }
    EXPECT_GT(realizedInView, 5);
    const QImage landed = surface().viewport()->grab().toImage();
    EXPECT_GT(inkIn(landed, QRect(0, 0, 1000, 800)), 500);
}

TEST_F(DocumentWidgetPreviewTest, AClickIntoAPreviewPlacesTheCaretInItsTextAndRealisesItThere)
{
    show(fiftyCharacterParagraphs(4000));
    std::optional<LazyPreviewRegistration> preview;
    for (int frame = 0; frame < 60 && !preview; ++frame) {
        flingStep(20000 * 0.016);
        preview = visibleUnrealizedPreview();
    }
    ASSERT_TRUE(preview) << "a preview in the viewport mid-fling";
    // Node, bounds and offset are kept from before the click, because the end of the test compares
    // the realised block with them.
    const MkNode::Ptr block = preview->node;
    const QRectF bounds = preview->bounds;
    const double pixels = position().pixels();

    const QPoint click = (bounds.topLeft() + QPointF(100, 30)).toPoint();
    QTest::mouseClick(surface().viewport(), Qt::LeftButton, Qt::NoModifier, click);
    // No frame is pumped between the click and these checks, so the caret has to be found from the
    // preview's text.
    const std::optional<DocumentSelection> &selection = viewModel->selection();
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->isCollapsed());
    // In the paragraph's text, which is its plain Markdown here.
    EXPECT_EQ(selection->extent().node()->containingTopBlock(), block.get());
    EXPECT_EQ(selection->extent().offsetSpace(), OffsetSpace::markdown);
    // "Block " takes offsets 0 to 5 and the digits start at 6, so 10 lies between the fourth and
    // the fifth digit.
    EXPECT_EQ(selection->extent().offset(), 10);

    for (int frame = 0; frame < 40; ++frame) {
        clock.advanceMilliseconds(16);
        pump(1);
    }
    const std::optional<QRectF> realized = realizedBoxOf(*block);
    ASSERT_TRUE(realized) << "the clicked block is realised";
    EXPECT_NEAR(realized->top(), bounds.top(), 0.5) << "where its preview stood";
    EXPECT_NEAR(position().pixels(), pixels, 0.5) << "the viewport did not move";
}

} // namespace
