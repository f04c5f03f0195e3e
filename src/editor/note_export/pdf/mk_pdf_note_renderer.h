#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_bounded_http_get.h"
#include "editor/note_export/html/mk_html_export_node.h"
#include "editor/note_export/html/mk_html_note_renderer.h"
#include "editor/note_export/mk_note_export_visual_renderer.h"
#include "editor/note_export/pdf/mk_pdf_export_settings.h"
#include "editor/note_export/pdf/mk_pdf_page_flow.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class PdfNoteFonts;
class QBuffer;
class QPdfWriter;

// A note laid out over the pages of a PDF, not yet painted.
class PdfNoteLayout
{
public:
    PdfNoteLayout(PdfExportSettings settings, QString title);
    ~PdfNoteLayout();
    PdfNoteLayout(const PdfNoteLayout &) = delete;
    PdfNoteLayout &operator=(const PdfNoteLayout &) = delete;

    const PdfExportSettings &settings() const { return m_settings; }
    const PdfPageFlow &flow() const { return *m_flow; }
    int pageCount() const { return m_flow->pageCount(); }

    // Paints every page with its footer and gives the file's bytes.
    QByteArray paint();

private:
    friend class PdfNoteRenderer;

    PdfExportSettings m_settings;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<PdfPageFlow> m_flow;
    std::shared_ptr<const PdfNoteFonts> m_fonts;
};

// Turns a note's Markdown into a PDF: prepared like the HTML export, checked against the
// embedded fonts, laid out over pages of the chosen format and margins with an optional "n / N"
// footer. Holds no state.
class PdfNoteRenderer
{
public:
    PdfNoteRenderer() = delete;

    // A remote image may take 15 s and 20 MiB; past either it shows its alt text.
    static MkHttpGetLimits defaultRemoteImageLimits();

    // The PDF's bytes. Fails with PdfUnsupportedGlyphsException before any layout when the
    // fonts cannot draw a character of the note; a font asset that cannot be read or a block
    // taller than a page fails the export too.
    static QCoro::Task<QByteArray> render(QString source,
                                          NoteExportResourceResolver resolveResource,
                                          PdfExportSettings settings,
                                          std::optional<QString> filePath, QString title,
                                          NoteExportVisualRenderer &visuals,
                                          MkHttpGetLimits remoteImageLimits =
                                              defaultRemoteImageLimits());

    // The same up to the painting, for reading the layout back.
    static QCoro::Task<std::unique_ptr<PdfNoteLayout>>
    layout(QString source, NoteExportResourceResolver resolveResource, PdfExportSettings settings,
           std::optional<QString> filePath, QString title, NoteExportVisualRenderer &visuals,
           MkHttpGetLimits remoteImageLimits = defaultRemoteImageLimits());

    // The note's code points that no font covers, each once, in the order first met. Text inside
    // code, diagram sources and math counts; images are not entered; controls, zero-width and
    // direction marks, variation selectors and the byte-order mark are never reported.
    static QList<char32_t> unsupportedRunes(const QList<MkHtmlExportNode::Ptr> &nodes,
                                            const PdfNoteFonts &fonts);

    // The converter's tree of a note's body: card and todo links filtered, plain GFM with the
    // exports' inline syntaxes, text not escaped.
    static QList<MkHtmlExportNode::Ptr> parse(const QString &body);
};
