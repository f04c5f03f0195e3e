/*
 * Hands a note's Markdown source to the static HTML or PDF renderer and returns that renderer's
 * task unchanged. Neither method is a coroutine itself, so no frame here keeps the arguments alive
 * while the task runs.
 */
#include "editor/doc_type/mk_md_export.h"

#include "editor/note_export/pdf/mk_pdf_note_renderer.h"

QCoro::Task<QString> MkMdExport::renderHtml(QString source,
                                            NoteExportResourceResolver resolveResource,
                                            QString title, NoteExportVisualRenderer &visuals) const
{
    // The source, resolver and title are moved on, but `visuals` stays the caller's object; keep
    // it alive until the task has finished.
    return HtmlNoteRenderer::render(std::move(source), std::move(resolveResource),
                                    std::move(title), visuals);
}

QCoro::Task<QByteArray> MkMdExport::renderPdf(QString source,
                                              NoteExportResourceResolver resolveResource,
                                              PdfExportSettings settings,
                                              std::optional<QString> filePath, QString title,
                                              NoteExportVisualRenderer &visuals) const
{
    return PdfNoteRenderer::render(std::move(source), std::move(resolveResource), settings,
                                   std::move(filePath), std::move(title), visuals);
}
