/*
 * Checks the note history panel, which shows the open panes above a list of recently opened notes.
 * Each test prepares the view model first, then builds the inputs, and show passes them to the
 * panel and displays the window. Child labels are found by object name, and results are read from
 * label text, fonts and dynamic properties. Taps come back through the input callbacks for panes
 * and through view model slots for recent notes.
 */
#include "workspace/panels/mk_note_history_panel.h"

#include "cloud/mk_cloud_recent_document.h"
#include "cloud/mk_cloud_workspace_config.h"
#include "ui/controls/mk_elided_label.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Written as alpha, red, green, blue. The alpha byte has to be FF because the tests compare it
// with rgba(), which includes opacity.
constexpr QRgb kHoverBlue = 0xFF2196F3;

class NoteHistoryPanelTest : public MkWorkspaceWidgetTest
{
protected:
    NoteHistoryPanelTest()
    {
        panel = new NoteHistoryPanel(&window);
        layout->addWidget(panel);
    }

    // Files under the root /w are shown relative to it, so the recent paths a test passes decide
    // whether a row gets a relative or an absolute folder.
    void useLocalWorkspace(const QStringList &recentFiles)
    {
        viewModel.setLocalWorkspaces(QStringLiteral("w"),
                                     {MkWorkspaceConfig(QStringLiteral("w"), QStringLiteral("W"),
                                                        QStringLiteral("/w"), recentFiles)});
    }

    // activePane counts from 0. The second title is set only for a split, so an unsplit panel gets
    // no secondary title at all.
    NoteHistoryPanel::Inputs inputs(bool split = false, int activePane = 0)
    {
        NoteHistoryPanel::Inputs in;
        in.viewModel = &viewModel;
        in.isSplit = split;
        in.primaryTitle = QStringLiteral("plan.md");
        if (split) {
            in.secondaryTitle = QStringLiteral("garden.md");
        }
        in.activePane = activePane;
        in.onToggleSplit = [this] { ++toggles; };
        in.onSetActivePane = [this](int pane) { activated.append(pane); };
        return in;
    }

    // Recent notes must be in the view model before this call, since the tests read the rows
    // directly afterwards.
    void show(NoteHistoryPanel::Inputs in)
    {
        panel->setInputs(std::move(in));
        showWindow();
    }

    // Returns nullptr when the row has no label of that name. The subtitle checks depend on this
    // to tell a missing label from an empty one.
    static MkElidedLabel *titleOf(QWidget *row, const char *name)
    {
        return row->findChild<MkElidedLabel *>(QString::fromUtf8(name));
    }

    static void click(QWidget *widget)
    {
        // Clicks 20 pixels from the left edge at half height, so a row 40 pixels high is hit at
        // (20, 20) whatever its width.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2));
        settleEvents();
    }

    MkWorkspaceViewModel viewModel;
    NoteHistoryPanel *panel = nullptr;
    int toggles = 0;
    QList<int> activated;
};

TEST_F(NoteHistoryPanelTest, WithoutASplitOnePaneRowIsNeverMarkedActive)
{
    // Pane 0 is passed as active, yet the row must stay unmarked: the mark only has meaning when
    // there are two panes to tell apart.
    show(inputs(false, 0));
    const QList<QWidget *> rows = panel->paneRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(rows[0]->property("active").toBool());
    EXPECT_EQ(titleOf(rows[0], "notePaneTitle")->text(), QStringLiteral("plan.md"));
    EXPECT_NE(titleOf(rows[0], "notePaneTitle")->font().weight(), QFont::Bold);
    EXPECT_TRUE(panel->splitButton()->toolTip().contains(QStringLiteral("Split editor")));
    panel->splitButton()->click();
    EXPECT_EQ(toggles, 1);
}

TEST_F(NoteHistoryPanelTest, InASplitTheActivePaneIsBoldAndATapActivatesTheOther)
{
    show(inputs(true, 1));
    const QList<QWidget *> rows = panel->paneRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0]->property("active").toBool());
    EXPECT_TRUE(rows[1]->property("active").toBool());
    EXPECT_EQ(titleOf(rows[1], "notePaneTitle")->text(), QStringLiteral("garden.md"));
    EXPECT_EQ(titleOf(rows[1], "notePaneTitle")->font().weight(), QFont::Bold);
    EXPECT_NE(titleOf(rows[0], "notePaneTitle")->font().weight(), QFont::Bold);
    EXPECT_TRUE(panel->splitButton()->toolTip().contains(QStringLiteral("Close split")));
    // The callback only records the pane. The panel's own marking would change with the next
    // setInputs, which this test does not send.
    click(rows[0]);
    EXPECT_EQ(activated, QList<int>{0});
}

TEST_F(NoteHistoryPanelTest, RecentNotesShowTheirFolderAndPathAsThePartsSay)
{
    // Covers a note directly in the root, one in a nested folder and one outside the root.
    useLocalWorkspace({QStringLiteral("/w/top.md"), QStringLiteral("/w/sub/deeper/inner.note.md"),
                       QStringLiteral("/elsewhere/far.md")});
    show(inputs());
    const QList<QWidget *> rows = panel->recentRows();
    ASSERT_EQ(rows.size(), 3);
    struct Expected
    {
        QString title;
        // An empty optional means that no subtitle label may exist, which is stricter than
        // expecting an empty text.
        std::optional<QString> subtitle;
        QString tooltip;
    };
    // Only the last suffix is dropped, so inner.note.md becomes inner.note. The tool tip keeps the
    // full file name, relative to /w inside the root and absolute outside it.
    const Expected expected[] = {
        {QStringLiteral("top"), std::nullopt, QStringLiteral("top.md")},
        {QStringLiteral("inner.note"), QStringLiteral("sub/deeper"),
         QStringLiteral("sub/deeper/inner.note.md")},
        {QStringLiteral("far"), QStringLiteral("/elsewhere"), QStringLiteral("/elsewhere/far.md")},
    };
    for (int index = 0; index < 3; ++index) {
        QWidget *row = rows[index];
        EXPECT_EQ(titleOf(row, "noteHistoryTitle")->text(), expected[index].title);
        MkElidedLabel *subtitle = titleOf(row, "noteHistorySubtitle");
        EXPECT_EQ(subtitle != nullptr ? std::optional<QString>(subtitle->text()) : std::nullopt,
                  expected[index].subtitle)
            << index;
        // The property holds the bare path and must match exactly. The real tool tip only has to
        // contain it, which leaves room for formatting around the path.
        EXPECT_EQ(row->property("plainToolTip").toString(), expected[index].tooltip) << index;
        EXPECT_TRUE(row->toolTip().contains(expected[index].tooltip)) << index;
    }
    EXPECT_FALSE(panel->emptyRecent()->isVisible());
}

TEST_F(NoteHistoryPanelTest, ACloudEntryShowsItsRemoteFolderAndPath)
{
    const MkCloudWorkspaceConfig cloud(QStringLiteral("c1"), QStringLiteral("dropbox"),
                                       QStringLiteral("Cloud"), QStringLiteral("me"),
                                       QStringLiteral("acc"), QStringLiteral("root-id"),
                                       QStringLiteral("/Notes"));
    viewModel.setCloudWorkspaces(QStringLiteral("c1"), {cloud});
    // The path is already relative to the cloud workspace, so the row shows "projects" and nothing
    // of the "/Notes" folder from the configuration.
    viewModel.addCloudRecentDocument(MkCloudRecentDocument(
        QStringLiteral("id-1"), QStringLiteral("projects/garden.md"), QStringLiteral("garden.md")));
    show(inputs());
    const QList<QWidget *> rows = panel->recentRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(titleOf(rows[0], "noteHistoryTitle")->text(), QStringLiteral("garden"));
    ASSERT_NE(titleOf(rows[0], "noteHistorySubtitle"), nullptr);
    EXPECT_EQ(titleOf(rows[0], "noteHistorySubtitle")->text(), QStringLiteral("projects"));
    EXPECT_EQ(rows[0]->property("plainToolTip").toString(), QStringLiteral("projects/garden.md"));
}

TEST_F(NoteHistoryPanelTest, TheTitleTurnsBlueUnderThePointerAndATapOpensTheEntry)
{
    useLocalWorkspace({QStringLiteral("/w/top.md")});
    QStringList opened;
    int panelCloses = 0;
    viewModel.openRecentDocument = [&](const MkRecentDocument &entry) -> QCoro::Task<void> {
        opened.append(entry.path());
        co_return;
    };
    // Counting the calls shows that one tap closes the mobile panel exactly once, in addition to
    // opening the note.
    viewModel.closeMobilePanel = [&] {
        ++panelCloses;
        return true;
    };
    show(inputs());
    // value(0) yields nullptr for an empty list where an index would be out of range, so the
    // assertion below can report a missing row.
    QWidget *row = panel->recentRows().value(0);
    ASSERT_NE(row, nullptr);
    MkElidedLabel *title = titleOf(row, "noteHistoryTitle");
    EXPECT_NE(title->textColor().rgba(), kHoverBlue);
    // The enter and leave events are sent directly to the row, so the result does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(title->textColor().rgba(), kHoverBlue);
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_NE(title->textColor().rgba(), kHoverBlue);

    click(row);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/w/top.md")});
    EXPECT_EQ(panelCloses, 1);
}

TEST_F(NoteHistoryPanelTest, AnEmptyListShowsTheHistoryIconAndKeepsTheOpenPanes)
{
    useLocalWorkspace({});
    show(inputs());
    EXPECT_TRUE(panel->recentRows().isEmpty());
    // isVisible is true only when all parents are shown too, which makes the showWindow call
    // inside show necessary here.
    ASSERT_TRUE(panel->emptyRecent()->isVisible());
    EXPECT_EQ(panel->emptyRecent()->findChild<QLabel *>(QStringLiteral("noteHistoryEmptyText"))->text(),
              QStringLiteral("No recently opened notes"));
    // A label without an image has a null pixmap, so this proves that the icon was really produced
    // and not just given a place.
    EXPECT_FALSE(panel->emptyRecent()
                     ->findChild<QLabel *>(QStringLiteral("noteHistoryEmptyIcon"))
                     ->pixmap()
                     .isNull());
    EXPECT_EQ(panel->paneRows().size(), 1);
}

} // namespace
