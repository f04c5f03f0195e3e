#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_bounded_http_get.h"
#include "editor/note_export/html/mk_html_export_node.h"
#include "editor/note_export/mk_note_export_visual_renderer.h"
#include "editor/note_export/pdf/mk_pdf_note_picture.h"
#include "editor/note_export/pdf/mk_pdf_rich_text.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class PdfPageFlow;

// One block of the PDF export, measured and split into the flow when the page width is known.
using PdfNoteBlock = std::function<void(PdfPageFlow &flow, double x, double width)>;

// A heading of the note, listed by a table of contents and reachable as a named destination.
struct PdfTocHeading
{
    MkHtmlExportNode::Ptr element;
    int level = 1;
    // Trimmed, or "Untitled heading" when it has no text.
    QString text;
    // "mk-heading-" and its number, counted from 1 in document order.
    QString anchor;
};

// Every "h1" to "h6" of the tree at any depth, in document order.
QList<PdfTocHeading> pdfCollectTocHeadings(const QList<MkHtmlExportNode::Ptr> &nodes);

// A paragraph of "[toc]" alone, in any case and with spaces around it.
bool pdfIsTocParagraph(const MkHtmlExportNode &paragraph);

// What building the blocks of one note needs; it lives for one export.
struct PdfNoteBuildContext
{
    NoteExportVisualRenderer::Assets assets;
    // The note's local file, against whose folder relative image paths are read.
    std::optional<QString> filePath;
    NoteExportVisualRenderer *visuals = nullptr;
    MkHttpGetLimits remoteImageLimits;
    PdfTextLayoutContext text;
    QList<PdfTocHeading> tocHeadings;
    // Each listed heading element to its anchor.
    QHash<const MkHtmlExportNode *, QString> anchors;
};

// The blocks of one node of the converter's tree: paragraphs, headings, code boxes and diagrams,
// quotes, lists with task boxes, tables, rules, images and whatever the node holds. Visuals are
// drawn one after another while this waits.
// Below `depth` containers; past a few dozen the rest stands as plain text, so a note that
// nests quotes thousands deep cannot exhaust the stack.
QCoro::Task<QList<PdfNoteBlock>> pdfBuildBlocks(MkHtmlExportNode::Ptr node,
                                                const PdfNoteBuildContext &context,
                                                int depth = 0);

// The bytes an image source names: an asset of the note ("mk:…"), a data URI, an http(s) URL,
// a file URI or a path (relative ones against the note's folder). None on any failure.
QCoro::Task<std::optional<QByteArray>> pdfLoadImageBytes(QString source,
                                                         const PdfNoteBuildContext &context);
