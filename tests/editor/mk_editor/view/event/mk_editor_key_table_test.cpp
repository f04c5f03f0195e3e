/*
 * Checks the table that turns a key down with its modifiers and text into an editor command, a
 * document action, undo, redo or a paste. A recorder stands in for the editor: it supplies the
 * handlers, logs what they are asked to run, and sends keys through a test normalizer. With a
 * document-action resolver the formatting keys go through it, and without one they become
 * commands. The last tests call the classifying function and the table's helpers directly.
 */
#include "editor/mk_editor/view/event/mk_editor_key_table.h"

#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view_model/commands/mk_view_command.h"
#include "foundation/mk_exceptions.h"
#include "mk_key_test_support.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Records what the key table runs, in order.
struct KeyTableRecorder
{
    // Commands, undo, redo and paste land here; document actions are logged by actions itself,
    // which is why allLog() joins the two.
    QStringList log;
    MkTestKeyNormalizer keys;
    // Empty means that handlers() sets no resolver, and formatting keys then run commands. A test
    // must fill it before a key is pressed or handlers() is called.
    std::optional<MkFakeDocActionResolver> actions;
    bool withPasteHandlers = false;
    MkFakeClipboard clipboard;

    // Built anew at each call from the current actions and withPasteHandlers. The result points
    // into this recorder, through the lambdas and the clipboard address, so it must not outlive
    // it.
    MkEditorKeyHandlers handlers()
    {
        MkEditorKeyHandlers result;
        result.execute = [this](const MkViewCommand &command) {
            log.append(describeCommand(command));
        };
        result.undo = [this]() {
            log.append(QStringLiteral("undo"));
            return true;
        };
        // Answers false, yet the redo rows expect handled: the answer does not decide the key's
        // result.
        result.redo = [this]() {
            log.append(QStringLiteral("redo"));
            return false;
        };
        if (withPasteHandlers) {
            result.pasteHandler = [this]() { log.append(QStringLiteral("paste")); };
            result.plainTextPasteHandler = [this]() {
                log.append(QStringLiteral("pastePlainText"));
            };
        }
        if (actions) {
            result.docActionResolver = actions->resolver();
        }
        result.clipboard = &clipboard;
        return result;
    }

    MkKeyEventResult press(int key, const QString &modifiers, const QString &text = {})
    {
        keys.set(modifiers);
        return handleEditorKeyEvent(handlers(), mkKeyDown(key, text), keys.normalizer());
    }

    // Actions are appended after the commands whatever the real order, which is enough while a
    // case expects at most one entry.
    QStringList allLog() const { return actions ? log + actions->log() : log; }
};

struct KeyCase
{
    int key;
    const char *modifiers;
    QString text;
    // What ran, "|"-separated; empty when nothing ran.
    QString expected;
    MkKeyEventResult result = MkKeyEventResult::handled;
};

QString keyTableJoined(const QStringList &log)
{
    return log.join(QLatin1Char('|'));
}

const MkKeyEventResult ignored = MkKeyEventResult::ignored;

// Every row that runs without a document-action resolver.
const QList<KeyCase> &keyCases()
{
    // Built once, on the first call. The text can matter as much as the modifiers: with CA, E
    // carrying the euro sign inserts it, while T carrying a control character runs the table
    // command. Ctrl+0 to Ctrl+6 belong to heading levels, but Ctrl+7 and Ctrl+9 are ignored, and
    // adding Shift to Ctrl+Period stops it from moving a column.
    static const QList<KeyCase> cases = {
        {Qt::Key_Z, "C", "\x1a", "undo"},
        {Qt::Key_Z, "CS", "\x1a", "redo"},
        {Qt::Key_Y, "C", "\x19", "redo"},
        {Qt::Key_Y, "CS", "\x19", "redo"},
        {Qt::Key_C, "C", "\x03", "CopySelectionCommand"},
        {Qt::Key_X, "C", "\x18", "CutSelectionCommand"},
        {Qt::Key_X, "CS", "\x18", "CutSelectionCommand"},
        {Qt::Key_Backspace, "C", "\b", "DeleteTextCommand(wordBackward)"},
        {Qt::Key_Backspace, "", "\b", "DeleteTextCommand(backward)"},
        {Qt::Key_Backspace, "S", "\b", "DeleteTextCommand(backward)"},
        {Qt::Key_Delete, "", "\x7f", "DeleteTextCommand(forward)"},
        {Qt::Key_Delete, "C", "", "DeleteParagraphCommand"},
        {Qt::Key_Delete, "CS", "", "DeleteParagraphCommand"},
        {Qt::Key_Comma, "C", ",", "MoveTableColumnCommand(left)"},
        {Qt::Key_Period, "C", ".", "MoveTableColumnCommand(right)"},
        {Qt::Key_Period, "CS", ">", "", ignored},
        {Qt::Key_Comma, "", ",", "InsertTextCommand(,)"},
        {Qt::Key_Up, "C", "", "MoveBlockCommand(up)"},
        {Qt::Key_Down, "CS", "", "MoveBlockCommand(down)"},
        {Qt::Key_Return, "", "\r", "InsertParagraphCommand()"},
        {Qt::Key_Return, "S", "\r", "InsertParagraphCommand()"},
        {Qt::Key_Return, "C", "\r", "InsertParagraphCommand(insertAfterBlock)"},
        {Qt::Key_Enter, "", "\r", "InsertParagraphCommand()"},
        {Qt::Key_Enter, "CS", "\r", "InsertParagraphCommand(insertAfterBlock)"},
        {Qt::Key_Left, "C", "", "MoveCaretByWordCommand(backward)"},
        {Qt::Key_Left, "CS", "", "MoveCaretByWordCommand(backward, extend)"},
        {Qt::Key_Left, "", "", "MoveCaretCommand(left)"},
        {Qt::Key_Left, "S", "", "MoveCaretCommand(left, extend)"},
        {Qt::Key_Right, "C", "", "MoveCaretByWordCommand(forward)"},
        {Qt::Key_Right, "", "", "MoveCaretCommand(right)"},
        {Qt::Key_Right, "S", "", "MoveCaretCommand(right, extend)"},
        {Qt::Key_Up, "", "", "MoveCaretVerticallyCommand(up)"},
        {Qt::Key_Up, "S", "", "MoveCaretVerticallyCommand(up, extend)"},
        {Qt::Key_Down, "", "", "MoveCaretVerticallyCommand(down)"},
        {Qt::Key_Down, "S", "", "MoveCaretVerticallyCommand(down, extend)"},
        {Qt::Key_Home, "", "", "MoveCaretToLineBoundaryCommand(start)"},
        {Qt::Key_Home, "C", "", "MoveCaretToLineBoundaryCommand(start)"},
        {Qt::Key_Home, "S", "", "MoveCaretToLineBoundaryCommand(start, extend)"},
        {Qt::Key_End, "", "", "MoveCaretToLineBoundaryCommand(end)"},
        {Qt::Key_End, "CS", "", "MoveCaretToLineBoundaryCommand(end, extend)"},
        {Qt::Key_Tab, "", "\t", "HandleTabKeyCommand()"},
        {Qt::Key_Tab, "S", "", "HandleTabKeyCommand(reverse)"},
        {Qt::Key_A, "C", "\x01", "SelectTextBlockCommand"},
        {Qt::Key_A, "CS", "\x01", "SelectTextBlockCommand"},
        {Qt::Key_0, "C", "0", "SetHeadingLevelCommand(0)"},
        {Qt::Key_3, "C", "3", "SetHeadingLevelCommand(3)"},
        {Qt::Key_6, "C", "6", "SetHeadingLevelCommand(6)"},
        {Qt::Key_7, "C", "7", "", ignored},
        {Qt::Key_9, "C", "9", "", ignored},
        {Qt::Key_B, "C", "\x02", "ToggleBoldCommand()"},
        {Qt::Key_B, "CS", "\x02", "ToggleBoldCommand()"},
        {Qt::Key_I, "C", "\t", "ToggleItalicCommand()"},
        {Qt::Key_D, "C", "\x04", "LookupWordCommand()"},
        {Qt::Key_R, "C", "\x12", "ToggleCardTagCommand(none, toggle)"},
        {Qt::Key_T, "C", "\x14", "InsertTableCommand"},
        {Qt::Key_T, "CA", "\x14", "InsertTableCommand"},
        {Qt::Key_Q, "C", "\x11", "", ignored},
        {Qt::Key_Comma, "CS", "<", "", ignored},
        {Qt::Key_A, "M", "a", "", ignored},
        {Qt::Key_A, "MS", "A", "", ignored},
        {Qt::Key_A, "", "a", "InsertTextCommand(a)"},
        {Qt::Key_A, "S", "A", "InsertTextCommand(A)"},
        {Qt::Key_A, "A", "a", "InsertTextCommand(a)"},
        {Qt::Key_E, "CA", QStringLiteral("€"), QStringLiteral("InsertTextCommand(€)")},
        {Qt::Key_Z, "", "z", "InsertTextCommand(z)"},
        {Qt::Key_0, "", "0", "InsertTextCommand(0)"},
        {Qt::Key_unknown, "", QStringLiteral("\U0001F600"), QStringLiteral("InsertTextCommand(\U0001F600)")},
        {Qt::Key_Escape, "", "\x1b", "", ignored},
        {Qt::Key_unknown, "", "a\x7f", "", ignored},
        {Qt::Key_F5, "", "", "", ignored},
        {Qt::Key_F5, "C", "", "", ignored},
    };
    return cases;
}

} // namespace

TEST(EditorKeyTable, EachRowRunsItsCommandOrIsIgnored)
{
    for (const KeyCase &keyCase : keyCases()) {
        // Names the key in each failure, since the rows share the same two checks.
        SCOPED_TRACE(::testing::Message()
                     << "key 0x" << std::hex << keyCase.key << " modifiers \""
                     << keyCase.modifiers << "\"");
        KeyTableRecorder recorder;
        EXPECT_EQ(recorder.press(keyCase.key, QString::fromLatin1(keyCase.modifiers), keyCase.text),
                  keyCase.result);
        EXPECT_EQ(keyTableJoined(recorder.log), keyCase.expected);
    }
}

// Each key asks the resolver once and passes no position. Ctrl+0, for instance, gives
// SetHeadingLevelCommand(0) in the table above and the paragraph action here.
TEST(EditorKeyTable, DocumentActionsGoThroughTheResolverWithoutAPosition)
{
    const QList<KeyCase> cases = {
        {Qt::Key_0, "C", "0", "action:paragraph"},
        {Qt::Key_1, "C", "1", "action:heading1"},
        {Qt::Key_6, "C", "6", "action:heading6"},
        {Qt::Key_B, "CS", "", "action:bold"},
        {Qt::Key_I, "C", "", "action:italic"},
        {Qt::Key_R, "C", "", "action:toggleCard"},
        {Qt::Key_T, "C", "", "action:insertTable"},
    };
    for (const KeyCase &keyCase : cases) {
        SCOPED_TRACE(keyCase.expected.toStdString());
        KeyTableRecorder recorder;
        // The resolver offers every action id, so no key can be ignored for want of its action.
        recorder.actions.emplace(QSet<MkDocActionId>(allDocActionIds().begin(),
                                                     allDocActionIds().end()));
        EXPECT_EQ(recorder.press(keyCase.key, QString::fromLatin1(keyCase.modifiers), keyCase.text),
                  MkKeyEventResult::handled);
        // allLog() includes the command log, so this also proves that no command ran beside the
        // action.
        EXPECT_EQ(keyTableJoined(recorder.allLog()), keyCase.expected);
        EXPECT_EQ(recorder.actions->lookups(), 1);
        EXPECT_EQ(recorder.actions->lookupsWithPosition(), 0);
    }
}

// Once a resolver is set there is no falling back to the command: Ctrl+0 would run
// SetHeadingLevelCommand(0) without a resolver, but it is ignored here, where only bold is
// offered.
TEST(EditorKeyTable, AResolverWithoutTheActionOrWithItDisabledLeavesTheKeyToTheWorkspace)
{
    KeyTableRecorder lacking;
    lacking.actions.emplace(QSet<MkDocActionId>{MkDocActionId::bold});
    EXPECT_EQ(lacking.press(Qt::Key_0, QStringLiteral("C"), QStringLiteral("0")),
              MkKeyEventResult::ignored);
    EXPECT_TRUE(lacking.allLog().isEmpty());

    KeyTableRecorder disabled;
    // The second argument disables the actions: bold is known to the resolver, yet Ctrl+B is
    // ignored.
    disabled.actions.emplace(QSet<MkDocActionId>{MkDocActionId::bold}, false);
    EXPECT_EQ(disabled.press(Qt::Key_B, QStringLiteral("C")), MkKeyEventResult::ignored);
    EXPECT_TRUE(disabled.allLog().isEmpty());
}

TEST(EditorKeyTable, PasteGoesToTheWorkspaceHandlerShiftChoosingPlainText)
{
    KeyTableRecorder recorder;
    recorder.withPasteHandlers = true;
    EXPECT_EQ(recorder.press(Qt::Key_V, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(recorder.press(Qt::Key_V, QStringLiteral("CS")), MkKeyEventResult::handled);
    EXPECT_EQ(keyTableJoined(recorder.log), QStringLiteral("paste|pastePlainText"));
}

// On an empty clipboard the key is still handled but no command runs. With text, Ctrl+V and
// Ctrl+Shift+V send the same command, line break included, so Shift makes no difference on this
// path.
TEST(EditorKeyTable, WithoutAWorkspaceHandlerBothPasteKeysPasteTheClipboardText)
{
    KeyTableRecorder recorder;
    EXPECT_EQ(recorder.press(Qt::Key_V, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_TRUE(recorder.log.isEmpty());
    recorder.clipboard.writeText(QStringLiteral("one\ntwo"));
    EXPECT_EQ(recorder.press(Qt::Key_V, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(recorder.press(Qt::Key_V, QStringLiteral("CS")), MkKeyEventResult::handled);
    EXPECT_EQ(keyTableJoined(recorder.log),
              QStringLiteral("PasteTextCommand(one\ntwo)|PasteTextCommand(one\ntwo)"));
}

// Ctrl+Z is used for the repeat because its key down does run undo, so ignored here comes from the
// event kind and not from a missing row.
TEST(EditorKeyTable, OnlyKeyDownsAreHandled)
{
    KeyTableRecorder recorder;
    recorder.keys.set(QStringLiteral("C"));
    EXPECT_EQ(handleEditorKeyEvent(recorder.handlers(), mkKeyRepeat(Qt::Key_Z, QStringLiteral("\x1a")),
                                   recorder.keys.normalizer()),
              MkKeyEventResult::ignored);
    recorder.keys.set({});
    EXPECT_EQ(handleEditorKeyEvent(recorder.handlers(), mkKeyUp(Qt::Key_A),
                                   recorder.keys.normalizer()),
              MkKeyEventResult::ignored);
    EXPECT_EQ(handleEditorKeyEvent(recorder.handlers(), mkAutoRepeatRelease(Qt::Key_A),
                                   recorder.keys.normalizer()),
              MkKeyEventResult::ignored);
    EXPECT_TRUE(recorder.log.isEmpty());
}

TEST(EditorKeyTable, ClassifyingAKeyRunsNothing)
{
    KeyTableRecorder recorder;
    recorder.actions.emplace(QSet<MkDocActionId>{MkDocActionId::bold});
    const MkEditorKeyHandlers handlers = recorder.handlers();
    // Ctrl+B needs the bold action, which the resolver offers; Ctrl+Z needs no action at all.
    EXPECT_TRUE(editorKeyEventWouldBeHandled(handlers, mkKeyDown(Qt::Key_B), mkModifiers("C")));
    EXPECT_TRUE(editorKeyEventWouldBeHandled(handlers, mkKeyDown(Qt::Key_Z), mkModifiers("C")));
    EXPECT_FALSE(editorKeyEventWouldBeHandled(handlers, mkKeyDown(Qt::Key_7), mkModifiers("C")));
    // The resolver lacks `italic`, so Ctrl+I stays the workspace's.
    EXPECT_FALSE(editorKeyEventWouldBeHandled(handlers, mkKeyDown(Qt::Key_I), mkModifiers("C")));
    // A repeat is refused although the key down of the same key was accepted above.
    EXPECT_FALSE(editorKeyEventWouldBeHandled(handlers, mkKeyRepeat(Qt::Key_B), mkModifiers("C")));
    EXPECT_TRUE(recorder.allLog().isEmpty());
}

// Levels run from 0, the plain paragraph, to 6. headingActionId() throws for the neighbours -1 and
// 7, while digitKeyToHeadingLevel() answers nullopt for a key it cannot map, be it the digit 7 or
// a letter.
TEST(EditorKeyTable, HeadingActionIdsAndDigitLevels)
{
    EXPECT_EQ(MkEditorKeyTable::headingActionId(0), MkDocActionId::paragraph);
    EXPECT_EQ(MkEditorKeyTable::headingActionId(1), MkDocActionId::heading1);
    EXPECT_EQ(MkEditorKeyTable::headingActionId(6), MkDocActionId::heading6);
    for (const int level : {-1, 7}) {
        try {
            MkEditorKeyTable::headingActionId(level);
            // Reached only if nothing was thrown; without it an accepted level would pass
            // unnoticed.
            ADD_FAILURE() << "level " << level << " was accepted";
        } catch (const MkArgumentException &error) {
            const QString message = mkExceptionText(error);
            EXPECT_TRUE(message.contains(QStringLiteral("level"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("Unsupported heading level")))
                << message.toStdString();
        }
    }
    EXPECT_EQ(MkEditorKeyTable::digitKeyToHeadingLevel(Qt::Key_0), 0);
    EXPECT_EQ(MkEditorKeyTable::digitKeyToHeadingLevel(Qt::Key_6), 6);
    EXPECT_EQ(MkEditorKeyTable::digitKeyToHeadingLevel(Qt::Key_7), std::nullopt);
    EXPECT_EQ(MkEditorKeyTable::digitKeyToHeadingLevel(Qt::Key_A), std::nullopt);
}

// The limits are tested at their edges: space (0x20) and ~ (0x7e) pass, 0x1f and 0x7f do not. One
// control character spoils the whole string, and an empty string passes because it contains none,
// so true does not mean that there is text to insert.
TEST(EditorKeyTable, PrintableCharactersAreThoseWithoutControlCodePoints)
{
    EXPECT_TRUE(MkEditorKeyTable::isPrintableCharacter(QString()));
    EXPECT_TRUE(MkEditorKeyTable::isPrintableCharacter(QStringLiteral(" ~")));
    // The emoji takes two UTF-16 units in a QString, and neither may be mistaken for a control
    // character.
    EXPECT_TRUE(MkEditorKeyTable::isPrintableCharacter(QStringLiteral("é€\U0001F600")));
    EXPECT_FALSE(MkEditorKeyTable::isPrintableCharacter(QStringLiteral("\x1f")));
    EXPECT_FALSE(MkEditorKeyTable::isPrintableCharacter(QStringLiteral("a\x7f")));
    EXPECT_FALSE(MkEditorKeyTable::isPrintableCharacter(QStringLiteral("a\nb")));
}
