/*
 * Checks the left and right side panels against a workspace harness: which tabs and contents they
 * show, what inputs they pass down, and which recalls and menus they start. The fixture builds
 * both panels on one shared set of bindings; tests change the view model or the panel state, call
 * build, and read the inputs of the hosted panels or the recorded recalls. Some changes are made
 * after build to show that the panels follow the view model by themselves. The last fixture tests
 * the tab row alone, at fixed widths, to see when labels give way to icons.
 */
#include "workspace/widgets/mk_left_panel.h"
#include "workspace/widgets/mk_right_panel.h"

#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "foundation/mk_async.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/panels/mk_folder_panel.h"
#include "workspace/panels/mk_folder_panel_header.h"
#include "workspace/panels/mk_note_history_panel.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/review/mk_review_panel.h"
#include "workspace/support/mk_workspace_harness.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_font.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/mk_side_panel_tab_row.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QLabel>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Records the recalls it is asked to start.
class RecordingReviewActions final : public ReviewWorkspaceActions
{
public:
    // Nothing is awaited before co_return, so the file list is already recorded when the caller's
    // wait ends.
    QCoro::Task<void> startCustomRecall(QStringList files) override
    {
        recalls.append(files);
        co_return;
    }

    QList<QStringList> recalls;
};

class SidePanelHostsTest : public MkWorkspaceWidgetTest
{
protected:
    SidePanelHostsTest()
    {
        // The loader reads the field each time it runs, so a test can fill cardFiles after the
        // fixture is constructed.
        core.searchController.loadSrsCardFiles = [this] { return cardFiles; };
        leftHost = new MkLeftPanel(&window);
        rightHost = new MkRightPanel(&window);
        layout->addWidget(leftHost);
        layout->addWidget(rightHost);
    }

    // Both panels get the address of the one bindings field rather than a set of their own. A test
    // that replaces a callback in it does so before calling build.
    void build(WorkspaceLeftPanelState left = {}, WorkspaceRightPanelState right = {})
    {
        leftHost->setInputs({&bindings, std::move(left)});
        rightHost->setInputs({&bindings, std::move(right)});
    }

    void leaveEveryWorkspace()
    {
        // No active id together with an empty list leaves nothing that could count as the active
        // workspace.
        harness.viewModel.setLocalWorkspaces(std::nullopt, {});
    }

    void activateCloudWorkspace()
    {
        const MkCloudWorkspaceConfig cloud(QStringLiteral("c1"), QStringLiteral("dropbox"),
                                           QStringLiteral("Cloud"), QStringLiteral("me"),
                                           QStringLiteral("acc"), QStringLiteral("root-id"),
                                           QStringLiteral("/Notes"));
        // The active id has to equal the id of a listed configuration, here c1 in both places, for
        // that workspace to become the active one.
        harness.viewModel.setCloudWorkspaces(QStringLiteral("c1"), {cloud});
    }

    // Members are initialised in declaration order. The harness must stay ahead of panelActions,
    // core and bindings, which are built from it, and bindings must stay behind core, whose value
    // its initialiser reads.
    MkWorkspaceHarness harness;
    double pageWidth = 1000;
    WorkspacePanelActions panelActions{harness.viewModel, [this] { return pageWidth; }};
    RecordingReviewActions reviewActions;
    WorkspaceHelpActions helpActions;
    QList<SrsCardFileStat> cardFiles;
    WorkspaceCoreBindings core{harness.viewModel};
    WorkspacePageBindings bindings{
        .coreBindings = core,
        .openedNoteActions = harness.openedNoteActions.get(),
        .helpActions = &helpActions,
        .panelActions = &panelActions,
        .documentActions = harness.documentActions.get(),
        .reviewActions = &reviewActions,
        .documentScopeController = &harness.scopes,
    };
    MkLeftPanel *leftHost = nullptr;
    MkRightPanel *rightHost = nullptr;
};

TEST_F(SidePanelHostsTest, TheTabRowsOfferTheAvailableTabsAndTapsSelectThem)
{
    build();
    showWindow();
    QList<TabButton *> left = leftHost->tabRow()->tabButtons();
    ASSERT_EQ(left.size(), 4);
    EXPECT_EQ(left[0]->label(), QStringLiteral("Outline"));
    EXPECT_EQ(left[1]->label(), QStringLiteral("Recall"));
    EXPECT_EQ(left[2]->label(), QStringLiteral("Todo"));
    EXPECT_EQ(left[3]->label(), QStringLiteral("Recent"));
    EXPECT_TRUE(left[0]->isSelected());
    QTest::mouseClick(left[2], Qt::LeftButton);
    EXPECT_EQ(harness.viewModel.activeLeftPanelTab(), MkLeftPanelTab::todo);
    // The buttons are fetched again after the click instead of reusing the earlier list, so the
    // check also holds if the row has replaced them.
    EXPECT_TRUE(leftHost->tabRow()->tabButtons()[2]->isSelected());

    QList<TabButton *> right = rightHost->tabRow()->tabButtons();
    ASSERT_EQ(right.size(), 3);
    EXPECT_EQ(right[0]->label(), QStringLiteral("Folder"));
    EXPECT_EQ(right[1]->label(), QStringLiteral("Files"));
    EXPECT_EQ(right[2]->label(), QStringLiteral("Fulltext"));
    // There is no second build here: the row drops from three tabs to two because the panel reacts
    // to the view model's change.
    harness.viewModel.setRightPanelTabEnabled(MkRightPanelTab::search, false);
    EXPECT_EQ(rightHost->tabRow()->tabButtons().size(), 2);
    EXPECT_EQ(rightHost->tabRow()->closeButton()->size(), QSize(28, 28));
}

TEST_F(SidePanelHostsTest, WithEveryLeftTabDisabledTheRowHoldsOnlyTheCloseButton)
{
    build();
    showWindow();
    // These are the four tabs that the left row offers by default, so switching each of them off
    // must leave the row without tab buttons.
    for (MkLeftPanelTab tab : {MkLeftPanelTab::outline, MkLeftPanelTab::review,
                               MkLeftPanelTab::todo, MkLeftPanelTab::notes}) {
        harness.viewModel.setLeftPanelTabEnabled(tab, false);
    }
    EXPECT_TRUE(leftHost->tabRow()->tabButtons().isEmpty());
    EXPECT_TRUE(leftHost->tabRow()->closeButton()->isVisible());
}

TEST_F(SidePanelHostsTest, CloseClosesAnOpenCompactPanelFirstElseHidesThePanel)
{
    build();
    // The panel is shown explicitly so that the final check sees a change made by the close
    // button, whatever the starting state was.
    harness.viewModel.setRightPanelVisible(true);
    bool compactPanelOpen = true;
    int compactCloses = 0;
    // The return value tells the panel whether a compact panel was closed. The first click gets
    // true and the left panel stays visible; the second gets false, so the click falls through to
    // hiding the panel. Both clicks raise the counter, since the callback is asked first each
    // time.
    harness.viewModel.closeMobilePanel = [&] {
        ++compactCloses;
        const bool wasOpen = compactPanelOpen;
        compactPanelOpen = false;
        return wasOpen;
    };
    leftHost->tabRow()->closeButton()->click();
    EXPECT_EQ(compactCloses, 1);
    EXPECT_TRUE(harness.viewModel.leftPanelVisible());

    leftHost->tabRow()->closeButton()->click();
    EXPECT_EQ(compactCloses, 2);
    EXPECT_FALSE(harness.viewModel.leftPanelVisible());

    // With no callback set there is nothing to ask, and the click must hide the panel directly.
    harness.viewModel.closeMobilePanel = nullptr;
    rightHost->tabRow()->closeButton()->click();
    EXPECT_FALSE(harness.viewModel.rightPanelVisible());
}

TEST_F(SidePanelHostsTest, WithoutAWorkspaceTheRecallTabHasTheOpenNotesCardsOnly)
{
    const QString path = harness.writeOutside(QStringLiteral("alone.md"),
                                              "# Alone\n\n[Q](mk:card:id=1,model=1.3)\n");
    leaveEveryWorkspace();
    harness.openInActivePane(path);
    // This entry must not show up: the single card expected below belongs to alone.md, which is
    // open in the active pane, and not to a file from the loader.
    cardFiles = {{QStringLiteral("other.md"), 4, 1}};
    harness.viewModel.setActiveLeftPanelTab(MkLeftPanelTab::review);
    build();

    const ReviewPanel::Inputs &inputs = leftHost->reviewPanel()->inputs();
    EXPECT_EQ(leftHost->currentContent(), leftHost->reviewPanel());
    ASSERT_EQ(inputs.cards.size(), 1);
    EXPECT_EQ(inputs.cards[0].filePath(), path);
    EXPECT_TRUE(inputs.cardIdCollisions.isEmpty());
    EXPECT_TRUE(inputs.hasNoActiveWorkspace);
    // Being outside a workspace is only reported relative to an active one. Here there is none, so
    // the flag stays false and the note keeps its path.
    EXPECT_FALSE(inputs.isCurrentNoteOutsideWorkspace);
    EXPECT_EQ(inputs.currentNotePath, path);
    // An empty callback converts to false. The two recalls that span a workspace are withheld,
    // while the one for the current note remains available.
    EXPECT_FALSE(inputs.onStartReview);
    EXPECT_FALSE(inputs.onStartCustomRecall);
    EXPECT_TRUE(inputs.onRecallCurrentNote);
}

TEST_F(SidePanelHostsTest, TheCurrentNoteRecallSavesTheNoteFirst)
{
    const QString path = harness.writeOutside(QStringLiteral("alone.md"), "old\n");
    leaveEveryWorkspace();
    harness.openInActivePane(path);
    MkDocumentPaneController *pane = harness.split->activeController();
    // The edit exists only in memory at this point, so a file that no longer reads "old" proves
    // that the recall wrote the note to disk.
    MkWorkspaceHarness::makeDirty(*pane);
    harness.viewModel.setActiveLeftPanelTab(MkLeftPanelTab::review);
    build();

    // The callback returns a task, and the checks below are valid only once it has finished, hence
    // the wait.
    mkWaitFor(leftHost->reviewPanel()->inputs().onRecallCurrentNote({}));
    EXPECT_FALSE(pane->isDirty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll(), QByteArray("old\n"));
    EXPECT_EQ(reviewActions.recalls, QList<QStringList>{QStringList{path}});
}

TEST_F(SidePanelHostsTest, TheCurrentNoteRecallDoesNothingForAnUntitledNote)
{
    leaveEveryWorkspace();
    harness.viewModel.setActiveLeftPanelTab(MkLeftPanelTab::review);
    MkDocumentPaneController *pane = harness.split->activeController();
    ASSERT_NE(pane, nullptr);
    // The missing path is the whole point of the test: a recall is started with file paths, and
    // this note has none to give.
    ASSERT_FALSE(pane->filePath());
    MkWorkspaceHarness::makeDirty(*pane);
    build();

    // The callback is offered even for an untitled note; it is the call itself that ends early,
    // without starting a recall, saving the note or asking for confirmation.
    ASSERT_TRUE(leftHost->reviewPanel()->inputs().onRecallCurrentNote);
    mkWaitFor(leftHost->reviewPanel()->inputs().onRecallCurrentNote({}));
    EXPECT_TRUE(reviewActions.recalls.isEmpty());
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(harness.confirmations, 0);
}

TEST_F(SidePanelHostsTest, ANoteOutsideTheLocalWorkspaceIsFlaggedAndHasNoCurrentPath)
{
    harness.openInActivePane(harness.writeOutside(QStringLiteral("far.md")));
    harness.viewModel.setActiveLeftPanelTab(MkLeftPanelTab::review);
    WorkspaceLeftPanelState state;
    // The root comes in through the panel state, and the current note is judged against it: far.md
    // lies outside and gets the flag and no path, while inside.md below gets a path and no flag.
    state.workspaceRootDirectory = harness.root();
    build(state);

    const ReviewPanel::Inputs &inputs = leftHost->reviewPanel()->inputs();
    EXPECT_TRUE(inputs.isCurrentNoteOutsideWorkspace);
    EXPECT_FALSE(inputs.currentNotePath.has_value());
    EXPECT_FALSE(inputs.hasNoActiveWorkspace);
    // A workspace with a known root offers its reviews.
    EXPECT_TRUE(inputs.onStartReview);

    harness.openInActivePane(harness.writeNote(QStringLiteral("inside.md")));
    // The same state is passed again, so the different result can come only from the note that is
    // now in the active pane.
    build(state);
    EXPECT_FALSE(leftHost->reviewPanel()->inputs().isCurrentNoteOutsideWorkspace);
    EXPECT_EQ(leftHost->reviewPanel()->inputs().currentNotePath,
              harness.root() + QStringLiteral("/inside.md"));
}

TEST_F(SidePanelHostsTest, RecallLocalPathTakesTheFilesOfTheRootAFolderOrAFile)
{
    // The card files are listed by paths relative to the workspace root, while recallLocalPath is
    // given absolute paths and has to strip the root before comparing. The entry ab/x.md is there
    // to catch a plain prefix match against the folder a.
    cardFiles = {{QStringLiteral("a/one.md"), 2, 0},
                 {QStringLiteral("ab/x.md"), 1, 0},
                 {QStringLiteral("top.md"), 3, 1},
                 {QStringLiteral("skip/me.md"), 1, 1}};
    // The last argument names the folder skip, and skip/me.md is accordingly absent when the whole
    // root is recalled.
    MkWorkspaceConfig workspace(MkWorkspaceHarness::kWorkspaceId, QStringLiteral("Root"),
                                harness.root(), {}, {}, {QStringLiteral("skip")});
    harness.viewModel.setLocalWorkspaces(MkWorkspaceHarness::kWorkspaceId, {workspace});
    build();

    mkWaitFor(rightHost->recallLocalPath(harness.root(), true));
    mkWaitFor(rightHost->recallLocalPath(harness.root() + QStringLiteral("/top.md"), false));
    mkWaitFor(rightHost->recallLocalPath(harness.root() + QStringLiteral("/a"), true));
    mkWaitFor(rightHost->recallLocalPath(harness.root() + QStringLiteral("/empty"), true));
    // Four calls leave three entries. The root gives the three files that aren't skipped, top.md
    // gives itself, and the folder a gives a/one.md but not ab/x.md, because a match has to end at
    // a folder boundary. The folder empty matches no file, so no recall is started for it.
    EXPECT_EQ(reviewActions.recalls,
              (QList<QStringList>{{QStringLiteral("a/one.md"), QStringLiteral("ab/x.md"),
                                   QStringLiteral("top.md")},
                                  {QStringLiteral("top.md")},
                                  {QStringLiteral("a/one.md")}}));
}

TEST_F(SidePanelHostsTest, RecallIndexedPathNormalisesBothSidesAndNeedsAWorkspaceForLocalPaths)
{
    cardFiles = {{QStringLiteral("notes\\deep\\c.md"), 1, 0}};
    build();
    // Leading, trailing and doubled slashes in the request and backslashes in the index are evened
    // out for the comparison only: the recall receives the path exactly as the index spells it.
    mkWaitFor(rightHost->recallIndexedPath(QStringLiteral("/notes//deep/"), true));
    EXPECT_EQ(reviewActions.recalls,
              QList<QStringList>{QStringList{QStringLiteral("notes\\deep\\c.md")}});

    leaveEveryWorkspace();
    mkWaitFor(rightHost->recallLocalPath(harness.root(), true));
    // The count is still the one from the indexed recall above: without a workspace there is no
    // root to make a local path relative to.
    EXPECT_EQ(reviewActions.recalls.size(), 1);
}

TEST_F(SidePanelHostsTest, TheFolderTabShowsTheCloudFolderPanelWithTheSameHelpMenu)
{
    WorkspaceRightPanelState state;
    state.localDocumentPath = QStringLiteral("/w/a.md");
    state.cloudDocumentRemotePath = QStringLiteral("notes/a.md");
    build({}, state);
    showWindow();
    EXPECT_EQ(rightHost->currentContent(), rightHost->folderPanel());
    EXPECT_EQ(rightHost->folderPanel()->inputs().localDocumentPath, QStringLiteral("/w/a.md"));

    // Activating the cloud workspace swaps the content without another build. The cloud panel
    // takes its remote path from the state passed in earlier, which carried both a local and a
    // remote path.
    activateCloudWorkspace();
    EXPECT_EQ(rightHost->currentContent(), rightHost->cloudFolderPanel());
    const MkCloudFolderPanel::Inputs &cloud = rightHost->cloudFolderPanel()->inputs();
    ASSERT_TRUE(cloud.workspace.has_value());
    EXPECT_EQ(cloud.workspace->id(), QStringLiteral("c1"));
    EXPECT_EQ(cloud.currentRemotePath, QStringLiteral("notes/a.md"));

    // The cloud panel's header opens the host's help menu; dismissing it runs nothing.
    QToolButton *help = rightHost->cloudFolderPanel()->header()->moreOptionsButton();
    ASSERT_NE(help, nullptr);
    QStringList entries;
    // The handler must be registered before the menu is opened, because the wait below ends only
    // when the menu has closed, and it is this handler that closes it.
    whenMenuOpens([&entries](MkPopupMenu &menu) {
        for (QAction *action : menu.actions()) {
            // Labelled entries are widget actions that carry an item view. The casts pass over any
            // other action, such as a separator, so only the visible labels are collected, in menu
            // order.
            if (auto *item = qobject_cast<QWidgetAction *>(action)) {
                if (auto *view = qobject_cast<MkPopupMenuItemView *>(item->defaultWidget())) {
                    entries.append(view->label()->text());
                }
            }
        }
        menu.close();
    });
    const std::optional<QString> chosen = mkWaitFor(rightHost->openFolderHelp(help));
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Welcome…"), QStringLiteral("Quick Start…"),
                                    QStringLiteral("Markdown Reference…"),
                                    QStringLiteral("Welcome Tour…"),
                                    QStringLiteral("Third-party Licenses…"),
                                    QStringLiteral("About")}));
}

TEST_F(SidePanelHostsTest, ChoosingAHelpEntryGivesItsValue)
{
    build();
    showWindow();
    // The folder panel hands the host its more-options button as the help anchor.
    QToolButton *help = rightHost->folderPanel()->header()->moreOptionsButton();
    ASSERT_NE(help, nullptr);
    // Selecting by value closes the menu with a result, so the task yields "about", whereas the
    // dismissed menu in the previous test yields no value.
    whenMenuOpens([](MkPopupMenu &menu) { menu.select(QStringLiteral("about")); });
    EXPECT_EQ(mkWaitFor(rightHost->openFolderHelp(help)), QStringLiteral("about"));

    // An anchor that is not shown opens nothing.
    help->hide();
    EXPECT_FALSE(mkWaitFor(rightHost->openFolderHelp(help)).has_value());
}

} // namespace

namespace {

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so this gives the notes
// tab a suite of its own.
class MkLeftPanelNotesTabTest : public SidePanelHostsTest
{
};

TEST_F(MkLeftPanelNotesTabTest, TheNotesTabFollowsTodoAndHostsTheNoteHistoryWithTheSplitState)
{
    int toggles = 0;
    QList<int> activated;
    // Replaced before build, and counted instead of carried out: the split button must reach this
    // callback once, and the real split stays as it is.
    bindings.toggleSplit = [&toggles]() -> QCoro::Task<void> {
        ++toggles;
        co_return;
    };
    bindings.setActivePane = [&activated](int pane) { activated.append(pane); };
    WorkspaceLeftPanelState state;
    state.isSplit = true;
    state.primaryTitle = QStringLiteral("a.md");
    state.secondaryTitle = QStringLiteral("b.md");
    state.activePaneIndex = 1;
    build(state);
    showWindow();

    const QList<TabButton *> tabs = leftHost->tabRow()->tabButtons();
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[2]->label(), QStringLiteral("Todo"));
    EXPECT_EQ(tabs[3]->label(), QStringLiteral("Recent"));
    QTest::mouseClick(tabs[3], Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(harness.viewModel.activeLeftPanelTab(), MkLeftPanelTab::notes);
    NoteHistoryPanel *notes = leftHost->noteHistoryPanel();
    ASSERT_TRUE(notes->isVisible());
    EXPECT_TRUE(notes->inputs().isSplit);
    EXPECT_EQ(notes->inputs().primaryTitle, QStringLiteral("a.md"));
    EXPECT_EQ(notes->inputs().secondaryTitle, QStringLiteral("b.md"));
    EXPECT_EQ(notes->paneRows().size(), 2);
    // Pane indices start at 0, so an activePaneIndex of 1 marks the second row. The click on the
    // first row below must therefore report 0.
    EXPECT_TRUE(notes->paneRows()[1]->property("active").toBool());

    notes->splitButton()->click();
    settleEvents();
    EXPECT_EQ(toggles, 1);
    QTest::mouseClick(notes->paneRows()[0], Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(activated, QList<int>{0});
}

} // namespace

// The tab row as the left panel builds it, at the panel's default width of 240 px.
class SidePanelTabRowFitTest : public testing::Test
{
protected:
    SidePanelTabRowFitTest()
    {
        // The theme is installed on the window before the row is created, and showTabs reads it
        // back from the window to derive the label font.
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        row = new SidePanelTabRow(&window);
        row->setGeometry(0, 0, 240, 36);
        window.resize(240, 36);
        window.show();
    }

    // Takes at most four labels, since each one is paired with the icon at the same index. On
    // return the layout has been applied, so widths and compact state can be read at once.
    void showTabs(const QStringList &labels, qsizetype selected = 0)
    {
        QList<SidePanelTabRow::Tab> tabs;
        const QStringList icons{QStringLiteral("format_list_bulleted"),
                                QStringLiteral("psychology"), QStringLiteral("check_box"),
                                QStringLiteral("history")};
        for (qsizetype index = 0; index < labels.size(); ++index) {
            tabs.append({labels[index], icons[index], index == selected, [] {}});
        }
        const MkTextTheme text = mkSidePanelTextTheme(MkViewContext::themeOf(&window), 1.0);
        row->setInputs(tabs, mkFontFromTextStyle(text.labelLarge, window.font()), QStringLiteral("Hide left panel"), [] {});
        // Delivers the pending layout requests first and then forces the layout; without this the
        // buttons could still have the sizes of the previous tabs.
        QApplication::sendPostedEvents();
        row->layout()->activate();
    }

    QWidget window;
    SidePanelTabRow *row = nullptr;
};

TEST_F(SidePanelTabRowFitTest, LabelsThatFitAreShownWholeEachInItsOwnWidth)
{
    // Whichever tab is selected, and so drawn bold.
    for (qsizetype selected = 0; selected < 4; ++selected) {
        showTabs({QStringLiteral("Outline"), QStringLiteral("Recall"), QStringLiteral("Todo"),
                  QStringLiteral("Recent")},
                 selected);
        for (TabButton *tab : row->tabButtons()) {
            SCOPED_TRACE(tab->label().toStdString() + " of " + std::to_string(selected));
            EXPECT_FALSE(tab->isCompact());
            EXPECT_GE(tab->width(), tab->labelWidth(tab->isSelected()));
            // Eliding returns the text unchanged only when it fits the given width, so equality
            // means that no letter is cut off.
            EXPECT_EQ(tab->fontMetrics().elidedText(tab->label(), Qt::ElideRight, tab->width()),
                      tab->label());
            EXPECT_TRUE(tab->toolTip().isEmpty());
        }
    }
}

TEST_F(SidePanelTabRowFitTest, LabelsTooLongForTheRowGiveWayToIconsWithTheLabelAsTooltip)
{
    // Four longer labels in the same 240 px. The loop expects every tab to be compact, even one
    // whose own label is short, so the row switches as a whole.
    showTabs({QStringLiteral("Gliederung"), QStringLiteral("Abfrage"),
              QStringLiteral("Aufgaben"), QStringLiteral("Zuletzt verwendet")});
    for (TabButton *tab : row->tabButtons()) {
        SCOPED_TRACE(tab->label().toStdString());
        EXPECT_TRUE(tab->isCompact());
        EXPECT_TRUE(tab->toolTip().contains(tab->label()));
        EXPECT_GE(tab->width(), TabButton::kIconSize);
    }
    // Wide enough again, the labels come back.
    row->setGeometry(0, 0, 520, 36);
    QApplication::sendPostedEvents();
    row->layout()->activate();
    for (TabButton *tab : row->tabButtons()) {
        SCOPED_TRACE(tab->label().toStdString());
        EXPECT_FALSE(tab->isCompact());
        EXPECT_GE(tab->width(), tab->labelWidth(tab->isSelected()));
    }
}
