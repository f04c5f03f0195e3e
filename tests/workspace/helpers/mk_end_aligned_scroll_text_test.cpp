/*
 * Checks a scrolling one-line text that keeps its end in view, as suits long paths. The tests
 * cover re-alignment after a new text or width, short texts that need no scrolling, and the
 * callback that reports pointer presses.
 */
#include "workspace/helpers/mk_end_aligned_scroll_text.h"

#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollBar>

namespace {

class EndAlignedScrollTextTest : public MkWorkspaceWidgetTest
{
protected:
    EndAlignedScrollTextTest()
    {
        text = new EndAlignedScrollText(&window);
        text->setFixedWidth(200);
        layout->addWidget(text);
        layout->addStretch();
    }

    bool showsEnd() const
    {
        // QRect::right() is left + width - 1, so in a viewport 200 pixels wide a label flush with
        // the right edge ends at 199.
        return text->label()->geometry().right() == text->viewport()->width() - 1;
    }

    EndAlignedScrollText *text = nullptr;
};

TEST_F(EndAlignedScrollTextTest, ShowsTheEndWhenShownAndAfterEachChange)
{
    // Eight repeats of 15 characters make the text far wider than the 200 pixels available, so
    // there is something to scroll.
    text->setText(QStringLiteral("notes/projects/").repeated(8) + QStringLiteral("end.md"));
    showWindow();
    EXPECT_GT(text->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(showsEnd());

    text->setText(QStringLiteral("other/").repeated(20) + QStringLiteral("b.md"));
    EXPECT_TRUE(showsEnd());

    text->setFixedWidth(120);
    settleEvents();
    EXPECT_TRUE(showsEnd());
}

TEST_F(EndAlignedScrollTextTest, AShortTextStaysAtTheStartAndMarkupIsShownAsItIs)
{
    text->setText(QStringLiteral("<b>x</b>.md"));
    showWindow();
    EXPECT_EQ(text->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->label()->x(), 0);
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(text->label()->height(), text->viewport()->height());
}

TEST_F(EndAlignedScrollTextTest, ReportsPointerDownAndUpAndAPressLostByHiding)
{
    std::vector<bool> reports;
    text->setOnScrollActiveChanged([&reports](bool active) { reports.push_back(active); });
    text->setText(QStringLiteral("a.md"));
    showWindow();

    QTest::mousePress(text->label(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(text->label(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mousePress(text->label(), Qt::LeftButton, {}, QPoint(2, 2));
    // The second press is never released; hiding the widget has to supply the closing false.
    text->hide();
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));
}

} // namespace
