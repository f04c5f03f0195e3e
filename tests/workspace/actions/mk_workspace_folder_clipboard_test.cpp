/*
 * Exercises copy, cut and paste of files and folders through WorkspaceFileActions. A test puts a
 * path on the clipboard with copyPath or cutPath, pastes it, and then compares the disk, the
 * listing, the clipboard state and the ordered log of index operations. The fixture replaces the
 * step that copies one file's contents with one that fails a set number of times for chosen names,
 * which is how the failure dialog is brought up. One test starts two processes of this same
 * program that compete for a free name; the disabled test at the end is what they run.
 */
#include "workspace/actions/mk_workspace_file_actions.h"

#include "config/mk_app_config_store.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "workspace/helpers/mk_copy_file_failure_dialog.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel_model.h"
#include "workspace/support/mk_file_actions_harness.h"
#include "workspace/support/mk_workspace_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

// Answers the copy-failure question with the button chosen by `pick`; records what it showed
// as "title | message | buttons".
void answerCopyFailure(std::function<QPushButton *(MkCopyFileFailureDialog &)> pick,
                       QStringList *shown = nullptr)
{
    // Armed before the paste and run when the dialog appears. Both captures are copies, so `pick`
    // may be a temporary, but the list behind `shown` must still exist by then.
    mkWhenDialogOpens<MkCopyFileFailureDialog>([pick, shown](MkCopyFileFailureDialog &dialog) {
        if (shown != nullptr) {
            QString message;
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                if (label->text().startsWith(QStringLiteral("Could not copy \""))) {
                    message = label->text();
                }
            }
            // The order is fixed here and says nothing about how the dialog lays its buttons out.
            const QStringList buttons = {
                dialog.cancelButton()->text(), dialog.skipAllButton()->text(),
                dialog.skipButton()->text(), dialog.retryButton()->text()};
            shown->append(dialog.windowTitle() + " | " + message + " | " + buttons.join(u','));
        }
        // The click comes last, so the texts are read while the dialog is still open.
        pick(dialog)->click();
    });
}

class WorkspaceFolderClipboardTest : public testing::Test, protected MkFileActionsHarness
{
protected:
    // The hook is handed to the base class before `failures` and `copied` are constructed. It only
    // installs the callback; the callback is what touches them, once a paste runs.
    WorkspaceFolderClipboardTest()
        : MkFileActionsHarness([this](WorkspaceFileActionsDependencies &dependencies) {
              // Files named in `failures` fail that many more times before they copy.
              dependencies.copyFileContents = [this](const QString &source,
                                                     const QString &destination) {
                // Failures are keyed by the bare file name, so files of the same name in different
                // folders share one count.
                const QString name = QFileInfo(source).fileName();
                // value() gives 0 for a name that is not listed and does not insert it, so other
                // files copy normally.
                if (failures.value(name) > 0) {
                    // Lowered before the throw: with a count of 1 the first attempt fails, and a
                    // retry of the same file finds 0 and goes through.
                    --failures[name];
                    throw MkFileSystemException(QStringLiteral("Disk says no"), source);
                }
                // The destination can already exist as an empty file that reserves the name, and
                // QFile::copy refuses to overwrite, so it is removed first.
                QFile::remove(destination);
                if (!QFile::copy(source, destination)) {
                    throw MkFileSystemException(QStringLiteral("Could not copy"), source);
                }
                // Reached only on success, so `copied` lists finished files and not attempts.
                copied.append(name);
            };
          })
    {
    }

    // Waits for the paste and then lets pending events run, so the checks that follow see the
    // settled state.
    void paste(const QString &folder)
    {
        mkWaitFor(files->pasteIntoDirectory(folder));
        mkSettleEvents();
    }

    // No value means that the clipboard is empty.
    std::optional<MkFolderClipboardOperation> clipboardOperation() const
    {
        return harness.viewModel.folderPanelModel().clipboardOperation();
    }

    QHash<QString, int> failures;
    QStringList copied;
};

TEST_F(WorkspaceFolderClipboardTest, PastedCopiesTakeTheFirstFreeName)
{
    struct Case
    {
        QString name;
        bool folder;
        // The names expected from pasting the same entry again and again, in that order.
        QStringList pasted;
    };
    // The word goes before the last extension, so "archive.tar.gz" becomes "archive.tar copy.gz".
    // Folders have no extension, and a leading dot does not start one, so "my.folder" and
    // ".gitignore" get it at the end.
    const QList<Case> cases = {
        {QStringLiteral("a.md"), false, {QStringLiteral("a copy.md"), QStringLiteral("a copy 2.md")}},
        {QStringLiteral("my.folder"), true, {QStringLiteral("my.folder copy")}},
        {QStringLiteral("README"), false, {QStringLiteral("README copy")}},
        {QStringLiteral(".gitignore"), false, {QStringLiteral(".gitignore copy")}},
        {QStringLiteral("archive.tar.gz"), false, {QStringLiteral("archive.tar copy.gz")}},
    };
    for (const Case &c : cases) {
        const QString source = c.folder ? harness.writeNote(c.name + QStringLiteral("/inner.md"), "in\n")
                                        : harness.writeNote(c.name, "bytes\n");
        const QString entry = at(c.name);
        // Copied once for all of the pastes below. "a copy 2.md" comes about only because "a
        // copy.md" from the first paste is still there.
        files->copyPath(entry);
        for (const QString &expected : c.pasted) {
            // Emptied before each paste, so that the comparison covers this paste alone.
            indexOperations.clear();
            paste(harness.root());
            const QString copy = at(expected);
            if (c.folder) {
                EXPECT_EQ(mkReadTestFile(copy + QStringLiteral("/inner.md")), QByteArray("in\n"))
                    << expected.toStdString();
                // A pasted folder is synchronised as a whole, whereas a single file is upserted.
                EXPECT_EQ(indexOperations, QStringList{"sync " + copy});
            } else {
                EXPECT_EQ(mkReadTestFile(copy), QByteArray("bytes\n")) << expected.toStdString();
                EXPECT_EQ(indexOperations, QStringList{"upsert " + copy});
            }
            EXPECT_TRUE(listedNames().contains(expected)) << expected.toStdString();
            // A copy stays on the clipboard for the next paste.
            EXPECT_EQ(clipboardOperation(), MkFolderClipboardOperation::copy);
        }
        EXPECT_TRUE(QFileInfo::exists(source));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

TEST_F(WorkspaceFolderClipboardTest, ACutIntoItsOwnFolderOnlyEmptiesTheClipboard)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"), "a\n");
    files->cutPath(note);
    EXPECT_EQ(clipboardOperation(), MkFolderClipboardOperation::cut);
    // The file already lies in the target folder, so nothing is moved, and no "a copy.md" appears
    // as it would after a copy.
    paste(at("sub"));
    EXPECT_EQ(clipboardOperation(), std::nullopt);
    EXPECT_EQ(QDir(at("sub")).entryList(QDir::Files), QStringList{"a.md"});
    EXPECT_TRUE(indexOperations.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WorkspaceFolderClipboardTest, ACutOntoATakenNameMovesToACopyNameAndTheOpenTabFollows)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"), "moving\n");
    // The root already has an "a.md", so the moved note must give way and take the copy name.
    const QString taken = harness.writeNote(QStringLiteral("a.md"), "stays\n");
    harness.openInActivePane(note);
    files->cutPath(note);
    paste(harness.root());
    EXPECT_FALSE(QFileInfo::exists(note));
    EXPECT_EQ(mkReadTestFile(taken), QByteArray("stays\n"));
    EXPECT_EQ(mkReadTestFile(at("a copy.md")), QByteArray("moving\n"));
    // The tab was open on the old path and must now point to the new one, or a later save would go
    // to a file that has moved.
    EXPECT_EQ(activePane()->filePath(), at("a copy.md"));
    EXPECT_EQ(clipboardOperation(), std::nullopt);
    // The old path leaves the index before the new one enters it.
    EXPECT_EQ(indexOperations, (QStringList{"remove " + note, "upsert " + at("a copy.md")}));
    EXPECT_TRUE(listedNames().contains(QStringLiteral("a copy.md")));

    // A folder moves whole, and is removed recursively before its new place is synchronised.
    harness.writeNote(QStringLiteral("sub/deep/b.md"));
    indexOperations.clear();
    files->cutPath(at("sub/deep"));
    // "deep" is free in the root, so this time the name is kept.
    paste(harness.root());
    EXPECT_TRUE(QFileInfo::exists(at("deep/b.md")));
    EXPECT_EQ(indexOperations,
              (QStringList{"remove recursively " + at("sub/deep"), "sync " + at("deep")}));
}

TEST_F(WorkspaceFolderClipboardTest, KeepingTheUnsavedChangesOfACutNoteMovesNothing)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"));
    harness.openInActivePane(note);
    MkWorkspaceHarness::makeDirty(*activePane());
    // The answer means that the user wants to go on editing, so the paste has to stop before the
    // file is touched.
    harness.decisions = {NoteCloseDecision::cancel};
    files->cutPath(note);
    paste(harness.root());
    EXPECT_TRUE(QFileInfo::exists(note));
    // The cut stays on the clipboard, so the same paste can be tried again once the note is
    // settled.
    EXPECT_EQ(clipboardOperation(), MkFolderClipboardOperation::cut);
    EXPECT_EQ(activePane()->filePath(), note);
}

TEST_F(WorkspaceFolderClipboardTest, AFolderIsNeverPastedIntoItself)
{
    harness.writeNote(QStringLiteral("sub/deep/b.md"));
    // "link" leads back to "sub". Comparing the paths as text would miss "link" and "link/deep",
    // so the targets must be resolved first.
    ASSERT_TRUE(QFile::link(at("sub"), at("link")));
    // Two modes with four targets each: all eight pastes must be refused.
    for (const bool cut : {false, true}) {
        cut ? files->cutPath(at("sub")) : files->copyPath(at("sub"));
        for (const QString &target : {at("sub"), at("sub/deep"), at("link"), at("link/deep")}) {
            messages.clear();
            paste(target);
            EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kPasteIntoItself})
                << target.toStdString();
            // The refusal leaves the clipboard as it was, so the user can choose another folder.
            EXPECT_EQ(clipboardOperation(),
                      cut ? MkFolderClipboardOperation::cut : MkFolderClipboardOperation::copy);
        }
    }
    EXPECT_EQ(QDir(at("sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"deep"});
    EXPECT_TRUE(indexOperations.isEmpty());
}

TEST_F(WorkspaceFolderClipboardTest, AMissingFolderOrSourceIsReported)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"));
    files->copyPath(note);
    // A missing target says nothing about the source, so the clipboard keeps it.
    paste(at("gone"));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kFolderNotFound});
    EXPECT_EQ(clipboardOperation(), MkFolderClipboardOperation::copy);

    // Here the source itself is gone. Nothing is left to paste, so the clipboard is emptied along
    // with the message.
    ASSERT_TRUE(QFile::remove(note));
    paste(harness.root());
    EXPECT_EQ(messages.constLast(), WorkspaceFileActions::kFileNotFound);
    EXPECT_EQ(clipboardOperation(), std::nullopt);

    // A missing path is already refused when it is copied, and does not get onto the clipboard.
    files->copyPath(at("missing.md"));
    EXPECT_EQ(messages.constLast(), WorkspaceFileActions::kFileNotFound);
    EXPECT_EQ(clipboardOperation(), std::nullopt);
    EXPECT_TRUE(indexOperations.isEmpty());
}

TEST_F(WorkspaceFolderClipboardTest, SkipAllAtTheFirstFailureAsksNoMoreAndCountsEveryFile)
{
    for (const char *name : {"a.md", "b.md", "c.md", "d.md", "e.md"}) {
        harness.writeNote(QStringLiteral("sub/") + name);
    }
    // Three of the five files fail once each. One dialog answers for all of them: the first
    // failure brings it up, and the other two are skipped silently but still counted, which makes
    // 3.
    failures = {{"a.md", 1}, {"c.md", 1}, {"e.md", 1}};
    QStringList shown;
    answerCopyFailure([](MkCopyFileFailureDialog &dialog) { return dialog.skipAllButton(); },
                      &shown);
    files->copyPath(at("sub"));
    paste(harness.root());
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(messages, QStringList{"Copy finished with 3 skipped files"});
    QStringList copiedNames = QDir(at("sub copy")).entryList(QDir::Files);
    // The files after a skipped one are still copied, and a skipped file leaves no empty entry
    // behind.
    EXPECT_EQ(copiedNames, (QStringList{"b.md", "d.md"}));
    EXPECT_EQ(indexOperations, QStringList{"sync " + at("sub copy")});
}

TEST_F(WorkspaceFolderClipboardTest, SkipAsksAboutTheFileAndCountsIt)
{
    harness.writeNote(QStringLiteral("sub/a.md"));
    harness.writeNote(QStringLiteral("sub/b.md"));
    failures = {{"b.md", 1}};
    QStringList shown;
    answerCopyFailure([](MkCopyFileFailureDialog &dialog) { return dialog.skipButton(); }, &shown);
    files->copyPath(at("sub"));
    paste(harness.root());
    // The reason below the file name is the text of the exception thrown by the replaced copy
    // step.
    EXPECT_EQ(shown, QStringList{"Could not copy file | Could not copy \"b.md\".\n\nDisk says no | "
                                 "Cancel,Skip All,Skip,Retry"});
    // One skipped file takes the singular, unlike the "3 skipped files" that follow a Skip All.
    EXPECT_EQ(messages, QStringList{"Copy finished with 1 skipped file"});
    EXPECT_EQ(QDir(at("sub copy")).entryList(QDir::Files), QStringList{"a.md"});
}

TEST_F(WorkspaceFolderClipboardTest, RetryCopiesTheFileOnceTheStepRecovers)
{
    const QString note = harness.writeNote(QStringLiteral("b.md"), "bee\n");
    // One failure only: the first attempt uses it up, so the retry succeeds and the dialog does
    // not return.
    failures = {{"b.md", 1}};
    answerCopyFailure([](MkCopyFileFailureDialog &dialog) { return dialog.retryButton(); });
    files->copyPath(note);
    paste(harness.root());
    EXPECT_EQ(mkReadTestFile(at("b copy.md")), QByteArray("bee\n"));
    // A single entry, because the failed attempt is not recorded.
    EXPECT_EQ(copied, QStringList{"b.md"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

TEST_F(WorkspaceFolderClipboardTest, CancelKeepsThePartialCopyListedAndIndexed)
{
    harness.writeNote(QStringLiteral("sub/a.md"));
    harness.writeNote(QStringLiteral("sub/b.md"));
    harness.writeNote(QStringLiteral("sub/c.md"));
    failures = {{"b.md", 1}};
    answerCopyFailure([](MkCopyFileFailureDialog &dialog) { return dialog.cancelButton(); });
    files->copyPath(at("sub"));
    paste(harness.root());
    // The user chose to cancel, so no summary or error follows.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
    EXPECT_TRUE(QFileInfo(at("sub copy")).isDir());
    EXPECT_TRUE(listedNames().contains(QStringLiteral("sub copy")));
    // The partial folder is on disk, so the index has to learn about it just as after a full copy.
    EXPECT_EQ(indexOperations, QStringList{"sync " + at("sub copy")});
    // What was copied before the failed file is there; the copy stopped at it.
    EXPECT_FALSE(copied.contains(QStringLiteral("b.md")));
    EXPECT_FALSE(QFileInfo::exists(at("sub copy/b.md")));
    // The order in which the folder is walked is not relied on: "a.md", "c.md", both or neither
    // may come before "b.md". Sorting makes the record comparable with entryList, which sorts by
    // name.
    copied.sort();
    EXPECT_EQ(QDir(at("sub copy")).entryList(QDir::Files), copied);
    EXPECT_EQ(clipboardOperation(), MkFolderClipboardOperation::copy);
}

TEST_F(WorkspaceFolderClipboardTest, AGonePageCancelsACopyWithoutAsking)
{
    const QString note = harness.writeNote(QStringLiteral("b.md"));
    failures = {{"b.md", 1}};
    // Stands for a page that has gone away while the paste runs. No dialog answer is armed,
    // because the failure must count as a cancel without a question.
    harness.mounted = false;
    files->copyPath(note);
    paste(harness.root());
    harness.mounted = true;
    // The reserved file stays, empty, listed and indexed.
    EXPECT_EQ(mkReadTestFile(at("b copy.md")), QByteArray());
    EXPECT_EQ(indexOperations, QStringList{"upsert " + at("b copy.md")});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

TEST_F(WorkspaceFolderClipboardTest, ALinkBackToTheCopiedFolderIsSkippedAndCounted)
{
    harness.writeNote(QStringLiteral("sub/a.md"));
    harness.writeNote(QStringLiteral("sub/inner/b.md"));
    // Following this link would copy "sub" into itself without end.
    ASSERT_TRUE(QFile::link(at("sub"), at("sub/inner/loop")));
    // The root contains "sub", so this link leads back to the copied folder by way of its parent.
    ASSERT_TRUE(QFile::link(harness.root(), at("sub/up")));
    harness.writeOutside(QStringLiteral("o.md"));
    ASSERT_TRUE(QFile::link(harness.outside(), at("sub/out")));
    files->copyPath(at("sub"));
    paste(harness.root());
    EXPECT_TRUE(QFileInfo::exists(at("sub copy/a.md")));
    EXPECT_TRUE(QFileInfo::exists(at("sub copy/inner/b.md")));
    EXPECT_FALSE(QFileInfo::exists(at("sub copy/inner/loop")));
    EXPECT_FALSE(QFileInfo::exists(at("sub copy/up")));
    // A link elsewhere is followed.
    EXPECT_TRUE(QFileInfo(at("sub copy/out/o.md")).isFile());
    // "loop" and "up" make the 2; "out" was followed and does not count.
    EXPECT_EQ(messages, QStringList{"Copy finished with 2 skipped files"});
}

// Two processes of the program paste the same note into one folder at the same moment.
TEST_F(WorkspaceFolderClipboardTest, TwoProcessesPastingAtOnceTakeDifferentNames)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "shared\n");
    // QProcess cannot be copied, so the list holds shared pointers.
    QList<std::shared_ptr<QProcess>> children;
    for (int index = 0; index < 2; ++index) {
        auto child = std::make_shared<QProcess>();
        // The children start from the parent's own environment, with just the two paths added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MK_PASTE_SOURCE"), note);
        environment.insert(QStringLiteral("MK_PASTE_FOLDER"), harness.root());
        child->setProcessEnvironment(environment);
        // Errors from a child show up in the parent's error output, while its standard output
        // stays readable for the handshake below.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program starts itself. The filter narrows the run to the one child test, which is
        // disabled and so needs the extra flag to run at all.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=MkFolderPasteChild.DISABLED_Paste")});
        ASSERT_TRUE(child->waitForStarted(10000));
        children.append(child);
    }
    // Both children must be ready before either is released. Otherwise the time one needs to start
    // could let the other finish first, and they would not compete.
    for (const std::shared_ptr<QProcess> &child : children) {
        QByteArray output;
        // The word may arrive in pieces, so the output is gathered until it is complete; the loop
        // also ends when nothing new comes within the time limit.
        while (!output.contains("ready") && child->waitForReadyRead(20000)) {
            output += child->readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("ready")) << output.toStdString();
    }
    for (const std::shared_ptr<QProcess> &child : children) {
        child->write("go\n");
        // Queued after the line, so the child first reads "go" and then the end of its input.
        child->closeWriteChannel();
    }
    for (const std::shared_ptr<QProcess> &child : children) {
        ASSERT_TRUE(child->waitForFinished(30000));
        // A failed check inside a child reaches this test only through its exit code.
        EXPECT_EQ(child->exitCode(), 0);
    }
    EXPECT_EQ(mkReadTestFile(note), QByteArray("shared\n"));
    // Which child gets which name is left open; both must exist with the full contents, and no
    // third may appear.
    EXPECT_EQ(mkReadTestFile(at("a copy.md")), QByteArray("shared\n"));
    EXPECT_EQ(mkReadTestFile(at("a copy 2.md")), QByteArray("shared\n"));
    EXPECT_FALSE(QFileInfo::exists(at("a copy 3.md")));
}

// Run as a child process by TwoProcessesPastingAtOnceTakeDifferentNames: copies one note and
// pastes it into a folder once told to go on its standard input.
TEST(MkFolderPasteChild, DISABLED_Paste)
{
    const QString source = qEnvironmentVariable("MK_PASTE_SOURCE");
    const QString folder = qEnvironmentVariable("MK_PASTE_FOLDER");
    // Fails a run started by hand without the variables, before anything is pasted.
    ASSERT_FALSE(source.isEmpty());
    // Each child has its own configuration folder, so the two compete only for the pasted name.
    QTemporaryDir configuration;
    MkWorkspaceViewModel viewModel;
    MkAppConfigStore configStore(MkAppConfigLocations::fixed(configuration.filePath("exe"),
                                                             configuration.filePath("config")));
    QStringList messages;
    WorkspaceFileActionsDependencies dependencies;
    dependencies.viewModel = &viewModel;
    dependencies.configStore = &configStore;
    dependencies.showMessage = [&messages](const QString &message) { messages.append(message); };
    WorkspaceFileActions files(std::move(dependencies));
    // Done before reporting ready, so that only the paste itself is left once the signal comes.
    files.copyPath(source);
    // endl flushes the word through the pipe; the parent waits for it before it sends the signal.
    std::cout << "ready" << std::endl;
    std::string line;
    // Blocks until the parent writes its line or closes the input.
    std::getline(std::cin, line);
    mkWaitFor(files.pasteIntoDirectory(folder));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

} // namespace
