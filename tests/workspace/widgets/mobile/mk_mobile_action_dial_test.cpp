/*
 * Drives a MobileActionDial with simulated taps, drags and a manual clock, and checks which rows,
 * buttons and callbacks result. A test first changes the host's inputs and flags, then calls
 * host.build() to pass them to the dial, then acts on it and reads both the dial's state and the
 * host's list of recorded calls. The dial does not keep its own open state: a tap calls back into
 * the host, which flips its flag and rebuilds the dial. Tests that check visibility or positions
 * in the window also call showWindow() after the first build. The bottom row's buttons are covered
 * by a table of modes run through one parameterized test.
 */
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"

#include "l10n/mk_qstring_printer.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"
#include "workspace/widgets/mobile/mk_mobile_dial_test_host.h"
#include "workspace/widgets/mobile/mk_mobile_test_doc_actions.h"
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"

#include <QLabel>
#include <QScrollBar>

namespace {

using UpperRow = MobileActionDial::UpperRow;

// Joins the base fixture's window and layout with a host that owns the dial's inputs. The base
// class is constructed first, so window already exists when its address goes to the host.
class MobileActionDialTest : public MkWorkspaceWidgetTest
{
protected:
    MobileActionDialTest() : host(&window)
    {
        // The position checks further down rely on this width: the dial button's centre is
        // expected at 240, half of 480.
        window.resize(480, 800);
        // The stretch takes the spare height, which pushes the dial to the bottom of the window.
        layout->addStretch();
        layout->addWidget(host.dial);
    }

    // Like the other mode helpers, this changes only the host's inputs; the dial sees the new mode
    // at the next host.build().
    void reading()
    {
        host.inputs.surface = MkWorkspaceSurface::document;
        host.inputs.isEditing = false;
    }

    void editing()
    {
        host.inputs.surface = MkWorkspaceSurface::document;
        host.inputs.isEditing = true;
    }

    void showingCard(ReviewSessionState state)
    {
        host.inputs.surface = MkWorkspaceSurface::reviewSession;
        host.inputs.isEditing = false;
        host.reviewScript.moveTo(state);
    }

    // Needs a built, collapsed dial, because a tap toggles and would close one that is already
    // open. A failed ASSERT in here returns from this helper only, so the calling test carries on.
    void openByTap()
    {
        QTest::mouseClick(host.dialButton(), Qt::LeftButton);
        ASSERT_TRUE(host.expanded);
    }

    static QStringList tooltipsOf(const QList<MobileActionButton *> &buttons)
    {
        QStringList tooltips;
        for (MobileActionButton *button : buttons) {
            tooltips.append(button->inputs().tooltip);
        }
        return tooltips;
    }

    MobileDialTestHost host;
};

// Pins the limit to the millisecond: still open at 4999, closed at 5000. The recorded calls also
// show that the timer asks for a collapse instead of toggling a second time.
TEST_F(MobileActionDialTest, AnOpenDialInViewModeCollapsesAfterFiveIdleSeconds)
{
    reading();
    host.build();
    showWindow();
    openByTap();
    EXPECT_TRUE(host.dial->isAutoCollapseTimerActive());

    host.advance(4999);
    EXPECT_TRUE(host.expanded);
    host.advance(1);
    EXPECT_FALSE(host.expanded);
    EXPECT_EQ(host.calls, (QStringList{"toggleExpanded", "collapse"}));
    EXPECT_FALSE(host.dial->isAutoCollapseTimerActive());
}

// The same check of the limit with the tools panel open: open at 59999 ms, closed at 60000 ms.
TEST_F(MobileActionDialTest, WithTheToolsPanelOpenTheDialWaitsSixtySeconds)
{
    editing();
    host.toolsPanelOpen = true;
    host.build();
    showWindow();
    openByTap();

    host.advance(59999);
    EXPECT_TRUE(host.expanded);
    host.advance(1);
    EXPECT_FALSE(host.expanded);
}

TEST_F(MobileActionDialTest, APointerDownOnTheDialRestartsTheIdleTime)
{
    reading();
    host.build();
    showWindow();
    openByTap();
    // At the end 9000 ms have passed since the dial opened but only 5000 since the press. Without
    // the restart the dial would already be closed after the second 4000.
    host.advance(4000);
    // A press anywhere on the dial counts, also beside its buttons.
    MobileDialTestHost::sendMouse(host.dial->mainRow(), QEvent::MouseButtonPress, QPointF(2, 2),
                                  Qt::LeftButton);
    MobileDialTestHost::sendMouse(host.dial->mainRow(), QEvent::MouseButtonRelease, QPointF(2, 2),
                                  Qt::NoButton);
    host.advance(4000);
    EXPECT_TRUE(host.expanded);
    host.advance(1000);
    EXPECT_FALSE(host.expanded);
}

// Covers both halves of the rule in one session: no idle timer while a card shows, and the usual
// five seconds once the session has finished.
TEST_F(MobileActionDialTest, WhileAReviewCardShowsTheDialNeverCollapsesAndShowsTheRemainingCount)
{
    showingCard(ReviewSessionState::showingFront);
    // Ten cards with three behind them leave 10 - 3 = 7, the number expected in the label.
    host.reviewScript.start(10, 3);
    host.build();
    showWindow();

    QLabel *count = host.dial->mainRow()->remainingCountLabel();
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("7"));
    // The label's left edge has to lie within the first 40 pixels of the window, so at its left
    // side.
    EXPECT_LT(count->mapTo(&window, QPoint(0, 0)).x(), 40);

    openByTap();
    EXPECT_FALSE(host.dial->isAutoCollapseTimerActive());
    // A swipe is tried as well as the tap, since touching the dial is what restarts the idle time
    // in other modes. Neither may start the timer here.
    host.swipe(-100);
    host.advance(10 * 60 * 1000);
    EXPECT_TRUE(host.expanded);
    EXPECT_TRUE(host.dial->mainRow()->remainingCountLabel()->isVisible());

    // Once the session is finished the dial collapses by itself again.
    host.reviewScript.moveTo(ReviewSessionState::finished);
    host.build();
    EXPECT_EQ(host.dial->mainRow()->remainingCountLabel(), nullptr);
    // Ten pixels are too few to reveal a row, but the swipe still presses on the dial, so the idle
    // time runs from here.
    host.swipe(-10);
    host.advance(5000);
    EXPECT_FALSE(host.expanded);
}

// Each swipe sets the rows from its own distance and adds nothing to the earlier ones: 48 gives
// the edit row, 96 adds the panel row, and 10 folds both while the dial stays open.
TEST_F(MobileActionDialTest, UpwardSwipesWhileEditingRevealRowsByDistance)
{
    editing();
    host.build();
    showWindow();

    host.swipe(-48);
    EXPECT_TRUE(host.expanded);
    EXPECT_EQ(host.dial->upperRows(), QList<UpperRow>{UpperRow::edit});
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::edit)), QStringList{"Paste"});

    host.swipe(-96);
    EXPECT_EQ(host.dial->upperRows(), (QList<UpperRow>{UpperRow::panel, UpperRow::edit}));

    host.swipe(-10);
    EXPECT_TRUE(host.dial->upperRows().isEmpty());
    EXPECT_TRUE(host.expanded);
    // Opened once by the first swipe, never toggled again by the later ones.
    EXPECT_EQ(host.calls, QStringList{"toggleExpanded"});
    // The distance is back at zero after the release, so the next drag starts counting afresh.
    EXPECT_DOUBLE_EQ(host.dial->dragDistance(), 0);
}

// Checks the values on both sides of the two steps, 47 against 48 and 95 against 96, and that
// going far beyond the second step reveals nothing more. The lower row is the edit row while
// editing and the daily row otherwise.
TEST_F(MobileActionDialTest, SwipeDistancesMapToRows)
{
    struct Case
    {
        // Pixels upwards as a positive number; the drag handler counts downwards as positive,
        // hence the minus sign in its call.
        double up;
        bool editing;
        QList<UpperRow> rows;
    };
    const QList<Case> cases{
        {47, true, {}},
        {48, true, {UpperRow::edit}},
        {95, true, {UpperRow::edit}},
        {96, true, {UpperRow::panel, UpperRow::edit}},
        {400, true, {UpperRow::panel, UpperRow::edit}},
        {48, false, {UpperRow::daily}},
        {96, false, {UpperRow::panel, UpperRow::daily}},
    };
    host.build();
    // One dial serves all cases, so each drag must also replace the rows of the case before. After
    // 400 while editing shows two rows, 48 while reading has to leave the daily row alone.
    for (const Case &test : cases) {
        host.inputs.isEditing = test.editing;
        // Set directly so that each case starts from an open dial, whatever the previous drag did.
        host.expanded = true;
        host.build();
        host.dial->handleVerticalDragStart();
        host.dial->handleVerticalDragUpdate(-test.up);
        host.dial->handleVerticalDragEnd();
        EXPECT_EQ(host.dial->upperRows(), test.rows) << test.up << " editing " << test.editing;
    }
}

// Tries the same 60-pixel swipe in three states: reading, editing with a keyboard restore pending,
// and plain editing. Only the last may call anything.
TEST_F(MobileActionDialTest, ADownwardSwipeOpensTheToolsPanelOnlyWhileEditing)
{
    reading();
    host.build();
    showWindow();
    host.swipe(60);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_FALSE(host.expanded);
    EXPECT_EQ(host.dial->toolsPanel(), nullptr);

    editing();
    host.inputs.isKeyboardRestorePending = true;
    host.build();
    host.swipe(60);
    EXPECT_TRUE(host.calls.isEmpty());

    host.inputs.isKeyboardRestorePending = false;
    host.build();
    host.swipe(60);
    // The dial was closed, so the swipe first opens it and then the panel. The swipe arrives as 15
    // small moves, yet the panel toggles once.
    EXPECT_EQ(host.calls, (QStringList{"toggleExpanded", "toggleToolsPanel"}));
    ASSERT_NE(host.dial->toolsPanel(), nullptr);
    // The height comes from toolsPanelHeight, which the host sets to 240.
    EXPECT_EQ(host.dial->toolsPanel()->height(), 240);

    // Once per drag: the next downward swipe closes it again.
    host.swipe(60);
    EXPECT_EQ(host.calls.last(), QStringLiteral("toggleToolsPanel"));
    EXPECT_EQ(host.calls.count(QStringLiteral("toggleToolsPanel")), 2);
    EXPECT_FALSE(host.toolsPanelOpen);
    EXPECT_EQ(host.dial->toolsPanel(), nullptr);
}

// Running an action from an upper row folds the rows but must not close the dial, so the next
// swipe can reveal them again without a new tap.
TEST_F(MobileActionDialTest, AnUpperRowActionLeavesTheDialOpenWithTheRowsFolded)
{
    editing();
    host.build();
    showWindow();
    host.swipe(-100);
    ASSERT_EQ(host.dial->upperRows(), (QList<UpperRow>{UpperRow::panel, UpperRow::edit}));

    QTest::mouseClick(host.dial->buttonWithTooltip(QStringLiteral("Paste")), Qt::LeftButton);
    EXPECT_EQ(host.calls.last(), QStringLiteral("paste"));
    EXPECT_TRUE(host.expanded);
    EXPECT_TRUE(host.dial->upperRows().isEmpty());

    // With a selection the edit row offers Cut and Copy in place of Paste. The inputs must be
    // rebuilt before the swipe for the row to change.
    host.inputs.hasSelection = true;
    host.build();
    // Fifty lies between the two steps of 48 and 96, so the edit row shows without the panel row.
    host.swipe(-50);
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::edit)),
              (QStringList{"Cut", "Copy"}));
    // Folding the rows does not restart the idle time.
    host.advance(3000);
    QTest::mouseClick(host.dial->buttonWithTooltip(QStringLiteral("Cut")), Qt::LeftButton);
    EXPECT_EQ(host.calls.last(), QStringLiteral("cut"));
    EXPECT_TRUE(host.dial->upperRows().isEmpty());
}

// Checks the contents and order of both rows, first with every callback given and then with some
// taken away. The window is not shown here, since the swipe sends its events straight to the
// button.
TEST_F(MobileActionDialTest, ThePanelAndDailyRowsOfferWhatIsGiven)
{
    reading();
    host.inputs.canAddToDaily = true;
    host.build();
    host.swipe(-100);
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::panel)),
              (QStringList{"Outline", "Recall", "Todo", "Folder", "Files", "Fulltext",
                           "Preferences..."}));
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::daily)),
              (QStringList{"Zoom in", "Zoom out", "Daily", "Add to daily"}));
    // A tooltip alone would not reveal a blank button, so each one must also have a label or an
    // icon that can be drawn.
    for (UpperRow row : host.dial->upperRows()) {
        for (MobileActionButton *button : host.dial->upperRowButtons(row)) {
            EXPECT_TRUE(mkDrawsGlyphOrLabel(*button)) << qPrintable(button->inputs().tooltip);
        }
    }

    // An empty callback removes its button altogether, where an action that is merely unavailable
    // elsewhere leaves a disabled one.
    host.inputs.onShowOutline = {};
    host.inputs.onShowTodo = {};
    host.inputs.onShowFullTextSearch = {};
    host.inputs.canAddToDaily = false;
    host.build();
    host.swipe(-100);
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::panel)),
              (QStringList{"Recall", "Folder", "Files", "Preferences..."}));
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::daily)),
              (QStringList{"Zoom in", "Zoom out", "Daily"}));

    // Without a workspace there is no daily row to reveal.
    host.inputs.hasActiveWorkspace = false;
    host.build();
    host.swipe(-100);
    EXPECT_EQ(host.dial->upperRows(), QList<UpperRow>{UpperRow::panel});
}

// Buttons that the start page already has at the bottom are left out of the panel row, so none
// appears twice. Outline is missing too, although the host still supplies its callback.
TEST_F(MobileActionDialTest, OnTheStartPageFolderFilesAndPreferencesAreInTheBottomRowOnly)
{
    host.inputs.surface = MkWorkspaceSurface::start;
    host.inputs.hasEditTarget = false;
    host.build();
    showWindow();
    host.swipe(-100);
    ASSERT_TRUE(host.expanded);
    EXPECT_EQ(tooltipsOf(host.dial->upperRowButtons(UpperRow::panel)),
              (QStringList{"Recall", "Todo", "Fulltext"}));
    EXPECT_EQ(tooltipsOf(host.dial->mainRow()->leadingButtons()),
              (QStringList{"Preferences...", "Folder"}));
    EXPECT_EQ(tooltipsOf(host.dial->mainRow()->trailingButtons()),
              (QStringList{"Files", "Daily"}));

    // A start-page button folds the upper rows after its action.
    QTest::mouseClick(host.dial->mainRow()->trailingButtons().first(), Qt::LeftButton);
    EXPECT_EQ(host.calls.last(), QStringLiteral("showFileSearch"));
    EXPECT_TRUE(host.dial->upperRows().isEmpty());
    EXPECT_TRUE(host.expanded);
}

// The host sets no page callbacks by default, so the first build shows neither button. Giving just
// one of them brings up both, with the other one disabled, so the pair stays complete at either
// end of a note.
TEST_F(MobileActionDialTest, PageButtonsShowOnlyWhenTheNoteScrolls)
{
    reading();
    host.build();
    showWindow();
    EXPECT_FALSE(host.dial->showPageButtons());
    EXPECT_EQ(host.dial->mainRow()->pageUpButton(), nullptr);
    EXPECT_EQ(host.dial->mainRow()->pageDownButton(), nullptr);

    // The top of a long note: page down only.
    host.inputs.onPageDown = host.record(QStringLiteral("pageDown"));
    host.build();
    MobileActionButton *up = host.dial->mainRow()->pageUpButton();
    MobileActionButton *down = host.dial->mainRow()->pageDownButton();
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(up->isVisible());
    EXPECT_FALSE(up->hasAction());
    EXPECT_FALSE(up->inputs().filled);
    EXPECT_EQ(up->inputs().tooltip, QStringLiteral("Page up"));
    EXPECT_EQ(down->inputs().tooltip, QStringLiteral("Page down"));
    // The disabled button is clicked first: had it run anything, the list below would hold more
    // than pageDown.
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(host.calls, QStringList{"pageDown"});
    EXPECT_LT(up->mapTo(&window, QPoint()).x(), host.dialButton()->mapTo(&window, QPoint()).x());
    EXPECT_GT(down->mapTo(&window, QPoint()).x(), host.dialButton()->mapTo(&window, QPoint()).x());

    // Not while open or editing.
    openByTap();
    EXPECT_EQ(host.dial->mainRow()->pageUpButton(), nullptr);
    // Closing the dial directly leaves editing as the only reason for the button to be absent,
    // since onPageDown is still set.
    host.expanded = false;
    host.inputs.isEditing = true;
    host.build();
    EXPECT_EQ(host.dial->mainRow()->pageDownButton(), nullptr);
}

// Each bottom-row button as "tooltip: the action it runs", or "tooltip: -" while disabled.
struct BottomRowCase
{
    // Becomes the last part of the generated test's name, so it should keep to letters and digits
    // and must be unique in the table.
    const char *name;
    // Runs before the dial is built and adjusts the host's defaults, so a case states only what
    // differs from them.
    std::function<void(MobileDialTestHost &)> setUp;
    QStringList left;
    QStringList right;
};

// GoogleTest finds this function through the argument's namespace and prints the name for a
// failing case instead of the bytes of the struct.
void PrintTo(const BottomRowCase &test, std::ostream *out)
{
    *out << test.name;
}

// Adds the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class MobileActionDialBottomRowTest : public MobileActionDialTest,
                                      public testing::WithParamInterface<BottomRowCase>
{
protected:
    // Turns a group of buttons into text by actually tapping each enabled one, so it changes the
    // host as it goes. A disabled Save becomes "Save: -" and an enabled one "Save: save". The
    // pointers stay in use across rebuilds, so a rebuild must leave these buttons alive.
    QStringList describe(const QList<MobileActionButton *> &buttons)
    {
        QStringList described;
        for (MobileActionButton *button : buttons) {
            // Read first: the action may rebuild the dial, which relabels the button.
            const QString tooltip = button->inputs().tooltip;
            EXPECT_TRUE(mkDrawsGlyphOrLabel(*button)) << qPrintable(tooltip);
            if (!button->hasAction()) {
                described.append(tooltip + QStringLiteral(": -"));
                continue;
            }
            // The old length is the index of the first call that the tap adds: with two calls
            // recorded before, the new one is at index 2. If the list does not grow, the entry
            // reads "nothing", so a button without effect fails the comparison.
            const qsizetype before = host.calls.size();
            button->tap();
            const QString ran = host.calls.size() > before ? host.calls.at(before)
                                                           : QStringLiteral("nothing");
            described.append(tooltip + QStringLiteral(": ") + ran);
        }
        return described;
    }
};

TEST_P(MobileActionDialBottomRowTest, TheBottomRowFollowsTheMode)
{
    const BottomRowCase &test = GetParam();
    // Opened through the flag rather than by a tap, which keeps toggleExpanded out of the recorded
    // calls. The action buttons are absent while the dial is closed.
    host.expanded = true;
    test.setUp(host);
    host.build();
    // Read both groups first: running an action may rebuild the dial.
    const QList<MobileActionButton *> left = host.dial->mainRow()->leadingButtons();
    const QList<MobileActionButton *> right = host.dial->mainRow()->trailingButtons();
    EXPECT_EQ(describe(left), test.left);
    EXPECT_EQ(describe(right), test.right);
}

// Every case starts from the host's defaults: a document surface with an edit target and a
// workspace, neither editing nor with the tools panel open. The two lists are the leading and
// trailing groups, in order from left to right.
const BottomRowCase kBottomRowCases[] = {
    {"ReviewShowingTheBack",
     [](MobileDialTestHost &host) {
         host.inputs.surface = MkWorkspaceSurface::reviewSession;
         host.reviewScript.start(2, 1); // the last card, with one before it
         // The back is showing, so returning to the question is possible; as the second of two
         // cards it has a previous card but no next one.
         host.reviewScript.moveTo(ReviewSessionState::showingBack);
     },
     {"Back to question: returnToFront", "Previous card: previousCard"},
     {"Next card: -", "OK: acceptCard"}},
    {"ReviewShowingTheFront",
     [](MobileDialTestHost &host) {
         host.inputs.surface = MkWorkspaceSurface::reviewSession;
         // No moveTo is needed: after start the card shows its front, so there is no question to
         // go back to.
         host.reviewScript.start(2); // the first card, with one after it
     },
     {"Back to question: -", "Previous card: -"},
     {"Next card: nextCard", "OK: acceptCard"}},
    {"StartPageWithWorkspace",
     [](MobileDialTestHost &host) {
         host.inputs.surface = MkWorkspaceSurface::start;
     },
     {"Preferences...: openPreferences", "Folder: showFolder"},
     {"Files: showFileSearch", "Daily: openDaily"}},
    {"StartPageWithoutPanelsOrWorkspace",
     [](MobileDialTestHost &host) {
         host.inputs.surface = MkWorkspaceSurface::start;
         // Folder, Files and Daily each vanish with their callback or the workspace, which leaves
         // the trailing group empty.
         host.inputs.onShowFolder = {};
         host.inputs.onShowFileSearch = {};
         host.inputs.hasActiveWorkspace = false;
     },
     {"Preferences...: openPreferences"},
     {}},
    {"EditingACleanNote",
     [](MobileDialTestHost &host) {
         host.inputs.isEditing = true;
         // Redo without undo shows that the two are enabled separately. Save stays visible but
         // disabled, since the note has no changes.
         host.inputs.canRedo = true;
     },
     {"Undo    Ctrl+Z: -", "Redo    Ctrl+Y: redo", "Tools: toggleToolsPanel",
      "Caret left: caretLeft"},
     {"Caret right: caretRight", "Save: -", "View: toggleInteractionMode",
      "Close Tab: closeTab"}},
    {"EditingADirtyNoteWithTheToolsPanelOpen",
     [](MobileDialTestHost &host) {
         host.inputs.isEditing = true;
         host.inputs.isDirty = true;
         host.inputs.canUndo = true;
         // The open panel changes the button's tooltip to "Close tools", but the tap runs the same
         // toggle.
         host.toolsPanelOpen = true;
     },
     {"Undo    Ctrl+Z: undo", "Redo    Ctrl+Y: -", "Close tools: toggleToolsPanel",
      "Caret left: caretLeft"},
     {"Caret right: caretRight", "Save: save", "View: toggleInteractionMode",
      "Close Tab: closeTab"}},
    {"EditingAReviewAnswer",
     [](MobileDialTestHost &host) {
         // Editing takes precedence over the review: the expected buttons are those of any edited
         // note, with no card buttons among them.
         host.inputs.surface = MkWorkspaceSurface::reviewSession;
         host.reviewScript.moveTo(ReviewSessionState::showingBack);
         host.inputs.isEditing = true;
     },
     {"Undo    Ctrl+Z: -", "Redo    Ctrl+Y: -", "Tools: toggleToolsPanel",
      "Caret left: caretLeft"},
     {"Caret right: caretRight", "Save: -", "View: toggleInteractionMode",
      "Close Tab: closeTab"}},
    {"ReadingADirtyNoteWithASelection",
     [](MobileDialTestHost &host) {
         // Reading adds a button for each condition, Save for the changes and Copy for the
         // selection; the clean note below has neither.
         host.inputs.isDirty = true;
         host.inputs.hasSelection = true;
     },
     {"Edit: toggleInteractionMode"},
     {"Save: save", "Copy: copy", "Close Tab: closeTab"}},
    {"ReadingACleanNote", [](MobileDialTestHost &) {}, {"Edit: toggleInteractionMode"},
     {"Close Tab: closeTab"}},
    {"NothingToEdit",
     [](MobileDialTestHost &host) {
         host.inputs.surface = MkWorkspaceSurface::agenda;
         // With nothing to edit on this surface both groups are empty, even in an open dial.
         host.inputs.hasEditTarget = false;
     },
     {},
     {}},
};

// Generates one test per table row and names it after the row, so a single mode can be picked with
// a test filter.
INSTANTIATE_TEST_SUITE_P(Modes, MobileActionDialBottomRowTest, testing::ValuesIn(kBottomRowCases),
                         [](const testing::TestParamInfo<BottomRowCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(MobileActionDialTest, TheToolsButtonIsHighlightedWhileThePanelIsOpen)
{
    editing();
    host.expanded = true;
    host.build();
    MobileActionButton *tools = host.dial->buttonWithTooltip(QStringLiteral("Tools"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->inputs().label, QStringLiteral("+"));
    EXPECT_FALSE(tools->inputs().highlighted);
    tools->tap();
    // Looked up again by its new tooltip, because the tap has already rebuilt the dial through the
    // host.
    tools = host.dial->buttonWithTooltip(QStringLiteral("Close tools"));
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->inputs().highlighted);
}

// The exit button exists only while the dial is open, and what it leaves depends on the mode: the
// review itself, or just the edit mode if the answer is being edited.
TEST_F(MobileActionDialTest, DuringAReviewTheExitButtonLeavesTheRecallOrTheEditMode)
{
    showingCard(ReviewSessionState::showingBack);
    host.build();
    showWindow();
    EXPECT_EQ(host.dial->mainRow()->exitButton(), nullptr);
    openByTap();
    MobileActionButton *exit = host.dial->mainRow()->exitButton();
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->isVisible());
    EXPECT_EQ(exit->inputs().tooltip, QStringLiteral("Exit recall"));
    // With a window 480 wide this asks for a left edge beyond 427, so at 428 or further right.
    EXPECT_GT(exit->mapTo(&window, QPoint()).x(), 480 - 12 - 40 - 1);
    exit->tap();
    EXPECT_EQ(host.calls.last(), QStringLiteral("exitReview"));

    host.inputs.isEditing = true;
    host.build();
    exit = host.dial->mainRow()->exitButton();
    EXPECT_EQ(exit->inputs().tooltip, QStringLiteral("Exit edit mode"));
    exit->tap();
    EXPECT_EQ(host.calls.last(), QStringLiteral("toggleInteractionMode"));
}

// Takes three kinds of panel button through the same order: the action first, then the toggle that
// closes the panel.
TEST_F(MobileActionDialTest, ToolsPanelActionsRunThenCloseThePanel)
{
    editing();
    host.expanded = true;
    host.toolsPanelOpen = true;
    // The resolver keeps a pointer to this object, so it has to stay alive as long as the dial
    // looks up actions through it.
    ScriptedDocActions actions;
    actions.add(MkDocActionId::bold, true, true);
    host.inputs.resolveDocAction = actions.resolver();
    host.build();
    showWindow();
    MobileToolsPanel *panel = host.dial->toolsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->height(), 240);
    // No add-to-daily without something to add.
    EXPECT_EQ(panel->buttonWithTooltip(QStringLiteral("Add to daily")), nullptr);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a row of height 40 at 0
    // has bottom() 39 and ends at 40.
    EXPECT_EQ(host.dial->mainRow()->geometry().bottom() + 1 + MobileActionDial::kToolsPanelGap,
              panel->geometry().top());

    panel->buttonWithTooltip(QStringLiteral("Braces"))->tap();
    EXPECT_EQ(host.calls, (QStringList{"insertSymbol:{", "toggleToolsPanel"}));
    EXPECT_EQ(host.dial->toolsPanel(), nullptr);

    host.calls.clear();
    // The tap before has closed the panel, so it must be opened and rebuilt before the next button
    // can be found.
    host.toolsPanelOpen = true;
    host.inputs.canAddToDaily = true;
    host.build();
    host.dial->toolsPanel()->buttonWithTooltip(QStringLiteral("Add to daily"))->tap();
    EXPECT_EQ(host.calls, (QStringList{"addToDaily", "toggleToolsPanel"}));

    host.calls.clear();
    host.toolsPanelOpen = true;
    host.build();
    host.dial->toolsPanel()->buttonWithTooltip(QStringLiteral("Bold"))->tap();
    // Bold runs through its scripted handle, which counts invocations itself and writes nothing to
    // the host's calls. Only the closing toggle is therefore expected.
    EXPECT_EQ(host.calls, QStringList{"toggleToolsPanel"});
}

// Checks that closing leaves nothing behind: rows revealed before must not come back when the dial
// opens again.
TEST_F(MobileActionDialTest, ClosingTheDialFoldsItsRowsAndStopsTheTimer)
{
    editing();
    host.build();
    host.swipe(-100);
    ASSERT_FALSE(host.dial->upperRows().isEmpty());
    ASSERT_TRUE(host.dial->isAutoCollapseTimerActive());

    QTest::mouseClick(host.dialButton(), Qt::LeftButton);
    EXPECT_FALSE(host.expanded);
    EXPECT_FALSE(host.dial->isAutoCollapseTimerActive());
    EXPECT_FALSE(host.dial->showsPanelRow() || host.dial->showsEditRow()
                 || host.dial->showsDailyRow());
    EXPECT_TRUE(host.dial->mainRow()->leadingButtons().isEmpty());

    // Opened again, the bottom row alone shows.
    QTest::mouseClick(host.dialButton(), Qt::LeftButton);
    EXPECT_TRUE(host.dial->upperRows().isEmpty());
    // The four are Undo, Redo, Tools and Caret left, the leading group while editing.
    EXPECT_EQ(host.dial->mainRow()->leadingButtons().size(), 4);
}

// The drag has no vertical part, so it opens the dial without revealing rows. The second drag goes
// the other way to show that neither direction closes it.
TEST_F(MobileActionDialTest, ASidewaysDragOnTheButtonOpensTheDial)
{
    reading();
    host.build();
    showWindow();
    host.swipe(0, 60);
    EXPECT_TRUE(host.expanded);
    EXPECT_TRUE(host.dial->upperRows().isEmpty());
    host.swipe(0, -60);
    // Already open: it stays open.
    EXPECT_TRUE(host.expanded);
    EXPECT_EQ(host.calls, QStringList{"toggleExpanded"});
}

TEST_F(MobileActionDialTest, OnANarrowScreenEachGroupScrollsAndStaysNextToTheDialButton)
{
    // Replaces the width from the fixture's constructor before the first build and show, so the
    // layout is made for the narrow window.
    window.resize(320, 800);
    editing();
    host.expanded = true;
    host.build();
    showWindow();
    MobileActionButtonRow *left = host.dial->mainRow()->leadingRow();
    MobileActionButtonRow *right = host.dial->mainRow()->trailingRow();
    const QRect dialButton = host.dialButton()->geometry();
    // Four buttons each side do not fit into 320 pixels: both rows scroll.
    EXPECT_LT(left->width(), left->contentWidth());
    EXPECT_LT(right->width(), right->contentWidth());
    // The left group is scrolled to its end and the right one to its start, so in both the buttons
    // nearest to the dial button are the ones in view.
    EXPECT_EQ(left->horizontalScrollBar()->value(), left->horizontalScrollBar()->maximum());
    EXPECT_EQ(right->horizontalScrollBar()->value(), 0);
    // Both edges are compared in the main row's coordinates. The right side needs + 1 because
    // QRect::right() is the last column inside the button.
    EXPECT_EQ(left->mapTo(host.dial->mainRow(), QPoint(left->width(), 0)).x(),
              dialButton.left() - MobileActionDialMainRow::kButtonGap);
    EXPECT_EQ(right->mapTo(host.dial->mainRow(), QPoint(0, 0)).x(),
              dialButton.right() + 1 + MobileActionDialMainRow::kButtonGap);
    EXPECT_EQ(host.dial->mainRow()->mapTo(&window, QPoint(0, 0)).x(), 0);
    EXPECT_GE(left->mapTo(&window, QPoint(0, 0)).x(), MobileActionDialMainRow::kSidePadding);
}

// Uses one button pointer before and after the tap, so it also relies on the rebuild keeping that
// button. Its centre must not move when the groups appear beside it.
TEST_F(MobileActionDialTest, TheDialButtonShowsAGridWhileCollapsedAndACircleWhileOpen)
{
    host.build();
    showWindow();
    auto *button = static_cast<MobileDialButton *>(host.dialButton());
    EXPECT_EQ(button->iconName(), QStringLiteral("apps"));
    EXPECT_EQ(button->size(), QSize(40, 40));
    // Twenty is half the button's width of 40; one pixel of tolerance allows for rounding in the
    // layout.
    const int centre = button->mapTo(&window, QPoint(20, 0)).x();
    EXPECT_NEAR(centre, 240, 1);
    openByTap();
    EXPECT_EQ(button->iconName(), QStringLiteral("radio_button_unchecked"));
    EXPECT_NEAR(button->mapTo(&window, QPoint(20, 0)).x(), 240, 1);
}

} // namespace
