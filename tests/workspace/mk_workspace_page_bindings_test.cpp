/*
 * Pins down which target the undo and redo commands of the page bindings reach. An answer editor
 * is asked first, and the document pane steps when there is no editor or when the editor declines.
 * The fixture gives a real pane one undoable edit, while a fake editor records its calls, so the
 * pane's text shows whether the pane moved.
 */
#include "workspace/mk_workspace_page_bindings.h"

#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "workspace/mk_fake_review_answer_editor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WorkspacePageBindingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath("Note.md");
        ASSERT_TRUE(mkWriteTestFile(path, "Body\n"));
        mkWaitFor(pane.openMarkdownFileAtPath(path));
        pane.setInteractionMode(NoteInteractionMode::edit);
        mkTypeAtNoteStart(pane, "x");
        // Without a recorded undo step, a test that expects the pane to stay still would pass
        // whichever target was asked.
        ASSERT_TRUE(pane.canUndo());
    }

    // Undo counts as a change too, so the text tells whether the pane stepped.
    bool paneHasTheEdit() const { return pane.exportSource().startsWith("xBody"); }

    WorkspacePageBindings::Command undo(MkFakeReviewAnswerEditor *editor)
    {
        return WorkspacePageBindings::undoCommand([editor] { return editor; },
                                                  [this] { return &pane; });
    }

    WorkspacePageBindings::Command redo(MkFakeReviewAnswerEditor *editor)
    {
        return WorkspacePageBindings::redoCommand([editor] { return editor; },
                                                  [this] { return &pane; });
    }

    QTemporaryDir folder;
    MkEditorServices services;
    // Built from `services`, so it must be declared after it; members are destroyed in reverse
    // order and the pane goes first.
    MkDocumentPaneController pane{services};
    MkFakeReviewAnswerEditor answerEditor;
};

TEST_F(WorkspacePageBindingsTest, UndoAsksTheAnswerEditorFirst)
{
    undo(&answerEditor)();

    EXPECT_EQ(answerEditor.calls, QStringList{"undo"});
    EXPECT_TRUE(paneHasTheEdit()) << "the pane must not be asked when the answer editor handled it";
}

TEST_F(WorkspacePageBindingsTest, UndoFallsBackToThePaneWhenTheAnswerEditorLeavesIt)
{
    // The fake still records the call but declines it, so `calls` holds "undo" and the pane steps
    // as well.
    answerEditor.handlesHistory = false;

    undo(&answerEditor)();

    EXPECT_EQ(answerEditor.calls, QStringList{"undo"});
    EXPECT_FALSE(paneHasTheEdit());
    EXPECT_TRUE(pane.canRedo());
}

TEST_F(WorkspacePageBindingsTest, WithoutAnAnswerEditorThePaneUndoesAndRedoes)
{
    undo(nullptr)();
    EXPECT_FALSE(paneHasTheEdit());

    redo(nullptr)();
    EXPECT_TRUE(paneHasTheEdit());
    EXPECT_FALSE(pane.canRedo());
}

TEST_F(WorkspacePageBindingsTest, RedoAsksTheAnswerEditorFirstToo)
{
    // The pane needs something to redo; otherwise its text would stay the same wherever the redo
    // went.
    undo(nullptr)();

    redo(&answerEditor)();
    EXPECT_EQ(answerEditor.calls, QStringList{"redo"});
    EXPECT_FALSE(paneHasTheEdit());

    answerEditor.handlesHistory = false;
    redo(&answerEditor)();
    EXPECT_TRUE(paneHasTheEdit());
}

TEST_F(WorkspacePageBindingsTest, NothingToAskIsHarmless)
{
    // The first command gets no getters, the second gets getters that answer null. Neither may
    // disturb the pane's edit.
    WorkspacePageBindings::undoCommand({}, {})();
    WorkspacePageBindings::redoCommand([] { return nullptr; }, [] { return nullptr; })();
    EXPECT_TRUE(paneHasTheEdit());
}

} // namespace
