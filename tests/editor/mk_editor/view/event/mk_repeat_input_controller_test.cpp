/*
 * Feeds synthetic auto-repeat key events to a repeat input controller and checks which commands,
 * page scrolls and text echoes come out, and at what moment. RepeatRecorder connects the
 * controller's callbacks to lists, so a test sends repeats, looks at the lists, turns the event
 * loop and looks again. That second look matters because batched input is held back until the loop
 * turns, while other input has to run at once. Commands are compared through their
 * describeCommand() text, and by address where reuse of one instance matters. The last test runs
 * the commands on a real editor to check the undo history.
 */
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_view_command.h"
#include "editor/mk_editor/view_model/commands/mk_command_harness.h"
#include "mk_key_test_support.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A controller whose commands, scrolls and echoes are recorded, with the default auto-pairing
// symbols.
struct RepeatRecorder
{
    QStringList log;
    // Addresses serve only to compare identity. The tests never dereference them, so a command
    // need not outlive its callback.
    QList<const MkViewCommand *> instances;
    QList<double> scrolls;
    QStringList echoes;
    MkTestKeyNormalizer keys;
    // Declared last because its callbacks write to the lists above: they are built before the
    // controller and destroyed after it.
    MkRepeatInputController controller{
        [this](const MkViewCommand &command) {
            log.append(describeCommand(command));
            instances.append(&command);
        },
        [this](double pages) { scrolls.append(pages); },
        [this](const QString &text) { echoes.append(text); },
        [](const QString &text) {
            return MkRepeatInputController::shouldCoalesceRepeatedText(
                text, MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols());
        }};

    bool repeat(int key, const QString &modifiers = {}, const QString &text = {})
    {
        // Set before the event is handled, since the normaliser takes its modifiers from here. The
        // empty default also clears what an earlier call left, so a Shift repeat does not leak
        // into the next one.
        keys.set(modifiers);
        return controller.handleKeyEvent(mkKeyRepeat(key, text), keys.normalizer());
    }
    // One X11 auto-repeat: the release, then the repeated press.
    bool x11Repeat(int key, const QString &text)
    {
        keys.set({});
        // The release is refused, yet it must not disturb a batch that is already waiting.
        EXPECT_FALSE(controller.handleKeyEvent(mkAutoRepeatRelease(key), keys.normalizer()));
        return controller.handleKeyEvent(mkKeyRepeat(key, text), keys.normalizer());
    }
};

QString repeatJoined(const QStringList &log)
{
    return log.join(QLatin1Char('|'));
}

void turnEventLoop()
{
    // Handles the events that are already pending and returns without waiting for new ones, which
    // is enough to deliver a batch put off to the next turn.
    QCoreApplication::processEvents();
}

} // namespace

TEST(RepeatInputController, RepeatedLettersBeforeOneTurnBecomeOneInsertion)
{
    RepeatRecorder recorder;
    for (int index = 0; index < 5; ++index) {
        EXPECT_TRUE(recorder.repeat(Qt::Key_A, {}, QStringLiteral("a")));
    }
    // The repeats were accepted but only collected, so nothing has run yet.
    EXPECT_TRUE(recorder.log.isEmpty());
    EXPECT_TRUE(recorder.controller.hasPendingBatch());
    turnEventLoop();
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("InsertTextCommand(aaaaa)"));
    // Echoes are reported per key and not per batch: five repeats give one command with "aaaaa"
    // but five echoes of "a".
    EXPECT_EQ(recorder.echoes, QStringList(5, QStringLiteral("a")));
    EXPECT_FALSE(recorder.controller.hasPendingBatch());
}

TEST(RepeatInputController, SpacesAutoPairOpenersAndNonAsciiAreInsertedOnePerRepeat)
{
    RepeatRecorder recorder;
    // The space is blank, "(" is an auto-pair symbol and the last character is not ASCII, so the
    // coalescing predicate refuses each of them for a different reason. The key is unknown, which
    // leaves the text alone to decide.
    for (const QString &text :
         {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("("), QStringLiteral("("),
          QStringLiteral("\u00e9")}) {
        EXPECT_TRUE(recorder.repeat(Qt::Key_unknown, {}, text));
    }
    // Each went in at once, without waiting for the turn.
    EXPECT_EQ(repeatJoined(recorder.log),
              QStringLiteral("InsertTextCommand( )|InsertTextCommand( )|InsertTextCommand(()|"
                             "InsertTextCommand(()|InsertTextCommand(\u00e9)"));
    // The extra turn shows that nothing was also queued: the count stays at five.
    turnEventLoop();
    EXPECT_EQ(recorder.log.size(), 5);
}

TEST(RepeatInputController, AnUncoalescedCharacterFlushesTheLettersBeforeIt)
{
    RepeatRecorder recorder;
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    // The space cannot join the batch, so "aa" has to go in before it or the text would change
    // order. The "b" then starts a new batch, which waits for the turn.
    recorder.repeat(Qt::Key_Space, {}, QStringLiteral(" "));
    recorder.repeat(Qt::Key_B, {}, QStringLiteral("b"));
    turnEventLoop();
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("InsertTextCommand(aa)|InsertTextCommand( )|"
                                                   "InsertTextCommand(b)"));
}

TEST(RepeatInputController, OneCaretCommandInstanceRunsOncePerRepeatUntilTheSignatureChanges)
{
    RepeatRecorder recorder;
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(recorder.repeat(Qt::Key_Right, QStringLiteral("S")));
    }
    turnEventLoop();
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(recorder.instances.size(), 3);
    // Unlike letters, caret moves are not merged into one command. The same object is executed
    // three times, once for each repeat.
    EXPECT_EQ(recorder.instances[0], recorder.instances[1]);
    EXPECT_EQ(recorder.instances[1], recorder.instances[2]);
    EXPECT_EQ(recorder.log, QStringList(3, QStringLiteral("MoveCaretCommand(right, extend)")));

    RepeatRecorder changing;
    changing.repeat(Qt::Key_Right);
    changing.repeat(Qt::Key_Right);
    // Shift changes the command from a plain move to an extending one, so the instance used so far
    // cannot serve any longer. The two earlier moves still run first.
    changing.repeat(Qt::Key_Right, QStringLiteral("S"));
    changing.repeat(Qt::Key_Right, QStringLiteral("S"));
    turnEventLoop();
    EXPECT_EQ(repeatJoined(changing.log),
              QStringLiteral("MoveCaretCommand(right)|MoveCaretCommand(right)|"
                             "MoveCaretCommand(right, extend)|MoveCaretCommand(right, extend)"));
    ASSERT_EQ(changing.instances.size(), 4);
    EXPECT_NE(changing.instances[1], changing.instances[2]);
}

TEST(RepeatInputController, NavigationRepeatsBuildTheirCaretCommands)
{
    struct NavigationCase
    {
        int key;
        const char *modifiers;
        const char *expected;
    };
    const QList<NavigationCase> cases = {
        {Qt::Key_Left, "C", "MoveCaretByWordCommand(backward)"},
        {Qt::Key_Right, "CS", "MoveCaretByWordCommand(forward, extend)"},
        {Qt::Key_Left, "", "MoveCaretCommand(left)"},
        {Qt::Key_Up, "", "MoveCaretVerticallyCommand(up)"},
        {Qt::Key_Down, "S", "MoveCaretVerticallyCommand(down, extend)"},
        {Qt::Key_Home, "C", "MoveCaretToLineBoundaryCommand(start)"},
        {Qt::Key_End, "S", "MoveCaretToLineBoundaryCommand(end, extend)"},
    };
    // Each case gets its own recorder, so no batch carries over. The key is repeated twice, and
    // the log must hold the expected command exactly twice.
    for (const NavigationCase &navigation : cases) {
        SCOPED_TRACE(navigation.expected);
        RepeatRecorder recorder;
        EXPECT_TRUE(recorder.repeat(navigation.key, QString::fromLatin1(navigation.modifiers)));
        EXPECT_TRUE(recorder.repeat(navigation.key, QString::fromLatin1(navigation.modifiers)));
        turnEventLoop();
        EXPECT_EQ(recorder.log, QStringList(2, QString::fromUtf8(navigation.expected)));
    }
}

TEST(RepeatInputController, BackspacesThenADeleteRunInArrivalOrder)
{
    RepeatRecorder recorder;
    // The platform sends control characters as the text of these keys. They must be recognised by
    // key and not inserted as text.
    EXPECT_TRUE(recorder.repeat(Qt::Key_Backspace, {}, QStringLiteral("\b")));
    EXPECT_TRUE(recorder.repeat(Qt::Key_Backspace, {}, QStringLiteral("\b")));
    EXPECT_TRUE(recorder.repeat(Qt::Key_Delete, {}, QStringLiteral("\x7f")));
    turnEventLoop();
    // Deletions stay one command per repeat, and the change of direction keeps its place: two
    // backward, then one forward.
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("DeleteTextCommand(backward)|"
                                                   "DeleteTextCommand(backward)|"
                                                   "DeleteTextCommand(forward)"));
}

TEST(RepeatInputController, EnterRepeatsBreakOneParagraphEachWithoutInsertAfterBlock)
{
    RepeatRecorder recorder;
    EXPECT_TRUE(recorder.repeat(Qt::Key_Return, {}, QStringLiteral("\r")));
    EXPECT_TRUE(recorder.repeat(Qt::Key_Enter, {}, QStringLiteral("\r")));
    // Shift makes no difference to a repeated Enter: it gives the same paragraph command as the
    // plain key.
    EXPECT_TRUE(recorder.repeat(Qt::Key_Return, QStringLiteral("S"), QStringLiteral("\r")));
    EXPECT_TRUE(recorder.repeat(Qt::Key_Backspace, {}, QStringLiteral("\b")));
    // Ctrl+Enter is refused, so a held key cannot trigger that shortcut over and over from here.
    EXPECT_FALSE(recorder.repeat(Qt::Key_Return, QStringLiteral("C"), QStringLiteral("\r")));
    // The log is read without turning the loop. The backspace, too, must have run by the time the
    // refused Ctrl+Enter returns.
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("InsertParagraphCommand()|"
                                                   "InsertParagraphCommand()|"
                                                   "InsertParagraphCommand()|"
                                                   "DeleteTextCommand(backward)"));
}

TEST(RepeatInputController, PageRepeatsScrollOnceByTheirSum)
{
    RepeatRecorder down;
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(down.repeat(Qt::Key_PageDown));
    }
    // Pages are added up first. Three repeats of one page each then give a single scroll of 3.0
    // instead of three scrolls.
    EXPECT_TRUE(down.scrolls.isEmpty());
    turnEventLoop();
    EXPECT_EQ(down.scrolls, QList<double>{3.0});

    RepeatRecorder both;
    EXPECT_TRUE(both.repeat(Qt::Key_PageUp));
    EXPECT_TRUE(both.repeat(Qt::Key_PageDown));
    turnEventLoop();
    // One page up and one page down add up to zero, and a zero sum makes no scroll call at all.
    EXPECT_TRUE(both.scrolls.isEmpty());
    EXPECT_TRUE(both.log.isEmpty());
}

TEST(RepeatInputController, RepeatsWithCommandModifiersAreLeftToTheKeyTable)
{
    // A repeat the controller must turn down, with the text the platform would send along with it.
    struct Refused
    {
        int key;
        const char *modifiers;
        QString text;
    };
    // The refusals depend on the pair of key and modifier, not on the modifier alone: Ctrl+Left
    // and Shift+Down are accepted elsewhere in these tests, while Ctrl+Up and Shift+PageDown are
    // not. Meta+A carries an ordinary "a", so printable text is not enough to be accepted either.
    const QList<Refused> cases = {
        {Qt::Key_PageDown, "S", {}},
        {Qt::Key_PageDown, "C", {}},
        {Qt::Key_Backspace, "C", QStringLiteral("\b")},
        {Qt::Key_Delete, "C", {}},
        {Qt::Key_Up, "C", {}},
        {Qt::Key_Down, "C", {}},
        {Qt::Key_Z, "C", QStringLiteral("\x1a")},
        {Qt::Key_A, "M", QStringLiteral("a")},
        {Qt::Key_Right, "A", {}},
        {Qt::Key_Escape, "", QStringLiteral("\x1b")},
        {Qt::Key_F5, "", {}},
    };
    for (const Refused &refused : cases) {
        SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << refused.key << " \""
                                          << refused.modifiers << "\"");
        RepeatRecorder recorder;
        EXPECT_FALSE(recorder.repeat(refused.key, QString::fromLatin1(refused.modifiers),
                                     refused.text));
        // A repeat that was refused but queued all the same would only show up after the turn.
        turnEventLoop();
        EXPECT_TRUE(recorder.log.isEmpty());
        EXPECT_TRUE(recorder.scrolls.isEmpty());
    }
}

TEST(RepeatInputController, AnAltRepeatFlushesThePendingBatchAtOnce)
{
    RepeatRecorder recorder;
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    // The repeat is refused, but whoever handles it next must find the letters typed before it
    // already in the document. The batch is therefore flushed inside this call, and the log is
    // checked before the loop turns.
    EXPECT_FALSE(recorder.repeat(Qt::Key_A, QStringLiteral("A"), QStringLiteral("a")));
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("InsertTextCommand(aa)"));
    turnEventLoop();
    // The early flush must also cancel the delivery that was due at the turn, or "aa" would go in
    // twice.
    EXPECT_EQ(recorder.log.size(), 1);
}

TEST(RepeatInputController, KeyDownsAndUpsAreNotTakenAndLeaveTheBatchPending)
{
    RepeatRecorder recorder;
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    // A first press is refused like the Alt repeat above, but it does not flush: the log stays
    // empty until the loop turns.
    EXPECT_FALSE(recorder.controller.handleKeyEvent(mkKeyDown(Qt::Key_B, QStringLiteral("b")),
                                                    recorder.keys.normalizer()));
    EXPECT_FALSE(recorder.controller.handleKeyEvent(mkKeyUp(Qt::Key_A),
                                                    recorder.keys.normalizer()));
    EXPECT_TRUE(recorder.log.isEmpty());
    turnEventLoop();
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("InsertTextCommand(a)"));
}

TEST(RepeatInputController, AnX11ReleaseAndPressPairCountsAsOneRepeat)
{
    RepeatRecorder recorder;
    for (int index = 0; index < 3; ++index) {
        // The release between two presses does not split the run, so three pairs still give one
        // insertion of "aaa".
        EXPECT_TRUE(recorder.x11Repeat(Qt::Key_A, QStringLiteral("a")));
    }
    for (int index = 0; index < 2; ++index) {
        // Changing to Backspace closes the letter batch, which keeps the insertion ahead of both
        // deletions.
        EXPECT_TRUE(recorder.x11Repeat(Qt::Key_Backspace, QStringLiteral("\b")));
    }
    turnEventLoop();
    EXPECT_EQ(repeatJoined(recorder.log), QStringLiteral("InsertTextCommand(aaa)|"
                                                   "DeleteTextCommand(backward)|"
                                                   "DeleteTextCommand(backward)"));
}

TEST(RepeatInputController, DisposeDropsThePendingBatch)
{
    RepeatRecorder recorder;
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    recorder.repeat(Qt::Key_A, {}, QStringLiteral("a"));
    // Disposing discards the batch instead of flushing it, so the two letters are never inserted,
    // not even at the next turn.
    recorder.controller.dispose();
    EXPECT_FALSE(recorder.controller.hasPendingBatch());
    turnEventLoop();
    EXPECT_TRUE(recorder.log.isEmpty());
    // A disposed controller takes no more repeats, and the turn after this shows that it queued
    // nothing.
    EXPECT_FALSE(recorder.repeat(Qt::Key_A, {}, QStringLiteral("a")));
    turnEventLoop();
    EXPECT_TRUE(recorder.log.isEmpty());
}

TEST(RepeatInputController, AFlushRunsFromACleanController)
{
    // A command that causes more key handling must find nothing pending.
    MkTestKeyNormalizer keys;
    QStringList log;
    // The command callback is created before the controller exists, so it reaches the controller
    // through this pointer, which must be set before the first event.
    MkRepeatInputController *self = nullptr;
    MkRepeatInputController controller(
        [&](const MkViewCommand &command) {
            log.append(describeCommand(command));
            // Holds only if the batch is taken out of the controller before its command runs.
            EXPECT_FALSE(self->hasPendingBatch());
        },
        {}, {}, [](const QString &) { return true; });
    self = &controller;
    controller.handleKeyEvent(mkKeyRepeat(Qt::Key_A, QStringLiteral("a")), keys.normalizer());
    controller.flush();
    // The second flush has nothing left to run, so the log still holds a single insertion.
    controller.flush();
    EXPECT_EQ(repeatJoined(log), QStringLiteral("InsertTextCommand(a)"));
}

TEST(RepeatInputController, OnlySingleAsciiNonBlankCharactersOutsideThePairSymbolsCoalesce)
{
    const QSet<QString> &symbols = MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols();
    // The closing ")" coalesces although the opening "(" below does not.
    for (const QString &text : {QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("1"),
                                QStringLiteral("~"), QStringLiteral("_"), QStringLiteral(")")}) {
        EXPECT_TRUE(MkRepeatInputController::shouldCoalesceRepeatedText(text, symbols))
            << text.toStdString();
    }
    // Blanks, auto-pair symbols, a non-ASCII letter, two characters at once, a control character
    // and the empty string all fail the test.
    for (const QString &text :
         {QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("*"), QStringLiteral("$"),
          QStringLiteral("`"), QStringLiteral("["), QStringLiteral("("), QStringLiteral("{"),
          QStringLiteral("\u00e9"), QStringLiteral("ab"), QStringLiteral("\x7f"), QString()}) {
        EXPECT_FALSE(MkRepeatInputController::shouldCoalesceRepeatedText(text, symbols))
            << text.toStdString();
    }
    // The same "*" was refused above. With an empty set it passes, so the refusal comes from the
    // symbols handed in and not from a fixed list.
    EXPECT_TRUE(MkRepeatInputController::shouldCoalesceRepeatedText(QStringLiteral("*"), {}));
}

TEST(RepeatInputController, HeldLettersAreOneUndoStepThroughTheFacade)
{
    // The marker after "ab" gives the caret position and is not part of the text.
    MkCommandCase note(QStringLiteral("ab‸"));
    MkDocumentEditor &editor = note.editor();
    MkTestKeyNormalizer keys;
    int executed = 0;
    MkRepeatInputController controller(
        [&](const MkViewCommand &command) {
            ++executed;
            editor.execute(command);
        },
        {}, {}, [&](const QString &text) {
            // The symbols are read from the view on every call, so the decision follows the view's
            // current set.
            return MkRepeatInputController::shouldCoalesceRepeatedText(
                text, editor.documentView().autoPairMarkdownSyntaxSymbols());
        });
    for (int index = 0; index < 5; ++index) {
        controller.handleKeyEvent(mkKeyRepeat(Qt::Key_A, QStringLiteral("a")), keys.normalizer());
    }
    turnEventLoop();
    // Five repeats reach the editor as one command: "ab" plus "aaaaa". A single undo therefore
    // removes all five letters, and canUndo() then shows that no second step was recorded.
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(note.text(), QStringLiteral("abaaaaa"));
    EXPECT_TRUE(editor.undo());
    EXPECT_EQ(note.text(), QStringLiteral("ab"));
    EXPECT_FALSE(editor.canUndo());
}
