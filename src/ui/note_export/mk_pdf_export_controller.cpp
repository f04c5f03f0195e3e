/*
 * Takes the active note through the settings prompt, the save dialog, the render and the write,
 * and reports the outcome in one message. The steps before the render return early and silently,
 * while from the render on each outcome sets a message. The confirmed settings are stored as the
 * next prompt's starting values, but the export works on its own copy, so a later prompt cannot
 * change an export under way.
 */
#include "ui/note_export/mk_pdf_export_controller.h"

#include "editor/doc_type/mk_doc_type.h"
#include "editor/doc_type/mk_md_export.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_export/mk_note_export_file_names.h"
#include "editor/note_export/pdf/mk_pdf_unsupported_glyphs_exception.h"
#include "filesystem/mk_safe_file_operations.h"
#include "l10n/mk_app_localizations.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "ui/mk_view_context.h"
#include "ui/note_export/mk_pdf_export_settings_dialog.h"

#include <QFileInfo>

PdfExportController::PdfExportController(NoteExportCommandContext context, SettingsPrompt prompt)
    : m_context(std::move(context)), m_prompt(std::move(prompt))
{
    // An empty std::function tests false, so a caller that passes no prompt gets the dialog.
    if (!m_prompt) {
        m_prompt = &PdfExportSettingsDialog::ask;
    }
}

QCoro::Task<bool> PdfExportController::exportPdfFile()
{
    QWidget *page = m_context.contextGetter ? m_context.contextGetter() : nullptr;
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    const std::optional<PdfExportSettings> settings = m_prompt(page, m_lastSettings);
    if (!settings) {
        co_return false;
    }
    // Kept even when the export is cancelled or fails below.
    m_lastSettings = *settings;
    // Looked up after the prompt, so the export takes the note that is active once the settings
    // are confirmed.
    MkDocumentPaneController *pane =
        m_context.activeControllerGetter ? m_context.activeControllerGetter() : nullptr;
    if (!pane || !pane->docType() || !pane->docType()->exporter() || !m_context.fileDialogs) {
        co_return false;
    }
    const std::shared_ptr<const MkMdExport> exporter = pane->docType()->exporter();
    const std::optional<QString> filePath = pane->filePath();
    const QString title = noteExportDocumentTitle(filePath);
    co_await m_context.pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    MkSaveFileRequest request;
    request.title = texts.pdfExportSaveDialogTitle();
    request.suggestedName = noteExportSafeFileBaseName(title) + QStringLiteral(".pdf");
    request.initialDirectory =
        m_context.initialDirectoryGetter ? m_context.initialDirectoryGetter() : std::nullopt;
    request.filters = {{QStringLiteral("PDF"), {QStringLiteral("pdf")}}};
    // A name typed without an extension gets it from the dialog, which then asks itself before
    // replacing a file of that name.
    request.defaultSuffix = QStringLiteral("pdf");
    const std::optional<QString> chosen = co_await m_context.fileDialogs->saveFile(request);
    if (!chosen) {
        co_return false;
    }
    QString path = *chosen;
    // Compared in lower case, so "Plan.PDF" stays as it is, while "plan.txt" becomes
    // "plan.txt.pdf".
    if (!path.toLower().endsWith(QLatin1String(".pdf"))) {
        path += QStringLiteral(".pdf");
        // The dialog asked about the name it gave, not about this one.
        if (QFileInfo::exists(path) && !co_await m_context.fileDialogs->confirmReplace(path)) {
            co_return false;
        }
    }
    QString message;
    bool written = false;
    try {
        // Taken after the dialogs, unlike in the HTML export, so the PDF holds the note's text as
        // it is at this moment.
        const QString source = pane->exportSource();
        const std::unique_ptr<NoteExportVisualRenderer> visuals = m_context.visualsFor(*pane);
        const QByteArray bytes =
            co_await exporter->renderPdf(source, pane->asyncResourcePathResolver(), *settings,
                                         filePath, title, *visuals);
        written = co_await m_context.safeFiles().replaceBytes(path, bytes);
        // A write that returns false gets the same text as one that throws.
        message = written ? texts.pdfExportSucceeded() : texts.pdfExportFailed();
    } catch (const PdfUnsupportedGlyphsException &error) {
        // Caught ahead of the general handler so that the message can name the characters. The
        // exception skips the assignment above, so written is still false.
        message = texts.pdfExportUnsupportedCharacters(error.formattedCharacters());
    } catch (...) {
        message = texts.pdfExportFailed();
    }
    if (m_context.showMessage) {
        m_context.showMessage(message);
    }
    co_return written;
}
