/*
 * Renames files and folders through the file actions, with the name dialog answered by the test.
 * Each rename is judged by the files on disk, the open pane, the messages and the recorded index
 * operations. The refused cases matter as much as the successful ones: a taken name, a path out of
 * the folder, a vanished source, a lease held elsewhere or a cancelled close must leave the
 * entries as they were.
 */
#include "workspace/actions/mk_workspace_file_actions.h"

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "workspace/support/mk_file_actions_harness.h"
#include "workspace/support/mk_lease_holder_process.h"
#include "workspace/support/mk_workspace_dialogs.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

#include <gtest/gtest.h>

namespace {

class WorkspaceRenameTest : public testing::Test, protected MkFileActionsHarness
{
protected:
    // Arranges the dialog's answer first, because renamePath does not finish until the dialog is
    // closed. If offered is given, it receives what the dialog showed.
    void rename(const QString &path, const QString &newName, QStringList *offered = nullptr)
    {
        mkAnswerFileName(newName, offered);
        mkWaitFor(files->renamePath(path));
        mkSettleEvents();
    }
};

TEST_F(WorkspaceRenameTest, AFolderWithAnOpenNoteIsRenamedAndTheNoteFollows)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"), "alpha\n");
    harness.openInActivePane(note);
    QStringList offered;
    rename(at("sub"), QStringLiteral("notes"), &offered);
    EXPECT_EQ(offered, QStringList{"Rename | sub | Rename"});
    EXPECT_FALSE(QFileInfo::exists(at("sub")));
    EXPECT_EQ(mkReadTestFile(at("notes/a.md")), QByteArray("alpha\n"));
    EXPECT_EQ(activePane()->filePath(), at("notes/a.md"));
    EXPECT_TRUE(listedNames().contains(QStringLiteral("notes")));
    EXPECT_FALSE(listedNames().contains(QStringLiteral("sub")));
    // A folder is taken out of the index with all its content and then synced under the new name.
    // The single file below uses remove and upsert instead.
    EXPECT_EQ(indexOperations,
              (QStringList{"remove recursively " + at("sub"), "sync " + at("notes")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

TEST_F(WorkspaceRenameTest, AFileIsRemovedFromTheIndexThenUpserted)
{
    const QString note = harness.writeNote(QStringLiteral("x.md"), "ex\n");
    rename(note, QStringLiteral("y.md"));
    EXPECT_EQ(mkReadTestFile(at("y.md")), QByteArray("ex\n"));
    EXPECT_FALSE(QFileInfo::exists(note));
    EXPECT_EQ(indexOperations, (QStringList{"remove " + note, "upsert " + at("y.md")}));
}

TEST_F(WorkspaceRenameTest, TheSameNameOrACancelChangesNothing)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"));
    // Three ways of changing nothing: the same name, the cancel button and, last, an empty name.
    rename(note, QStringLiteral("a.md"));
    mkWhenDialogOpens<FileNameDialog>([](FileNameDialog &dialog) { dialog.cancelButton()->click(); });
    mkWaitFor(files->renamePath(note));
    rename(note, QString());
    EXPECT_TRUE(QFileInfo::exists(note));
    EXPECT_TRUE(indexOperations.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

TEST_F(WorkspaceRenameTest, RefusedRenamesKeepBothEntries)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "a\n");
    const QString other = harness.writeNote(QStringLiteral("b.md"), "b\n");
    struct Case
    {
        QString name;
        QString message;
    };
    const QList<Case> cases = {
        {QStringLiteral("b.md"), WorkspaceFileActions::kFileExists},
        // A name that would leave the folder.
        {QStringLiteral("../x.md"), WorkspaceFileActions::kRenameFailed},
        {QStringLiteral("sub/x.md"), WorkspaceFileActions::kRenameFailed},
        {QStringLiteral(".."), WorkspaceFileActions::kRenameFailed},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so exactly one message has to come from each refusal.
        messages.clear();
        rename(note, c.name);
        EXPECT_EQ(messages, QStringList{c.message}) << c.name.toStdString();
    }
    EXPECT_EQ(mkReadTestFile(note), QByteArray("a\n"));
    EXPECT_EQ(mkReadTestFile(other), QByteArray("b\n"));
    EXPECT_FALSE(QFileInfo::exists(harness.outside() + QStringLiteral("/../x.md")));
    // This is where ../x.md would end up, next to the workspace root.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(harness.root()).path() + QStringLiteral("/x.md")));
    EXPECT_TRUE(indexOperations.isEmpty());
}

TEST_F(WorkspaceRenameTest, ASourceGoneBeforeOrDuringTheDialogIsNotFound)
{
    // No answer is arranged here: a source that is missing from the start must be reported without
    // a dialog.
    mkWaitFor(files->renamePath(at("missing.md")));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kFileNotFound});

    const QString note = harness.writeNote(QStringLiteral("a.md"));
    mkWhenDialogOpens<FileNameDialog>([note](FileNameDialog &dialog) {
        // The file disappears while the dialog is open, so the check made before the dialog is not
        // enough and the source must be looked at again after it.
        QFile::remove(note);
        dialog.nameField()->setText(QStringLiteral("b.md"));
        dialog.confirmButton()->click();
    });
    mkWaitFor(files->renamePath(note));
    EXPECT_EQ(messages, (QStringList{WorkspaceFileActions::kFileNotFound,
                                     WorkspaceFileActions::kFileNotFound}));
    EXPECT_FALSE(QFileInfo::exists(at("b.md")));
}

TEST_F(WorkspaceRenameTest, ALeaseHeldByAnotherProcessRenamesNothing)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "held\n");
    MkLeaseHolderProcess holder;
    // The lease is on the new name, not on the note itself, so the target has to be free as well.
    ASSERT_TRUE(holder.hold(at("b.md")));
    rename(note, QStringLiteral("b.md"));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kRenameFailed});
    EXPECT_EQ(mkReadTestFile(note), QByteArray("held\n"));
    EXPECT_FALSE(QFileInfo::exists(at("b.md")));
}

TEST_F(WorkspaceRenameTest, KeepingTheUnsavedChangesOfANoteInsideRenamesNothing)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"));
    harness.openInActivePane(note);
    MkWorkspaceHarness::makeDirty(*activePane());
    // Cancelling the question about unsaved changes must end the rename before a name is asked
    // for.
    harness.decisions = {NoteCloseDecision::cancel};
    auto asked = std::make_shared<bool>(false);
    QPointer<QTimer> watch = mkWhenDialogOpens<FileNameDialog>([asked](FileNameDialog &dialog) {
        *asked = true;
        dialog.cancelButton()->click();
    });
    mkWaitFor(files->renamePath(at("sub")));
    // The dialog is expected never to open, so the watcher is still waiting and has to be removed
    // by hand.
    delete watch.data();
    EXPECT_FALSE(*asked);
    EXPECT_EQ(harness.confirmations, 1);
    EXPECT_TRUE(QFileInfo(at("sub")).isDir());
    EXPECT_EQ(activePane()->filePath(), note);
    EXPECT_TRUE(activePane()->isDirty());
}

TEST_F(WorkspaceRenameTest, DiscardedChangesAreGoneFromTheRenamedNote)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"), "kept on disk\n");
    harness.openInActivePane(note);
    MkWorkspaceHarness::makeDirty(*activePane());
    harness.decisions = {NoteCloseDecision::discard};
    rename(at("sub"), QStringLiteral("notes"));
    EXPECT_EQ(activePane()->filePath(), at("notes/a.md"));
    EXPECT_FALSE(activePane()->isDirty());
    // The source comes back from disk without the edit. It is exported without the final line
    // break that the file has.
    EXPECT_EQ(activePane()->exportSource(), QStringLiteral("kept on disk"));
}

} // namespace
