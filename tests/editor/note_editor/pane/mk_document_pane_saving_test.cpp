/*
 * Checks how a document pane saves: in place, under a new name, while other work is running and
 * when replacing the file fails. Most tests open a real file in a temporary folder, type in front
 * of its text, capture a save attempt and save it, then compare the bytes on disk with the state
 * of the pane. An attempt holds the source, revision and document identity at the moment of
 * capture, so a test can change the pane between capture and write. Scripted backings and held
 * dialogs stop a save halfway. A derived fixture counts parser runs to show when the semantics of
 * one revision are reused.
 */
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_scripted_document_backing.h"
#include "editor/note_editor/mk_started_task.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "srs/cards/mk_card_parser.h"
#include "todo/mk_todo_parser.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QCoroFuture>

#include <gtest/gtest.h>

namespace {

using SaveSnapshot = MkDocumentBackingSnapshot;

// File dialogs whose save dialog stays open until the test answers it.
class MkHeldSaveDialogs : public MkFakeFileDialogs
{
public:
    // Records the request, then suspends on the future of a new promise until answer() finishes
    // it.
    QCoro::Task<std::optional<QString>> saveFile(MkSaveFileRequest request) override
    {
        saveRequests.append(request);
        m_open = std::make_shared<QPromise<void>>();
        m_open->start();
        // The future is kept in the coroutine's own frame, because answer() empties m_open before
        // it finishes the promise.
        const QFuture<void> answered = m_open->future();
        co_await answered;
        // Read after resuming, so it is the path that answer() stored just before.
        co_return m_answer;
    }

    bool isShowing() const { return m_open != nullptr; }
    // Needs a dialog that is showing. The path is stored before the promise is finished, since
    // finishing is what lets saveFile() go on and read it. Moving the promise out first makes
    // isShowing() false by then, and the local pointer keeps the promise alive during the call.
    void answer(std::optional<QString> path)
    {
        m_answer = std::move(path);
        const std::shared_ptr<QPromise<void>> open = std::move(m_open);
        open->finish();
    }

private:
    // Set from the moment a dialog is requested until it is answered, and null otherwise.
    std::shared_ptr<QPromise<void>> m_open;
    std::optional<QString> m_answer;
};

class MkDocumentPaneSavingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
    }

    QString pathOf(const QString &name) const { return folder.filePath(name); }

    // Returns void because the fatal assertions of the test framework need that. A failed one
    // leaves this helper but not the test that called it.
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The marker text keeps a file that can't be opened apart from an empty one, and shows up
    // plainly in a failed comparison.
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Creates or overwrites the file before opening it, so the pane starts out clean with exactly
    // these bytes, and returns the full path for later checks.
    QString openFile(MkDocumentPaneController &target, const QString &name, const QByteArray &bytes,
                     const std::shared_ptr<const MkDocType> &type = MkDocTypes::markdown())
    {
        const QString path = pathOf(name);
        writeBytes(path, bytes);
        mkWaitFor(target.openSourceFileAtPath(path, type));
        return path;
    }

    // Inserts at offset 0 of the first block on each call, so later text lands in front of earlier
    // text: "one " and then "two " on "stored" gives "two one stored".
    static void typeInto(MkDocumentPaneController &target, const QString &text)
    {
        MkDocumentEditor &editor = *target.editor();
        MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
        // Done before the caret is set, because the position below points into this block's text.
        editor.document().ensureNodeMaterialized(*block);
        editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
        target.executeCommand(InsertTextCommand(text));
    }

    // Captures and saves in one step, so nothing can change in between. Tests that need an older
    // attempt capture it themselves. The folder is where a save dialog starts if one is needed.
    bool save(MkDocumentPaneController &target)
    {
        return mkWaitFor(target.saveSourceFile(target.captureSaveAttempt(), folder.path()));
    }

    // The pane is declared last and so destroyed first, while the services, dialogs and plugin
    // controller still exist.
    QTemporaryDir folder;
    MkHeldSaveDialogs heldDialogs;
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    MkDocumentPaneController pane{services};
};

// ---- saving in place ----

TEST_F(MkDocumentPaneSavingTest, ACleanPaneWithAWritableFileSavesWithoutWriting)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "stored");
    const QDateTime modified = QFileInfo(path).lastModified();
    // Gives a needless rewrite time to show: without the pause it could carry the same
    // modification time as the one recorded above.
    QThread::msleep(20);
    EXPECT_TRUE(save(pane));
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
    EXPECT_EQ(bytesOf(path), QByteArray("stored"));
    EXPECT_TRUE(dialogs.saveRequests.isEmpty());
}

TEST_F(MkDocumentPaneSavingTest, ADirtyPaneWritesInPlaceAndAdoptsTheCapturedRevision)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "stored");
    typeInto(pane, QStringLiteral("new "));
    ASSERT_EQ(pane.statusLabel(), QStringLiteral("Modified"));
    const MkDocumentSaveAttempt attempt = pane.captureSaveAttempt();
    EXPECT_EQ(attempt.source, QStringLiteral("new stored"));
    EXPECT_EQ(attempt.revision, pane.contentRevision());
    EXPECT_EQ(attempt.documentIdentity, pane.openedDocumentIdentity());
    EXPECT_TRUE(mkWaitFor(pane.saveSourceFile(attempt)));
    EXPECT_EQ(bytesOf(path), QByteArray("new stored"));
    EXPECT_FALSE(pane.isDirty());
    // The pane's stored baseline moves on to the written text, which goes with the pane being
    // clean again.
    EXPECT_EQ(pane.preloadedSource(), QStringLiteral("new stored"));
    EXPECT_EQ(pane.statusLabel(), QStringLiteral("Saved"));
    // Saving doesn't by itself make an attempt stale. A reload does, as the next test shows.
    EXPECT_TRUE(pane.isCurrentSaveAttempt(attempt));
}

TEST_F(MkDocumentPaneSavingTest, AMismatchedSnapshotWritesNothing)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "stored");
    typeInto(pane, QStringLiteral("x"));
    const MkDocumentSaveAttempt attempt = pane.captureSaveAttempt();
    // Revision and text must both agree with the attempt. This call has the right revision with
    // wrong text, and the next has the right text with a revision one too high.
    EXPECT_FALSE(mkWaitFor(pane.saveSourceSnapshot(attempt, attempt.revision, QStringLiteral("other"))));
    EXPECT_FALSE(mkWaitFor(pane.saveSourceSnapshot(attempt, attempt.revision + 1, attempt.source)));
    EXPECT_EQ(bytesOf(path), QByteArray("stored"));
    EXPECT_TRUE(pane.isDirty());

    // Stale once another document is opened or the file reloaded by hand.
    mkWaitFor(pane.reloadOpenedSourceFile());
    EXPECT_FALSE(pane.isCurrentSaveAttempt(attempt));
    // The arguments now agree with the attempt in full, so it is the reload that causes the
    // refusal.
    EXPECT_FALSE(mkWaitFor(pane.saveSourceSnapshot(attempt, attempt.revision, attempt.source)));
    EXPECT_EQ(bytesOf(path), QByteArray("stored"));
}

TEST_F(MkDocumentPaneSavingTest, NoSaveRunsWhileThePaneIsSuspended)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "stored");
    typeInto(pane, QStringLiteral("x"));
    // Captured before the suspend, so the three refusals below come from the suspended state and
    // not from a bad attempt.
    const MkDocumentSaveAttempt attempt = pane.captureSaveAttempt();
    mkWaitFor(pane.suspend());
    EXPECT_FALSE(mkWaitFor(pane.saveSourceFile(attempt)));
    EXPECT_FALSE(mkWaitFor(pane.saveSourceFileAs(attempt, std::nullopt)));
    EXPECT_FALSE(mkWaitFor(pane.adoptSavedSourceFile(attempt, attempt.revision, path, attempt.source)));
    EXPECT_EQ(bytesOf(path), QByteArray("stored"));
    // Save As is turned down before its dialog is requested.
    EXPECT_TRUE(dialogs.saveRequests.isEmpty());
}

// ---- save as ----

TEST_F(MkDocumentPaneSavingTest, AnUntitledPaneOffersUntitledWithItsTypesExtension)
{
    // Markdown: a new pane.
    EXPECT_FALSE(save(pane));
    // Plain text: a read-only document of another backing.
    auto readOnly = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("help.txt"),
                                                                QStringLiteral("help"));
    // With a backing that can't be written there is no place to save to, so the save asks for a
    // name just as it does for a new pane.
    readOnly->setCanWrite(false);
    mkWaitFor(pane.openSourceDocumentBacking(readOnly, SaveSnapshot::ofText(QStringLiteral("help")),
                                             MkDocTypes::text()));
    EXPECT_FALSE(save(pane));

    // No answers are scripted, so neither save gets a path and both return false. The recorded
    // requests are what this test is about.
    ASSERT_EQ(dialogs.saveRequests.size(), 2);
    const MkSaveFileRequest &markdown = dialogs.saveRequests.at(0);
    EXPECT_EQ(markdown.title, QStringLiteral("Save File"));
    EXPECT_EQ(markdown.suggestedName, QStringLiteral("untitled.md"));
    EXPECT_EQ(markdown.initialDirectory, folder.path());
    ASSERT_EQ(markdown.filters.size(), 1);
    EXPECT_EQ(markdown.filters.first().extensions,
              (QStringList{QStringLiteral("md"), QStringLiteral("markdown")}));
    const MkSaveFileRequest &text = dialogs.saveRequests.at(1);
    EXPECT_EQ(text.suggestedName, QStringLiteral("untitled.txt"));
    // Plain text sets neither a filter nor a suffix, which fits the next test, where a chosen name
    // "b" is written as "b".
    EXPECT_TRUE(text.filters.isEmpty());
    EXPECT_TRUE(text.defaultSuffix.isEmpty());
}

TEST_F(MkDocumentPaneSavingTest, PlainTextSavedUnderAnotherTypesExtensionGetsItsOwn)
{
    // Each pair is the name chosen and the name written. "a.md" has the extension of markdown, so
    // ".txt" is appended. A name with no extension, with ".log" or with ".txt" is kept.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a.md"), QStringLiteral("a.md.txt")},
        {QStringLiteral("b"), QStringLiteral("b")},
        {QStringLiteral("c.log"), QStringLiteral("c.log")},
        {QStringLiteral("d.txt"), QStringLiteral("d.txt")},
    };
    for (const auto &[chosen, written] : cases) {
        SCOPED_TRACE(chosen.toStdString());
        // Each row needs its own pane. After a successful save the pane has a writable file, and a
        // further save would no longer ask for a name.
        MkDocumentPaneController plain{services};
        auto readOnly = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("help.txt"));
        readOnly->setCanWrite(false);
        mkWaitFor(plain.openSourceDocumentBacking(readOnly, SaveSnapshot::ofText(QStringLiteral("words")),
                                                  MkDocTypes::text()));
        dialogs.saveAnswers = {pathOf(chosen)};
        EXPECT_TRUE(save(plain));
        EXPECT_EQ(bytesOf(pathOf(written)), QByteArray("words"));
        EXPECT_EQ(plain.filePath(), pathOf(written));
        EXPECT_FALSE(plain.isDirty());
        EXPECT_EQ(plain.docType(), MkDocTypes::text());
        // The monitor and the document's source path must follow the written name, which for the
        // first row is a.md.txt and not the chosen a.md.
        EXPECT_TRUE(plain.openFileMonitor().monitorsPath(pathOf(written)));
        EXPECT_EQ(plain.editor()->document().sourcePath(), pathOf(written));
    }
    // The chosen name must not appear on disk next to the appended one. No replace question is
    // expected, as none of the written files existed before.
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("a.md"))));
    EXPECT_TRUE(dialogs.replaceQuestions.isEmpty());
}

TEST_F(MkDocumentPaneSavingTest, AnExistingAppendedNameIsReplacedOnlyAfterYes)
{
    const QString appended = pathOf(QStringLiteral("a.md.txt"));
    writeBytes(appended, "old");
    auto readOnly = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("help.txt"));
    readOnly->setCanWrite(false);
    mkWaitFor(pane.openSourceDocumentBacking(readOnly, SaveSnapshot::ofText(QStringLiteral("words")),
                                             MkDocTypes::text()));
    // The same name is picked in both saves. Only the answer to the replace question differs,
    // first no and then yes.
    dialogs.saveAnswers = {pathOf(QStringLiteral("a.md")), pathOf(QStringLiteral("a.md"))};
    dialogs.replaceAnswers = {false, true};
    EXPECT_FALSE(save(pane));
    EXPECT_EQ(bytesOf(appended), QByteArray("old"));
    // A refused replacement leaves the pane without a file, so the second save goes through the
    // dialog again.
    EXPECT_FALSE(pane.filePath());
    // The question names a.md.txt, the file that would be overwritten, and not the a.md that was
    // chosen.
    EXPECT_EQ(dialogs.replaceQuestions, QStringList{appended});

    EXPECT_TRUE(save(pane));
    EXPECT_EQ(bytesOf(appended), QByteArray("words"));
    EXPECT_EQ(pane.filePath(), appended);
}

TEST_F(MkDocumentPaneSavingTest, OpeningAnotherDocumentWhileTheSaveDialogIsShownCancelsTheSave)
{
    // Swapped in before the save starts, so that its request reaches the dialog that stays open.
    services.fileDialogs = &heldDialogs;
    typeInto(pane, QStringLiteral("draft"));
    // Started without waiting for it: the answer comes further down in this same test, so a
    // blocking wait here would never end.
    MkStartedTask<bool> saving(pane.saveSourceFile(pane.captureSaveAttempt()));
    mkSettleEvents();
    ASSERT_TRUE(heldDialogs.isShowing());
    // The pane now holds a different document from the one in the attempt. Going on would write
    // the draft and then point the pane at draft.md instead of other.md.
    openFile(pane, QStringLiteral("other.md"), "other");
    heldDialogs.answer(pathOf(QStringLiteral("draft.md")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saving.done(); }, 2000));
    // A cancelled save finishes normally with false and raises nothing.
    EXPECT_FALSE(saving.failed());
    EXPECT_FALSE(saving.value());
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("draft.md"))));
    EXPECT_EQ(pane.filePath(), pathOf(QStringLiteral("other.md")));
}

TEST_F(MkDocumentPaneSavingTest, SaveAsOntoTheWatchedFileAfterAnOutsideChangeIsRefused)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "stored");
    typeInto(pane, QStringLiteral("mine "));
    // Changes the file behind the pane's back after the edit. The dialog then returns that same
    // path, so Save As would overwrite the outside change.
    writeBytes(path, "theirs");
    dialogs.saveAnswers = {path};
    EXPECT_FALSE(mkWaitFor(pane.saveSourceFileAs(pane.captureSaveAttempt(), std::nullopt)));
    // The refusal also reports the outside change, and both sides survive: "theirs" on disk and
    // the unsaved edit in the pane.
    EXPECT_EQ(pane.openFileState(), MkOpenFileState::changedOnDisk);
    EXPECT_EQ(bytesOf(path), QByteArray("theirs"));
    EXPECT_TRUE(pane.isDirty());
}

TEST_F(MkDocumentPaneSavingTest, SaveAsToANewFileWatchesItAndKeepsTheToken)
{
    openFile(pane, QStringLiteral("a.md"), "stored");
    typeInto(pane, QStringLiteral("copy "));
    const MkDocumentSaveAttempt attempt = pane.captureSaveAttempt();
    const QString target = pathOf(QStringLiteral("copy.md"));
    dialogs.saveAnswers = {target};
    EXPECT_TRUE(mkWaitFor(pane.saveSourceFileAs(attempt, std::nullopt)));
    EXPECT_EQ(bytesOf(target), QByteArray("copy stored"));
    // The file opened first keeps its old text. From here on path, resource path and title belong
    // to the copy.
    EXPECT_EQ(bytesOf(pathOf(QStringLiteral("a.md"))), QByteArray("stored"));
    EXPECT_EQ(pane.filePath(), target);
    EXPECT_EQ(pane.resourceSourcePath(), target);
    // Moving to a new file still counts as the same opened document, so the token held by the
    // attempt stays valid.
    EXPECT_EQ(pane.openToken(), attempt.openToken);
    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(pane.title(), QStringLiteral("copy.md"));
}

// ---- concurrency ----

TEST_F(MkDocumentPaneSavingTest, TypingDuringASaveWritesTheCaptureAndLeavesThePaneDirty)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "stored");
    typeInto(pane, QStringLiteral("one "));
    // The hook used below belongs to the local backing, so the pane's backing is cast down to it.
    // The result is null if the pane has a backing of another kind.
    auto *backing = dynamic_cast<MkLocalDocumentBacking *>(pane.openFileMonitor().backing().get());
    ASSERT_NE(backing, nullptr);
    // The keystroke arrives while the write holds the file's lease.
    bool typed = false;
    // The hook stays installed for the second save as well. The flag limits it to one insertion,
    // since typing again would leave the pane dirty after that save too.
    backing->setBeforeVerificationRead([&] {
        if (!typed) {
            typed = true;
            typeInto(pane, QStringLiteral("two "));
        }
    });
    EXPECT_TRUE(save(pane));
    EXPECT_TRUE(typed);
    // The file gets the captured "one stored" while the pane already holds "two one stored". The
    // save succeeds, yet the pane must stay dirty or the later text would pass for saved.
    EXPECT_EQ(bytesOf(path), QByteArray("one stored"));
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(pane.exportSource(), QStringLiteral("two one stored"));

    EXPECT_TRUE(save(pane));
    EXPECT_EQ(bytesOf(path), QByteArray("two one stored"));
    EXPECT_FALSE(pane.isDirty());
}

TEST_F(MkDocumentPaneSavingTest, SuspendDuringASaveCompletesOnlyAfterTheWrite)
{
    auto backing = std::make_shared<MkScriptedDocumentBacking>(QStringLiteral("s.md"),
                                                               QStringLiteral("stored"));
    mkWaitFor(pane.openSourceDocumentBacking(backing, SaveSnapshot::ofText(QStringLiteral("stored")),
                                             MkDocTypes::markdown()));
    typeInto(pane, QStringLiteral("x"));
    // Set before the save starts, so that the save stops inside the backing's write.
    backing->holdWrites(true);
    MkStartedTask<bool> saving(pane.saveSourceFile(pane.captureSaveAttempt()));
    mkSettleEvents();
    ASSERT_FALSE(saving.done());
    MkStartedTask<void> suspension(pane.suspend());
    mkSettleEvents();
    // The write is still held, so a suspend that finished here would have left a running save
    // behind.
    EXPECT_FALSE(suspension.done());
    backing->holdWrites(false);
    backing->releaseWrites();
    ASSERT_TRUE(QTest::qWaitFor([&] { return suspension.done(); }, 2000));
    // Once the suspend is done the save is done too, and with true: the suspend waits for the
    // write and doesn't cancel it.
    EXPECT_TRUE(saving.done());
    EXPECT_TRUE(saving.value());
    EXPECT_EQ(backing->writeCount(), 1);
}

// ---- failures ----

TEST_F(MkDocumentPaneSavingTest, AFailedReplacementRaisesAndKeepsTheOldBytes)
{
    // Declared ahead of the file operations and the pane built on it, so it outlives both.
    MkFakeFileReplacementPlatform replacement;
    MkSafeFileOperations failingFiles{MkCrossProcessLeaseService::instance(), replacement};
    MkDocumentPaneController failing{services, std::nullopt, MkTimerFactory::system(), failingFiles};
    const QString path = openFile(failing, QStringLiteral("a.md"), "old bytes");
    typeInto(failing, QStringLiteral("new "));
    // Set only after the file is opened and edited, so the failure falls on the save.
    replacement.failAlwaysWith(5);
    MkStartedTask<bool> saving(failing.saveSourceFile(failing.captureSaveAttempt()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return saving.done(); }, 5000));
    EXPECT_TRUE(saving.failed());
    // A failed write is raised as an exception, which keeps it apart from the plain false of a
    // refused or cancelled save.
    EXPECT_THROW(std::rethrow_exception(saving.error()), MkException);
    EXPECT_TRUE(failing.isDirty());
    EXPECT_EQ(bytesOf(path), QByteArray("old bytes"));
    // Nothing is left running: a suspend completes at once.
    EXPECT_TRUE(MkStartedTask<void>(failing.suspend()).done());
}

TEST_F(MkDocumentPaneSavingTest, ASnapshotOneKeystrokeOlderIsRefusedAtCapture)
{
    openFile(pane, QStringLiteral("a.md"), "stored");
    const std::optional<MkMarkdownSemanticSnapshot> snapshot =
        pane.completeMarkdownSemantics(std::nullopt, true);
    ASSERT_TRUE(snapshot);
    // The document hasn't changed since the snapshot, so the capture accepts it. This shows that
    // the refusal below is due to the keystroke.
    EXPECT_EQ(pane.captureSaveAttempt(snapshot).source, QStringLiteral("stored"));
    typeInto(pane, QStringLiteral("x"));
    // A plain try block is used because the message is checked along with the exception type.
    try {
        pane.captureSaveAttempt(snapshot);
        FAIL() << "a stale snapshot was captured";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The semantic snapshot does not match the current document revision."));
    }
}

// ---- semantics ----

class MkDocumentPaneSemanticsTest : public MkDocumentPaneSavingTest
{
protected:
    // Runs the base setup first, then gives the pane a projection whose two parse functions count
    // their calls and pass the text on to the real parsers. The counts show when a result was
    // reused and when it was parsed again.
    void SetUp() override
    {
        MkDocumentPaneSavingTest::SetUp();
        pane.semanticProjection() = MkMarkdownSemanticProjection(
            [this](const QString &markdown) {
                ++cardParses;
                return CardParser::parseMarkdown(markdown, QString());
            },
            [this](const QString &markdown) {
                ++todoParses;
                return TodoParser::parseMarkdown(markdown, QString());
            });
    }

    int cardParses = 0;
    int todoParses = 0;
};

TEST_F(MkDocumentPaneSemanticsTest, PlainTextNotesHaveNoMarkdownSemantics)
{
    openFile(pane, QStringLiteral("a.txt"), "words", MkDocTypes::text());
    EXPECT_EQ(pane.completeMarkdownSemantics(std::nullopt, true, true), std::nullopt);
    EXPECT_EQ(cardParses + todoParses, 0);
}

TEST_F(MkDocumentPaneSemanticsTest, OneRevisionIsParsedOnceAcrossASaveAndTheSidePanels)
{
    const QString path = openFile(pane, QStringLiteral("a.md"), "# Cards\n\nSome text");
    typeInto(pane, QStringLiteral("edited "));

    // The card-id step, the capture and the save.
    const std::optional<MkMarkdownSemanticSnapshot> cards =
        pane.completeMarkdownSemantics(std::nullopt, true);
    ASSERT_TRUE(cards && cards->cards());
    // The snapshot with the cards travels inside the attempt, so the save doesn't have to parse
    // them again.
    const MkDocumentSaveAttempt attempt = pane.captureSaveAttempt(cards);
    EXPECT_TRUE(mkWaitFor(pane.saveSourceFile(attempt)));
    EXPECT_EQ(bytesOf(path), attempt.source.toUtf8());
    EXPECT_TRUE(attempt.source.contains(QStringLiteral("edited")));
    // Ten side-panel reads of the same revision.
    for (int read = 0; read < 10; ++read) {
        const auto todos = pane.completeMarkdownSemantics(std::nullopt, false, true);
        ASSERT_TRUE(todos && todos->todos());
        const auto again = pane.completeMarkdownSemantics(std::nullopt, true, false);
        ASSERT_TRUE(again && again->cards());
    }
    EXPECT_EQ(cardParses, 1);
    EXPECT_EQ(todoParses, 1);

    // The post-save completion parses the todos the capture lacked, and leaves the cache alone.
    const auto completed = pane.completeMarkdownSemantics(attempt.semanticSnapshot, true, true);
    ASSERT_TRUE(completed && completed->cards() && completed->todos());
    EXPECT_TRUE(completed->matchesSource(attempt.source));
    EXPECT_EQ(completed->sourceFingerprint(),
              MkMarkdownSemanticSnapshot::fingerprintSource(attempt.source));
    EXPECT_EQ(cardParses, 1);
    EXPECT_EQ(todoParses, 2);

    // One more keystroke: the next read parses the new text.
    typeInto(pane, QStringLiteral("more "));
    const auto next = pane.completeMarkdownSemantics(std::nullopt, true, true);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->source(), pane.exportSource());
    EXPECT_EQ(cardParses, 2);
    EXPECT_EQ(todoParses, 3);
    // The saved attempt still describes the text before the last keystroke, so the new snapshot
    // must not pass as belonging to it.
    EXPECT_FALSE(next->matchesSource(attempt.source));
}

} // namespace
