#pragma once

#include "editor/note_export/html/mk_html_note_renderer.h"
#include "editor/note_export/pdf/mk_pdf_export_settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The export support of Markdown notes: the HTML and the PDF renderer. A type without one cannot
// be exported.
class MkMdExport
{
public:
    // The note as one self-contained HTML page.
    QCoro::Task<QString> renderHtml(QString source, NoteExportResourceResolver resolveResource,
                                    QString title, NoteExportVisualRenderer &visuals) const;
    // The note as the bytes of a PDF file.
    QCoro::Task<QByteArray> renderPdf(QString source, NoteExportResourceResolver resolveResource,
                                      PdfExportSettings settings, std::optional<QString> filePath,
                                      QString title, NoteExportVisualRenderer &visuals) const;
};
