/*
 * Compares the converter's HTML with what libcmark-gfm renders for the same Markdown, options and
 * extensions. An input takes two routes, through the converter's nodes and the export writer, and
 * through the library, and both results pass through one normalizer that removes the accepted
 * differences. The CommonMark examples run with the web extensions on, the hand-written GFM cases
 * with them off.
 */
#include "editor/note_export/html/mk_html_export_writer.h"
#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// libcmark-gfm's own rendering with the converter's options and core extensions.
QString referenceHtml(const QString &markdown)
{
    // A failed rendering becomes an empty string, so it shows up as a mismatch wherever the export
    // wrote something.
    return mkRenderGfmHtml(markdown, MkMarkdownHtmlConverter::cmarkOptions(),
                           MkMarkdownHtmlConverter::gfmExtensionNames())
        .value_or(QString());
}

QString exportHtml(const QString &markdown, bool web = true)
{
    MkMarkdownHtmlConverter::Options options;
    options.webExtensions = web;
    return MkHtmlExportWriter::write(MkMarkdownHtmlConverter::parse(markdown, options));
}

// Attribute values unescaped, so "&#39;" and "&#x27;" compare equal; heading ids dropped.
QString comparable(QString html)
{
    // Turns <h1 id="intro"> into <h1>. The converter adds such ids with the web extensions on,
    // while the library's output has none.
    static const QRegularExpression headingId(QStringLiteral("(<h[1-6]) id=\"[^\"]*\""));
    html.replace(headingId, QStringLiteral("\\1"));
    // Stops at the next double quote, which works because a quote inside a value is written as an
    // entity.
    static const QRegularExpression value(QStringLiteral("=\"([^\"]*)\""));
    QString result;
    qsizetype copied = 0;
    for (auto it = value.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString plain = match.captured(1);
        // "&amp;" has to come last. "&amp;lt;" then ends as "&lt;", whereas unescaping the
        // ampersand first would let a later step turn it into "<", and two different values could
        // compare equal.
        for (const auto &[entity, character] :
             {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&lt;", "<"},
              {"&gt;", ">"}, {"&amp;", "&"}}) {
            plain.replace(QLatin1String(entity), QLatin1String(character));
        }
        // The match includes the equals sign and both quotes, so they are written back around the
        // plain value. The result is built apart from html, which keeps the match offsets valid.
        result += html.mid(copied, match.capturedStart(0) - copied) + QLatin1String("=\"") + plain
                  + QLatin1Char('"');
        copied = match.capturedEnd(0);
    }
    return result + html.mid(copied);
}

// An unreadable file gives an empty array, which the test takes as a reason to skip.
QJsonArray commonMarkExamples()
{
    QFile file(mkTestSourcePath(QStringLiteral("tools/node_modules/commonmark-spec/spec.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

} // namespace

TEST(MarkdownHtmlConverterTest, CommonMarkExamplesWriteAsTheLibraryRendersThem)
{
    const QJsonArray examples = commonMarkExamples();
    if (examples.isEmpty()) {
        GTEST_SKIP() << "scripts/setup installs the CommonMark examples";
    }
    // Counts the examples that are really compared, not those passed over.
    int compared = 0;
    for (const QJsonValue &value : examples) {
        const QJsonObject example = value.toObject();
        const QString markdown = example.value(QStringLiteral("markdown")).toString();
        // The exports' own syntaxes change what these mean.
        if (markdown.contains(QLatin1Char('$')) || markdown.contains(QLatin1String("=="))) {
            continue;
        }
        ++compared;
        EXPECT_EQ(comparable(exportHtml(markdown)), comparable(referenceHtml(markdown)))
            << "example " << example.value(QStringLiteral("example")).toInt() << ":\n"
            << markdown.toStdString();
    }
    // Keeps the test from passing when a shortened example file or a too broad exclusion leaves
    // little to compare.
    EXPECT_GT(compared, 600);
}

TEST(MarkdownHtmlConverterTest, GfmExtensionsWriteAsTheLibraryRendersThem)
{
    // Among the corners covered are a table row with too few cells, a table without body rows,
    // tight and loose task lists, a footnote referenced twice, one never referenced, one never
    // defined, and one that ends in a code block.
    const QStringList cases{
        QStringLiteral("| a | b | c |\n|:-|-:|:-:|\n| 1 | 2 | 3 |\n| 4 |\n"),
        QStringLiteral("| only | header |\n|---|---|\n"),
        QStringLiteral("- [ ] open\n- [x] done\n\n1. [ ] loose\n\n2. [X] item\n"),
        QStringLiteral("~~gone~~ and ~one~, www.example.com/a?b=1&c=2 and me@example.com\n"),
        // Without an "@" the e-mail pass is left out; URLs are still matched inline.
        QStringLiteral("www.example.com/a?b=1&c=2, https://example.org/x?y and <b>ftp:</b> x\n"),
        QStringLiteral("me&#64;example.com, you&commat;example.org and them&#x40;example.net\n"),
        QStringLiteral("<script>alert(1)</script>\n\ntext <iframe src=x> <b>bold</b> <style>\n"),
        QStringLiteral("a[^1] b[^note] c[^1] d[^missing]\n\n[^1]: first *one*\n"
                       "[^note]: para one\n\n    para two\n\n[^unused]: never\n"),
        QStringLiteral("x[^code]\n\n[^code]:\n    ```\n    block\n    ```\n"),
        QStringLiteral("[link](<a b> \"t'\\\"\") ![pic *x* `y`](p.png 'ti&t')\n"),
        // An escaped "^" still opens a footnote reference.
        QStringLiteral("[\\^ab] x and [^] and [^ a]\n"),
    };
    for (const QString &markdown : cases) {
        EXPECT_EQ(comparable(exportHtml(markdown, false)), comparable(referenceHtml(markdown)))
            << markdown.toStdString();
    }
}
