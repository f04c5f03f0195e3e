/*
 * Checks the two inline extensions, math and highlight, at three depths: the shared list itself, a
 * single match on a UTF-8 line, and the HTML or node tree that the converter builds with them. A
 * match reports its content as text but its length in bytes of the line. The list lives for the
 * whole process, so the last test also checks that nothing carries over from one parsed document
 * to the next.
 */
#include "editor/note_export/html/mk_html_export_writer.h"
#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "editor/note_export/mk_note_export_inline_syntaxes.h"

#include <gtest/gtest.h>

namespace {

QString inlineHtml(const QString &markdown)
{
    // Empty options mean the defaults, under which text is escaped and headings get ids; the
    // expected strings below depend on both.
    return MkHtmlExportWriter::write(MkMarkdownHtmlConverter::parse(markdown, {}));
}

} // namespace

TEST(NoteExportInlineSyntaxesTest, MathThenHighlightCreatedOnce)
{
    const auto &syntaxes = noteExportInlineSyntaxes();
    // Later lines index the list, so a wrong size has to stop the test here.
    ASSERT_EQ(syntaxes.size(), 2);
    EXPECT_EQ(syntaxes[0]->tag(), QStringLiteral("mk-math"));
    EXPECT_EQ(syntaxes[1]->tag(), QStringLiteral("mark"));
    EXPECT_EQ(&noteExportInlineSyntaxes(), &syntaxes);
}

TEST(NoteExportInlineSyntaxesTest, PatternsMatchAtTheOffsetOnly)
{
    struct Case
    {
        QByteArray line;
        qsizetype offset;
        std::optional<QString> content;
        qsizetype length;
    };
    // Length counts the delimiters too and is in bytes: in the accented case two letters of two
    // bytes, one of one byte and two signs make 7, although the content has three characters.
    const QList<Case> cases{
        {"$a+b$ rest", 0, QStringLiteral("a+b"), 5},
        {"x $yz$", 2, QStringLiteral("yz"), 4},
        {"x $yz$", 0, std::nullopt, 0},
        {"$y$", 0, std::nullopt, 0},          // the pattern wants two characters inside
        {"$ a$", 0, std::nullopt, 0},         // white space after the opening sign
        {"$a $", 0, std::nullopt, 0},         // white space before the closing sign
        {"$a\\$ b$", 0, QStringLiteral("a\\$ b"), 7}, // an escaped sign does not close
        {"$$", 0, std::nullopt, 0},
        {"$\xc3\xa9t\xc3\xa9$", 0, QStringLiteral("\u00e9t\u00e9"), 7}, // byte lengths
        {"$ab$c$", 0, QStringLiteral("ab"), 4}, // the shortest match
    };
    const NoteExportInlineSyntax &math = *noteExportInlineSyntaxes()[0];
    for (const Case &entry : cases) {
        const auto match = math.matchAt(entry.line, entry.offset);
        // A fatal check, because the comparisons below read the expected content, which is empty
        // where no match is wanted.
        ASSERT_EQ(match.has_value(), entry.content.has_value()) << entry.line.constData();
        if (match) {
            EXPECT_EQ(match->content, *entry.content) << entry.line.constData();
            EXPECT_EQ(match->length, entry.length) << entry.line.constData();
        }
    }
    const NoteExportInlineSyntax &highlight = *noteExportInlineSyntaxes()[1];
    EXPECT_EQ(highlight.matchAt("==hi there==", 0)->content, QStringLiteral("hi there"));
    EXPECT_FALSE(highlight.matchAt("== hi==", 0));
    EXPECT_FALSE(highlight.matchAt("=a=", 0));
}

TEST(NoteExportInlineSyntaxesTest, SyntaxesInsideTheConvertedTree)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("$ab$ and ==cd=="),
         QStringLiteral("<p><mk-math>ab</mk-math> and <mark>cd</mark></p>\n")},
        // Code spans come first; a match never crosses a line.
        {QStringLiteral("`$ab$` $b\nc$"), QStringLiteral("<p><code>$ab$</code> $b\nc$</p>\n")},
        {QStringLiteral("==a<b== $x&y$"),
         QStringLiteral("<p><mark>a&lt;b</mark> <mk-math>x&amp;y</mk-math></p>\n")},
        {QStringLiteral("price $5 and $"), QStringLiteral("<p>price $5 and $</p>\n")},
        {QStringLiteral("a\n=="), QStringLiteral("<h1 id=\"a\">a</h1>\n")},
    };
    for (const auto &[markdown, expected] : cases) {
        EXPECT_EQ(inlineHtml(markdown), expected) << markdown.toStdString();
    }
}

TEST(NoteExportInlineSyntaxesTest, EscapingOffKeepsPlainText)
{
    MkMarkdownHtmlConverter::Options options;
    options.escapeText = false;
    options.webExtensions = false;
    const auto nodes = MkMarkdownHtmlConverter::parse(QStringLiteral("# A&B\n\n$a<b$"), options);
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0]->textContent(), QStringLiteral("A&B"));
    EXPECT_FALSE(nodes[0]->generatedId.has_value());
    EXPECT_EQ(nodes[1]->children->first()->tag, QStringLiteral("mk-math"));
    EXPECT_EQ(nodes[1]->textContent(), QStringLiteral("a<b"));
}

TEST(NoteExportInlineSyntaxesTest, LinesOfUnclosedDelimitersAndTheNextDocument)
{
    QString unclosed;
    for (int index = 0; index < 5000; ++index) {
        unclosed += QStringLiteral("$a ==b ");
    }
    // In the repeated text each dollar sign follows a space and so cannot close a match; the very
    // last sign of the line is the first that can.
    const QString html = inlineHtml(unclosed + QStringLiteral("$cd$"));
    EXPECT_EQ(html.count(QLatin1String("<mk-math>")), 1);
    EXPECT_TRUE(html.contains(QLatin1String("$a ==b $a")));
    // What one document's lines left unclosed says nothing about the next document.
    for (int round = 0; round < 3; ++round) {
        // Both documents open a dollar sign at offset 2. If the unclosed one were remembered by
        // offset, the second document would lose its math.
        EXPECT_EQ(inlineHtml(QStringLiteral("x $a $b")), QStringLiteral("<p>x $a $b</p>\n"));
        EXPECT_EQ(inlineHtml(QStringLiteral("x $ab$")),
                  QStringLiteral("<p>x <mk-math>ab</mk-math></p>\n"));
    }
}
