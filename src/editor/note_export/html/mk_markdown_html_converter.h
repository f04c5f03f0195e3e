#pragma once

#include "editor/note_export/html/mk_html_export_node.h"

#include <QList>
#include <QString>

// Turns Markdown into the export's HTML tree with libcmark-gfm: GitHub Flavored Markdown (tables,
// strike-through, extended autolinks, task lists, the tag filter, footnotes, raw HTML) and the
// exports' inline syntaxes. The web set adds heading ids, alert blocks, emoji shortcodes and
// colour swatches on top. Written with MkHtmlExportWriter, a tree without those additions is the
// HTML that libcmark-gfm's own renderer writes.
class MkMarkdownHtmlConverter
{
public:
    struct Options
    {
        // Heading ids, alerts, emoji shortcodes and colour swatches.
        bool webExtensions = true;
        // On: text nodes hold HTML-escaped text, as written. Off: plain text.
        bool escapeText = true;
        // The math and highlight syntaxes of the exports.
        bool inlineSyntaxes = true;
    };

    MkMarkdownHtmlConverter() = delete;

    static QList<MkHtmlExportNode::Ptr> parse(const QString &markdown, const Options &options);
    // The same tree with the marks of the nodes that the web passes and a page's transforms look
    // at, so that neither walks the whole tree.
    static MkHtmlExportTree parseTree(const QString &markdown, const Options &options);

    // The parser options and core extensions that parse() gives libcmark-gfm, for a reference
    // rendering of the same text.
    static int cmarkOptions();
    static QList<const char *> gfmExtensionNames();

    // libcmark-gfm's tag filter on raw HTML: the "<" of a start or end tag of title, textarea,
    // style, xmp, iframe, noembed, noframes, script or plaintext becomes "&lt;".
    static QString filterRawHtml(const QString &html);
    // A link destination percent-encoded as libcmark-gfm writes it, before HTML escaping.
    static QString encodeHref(const QByteArray &url);
};
