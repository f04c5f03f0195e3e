/*
 * Checks where editing commands end up: in the answer editor when one is shown, otherwise in the
 * active document pane, or nowhere while documents are hidden. The fixture wires
 * ActiveEditorActions to a real pane from the workspace harness, a recording answer editor and a
 * fixed clock. Tests flip the fixture's flags, issue commands, then look at the pane's source, the
 * recorded calls and the count of document saves.
 */
#include "workspace/actions/mk_active_editor_actions.h"

#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "srs/review_session/mk_review_card_back_editor_state.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

// An answer editor that records what reaches it.
class RecordingAnswerEditor final : public ReviewCardBackEditorState
{
public:
    bool isEditing() const override { return editing; }
    bool isDirty() const override { return dirty; }
    bool hasSelection() const override { return false; }
    bool canUndo() const override { return false; }
    bool canRedo() const override { return false; }
    std::optional<bool> undo() override { return std::nullopt; }
    std::optional<bool> redo() override { return std::nullopt; }
    bool cancelSelection() override
    {
        // Reports success whatever the state, so a call that arrives shows both in calls and in
        // the result.
        calls.append(QStringLiteral("cancelSelection"));
        return true;
    }
    void executeCommand(const MkViewCommand &) override { calls.append(QStringLiteral("command")); }
    QCoro::Task<void> paste() override
    {
        calls.append(QStringLiteral("paste"));
        co_return;
    }
    QCoro::Task<bool> saveIfDirty() override
    {
        calls.append(QStringLiteral("save"));
        co_return true;
    }
    void toggleInteractionMode() override { calls.append(QStringLiteral("toggle")); }
    std::optional<DocumentPosition> caretPosition() const override { return std::nullopt; }

    // Tests set the two flags; calls lists what arrived, in order. A save is recorded whatever
    // dirty says.
    bool editing = false;
    bool dirty = false;
    QStringList calls;
};

class ActiveEditorActionsTest : public testing::Test
{
protected:
    ActiveEditorActionsTest()
    {
        // The callbacks capture the fixture and read its fields when called, so a test can change
        // answerShown or documentsVisible after the actions are built.
        ActiveEditorActionsDependencies dependencies;
        dependencies.activeAnswerEditor = [this] { return answerShown ? &answer : nullptr; };
        dependencies.isDocumentInteractionVisible = [this] { return documentsVisible; };
        dependencies.activeInteractionPane = [this] { return harness.split->activeController(); };
        dependencies.saveActiveDocument = [this]() -> QCoro::Task<void> {
            ++documentSaves;
            co_return;
        };
        dependencies.clock = &clock;
        actions = std::make_unique<ActiveEditorActions>(std::move(dependencies));
        harness.openInActivePane(harness.writeNote(QStringLiteral("a.md"), "alpha\n"));
    }

    MkDocumentPaneController &pane() { return *harness.split->activeController(); }

    void edit()
    {
        pane().setInteractionMode(NoteInteractionMode::edit);
        mkPlaceCaretAtNoteStart(pane());
    }

    MkWorkspaceHarness harness;
    RecordingAnswerEditor answer;
    MkManualClock clock{*MkDateTime::local(2026, 3, 5, 9, 7)};
    bool answerShown = false;
    bool documentsVisible = true;
    int documentSaves = 0;
    // Declared last, so it is destroyed first, while the clock, harness and answer that its
    // callbacks use still exist.
    std::unique_ptr<ActiveEditorActions> actions;
};

TEST_F(ActiveEditorActionsTest, DateAndTimeAreInsertedInTheLocalZone)
{
    // The caret moves past each insertion, so the three pieces line up in front of "alpha". Month,
    // day and hour are padded to two digits.
    edit();
    actions->insertDate();
    actions->insertSymbol(QStringLiteral(" "));
    actions->insertTime();
    EXPECT_TRUE(pane().exportSource().startsWith(QStringLiteral("2026-03-05 09:07alpha")));
}

TEST_F(ActiveEditorActionsTest, InViewModeOnlyTheCommandsThatChangeNothingRun)
{
    mkPlaceCaretAtNoteStart(pane());
    actions->selectAll();
    EXPECT_TRUE(pane().hasSelection());
    // These three run with all the text selected, so a cut or delete that got through would empty
    // the note. The selection outlives them, as the successful cancelSelection below shows.
    actions->cutSelection();
    actions->deleteSelection();
    actions->insertSymbol(QStringLiteral("x"));
    EXPECT_TRUE(pane().exportSource().startsWith(QStringLiteral("alpha")));
    EXPECT_FALSE(pane().isDirty());
    EXPECT_TRUE(actions->cancelSelection());
    EXPECT_FALSE(pane().hasSelection());
}

TEST_F(ActiveEditorActionsTest, InsertingATableNeedsEditMode)
{
    EXPECT_FALSE(actions->invokeDocAction(MkDocActionId::insertTable));
    EXPECT_FALSE(pane().isDirty());
    edit();
    EXPECT_TRUE(actions->insertTable());
    EXPECT_TRUE(pane().exportSource().contains(QLatin1Char('|')));
}

TEST_F(ActiveEditorActionsTest, PastePlainTextGoesInWhileEditing)
{
    harness.clipboard.writeText(QStringLiteral("pasted "));
    // The clipboard is already filled here, so the unchanged note is due to view mode and not to a
    // lack of text.
    mkWaitFor(actions->pastePlainText());
    EXPECT_FALSE(pane().isDirty());
    edit();
    mkWaitFor(actions->paste());
    EXPECT_TRUE(pane().exportSource().startsWith(QStringLiteral("pasted alpha")));
}

TEST_F(ActiveEditorActionsTest, TheAnswerEditorTakesPrecedenceOverThePane)
{
    answerShown = true;
    answer.dirty = true;
    mkWaitFor(actions->paste());
    mkWaitFor(actions->save());
    actions->toggleInteractionMode();
    actions->scrollPage(1);
    actions->copySelection();
    // Five calls leave four entries: scrolling adds none, and copying arrives as a view command.
    // The pane's unchanged mode and the zero save count show that nothing reached the document as
    // well.
    EXPECT_EQ(answer.calls, (QStringList{QStringLiteral("paste"), QStringLiteral("save"),
                                         QStringLiteral("toggle"), QStringLiteral("command")}));
    EXPECT_EQ(documentSaves, 0);
    EXPECT_EQ(pane().interactionMode(), NoteInteractionMode::view);
    // Its actions are the Markdown type's.
    EXPECT_NE(actions->activeDocActions(), nullptr);
    EXPECT_FALSE(actions->invokeDocAction(MkDocActionId::insertTable));
}

TEST_F(ActiveEditorActionsTest, NothingHappensWhileNoDocumentCanBeReached)
{
    documentsVisible = false;
    // This goes to the pane directly and does put it in edit mode, so what follows fails because
    // of visibility alone.
    edit();
    EXPECT_FALSE(actions->isEditing());
    EXPECT_FALSE(actions->cancelSelection());
    EXPECT_EQ(actions->activeDocActions(), nullptr);
    EXPECT_EQ(actions->resolveDocAction(MkDocActionId::insertTable), nullptr);
    actions->insertSymbol(QStringLiteral("x"));
    mkWaitFor(actions->save());
    EXPECT_FALSE(pane().isDirty());
    EXPECT_EQ(documentSaves, 0);

    // The same actions object sees the change at once. The save is passed on although the pane has
    // no changes.
    documentsVisible = true;
    mkWaitFor(actions->save());
    EXPECT_EQ(documentSaves, 1);
}

} // namespace
