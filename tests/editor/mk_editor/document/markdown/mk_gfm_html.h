#pragma once

// Renders Markdown to HTML with libcmark-gfm (tables and strike-through on), so a test can check
// that writing a note back keeps what other Markdown readers make of it.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#ifdef MK_HAVE_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#endif

// None where the tests were built without the library.
inline std::optional<QString> mkRenderGfmHtml(const QString &markdown, int options,
                                              const QList<const char *> &extensionNames)
{
#ifdef MK_HAVE_CMARK_GFM
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(options);
    for (const char *name : extensionNames) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    const QByteArray bytes = markdown.toUtf8();
    cmark_parser_feed(parser, bytes.constData(), static_cast<size_t>(bytes.size()));
    cmark_node *document = cmark_parser_finish(parser);
    char *html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    const QString result = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return result;
#else
    Q_UNUSED(markdown);
    Q_UNUSED(options);
    Q_UNUSED(extensionNames);
    return std::nullopt;
#endif
}

// Tables and strike-through, default options.
inline std::optional<QString> mkRenderGfmHtml(const QString &markdown)
{
#ifdef MK_HAVE_CMARK_GFM
    return mkRenderGfmHtml(markdown, CMARK_OPT_DEFAULT, {"table", "strikethrough"});
#else
    return mkRenderGfmHtml(markdown, 0, {});
#endif
}

// The text with every line of white space only made empty: writing a note drops such spaces
// on purpose, although inside an indented code block other readers keep them.
inline QString mkWithBlankLinesEmptied(const QString &markdown)
{
    QStringList lines = markdown.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const bool carriageReturn = line.endsWith(QLatin1Char('\r'));
        if (line.trimmed().isEmpty()) {
            line = carriageReturn ? QStringLiteral("\r") : QString();
        }
    }
    return lines.join(QLatin1Char('\n'));
}
