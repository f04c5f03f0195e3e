/*
 * Puts CommonMark example lines, Markdown fixtures and a few very long synthetic lines through the
 * inline codec. An example line is parsed, written, parsed and written again: both readings must
 * describe the same nodes and both writings must be equal. Where hasDocumentedRewrite reports no
 * expected change, the first writing must also equal the source line. The other tests compare two
 * ways of getting plain text and check node counts, text or round trips on long repeated input.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"

#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"
#include "support/mk_test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using InlineCodec = MkMarkdownInlineCodec;

// The examples sit in an npm package folder and may be absent. The round-trip test then skips,
// while the plain-text test goes on with the fixtures alone.
QString commonMarkExamplesPath()
{
    return mkTestSourcePath(QStringLiteral("tools/node_modules/commonmark-spec/spec.json"));
}

// The exporter takes a paragraph, not a list, so the nodes are wrapped in a temporary one whose
// plain text is computed from the same nodes to keep text and children in agreement.
QString corpusExported(const QList<MkNode::Ptr> &nodes)
{
    const MkParagraphNode paragraph(QStringLiteral("p"), InlineCodec::plainTextForParagraphChildren(nodes),
                                    {.children = nodes});
    return InlineCodec::exportParagraphMarkdown(paragraph);
}

// Lines that a note reads as paragraphs: not blank and none of the other block kinds.
QStringList paragraphLines(const QString &markdown)
{
    // Up to three spaces may precede the quote sign; with four, this pattern no longer matches.
    static const QRegularExpression quote(QStringLiteral("^[ ]{0,3}>"));
    // White space must follow the one to six signs, so "#a" and "####### a" are not taken for
    // headings.
    static const QRegularExpression heading(QStringLiteral("^#{1,6}")
                                            + QString::fromUtf16(kMkEcmaWhiteSpaceClass));
    QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList paragraphs;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        // Only the blank, "[toc]" and "---" checks use the trimmed text. The others get the raw
        // line because indentation matters to them, and the table check needs the unfiltered list
        // with the index into it.
        const QString trimmed = mkTrim(line);
        if (trimmed.isEmpty() || trimmed.toLower() == QLatin1String("[toc]")
            || trimmed == QLatin1String("---") || line.startsWith(QLatin1String("```"))
            || quote.match(line).hasMatch() || heading.match(line).hasMatch()
            || MkMarkdownListCodec::matchListItem(line)
            || MkMarkdownTableCodec::isTableStart(lines, index)) {
            continue;
        }
        paragraphs.append(line);
    }
    return paragraphs;
}

// Whether writing the runs changes their source in one of the documented ways: styled runs
// without escapes are written from their text (backslashes doubled, the marker escaped inside
// and at the edges), and image sizes are written in their own order and format.
bool hasDocumentedRewrite(const QList<MkNode::Ptr> &nodes)
{
    for (const auto &node : nodes) {
        if (const auto *image = dynamic_cast<const MkInlineImageNode *>(node.get())) {
            // Only an image with a width or a height can be reformatted; one without a size must
            // come back verbatim.
            if (image->width() || image->height()) {
                return true;
            }
            continue;
        }
        // Runs with escapes, code and links are expected back exactly as they were read, so they
        // never count as a rewrite. Link nodes also pass the cast to a text run and therefore need
        // their own checks.
        const auto *run = dynamic_cast<const MkInlineTextNode *>(node.get());
        if (run == nullptr || run->hasEscapes() || run->isCode()
            || dynamic_cast<const MkInlineLinkNode *>(run)
            || dynamic_cast<const MkInlineReferenceLinkNode *>(run)) {
            continue;
        }
        const QString &text = run->text();
        // An unstyled run has no marker that its text could clash with.
        if (run->markdownMarker().isEmpty()) {
            continue;
        }
        QString escapedInside;
        QChar markerCharacter;
        if (run->isStrikethrough()) {
            escapedInside = QStringLiteral("~~");
            markerCharacter = QLatin1Char('~');
        } else if (run->isHighlight()) {
            escapedInside = QStringLiteral("==");
            markerCharacter = QLatin1Char('=');
        } else {
            // Inside "**a*b**" a lone asterisk does not clash with the bold marker, so the run
            // counts as verbatim; in an italic run the same asterisk would be escaped. The edge
            // test below uses the single marker character instead.
            escapedInside = run->isItalic() ? QStringLiteral("*") : QStringLiteral("**");
            markerCharacter = run->emphasisMarkerFamily() == MkInlineEmphasisMarkerFamily::underscore
                ? QLatin1Char('_')
                : QLatin1Char('*');
        }
        if (text.contains(QLatin1Char('\\')) || text.contains(escapedInside)
            || text.startsWith(markerCharacter) || text.endsWith(markerCharacter)) {
            return true;
        }
    }
    return false;
}

QString withoutSources(QString description)
{
    // Source parts in braces may differ between the two readings when the writer adds escapes, so
    // only the rest of the descriptions is compared.
    static const QRegularExpression source(QStringLiteral("\\{[^}]*\\}"));
    return description.remove(source);
}

TEST(MkMarkdownInlineCorpusTest, CommonMarkExampleLinesSurviveWriteAndRead)
{
    QFile file(commonMarkExamplesPath());
    if (!file.exists()) {
        GTEST_SKIP() << "CommonMark examples not installed; run scripts/setup";
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MkJson examples = mkJsonParse(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(examples.is_array());
    // A floor on the count keeps a truncated or wrong file from passing with hardly any lines
    // checked.
    ASSERT_GT(examples.size(), 600u);

    int lines = 0;
    int verbatim = 0;
    for (const MkJson &example : examples) {
        const QString markdown = QString::fromStdString(example.at("markdown").get<std::string>());
        const int number = example.at("number").get<int>();
        for (const QString &line : paragraphLines(markdown)) {
            ++lines;
            const QList<MkNode::Ptr> nodes = InlineCodec::parseParagraphInlineNodes(line);
            const QString written = corpusExported(nodes);
            const QList<MkNode::Ptr> again = InlineCodec::parseParagraphInlineNodes(written);
            EXPECT_EQ(withoutSources(mkDescribeInlineNodes(again)).toStdString(),
                      withoutSources(mkDescribeInlineNodes(nodes)).toStdString())
                << "example " << number << ": " << line.toStdString() << "\nwritten "
                << written.toStdString();
            // Writing must settle after one round: even a line that was rewritten the first time
            // may not change again.
            EXPECT_EQ(corpusExported(again).toStdString(), written.toStdString())
                << "example " << number << ": " << line.toStdString();
            if (!hasDocumentedRewrite(nodes)) {
                ++verbatim;
                EXPECT_EQ(written.toStdString(), line.toStdString()) << "example " << number;
            }
        }
    }
    RecordProperty("paragraphLines", lines);
    RecordProperty("verbatimLines", verbatim);
    // These floors guard the helpers: paragraphLines must not drop too much, and
    // hasDocumentedRewrite must not excuse so many lines that the verbatim check loses its worth.
    EXPECT_GT(lines, 500);
    EXPECT_GT(verbatim, lines / 2);
}

// Every line of the test notes and of the CommonMark examples, read as one line of inline
// Markdown: the text read without nodes is the text of the line's nodes.
TEST(MkMarkdownInlineCorpusTest, PlainTextOfEveryCorpusLineIsTheTextOfItsNodes)
{
    QStringList lines;
    QDirIterator notes(mkTestSourcePath(QStringLiteral("tests/fixtures")), {QStringLiteral("*.md")},
                       QDir::Files, QDirIterator::Subdirectories);
    int noteCount = 0;
    while (notes.hasNext()) {
        QFile note(notes.next());
        ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << note.fileName().toStdString();
        // Splitting text that ends in a newline yields an empty last entry, so the empty line is
        // compared as well.
        lines += QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'));
        ++noteCount;
    }
    EXPECT_GE(noteCount, 5);
    QFile examples(commonMarkExamplesPath());
    if (examples.open(QIODevice::ReadOnly)) {
        for (const MkJson &example : mkJsonParse(QString::fromUtf8(examples.readAll()))) {
            lines += QString::fromStdString(example.at("markdown").get<std::string>())
                         .split(QLatin1Char('\n'));
        }
    }
    // std::as_const keeps the loop from detaching the shared Qt list.
    for (const QString &line : std::as_const(lines)) {
        EXPECT_EQ(InlineCodec::plainTextForParagraphLine(line).toStdString(),
                  InlineCodec::plainTextForParagraphChildren(InlineCodec::parseParagraphInlineNodes(line))
                      .toStdString())
            << line.toStdString();
    }
    RecordProperty("lines", static_cast<int>(lines.size()));
}

// Lines built to make a scan per offset quadratic; each must read in one pass.
TEST(MkMarkdownInlineCorpusTest, PathologicalLinesReadCorrectly)
{
    // The replacement swaps one character for another, so the payload stays at exactly 1 MiB.
    const QString base64 = QString(1024 * 1024, QLatin1Char('A')).replace(7, 1, QStringLiteral("+"));
    const QString dataImage = QStringLiteral("![x](data:image/png;base64,") + base64 + u')';
    const QList<MkNode::Ptr> image = InlineCodec::parseParagraphInlineNodes(dataImage);
    ASSERT_EQ(image.size(), 1);
    const auto *imageNode = dynamic_cast<const MkInlineImageNode *>(image.first().get());
    ASSERT_NE(imageNode, nullptr);
    // The prefix "data:image/png;base64," is 22 characters long.
    EXPECT_EQ(imageNode->source().size(), base64.size() + 22);
    EXPECT_EQ(corpusExported(image), dataImage);

    // No bracket closes, so the whole line has to end up as a single text node.
    const QString brackets(100000, QLatin1Char('['));
    const QList<MkNode::Ptr> bracketNodes = InlineCodec::parseParagraphInlineNodes(brackets);
    ASSERT_EQ(bracketNodes.size(), 1);
    EXPECT_EQ(static_cast<const MkInlineTextNode &>(*bracketNodes.first()).text(), brackets);

    // Two repeats, "*a*a", give an italic "a" and a plain "a". The 50000 repeats thus make 25000
    // such pairs, which is 50000 nodes, the first italic and the last plain.
    const QString emphasis = QStringLiteral("*a").repeated(50000);
    const QList<MkNode::Ptr> emphasisNodes = InlineCodec::parseParagraphInlineNodes(emphasis);
    ASSERT_EQ(emphasisNodes.size(), 50000);
    EXPECT_EQ(mkDescribeInlineNode(*emphasisNodes.first()), QStringLiteral("I\"a\""));
    EXPECT_EQ(mkDescribeInlineNode(*emphasisNodes.last()), QStringLiteral("\"a\""));
    EXPECT_EQ(corpusExported(emphasisNodes), emphasis);

    const QString underscores(100000, QLatin1Char('_'));
    const QList<MkNode::Ptr> underscoreNodes = InlineCodec::parseParagraphInlineNodes(underscores);
    ASSERT_EQ(underscoreNodes.size(), 1);
    EXPECT_EQ(corpusExported(underscoreNodes), underscores);

    // Bare links are reported as ranges but make no nodes of their own, so 100000 addresses still
    // read as one text node.
    const QString addresses = QStringLiteral("www.a ").repeated(100000);
    EXPECT_EQ(detectBareLinkRanges(addresses).size(), 100000);
    const QList<MkNode::Ptr> addressNodes = InlineCodec::parseParagraphInlineNodes(addresses);
    ASSERT_EQ(addressNodes.size(), 1);
    EXPECT_EQ(corpusExported(addressNodes), addresses);

    // Every "[" asked on its own, as todo scanning does, through one line context.
    const QString links = QStringLiteral("[a](").repeated(50000);
    const MkMarkdownInlineLineContext context(links);
    int found = 0;
    // The step of four is the length of "[a](", so each offset lands on a "[". Its label closes
    // and a "(" follows, but no ")" exists on the line, hence no match.
    for (qsizetype offset = 0; offset < links.size(); offset += 4) {
        found += InlineCodec::matchInlineLinkMarkdown(context, offset).has_value() ? 1 : 0;
    }
    EXPECT_EQ(found, 0);
}

} // namespace
