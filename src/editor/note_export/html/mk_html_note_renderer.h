#pragma once

#include "editor/note_export/html/mk_html_export_node.h"
#include "editor/note_export/mk_note_export_visual_renderer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A note-relative reference in, an absolute local path or none out; only notes of cloud
// workspaces have one.
using NoteExportResourceResolver =
    std::function<QCoro::Task<std::optional<QString>>(QString reference)>;

// Turns a note's Markdown into one self-contained HTML page: card and todo links taken out,
// headings with ids and a table of contents where the note asks for one, diagrams, scratch
// boards and math as pictures, media as data URIs. Holds no state.
class HtmlNoteRenderer
{
public:
    // One heading of the page: level 1 to 6, its text as parsed (HTML-escaped), its unique id.
    struct TocHeading
    {
        int level = 1;
        QString text;
        QString id;

        bool operator==(const TocHeading &) const = default;
    };

    HtmlNoteRenderer() = delete;

    // The whole page. `resolveResource` may be empty. Visuals are drawn one after another in
    // document order.
    static QCoro::Task<QString> render(QString source, NoteExportResourceResolver resolveResource,
                                       QString title, NoteExportVisualRenderer &visuals);

    // Gives every heading of the tree its final id, unique within the page: its generated id
    // ("section" without one), then "-2", "-3" and so on for repeats, skipping ids already taken.
    static QList<TocHeading> prepareHeadings(const QList<MkHtmlExportNode::Ptr> &nodes);

    // The page around a converted body and an already escaped title.
    static QString pageTemplate(const QString &body, const QString &escapedTitle);

    // The MIME type of a file by its lower-cased extension; "application/octet-stream" when the
    // extension is not known.
    static QString mimeTypeForPath(const QString &path);
};
