/*
 * Exercises a document pane controller from the outside: opening files and in-memory backings,
 * editing, switching modes, reacting to outside changes, suspending, reactivating and disposing.
 * One fixture runs a pane on system timers with real files in a temporary folder, so its tests on
 * outside changes wait for the real watch. The derived fixture adds a second pane on a manual
 * clock over a scripted backing, which lets a test hold a read half way and move the debounce by
 * hand. Scroll restoring is driven frame by frame through a manual frame scheduler. Nearly all
 * tests open a document first, act on the pane, and then compare its text, dirty flag, open token,
 * monitor state and notification count.
 */
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "config/mk_app_config.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/note_editor/mk_editor_adapter.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_scripted_document_backing.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/window/mk_frame_scheduler.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroFuture>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// Reaches the pane's frame-driven restores and its durable-operation count.
class MkDocumentPaneControllerTestAccess
{
public:
    // Starts the restore that runs over the coming frames; nothing has landed yet when this
    // returns, so the caller has to pump frames.
    static void restoreViewpoint(MkDocumentPaneController &pane,
                                 const MkSourceViewpointBookmark &bookmark)
    {
        pane.restoreViewpointAfterAttach(bookmark);
    }
    // The remembered offset is what a viewpoint restore falls back to, so tests set it to a value
    // that the viewpoint itself would not produce.
    static void setRememberedScrollOffset(MkDocumentPaneController &pane, double offset)
    {
        pane.m_rememberedScrollOffset = offset;
    }
    static void restoreScrollOffset(MkDocumentPaneController &pane, double offset)
    {
        pane.restoreScrollOffsetAfterAttach(offset);
    }
    // Runs an operation that stays open until the given future finishes and then yields 7, an
    // arbitrary value that shows the result passes through the wrapper. A future that ends in an
    // exception makes the operation fail instead.
    static QCoro::Task<int> runDurable(MkDocumentPaneController &pane, QFuture<void> release)
    {
        return pane.runDurableOperation<int>([release]() -> QCoro::Task<int> {
            co_await release;
            co_return 7;
        });
    }
    // Reads the count of running durable operations, which suspend waits on; it has to return to
    // zero after success and after failure alike.
    static int durableOperationCount(const MkDocumentPaneController &pane)
    {
        return pane.m_durableOperationCount;
    }
};

namespace {

using namespace std::chrono_literals;
using PaneSnapshot = MkDocumentBackingSnapshot;
using PaneState = MkOpenFileState;

// Holds a pane, the fakes it talks to and a temporary folder. The helpers below work on the member
// named pane, so a derived fixture with a pane of its own needs its own helpers.
class MkDocumentPaneControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The panes are built as members, before SetUp runs, so the fakes are put into the
        // services only afterwards. The picker test relies on the pane reaching dialogs through
        // these pointers.
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        // Counts each changed signal. Tests set the counter back to zero after their preparation,
        // so that only the step under test is counted.
        QObject::connect(&pane, &MkDocumentPaneController::changed, [this] { ++notifications; });
    }

    QString pathOf(const QString &name) const { return folder.filePath(name); }

    // Replaces the whole file. The QFile closes when the function returns, so the bytes are
    // written out before a pane reads them. A failed ASSERT leaves only this helper, not the
    // calling test.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Writes the file and opens it in the pane, returning once the open has finished. The document
    // type is passed in and not taken from the file name, so a test for plain text has to name it.
    QString openFile(const QString &name, const QByteArray &bytes,
                     const std::shared_ptr<const MkDocType> &type = MkDocTypes::markdown())
    {
        const QString path = pathOf(name);
        writeFile(path, bytes);
        mkWaitFor(pane.openSourceFileAtPath(path, type));
        return path;
    }

    void openScripted(const QString &text, bool canWrite = true)
    {
        // The backing stores the same text as the snapshot handed to the pane, so a later
        // verification finds the note synchronized until a test stores something else.
        backing->store(text);
        backing->setCanWrite(canWrite);
        mkWaitFor(pane.openSourceDocumentBacking(backing, PaneSnapshot::ofText(text),
                                                 MkDocTypes::markdown()));
    }

    // Asks the pane on each call, because a reload replaces the editor; a reference kept across
    // one would still mean the old editor. It must not be called when the pane has no editor, as
    // after dispose.
    MkDocumentEditor &editor() const { return *pane.editor(); }

    MkNode::Ptr firstTextBlock() const
    {
        const MkDocument &document = editor().document();
        MkNode::Ptr block = firstTopBlockNodeIn(*document.root());
        // The node is materialized before it is handed out, so that callers can build text
        // positions in it.
        document.ensureNodeMaterialized(*block);
        return block;
    }

    void placeCaret(qsizetype offset)
    {
        // The offset counts within the first top block, not within the whole source.
        editor().documentViewModel().moveCaretToPosition(
            DocumentPosition(firstTextBlock(), TextNodePosition(offset)));
    }

    // Types at the start of the first block, as a keystroke does.
    void type(const QString &text)
    {
        // The caret always goes to offset 0 first, so typed text lands in front: "x" typed into
        // "saved" gives "xsaved". The command is run directly on the pane, and it edits the note
        // in view mode too, which several tests make use of.
        placeCaret(0);
        pane.executeCommand(InsertTextCommand(text));
    }

    // Waits for the real folder watch and the monitor's debounce.
    template <typename Condition>
    static bool waitUntil(Condition condition, int milliseconds = 5000)
    {
        // Keeps the event loop running while it waits, which the folder watch and the system
        // timers need in order to fire. It returns false when the time runs out, so callers assert
        // the result.
        return QTest::qWaitFor(condition, milliseconds);
    }

    QTemporaryDir folder;
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    // Declared ahead of the pane, since members are constructed in order and the pane takes the
    // services as a constructor argument.
    MkEditorServices services;
    MkManualClock clock;
    // Driven by the manual clock and used by the derived fixture only; the pane below takes the
    // system timers.
    MkManualTimerFactory timers{clock};
    MkDocumentPaneController pane{services, std::nullopt, MkTimerFactory::system()};
    // Shared with the pane that opens it, so a test can change the stored text, hold reads or
    // count them while the document is open. Its name is what the pane shows as title and
    // location.
    std::shared_ptr<MkScriptedDocumentBacking> backing =
        std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("scripted.md"));
    int notifications = 0;
};

// A pane over a scripted backing whose verification waits for the manual clock.
class MkScriptedPaneTest : public MkDocumentPaneControllerTest
{
protected:
    // The inherited pane exists next to this one, and the base helpers type, openFile, placeCaret
    // and editor still act on that one. Tests on this pane have to use the scripted helpers below.
    MkDocumentPaneController scriptedPane{services, std::nullopt, timers};

    void openScriptedPane(const QString &text)
    {
        // Resets the stored text as well, so one test can open the same backing several times and
        // start from equal contents each time.
        backing->store(text);
        mkWaitFor(scriptedPane.openSourceDocumentBacking(backing, PaneSnapshot::ofText(text),
                                                         MkDocTypes::markdown()));
    }

    // Plays a whole outside change: new text, the change signal, then the debounce. Events are
    // settled before the clock moves so that the signal has reached the monitor, and again
    // afterwards so that a verification set off by the timer can run.
    void changeOutside(const QString &text)
    {
        backing->store(text);
        backing->signalChange();
        mkSettleEvents();
        timers.advance(MkOpenFileMonitor::kDebounce);
        mkSettleEvents();
    }

    // Does for scriptedPane what type does for pane: materializes the first block, puts the caret
    // at its start and inserts the text there.
    void typeInScripted(const QString &text)
    {
        MkDocumentEditor &current = *scriptedPane.editor();
        MkNode::Ptr block = firstTopBlockNodeIn(*current.document().root());
        current.document().ensureNodeMaterialized(*block);
        current.documentViewModel().moveCaretToPosition(
            DocumentPosition(block, TextNodePosition(0)));
        scriptedPane.executeCommand(InsertTextCommand(text));
    }
};

// ---- a new pane ----

TEST_F(MkDocumentPaneControllerTest, NewPaneIsAnUntitledReadOnlyViewOfAnEmptyNote)
{
    // Nothing is opened here, so these are the values a pane has straight after construction.
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    EXPECT_EQ(pane.lifecycleState(), MkDocumentPaneLifecycleState::responsive);
    EXPECT_FALSE(pane.isDirty());
    EXPECT_FALSE(pane.isEditing());
    EXPECT_EQ(pane.title(), QStringLiteral("Untitled"));
    EXPECT_EQ(pane.locationLabel(), QStringLiteral("Untitled"));
    // With no document opened, the status reads as not writable.
    EXPECT_EQ(pane.statusLabel(), QStringLiteral("Read only"));
    EXPECT_EQ(pane.docType(), MkDocTypes::markdown());
    EXPECT_EQ(pane.exportSource(), QString());
    EXPECT_FALSE(pane.filePath());
    EXPECT_FALSE(pane.hasOpenedFile());
    EXPECT_EQ(pane.rawOutlineRules(), MkDocumentPaneController::defaultRawOutlineRules());
    EXPECT_EQ(pane.autoPairMarkdownSyntaxSymbols(), MkAppConfig::defaultAutoPairSymbols());
    ASSERT_NE(pane.editor(), nullptr);
    // The view mode has to reach the view as well, not just the pane's own state.
    EXPECT_FALSE(editor().documentView().editable());
}

TEST_F(MkDocumentPaneControllerTest, StatusLabelsFollowTheMonitorStateAndTheWritableBacking)
{
    // One row for each label. A state other than synchronized decides the label by itself: changed
    // on disk, not writable and dirty still gives "Changed on disk". Only a synchronized note
    // shows whether it is modified or read only.
    struct Case
    {
        PaneState state;
        bool canWrite;
        bool dirty;
        QString label;
    };
    // Both rows for a change on disk are dirty, because a clean note loads an outside change and
    // would be synchronized again.
    const Case cases[] = {
        {PaneState::synchronized, true, false, QStringLiteral("Saved")},
        {PaneState::synchronized, true, true, QStringLiteral("Modified")},
        {PaneState::synchronized, false, false, QStringLiteral("Read only")},
        {PaneState::synchronized, false, true, QStringLiteral("Modified · read only")},
        {PaneState::changedOnDisk, true, true, QStringLiteral("Changed on disk")},
        {PaneState::changedOnDisk, false, true, QStringLiteral("Changed on disk")},
        {PaneState::deletedOnDisk, true, false, QStringLiteral("Deleted on disk")},
        {PaneState::unavailable, false, false, QStringLiteral("File unavailable")},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.label.toStdString());
        openScripted(QStringLiteral("stored"), item.canWrite);
        if (item.dirty) {
            // Typing comes before the stored text changes, so the edit is already there when the
            // verification meets the outside change.
            type(QStringLiteral("x"));
        }
        if (item.state == PaneState::changedOnDisk) {
            backing->store(QStringLiteral("changed elsewhere"));
        } else if (item.state == PaneState::deletedOnDisk) {
            backing->storeResult(MkDocumentBackingReadResult::missing());
        } else if (item.state == PaneState::unavailable) {
            backing->storeResult(MkDocumentBackingReadResult::unavailable());
        }
        // Verifies directly, without a change signal, so no debounce has to pass.
        mkWaitFor(pane.verifyOpenedFileState());
        ASSERT_EQ(pane.openFileState(), item.state);
        EXPECT_EQ(pane.canSaveInPlace(), item.canWrite);
        EXPECT_EQ(pane.hasExternalFileConflict(), item.state != PaneState::synchronized);
        EXPECT_EQ(pane.statusLabel(), item.label);
        // The star follows the dirty flag alone; the monitor state and the writable flag have no
        // part in the title.
        EXPECT_EQ(pane.title(), item.dirty ? QStringLiteral("scripted.md *")
                                           : QStringLiteral("scripted.md"));
        EXPECT_EQ(pane.locationLabel(), QStringLiteral("scripted.md"));
    }
}

// ---- settings ----

TEST_F(MkDocumentPaneControllerTest, SettingACurrentValueNotifiesNobody)
{
    // These values equal the ones a new pane starts with: spell check off, auto pairing and auto
    // correction on.
    pane.setSpellCheckEnabled(false);
    pane.setAutoPairMarkdownSyntaxEnabled(true);
    pane.setAutoCorrectTypingEnabled(true);
    // The symbols are compared without regard to order, so the reversed list counts as the current
    // value and the pane keeps the list it had, in its old order.
    QStringList reordered = MkAppConfig::defaultAutoPairSymbols();
    std::reverse(reordered.begin(), reordered.end());
    pane.setAutoPairMarkdownSyntaxSymbols(reordered);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(pane.autoPairMarkdownSyntaxSymbols(), MkAppConfig::defaultAutoPairSymbols());

    pane.setSpellCheckEnabled(true);
    // At least one notification is asked for, not an exact number, so a setter may notify more
    // than once.
    EXPECT_GE(notifications, 1);
    pane.setAutoPairMarkdownSyntaxSymbols({QStringLiteral("*"), QStringLiteral("$")});
    EXPECT_EQ(pane.autoPairMarkdownSyntaxSymbols(),
              (QStringList{QStringLiteral("*"), QStringLiteral("$")}));
    // The pane hands out its adapter by a base type; the cast reaches the concrete adapter to
    // check that each setting is passed on and not just stored in the pane.
    auto *adapter = dynamic_cast<MkEditorAdapter *>(&pane.editorAdapter());
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->spellCheckEnabled());
    EXPECT_EQ(adapter->autoPairMarkdownSyntaxSymbols(),
              (QSet<QString>{QStringLiteral("*"), QStringLiteral("$")}));

    pane.setAutoCorrectTypingEnabled(false, false);
    EXPECT_FALSE(pane.autoCorrectTypingEnabled());
    EXPECT_FALSE(adapter->autoCorrectTypingEnabled());
    const MkContextMenuPreferences hidden({MkContextMenuAction::lookupWord});
    pane.setContextMenuPreferences(hidden);
    EXPECT_EQ(pane.contextMenuPreferences(), hidden);
    EXPECT_EQ(adapter->contextMenuPreferences(), hidden);

    // Giving every value again is no change at all.
    notifications = 0;
    pane.setSpellCheckEnabled(true);
    // The same two symbols as above in the other order, which again is no change.
    pane.setAutoPairMarkdownSyntaxSymbols({QStringLiteral("$"), QStringLiteral("*")});
    pane.setAutoCorrectTypingEnabled(false);
    pane.setContextMenuPreferences(MkContextMenuPreferences({MkContextMenuAction::lookupWord}));
    pane.setLookupUrlTemplate(MkAppConfig::defaultLookupUrlTemplate());
    EXPECT_EQ(notifications, 0);
}

TEST_F(MkDocumentPaneControllerTest, BlankUrlTemplatesRestoreTheDefaultsAndSpacesAreTrimmed)
{
    auto *adapter = dynamic_cast<MkEditorAdapter *>(&pane.editorAdapter());
    ASSERT_NE(adapter, nullptr);
    // Leading spaces and the trailing space and newline go; the placeholder in the middle is kept
    // as it is.
    pane.setLookupUrlTemplate(QStringLiteral("  https://dict.example/search?q={word} \n"));
    EXPECT_EQ(pane.lookupUrlTemplate(), QStringLiteral("https://dict.example/search?q={word}"));
    EXPECT_EQ(adapter->lookupUrlTemplate(), pane.lookupUrlTemplate());
    // A template of nothing but spaces is empty once trimmed, and that selects the default.
    pane.setLookupUrlTemplate(QStringLiteral("   "));
    EXPECT_EQ(pane.lookupUrlTemplate(), MkAppConfig::defaultLookupUrlTemplate());

    pane.setOnlineSearchUrlTemplate(QStringLiteral(" https://find.example/search?q={query}"));
    EXPECT_EQ(pane.onlineSearchUrlTemplate(),
              QStringLiteral("https://find.example/search?q={query}"));
    pane.setOnlineSearchUrlTemplate(QString());
    EXPECT_EQ(pane.onlineSearchUrlTemplate(), MkAppConfig::defaultOnlineSearchUrlTemplate());
    EXPECT_EQ(adapter->onlineSearchUrlTemplate(), MkAppConfig::defaultOnlineSearchUrlTemplate());
    // The default is in force by now. A blank template resolves to that same default before it is
    // compared, so nothing changes and nobody is notified.
    notifications = 0;
    pane.setOnlineSearchUrlTemplate(QStringLiteral("  "));
    EXPECT_EQ(notifications, 0);
}

TEST_F(MkDocumentPaneControllerTest, AnInvalidOutlineRuleKeepsThePlainTextHeadings)
{
    // The default rules find two headings here, "# Title" and "## Part"; the line "body" is not
    // one of them.
    openFile(QStringLiteral("notes.txt"), "# Title\nbody\n## Part\n", MkDocTypes::text());
    ASSERT_EQ(pane.docType(), MkDocTypes::text());
    EXPECT_EQ(pane.outlineRuleError(), std::nullopt);
    ASSERT_EQ(pane.outlineItems().size(), 2);
    const int before = notifications;

    const QList<MkOutlineRule> invalid{MkOutlineRule(QStringLiteral("body"), 7,
                                                     MkOutlinePatternSyntax::simple)};
    // Two sets of rules are kept apart: the raw rules are what was given, wrong or not, while
    // outlineRules are the ones in force. Level 7 is above the limit of 6, so the raw rules
    // change, an error is set, and the outline goes on using the rules that were valid before.
    pane.setRawOutlineRules(invalid);
    EXPECT_EQ(pane.outlineRuleError(),
              QStringLiteral("Rule 1 must use a heading level from 1 to 6."));
    EXPECT_EQ(pane.rawOutlineRules(), invalid);
    EXPECT_EQ(pane.outlineItems().size(), 2);
    EXPECT_EQ(pane.outlineRules(), MkDocumentPaneController::defaultRawOutlineRules());
    // The outline stays the same, but listeners still have to hear of the new error and the new
    // raw rules.
    EXPECT_GT(notifications, before);

    // A valid rule is put in force at once.
    const QList<MkOutlineRule> bodyOnly{MkOutlineRule(QStringLiteral("body"), 1,
                                                      MkOutlinePatternSyntax::simple)};
    // The new list replaces the defaults and does not add to them. Only the line "body" matches
    // now, so the two headings drop out and one item is left.
    pane.setRawOutlineRules(bodyOnly);
    EXPECT_EQ(pane.outlineRuleError(), std::nullopt);
    ASSERT_EQ(pane.outlineItems().size(), 1);
    EXPECT_EQ(pane.outlineItems().first().title(), QStringLiteral("body"));

    // A Markdown note has no plain-text outline.
    openFile(QStringLiteral("note.md"), "# Title\n");
    // The same invalid rule gives no error here, because the rules apply to plain text only; a
    // Markdown note has no rules in force at all.
    pane.setRawOutlineRules(invalid);
    EXPECT_EQ(pane.outlineRuleError(), std::nullopt);
    EXPECT_EQ(pane.outlineRules(), std::nullopt);
}

TEST_F(MkDocumentPaneControllerTest, AnInvalidRuleGivenBeforeOpeningIsReportedByTheLoad)
{
    // The new pane holds a Markdown note, so the rule has nothing to act on until a plain-text
    // file is loaded. Level 0 misses the range from 1 to 6 at its lower end.
    pane.setRawOutlineRules(
        {MkOutlineRule(QStringLiteral("x"), 0, MkOutlinePatternSyntax::simple)});
    openFile(QStringLiteral("notes.txt"), "# Title\n", MkDocTypes::text());
    EXPECT_EQ(pane.outlineRuleError(),
              QStringLiteral("Rule 1 must use a heading level from 1 to 6."));
    EXPECT_EQ(pane.outlineRules(), MkDocumentPaneController::defaultRawOutlineRules());
}

// ---- editing, mode and queries ----

TEST_F(MkDocumentPaneControllerTest, UndoBackToTheSavedTextLeavesThePaneDirty)
{
    openFile(QStringLiteral("a.md"), "saved");
    EXPECT_FALSE(pane.isDirty());
    EXPECT_FALSE(pane.canUndo());
    type(QStringLiteral("x"));
    EXPECT_EQ(pane.exportSource(), QStringLiteral("xsaved"));
    EXPECT_TRUE(pane.isDirty());
    EXPECT_TRUE(pane.canUndo());
    ASSERT_TRUE(pane.undo());
    EXPECT_EQ(pane.exportSource(), QStringLiteral("saved"));
    // Dirty does not come from comparing the text with the saved one: the source equals the file
    // again, yet the note still counts as changed.
    EXPECT_TRUE(pane.isDirty());
    // The revision only moves on: one step for the insertion and one for its undo make 2. Moving
    // the caret adds nothing.
    EXPECT_EQ(pane.contentRevision(), 2);
    EXPECT_TRUE(pane.canRedo());
    EXPECT_TRUE(pane.redo());
    // The single undone edit was already redone, so there is nothing left to redo.
    EXPECT_FALSE(pane.redo());
}

TEST_F(MkDocumentPaneControllerTest, ToggleFromViewEntersEditAndFocusesTheEditor)
{
    // The spy is tied to the focus node of the present editor, which is enough because switching
    // the mode does not load a document.
    QSignalSpy focus(&editor().documentView().focusNode(), &MkDocumentFocusNode::focusRequested);
    pane.toggleInteractionMode();
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(pane.editorAdapter().interactionMode(), NoteInteractionMode::edit);
    EXPECT_TRUE(editor().documentView().editable());
    EXPECT_TRUE(pane.isEditing());
    EXPECT_EQ(focus.count(), 1);
    // The pane notifies once, not again for the adapter's own notification.
    EXPECT_EQ(notifications, 1);

    pane.toggleInteractionMode();
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    EXPECT_FALSE(editor().documentView().editable());
    // Going back to view asks for no focus, so the count stays at the one request made on entering
    // edit.
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(notifications, 2);
}

TEST_F(MkDocumentPaneControllerTest, EditorModeRequestsReachThePane)
{
    // The editor's view reports a wish to change mode through handlers that are set on it. Calling
    // them directly stands for such a request and shows that they end in the pane's own mode.
    ASSERT_TRUE(editor().documentView().editModeRequestHandler());
    editor().documentView().editModeRequestHandler()();
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
    editor().documentView().viewModeRequestHandler()();
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    EXPECT_TRUE(editor().documentView().docActionResolver());
}

TEST_F(MkDocumentPaneControllerTest, NegativeLinesAndIndexesScrollNowhere)
{
    // Frame work goes to this scheduler while the scoped object lives. The scoped object is
    // declared second, so it ends first and the scheduler outlives its use.
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler scoped(scheduler);
    openFile(QStringLiteral("a.md"), "one\n\ntwo\n\nthree\n");
    // Runs the frame work left over from opening, so that the counts taken next hold only what the
    // two scroll calls would add.
    scheduler.pumpFrame();
    const int requestsBefore = scheduler.frameRequests();
    const qreal offset = pane.editorScrollSignal()->pixels();
    pane.scrollToLineNumber(-1);
    pane.scrollToBlockIndex(-1);
    EXPECT_FALSE(scheduler.hasPendingWork());
    EXPECT_EQ(scheduler.frameRequests(), requestsBefore);
    EXPECT_EQ(pane.editorScrollSignal()->pixels(), offset);
    EXPECT_FALSE(editor().documentView().programmaticScrollTarget().hasTarget());

    pane.scrollToLineNumber(4);
    EXPECT_TRUE(editor().documentView().programmaticScrollTarget().hasTarget());
}

TEST_F(MkDocumentPaneControllerTest, NoPaneIsEditingWhileSuspendedOrReconciling)
{
    openScripted(QStringLiteral("text"));
    pane.setInteractionMode(NoteInteractionMode::edit);
    ASSERT_TRUE(pane.isEditing());
    mkWaitFor(pane.suspend());
    EXPECT_EQ(pane.lifecycleState(), MkDocumentPaneLifecycleState::suspended);
    // Suspending leaves the chosen mode alone. isEditing needs both the edit mode and a responsive
    // pane, so it turns false while the mode stays edit.
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
    EXPECT_FALSE(pane.isEditing());

    // Holding the read stops the reactivation in its reconciling state, which would otherwise pass
    // too fast to be seen. The task is started without waiting, since waiting on it here would not
    // end while the read is held.
    backing->holdReads(true);
    MkStartedTask<void> reactivation(pane.reactivate());
    mkSettleEvents();
    ASSERT_EQ(pane.lifecycleState(), MkDocumentPaneLifecycleState::reconciling);
    EXPECT_FALSE(pane.isEditing());
    // Frees the read that is waiting but leaves holding switched on. One read is enough here,
    // because the stored text did not change and no reload follows.
    backing->releaseReads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reactivation.done(); }, 2000));
    EXPECT_FALSE(reactivation.failed());
    EXPECT_EQ(pane.lifecycleState(), MkDocumentPaneLifecycleState::responsive);
    EXPECT_TRUE(pane.isEditing());
}

TEST_F(MkDocumentPaneControllerTest, DocumentActionsResolveForTheDocumentTypeOnly)
{
    openFile(QStringLiteral("a.md"), "text");
    const QList<MkDocActionId> ids = MkDocTypes::markdown()->actions().ids();
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_NE(pane.resolveDocAction(ids.first(), std::nullopt), nullptr);
    openFile(QStringLiteral("a.txt"), "text", MkDocTypes::text());
    // The same id that resolved for Markdown gives null now: the lookup goes by the type of the
    // document that is open.
    EXPECT_EQ(pane.resolveDocAction(ids.first(), std::nullopt), nullptr);
}

TEST_F(MkDocumentPaneControllerTest, MermaidRendersForExportsAnswerAnErrorWithoutARenderer)
{
    // The fixture supplies no renderer. The failure comes back as the error alternative of the
    // result and not as an exception, so an export can handle it as a value.
    const MkMermaidRenderResult result =
        mkWaitFor(pane.renderMermaidForExport(MkBrightness::light, QStringLiteral("graph TD")));
    EXPECT_TRUE(std::holds_alternative<MkMermaidRenderError>(result));
    EXPECT_FALSE(pane.hasPendingInlineMeasurements());
}

// ---- viewpoint restore ----

// A scroll position with known extents, as a laid-out editor gives it.
void giveExtents(MkScrollPosition &position)
{
    // The offsets restored by the tests go no higher than 700, well inside these extents, so a
    // limit on the scroll range cannot alter them.
    position.applyViewportDimension(400);
    position.applyContentDimensions(5000);
}

TEST_F(MkDocumentPaneControllerTest, AViewpointThatNeverRestoresFallsBackToTheOffsetAfterSixFrames)
{
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler scoped(scheduler);
    openFile(QStringLiteral("a.md"), "one\n\ntwo");
    MkScrollPosition &position = *pane.editorScrollSignal();
    // This is the fallback target; reaching 700 proves that the offset and not the viewpoint was
    // restored.
    MkDocumentPaneControllerTestAccess::setRememberedScrollOffset(pane, 700);
    // The view is not laid out during the six frames, so the viewpoint never lands.
    MkSourceViewpointBookmark bookmark;
    // Offset 5 in "one\n\ntwo" is the start of "two": three letters and two line breaks come
    // before it.
    bookmark.position = MkSourcePositionBookmark::at(pane.exportSource(), 5,
                                                     MkSourceBookmarkAffinity::downstream);
    MkDocumentPaneControllerTestAccess::restoreViewpoint(pane, bookmark);
    for (int frame = 1; frame <= 6; ++frame) {
        scheduler.pumpFrame();
        EXPECT_EQ(position.pixels(), 0) << "frame " << frame;
    }
    // The sixth attempt handed over to the offset, which lands after the next frame.
    giveExtents(position);
    // The extents are given only after the six failed attempts, because with them the viewpoint
    // itself could have landed. The seventh frame then applies the remembered 700.
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 700);
    // One more frame shows that the restore has ended and does not keep asking for frames.
    scheduler.pumpFrame();
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

TEST_F(MkDocumentPaneControllerTest, AViewpointThatRestoresStopsTrying)
{
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler scoped(scheduler);
    openFile(QStringLiteral("a.md"), "one\n\ntwo");
    MkScrollPosition &position = *pane.editorScrollSignal();
    // The extents are there before the first attempt, the opposite of the test above, so the
    // viewpoint can land.
    giveExtents(position);
    MkDocumentPaneControllerTestAccess::setRememberedScrollOffset(pane, 700);
    MkSourceViewpointBookmark bookmark;
    bookmark.position = MkSourcePositionBookmark::at(pane.exportSource(), 5,
                                                     MkSourceBookmarkAffinity::downstream);
    MkDocumentPaneControllerTestAccess::restoreViewpoint(pane, bookmark);
    // Eight frames are more than the six attempts and the one frame the fallback needs, so a
    // fallback to 700 would have shown by now.
    for (int frame = 1; frame <= 8; ++frame) {
        scheduler.pumpFrame();
    }
    // The viewpoint's own place, never the remembered offset.
    EXPECT_NE(position.pixels(), 700);
}

TEST_F(MkDocumentPaneControllerTest, AnOffsetWithinHalfAPixelCausesNoJump)
{
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler scoped(scheduler);
    openFile(QStringLiteral("a.md"), "one\n\ntwo\n");
    MkScrollPosition &position = *pane.editorScrollSignal();
    giveExtents(position);
    position.jumpTo(300);
    // Attached after the jump to 300, so that jump is not counted.
    QSignalSpy moves(&position, &MkScrollPosition::changed);
    // 300.4 differs from 300 by 0.4, less than half a pixel, so the position is left alone and
    // reports no change. The 301 below differs by a whole pixel and is applied.
    MkDocumentPaneControllerTestAccess::restoreScrollOffset(pane, 300.4);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 300);
    EXPECT_EQ(moves.count(), 0);

    MkDocumentPaneControllerTestAccess::restoreScrollOffset(pane, 301);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 301);
}

TEST_F(MkDocumentPaneControllerTest, AnOffsetWaitsUpToThreeFramesForTheViewToLayOut)
{
    MkManualFrameScheduler scheduler;
    MkScopedFrameScheduler scoped(scheduler);
    openFile(QStringLiteral("a.md"), "one\n\ntwo\n");
    MkScrollPosition &position = *pane.editorScrollSignal();
    MkDocumentPaneControllerTestAccess::restoreScrollOffset(pane, 250);
    // Two frames pass without extents and the restore only waits. The extents arrive before the
    // third frame, the last it waits for, and the offset lands there.
    scheduler.pumpFrame();
    scheduler.pumpFrame();
    giveExtents(position);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 250);

    // A viewport of zero counts as not laid out. After three frames the restore gives up, and no
    // callback is left to run on later frames.
    position.applyViewportDimension(0);
    MkDocumentPaneControllerTestAccess::restoreScrollOffset(pane, 100);
    for (int frame = 0; frame < 3; ++frame) {
        scheduler.pumpFrame();
    }
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

// ---- opening and closing over real files ----

TEST_F(MkDocumentPaneControllerTest, OpeningAFileLeavesTheNoteCleanInViewModeAndSynchronized)
{
    // Edit mode is set beforehand so that the view mode checked below is known to come from the
    // opening and not from the initial state.
    pane.setInteractionMode(NoteInteractionMode::edit);
    const QString path = openFile(QStringLiteral("Week 1.md"), "# Week\n\nNotes");
    EXPECT_EQ(pane.filePath(), path);
    EXPECT_EQ(pane.resourceSourcePath(), path);
    EXPECT_EQ(pane.preloadedSource(), QStringLiteral("# Week\n\nNotes"));
    EXPECT_EQ(pane.exportSource(), QStringLiteral("# Week\n\nNotes"));
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    EXPECT_FALSE(editor().documentView().editable());
    EXPECT_EQ(pane.openFileState(), PaneState::synchronized);
    EXPECT_TRUE(pane.hasOpenedFile());
    EXPECT_EQ(pane.title(), QStringLiteral("Week 1.md"));
    EXPECT_EQ(pane.locationLabel(), path);
    EXPECT_EQ(pane.statusLabel(), QStringLiteral("Saved"));
    EXPECT_EQ(pane.openedDirectory(), folder.path());
    EXPECT_TRUE(pane.openFileMonitor().monitorsPath(path));
    EXPECT_EQ(editor().document().sourcePath(), path);
    // The handler for moving embedded media is set for a note opened from a file path; a note from
    // a plain backing goes without it.
    EXPECT_TRUE(editor().documentViewModel().rootNodeViewModel().moveEmbeddedMediaHandler());
    ASSERT_EQ(pane.outlineItems().size(), 1);
}

TEST_F(MkDocumentPaneControllerTest, OpeningAMissingPathChangesNothingAndNotifiesNobody)
{
    const QString path = openFile(QStringLiteral("kept.md"), "kept");
    const MkDocumentOpenTokenPtr token = pane.openToken();
    const MkDocumentEditor *before = pane.editor();
    notifications = 0;
    // Neither a path that does not exist nor a folder can be opened. Both calls finish without an
    // exception and leave the editor, the token and the text as they were.
    mkWaitFor(pane.openMarkdownFileAtPath(pathOf(QStringLiteral("missing.md"))));
    mkWaitFor(pane.openMarkdownFileAtPath(folder.path()));
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(pane.filePath(), path);
    EXPECT_EQ(pane.openToken(), token);
    EXPECT_EQ(pane.editor(), before);
    EXPECT_EQ(pane.exportSource(), QStringLiteral("kept"));
}

TEST_F(MkDocumentPaneControllerTest, OpeningAFileThatIsNotUtf8RaisesAFormatErrorAndKeepsTheNote)
{
    openFile(QStringLiteral("kept.md"), "kept");
    const QString latin1 = pathOf(QStringLiteral("latin1.md"));
    // The byte e9 begins a three-byte sequence in UTF-8, but the file ends there, so decoding
    // fails. The exception comes before the open note is touched.
    writeFile(latin1, "caf\xe9");
    EXPECT_THROW(mkWaitFor(pane.openMarkdownFileAtPath(latin1)), MkFormatException);
    EXPECT_EQ(pane.exportSource(), QStringLiteral("kept"));
    EXPECT_EQ(pane.filePath(), pathOf(QStringLiteral("kept.md")));
}

TEST_F(MkDocumentPaneControllerTest, OpenSourceFileAnswersForThePickersChoice)
{
    // Cancelled: nothing chosen.
    EXPECT_EQ(mkWaitFor(pane.openSourceFile()), MkOpenSourceFileResult::cancelled);
    // The picker was asked once even though it gave no answer. The empty filter list means that it
    // does not limit the choice by file type.
    ASSERT_EQ(dialogs.openRequests.size(), 1);
    EXPECT_EQ(dialogs.openRequests.first().title, QStringLiteral("Open File"));
    EXPECT_TRUE(dialogs.openRequests.first().filters.isEmpty());

    const QString latin1 = pathOf(QStringLiteral("latin1.txt"));
    writeFile(latin1, "caf\xe9 cr\xe8me");
    dialogs.openAnswers = {latin1};
    // Text that cannot be decoded is answered with a result value here, while opening such a file
    // by its path throws. In both cases the pane keeps what it had.
    EXPECT_EQ(mkWaitFor(pane.openSourceFile()), MkOpenSourceFileResult::unsupportedText);
    EXPECT_FALSE(pane.filePath());

    const QString text = pathOf(QStringLiteral("plain.log"));
    writeFile(text, "line one\n");
    dialogs.openAnswers = {text};
    EXPECT_EQ(mkWaitFor(pane.openSourceFile()), MkOpenSourceFileResult::opened);
    EXPECT_EQ(pane.filePath(), text);
    // The caller names no type in this way of opening; a file ending in .log is taken as plain
    // text.
    EXPECT_EQ(pane.docType(), MkDocTypes::text());
    EXPECT_EQ(pane.exportSource(), QStringLiteral("line one\n"));
    // The file dialogs' plug-in was registered before the first picker.
    EXPECT_FALSE(channel.calls().isEmpty());
}

TEST_F(MkDocumentPaneControllerTest, ClosingADirtyNoteLeavesAnEmptyCleanMarkdownNoteInViewMode)
{
    // Plain text, edit mode and an unsaved edit each differ from the state after closing, so every
    // reset below can be seen.
    openFile(QStringLiteral("notes.txt"), "plain", MkDocTypes::text());
    pane.setInteractionMode(NoteInteractionMode::edit);
    type(QStringLiteral("typed "));
    ASSERT_TRUE(pane.isDirty());
    const MkDocumentOpenTokenPtr token = pane.openToken();
    notifications = 0;
    pane.closeSourceFile();
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(pane.exportSource(), QString());
    EXPECT_EQ(pane.docType(), MkDocTypes::markdown());
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::view);
    EXPECT_FALSE(pane.filePath());
    EXPECT_FALSE(pane.resourceSourcePath());
    EXPECT_EQ(pane.preloadedSource(), QString());
    EXPECT_NE(pane.openToken(), token);
    EXPECT_FALSE(pane.hasOpenedFile());
    EXPECT_EQ(pane.title(), QStringLiteral("Untitled"));
    EXPECT_GE(notifications, 1);
    // An editor is still there after closing, holding the empty note, and the media handler went
    // with the file.
    EXPECT_FALSE(editor().documentViewModel().rootNodeViewModel().moveEmbeddedMediaHandler());
    // Lets work that closing left in the event queue finish before the file is read back, so that
    // a late write would be noticed.
    mkSettleEvents();
    // The file itself is untouched.
    QFile file(pathOf(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("plain"));
}

TEST_F(MkDocumentPaneControllerTest, ABackingDocumentHasNoFilePathAndNoMoveMediaHandler)
{
    // A real file is opened first, so that the missing path below shows the old one was cleared
    // and not merely never set.
    openFile(QStringLiteral("a.md"), "file");
    const MkDocumentOpenTokenPtr token = pane.openToken();
    mkWaitFor(pane.openSourceDocumentBacking(backing, PaneSnapshot::ofText(QStringLiteral("help text")),
                                             MkDocTypes::markdown(),
                                             pathOf(QStringLiteral("help/index.md"))));
    EXPECT_FALSE(pane.filePath());
    EXPECT_FALSE(pane.openedDirectory());
    // This path only says where resources are looked up from. It makes the note neither a file
    // with a path nor one with an opened directory, and no file needs to exist there.
    EXPECT_EQ(pane.resourceSourcePath(), pathOf(QStringLiteral("help/index.md")));
    EXPECT_FALSE(editor().documentViewModel().rootNodeViewModel().moveEmbeddedMediaHandler());
    EXPECT_NE(pane.openToken(), token);
    EXPECT_EQ(pane.exportSource(), QStringLiteral("help text"));
    EXPECT_EQ(pane.openedDocumentIdentity(), backing->identity());
    EXPECT_EQ(pane.locationLabel(), QStringLiteral("scripted.md"));
    EXPECT_EQ(pane.openFileMonitor().backing(), backing);
}

TEST_F(MkDocumentPaneControllerTest, AnEditableWindowIsLoadedAndKeptAcrossAReload)
{
    // "before" and two line breaks take offsets 0 to 7, so "answer" begins at 8 and ends before
    // 14. The end of the window is exclusive.
    const QString text = QStringLiteral("before\n\nanswer\n\nafter");
    backing->store(text);
    mkWaitFor(pane.openSourceDocumentBacking(backing, PaneSnapshot::ofText(text),
                                             MkDocTypes::markdown(), std::nullopt, 8, 14));
    EXPECT_EQ(pane.editableSourceStart(), 8);
    EXPECT_EQ(pane.editableSourceEnd(), 14);
    // The window limits what can be edited, not what is exported: the source still holds the text
    // on both sides.
    EXPECT_EQ(pane.exportSource(), text);
    mkWaitFor(pane.reloadOpenedSourceFile());
    EXPECT_EQ(pane.editableSourceStart(), 8);
    EXPECT_EQ(pane.exportSource(), text);

    // A window on a plain-text note is refused by the adapter.
    EXPECT_THROW(mkWaitFor(pane.openSourceDocumentBacking(backing, PaneSnapshot::ofText(text),
                                                          MkDocTypes::text(), std::nullopt, 0, 2)),
                 MkArgumentException);
}

// ---- outside changes ----

TEST_F(MkDocumentPaneControllerTest, AnOutsideChangeToACleanNoteLoadsKeepingCaretModeAndToken)
{
    const QString path = openFile(QStringLiteral("a.md"), "first\n\nsecond line\n\nthird\n");
    pane.setInteractionMode(NoteInteractionMode::edit);
    // The caret on the third line's block, inside "second line".
    MkNode::Ptr second = nextTopBlockNode(*firstTextBlock());
    editor().document().ensureNodeMaterialized(*second);
    // Selects offsets 0 to 6 of the block, which is "second" with the end left out.
    editor().documentViewModel().moveSelectionToPosition(
        DocumentPosition(second, TextNodePosition(0)), DocumentPosition(second, TextNodePosition(6)));
    // Lines count from zero and the blank line counts too: "first" is 0, the gap 1 and "second
    // line" 2.
    ASSERT_EQ(pane.currentCaretLineNumber(), 2);
    ASSERT_EQ(pane.selectedSource(), QStringLiteral("second"));
    const MkDocumentOpenTokenPtr token = pane.openToken();
    const MkDocumentEditor *before = pane.editor();

    // The new word comes after the selected one, so the selection means the same text before and
    // after the load.
    writeFile(path, "first\n\nsecond line changed\n\nthird\n");
    ASSERT_TRUE(waitUntil([&] { return pane.exportSource().contains(QStringLiteral("changed")); }));
    // The change is loaded into a new editor, so caret, selection and mode have to be carried over
    // to it. The token stays, because for the pane this is still the same opening of the document.
    EXPECT_NE(pane.editor(), before);
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(pane.openFileState(), PaneState::synchronized);
    EXPECT_EQ(pane.openToken(), token);
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
    EXPECT_TRUE(editor().documentView().editable());
    EXPECT_EQ(pane.currentCaretLineNumber(), 2);
    EXPECT_TRUE(pane.hasSelection());
    EXPECT_EQ(pane.selectedSource(), QStringLiteral("second"));
    EXPECT_EQ(pane.preloadedSource(), QStringLiteral("first\n\nsecond line changed\n\nthird\n"));
}

TEST_F(MkDocumentPaneControllerTest, AnOutsideChangeToADirtyNoteLoadsNothing)
{
    const QString path = openFile(QStringLiteral("a.md"), "stored");
    type(QStringLiteral("mine "));
    writeFile(path, "theirs");
    ASSERT_TRUE(waitUntil([&] { return pane.openFileState() == PaneState::changedOnDisk; }));
    // Gives a reload that might follow the verification the chance to run, so the checks below
    // would catch it.
    mkSettleEvents();
    EXPECT_EQ(pane.exportSource(), QStringLiteral("mine stored"));
    EXPECT_TRUE(pane.isDirty());
    EXPECT_TRUE(pane.hasExternalFileConflict());
    EXPECT_EQ(pane.statusLabel(), QStringLiteral("Changed on disk"));
    // The preloaded source stays at what was last loaded, neither the user's text nor the new one
    // on disk.
    EXPECT_EQ(pane.preloadedSource(), QStringLiteral("stored"));
}

TEST_F(MkScriptedPaneTest, AKeystrokeDuringTheReloadsReadStopsTheReloadAndStays)
{
    openScriptedPane(QStringLiteral("stored"));
    scriptedPane.setInteractionMode(NoteInteractionMode::edit);
    // The count so far, taken so that the reads made by the verification and by the reload can be
    // told apart from the earlier ones.
    const int reads = backing->readCount();
    backing->holdReads(true);
    backing->store(QStringLiteral("theirs"));
    backing->signalChange();
    mkSettleEvents();
    timers.advance(MkOpenFileMonitor::kDebounce);
    mkSettleEvents();
    // The verification's read is held.
    ASSERT_EQ(backing->waitingReads(), 1);
    // Releases only the read that is waiting. Holding stays on, so the next read, the one made by
    // the reload, stops as well.
    backing->releaseReads();
    mkSettleEvents();
    // Now the clean pane's reload reads again, and waits.
    ASSERT_EQ(scriptedPane.openFileState(), PaneState::changedOnDisk);
    ASSERT_EQ(backing->waitingReads(), 1);
    // A read is counted when it is asked for, not when it is answered: the verification and the
    // waiting reload make two.
    EXPECT_EQ(backing->readCount(), reads + 2);

    // The edit arrives after the reload has begun while the pane was clean. The reload has to look
    // at the dirty state again once its read returns, or it would overwrite the keystroke.
    typeInScripted(QStringLiteral("k"));
    // Holding is switched off first so that a further read would not wait; the release then lets
    // the pending one go.
    backing->holdReads(false);
    backing->releaseReads();
    mkSettleEvents();
    EXPECT_EQ(scriptedPane.exportSource(), QStringLiteral("kstored"));
    EXPECT_TRUE(scriptedPane.isDirty());
    EXPECT_EQ(scriptedPane.preloadedSource(), QStringLiteral("stored"));
}

TEST_F(MkDocumentPaneControllerTest, AReloadByHandOfADeletedFileChangesNothingInTheEditor)
{
    const QString path = openFile(QStringLiteral("a.md"), "kept text");
    type(QStringLiteral("x"));
    const MkDocumentEditor *before = pane.editor();
    const MkDocumentOpenTokenPtr token = pane.openToken();
    ASSERT_TRUE(QFile::remove(path));
    // A reload by hand normally drops edits, but with the file gone there is nothing to load. The
    // state becomes deleted while the editor, its unsaved text and the token all stay.
    mkWaitFor(pane.reloadOpenedSourceFile());
    EXPECT_EQ(pane.openFileState(), PaneState::deletedOnDisk);
    EXPECT_EQ(pane.statusLabel(), QStringLiteral("Deleted on disk"));
    EXPECT_EQ(pane.editor(), before);
    EXPECT_EQ(pane.exportSource(), QStringLiteral("xkept text"));
    EXPECT_EQ(pane.openToken(), token);
}

TEST_F(MkDocumentPaneControllerTest, AReloadByHandDropsEditsAndRenewsTheToken)
{
    const QString path = openFile(QStringLiteral("a.md"), "one\n\ntwo\n");
    pane.setInteractionMode(NoteInteractionMode::edit);
    type(QStringLiteral("x"));
    const MkDocumentOpenTokenPtr token = pane.openToken();
    writeFile(path, "one\n\ntwo\n\nthree");
    mkWaitFor(pane.reloadOpenedSourceFile());
    EXPECT_EQ(pane.exportSource(), QStringLiteral("one\n\ntwo\n\nthree"));
    EXPECT_FALSE(pane.isDirty());
    // Unlike the automatic load of an outside change, a reload by hand counts as a new opening, so
    // the token changes. The mode is still kept.
    EXPECT_NE(pane.openToken(), token);
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(pane.openFileState(), PaneState::synchronized);
}

// ---- suspension ----

TEST_F(MkScriptedPaneTest, AChangeWhileSuspendedIsReadOnlyOnReactivateAndLoadedOnlyWhenClean)
{
    // Both rounds use the same pane and backing; opening again at the start of each brings back
    // the stored text and a clean note.
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "dirty" : "clean");
        openScriptedPane(QStringLiteral("stored"));
        if (dirty) {
            typeInScripted(QStringLiteral("mine "));
        }
        mkWaitFor(scriptedPane.suspend());
        // Taken after the suspension, so only reads caused by the change or by the reactivation
        // are counted from here.
        const int reads = backing->readCount();
        changeOutside(QStringLiteral("theirs"));
        // Goes well past the debounce. Still nothing is read, and the state remains synchronized
        // because the pane has not yet looked at the new text.
        timers.advance(1s);
        mkSettleEvents();
        EXPECT_EQ(backing->readCount(), reads);
        EXPECT_EQ(scriptedPane.openFileState(), PaneState::synchronized);

        mkWaitFor(scriptedPane.reactivate());
        EXPECT_EQ(scriptedPane.lifecycleState(), MkDocumentPaneLifecycleState::responsive);
        if (dirty) {
            // A single read finds the change; since the note is dirty, no reload follows and the
            // user's text stays.
            EXPECT_EQ(backing->readCount(), reads + 1);
            EXPECT_EQ(scriptedPane.exportSource(), QStringLiteral("mine stored"));
            EXPECT_EQ(scriptedPane.openFileState(), PaneState::changedOnDisk);
        } else {
            // The verification, then the reload's own check that the version still stands.
            EXPECT_EQ(backing->readCount(), reads + 2);
            EXPECT_EQ(scriptedPane.exportSource(), QStringLiteral("theirs"));
            EXPECT_FALSE(scriptedPane.isDirty());
            EXPECT_EQ(scriptedPane.openFileState(), PaneState::synchronized);
        }
    }
}

TEST_F(MkScriptedPaneTest, SuspendCompletesOnlyAfterTheRunningDurableOperationEnds)
{
    openScriptedPane(QStringLiteral("stored"));
    // The promise is the gate of the operation: it stays running until finish is called, which
    // leaves time to look at the pane in between.
    QPromise<void> release;
    release.start();
    MkStartedTask<int> operation(
        MkDocumentPaneControllerTestAccess::runDurable(scriptedPane, release.future()));
    // No events have been processed yet, so the operation is counted from the moment it starts.
    EXPECT_EQ(MkDocumentPaneControllerTestAccess::durableOperationCount(scriptedPane), 1);
    MkStartedTask<void> suspension(scriptedPane.suspend());
    mkSettleEvents();
    // The state changes at once, while the suspend task itself stays open until the count is back
    // at zero. A caller that needs the work to be over has to await the task and not look at the
    // state.
    EXPECT_EQ(scriptedPane.lifecycleState(), MkDocumentPaneLifecycleState::suspended);
    EXPECT_FALSE(suspension.done());

    release.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return suspension.done(); }, 2000));
    EXPECT_TRUE(operation.done());
    EXPECT_EQ(operation.value(), 7);
    EXPECT_EQ(MkDocumentPaneControllerTestAccess::durableOperationCount(scriptedPane), 0);
    // With nothing running a second suspend completes at once.
    EXPECT_TRUE(MkStartedTask<void>(scriptedPane.suspend()).done());
}

TEST_F(MkScriptedPaneTest, AFailingDurableOperationStillEndsTheCount)
{
    openScriptedPane(QStringLiteral("stored"));
    QPromise<void> release;
    release.start();
    QFuture<void> future = release.future();
    auto failing = [&]() -> QCoro::Task<int> {
        return MkDocumentPaneControllerTestAccess::runDurable(scriptedPane, future);
    };
    MkStartedTask<int> operation(failing());
    // The exception is stored before the promise finishes, so the operation resumes by throwing
    // and never yields its value.
    release.setException(std::make_exception_ptr(MkStateException(QStringLiteral("boom"))));
    release.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return operation.done(); }, 2000));
    EXPECT_TRUE(operation.failed());
    EXPECT_EQ(MkDocumentPaneControllerTestAccess::durableOperationCount(scriptedPane), 0);
    // A count left above zero after the failure would keep this suspend, and every later one,
    // waiting for an operation that is already over.
    EXPECT_TRUE(MkStartedTask<void>(scriptedPane.suspend()).done());
}

TEST_F(MkScriptedPaneTest, DisposingThePaneDisposesTheMonitorAndAdapterButNotTheServices)
{
    openScriptedPane(QStringLiteral("stored"));
    // Fetched from the services before the pane goes, to check that disposing a pane leaves alone
    // what it only borrows.
    MkMermaidRenderEngine &engine = services.mermaidRenderEngine();
    scriptedPane.dispose();
    // A second dispose has to be harmless, since the pane may already have been disposed.
    scriptedPane.dispose();
    EXPECT_TRUE(scriptedPane.isDisposed());
    EXPECT_TRUE(scriptedPane.openFileMonitor().isDisposed());
    EXPECT_EQ(scriptedPane.editor(), nullptr);
    EXPECT_FALSE(engine.isDisposed());
    // The source can still be asked for without an editor and is then empty.
    EXPECT_EQ(scriptedPane.exportSource(), QString());
    // The backing is checked only after the events have settled, so its closing may finish after
    // dispose has returned.
    mkSettleEvents();
    EXPECT_TRUE(backing->isClosed());
}

} // namespace
