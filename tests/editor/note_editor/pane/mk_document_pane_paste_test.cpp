/*
 * Runs a document pane controller against a fake clipboard and checks which clipboard format a
 * paste takes, what then stands in the note and what is stored beside it. The fixture opens a
 * markdown note holding "note" in a temporary folder with the caret at its start, so pasted
 * content shows up in front of that word. A test puts one item on the clipboard with offer(), runs
 * a paste and then reads the exported source or the files under Notes/_data. Image naming is also
 * checked without a pane, by calling the naming function with a fixed clock.
 */
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/clipboard/mk_rich_clipboard.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_clipboard_payload.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Matches names such as 20260305_090703.045_image.png: eight digits, six digits and three digits,
// then the fixed word and one of the two extensions that the order test stores.
const QRegularExpression kGeneratedImageName(
    QStringLiteral("^\\d{8}_\\d{6}\\.\\d{3}_image\\.(png|jpg)$"));

class MkDocumentPanePasteTest : public testing::Test
{
protected:
    // The pane member is already constructed when this body runs, so the service pointers are
    // filled in afterwards, and before the first open needs them.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        services.clipboard = &clipboard;
        services.fileDialogs = &dialogs;
        services.pluginRegistrationController = &plugins;
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Notes")));
        notePath = folder.filePath(QStringLiteral("Notes/a.md"));
        ASSERT_TRUE(mkWriteTestFile(notePath, "note"));
        mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::markdown()));
        mkPlaceCaretAtNoteStart(pane);
    }

    // Disposes the pane while the fakes still exist, then lets pending events run before the
    // members are destroyed.
    void TearDown() override
    {
        pane.dispose();
        mkSettleEvents();
    }

    // Places text and binary formats as one clipboard item. The list order matters, because image
    // formats are tried in that order.
    void offer(QList<std::pair<QString, QByteArray>> formats,
               std::optional<QString> text = std::nullopt)
    {
        clipboard.writeItem(MkClipboardItem{std::move(text), std::move(formats)});
    }

    static std::pair<QString, QByteArray> richSelection(const QString &markdown)
    {
        return {kMkRichClipboardFormat, MkRichClipboardPayload(markdown, {}).encode()};
    }

    // Blocks until the paste has finished, so a test can assert on the next line. The slow-read
    // test can't use it and starts the paste itself.
    void paste(MkPasteMode mode = MkPasteMode::richest) { mkWaitFor(pane.paste(std::nullopt, mode)); }

    // The single file in the note's media folder, by name.
    QStringList mediaFiles() const
    {
        // A folder that doesn't exist also gives an empty list, so the same call serves the tests
        // that expect no stored image.
        return QDir(folder.filePath(QStringLiteral("Notes/_data"))).entryList(QDir::Files);
    }

    QByteArray mediaBytes(const QString &name) const
    {
        return mkReadTestFile(folder.filePath(QStringLiteral("Notes/_data/")) + name);
    }

    // Members are destroyed in reverse order: the pane goes first, then the services and the fakes
    // they point to. The channel likewise stands before the plugin controller built on it.
    QTemporaryDir folder;
    QString notePath;
    MkFakeClipboard clipboard;
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    MkEditorServices services;
    MkDocumentPaneController pane{services};
};

TEST_F(MkDocumentPanePasteTest, TheRichSelectionWinsOverAnImage)
{
    // All three kinds are on offer at once, and the result may contain neither an image link nor
    // "plain".
    offer({richSelection(QStringLiteral("**rich** ")), {QStringLiteral("image/png"), "png"}},
          QStringLiteral("plain"));
    paste();
    EXPECT_EQ(pane.exportSource(), QStringLiteral("**rich** note"));
}

TEST_F(MkDocumentPanePasteTest, AnImageWinsOverTextUnlessThePasteIsPlain)
{
    // One clipboard item serves both pastes: the plain one takes the text, and the richest one
    // then takes the image from the same item.
    offer({{QStringLiteral("image/png"), "png"}}, QStringLiteral("caption "));
    paste(MkPasteMode::plainText);
    EXPECT_EQ(pane.exportSource(), QStringLiteral("caption note"));

    // The caret stands after the pasted text.
    paste();
    // No media storage mode is set here, so the link target is an mk:image: reference with eight
    // hex digits, not a file path.
    EXPECT_TRUE(pane.exportSource().contains(QRegularExpression(QStringLiteral(
        "^caption !\\[\\d{8}_\\d{6}\\.\\d{3}_image\\.png\\]\\(mk:image:[0-9a-f]{8}\\)note"))))
        << pane.exportSource().toStdString();
    EXPECT_EQ(pane.interactionMode(), NoteInteractionMode::edit);
}

TEST_F(MkDocumentPanePasteTest, ImageFormatsAreTriedInTheClipboardsOrder)
{
    // With relative storage the image becomes a file in _data next to the note, where its name and
    // bytes can be checked.
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> formats;
        QByteArray stored;
        QString extension;
    };
    const Case cases[] = {
        {"JPEG offered first",
         {{QStringLiteral("image/jpeg"), "jpeg"}, {QStringLiteral("image/png"), "png"}},
         "jpeg",
         QStringLiteral("jpg")},
        {"first format empty",
         {{QStringLiteral("image/jpeg"), ""}, {QStringLiteral("image/png"), "png"}},
         "png",
         QStringLiteral("png")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Clears the image of the row before, so that the count of one file below speaks for this
        // row alone.
        QDir(folder.filePath(QStringLiteral("Notes/_data"))).removeRecursively();
        offer(row.formats);
        paste();
        const QStringList files = mediaFiles();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(kGeneratedImageName.match(files.first()).hasMatch())
            << files.first().toStdString();
        EXPECT_TRUE(files.first().endsWith(QStringLiteral("_image.") + row.extension));
        EXPECT_EQ(mediaBytes(files.first()), row.stored);
    }
    // The reads add up over both rows. The first stops after image/jpeg, while the second finds
    // image/jpeg empty and goes on to image/png, which makes three.
    EXPECT_EQ(clipboard.fileReads(),
              (QStringList{QStringLiteral("image/jpeg"), QStringLiteral("image/jpeg"),
                           QStringLiteral("image/png")}));
}

TEST_F(MkDocumentPanePasteTest, ASuggestedNameTakesTheExtensionOfTheFormatRead)
{
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    // The suggested name claims PNG but the clipboard holds only JPEG data, so keeping the name as
    // it is would mislabel the file.
    clipboard.setSuggestedFileName(QStringLiteral("Screenshot 1.PNG"));
    offer({{QStringLiteral("image/jpeg"), "jpeg"}});
    paste();
    EXPECT_EQ(mediaFiles(), QStringList{QStringLiteral("Screenshot 1.jpg")});
    EXPECT_TRUE(pane.exportSource().startsWith(
        QStringLiteral("![Screenshot 1.jpg](_data/Screenshot 1.jpg)")));
}

TEST(MkClipboardImageFileNameTest, ReplacesTheExtensionAfterTheLastSeparator)
{
    // Single-digit parts show the zero padding: 5 March 2026, 9:07:03 and 45 ms becomes
    // 20260305_090703.045.
    const std::optional<MkDateTime> when = MkDateTime::local(2026, 3, 5, 9, 7, 3, 45);
    ASSERT_TRUE(when);
    const MkManualClock clock(*when);
    struct Case
    {
        std::optional<QString> suggested;
        QString extension;
        QString expected;
    };
    // A missing or blank suggestion falls back to the generated name, and outer spaces are
    // trimmed. ".png" stays ".png" and doesn't become ".png.png". In "notes.old/pic" the dot comes
    // before the last separator, so it starts no extension and ".png" is appended; a backslash
    // counts as a separator too.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("png"), QStringLiteral("20260305_090703.045_image.png")},
        {QStringLiteral("   "), QStringLiteral("gif"), QStringLiteral("20260305_090703.045_image.gif")},
        {QStringLiteral(".png"), QStringLiteral("png"), QStringLiteral(".png")},
        {QStringLiteral("Screenshot 1.PNG"), QStringLiteral("jpg"), QStringLiteral("Screenshot 1.jpg")},
        {QStringLiteral("notes.old/pic"), QStringLiteral("png"), QStringLiteral("notes.old/pic.png")},
        {QStringLiteral("notes.old\\pic"), QStringLiteral("bmp"), QStringLiteral("notes.old\\pic.bmp")},
        {QStringLiteral(" shot "), QStringLiteral("webp"), QStringLiteral("shot.webp")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(mkClipboardImageFileName(row.suggested, row.extension, clock), row.expected);
    }
}

TEST_F(MkDocumentPanePasteTest, ACaretMovedDuringASlowReadDoesNotMoveThePaste)
{
    offer({{QStringLiteral("image/png"), "png"}});
    // Must come before the paste starts, so that the paste is left waiting on its image read.
    clipboard.holdFileReads();
    MkStartedTask<void> pasting(pane.paste());
    mkSettleEvents();
    ASSERT_FALSE(pasting.done());
    MkDocumentEditor &editor = *pane.editor();
    MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
    // Offset 4 is the end of "note". A paste that looked up the caret after the read would give
    // "note![", while the expected link stands in front of the word.
    editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(4)));
    clipboard.releaseFileReads();
    mkSettleEvents();
    ASSERT_TRUE(pasting.done());
    EXPECT_TRUE(pane.exportSource().startsWith(QStringLiteral("![")))
        << pane.exportSource().toStdString();
    EXPECT_TRUE(pane.exportSource().contains(QStringLiteral(")note")));
}

TEST_F(MkDocumentPanePasteTest, NothingUsableOrNoMediaSupportPastesNothing)
{
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> formats;
        std::optional<QString> text;
        MkPasteMode mode;
    };
    // QString() here is a text that is present but empty, whereas std::nullopt offers no text at
    // all. Both must end without an edit.
    const Case cases[] = {
        {"empty text", {}, QString(), MkPasteMode::richest},
        {"empty text, plain", {}, QString(), MkPasteMode::plainText},
        {"empty image, no text", {{QStringLiteral("image/png"), ""}}, std::nullopt,
         MkPasteMode::richest},
        {"foreign format only", {{QStringLiteral("application/x-other"), "x"}}, std::nullopt,
         MkPasteMode::richest},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        offer(row.formats, row.text);
        paste(row.mode);
        EXPECT_EQ(pane.exportSource(), QStringLiteral("note"));
        // An unchanged source isn't enough: a paste that inserts nothing must not mark the note as
        // modified either.
        EXPECT_FALSE(pane.isDirty());
    }

    // Reopens the same file as plain text. The image is usable and storage is set, so it is the
    // document type that keeps out both the link and the stored file.
    mkWaitFor(pane.openSourceFileAtPath(notePath, MkDocTypes::text()));
    pane.setMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("_data"));
    offer({{QStringLiteral("image/png"), "png"}});
    paste();
    EXPECT_EQ(pane.exportSource(), QStringLiteral("note"));
    EXPECT_TRUE(mediaFiles().isEmpty());
}

TEST_F(MkDocumentPanePasteTest, AClipboardThatCannotBeReadPastesNothing)
{
    // Both formats would be pasted if they could be read, so the unchanged note comes from the
    // failing reads.
    offer({richSelection(QStringLiteral("rich")), {QStringLiteral("image/png"), "png"}});
    clipboard.setFailsReads(true);
    paste();
    EXPECT_EQ(pane.exportSource(), QStringLiteral("note"));
}

} // namespace
