/*
 * Checks how workspace commands and key presses turn into actions. The first group sends command
 * codes straight to a short-lived dispatcher wired to the daily note actions. The second sends key
 * events through a dispatcher connected to a workspace harness, and reads the outcome from the
 * status text, the tabs, the panes, the panels and the saved file. Time comes from a manual clock
 * and the held modifiers from a field, so the display times of the status can be tested to the
 * millisecond without real waiting.
 */
#include "workspace/actions/mk_workspace_key_actions.h"

#include "workspace/actions/mk_daily_note_test_fixture.h"

#include "foundation/mk_manual_timer_factory.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class WorkspaceKeyActionsTest : public MkDailyNoteFixture
{
protected:
    // Wires up just the view model and the daily note actions, which is enough for these commands.
    // The events are settled while the dispatcher still exists, so work begun by the command can
    // finish before the caller looks at its effects.
    bool dispatch(MkKeyCommandId command)
    {
        WorkspaceKeyActionsDependencies dependencies;
        dependencies.viewModel = &harness.viewModel;
        dependencies.dailyNoteActions = &actions();
        WorkspaceKeyActions keys(std::move(dependencies));
        const bool handled = keys.dispatchWorkspaceCommandCode(toCode(command));
        mkSettleEvents();
        return handled;
    }
};

TEST_F(WorkspaceKeyActionsTest, TheDailyNoteSequencesReachTheDailyNoteActions)
{
    // The command has to open the note as well as report that it was handled, so the active pane's
    // path is checked next.
    EXPECT_TRUE(dispatch(MkKeyCommandId::workspaceOpenTodayDailyNote));
    EXPECT_EQ(activePane().filePath(), dailyPath(QStringLiteral("2024-05-03 log.md")));

    // In a saved note without a selection there is nothing to add.
    EXPECT_TRUE(dispatch(MkKeyCommandId::workspaceAppendUntitledToDailyNote));
    // The command still counts as handled when there is nothing to add; the user gets a message
    // instead.
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kSelectText});

    // A view command is no workspace command.
    EXPECT_FALSE(dispatch(MkKeyCommandId::editorScrollDown));
}

TEST_F(WorkspaceKeyActionsTest, WithoutAnActiveWorkspaceTheDailyNoteSequencesAreIgnored)
{
    // With no active workspace the command must be refused before it has any effect: no folder is
    // created, no cloud note is opened and no message is shown.
    harness.viewModel.setLocalWorkspaces(std::nullopt, {});
    EXPECT_FALSE(dispatch(MkKeyCommandId::workspaceOpenTodayDailyNote));
    EXPECT_FALSE(dispatch(MkKeyCommandId::workspaceAppendUntitledToDailyNote));
    EXPECT_FALSE(QFileInfo::exists(dailyFolder()));
    EXPECT_EQ(cloudOpens, 0);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace

// The key dispatcher over the document objects of a workspace page, with the status timer on a
// manual clock and the held modifiers set by the test.
namespace {

class WorkspaceKeyDispatchTest : public testing::Test
{
protected:
    // Connects the dispatcher to the harness through callbacks that look up the pane, the tabs and
    // the surface at the time of the call, so a test may change them after setup.
    WorkspaceKeyDispatchTest()
    {
        auto *layout = new QVBoxLayout(&window);
        searchField = new QLineEdit(&window);
        layout->addWidget(searchField);
        window.resize(400, 200);

        ActiveEditorActionsDependencies active;
        active.isDocumentInteractionVisible = [] { return true; };
        active.activeInteractionPane = [this] { return h.split->activeController(); };
        // Saves through the harness's own note actions, so a handled save really changes the file
        // on disk.
        active.saveActiveDocument = [this]() -> QCoro::Task<void> {
            co_await h.openedNoteActions->saveSourceFile();
        };
        activeEditor = std::make_unique<ActiveEditorActions>(std::move(active));

        WorkspaceKeyActionsDependencies d;
        d.viewModel = &h.viewModel;
        // The dispatcher gets a plain pointer, so activeEditor is created before it and, being
        // declared earlier, is destroyed after it.
        d.activeEditorActions = activeEditor.get();
        d.panelActions = &panels;
        d.normalizer = &normalizer;
        d.timers = &timers;
        d.closeActiveFile = [this] { return h.session->closeActiveFile(); };
        d.createNewTabInActivePane = [this] { h.session->createNewTabInActivePane(); };
        d.selectPreviousTab = [this] { h.split->selectPreviousTab(); };
        d.selectNextTab = [this] { h.split->selectNextTab(); };
        d.toggleSplit = [this] { return h.split->toggleSplit(); };
        d.setActivePane = [this](int index) { h.split->setActivePane(index); };
        d.activePane = [this] { return h.split->activeController(); };
        d.primaryDocument = [this] { return h.split->primaryController(); };
        d.secondaryDocument = [this] { return h.split->secondaryController(); };
        d.activePaneIndex = [this] { return h.split->activePane(); };
        d.isDocumentSurface = [this] {
            return h.surface->selectedSurface() == MkWorkspaceSurface::document;
        };
        d.isStartPageVisible = [this] { return h.surface->isStartPageVisible(); };
        keys = std::make_unique<WorkspaceKeyActions>(std::move(d));
    }

    ~WorkspaceKeyDispatchTest() override
    {
        // Pending events are run here, while the members that they may refer to still exist.
        window.hide();
        mkSettleEvents();
    }

    // Sends one key down and up and returns the result of the down event. Letters carry text only
    // without modifiers: J is nine after A, which gives j, while Ctrl+S has no text. Digits always
    // carry theirs.
    MkKeyEventResult press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The normalizer reads the modifiers through its callback, so they must be set before the
        // event is sent and are cleared again afterwards.
        held = MkKeyEventModifiers::fromQt(modifiers);
        QString text;
        if (key >= Qt::Key_A && key <= Qt::Key_Z && modifiers == Qt::NoModifier) {
            text = QChar(u'a' + (key - Qt::Key_A));
        } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            text = QChar(u'0' + (key - Qt::Key_0));
        }
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        const MkKeyEventResult result = keys->handleKeyEvent(down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        // No release may be consumed, whatever became of the press.
        EXPECT_EQ(keys->handleKeyEvent(up), MkKeyEventResult::ignored) << "key-ups go on";
        held = {};
        mkSettleEvents();
        return result;
    }

    std::optional<QString> status() const { return h.viewModel.pendingKeyCommand(); }

    // A note in view mode, so the start page is gone.
    MkDocumentPaneController &openNote(const QString &name = QStringLiteral("a.md"))
    {
        h.openInActivePane(h.writeNote(name, "# Note\n\nText.\n"));
        mkSettleEvents();
        return *h.split->activeController();
    }

    // The window must be active, or the field would not report the focus. A failed assertion
    // leaves just this helper and not the calling test, which goes on with the failure recorded.
    void focusSearchField()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        searchField->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return searchField->hasFocus(); }));
    }

    // The order of these members matters: the timers use the clock, the normalizer reads the held
    // modifiers and the panels use the harness's view model, so each is declared after what it
    // depends on.
    MkWorkspaceHarness h;
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkKeyEventModifiers held;
    MkKeyEventNormalizer normalizer{[this] { return held; }};
    // A fixed width with ample room for both side panels, so opening one does not hide the other
    // for lack of space.
    WorkspacePanelActions panels{h.viewModel, [] { return 2000.0; }};
    std::unique_ptr<ActiveEditorActions> activeEditor;
    std::unique_ptr<WorkspaceKeyActions> keys;
    QWidget window;
    QLineEdit *searchField = nullptr;
};

TEST_F(WorkspaceKeyDispatchTest, APendingSequenceShowsForASecondAndPXClosesTheActiveTab)
{
    openNote();
    MkDocumentPaneController &second = h.openInNewTab(h.writeNote(QStringLiteral("b.md")));
    h.split->showDocumentInActivePane(second);
    ASSERT_EQ(h.documents.controllers().size(), 2);

    // An unfinished sequence is shown for 1000 ms: it is still there after 999 and gone one
    // millisecond later.
    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(status(), QStringLiteral("p  waiting..."));
    timers.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(status(), QStringLiteral("p  waiting..."));
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(status(), std::nullopt);

    // The first p has timed out, so this one starts a new sequence.
    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_X), MkKeyEventResult::handled);
    EXPECT_EQ(status(), QStringLiteral("p x  Close active tab"));
    // The tab closes asynchronously. The wait takes real time but leaves the manual clock alone,
    // so the match is still within its own display time.
    ASSERT_TRUE(QTest::qWaitFor([this] { return h.documents.controllers().size() == 1; }));
    // Only the address of the closed controller is compared; it must not be used as an object any
    // more.
    EXPECT_FALSE(h.documents.controllers().contains(&second));
    // A completed sequence is shown for 650 ms, shorter than a waiting one.
    timers.advance(std::chrono::milliseconds(650));
    EXPECT_EQ(status(), std::nullopt);
}

TEST_F(WorkspaceKeyDispatchTest, ACountBeforeJIsShownWithTheMatchForAMoment)
{
    openNote();
    // A digit alone is a pending sequence, and the count stays in the status text when j completes
    // it.
    EXPECT_EQ(press(Qt::Key_5), MkKeyEventResult::handled);
    EXPECT_EQ(status(), QStringLiteral("5  waiting..."));
    EXPECT_EQ(press(Qt::Key_J), MkKeyEventResult::handled);
    EXPECT_EQ(status(), QStringLiteral("5 j  Scroll down"));
    timers.advance(std::chrono::milliseconds(649));
    EXPECT_EQ(status(), QStringLiteral("5 j  Scroll down"));
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(status(), std::nullopt);
    EXPECT_EQ(press(Qt::Key_Z), MkKeyEventResult::ignored) << "bound to nothing";
}

TEST_F(WorkspaceKeyDispatchTest, OnTheStartPageOnlyItsCommandsRun)
{
    ASSERT_TRUE(h.surface->isStartPageVisible());
    // The expected state is the opposite of the current one, so the test does not depend on
    // whether the panel is shown at first.
    const bool leftVisible = h.viewModel.leftPanelVisible();
    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_L), MkKeyEventResult::handled);
    EXPECT_EQ(h.viewModel.leftPanelVisible(), !leftVisible);

    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(status(), QStringLiteral("p  waiting..."));
    // The p is accepted as a possible beginning, but closing a tab is not allowed here. The second
    // key is ignored and the waiting text goes at once, without the timer.
    EXPECT_EQ(press(Qt::Key_X), MkKeyEventResult::ignored);
    EXPECT_EQ(status(), std::nullopt);
    EXPECT_EQ(h.documents.controllers().size(), 1);
    // View keys are not the start page's either.
    EXPECT_EQ(press(Qt::Key_J), MkKeyEventResult::ignored);
}

TEST_F(WorkspaceKeyDispatchTest, CtrlSSavesFromATextFieldWhereOSDoesNothing)
{
    MkDocumentPaneController &pane = openNote();
    const QString path = *pane.filePath();
    MkWorkspaceHarness::makeDirty(pane);
    ASSERT_TRUE(pane.isDirty());
    focusSearchField();

    // In a text field the o must not even begin a sequence; were it handled, the letter would be
    // lost to the field.
    EXPECT_EQ(press(Qt::Key_O), MkKeyEventResult::ignored);
    EXPECT_EQ(press(Qt::Key_S), MkKeyEventResult::ignored);
    mkSettleEvents();
    EXPECT_TRUE(pane.isDirty()) << "O S is typing in the field";

    // With Ctrl held the key is a command even in a text field. The save runs asynchronously, so
    // the test waits until the pane is clean and then compares the file with the source.
    EXPECT_EQ(press(Qt::Key_S, Qt::ControlModifier), MkKeyEventResult::handled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isDirty(); }));
    EXPECT_EQ(mkReadTestFile(path), pane.exportSource().toUtf8());
}

TEST_F(WorkspaceKeyDispatchTest, OSDoesNothingWhileTheNoteIsEdited)
{
    MkDocumentPaneController &pane = openNote();
    MkWorkspaceHarness::makeDirty(pane);
    // Here the mode of the note blocks the plain keys, with no text field involved. The empty
    // status shows that o was not kept as a pending key.
    pane.setInteractionMode(NoteInteractionMode::edit);
    EXPECT_EQ(press(Qt::Key_O), MkKeyEventResult::ignored);
    EXPECT_EQ(press(Qt::Key_S), MkKeyEventResult::ignored);
    EXPECT_EQ(status(), std::nullopt);
    mkSettleEvents();
    EXPECT_TRUE(pane.isDirty());
}

TEST_F(WorkspaceKeyDispatchTest, EscapeLeavesATextFieldAndThenEditMode)
{
    MkDocumentPaneController &pane = openNote();
    focusSearchField();
    // The first Escape just takes the focus from the field. Leaving edit mode is a separate step,
    // tested next.
    EXPECT_EQ(press(Qt::Key_Escape), MkKeyEventResult::handled);
    EXPECT_FALSE(searchField->hasFocus());

    pane.setInteractionMode(NoteInteractionMode::edit);
    EXPECT_EQ(press(Qt::Key_Escape), MkKeyEventResult::handled);
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    // In view mode Escape has nothing left to do.
    EXPECT_EQ(press(Qt::Key_Escape), MkKeyEventResult::ignored);
}

TEST_F(WorkspaceKeyDispatchTest, PBAlternatesThePanesOnlyWhenSplit)
{
    openNote();
    // The p is handled even without a split, since other sequences begin with it. Only the second
    // key shows that there is no other pane to go to.
    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_B), MkKeyEventResult::ignored);

    mkWaitFor(h.split->openFileInSplitView(h.writeNote(QStringLiteral("b.md"))));
    mkSettleEvents();
    ASSERT_TRUE(h.split->isSplit());
    const int first = h.split->activePane();
    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_B), MkKeyEventResult::handled);
    // The panes are numbered 0 and 1, so 1 - first is the other one, and the second p b leads
    // back.
    EXPECT_EQ(h.split->activePane(), 1 - first);
    EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_B), MkKeyEventResult::handled);
    EXPECT_EQ(h.split->activePane(), first);
}

TEST_F(WorkspaceKeyDispatchTest, PanelTabsOpenOnlyWhilePlainKeysAreSafe)
{
    struct PanelCase
    {
        Qt::Key key;
        bool left;
        // Held as a number because the left and the right tabs have different enum types.
        int tab;
    };
    const QList<PanelCase> cases = {
        {Qt::Key_Q, true, int(MkLeftPanelTab::outline)},
        {Qt::Key_W, true, int(MkLeftPanelTab::review)},
        {Qt::Key_E, true, int(MkLeftPanelTab::todo)},
        {Qt::Key_A, false, int(MkRightPanelTab::files)},
        {Qt::Key_S, false, int(MkRightPanelTab::search)},
        {Qt::Key_D, false, int(MkRightPanelTab::fullTextSearch)},
    };
    openNote();
    for (const PanelCase &testCase : cases) {
        // Left and right tabs may share a number, so 10 is added for the right side to tell the
        // cases apart in a failure.
        SCOPED_TRACE(testCase.tab + (testCase.left ? 0 : 10));
        // Both panels are closed before each case, so a visible one was opened by this key
        // sequence.
        panels.setLeftPanelVisible(false);
        panels.setRightPanelVisible(false);
        EXPECT_EQ(press(Qt::Key_P), MkKeyEventResult::handled);
        EXPECT_EQ(press(testCase.key), MkKeyEventResult::handled);
        if (testCase.left) {
            EXPECT_TRUE(h.viewModel.leftPanelVisible());
            EXPECT_EQ(int(h.viewModel.activeLeftPanelTab()), testCase.tab);
        } else {
            EXPECT_TRUE(h.viewModel.rightPanelVisible());
            EXPECT_EQ(int(h.viewModel.activeRightPanelTab()), testCase.tab);
        }
    }

    // Dispatched by an editor while a text field has the focus: not safe, so ignored.
    panels.setLeftPanelVisible(false);
    focusSearchField();
    // Calls the command directly, past the key handling, to show that the dispatch itself checks
    // the focus too.
    EXPECT_FALSE(keys->dispatchWorkspaceCommandCode(toCode(MkKeyCommandId::workspaceOpenLeftPanel1)));
    EXPECT_FALSE(h.viewModel.leftPanelVisible());
}

TEST_F(WorkspaceKeyDispatchTest, DailyNoteSequencesNeedAWorkspace)
{
    openNote();
    h.viewModel.setLocalWorkspaces(std::nullopt, {});
    // The o is still accepted as a prefix without a workspace. It is the second key that is
    // ignored, and no document may be added.
    EXPECT_EQ(press(Qt::Key_O), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_D), MkKeyEventResult::ignored);
    EXPECT_EQ(press(Qt::Key_O), MkKeyEventResult::handled);
    EXPECT_EQ(press(Qt::Key_A), MkKeyEventResult::ignored);
    EXPECT_EQ(h.documents.controllers().size(), 1);
}

} // namespace
