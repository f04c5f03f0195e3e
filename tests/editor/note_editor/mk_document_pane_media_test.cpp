/*
 * Checks how a document pane stores inserted media and which Markdown source it writes for them.
 * The fixture opens a real note in a temporary folder and places the caret; each test then chooses
 * a storage mode with setMediaStorage and inserts bytes. The outcome is compared in three places:
 * the returned NoteMediaInsertResult, the files on disk and the text from exportSource. Storage is
 * relative to the note, in an absolute folder, embedded in the document, or left to a writer
 * callback. The last tests cover the helpers that build file names and alt text, which need no
 * open note.
 */
#include "editor/note_editor/mk_document_pane_controller.h"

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
#include "platform/mk_fake_file_dialogs.h"
#include "platform/mk_fake_plugin_registration_channel.h"
#include "platform/mk_plugin_registration_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Reaches the pane's media insertion, which its own callers (paste, the media sources) use.
class MkDocumentPaneMediaTestAccess
{
public:
    // Waits for the insertion task to finish, so callers can check files and source right after
    // the call.
    static NoteMediaInsertResult insert(MkDocumentPaneController &pane, const QByteArray &bytes,
                                        const QString &name,
                                        const QString &mimeType = QStringLiteral("image/png"))
    {
        return mkWaitFor(pane.insertMediaBytes(bytes, name, mimeType, std::nullopt));
    }
};

namespace {

class MkDocumentPaneMediaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a pane
        // without its note.
        ASSERT_TRUE(folder.isValid());
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Notes")));
        notePath = folder.filePath(QStringLiteral("Notes/a.md"));
        ASSERT_TRUE(mkWriteTestFile(notePath, "note"));
        // The note must be open before the caret can be placed in it, and its path is what
        // relative media folders are resolved against.
        mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
        mkPlaceCaretAtNoteStart(pane);
    }


    void TearDown() override
    {
        // Dispose first, then settle, so that events still pending are handled while the members
        // of the fixture exist.
        pane.dispose();
        mkSettleEvents();
    }

    NoteMediaInsertResult insert(const QByteArray &bytes, const QString &name)
    {
        return MkDocumentPaneMediaTestAccess::insert(pane, bytes, name);
    }

    // Resolves against the folder of the note and not the temporary root, because relative media
    // belong beside the note.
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
    // Declared after the services it is built with, and so destroyed before them. The same holds
    // for plugins and channel.
    MkDocumentPaneController pane{services};
};

TEST_F(MkDocumentPaneMediaTest, RelativeStorageWritesBesideTheNoteWithUniqueNames)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    EXPECT_EQ(insert("one", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/photo.png"))), QByteArray("one"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![photo.png](_data/photo.png)")));
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);

    // The name is taken, so the second file becomes photo_2.png. The first keeps its bytes, and
    // the Markdown uses the new name for both alt text and target.
    EXPECT_EQ(insert("two", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/photo_2.png"))), QByteArray("two"));
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/photo.png"))), QByteArray("one"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![photo_2.png](_data/photo_2.png)")));

    // The number goes before the last extension only: archive.tar.gz becomes archive.tar_2.gz, not
    // archive_2.tar.gz.
    EXPECT_EQ(insert("archive", QStringLiteral("archive.tar.gz")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(insert("again", QStringLiteral("archive.tar.gz")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/archive.tar_2.gz"))), QByteArray("again"));
    EXPECT_TRUE(pane.isDirty());
}

TEST_F(MkDocumentPaneMediaTest, ANestedMediaFolderIsCreatedWithItsParents)
{
    // Neither assets nor img exists yet, so both levels have to be made before the file can be
    // written.
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("assets/img"));
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("assets/img/photo.png"))), QByteArray("png"));
    EXPECT_TRUE(
        pane.exportSource().contains(QStringLiteral("![photo.png](assets/img/photo.png)")));
}

TEST_F(MkDocumentPaneMediaTest, AbsoluteStorageInsertsTheFullPathAndNeedsAnAbsoluteFolder)
{
    // The folder lies outside Notes and does not exist yet. The Markdown must carry the whole
    // path, as a relative one would point elsewhere.
    const QString media = folder.filePath(QStringLiteral("Media"));
    pane.setMediaStorage(MkMediaStorageMode::absolutePath, media);
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(media + QStringLiteral("/photo.png")), QByteArray("png"));
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![photo.png](") + media
                                             + QStringLiteral("/photo.png)")));

    // A relative folder is not accepted in absolute mode. The result is requiresSave, the same one
    // an untitled note gives for relative storage.
    pane.setMediaStorage(MkMediaStorageMode::absolutePath, QStringLiteral("Media"));
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::requiresSave);
}

TEST_F(MkDocumentPaneMediaTest, AnUntitledNoteTakesEmbeddedMediaButNotRelativeFiles)
{
    // This pane has no file path, so there is no folder that _data could be relative to.
    MkDocumentPaneController untitled{services};
    untitled.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    EXPECT_EQ(MkDocumentPaneMediaTestAccess::insert(untitled, "png", QStringLiteral("cat.png")),
              NoteMediaInsertResult::requiresSave);

    // Embedded media live in the document itself, so the missing path no longer matters.
    untitled.setMediaStorage(MkMediaStorageMode::embedded, QStringLiteral("_data"));
    EXPECT_EQ(MkDocumentPaneMediaTestAccess::insert(untitled, "png", QStringLiteral("cat.png")),
              NoteMediaInsertResult::inserted);
    // The eight hex digits of the reference are not predictable, so only their form is checked.
    // The exported source is printed when the match fails.
    EXPECT_TRUE(untitled.exportSource().contains(
        QRegularExpression(QStringLiteral("!\\[cat\\.png\\]\\(mk:image:[0-9a-f]{8}\\)"))))
        << untitled.exportSource().toStdString();
    EXPECT_EQ(untitled.interactionMode(), NoteInteractionMode::edit);
    // A single undo has to take the whole insertion back.
    ASSERT_TRUE(untitled.undo());
    EXPECT_FALSE(untitled.exportSource().contains(QStringLiteral("cat.png")));
    // No bytes, nothing embedded.
    EXPECT_FALSE(untitled.insertEmbeddedMedia(QByteArray(), QStringLiteral("x.png"), std::nullopt,
                                              QStringLiteral("image/png")));
    untitled.dispose();
}

TEST_F(MkDocumentPaneMediaTest, FileNamesAreSanitisedAndNeverNameAFolder)
{
    struct Case
    {
        const char *name;
        QString given;
        QString file;
    };
    // The order matters because all rows write into one folder. Three of the names leave nothing
    // usable and fall back to media, so they become media, media_2 and media_3 in turn.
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
        EXPECT_EQ(insert(row.name, row.given), NoteMediaInsertResult::inserted);
        // The row name doubles as the file content, which shows that each row wrote its own file
        // and did not overwrite an earlier one.
        EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/") + row.file)), QByteArray(row.name));
        EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("(_data/") + row.file + u')'));
    }
}

TEST_F(MkDocumentPaneMediaTest, ABlankMediaFolderIsData)
{
    // A folder of blanks counts as not given and falls back to _data, while the chosen mode is
    // kept.
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("   "));
    EXPECT_EQ(pane.mediaFolderName(), QStringLiteral("_data"));
    EXPECT_EQ(pane.mediaStorageMode(), MkMediaStorageMode::relativePath);
    // Blanks around a real name are cut off, so "  /m  " is stored as /m.
    pane.setMediaStorage(MkMediaStorageMode::absolutePath, QStringLiteral("  /m  "));
    EXPECT_EQ(pane.mediaFolderName(), QStringLiteral("/m"));
}

TEST_F(MkDocumentPaneMediaTest, ACloudWriterStoresTheMediumInsteadOfALocalFile)
{
    struct Case
    {
        const char *name;
        bool handled;
        // An empty string and nullopt differ here: QString() makes an optional that holds a value,
        // and that value is empty.
        std::optional<QString> source;
        bool throws;
        NoteMediaInsertResult expected;
    };
    // Claiming the medium is not enough. An empty source gives the Markdown nothing to point at,
    // so the insertion fails just as it does when the writer throws.
    const Case cases[] = {
        {"handled", true, QStringLiteral("_data/x.png"), false, NoteMediaInsertResult::inserted},
        {"handled without source", true, QString(), false, NoteMediaInsertResult::failed},
        {"writer fails", true, std::nullopt, true, NoteMediaInsertResult::failed},
    };
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The lambda refers to the current row, which works because insert waits for the result
        // before the loop moves on. As a coroutine it delivers the exception through its task,
        // when that is awaited, and not at the call.
        pane.setRelativeMediaWriter(
            [&row](QByteArray, QString, QString) -> QCoro::Task<MkRelativeMediaWriteResult> {
                if (row.throws) {
                    throw MkStateException(QStringLiteral("offline"));
                }
                co_return MkRelativeMediaWriteResult{row.handled, row.source};
            });
        EXPECT_EQ(insert("png", QStringLiteral("x.png")), row.expected);
    }
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral("![x.png](_data/x.png)")));
    // No row may create the local folder. A writer that fails therefore does not lead to a local
    // copy.
    EXPECT_FALSE(QFileInfo::exists(notesPath(QStringLiteral("_data"))));

    // A writer that leaves the medium alone falls back to the local file.
    pane.setRelativeMediaWriter([](QByteArray, QString, QString) -> QCoro::Task<MkRelativeMediaWriteResult> {
        co_return MkRelativeMediaWriteResult{};
    });
    EXPECT_EQ(insert("png", QStringLiteral("y.png")), NoteMediaInsertResult::inserted);
    EXPECT_EQ(bytesOf(notesPath(QStringLiteral("_data/y.png"))), QByteArray("png"));
}

TEST_F(MkDocumentPaneMediaTest, APlainTextNoteTakesNoMedia)
{
    // Opens the same file again as plain text, replacing the Markdown document from SetUp.
    mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::text()));
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    EXPECT_EQ(insert("png", QStringLiteral("photo.png")), NoteMediaInsertResult::failed);
    // The refusal has to come before anything is written, otherwise an unused folder would be left
    // behind.
    EXPECT_FALSE(QFileInfo::exists(notesPath(QStringLiteral("_data"))));
}

TEST(MkMediaNamesTest, SuggestedNamesGetTheExtensionOfTheirType)
{
    // A name without an extension gets the one of its MIME type.
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("clip"),
                                                               QStringLiteral("video/webm")),
              QStringLiteral("clip.webm"));
    // An extension already present is kept, even where it disagrees with the MIME type.
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("clip.mp4"),
                                                               QStringLiteral("video/webm")),
              QStringLiteral("clip.mp4"));
    // The type is matched without regard to case, and image/jpeg gives jpg.
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("shot"),
                                                               QStringLiteral("IMAGE/JPEG")),
              QStringLiteral("shot.jpg"));
    // An unknown type adds nothing, so the name comes back unchanged.
    EXPECT_EQ(MkDocumentPaneController::suggestedMediaFileName(QStringLiteral("raw"),
                                                               QStringLiteral("x/unknown")),
              QStringLiteral("raw"));
    // Brackets would break the ![...] syntax, so they turn into blanks, as does the line break.
    // The outer blanks are trimmed but inner ones are not merged: "]" and the line break leave two
    // between a and b.
    EXPECT_EQ(MkDocumentPaneController::sanitizeAltText(QStringLiteral(" [a]\nb ")),
              QStringLiteral("a  b"));
}

TEST(MkMediaNamesTest, GeneratedNamesComeFromTheLocalClock)
{
    const std::optional<MkDateTime> when = MkDateTime::local(2025, 12, 31, 23, 59, 59, 999);
    ASSERT_TRUE(when);
    const MkManualClock clock(*when);
    // The extension is trimmed, loses its leading dots and is put in lower case: "  ..M4A "
    // becomes m4a.
    EXPECT_EQ(generatedMediaFileName(QStringLiteral("  ..M4A "), GeneratedMediaType::audio, clock),
              QStringLiteral("20251231_235959.999_audio.m4a"));
    // Single digits show the padding: 9:07:03 and 45 ms must become 090703.045, so that names have
    // a fixed width and sort by time.
    const std::optional<MkDateTime> morning = MkDateTime::local(2026, 3, 5, 9, 7, 3, 45);
    ASSERT_TRUE(morning);
    EXPECT_EQ(generatedMediaFileName(QStringLiteral("PNG"), GeneratedMediaType::image,
                                     MkManualClock(*morning)),
              QStringLiteral("20260305_090703.045_image.png"));
    try {
        // A lone dot is empty once the leading dots are gone, and that must throw instead of
        // giving a name that ends in a dot.
        generatedMediaFileName(QStringLiteral("."), GeneratedMediaType::image, clock);
        ADD_FAILURE() << "an empty extension was accepted";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Must not be empty")));
    }
}

} // namespace
