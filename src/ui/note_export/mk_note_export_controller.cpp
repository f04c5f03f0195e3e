/*
 * Writes the active note out as an HTML page and resolves the parts that both export commands take
 * from their context, using defaults where the context leaves them empty. An export first takes
 * the note's source, path and resolver, then waits for plugin registration and the save dialog.
 * Only once a path is chosen does it render the page and pass it to the file operations.
 */
#include "ui/note_export/mk_note_export_controller.h"

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_result.h"
#include "editor/doc_type/mk_doc_type.h"
#include "editor/doc_type/mk_md_export.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_export/mk_note_export_file_names.h"
#include "filesystem/mk_safe_file_operations.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "ui/note_export/mk_canvas_note_export_visual_renderer.h"

#include <QPointer>

const MkSafeFileOperations &NoteExportCommandContext::safeFiles() const
{
    return files ? *files : MkSafeFileOperations::instance();
}

MkPluginRegistrationController &NoteExportCommandContext::pluginRegistration() const
{
    return plugins ? *plugins : MkPluginRegistrationController::instance();
}

std::unique_ptr<NoteExportVisualRenderer>
NoteExportCommandContext::visualsFor(MkDocumentPaneController &pane) const
{
    // A factory in the context replaces the default renderer completely, including its Mermaid
    // callback and SVG pictures.
    if (visualRendererFactory) {
        return visualRendererFactory(pane);
    }
    // The callback can be called after the pane is gone, so it holds a guarded pointer and answers
    // with an error value instead of reaching into a deleted pane.
    QPointer<MkDocumentPaneController> guardedPane(&pane);
    return std::make_unique<CanvasNoteExportVisualRenderer>(
        contextGetter,
        [guardedPane](MkBrightness brightness,
                      QString source) -> QCoro::Task<MkMermaidRenderResult> {
            if (!guardedPane) {
                co_return MkMermaidRenderError{QStringLiteral("The note was closed")};
            }
            co_return co_await guardedPane->renderMermaidForExport(brightness, std::move(source));
        },
        MkTimerFactory::system(), svgPictures);
}

NoteExportController::NoteExportController(NoteExportCommandContext context)
    : m_context(std::move(context))
{
}

QCoro::Task<bool> NoteExportController::exportHtmlFile()
{
    MkDocumentPaneController *pane =
        m_context.activeControllerGetter ? m_context.activeControllerGetter() : nullptr;
    // A missing pane, document type, exporter or dialog service ends the command before anything
    // is shown, and without a message.
    if (!pane || !pane->docType() || !pane->docType()->exporter() || !m_context.fileDialogs) {
        co_return false;
    }
    const std::shared_ptr<const MkMdExport> exporter = pane->docType()->exporter();
    // Taken before the first wait, so edits made while the save dialog is open do not reach the
    // page.
    const QString source = pane->exportSource();
    const std::optional<QString> filePath = pane->filePath();
    const NoteExportResourceResolver resolver = pane->asyncResourcePathResolver();
    co_await m_context.pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    MkSaveFileRequest request;
    request.title = QStringLiteral("Export HTML");
    request.suggestedName = noteExportHtmlFileName(filePath);
    request.initialDirectory =
        m_context.initialDirectoryGetter ? m_context.initialDirectoryGetter() : std::nullopt;
    request.filters = {{QStringLiteral("HTML"), {QStringLiteral("html")}}};
    const std::optional<QString> path = co_await m_context.fileDialogs->saveFile(request);
    if (!path) {
        co_return false;
    }
    bool written = false;
    try {
        const QString title = noteExportDocumentTitle(filePath);
        const std::unique_ptr<NoteExportVisualRenderer> visuals = m_context.visualsFor(*pane);
        const QString page = co_await exporter->renderHtml(source, resolver, title, *visuals);
        // The write reports failure by its result and the render by throwing; both lead to the
        // same message below.
        written = co_await m_context.safeFiles().replaceString(*path, page);
    } catch (...) {
        written = false;
    }
    if (m_context.showMessage) {
        m_context.showMessage(written ? QStringLiteral("Exported HTML")
                                      : QStringLiteral("Could not export HTML"));
    }
    co_return written;
}
