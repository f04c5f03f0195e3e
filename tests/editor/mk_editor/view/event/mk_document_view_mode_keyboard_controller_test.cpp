/*
 * Sends key strokes to the view-mode keyboard controller and checks the recorded effects:
 * scrolling, a request for edit mode, a copy command or a workspace command. Digits and prefix
 * keys such as g and p leave a sequence pending, and the next stroke completes it or drops it. The
 * pending-key handler receives the text shown meanwhile, and an empty string when it is cleared.
 * Time moves only when a test advances the manual clock or its timers, so the limits can be
 * checked to the millisecond.
 */
#include "editor/mk_editor/view/event/mk_document_view_mode_keyboard_controller.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "key_commands/mk_key_command_id.h"
#include "editor/mk_editor/view_model/commands/mk_command_harness.h"
#include "mk_key_test_support.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// A note in view mode with the controller over its view; scrolls, statuses, edit-mode requests
// and workspace commands are recorded, and every timer and the sequence time-out run on one
// manual clock.
class ViewModeKeyboardTest : public testing::Test
{
protected:
    // The normalizer goes into the options before the note is built, and the controller comes last
    // because its currentView callback returns that note's view.
    void SetUp() override
    {
        MkCommandCaseOptions options;
        options.keyEventNormalizer = &keys.normalizer();
        note = std::make_unique<MkCommandCase>(QStringLiteral("Some ⟦copied⟧ words"), options);
        note->editor().setEditable(false);
        view().focusNode().setHasFocus(true);
        view().setKeyCommandPendingHandler([this](const QString &text) { statuses.append(text); });
        view().setEditModeRequestHandler([this] { log.append(QStringLiteral("edit mode")); });

        MkDocumentViewModeKeyboardController::Callbacks callbacks;
        // The command is recorded and then really executed, so a test can check both that it was
        // sent and what it did, as the clipboard check after Ctrl+C does.
        callbacks.execute = [this](const MkViewCommand &command) {
            log.append(describeCommand(command));
            note->editor().execute(command);
        };
        callbacks.scrollLine = [this](double lines) { log.append(QStringLiteral("line %1").arg(lines)); };
        callbacks.scrollPage = [this](double pages) { log.append(QStringLiteral("page %1").arg(pages)); };
        callbacks.scrollToBoundary = [this](double direction) {
            log.append(QStringLiteral("boundary %1").arg(direction));
        };
        callbacks.currentView = [this] { return &view(); };
        controller = std::make_unique<MkDocumentViewModeKeyboardController>(std::move(callbacks),
                                                                           &timers, &clock);
    }

    MkDocumentView &view() const { return note->editor().documentView(); }

    MkKeyEventResult down(int key, const QString &modifiers = {})
    {
        keys.set(modifiers);
        return controller->handleKeyEvent(mkKeyDown(key));
    }

    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkTestKeyNormalizer keys;
    std::unique_ptr<MkCommandCase> note;
    std::unique_ptr<MkDocumentViewModeKeyboardController> controller;
    QStringList log;
    QStringList statuses;
};

// The count goes into the scroll: 5 then j gives one call with 5 lines, not five calls. The
// finished match has its own display time, 649 + 1 = 650 ms, shorter than the second a pending
// count stays.
TEST_F(ViewModeKeyboardTest, ACountThenJScrollsThatManyLinesAndShowsTheMatchFor650Milliseconds)
{
    EXPECT_EQ(down(Qt::Key_5), MkKeyEventResult::handled);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("5  waiting...")});
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(down(Qt::Key_J), MkKeyEventResult::handled);
    EXPECT_EQ(log, QStringList{QStringLiteral("line 5")});
    EXPECT_EQ(statuses.last(), QStringLiteral("5 j  Scroll down"));

    timers.advance(649ms);
    EXPECT_EQ(statuses.size(), 2) << "still shown";
    timers.advance(1ms);
    EXPECT_EQ(statuses.last(), QString()) << "cleared after 650 ms";
}

TEST_F(ViewModeKeyboardTest, APendingCountShowsWaitingForOneSecond)
{
    down(Qt::Key_5);
    timers.advance(999ms);
    EXPECT_EQ(statuses, QStringList{QStringLiteral("5  waiting...")});
    timers.advance(1ms);
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("5  waiting..."), QString()}));
    EXPECT_FALSE(controller->isStatusTimerActive());
}

TEST_F(ViewModeKeyboardTest, EachBindingRunsItsEffect)
{
    struct Case
    {
        QList<std::pair<int, QString>> strokes;
        QString effect;
    };
    // A count keeps the sign of the direction: 3 then k scrolls by 3 times -1, which is -3 lines.
    // For boundaries, -1 is the top (g g) and 1 the opposite end (Shift+G).
    const QList<Case> cases = {
        {{{Qt::Key_J, {}}}, QStringLiteral("line 1")},
        {{{Qt::Key_Down, {}}}, QStringLiteral("line 1")},
        {{{Qt::Key_K, {}}}, QStringLiteral("line -1")},
        {{{Qt::Key_3, {}}, {Qt::Key_K, {}}}, QStringLiteral("line -3")},
        {{{Qt::Key_N, {}}}, QStringLiteral("page 1")},
        {{{Qt::Key_PageDown, {}}}, QStringLiteral("page 1")},
        {{{Qt::Key_2, {}}, {Qt::Key_PageDown, {}}}, QStringLiteral("page 2")},
        {{{Qt::Key_M, {}}}, QStringLiteral("page -1")},
        {{{Qt::Key_PageUp, {}}}, QStringLiteral("page -1")},
        {{{Qt::Key_G, {}}, {Qt::Key_G, {}}}, QStringLiteral("boundary -1")},
        {{{Qt::Key_G, QStringLiteral("S")}}, QStringLiteral("boundary 1")},
        {{{Qt::Key_I, {}}}, QStringLiteral("edit mode")},
    };
    for (const Case &testCase : cases) {
        log.clear();
        // Only the last stroke's answer is kept; the earlier ones merely build up the sequence.
        // The log must then hold exactly one effect.
        MkKeyEventResult last = MkKeyEventResult::ignored;
        for (const auto &[key, modifiers] : testCase.strokes) {
            last = down(key, modifiers);
        }
        EXPECT_EQ(last, MkKeyEventResult::handled) << testCase.effect.toStdString();
        EXPECT_EQ(log, QStringList{testCase.effect}) << testCase.effect.toStdString();
        // Lets the sequence of one case end before the next begins.
        clock.advanceMicroseconds(2'000'000);
    }
}

// The window is one second: 999 ms after the first g the second completes g g, but after 1.5 s the
// first has lapsed. The late g is still handled, since it opens a sequence of its own.
TEST_F(ViewModeKeyboardTest, GThenGWithinASecondGoesToTheTopAndASlowSecondGIsPendingAgain)
{
    down(Qt::Key_G);
    EXPECT_EQ(statuses.last(), QStringLiteral("g  waiting..."));
    clock.advanceMicroseconds(999'000);
    down(Qt::Key_G);
    EXPECT_EQ(log, QStringList{QStringLiteral("boundary -1")});
    EXPECT_EQ(statuses.last(), QStringLiteral("g g  Scroll to top"));

    log.clear();
    down(Qt::Key_G);
    clock.advanceMicroseconds(1'500'000);
    EXPECT_EQ(down(Qt::Key_G), MkKeyEventResult::handled);
    EXPECT_TRUE(log.isEmpty()) << "the late g begins a new sequence";
    EXPECT_EQ(statuses.last(), QStringLiteral("g  waiting..."));
}

// z matches nothing after the 5, so the answer is ignored and the key stays free for others, yet
// the waiting text and its timer go at once instead of after a second.
TEST_F(ViewModeKeyboardTest, AnUnboundKeyIsIgnoredAndClearsTheStatus)
{
    down(Qt::Key_5);
    ASSERT_EQ(statuses.last(), QStringLiteral("5  waiting..."));
    EXPECT_EQ(down(Qt::Key_Z), MkKeyEventResult::ignored);
    EXPECT_EQ(statuses.last(), QString());
    EXPECT_FALSE(controller->isStatusTimerActive());
    EXPECT_TRUE(log.isEmpty());
}

// The selection comes from the ⟦copied⟧ marks in SetUp, and the harness clipboard shows that the
// command really ran.
TEST_F(ViewModeKeyboardTest, CtrlCCopiesTheSelectionEvenWithoutTheFocus)
{
    view().focusNode().setHasFocus(false);
    EXPECT_EQ(down(Qt::Key_C, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(log, QStringList{QStringLiteral("CopySelectionCommand")});
    EXPECT_EQ(note->clipboard().readText(), QStringLiteral("copied"));
    // Without the focus nothing else is taken.
    EXPECT_EQ(down(Qt::Key_J), MkKeyEventResult::ignored);
    EXPECT_EQ(log.size(), 1);
}

TEST_F(ViewModeKeyboardTest, AWorkspaceBindingGoesToTheWorkspaceHandlerWhoseAnswerIsReturned)
{
    QStringList commands;
    bool answer = true;
    // The handler captures answer by reference, so setting it to false below changes the reply of
    // the handler already installed.
    view().setWorkspaceKeyCommandHandler([&](const QString &code) {
        commands.append(code);
        return answer;
    });
    EXPECT_EQ(down(Qt::Key_P), MkKeyEventResult::handled);
    EXPECT_EQ(statuses.last(), QStringLiteral("p  waiting..."));
    EXPECT_EQ(down(Qt::Key_N), MkKeyEventResult::handled);
    EXPECT_EQ(commands, QStringList{toCode(MkKeyCommandId::workspaceNewTab)});
    EXPECT_EQ(statuses.last(), QStringLiteral("p n  New tab"));
    EXPECT_TRUE(log.isEmpty()) << "n did not page down: the workspace sequence took it";

    answer = false;
    down(Qt::Key_P);
    EXPECT_EQ(down(Qt::Key_N), MkKeyEventResult::ignored);

    view().setWorkspaceKeyCommandHandler({});
    down(Qt::Key_P);
    EXPECT_EQ(down(Qt::Key_N), MkKeyEventResult::ignored) << "no handler";
}

// Key i still counts as handled with no handler to call, so the log holds the scroll alone. The
// two seconds outlast both display times, so any clearing would have come by then.
TEST_F(ViewModeKeyboardTest, WithoutStatusOrEditModeCallbacksTheKeysStillWork)
{
    view().setKeyCommandPendingHandler({});
    view().setEditModeRequestHandler({});
    EXPECT_EQ(down(Qt::Key_5), MkKeyEventResult::handled);
    EXPECT_EQ(down(Qt::Key_J), MkKeyEventResult::handled);
    EXPECT_EQ(down(Qt::Key_I), MkKeyEventResult::handled);
    EXPECT_EQ(log, QStringList{QStringLiteral("line 5")});
    timers.advance(2s);
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(ViewModeKeyboardTest, ReleasesAndRepeatsAreIgnoredAndDisposeCancelsTheStatusTimer)
{
    keys.set({});
    EXPECT_EQ(controller->handleKeyEvent(mkKeyUp(Qt::Key_J)), MkKeyEventResult::ignored);
    EXPECT_EQ(controller->handleKeyEvent(mkKeyRepeat(Qt::Key_J)), MkKeyEventResult::ignored);
    EXPECT_TRUE(log.isEmpty());
    // The 5 leaves one status and a running timer; dispose() stops that timer, so after two
    // seconds the list still holds one entry and no empty string has followed.
    down(Qt::Key_5);
    ASSERT_TRUE(controller->isStatusTimerActive());
    controller->dispose();
    EXPECT_FALSE(controller->isStatusTimerActive());
    timers.advance(2s);
    EXPECT_EQ(statuses.size(), 1) << "no clearing after dispose";
}

} // namespace
