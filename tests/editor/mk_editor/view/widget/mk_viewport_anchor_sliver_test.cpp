/*
 * Checks that the scroll offset follows a height change above the viewport, so that the box the
 * user sees does not move. A small list sliver compares each box's new height with the one from
 * its previous layout and reports the difference to the anchor controller, which the surrounding
 * MkViewportAnchorSliver shares. Frames run only when the test pumps the manual scheduler, so each
 * step can be checked after a known number of frames.
 */
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Neighbouring boxes are 37 degrees of hue apart, so a pixel tells which box was painted there:
// box 10 has hue 10, box 11 hue 47.
QColor colorOfBox(int index)
{
    return QColor::fromHsv((index * 37) % 360, 200, 220).toRgb();
}

// A list of boxes of their own heights that, like a section layout, reports the height change
// of every box it measures with the box's edges from the previous layout.
class MeasuredListSliver : public MkRenderSliver
{
public:
    // The controller is held by reference and has to outlive the sliver; the test declares it
    // first for that.
    MeasuredListSliver(MkViewportAnchorCorrectionController &anchor, int count, qreal height)
        : m_anchor(anchor)
    {
        for (int index = 0; index < count; ++index) {
            auto box = std::make_shared<MkTestBox>(height, colorOfBox(index));
            m_boxes.push_back(box);
            m_children.append(box);
        }
    }

    MkTestBox &box(int index) const { return *m_boxes.at(std::size_t(index)); }

    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override
    {
        for (const auto &child : m_children)
            visitor(*child);
    }
    void paint(QPainter &painter, QPointF offset) override
    {
        for (const auto &child : m_children)
            child->paint(painter, offset + child->offset());
    }

protected:
    void performLayout() override
    {
        const MkSliverConstraints &limits = constraints();
        // Collected apart from m_tops and m_heights, which must keep the previous layout's values
        // while the loop still compares against them.
        std::vector<qreal> tops;
        std::vector<qreal> heights;
        qreal top = 0;
        for (qsizetype index = 0; index < m_children.size(); ++index) {
            MkRenderBox &child = m_children.at(index);
            const qreal height = child.layout(limits.asBoxConstraints()).height();
            // On the first layout m_heights is empty, so no box counts as changed.
            if (std::size_t(index) < m_heights.size() && height != m_heights[std::size_t(index)]) {
                const qreal previousTop = m_tops[std::size_t(index)];
                // Passes the change, then the old bottom edge, then the old top. Box 2 growing
                // from 100 to 140 reports 40, 300 and 200.
                m_anchor.recordGeometryDelta(height - m_heights[std::size_t(index)],
                                             previousTop + m_heights[std::size_t(index)],
                                             previousTop);
            }
            placeBoxChild(child, top);
            tops.push_back(top);
            heights.push_back(height);
            top += height;
        }
        m_tops = std::move(tops);
        m_heights = std::move(heights);
        setGeometry(MkSliverGeometry::forExtents(top, limits.paintExtentBetween(0, top),
                                                 limits.cacheExtentBetween(0, top), top));
    }

private:
    MkViewportAnchorCorrectionController &m_anchor;
    // Holds the same boxes as m_children under their concrete type, so that box() can offer
    // setHeight.
    std::vector<std::shared_ptr<MkTestBox>> m_boxes;
    std::vector<qreal> m_tops;
    std::vector<qreal> m_heights;
    MkRenderChildList<MkRenderBox> m_children{*this};
};

TEST(ViewportAnchorSliverInAScrollView, ABoxAboveTheViewportThatGrowsLeavesTheVisibleBoxInPlace)
{
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    // Installed before the viewport is built, and therefore removed only after the viewport is
    // gone.
    MkScopedFrameScheduler install{scheduler};
    MkViewportAnchorCorrectionController anchor;
    auto list = std::make_shared<MeasuredListSliver>(anchor, 40, 100);
    auto sliver =
        MkViewportAnchorSliver{&anchor, nullptr, list}.createRenderObject();
    MkSliverViewport view;
    view.setFrameShape(QFrame::NoFrame);
    view.resize(400, 300);
    view.setSlivers({sliver});
    view.show();
    QApplication::processEvents();
    scheduler.pumpFrame();
    MkScrollPosition &position = *view.scrollPosition();
    // Box 10 starts at 10 * 100 = 1000, so it now fills the top 100 pixels of the viewport.
    position.jumpTo(1000);
    scheduler.pumpFrame();
    anchor.setUserViewportAnchor();
    int internalChanges = 0;
    int userChanges = 0;
    // Connected after the jump, so the jump itself is not counted; only changes caused by the
    // growth are.
    QObject::connect(&position, &MkScrollPosition::changed, [&] {
        ++(anchor.consumePendingInternalScrollUpdate(position.pixels(),
                                                     position.viewportDimension())
               ? internalChanges
               : userChanges);
    });
    ASSERT_EQ(list->box(10).viewportRect()->top(), 0);

    list->box(2).setHeight(140);
    scheduler.pumpFrame();

    // Box 10 now starts at 1040, and the offset has moved by the same 40 within the single pumped
    // frame.
    EXPECT_EQ(position.pixels(), 1040);
    EXPECT_EQ(list->box(10).viewportRect()->top(), 0);
    EXPECT_EQ(internalChanges, 1);
    EXPECT_EQ(userChanges, 0);
    const QImage frame = view.viewport()->grab().toImage();
    // Without the correction box 9 would cover the rows 0 to 39, and the pixel at row 1 would have
    // its colour.
    EXPECT_EQ(frame.pixelColor(5, 1).rgb(), colorOfBox(10).rgb());
    EXPECT_EQ(frame.pixelColor(5, 99).rgb(), colorOfBox(10).rgb());
    EXPECT_EQ(frame.pixelColor(5, 101).rgb(), colorOfBox(11).rgb());
}

} // namespace
