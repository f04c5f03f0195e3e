/*
 * Drives a document pane through inserting, moving and saving media, then checks three outcomes:
 * the files on disk, the markdown source the pane exports and the save dialogs it asked for. The
 * shared fixture opens a markdown note in a temporary Notes folder, and tests pick a storage mode
 * before they insert. Asynchronous pane calls are waited for through a small access class, while
 * moves and saves started from the view are polled by running the event loop. Name choice is also
 * tried under contention: once against a held lease and once against a second process running this
 * same executable. The last tests call the naming helpers directly, with fixed path rules and a
 * fixed clock.
 */
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/helpers/mk_generated_media_file_name.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "foundation/mk_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

// Reaches the pane's media insertion, which its own callers (paste, the media sources) use.
class MkDocumentPaneMediaTestAccess
{
public:
    // Blocks until the pane's task is done, so callers can look at the disk and the exported
    // source straight away. The type defaults to image/png even for names such as
    // "archive.tar.gz"; the stored file still keeps the extension of its name.
    static NoteMediaInsertResult insert(MkDocumentPaneController &pane, const QByteArray &bytes,
                                        const QString &name,
                                        const QString &mimeType = QStringLiteral("image/png"))
    {
        return mkWaitFor(pane.insertMediaBytes(bytes, name, mimeType, std::nullopt));
    }

    // The result is the new source for the markdown. It is nullopt when the dialog is cancelled,
    // when the cloud writer throws or handles the medium without a source, and when the note has
    // no file.
    static std::optional<QString> move(MkDocumentPaneController &pane, const QByteArray &bytes,
                                       const QString &name, const QString &mimeType)
    {
        return mkWaitFor(pane.moveEmbeddedMedia(bytes, name, mimeType));
    }

    // Gives no result back, so tests judge a save by the written file and by the request the fake
    // dialog recorded.
    static void save(MkDocumentPaneController &pane, const QByteArray &bytes, const QString &name,
                     const QString &mimeType)
    {
        mkWaitFor(pane.saveMediaToDisk(bytes, name, mimeType));
    }

    // Replaces the existence check of the free-name choice (the verification keeps the disk).
    static void setMediaFileExists(MkDocumentPaneController &pane,
                                   std::function<bool(const QString &)> exists)
    {
        pane.m_mediaFileExists = std::move(exists);
    }

    // Skips the insertion around the write, so a refusal arrives here as an exception. Going
    // through insert, the same refusal comes back as NoteMediaInsertResult::failed.
    static QString writeUnique(MkDocumentPaneController &pane, const QString &folder,
                               const QString &name, const QByteArray &bytes)
    {
        return mkWaitFor(pane.writeUniqueMediaFile(folder, name, bytes));
    }
};

namespace {

// Runs the event loop until the condition holds; false after five seconds.
bool mkWaitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tested before the clock, so one that already holds succeeds without
        // processing events.
        if (timer.elapsed() > 5000) {
            return false;
        }
        // Work started by the view's handlers advances only while events are processed; sleeping
        // here would stall it until the timeout. The 20 is an upper bound in milliseconds for one
        // round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Member order matters: the pane is declared last, so it is built after the services and destroyed
// before them, the dialogs, the plugin objects and the folder. It is also built before SetUp fills
// in the service pointers, so it must see the services object itself and not an early copy.
class MkDocumentPaneMediaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        // The note lives one level below the temporary root, so a file in a sibling folder gets a
        // source with "../", as in "../Media/clip.webm".
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Notes")));
        notePath = folder.filePath(QStringLiteral("Notes/a.md"));
        ASSERT_TRUE(mkWriteTestFile(notePath, "note"));
        // The note must be open before the caret can be placed in it, hence the wait.
        mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
        mkPlaceCaretAtNoteStart(pane);
    }


    // Disposes the pane first and then lets pending events run out while the services and the
    // folder still exist; without this they could arrive after the members are gone.
    void TearDown() override
    {
        pane.dispose();
        mkSettleEvents();
    }

    NoteMediaInsertResult insert(const QByteArray &bytes, const QString &name)
    {
        return MkDocumentPaneMediaTestAccess::insert(pane, bytes, name);
    }

    // Resolves against the folder of the note, which is also the base of relative media sources.
    QString notesPath(const QString &relative) const
    {
        return folder.filePath(QStringLiteral("Notes/") + relative);
    }

    static QByteArray bytesOf(const QString &path) { return mkReadTestFile(path); }

    QTemporaryDir folder;
    QString notePath;
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    MkDocumentPaneController pane{services};
};

// The three rounds show the numbering: a free name is used as it is, a taken one gets "_2", and
// files written earlier keep their bytes.
TEST_F(MkDocumentPaneMediaTest, RelativeStorageWritesBesideTheNoteWithUniqueNames)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    EXPECT_EQ(insert("one", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/photo.png"))), QByteArray("one"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![photo.png](_data/photo.png)")));
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);

    EXPECT_EQ(insert("two", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/photo_2.png"))), QByteArray("two"));
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/photo.png"))), QByteArray("one"));
    // The alt text follows the name the file really got, photo_2.png, and not the name that was
    // passed in.
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![photo_2.png](_data/photo_2.png)")));

    // The number goes before the last extension only: "archive.tar.gz" splits into "archive.tar"
    // and ".gz", so the second file is "archive.tar_2.gz".
    EXPECT_EQ(insert("archive", QStringLiteral("archive.tar.gz")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(insert("again", QStringLiteral("archive.tar.gz")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/archive.tar_2.gz"))), QByteArray("again"));
    EXPECT_TRUE(pane.isDirty());
}

TEST_F(MkDocumentPaneMediaTest, ANestedMediaFolderIsCreatedWithItsParents)
{
    // Neither "assets" nor "assets/img" exists yet. The insertion has to create both, and the
    // source keeps the whole folder path.
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("assets/img"));
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("assets/img/photo.png"))), QByteArray("png"));
    EXPECT_TRUE(
        pane.exportSource().contains(QStringLiteral("![photo.png](assets/img/photo.png)")));
}

TEST_F(MkDocumentPaneMediaTest, AbsoluteStorageInsertsTheFullPathAndNeedsAnAbsoluteFolder)
{
    const QString media = folder.filePath(QStringLiteral("Media"));
    pane.setMediaStorage(MkMediaStorageMode::absolutePath, media);
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(media + QStringLiteral("/photo.png")), QByteArray("png"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![photo.png](") + media
                                             + QStringLiteral("/photo.png)")));

    // "Media" is not an absolute path, so there is no fixed place to write to. The answer is
    // requiresSave, the same one an untitled note gives in relative mode.
    pane.setMediaStorage(MkMediaStorageMode::absolutePath, QStringLiteral("Media"));
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::requiresSave);
}

TEST_F(MkDocumentPaneMediaTest, AnUntitledNoteTakesEmbeddedMediaButNotRelativeFiles)
{
    // A second pane on the same services that never opens a file, so it has no folder a relative
    // path could start from.
    MkDocumentPaneController untitled{services};
    untitled.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    EXPECT_EQ(MkDocumentPaneMediaTestAccess::insert(untitled, "png", QStringLiteral("cat.png")),
              NoteMediaInsertResult::requiresSave);

    // Embedded media travel inside the document and need no file beside it, so the same insertion
    // now succeeds.
    untitled.setMediaStorage(MkMediaStorageMode::embedded, QStringLiteral("_data"));
    EXPECT_EQ(MkDocumentPaneMediaTestAccess::insert(untitled, "png", QStringLiteral("cat.png")),
              NoteMediaInsertResult::inserted);
    // The source of an embedded image is a reference, "mk:image:" followed by eight lower-case hex
    // digits. The digits differ by image, hence a pattern instead of a fixed text.
    EXPECT_TRUE(untitled.exportSource().contains(
        QRegularExpression(QStringLiteral("!\\[cat\\.png\\]\\(mk:image:[0-9a-f]{8}\\)"))))
        << untitled.exportSource().toStdString();
    EXPECT_EQ(untitled.interactionMode(), NoteInteractionMode::edit);
    // One undo step must take back the whole insertion.
    ASSERT_TRUE(untitled.undo());
    EXPECT_FALSE(untitled.exportSource().contains(QStringLiteral("cat.png")));
    // No bytes, nothing embedded.
    EXPECT_FALSE(untitled.insertEmbeddedMedia(QByteArray(), QStringLiteral("x.png"), std::nullopt,
                                              QStringLiteral("image/png")));
    // TearDown disposes only the fixture's pane, so panes made inside a test are disposed by hand.
    untitled.dispose();
}

// The rows depend on their order because they share one folder: "   ", the empty name and ".." all
// reduce to "media" and so become media, media_2 and media_3. In "a/b:c.png" the slash and the
// colon each turn into a blank, so the name cannot point into another folder.
TEST_F(MkDocumentPaneMediaTest, FileNamesAreSanitisedAndNeverNameAFolder)
{
    struct Case
    {
        const char *name;
        QString given;
        QString file;
    };
    const Case cases[] = {
        {"blanks kept", QStringLiteral("my photo.png"), QStringLiteral("my photo.png")},
        {"blank name", QStringLiteral("   "), QStringLiteral("media")},
        {"blank again", QString(), QStringLiteral("media_2")},
        {"separators and colon", QStringLiteral("a/b:c.png"), QStringLiteral("a b c.png")},
        {"parent folder", QStringLiteral(".."), QStringLiteral("media_3")},
    };
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The row's label doubles as the file content, so the next check also proves that this
        // row's file was not written by another row.
        EXPECT_EQ(insert(row.name, row.given), NoteMediaInsertResult::inserted);
        EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/") + row.file)), QByteArray(row.name));
        // Blanks stay as they are in the source: the second part of "(_data/my photo.png)" is not
        // percent-encoded.
        EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("(_data/") + row.file + u')'));
    }
}

// A folder name that is blank after trimming becomes "_data" while the mode stays as requested;
// other names are trimmed, so "  /m  " gives "/m".
TEST_F(MkDocumentPaneMediaTest, ABlankMediaFolderIsData)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("   "));
    EXPECT_EQ(pane.mediaFolderName(), QStringLiteral("_data"));
    EXPECT_EQ(pane.mediaStorageMode(), MkMediaStorageMode::relativePath);
    pane.setMediaStorage(MkMediaStorageMode::absolutePath, QStringLiteral("  /m  "));
    EXPECT_EQ(pane.mediaFolderName(), QStringLiteral("/m"));
}

TEST_F(MkDocumentPaneMediaTest, ACloudWriterStoresTheMediumInsteadOfALocalFile)
{
    struct Case
    {
        const char *name;
        bool handled;
        std::optional<QString> source;
        bool throws;
        NoteMediaInsertResult expected;
    };
    // In the second row QString() fills the optional with an empty text, so a source is present
    // but useless, and the insertion must fail all the same.
    const Case cases[] = {
        {"handled", true, QStringLiteral("_data/x.png"), false, NoteMediaInsertResult::inserted},
        {"handled without source", true, QString(), false, NoteMediaInsertResult::failed},
        {"writer fails", true, std::nullopt, true, NoteMediaInsertResult::failed},
    };
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        pane.setRelativeMediaWriter(
            [&row](QByteArray, QString, QString) -> QCoro::Task<MkRelativeMediaWriteResult> {
                if (row.throws) {
                    // Thrown inside the coroutine, so it reaches the pane when the task is
                    // awaited. The pane has to turn it into a failed result; an escaping exception
                    // would break the test.
                    throw MkStateException(QStringLiteral("offline"));
                }
                co_return MkRelativeMediaWriteResult{row.handled, row.source};
            });
        EXPECT_EQ(insert("png", QStringLiteral("x.png")), row.expected);
    }
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![x.png](_data/x.png)")));
    // Covers all three rows: once a writer is set, neither its success nor its failure may leave a
    // local file or even the folder.
    EXPECT_FALSE(QFileInfo::exists(notesPath(QStringLiteral("_data"))));

    // A writer that leaves the medium alone falls back to the local file.
    pane.setRelativeMediaWriter([](QByteArray, QString, QString) -> QCoro::Task<MkRelativeMediaWriteResult> {
        // A default result reports the medium as not handled, which is the one answer here that
        // leads on to the local write.
        co_return MkRelativeMediaWriteResult{};
    });
    EXPECT_EQ(insert("png", QStringLiteral("y.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/y.png"))), QByteArray("png"));
}

TEST_F(MkDocumentPaneMediaTest, APlainTextNoteTakesNoMedia)
{
    // Opens the same file again in the same pane, now as plain text, replacing the markdown note
    // from SetUp.
    mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::text()));
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::failed);
    // The refusal must come before the disk is touched, so not even the media folder may appear.
    EXPECT_FALSE(QFileInfo::exists(notesPath(QStringLiteral("_data"))));
}

TEST_F(MkDocumentPaneMediaTest, MovingAMediumWritesTheChosenFileAndAnswersItsRelativePath)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Media")));
    const QString target = folder.filePath(QStringLiteral("Media/clip.webm"));
    // The fake dialog uses up one answer per request. The first move gets this path; the second
    // finds the list empty, which counts as a cancelled dialog.
    dialogs.saveAnswers = {target};
    EXPECT_EQ(MkDocumentPaneMediaTestAccess::move(pane, "webm", QStringLiteral("clip"),
                                                  QStringLiteral("video/webm")),
              QStringLiteral("../Media/clip.webm"));
    EXPECT_EQ(bytesOf(target), QByteArray("webm"));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_EQ(dialogs.saveRequests.first().title, QStringLiteral("Move Media"));
    // The name "clip" has no extension, so the dialog is offered one made from the type
    // video/webm.
    EXPECT_EQ(dialogs.saveRequests.first().suggestedName, QStringLiteral("clip.webm"));
    EXPECT_EQ(dialogs.saveRequests.first().initialDirectory, folder.filePath(QStringLiteral("Notes")));

    // Cancelled: nothing moved.
    EXPECT_FALSE(MkDocumentPaneMediaTestAccess::move(pane, "webm", QStringLiteral("clip.mp4"),
                                                     QStringLiteral("video/webm")));
    // An extension that is already there wins over the type: "clip.mp4" stays as it is although
    // the medium is video/webm. The request is recorded even though the dialog is cancelled.
    EXPECT_EQ(dialogs.saveRequests.last().suggestedName, QStringLiteral("clip.mp4"));
}

TEST_F(MkDocumentPaneMediaTest, AMoveGoesToTheCloudWriterFirst)
{
    struct Case
    {
        const char *name;
        bool handled;
        std::optional<QString> source;
        bool throws;
        std::optional<QString> expected;
        // Number of save dialogs the row may open. Only a writer that returns normally without
        // handling the medium lets the pane ask; a throwing writer ends the move without a dialog.
        int dialogs;
    };
    const Case cases[] = {
        {"handled", true, QStringLiteral("_data/clip.webm"), false,
         QStringLiteral("_data/clip.webm"), 0},
        {"handled without source", true, std::nullopt, false, std::nullopt, 0},
        {"writer fails", false, std::nullopt, true, std::nullopt, 0},
        {"left to the pane", false, std::nullopt, false, std::nullopt, 1},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The fake keeps its requests across rows, so the count must start from zero for each one.
        dialogs.saveRequests.clear();
        // Fresh for each row, so a name left from the row before cannot pass the check when the
        // writer is not called.
        QString named;
        pane.setRelativeMediaWriter([&row, &named](QByteArray, QString,
                                                   QString fileName)
                                        -> QCoro::Task<MkRelativeMediaWriteResult> {
            named = fileName;
            if (row.throws) {
                throw MkStateException(QStringLiteral("offline"));
            }
            co_return MkRelativeMediaWriteResult{row.handled, row.source};
        });
        // No answers are queued in this test, so the last row opens a dialog, has it cancelled and
        // ends with nullopt.
        EXPECT_EQ(MkDocumentPaneMediaTestAccess::move(pane, "webm", QStringLiteral("clip"),
                                                      QStringLiteral("video/webm")),
                  row.expected);
        // The writer is given the completed name with its extension, not the bare "clip".
        EXPECT_EQ(named, QStringLiteral("clip.webm"));
        EXPECT_EQ(dialogs.saveRequests.size(), row.dialogs);
    }
}

TEST_F(MkDocumentPaneMediaTest, TheMoveHandlerLivesWhileThePaneHasAFile)
{
    const MkDocumentRootNodeViewModel &root =
        pane.editor()->documentViewModel().rootNodeViewModel();
    EXPECT_TRUE(root.moveEmbeddedMediaHandler());

    MkDocumentPaneController untitled{services};
    // Looks the handler up anew on each call, so the same check can be used before and after the
    // note gets its file.
    const auto handler = [&untitled] {
        return bool(untitled.editor()->documentViewModel().rootNodeViewModel()
                        .moveEmbeddedMediaHandler());
    };
    EXPECT_FALSE(handler());
    EXPECT_FALSE(MkDocumentPaneMediaTestAccess::move(untitled, "png", QStringLiteral("a.png"),
                                                     QStringLiteral("image/png")));
    // Without a file the move must stop before it asks for a target.
    EXPECT_TRUE(dialogs.saveRequests.isEmpty());

    // Saving the untitled note gives it a file, and from then on the handler must be set.
    dialogs.saveAnswers = {folder.filePath(QStringLiteral("Notes/saved.md"))};
    ASSERT_TRUE(mkWaitFor(untitled.saveSourceFileAs(untitled.captureSaveAttempt(), std::nullopt)));
    EXPECT_TRUE(handler());
    untitled.dispose();
}

TEST_F(MkDocumentPaneMediaTest, TheInlineViewsMoveRequestPointsTheImageAtTheNewFile)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Media")));
    pane.setMediaStorage(MkMediaStorageMode::embedded, QString());
    ASSERT_EQ(insert("png-bytes", QStringLiteral("cat.png")), NoteMediaInsertResult::inserted);
    MkDocumentEditor &editor = *pane.editor();
    std::shared_ptr<MkInlineImageNode> image;
    // Visits the top blocks in order to find the inserted image; the note holds just one.
    for (MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root()); block;
         block = nextTopBlockNode(*block)) {
        // Both calls must come before the lookups: the first readies the block's nodes for the
        // walk below, the second its view models for getNodeViewModel.
        editor.document().ensureNodeMaterialized(*block);
        editor.documentViewModel().realizeTopBlock(block);
        block->forEachInSubtree([&](MkNode &node) {
            if (node.nodeKind() == MkNodeKind::InlineImage) {
                // The kind check makes the static cast valid, and the shared pointer keeps the
                // node usable after the walk has ended.
                image = std::static_pointer_cast<MkInlineImageNode>(node.shared_from_this());
            }
        });
    }
    ASSERT_TRUE(image);
    const auto viewModel = std::dynamic_pointer_cast<MkInlineImageNodeViewModel>(
        editor.documentViewModel().rootNodeViewModel().getNodeViewModel(image->id()));
    ASSERT_TRUE(viewModel);
    // Save asks for a file and writes the bytes there.
    const QString copy = folder.filePath(QStringLiteral("copy.png"));
    dialogs.saveAnswers = {copy};
    // The handler returns without a result to wait for, so the test polls the disk.
    editor.documentViewModel().rootNodeViewModel().saveMediaHandler()(*viewModel);
    ASSERT_TRUE(mkWaitUntil([&] { return QFileInfo::exists(copy); }));
    EXPECT_EQ(bytesOf(copy), QByteArray("png-bytes"));

    const QString target = folder.filePath(QStringLiteral("Media/cat.png"));
    dialogs.saveAnswers = {target};
    editor.documentViewModel().rootNodeViewModel().moveEmbeddedMediaHandler()(*viewModel);
    // The file can exist before the node has been changed, so the wait covers both: the target is
    // there and the source no longer starts with "mk:".
    ASSERT_TRUE(mkWaitUntil([&] { return QFileInfo::exists(target) && image->source() != QString()
                                         && !image->source().startsWith(QStringLiteral("mk:")); }));
    EXPECT_EQ(bytesOf(target), QByteArray("png-bytes"));
    EXPECT_EQ(image->source(), QStringLiteral("../Media/cat.png"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![cat.png](../Media/cat.png)")))
        << pane.exportSource().toStdString();

}

TEST_F(MkDocumentPaneMediaTest, SavingAMediumAsksForAFileBesideTheNote)
{
    // The chosen path is outside the Notes folder on purpose: the note's folder is only where the
    // dialog starts, not a limit on where the file may go.
    const QString target = folder.filePath(QStringLiteral("song.mp3"));
    dialogs.saveAnswers = {target};
    MkDocumentPaneMediaTestAccess::save(pane, "mp3", QStringLiteral("song"),
                                        QStringLiteral("audio/mpeg"));
    EXPECT_EQ(bytesOf(target), QByteArray("mp3"));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_EQ(dialogs.saveRequests.first().title, QStringLiteral("Save Media"));
    EXPECT_EQ(dialogs.saveRequests.first().suggestedName, QStringLiteral("song.mp3"));
    EXPECT_EQ(dialogs.saveRequests.first().initialDirectory, folder.filePath(QStringLiteral("Notes")));

    MkDocumentPaneController untitled{services};
    // The single answer is used up, so this save is cancelled. The test needs only the request,
    // which has no starting folder because the note has no file.
    MkDocumentPaneMediaTestAccess::save(untitled, "mp3", QStringLiteral("song.mp3"),
                                        QStringLiteral("audio/mpeg"));
    EXPECT_EQ(dialogs.saveRequests.last().initialDirectory, std::nullopt);
    untitled.dispose();
}

TEST_F(MkDocumentPaneMediaTest, NamesThatTheExistenceCheckMissesAreRefusedAndLeaveNoTemporaryFile)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    const QString data = notesPath(QStringLiteral("_data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(mkWriteTestFile(data + QStringLiteral("/photo.png"), "first"));
    // The check sees every name free; the verification under the lease sees photo.png taken.
    int checks = 0;
    // With each name reported free, the choice lands on photo.png again and again, and the later
    // check against the disk refuses it each time.
    MkDocumentPaneMediaTestAccess::setMediaFileExists(pane, [&checks](const QString &) {
        ++checks;
        return false;
    });
    try {
        MkDocumentPaneMediaTestAccess::writeUnique(pane, data, QStringLiteral("photo.png"), "x");
        ADD_FAILURE() << "the refused names were accepted";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not reserve a unique media file"));
        EXPECT_EQ(error.path(), data);
    }
    // There is one existence check per attempt and the pane gives up after 100. This must be read
    // before the insertion below, which raises the counter further.
    EXPECT_EQ(checks, 100);
    EXPECT_EQ(insert("x", QStringLiteral("photo.png")), NoteMediaInsertResult::failed);
    // Hidden and system files are listed too, so a temporary file left behind by a refused attempt
    // would show up.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("photo.png")});
    EXPECT_EQ(bytesOf(data + QStringLiteral("/photo.png")), QByteArray("first"));
    EXPECT_FALSE(pane.exportSource().contains(QStringLiteral("photo.png")));
}

// Another writer holds the lease of the free name, as another window does while it takes the
// name: the insertion goes to the next name instead of failing.
TEST_F(MkDocumentPaneMediaTest, ANameWhoseLeaseAnotherWriterHoldsIsPassedOver)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    const QString data = notesPath(QStringLiteral("_data"));
    ASSERT_TRUE(QDir().mkpath(data));
    // Takes the lease for the full path of photo.png without creating the file, so the name looks
    // free on disk and only the lease stands in the way.
    MkLeaseHandle held = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance()
            .pathResources({data + QStringLiteral("/photo.png")})
            .first());
    ASSERT_TRUE(held.tryLock());

    EXPECT_EQ(insert("x", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    held.release();

    // The folder must hold photo_2.png alone: no photo.png, no temporary file and no trace of the
    // lease.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("photo_2.png")});
    EXPECT_EQ(bytesOf(data + QStringLiteral("/photo_2.png")), QByteArray("x"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("_data/photo_2.png")));
}

// One insertion process: the note at MK_MEDIA_WRITER_NOTE gets "photo.png" 100 times, each with
// the bytes "<MK_MEDIA_WRITER_LABEL>-<n>". Skipped unless started by the two-process test.
TEST(MkMediaWriterProcess, InsertsPhotosIntoTheSharedFolder)
{
    const QString note = qEnvironmentVariable("MK_MEDIA_WRITER_NOTE");
    // In a normal run the variable is not set and reads as empty, so the test skips itself.
    if (note.isEmpty()) {
        GTEST_SKIP() << "runs only as the second process of the two-process test";
    }
    const QString label = qEnvironmentVariable("MK_MEDIA_WRITER_LABEL");
    // Built without the fixture, because this process must work on the parent's note and folder
    // instead of making its own. File dialogs stay unset, as these insertions do not ask for a
    // path.
    MkEditorServices services;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    services.pluginRegistrationController = &plugins;
    MkDocumentPaneController pane{services};
    mkWaitFor(pane.openSourceFileAtPath(note, MkDocTypes::markdown()));
    mkPlaceCaretAtNoteStart(pane);
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    std::fputs("ready\n", stdout);
    // Output to a pipe is buffered, so without the flush the parent could wait for "ready" until
    // its timeout.
    std::fflush(stdout);
    for (int index = 0; index < 100; ++index) {
        const QByteArray bytes = (label + QLatin1Char('-') + QString::number(index)).toUtf8();
        // A failed assertion makes this process exit with a non-zero code, which is how the parent
        // learns of it.
        ASSERT_EQ(MkDocumentPaneMediaTestAccess::insert(pane, bytes, QStringLiteral("photo.png")),
                  NoteMediaInsertResult::inserted);
    }
    pane.dispose();
}

TEST_F(MkDocumentPaneMediaTest, TwoProcessesInsertingOneNameNeverShareAFile)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    ASSERT_TRUE(QDir().mkpath(notesPath(QStringLiteral("_data"))));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MK_MEDIA_WRITER_NOTE"), notePath);
    environment.insert(QStringLiteral("MK_MEDIA_WRITER_LABEL"), QStringLiteral("child"));
    child.setProcessEnvironment(environment);
    // Errors go straight to the parent's error output, while standard output stays readable here
    // for the "ready" line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same executable with a filter that picks only the writer test; the two variables
    // above keep it from skipping.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=MkMediaWriterProcess.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    // The pieces are collected because "ready" comes after the test runner's own output and may be
    // split between reads. The loop also ends when nothing arrives for 30 seconds or the child
    // closes its output.
    while (!output.contains("ready") && child.waitForReadyRead(30000)) {
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("ready")) << output.toStdString();

    // Both processes insert at the same time from here on, so which one gets which number is open.
    // The test therefore compares the set of contents and not the names.
    QSet<QByteArray> expected;
    for (int index = 0; index < 100; ++index) {
        const QByteArray bytes = "parent-" + QByteArray::number(index);
        expected.insert(bytes);
        expected.insert("child-" + QByteArray::number(index));
        ASSERT_EQ(insert(bytes, QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    }
    // The child may still be writing when the parent's loop is done, so the folder is examined
    // only after it has ended.
    ASSERT_TRUE(child.waitForFinished(120000));
    output += child.readAllStandardOutput();
    // The exit code means something only after a normal exit, so the status is checked first.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();

    const QDir data(notesPath(QStringLiteral("_data")));
    const QStringList files = data.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // 100 files from each process. A leftover temporary file would raise the count, and two
    // insertions sharing a file would lower it.
    EXPECT_EQ(files.size(), 200);
    QSet<QByteArray> contents;
    for (const QString &file : files) {
        contents.insert(bytesOf(data.filePath(file)));
    }
    // Together with the count of 200 this proves that each content is stored exactly once; an
    // overwritten file would leave one of the expected texts missing.
    EXPECT_EQ(contents, expected);
}

TEST(MkMediaNamesTest, WindowsRulesShapeNamesAndSources)
{
    // Path style and working directory are passed in, so the Windows rules can be tested on other
    // platforms as well.
    const MkPathRules windows(MkPathStyle::windows, [] { return QStringLiteral("C:\\cwd"); });
    // CON and NUL are device names on Windows, with or without an extension and in either case.
    // Only the stem is replaced, so ".png" survives.
    EXPECT_EQ(MkDocumentPaneController::mediaFileNameFor(QStringLiteral("CON.png"), windows),
              QStringLiteral("media.png"));
    EXPECT_EQ(MkDocumentPaneController::mediaFileNameFor(QStringLiteral("nul"), windows),
              QStringLiteral("media"));
    EXPECT_EQ(MkDocumentPaneController::mediaFileNameFor(QStringLiteral(".."), windows),
              QStringLiteral("media"));
    EXPECT_EQ(MkDocumentPaneController::mediaFileNameFor(QStringLiteral("photo.png"), windows),
              QStringLiteral("photo.png"));
    EXPECT_EQ(MkDocumentPaneController::mediaFileMarkdownSource(
                  MkMediaStorageMode::absolutePath, QStringLiteral("D:\\Media"),
                  QStringLiteral("D:\\Media\\photo.png"), windows),
              QStringLiteral("D:/Media/photo.png"));
    // The relative source is built from the folder name and the last part of the file path;
    // "D:\Notes" does not appear in it.
    EXPECT_EQ(MkDocumentPaneController::mediaFileMarkdownSource(
                  MkMediaStorageMode::relativePath, QStringLiteral("_data"),
                  QStringLiteral("D:\\Notes\\_data\\photo_2.png"), windows),
              QStringLiteral("_data/photo_2.png"));
    // No relative path leads from drive D to drive E, so the full path is used, with forward
    // slashes. On the same drive the next case gets "../Media/clip.webm".
    EXPECT_EQ(MkDocumentPaneController::movedMediaSource(
                  QStringLiteral("D:\\Notes"), QStringLiteral("E:\\Media\\clip.webm"), windows),
              QStringLiteral("E:/Media/clip.webm"));
    EXPECT_EQ(MkDocumentPaneController::movedMediaSource(
                  QStringLiteral("D:\\Notes"), QStringLiteral("D:\\Media\\clip.webm"), windows),
              QStringLiteral("../Media/clip.webm"));
}

TEST(MkMediaNamesTest, SuggestedNamesGetTheExtensionOfTheirType)
{
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("clip"),
                                                               QStringLiteral("video/webm")),
              QStringLiteral("clip.webm"));
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("clip.mp4"),
                                                               QStringLiteral("video/webm")),
              QStringLiteral("clip.mp4"));
    // Types are matched without regard to case, and image/jpeg gives the short extension "jpg".
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("shot"),
                                                               QStringLiteral("IMAGE/JPEG")),
              QStringLiteral("shot.jpg"));
    // An unknown type adds nothing, so the name stays without an extension.
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("raw"),
                                                               QStringLiteral("x/unknown")),
              QStringLiteral("raw"));
    // Brackets and line breaks would disturb the markdown link text, so each becomes a blank and
    // the ends are trimmed. The "]" and the newline between a and b leave two blanks, which are
    // not merged.
    EXPECT_EQ(MkDocumentPaneController::sanitizeAltText(QStringLiteral(" [a]\nb ")),
              QStringLiteral("a  b"));
}

TEST(MkMediaNamesTest, GeneratedNamesComeFromTheLocalClock)
{
    const std::optional<MkDateTime> when = MkDateTime::local(2025, 12, 31, 23, 59, 59, 999);
    ASSERT_TRUE(when);
    const MkManualClock clock(*when);
    // The extension is cleaned first: "  ..M4A " loses its blanks and leading dots and is put in
    // lower case. The stamp is date, time and milliseconds, followed by the media type.
    EXPECT_EQ(generatedMediaFileName(QStringLiteral("  ..M4A "), GeneratedMediaType::audio, clock),
              QStringLiteral("20251231_235959.999_audio.m4a"));
    // Single digits show the padding: 9:07:03 and 45 milliseconds become "090703.045", which keeps
    // the names the same length and in order of time.
    const std::optional<MkDateTime> morning = MkDateTime::local(2026, 3, 5, 9, 7, 3, 45);
    ASSERT_TRUE(morning);
    EXPECT_EQ(generatedMediaFileName(QStringLiteral("PNG"), GeneratedMediaType::image,
                                     MkManualClock(*morning)),
              QStringLiteral("20260305_090703.045_image.png"));
    try {
        // Nothing is left of "." once the dot is dropped, so the call must throw instead of
        // producing a name that ends in a dot.
        generatedMediaFileName(QStringLiteral("."), GeneratedMediaType::image, clock);
        ADD_FAILURE() << "an empty extension was accepted";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Must not be empty")));
    }
}

} // namespace
