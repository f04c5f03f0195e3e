/*
 * Checks what the web passes add to the converted Markdown: heading ids, emoji, colour swatches
 * and alert boxes. Heading ids and part of the emoji rules are tested by calling their functions
 * directly. The rest goes through parsing and writing, so those expectations depend on the
 * writer's exact markup as well.
 */
#include "editor/note_export/html/mk_html_export_writer.h"
#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "editor/note_export/html/mk_markdown_html_web_passes.h"
#include "editor/note_export/mk_note_export_emoji.h"

#include <gtest/gtest.h>

namespace {

// Default options are enough here, since they leave the web extensions on.
QString webHtml(const QString &markdown)
{
    return MkHtmlExportWriter::write(MkMarkdownHtmlConverter::parse(markdown, {}));
}

} // namespace

TEST(MarkdownHtmlWebPassesTest, GeneratedHeadingIds)
{
    // Text is trimmed and lowercased, each space becomes a hyphen and unsupported characters are
    // dropped. "Q&amp;A" loses only "&" and ";", giving "qampa". Space, hyphen, space stays three
    // hyphens, as runs are not collapsed. Text with no supported character gives an empty id.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("  Hello World  "), QStringLiteral("hello-world")},
        {QStringLiteral("Q&amp;A"), QStringLiteral("qampa")},
        {QStringLiteral("snake_case - dash"), QStringLiteral("snake_case---dash")},
        {QStringLiteral("\u4e2d\u6587"), QString()},
        {QStringLiteral("Caf\u00e9 2"), QStringLiteral("caf-2")},
    };
    for (const auto &[text, id] : cases) {
        EXPECT_EQ(mkGeneratedHeadingId(text), id) << text.toStdString();
    }
}

TEST(MarkdownHtmlWebPassesTest, EmojiShortcodesOutsideCodeOnly)
{
    EXPECT_EQ(mkNoteExportEmojiFor(u"+1"), QStringLiteral("\U0001F44D"));
    EXPECT_FALSE(mkNoteExportEmojiFor(u"not_an_emoji"));
    // ":30:" looks like a shortcode but is unknown, so it stays, and its second colon must still
    // be free to open ":tada:".
    EXPECT_EQ(mkReplaceNoteExportEmojiShortcodes(QStringLiteral("at 10:30:tada: :nope: :smile:")),
              QStringLiteral("at 10:30\U0001F389 :nope: \U0001F604"));
    // Only the first shortcode is plain text; the others sit in a code span and in a raw HTML tag.
    EXPECT_EQ(webHtml(QStringLiteral(":rocket: `:rocket:` <span title=\":rocket:\">")),
              QStringLiteral("<p>\U0001F680 <code>:rocket:</code> <span title=\":rocket:\"></p>\n"));
}

TEST(MarkdownHtmlWebPassesTest, ColourSwatchOnlyForWholeColourCode)
{
    EXPECT_TRUE(webHtml(QStringLiteral("`rgba(1, 2, 3, .5)`")).contains(
        QLatin1String("background-color: rgba(1, 2, 3, .5);")));
    EXPECT_TRUE(webHtml(QStringLiteral("`#abc`")).contains(QLatin1String("mk-color-swatch")));
    // The code's text is copied into the style as written, so four hex digits, text after the
    // colour, a colour name and an rgb() with two numbers must all be refused.
    for (const QString &code : {QStringLiteral("`#abcd`"), QStringLiteral("`#fff; x`"),
                                QStringLiteral("`red`"), QStringLiteral("`rgb(1,2)`")}) {
        EXPECT_FALSE(webHtml(code).contains(QLatin1String("mk-color-swatch"))) << code.toStdString();
    }
}

TEST(MarkdownHtmlWebPassesTest, AlertsFromMarkedQuotes)
{
    EXPECT_TRUE(webHtml(QStringLiteral("> [!warning]\n> Mind the gap\n\n> text"))
                    .startsWith(QLatin1String("<div class=\"mk-alert mk-alert-warning\"")));
    // The marker leaves together with its line break, and the rest of the same paragraph keeps its
    // inline markup.
    const QString body = webHtml(QStringLiteral("> [!NOTE]\n> Body *here*\n"));
    EXPECT_TRUE(body.contains(QLatin1String(">Note</p>\n<p>Body <em>here</em></p>\n</div>\n")));
    // Unknown markers and markers that do not stand alone stay quotes.
    EXPECT_TRUE(webHtml(QStringLiteral("> [!OTHER]\n> x")).startsWith(QLatin1String("<blockquote>")));
    // Text on the marker's own line keeps the quote a quote.
    EXPECT_TRUE(webHtml(QStringLiteral("> [!NOTE] inline")).startsWith(QLatin1String("<blockquote>")));
    // A marker alone gives only the title.
    EXPECT_TRUE(webHtml(QStringLiteral("> [!TIP]")).endsWith(QLatin1String(">Tip</p>\n</div>\n")));
}

TEST(MarkdownHtmlWebPassesTest, DeepNestingNeedsNoDeepRecursion)
{
    // Each ">" can open another quote, so a pass that called itself once per level could exhaust
    // the stack.
    const QString markdown = QString(20000, QLatin1Char('>')) + QStringLiteral(" deep");
    const QString html = webHtml(markdown);
    EXPECT_TRUE(html.contains(QLatin1String("<p>deep</p>")));
    // Compares the two counts with each other rather than with 20000, so only the balance of the
    // tags is required.
    EXPECT_EQ(html.count(QLatin1String("<blockquote>")), html.count(QLatin1String("</blockquote>")));
}
