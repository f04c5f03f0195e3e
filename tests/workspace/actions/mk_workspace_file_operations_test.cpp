/*
 * Exercises WorkspaceFileActions on an on-disk folder: creating, deleting, restoring and revealing
 * entries, starting a new window and opening the log folder. The fixture wires the actions to
 * callbacks that either forward to a shared harness or record what was asked, so a test reads the
 * outcome from the disk, the active pane and the recorded lists. A dialog is answered by a handler
 * that must be armed before the action that opens the dialog is started. The disabled test at the
 * end is the body of a second process, which holds a lease while the parent tries to change the
 * same path.
 */
#include "workspace/actions/mk_workspace_file_actions.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/process_launcher/mk_process_launcher.h"
#include "platform/url_opener/mk_url_opener.h"
#include "ui/controls/mk_file_name_dialog.h"
#include "workspace/helpers/mk_delete_confirmation_dialog.h"
#include "workspace/helpers/mk_launch_task.h"
#include "workspace/support/mk_lease_holder_process.h"
#include "workspace/support/mk_temporary_storage_roots.h"
#include "workspace/support/mk_workspace_dialogs.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

// A file that cannot be opened yields a marker instead of empty bytes. Without it, a comparison
// with an empty QByteArray would pass for a note that was never created.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Answers the delete question; records the question and how many unsaved-changes questions
// came before it.
void answerDelete(bool confirm, QStringList *questions, const int *confirmationsSoFar = nullptr)
{
    // Arms the answer and returns at once; the lambda runs when the dialog appears. Both pointers
    // are kept until then, so what they point to must outlive the action under test.
    mkWhenDialogOpens<MkDeleteConfirmationDialog>(
        [confirm, questions, confirmationsSoFar](MkDeleteConfirmationDialog &dialog) {
            QString text;
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                // The question is found by its opening words, since the dialog may hold other
                // labels. If none matches, the text stays empty and the caller's comparison fails.
                if (label->text().startsWith(QStringLiteral("Delete \""))) {
                    text = label->text();
                }
            }
            if (confirmationsSoFar != nullptr) {
                // The counter is read when the dialog opens, not when the handler is armed. A
                // value of 1 here therefore shows that one unsaved-changes question had already
                // been asked.
                text += QStringLiteral(" after %1").arg(*confirmationsSoFar);
            }
            // Recorded before the click, while the dialog is still open.
            questions->append(dialog.windowTitle() + " | " + text);
            (confirm ? dialog.deleteButton() : dialog.cancelButton())->click();
        });
}

class WorkspaceFileOperationsTest : public testing::Test
{
protected:
    // The old value is read in the initialiser list, before the body overwrites the variable.
    // Pointing XDG_DATA_HOME at a temporary folder makes the home trash land there, so deletions
    // never reach the real trash of whoever runs the tests.
    WorkspaceFileOperationsTest() : savedDataHome(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        WorkspaceFileActionsDependencies dependencies;
        dependencies.viewModel = &harness.viewModel;
        dependencies.configStore = &harness.configStore;
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        dependencies.activePane = [this] { return harness.split->activeController(); };
        dependencies.confirmCloseIfDirty = [this](bool refresh) {
            return harness.openedNoteActions->confirmCloseIfDirty(refresh);
        };
        dependencies.openPath = [this](QString path) {
            return mkDiscardTaskResult(harness.documentActions->openPath(std::move(path)));
        };
        dependencies.openFileInNewTab = [this](QString path) {
            return harness.session->openFileInNewTab(std::move(path));
        };
        dependencies.showDocumentPage = [this] {
            // Counted as well as forwarded, so a test can check how often the page was asked for.
            ++documentPagesShown;
            harness.surface->showDocumentPage();
        };
        // The index is replaced by a log of text entries. The path is taken by value so that it
        // lives in the coroutine's own frame, and the co_return is what makes the body a
        // coroutine.
        dependencies.upsertPath = [this](QString path) -> QCoro::Task<void> {
            indexOperations.append("upsert " + path);
            co_return;
        };
        // The recursive flag becomes part of the entry, which lets a test tell the removal of a
        // folder from that of a single file.
        dependencies.removePath = [this](QString path, bool recursive) -> QCoro::Task<void> {
            indexOperations.append((recursive ? "remove recursively " : "remove ") + path);
            co_return;
        };
        dependencies.urlOpener = &urlOpener;
        dependencies.processLauncher = &launcher;
        dependencies.executablePath = [] { return QStringLiteral("/opt/mnemark/mnemark"); };
        // Read at each call, so a test can change logFolder after the actions have been built.
        dependencies.logDirectoryPath = [this] { return logFolder; };
        files = std::make_unique<WorkspaceFileActions>(std::move(dependencies));
        // Lists the root once, so the view model starts from a known folder.
        files->updateFileEntries(harness.root());
    }

    ~WorkspaceFileOperationsTest() override
    {
        // The child lets go of its lease before the rest of the fixture is torn down.
        leaseHolder.release();
        // qgetenv returns a null array for an unset variable and an empty one for a variable set
        // to nothing. Testing for null keeps the two apart, so the environment is put back as it
        // was.
        if (savedDataHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", savedDataHome);
        }
    }

    QString at(const QString &relative) const { return QDir(harness.root()).filePath(relative); }
    // A trash folder keeps the moved entries under "files", next to its own bookkeeping.
    QString trashed(const QString &name) const
    {
        return dataHome.filePath(QStringLiteral("Trash/files/") + name);
    }

    // Reads the view model, not the disk, so it shows whether an action also refreshed the
    // listing.
    QStringList listedNames() const
    {
        QStringList names;
        for (const WorkspaceFileEntry &entry : harness.viewModel.fileEntries()) {
            names.append(entry.name().toString());
        }
        return names;
    }

    MkDocumentPaneController *activePane() const { return harness.split->activeController(); }

    MkWorkspaceHarness harness;
    QTemporaryDir dataHome;
    QByteArray savedDataHome;
    MkTemporaryStorageRoots storage;
    MkFakeUrlOpener urlOpener;
    MkFakeProcessLauncher launcher;
    // No value means that the log folder is not known, which is how each test starts.
    std::optional<QString> logFolder;
    // Declared after the harness, the opener and the launcher, to which it holds pointers, so it
    // is destroyed before them.
    std::unique_ptr<WorkspaceFileActions> files;
    MkLeaseHolderProcess leaseHolder;
    QStringList messages;
    // Entries stay in call order, and tests compare the whole list, so an extra or misplaced index
    // call fails them.
    QStringList indexOperations;
    int documentPagesShown = 0;
};

TEST_F(WorkspaceFileOperationsTest, ANewNoteGetsMarkdownUnlessItsNameHasAnExtension)
{
    // Pairs of typed and created names. The dot that starts ".env" does not count as the start of
    // an extension, so ".md" is added; "a.b" has one and is left alone, Markdown or not.
    const QList<std::pair<QString, QString>> cases = {
        {"notes", "notes.md"}, {".env", ".env.md"}, {"notes.txt", "notes.txt"}, {"a.b", "a.b"}};
    QStringList offered;
    for (const auto &[typed, created] : cases) {
        mkAnswerFileName(typed, &offered);
        mkWaitFor(files->createFile(harness.root()));
        mkSettleEvents();
        EXPECT_EQ(readAll(at(created)), QByteArray()) << created.toStdString();
        ASSERT_NE(activePane(), nullptr);
        EXPECT_EQ(activePane()->filePath(), at(created)) << created.toStdString();
        EXPECT_EQ(activePane()->interactionMode(), NoteInteractionMode::edit);
        EXPECT_TRUE(listedNames().contains(created)) << created.toStdString();
    }
    // The record holds the title, the suggested name and the text of the confirming button.
    EXPECT_EQ(offered.constFirst(), QStringLiteral("New File | untitled.md | Create"));
    // Only Markdown notes go into the index.
    EXPECT_EQ(indexOperations, (QStringList{"upsert " + at("notes.md"), "upsert " + at(".env.md")}));
    // Once for each of the four cases, including the two that are not Markdown.
    EXPECT_EQ(documentPagesShown, 4);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
}

TEST_F(WorkspaceFileOperationsTest, ANewNoteCanOpenInANewTab)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("first.md")));
    mkAnswerFileName(QStringLiteral("second"));
    // The second argument asks for a new tab; "first.md" keeps its own, which gives two
    // controllers.
    mkWaitFor(files->createFile(harness.root(), true));
    mkSettleEvents();
    EXPECT_EQ(harness.documents.controllers().size(), 2);
    EXPECT_EQ(activePane()->filePath(), at("second.md"));
}

TEST_F(WorkspaceFileOperationsTest, ATakenNameKeepsTheFileAndOpensNothing)
{
    const QString existing = harness.writeNote(QStringLiteral("a.md"), "keep me\n");
    // The typed "a" becomes "a.md", so the clash is found only after the extension has been added.
    mkAnswerFileName(QStringLiteral("a"));
    mkWaitFor(files->createFile(harness.root()));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kFileExists});
    EXPECT_EQ(readAll(existing), QByteArray("keep me\n"));
    EXPECT_FALSE(activePane()->hasOpenedFile());
    EXPECT_TRUE(indexOperations.isEmpty());

    // Folder names get no extension: "sub" stays "sub".
    mkAnswerFileName(QStringLiteral("sub"));
    mkWaitFor(files->createFolder(harness.root()));
    EXPECT_TRUE(QFileInfo(at("sub")).isDir());
    EXPECT_TRUE(listedNames().contains(QStringLiteral("sub")));
    EXPECT_EQ(indexOperations, QStringList{"upsert " + at("sub")});
    // A folder may not take the name of a file either. The message differs from the one for a new
    // file.
    mkAnswerFileName(QStringLiteral("a.md"));
    mkWaitFor(files->createFolder(harness.root()));
    EXPECT_EQ(messages.constLast(), WorkspaceFileActions::kEntryExists);
    EXPECT_TRUE(QFileInfo(existing).isFile());
}

TEST_F(WorkspaceFileOperationsTest, ANameThatWouldLeaveTheFolderCreatesNothing)
{
    // The target lies one level below the root, so that "../x" would land in the root, where the
    // listing taken beforehand would give it away.
    const QString folder = at(QStringLiteral("inner"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList before = QDir(harness.root()).entryList(QDir::AllEntries | QDir::Hidden);
    for (const QString &name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("..")}) {
        // Cleared for each name, so that the first comparison can demand exactly one message.
        messages.clear();
        mkAnswerFileName(name);
        mkWaitFor(files->createFile(folder));
        EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kCreateFileFailed}) << name.toStdString();
        mkAnswerFileName(name);
        mkWaitFor(files->createFolder(folder));
        EXPECT_EQ(messages.constLast(), WorkspaceFileActions::kCreateFolderFailed)
            << name.toStdString();
    }
    // Hidden entries are included, or a stray dot file would go unnoticed.
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(QDir(harness.root()).entryList(QDir::AllEntries | QDir::Hidden), before);
    EXPECT_FALSE(activePane()->hasOpenedFile());
}

TEST_F(WorkspaceFileOperationsTest, ACancelledNameDialogCreatesNothing)
{
    mkWhenDialogOpens<FileNameDialog>([](FileNameDialog &dialog) { dialog.cancelButton()->click(); });
    mkWaitFor(files->createFile(harness.root()));
    // The second way to give no name: the dialog is answered with a null string.
    mkAnswerFileName(QString());
    mkWaitFor(files->createFolder(harness.root()));
    EXPECT_TRUE(QDir(harness.root()).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WorkspaceFileOperationsTest, DeletingAsksAndMovesTheFileToTheTrash)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "bytes\n");
    // The note was written after the constructor's listing. Without this refresh it might never
    // have been listed, and its absence further down would prove nothing.
    files->updateFileEntries(harness.root());
    QStringList questions;
    // First refused, then confirmed. The recorded list must hold the question twice, once for each
    // call.
    answerDelete(false, &questions);
    mkWaitFor(files->deletePath(note));
    EXPECT_TRUE(QFile::exists(note));

    answerDelete(true, &questions);
    mkWaitFor(files->deletePath(note));
    EXPECT_EQ(questions, (QStringList{"Delete | Delete \"a.md\"?", "Delete | Delete \"a.md\"?"}));
    EXPECT_FALSE(QFile::exists(note));
    EXPECT_EQ(readAll(trashed(QStringLiteral("a.md"))), QByteArray("bytes\n"));
    EXPECT_FALSE(listedNames().contains(QStringLiteral("a.md")));
    EXPECT_EQ(indexOperations, QStringList{"remove " + note});
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();

    // No answer is armed this time: a path that is already gone is expected to be reported without
    // a question.
    mkWaitFor(files->deletePath(note));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kFileNotFound});
}

TEST_F(WorkspaceFileOperationsTest, DeletingTheFolderOfTheDirtyActiveNoteAsksAboutItFirst)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"), "text\n");
    harness.openInActivePane(note);
    MkWorkspaceHarness::makeDirty(*activePane());
    // The answer to the unsaved-changes question, given in advance.
    harness.decisions = {NoteCloseDecision::discard};
    QStringList questions;
    answerDelete(true, &questions, &harness.confirmations);
    mkWaitFor(files->deletePath(at("sub")));
    mkSettleEvents();
    // "after 1" proves the order: the unsaved changes were settled before the delete question
    // appeared.
    EXPECT_EQ(questions, QStringList{"Delete | Delete \"sub\"? after 1"});
    EXPECT_FALSE(QFileInfo::exists(at("sub")));
    // The trash holds the bytes that were on disk; the discarded edits were not saved on the way.
    EXPECT_EQ(readAll(trashed(QStringLiteral("sub/a.md"))), QByteArray("text\n"));
    EXPECT_FALSE(activePane()->hasOpenedFile());
    EXPECT_EQ(indexOperations, QStringList{"remove recursively " + at("sub")});
}

TEST_F(WorkspaceFileOperationsTest, CancellingTheUnsavedChangesQuestionDeletesNothing)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"), "text\n");
    harness.openInActivePane(note);
    MkWorkspaceHarness::makeDirty(*activePane());
    harness.decisions = {NoteCloseDecision::cancel};
    // No delete answer is armed, because cancelling the first question must end the action before
    // the second one.
    mkWaitFor(files->deletePath(at("sub")));
    EXPECT_EQ(harness.confirmations, 1);
    EXPECT_TRUE(QFile::exists(note));
    EXPECT_TRUE(activePane()->hasOpenedFile());
}

TEST_F(WorkspaceFileOperationsTest, ATrashThatKeepsTheFileIsReported)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"));
    // A file where the trash keeps its files: nothing can be moved there.
    ASSERT_TRUE(QDir().mkpath(dataHome.filePath(QStringLiteral("Trash"))));
    QFile blocker(dataHome.filePath(QStringLiteral("Trash/files")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList questions;
    answerDelete(true, &questions);
    mkWaitFor(files->deletePath(note));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kTrashFailed});
    EXPECT_TRUE(QFile::exists(note));
    // The index entry must survive a failed move, since the note is still in its place.
    EXPECT_TRUE(indexOperations.isEmpty());
}

TEST_F(WorkspaceFileOperationsTest, ALeaseHeldByAnotherProcessChangesNothing)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "held\n");
    // The lease is taken by a separate process, so the refusal has to come from the lease between
    // processes and not from a lock inside this one.
    ASSERT_TRUE(leaseHolder.hold(note));
    QStringList questions;
    answerDelete(true, &questions);
    mkWaitFor(files->deletePath(note));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kDeleteFailed});
    EXPECT_EQ(readAll(note), QByteArray("held\n"));

    // A lease covers a path, not an existing file: "b.md" is held before anything has created it,
    // and creation must still fail.
    ASSERT_TRUE(leaseHolder.hold(at("b.md")));
    mkAnswerFileName(QStringLiteral("b"));
    mkWaitFor(files->createFile(harness.root()));
    EXPECT_EQ(messages.constLast(), WorkspaceFileActions::kCreateFileFailed);
    EXPECT_FALSE(QFile::exists(at("b.md")));
    EXPECT_FALSE(activePane()->hasOpenedFile());
}

TEST_F(WorkspaceFileOperationsTest, ASaveTemporaryFileIsRestoredOntoItsNote)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"), "old\n");
    // The note's name sits between the leading dot and ".mnemark_", so this file belongs to "a.md"
    // in the same folder.
    const QString temporary =
        harness.writeNote(QStringLiteral(".a.md.mnemark_123_456_1.tmp"), "restored\n");
    mkWaitFor(files->restoreSaveTemporaryFile(temporary));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u',').toStdString();
    EXPECT_EQ(readAll(note), QByteArray("restored\n"));
    EXPECT_FALSE(QFile::exists(temporary));
    // Only the note is indexed; the temporary file leaves no entry.
    EXPECT_EQ(indexOperations, QStringList{"upsert " + note});

    // A ".tmp" ending alone is not enough. This name lacks the rest of the pattern, so it is
    // reported as not found although it exists, and it is left untouched.
    const QString other = harness.writeNote(QStringLiteral("a.md.tmp"), "x");
    mkWaitFor(files->restoreSaveTemporaryFile(other));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kFileNotFound});
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(WorkspaceFileOperationsTest, RevealingOpensTheFolderOrTheOneAbove)
{
    const QString note = harness.writeNote(QStringLiteral("sub/a.md"));
    // A file opens its parent folder, a folder opens itself, and a missing path opens the folder
    // above it, even when that folder is missing too. None of the three gives a message.
    mkWaitFor(files->showInExplorer(note));
    mkWaitFor(files->showInExplorer(at("sub")));
    mkWaitFor(files->showInExplorer(at("gone/x.md")));
    EXPECT_EQ(urlOpener.openedUrls(),
              (QList<QUrl>{QUrl::fromLocalFile(at("sub")), QUrl::fromLocalFile(at("sub")),
                           QUrl::fromLocalFile(at("gone"))}));
    EXPECT_TRUE(messages.isEmpty());

    // From here on the opener fails, and the same call must end in a message.
    urlOpener.failWithError();
    mkWaitFor(files->showInExplorer(note));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kRevealFailed});
}

TEST_F(WorkspaceFileOperationsTest, ANewWindowStartsTheProgramWithThePath)
{
    // The space checks that the path reaches the program as one argument and is not split.
    const QString note = harness.writeNote(QStringLiteral("a b.md"));
    mkWaitFor(files->openInNewInstance(note));
    ASSERT_EQ(launcher.launches().size(), 1);
    EXPECT_EQ(launcher.launches().constFirst(),
              (MkFakeProcessLauncher::Launch{QStringLiteral("/opt/mnemark/mnemark"), {note}}));
    EXPECT_TRUE(messages.isEmpty());

    launcher.failWithError();
    mkWaitFor(files->openInNewInstance(note));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kNewWindowFailed});
}

TEST_F(WorkspaceFileOperationsTest, TheLogFolderIsCreatedAndRevealedWhenItIsKnown)
{
    mkWaitFor(files->openLogFolder());
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kLogFolderUnavailable});
    // A known but empty path counts as unavailable too, hence the second message.
    logFolder = QString();
    mkWaitFor(files->openLogFolder());
    EXPECT_EQ(messages.size(), 2);

    // Neither "logs" nor "deep" exists, so the whole chain has to be created.
    logFolder = harness.outside() + QStringLiteral("/logs/deep");
    mkWaitFor(files->openLogFolder());
    mkSettleEvents();
    EXPECT_TRUE(QFileInfo(*logFolder).isDir());
    // Exactly one URL: the two earlier calls opened nothing.
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl::fromLocalFile(*logFolder)});

    // A file in the way of the folder.
    QFile blocker(harness.outside() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    logFolder = harness.outside() + QStringLiteral("/blocked/logs");
    mkWaitFor(files->openLogFolder());
    EXPECT_EQ(messages.constLast(), WorkspaceFileActions::kLogFolderCreateFailed);
}

// Run as a child process by ALeaseHeldByAnotherProcessChangesNothing: holds the lease of one
// path until its standard input closes.
TEST(MkLeaseHolderChild, DISABLED_Hold)
{
    const QString path = qEnvironmentVariable("MK_LEASE_HOLDER_PATH");
    const QString locks = qEnvironmentVariable("MK_LEASE_HOLDER_LOCKS");
    // Stops a run that was started without the variable, before a lease is taken on an empty path.
    ASSERT_FALSE(path.isEmpty());
    const QList<MkCrossProcessLeaseResource> resources = {
        MkCrossProcessLeaseResource::path(path, MkPathRules::host(), locks)};
    // The lease lasts as long as the callback runs, so blocking inside it is what keeps the path
    // held.
    MkCrossProcessLeaseService::instance().withLeasesSync(
        resources,
        [] {
            // endl flushes as well. Output to a pipe is buffered, and a parent waiting for this
            // word would otherwise not see it while the child blocks below.
            std::cout << "held" << std::endl;
            std::string line;
            // Lines that arrive are ignored; only the end of the input ends the loop and frees the
            // lease.
            while (std::getline(std::cin, line)) {
            }
        },
        std::chrono::milliseconds(5000));
}

} // namespace
