/*
 * Runs the PDF and HTML export commands on a real pane and real files in temporary folders, with
 * the dialogs, plugin channel and file replacement faked. A test queues answers first, then runs
 * the command and checks the requests, messages and bytes on disk. An export passes from the
 * settings prompt (PDF only) through the save dialog, and for PDF perhaps a replace question, to
 * the write and one message. The fixture holds the state that all fakes and callbacks share. With
 * no save answer queued, the save dialog counts as cancelled.
 */
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_export/mk_fake_note_export_visual_renderer.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "ui/note_export/mk_note_export_controller.h"
#include "ui/note_export/mk_pdf_export_controller.h"
#include "ui/note_export/mk_pdf_export_settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using Call = MkFakePluginRegistrationChannel::Call;

// One workspace page with an open note, fake dialogs and a replacement platform that can fail.
class NoteExportCommandsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folders and its open note.
        ASSERT_TRUE(folder.isValid());
        MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), true);
        ASSERT_TRUE(notes.isValid());
        openNote(QStringLiteral("# Intro\n\nSome *text*."));
    }

    // Opens `text` in the pane: from the note file `name` (kept out of the export folder), or as
    // a document of another backing, which has no file path, when no name is given.
    void openNote(const QString &text,
                  const std::optional<QString> &name = QStringLiteral("Report.md"),
                  const std::shared_ptr<const MkDocType> &type = MkDocTypes::markdown())
    {
        // Even without a name a file is written, because the local backing needs one to stand on;
        // only the pane is not told of a source file.
        const QString path = notes.filePath(name.value_or(QStringLiteral("backing.md")));
        write(path, text.toUtf8());
        if (name) {
            mkWaitFor(pane.openSourceFileAtPath(path, type));
        } else {
            mkWaitFor(pane.openSourceDocumentBacking(
                std::make_shared<MkLocalDocumentBacking>(path),
                MkDocumentBackingSnapshot::ofText(text), type));
        }
        // Confirms that the pane really holds the text to be exported. A failure here returns from
        // openNote only, so a test that calls it directly still goes on.
        ASSERT_EQ(pane.exportSource(), text);
    }

    // The context holds pointers into the fixture and lambdas that capture it, so a controller
    // built from it must not outlive the test.
    NoteExportCommandContext context()
    {
        NoteExportCommandContext context;
        context.contextGetter = [this] { return &page; };
        // Reads activePane at the time of the call, so a test can set it to null after the
        // controller was built and the controller sees the change.
        context.activeControllerGetter = [this] { return activePane; };
        context.initialDirectoryGetter = [this] { return std::optional<QString>(folder.path()); };
        context.showMessage = [this](const QString &message) { messages.append(message); };
        context.fileDialogs = &dialogs;
        context.files = &files;
        context.plugins = &plugins;
        context.visualRendererFactory = [](MkDocumentPaneController &) {
            return std::make_unique<MkFakeNoteExportVisualRenderer>();
        };
        return context;
    }

    // A PDF controller whose settings prompt answers from `promptAnswers` (Continue with the
    // settings it was given when empty).
    PdfExportController pdfController()
    {
        // Replaces the modal settings dialog, so these tests need no event loop tricks. The
        // settings that the controller offers are recorded in prompted first.
        return PdfExportController(context(), [this](QWidget *, const PdfExportSettings &start) {
            prompted.append(start);
            // Two kinds of empty: an empty list means Continue with the given settings, while a
            // queued nullopt means that the user cancelled. Answers are used up in order.
            return promptAnswers.isEmpty() ? std::optional<PdfExportSettings>(start)
                                           : promptAnswers.takeFirst();
        });
    }

    QString pathOf(const QString &name) const { return folder.filePath(name); }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file gives empty bytes, so a check for "%PDF-" also fails when
        // nothing was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        // WriteOnly empties an existing file first, and the QFile closes and flushes when it
        // leaves scope, before an export can read or replace the file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder;
    // Kept apart from folder, so the checks that folder holds no files are not upset by the source
    // note.
    QTemporaryDir notes;
    QWidget page;
    MkEditorServices services;
    // The order of the members matters: services comes before pane, replacement before files and
    // channel before plugins, since each later one is built on a reference to the earlier and is
    // destroyed first.
    MkDocumentPaneController pane{services};
    MkDocumentPaneController *activePane = &pane;
    MkFakeFileDialogs dialogs;
    MkFakeFileReplacementPlatform replacement;
    MkSafeFileOperations files{MkCrossProcessLeaseService::instance(), replacement};
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins{channel, MkNativePlatform::windows};
    QStringList messages;
    QList<PdfExportSettings> prompted;
    QList<std::optional<PdfExportSettings>> promptAnswers;
};

} // namespace

TEST_F(NoteExportCommandsTest, PdfControllerStartsFromA4PortraitNormalMarginsAndPageNumbers)
{
    const PdfExportController controller = pdfController();
    EXPECT_EQ(controller.lastSettings(),
              PdfExportSettings(PdfExportPaperSize::a4, PdfExportOrientation::portrait,
                                PdfExportMargin::normal, true));
}

TEST_F(NoteExportCommandsTest, PdfSaveDialogIsAskedAfterRegisteringTheFileDialogs)
{
    PdfExportController controller = pdfController();
    dialogs.saveAnswers = {pathOf(QStringLiteral("Report.pdf"))};
    EXPECT_TRUE(mkWaitFor(controller.exportPdfFile()));
    // The whole list is compared, so one export must register the file dialogs exactly once.
    EXPECT_EQ(channel.calls(), (QList<Call>{{QStringLiteral("ensureRegistered"),
                                             QStringLiteral("fileDialogs")}}));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    const MkSaveFileRequest &request = dialogs.saveRequests.first();
    EXPECT_EQ(request.title, QStringLiteral("Export PDF"));
    // The note's file is Report.md: its extension is swapped, not extended to Report.md.pdf.
    EXPECT_EQ(request.suggestedName, QStringLiteral("Report.pdf"));
    EXPECT_EQ(request.initialDirectory, std::optional<QString>(folder.path()));
    EXPECT_EQ(request.filters,
              (QList<MkFileDialogFilter>{{QStringLiteral("PDF"), {QStringLiteral("pdf")}}}));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("pdf"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Exported PDF")});
    // Every PDF begins with these bytes, so this shows that a document was written without fixing
    // its content.
    EXPECT_TRUE(contentOf(pathOf(QStringLiteral("Report.pdf"))).startsWith("%PDF-"));
}

TEST_F(NoteExportCommandsTest, PdfSuggestedNameComesFromTheTitle)
{
    // No file name gives Untitled. Characters that file systems may refuse become dashes, so a:b|c
    // turns into a-b-c. Only the last extension is dropped, so "Week 1.notes.md" keeps ".notes".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QStringLiteral("Untitled.pdf")},
        {QStringLiteral("a:b|c.md"), QStringLiteral("a-b-c.pdf")},
        {QStringLiteral("Week 1.notes.md"), QStringLiteral("Week 1.notes.pdf")},
    };
    for (const auto &[name, suggested] : cases) {
        openNote(QStringLiteral("# Intro"), name);
        PdfExportController controller = pdfController();
        // The requests pile up across the rows; without clearing, first() would return the name
        // from the first row each time.
        dialogs.saveRequests.clear();
        EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
        ASSERT_EQ(dialogs.saveRequests.size(), 1);
        EXPECT_EQ(dialogs.saveRequests.first().suggestedName, suggested);
    }
    // The save dialogs were cancelled: nothing to say.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NoteExportCommandsTest, PdfChosenNamesGetTheExtensionOnlyWhenTheyLackIt)
{
    // The extension test ignores case, so Report.PDF stays as chosen. Only the end of the name
    // counts: Report.pdf.txt ends in .txt and therefore gets another .pdf.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Report.PDF"), QStringLiteral("Report.PDF")},
        {QStringLiteral("Report"), QStringLiteral("Report.pdf")},
        {QStringLiteral("Report.pdf.txt"), QStringLiteral("Report.pdf.txt.pdf")},
    };
    for (const auto &[chosen, written] : cases) {
        PdfExportController controller = pdfController();
        dialogs.saveAnswers = {pathOf(chosen)};
        EXPECT_TRUE(mkWaitFor(controller.exportPdfFile())) << chosen.toStdString();
        EXPECT_TRUE(contentOf(pathOf(written)).startsWith("%PDF-")) << written.toStdString();
    }
    // None of these files existed, so nobody was asked.
    EXPECT_TRUE(dialogs.replaceQuestions.isEmpty());
    // The name as typed must not be left behind as an extra file.
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("Report.pdf.txt"))));
}

TEST_F(NoteExportCommandsTest, PdfNameChangedAfterTheDialogReplacesAnExistingFileOnlyAfterYes)
{
    const QString target = pathOf(QStringLiteral("Report.pdf.txt.pdf"));
    write(target, "old bytes");
    PdfExportController controller = pdfController();

    // The save dialog only knows Report.pdf.txt, which does not exist. The export adds .pdf and
    // lands on the existing target, so it must ask about that file itself.
    dialogs.saveAnswers = {pathOf(QStringLiteral("Report.pdf.txt"))};
    dialogs.replaceAnswers = {false};
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    EXPECT_EQ(dialogs.replaceQuestions, QStringList{target});
    // After No, the file is untouched and there is no message, the same as for a cancelled dialog.
    EXPECT_EQ(contentOf(target), QByteArray("old bytes"));
    EXPECT_TRUE(messages.isEmpty());

    dialogs.saveAnswers = {pathOf(QStringLiteral("Report.pdf.txt"))};
    dialogs.replaceAnswers = {true};
    EXPECT_TRUE(mkWaitFor(controller.exportPdfFile()));
    EXPECT_TRUE(contentOf(target).startsWith("%PDF-"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Exported PDF")});

    // A name the user chose whole was already asked about by the dialog itself.
    dialogs.saveAnswers = {target};
    EXPECT_TRUE(mkWaitFor(controller.exportPdfFile()));
    // Still two, one from each of the earlier runs: the chosen name already ended in .pdf, so it
    // was not changed and there was nothing new to ask.
    EXPECT_EQ(dialogs.replaceQuestions.size(), 2);
}

TEST_F(NoteExportCommandsTest, PdfWriteFailureKeepsTheExistingFile)
{
    const QString target = pathOf(QStringLiteral("Report.pdf"));
    write(target, "old bytes");
    // Every replacement fails from here on. An export that wrote straight into the target would
    // already have lost the old bytes, so the last check shows that the new content goes elsewhere
    // first.
    replacement.failAlwaysWith(5);
    PdfExportController controller = pdfController();
    dialogs.saveAnswers = {target};
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not export PDF")});
    EXPECT_EQ(contentOf(target), QByteArray("old bytes"));
}

TEST_F(NoteExportCommandsTest, PdfOfAnEmojiNamesItAndWritesNothing)
{
    // The emoji lies outside the 16-bit range, so QString stores it as the pair D83D DE00. The
    // message must join the pair into one code point, U+1F600, rather than list two halves.
    openNote(QStringLiteral("Smile \U0001F600"));
    PdfExportController controller = pdfController();
    dialogs.saveAnswers = {pathOf(QStringLiteral("Report.pdf"))};
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "Could not export PDF. Unsupported characters: \U0001F600 (U+1F600)")});
    // The unsupported character must be found before anything reaches the disk, so a name was
    // chosen but no file exists.
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("Report.pdf"))));
}

TEST_F(NoteExportCommandsTest, CancelledPdfDialogsGiveFalseAndNoMessage)
{
    PdfExportController controller = pdfController();
    // A single queued nullopt: the user cancels the settings on the first run.
    promptAnswers = {std::nullopt};
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    // No settings: not even the save dialog opens.
    EXPECT_TRUE(dialogs.saveRequests.isEmpty());

    const PdfExportSettings letter(PdfExportPaperSize::letter, PdfExportOrientation::landscape,
                                   PdfExportMargin::wide, false);
    promptAnswers = {letter};
    // The settings are confirmed this time, but no save answer is queued, so the run ends at the
    // save dialog.
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    EXPECT_EQ(dialogs.saveRequests.size(), 1);
    // The settings stay although the save dialog was cancelled.
    EXPECT_EQ(controller.lastSettings(), letter);

    // The queue of prompt answers is empty by now, so the prompt would say Continue. The count
    // staying at 1 shows that a missing pane stops the export before the save dialog.
    activePane = nullptr;
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    EXPECT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(NoteExportCommandsTest, SettingsConfirmedBeforeACancelledSaveOpenTheNextDialog)
{
    PdfExportController controller(context());
    page.show();
    QStringList shown;
    const auto driveDialog = [&shown](bool changeAndContinue) {
        // The flag is captured by value because driveDialog has returned by the time the timer
        // fires. The list is captured by reference and lives to the end of the test.
        QTimer::singleShot(0, [&shown, changeAndContinue] {
            auto *dialog =
                qobject_cast<PdfExportSettingsDialog *>(QApplication::activeModalWidget());
            // ASSERT_NE works here because the lambda returns nothing; it leaves the lambda, not
            // the test.
            ASSERT_NE(dialog, nullptr);
            shown.append(dialog->paperSizeField()->currentText() + QLatin1Char('/')
                         + dialog->orientationField()->currentText());
            if (changeAndContinue) {
                // One press of Down moves each field to its next entry: A4 to Letter, Portrait to
                // Landscape.
                QTest::keyClick(dialog->paperSizeField(), Qt::Key_Down);
                QTest::keyClick(dialog->orientationField(), Qt::Key_Down);
                QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(dialog, Qt::Key_Escape);
            }
        });
    };
    // Must come before the export: the modal dialog blocks the call, so the timer has to be
    // waiting already when its event loop starts.
    driveDialog(true);
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    driveDialog(false);
    EXPECT_FALSE(mkWaitFor(controller.exportPdfFile()));
    // The texts are recorded before any key is pressed, so the second entry shows what the
    // controller passed on after the first run, although that run saved nothing.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("A4/Portrait"), QStringLiteral("Letter/Landscape")}));
    // The second run was dismissed at the settings, so no further save dialog opened.
    EXPECT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NoteExportCommandsTest, HtmlExportWritesThePageUnderTheChosenName)
{
    NoteExportController controller(context());
    dialogs.saveAnswers = {pathOf(QStringLiteral("Out"))};
    EXPECT_TRUE(mkWaitFor(controller.exportHtmlFile()));
    EXPECT_EQ(channel.calls(), (QList<Call>{{QStringLiteral("ensureRegistered"),
                                             QStringLiteral("fileDialogs")}}));
    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    const MkSaveFileRequest &request = dialogs.saveRequests.first();
    EXPECT_EQ(request.title, QStringLiteral("Export HTML"));
    EXPECT_EQ(request.suggestedName, QStringLiteral("Report.html"));
    EXPECT_EQ(request.initialDirectory, std::optional<QString>(folder.path()));
    EXPECT_EQ(request.filters,
              (QList<MkFileDialogFilter>{{QStringLiteral("HTML"), {QStringLiteral("html")}}}));
    // The chosen path is used as it is.
    const QString page = QString::fromUtf8(contentOf(pathOf(QStringLiteral("Out"))));
    EXPECT_TRUE(page.contains(QLatin1String("<title>Report</title>"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QLatin1String("<em>text</em>")));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Exported HTML")});
}

TEST_F(NoteExportCommandsTest, HtmlExportOfAnUntitledNoteSuggestsUntitled)
{
    openNote(QStringLiteral("# Intro\n\nSome *text*."), std::nullopt);
    NoteExportController controller(context());
    dialogs.saveAnswers = {pathOf(QStringLiteral("page.html"))};
    EXPECT_TRUE(mkWaitFor(controller.exportHtmlFile()));
    // The suggested name is in lower case here, while the page title and the PDF command's
    // suggestion use "Untitled".
    EXPECT_EQ(dialogs.saveRequests.first().suggestedName, QStringLiteral("untitled.html"));
    EXPECT_TRUE(contentOf(pathOf(QStringLiteral("page.html"))).contains("<title>Untitled</title>"));
}

TEST_F(NoteExportCommandsTest, HtmlWriteFailureKeepsTheExistingFileAndCancelSaysNothing)
{
    NoteExportController controller(context());
    // No save answer is queued, so this run opens the dialog and is cancelled there.
    EXPECT_FALSE(mkWaitFor(controller.exportHtmlFile()));
    EXPECT_TRUE(messages.isEmpty());
    activePane = nullptr;
    EXPECT_FALSE(mkWaitFor(controller.exportHtmlFile()));
    // The one request comes from the first run; without a pane the dialog is not opened at all.
    EXPECT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_TRUE(messages.isEmpty());

    // The same controller works again once a pane is active, since it asks for the pane on each
    // export.
    activePane = &pane;
    const QString target = pathOf(QStringLiteral("Report.html"));
    write(target, "old bytes");
    replacement.failAlwaysWith(5);
    dialogs.saveAnswers = {target};
    EXPECT_FALSE(mkWaitFor(controller.exportHtmlFile()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not export HTML")});
    EXPECT_EQ(contentOf(target), QByteArray("old bytes"));
}

TEST_F(NoteExportCommandsTest, PlainTextNotesAreNotExported)
{
    openNote(QStringLiteral("plain words"), QStringLiteral("Report.txt"), MkDocTypes::text());
    // Answers are queued for both commands so that an export which wrongly went ahead would write
    // a file and be caught below.
    dialogs.saveAnswers = {pathOf(QStringLiteral("a.pdf")), pathOf(QStringLiteral("a.html"))};
    PdfExportController pdf = pdfController();
    EXPECT_FALSE(mkWaitFor(pdf.exportPdfFile()));
    NoteExportController html(context());
    EXPECT_FALSE(mkWaitFor(html.exportHtmlFile()));
    EXPECT_TRUE(dialogs.saveRequests.isEmpty());
    // The note type is checked before the file dialogs are even registered, and the refusal is
    // silent.
    EXPECT_TRUE(channel.calls().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}
