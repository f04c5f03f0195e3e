/*
 * Sends simulated mouse input to a PanelResizeDivider and checks its size, cursor, highlight and
 * callbacks. The fixture plays the owner: the start and end callbacks log a word and feed the new
 * resizing flag back through setInputs, while movements collect in a vector. The drag tests press,
 * move, release or hide, then compare those logs with what a drag should report.
 */
#include "workspace/widgets/mk_panel_resize_divider.h"

#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QHBoxLayout>

namespace {

class PanelResizeDividerTest : public MkWorkspaceWidgetTest
{
protected:
    PanelResizeDividerTest()
    {
        auto *row = new QWidget(&window);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addStretch();
        divider = new PanelResizeDivider(row);
        rowLayout->addWidget(divider);
        rowLayout->addStretch();
        layout->addWidget(row);
        setResizing(false);
    }

    // The start and end callbacks call this again, so setInputs is re-entered and the callbacks
    // are replaced while the divider is still running one of them.
    void setResizing(bool resizing)
    {
        divider->setInputs({Qt::AlignRight, resizing,
                            [this] {
                                events.push_back(QStringLiteral("start"));
                                setResizing(true);
                            },
                            [this] {
                                events.push_back(QStringLiteral("end"));
                                setResizing(false);
                            },
                            [this](double delta) { deltas.push_back(delta); }});
    }

    PanelResizeDivider *divider = nullptr;
    QStringList events;
    std::vector<double> deltas;
};

TEST_F(PanelResizeDividerTest, IsSixWideWithTheResizeCursor)
{
    showWindow();
    EXPECT_EQ(divider->width(), 6);
    EXPECT_EQ(divider->height(), divider->parentWidget()->height());
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitHCursor);
}

TEST_F(PanelResizeDividerTest, ReportsEachHorizontalMovementAndStaysLitAfterThePointerLeft)
{
    showWindow();
    const QPoint start = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    EXPECT_EQ(events, QStringList{QStringLiteral("start")});
    QTest::mouseMove(divider, start + QPoint(30, 4));
    QTest::mouseMove(divider, start + QPoint(18, 9));
    // The pointer left the strip, and it is still the one being dragged.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(divider, &leave);
    EXPECT_FALSE(divider->isHovered());
    EXPECT_TRUE(divider->isHighlighted());
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(18, 9));

    // Each delta is measured from the previous pointer position, not from the press: 0 to 30 gives
    // 30, then 30 to 18 gives -12. The vertical offsets 4 and 9 leave no trace.
    EXPECT_EQ(deltas, (std::vector<double>{30, -12}));
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
    EXPECT_FALSE(divider->isHighlighted());
}

TEST_F(PanelResizeDividerTest, ADividerThatGoesAwayEndsItsDrag)
{
    showWindow();
    QTest::mousePress(divider, Qt::LeftButton, {}, divider->rect().center());
    ASSERT_TRUE(divider->isDragging());
    // No release is sent, so hiding the divider has to fire the end callback; otherwise the owner
    // would keep its resizing flag set.
    divider->hide();
    EXPECT_FALSE(divider->isDragging());
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
}

TEST_F(PanelResizeDividerTest, OtherButtonsStartNoDrag)
{
    showWindow();
    QTest::mousePress(divider, Qt::RightButton, {}, divider->rect().center());
    QTest::mouseMove(divider, divider->rect().center() + QPoint(10, 0));
    QTest::mouseRelease(divider, Qt::RightButton, {}, divider->rect().center());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(deltas.empty());
}

} // namespace
