#pragma once

#include "editor/note_export/html/mk_html_export_node.h"

#include <QList>
#include <QString>

// Writes the export's HTML tree as libcmark-gfm's HTML renderer lays out the same elements:
// attributes in insertion order as name="value", each value escaped once; a generated id as the
// last attribute; an element without a child list self-closing (" />"); line breaks by layout.
class MkHtmlExportWriter
{
public:
    MkHtmlExportWriter() = delete;

    static QString write(const QList<MkHtmlExportNode::Ptr> &nodes);
    // The same, appended to `out`, which is empty or ends with a line feed.
    static void write(QString &out, const QList<MkHtmlExportNode::Ptr> &nodes);

    // "&", "<", ">", the double quote and the apostrophe as entities, in that order.
    static QString escapeHtml(const QString &text);
    // libcmark-gfm's escaping of text: the same without the apostrophe.
    static QString escapeText(const QString &text);
    // escapeText of Latin-1 text, appended to `out` without a copy of its own.
    static void appendEscapedText(QString &out, QLatin1StringView text);
    // The entities of either escaping, and libcmark-gfm's "&#x27;", undone.
    static QString decodeEntities(QString text);
};
