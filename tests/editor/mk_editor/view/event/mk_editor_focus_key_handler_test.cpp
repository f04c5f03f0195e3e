/*
 * Drives the editor's focus key handler with key strokes and Qt key events, over a real editor
 * from the command harness. The handler gives keys to the search and replace bars, the view-mode
 * keyboard, page scrolling, the workspace or the editor's commands, and its callbacks record what
 * it chose. Held keys go to a repeat controller that batches them until the event loop runs or the
 * next key down arrives, so tests with repeats call processEvents() to let them out.
 */
#include "editor/mk_editor/view/event/mk_editor_focus_key_handler.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/commands/mk_command_harness.h"
#include "mk_key_test_support.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A note in an editor with the focus key handler over its view; the surface's callbacks are
// recorded, and commands go through the editor facade.
class FocusKeyFixture
{
public:
    // marked is the note text with the caret mark in it. The callbacks capture this, so the
    // fixture must stay at the address where it was built.
    explicit FocusKeyFixture(const QString &marked, bool withWorkspaceHandler = false)
    {
        MkCommandCaseOptions options;
        options.keyEventNormalizer = &keys.normalizer();
        // Without a workspace handler the paste keys fall back to the clipboard text, so a test
        // chooses the path with the second argument.
        if (withWorkspaceHandler) {
            options.workspaceRequestHandler = [this](const MkDocumentWorkspaceRequest &request) {
                requests.append(request);
            };
        }
        note = std::make_unique<MkCommandCase>(marked, options);
        MkDocumentEditor &editor = note->editor();
        // The same function serves the repeat controller and the key handler, so one log shows
        // batched inserts and direct commands in the order they ran.
        const auto execute = [this, &editor](const MkViewCommand &command) {
            log.append(describeCommand(command));
            editor.execute(command);
        };
        repeat = std::make_unique<MkRepeatInputController>(
            execute, [this](double pages) { scrolls.append(pages); },
            [this](const QString &text) { echoes.append(text); },
            [&editor](const QString &text) {
                // Whether repeated text may be joined depends on the view's auto-pair setting,
                // which is read anew at each call.
                return MkRepeatInputController::shouldCoalesceRepeatedText(
                    text, editor.documentView().autoPairMarkdownSyntaxSymbols());
            });
        MkEditorFocusKeyCallbacks callbacks;
        callbacks.currentView = [&editor]() { return &editor.documentView(); };
        callbacks.execute = execute;
        callbacks.scrollPage = [this](double pages) { scrolls.append(pages); };
        callbacks.openSearch = [this]() { log.append(QStringLiteral("openSearch")); };
        callbacks.openReplace = [this]() { log.append(QStringLiteral("openReplace")); };
        // Answers handled for every key and logs it in hexadecimal, so a test sees that a key was
        // passed on, not what view mode would do with it.
        callbacks.handleViewModeKeyEvent = [this](const MkEditorKeyEvent &event) {
            log.append(QStringLiteral("viewMode:%1").arg(event.logicalKey(), 0, 16));
            return MkKeyEventResult::handled;
        };
        callbacks.hasPrimaryFocus = [this]() { return primaryFocus; };
        callbacks.setPendingKeyEventEcho = [this](const QString &text) { echoes.append(text); };
        callbacks.clearProgrammaticScrollTargetForUserInput = [this]() { ++scrollTargetClears; };
        // The handler is given *repeat, so that object is built first; as it is also declared
        // before handler, it is destroyed after it.
        handler = std::make_unique<MkEditorFocusKeyHandler>(std::move(callbacks), *repeat);
    }

    MkDocumentEditor &editor() const { return note->editor(); }
    QString text() const { return note->text(); }

    // text is what the key would type, separate from the key code: Key_E can arrive with the euro
    // sign.
    MkKeyEventResult down(int key, const QString &modifiers = {}, const QString &text = {})
    {
        keys.set(modifiers);
        return handler->handleKeyEvent(mkKeyDown(key, text));
    }
    MkKeyEventResult repeatKey(int key, const QString &modifiers = {}, const QString &text = {})
    {
        keys.set(modifiers);
        return handler->handleKeyEvent(mkKeyRepeat(key, text));
    }

    MkTestKeyNormalizer keys;
    QList<MkDocumentWorkspaceRequest> requests;
    std::unique_ptr<MkCommandCase> note;
    QStringList log;
    QList<double> scrolls;
    QStringList echoes;
    int scrollTargetClears = 0;
    // Read through this at each key, so a test can take the focus away after the fixture is built.
    bool primaryFocus = true;
    std::unique_ptr<MkRepeatInputController> repeat;
    std::unique_ptr<MkEditorFocusKeyHandler> handler;
};

// One string compares contents, order and count together, so an extra command fails the test as
// well.
QString joined(const QStringList &log)
{
    return log.join(QLatin1Char('|'));
}

} // namespace

TEST(EditorFocusKeyHandler, CtrlFOpensTheSearchAndCtrlHTheReplaceBarInEitherMode)
{
    // The search keys are taken before view mode gets a say: with editing off the log shows
    // openSearch and openReplace and no viewMode entry.
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "edit mode" : "view mode");
        FocusKeyFixture note(QStringLiteral("ab‸"));
        note.editor().setEditable(editable);
        EXPECT_EQ(note.down(Qt::Key_F, QStringLiteral("C")), MkKeyEventResult::handled);
        EXPECT_EQ(note.down(Qt::Key_H, QStringLiteral("C")), MkKeyEventResult::handled);
        EXPECT_EQ(note.down(Qt::Key_H, QStringLiteral("CS")), MkKeyEventResult::handled);
        EXPECT_EQ(joined(note.log), QStringLiteral("openSearch|openReplace|openReplace"));
    }
    // Ctrl+Shift+F is no search; the key table leaves it to the workspace.
    FocusKeyFixture note(QStringLiteral("ab‸"));
    EXPECT_EQ(note.down(Qt::Key_F, QStringLiteral("CS")), MkKeyEventResult::ignored);
    EXPECT_TRUE(note.log.isEmpty());
}

// In edit mode the handler itself would scroll the page; here scrolls stays empty and j inserts
// nothing, as both keys end in handleViewModeKeyEvent.
TEST(EditorFocusKeyHandler, InViewModeTheViewModeKeyboardDecidesPagingToo)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    note.editor().setEditable(false);
    EXPECT_EQ(note.down(Qt::Key_PageDown), MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_J, {}, QStringLiteral("j")), MkKeyEventResult::handled);
    EXPECT_EQ(joined(note.log),
              QStringLiteral("viewMode:%1|viewMode:%2").arg(Qt::Key_PageDown, 0, 16).arg(Qt::Key_J, 0, 16));
    EXPECT_TRUE(note.scrolls.isEmpty());
    EXPECT_EQ(note.text(), QStringLiteral("ab"));
}

TEST(EditorFocusKeyHandler, KeysAreIgnoredWhileAnOverlayFieldHasTheFocus)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    note.primaryFocus = false;
    EXPECT_EQ(note.down(Qt::Key_A, {}, QStringLiteral("a")), MkKeyEventResult::ignored);
    EXPECT_EQ(note.down(Qt::Key_PageDown), MkKeyEventResult::ignored);
    EXPECT_EQ(note.repeatKey(Qt::Key_A, {}, QStringLiteral("a")), MkKeyEventResult::ignored);
    // Anything a repeat had batched would run now, so the checks below also rule out a delayed
    // insert.
    QCoreApplication::processEvents();
    EXPECT_TRUE(note.log.isEmpty());
    EXPECT_EQ(note.text(), QStringLiteral("ab"));
}

TEST(EditorFocusKeyHandler, PageKeysScrollOnePageWhateverTheModifiers)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    EXPECT_EQ(note.down(Qt::Key_PageDown), MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_PageDown, QStringLiteral("S")), MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_PageUp, QStringLiteral("C")), MkKeyEventResult::handled);
    // Page Down gives 1.0 and Page Up -1.0; neither Shift nor Ctrl changes the distance or turns
    // the key into a command.
    EXPECT_EQ(note.scrolls, (QList<double>{1.0, 1.0, -1.0}));
    EXPECT_TRUE(note.log.isEmpty());
}

// The count is 1 after the key down, 2 after the repeat and still 2 after the release, so a
// release alone leaves a programmatic scroll target in place.
TEST(EditorFocusKeyHandler, UserKeysHandTheViewportBackToTheUser)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    note.down(Qt::Key_Left);
    EXPECT_EQ(note.scrollTargetClears, 1);
    // A taken repeat clears it again after it is batched; a key up does not.
    EXPECT_EQ(note.repeatKey(Qt::Key_Left), MkKeyEventResult::handled);
    EXPECT_EQ(note.scrollTargetClears, 2);
    note.keys.set({});
    EXPECT_EQ(note.handler->handleKeyEvent(mkKeyUp(Qt::Key_Left)), MkKeyEventResult::ignored);
    EXPECT_EQ(note.scrollTargetClears, 2);
    // Lets the batched repeat run while the note still exists.
    QCoreApplication::processEvents();
}

// Four keys leave one echo. The euro sign is handled but is not ASCII, Ctrl+Q is ignored, and Tab
// is handled but its text is a control character; only c meets all the conditions.
TEST(EditorFocusKeyHandler, AHandledPrintableAsciiKeyLeavesItsTextAsTheEcho)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    EXPECT_EQ(note.down(Qt::Key_C, {}, QStringLiteral("c")), MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_E, QStringLiteral("CA"), QStringLiteral("\u20ac")),
              MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_Q, QStringLiteral("C"), QStringLiteral("\x11")),
              MkKeyEventResult::ignored);
    EXPECT_EQ(note.down(Qt::Key_Tab, {}, QStringLiteral("\t")), MkKeyEventResult::handled);
    EXPECT_EQ(note.echoes, QStringList{QStringLiteral("c")});
    EXPECT_EQ(note.text(), QStringLiteral("abc\u20ac"));
}

// The five repeats become one insert, and the key down flushes them first: x + aaaaa, then one
// letter deleted, gives xaaaa. Were Backspace to run first, it would delete the x and the text
// would end as aaaaa.
TEST(EditorFocusKeyHandler, AKeyDownRunsAfterTheRepeatsBatchedBeforeIt)
{
    FocusKeyFixture note(QStringLiteral("x‸"));
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(note.repeatKey(Qt::Key_A, {}, QStringLiteral("a")), MkKeyEventResult::handled);
    }
    EXPECT_EQ(note.down(Qt::Key_Backspace, {}, QStringLiteral("\b")), MkKeyEventResult::handled);
    QCoreApplication::processEvents();
    EXPECT_EQ(note.text(), QStringLiteral("xaaaa"));
    EXPECT_EQ(joined(note.log),
              QStringLiteral("InsertTextCommand(aaaaa)|DeleteTextCommand(backward)"));
}

TEST(EditorFocusKeyHandler, UndoAndRedoKeysReplayTheFacadeHistory)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    note.down(Qt::Key_X, {}, QStringLiteral("x"));
    ASSERT_EQ(note.text(), QStringLiteral("abx"));
    EXPECT_EQ(note.down(Qt::Key_Z, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(note.text(), QStringLiteral("ab"));
    EXPECT_EQ(note.down(Qt::Key_Z, QStringLiteral("CS")), MkKeyEventResult::handled);
    EXPECT_EQ(note.text(), QStringLiteral("abx"));
    // Undoes once more so that Ctrl+Y has something to redo; the redo before it had used up the
    // history.
    note.down(Qt::Key_Z, QStringLiteral("C"));
    EXPECT_EQ(note.down(Qt::Key_Y, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(note.text(), QStringLiteral("abx"));
    // Holding Ctrl+Z does not undo again.
    EXPECT_EQ(note.repeatKey(Qt::Key_Z, QStringLiteral("C")), MkKeyEventResult::ignored);
    QCoreApplication::processEvents();
    EXPECT_EQ(note.text(), QStringLiteral("abx"));
    // Nothing left to redo: handled all the same.
    EXPECT_EQ(note.down(Qt::Key_Y, QStringLiteral("C")), MkKeyEventResult::handled);
}

// With the caret inside ab‸cd, Ctrl+Enter leaves abcd whole and adds an empty paragraph, hence the
// four line breaks before next; Shift+Enter cuts at the caret. The carriage return is not
// printable text, so no echo is left.
TEST(EditorFocusKeyHandler, CtrlEnterOpensAParagraphAfterTheBlockAndShiftEnterSplitsIt)
{
    FocusKeyFixture ctrl(QStringLiteral("ab‸cd\n\nnext"));
    EXPECT_EQ(ctrl.down(Qt::Key_Return, QStringLiteral("C"), QStringLiteral("\r")),
              MkKeyEventResult::handled);
    EXPECT_EQ(ctrl.text(), QStringLiteral("abcd\n\n\n\nnext"));

    FocusKeyFixture shift(QStringLiteral("ab‸cd\n\nnext"));
    EXPECT_EQ(shift.down(Qt::Key_Enter, QStringLiteral("S"), QStringLiteral("\r")),
              MkKeyEventResult::handled);
    EXPECT_EQ(shift.text(), QStringLiteral("ab\n\ncd\n\nnext"));
    EXPECT_TRUE(shift.echoes.isEmpty());
}

TEST(EditorFocusKeyHandler, PasteKeysSendWorkspaceRequestsWithTheCaret)
{
    FocusKeyFixture note(QStringLiteral("ab‸"), true);
    EXPECT_EQ(note.down(Qt::Key_V, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_V, QStringLiteral("CS")), MkKeyEventResult::handled);
    // Stops the test here when the count is wrong, since the next lines index the list.
    ASSERT_EQ(note.requests.size(), 2);
    EXPECT_EQ(note.requests[0].kind(), MkDocumentWorkspaceRequestKind::paste);
    EXPECT_EQ(note.requests[1].kind(), MkDocumentWorkspaceRequestKind::pastePlainText);
    // The requests are only recorded and the note stays as it was, so the caret read now is the
    // one both should carry.
    const std::optional<DocumentPosition> caret =
        note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret.has_value());
    for (const MkDocumentWorkspaceRequest &request : note.requests) {
        ASSERT_TRUE(request.position().has_value());
        EXPECT_EQ(request.position()->node(), caret->node());
        EXPECT_EQ(request.position()->offset(), caret->offset());
    }
    EXPECT_TRUE(note.log.isEmpty());
}

// The keys count as handled even with nothing to paste, and no undo step is created.
TEST(EditorFocusKeyHandler, CtrlVWithoutAWorkspaceHandlerAndAnEmptyClipboardChangesNothing)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    EXPECT_EQ(note.down(Qt::Key_V, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(note.down(Qt::Key_V, QStringLiteral("CS")), MkKeyEventResult::handled);
    QCoreApplication::processEvents();
    EXPECT_TRUE(note.log.isEmpty());
    EXPECT_EQ(note.text(), QStringLiteral("ab"));
    EXPECT_FALSE(note.editor().canUndo());
}

TEST(EditorFocusKeyHandler, CtrlVWithoutAWorkspaceHandlerPastesTheClipboardTextAtTheCaret)
{
    FocusKeyFixture note(QStringLiteral("ab‸cd"));
    note.note->clipboard().writeText(QStringLiteral("XY"));
    EXPECT_EQ(note.down(Qt::Key_V, QStringLiteral("C")), MkKeyEventResult::handled);
    EXPECT_EQ(note.text(), QStringLiteral("abXYcd"));
    EXPECT_EQ(joined(note.log), QStringLiteral("PasteTextCommand(XY)"));
}

// A shortcut override only asks whether the editor wants the key before shortcuts see it. Repeats
// differ by key: a held Shift+Right is taken, a held Ctrl+Z is not.
TEST(EditorFocusKeyHandler, ShortcutOverridesAreTakenExactlyForTheKeysTheEditorHandles)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    struct OverrideCase
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
        bool taken;
    };
    const QList<OverrideCase> cases = {
        {Qt::Key_B, Qt::ControlModifier, QStringLiteral("\x02"), false, true},
        {Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"), false, true},
        {Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"), false, true},
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false, true},
        {Qt::Key_PageDown, Qt::ShiftModifier, {}, false, true},
        {Qt::Key_Right, Qt::ShiftModifier, {}, true, true},
        {Qt::Key_7, Qt::ControlModifier, QStringLiteral("7"), false, false},
        {Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"), false, false},
        {Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"), true, false},
        {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), false, false},
    };
    for (const OverrideCase &overrideCase : cases) {
        SCOPED_TRACE(::testing::Message() << "key 0x" << std::hex << overrideCase.key);
        QKeyEvent event(QEvent::ShortcutOverride, overrideCase.key, overrideCase.modifiers,
                        overrideCase.text, overrideCase.autoRepeat);
        // Starting from ignored, the event can end up accepted only if the handler accepts it.
        event.ignore();
        EXPECT_EQ(note.handler->handleEvent(event), overrideCase.taken);
        EXPECT_EQ(event.isAccepted(), overrideCase.taken);
    }
    QCoreApplication::processEvents();
    // Classifying ran nothing.
    EXPECT_TRUE(note.log.isEmpty());
    EXPECT_EQ(note.text(), QStringLiteral("ab"));
}

TEST(EditorFocusKeyHandler, QtKeyPressesAreHandledAndIgnoredOnesLeftIgnored)
{
    FocusKeyFixture note(QStringLiteral("ab‸"));
    // Set by hand, as these events do not pass through down().
    note.keys.set(QStringLiteral("C"));
    QKeyEvent bold(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier, QStringLiteral("\x02"));
    EXPECT_TRUE(note.handler->handleEvent(bold));
    EXPECT_TRUE(bold.isAccepted());
    // A QKeyEvent for a key press starts accepted, so the flag has to be cleared during handling
    // for a key the editor leaves alone.
    QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::ControlModifier, QStringLiteral("7"));
    EXPECT_FALSE(note.handler->handleEvent(seven));
    EXPECT_FALSE(seven.isAccepted());
    EXPECT_EQ(joined(note.log), QStringLiteral("ToggleBoldCommand()"));
}
