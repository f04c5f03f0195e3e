/*
 * Pins the heights estimated for Markdown blocks. Small builders make nodes from raw source or
 * from parsed children, and two parameterised suites pass them to estimateLazyTopBlockHeight: one
 * checks pixel heights under the default typography, the other uses a typography of one pixel per
 * line, so that the height is the line count. Expected values are padding plus lines times line
 * height, for body text 12 + n × 27. Later tests compare two routes to a height: outline against
 * source, a partly read line against an unread one, and heading counts before and after an edit.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_height_estimate.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The id is derived from the text, so headings in one document need different texts to keep their
// ids apart.
std::shared_ptr<MkParagraphNode> heading(int level, const QString &text = QStringLiteral("h"))
{
    return std::make_shared<MkParagraphNode>(QStringLiteral("h-%1").arg(text), text,
                                             MkParagraphNode::Options{.headingLevel = level});
}

// The source is passed both as the text and as lazyMarkdown. The latter marks it as unread, so the
// estimate looks for image links in it; a paragraph given the text alone counts as parsed and its
// image link is ignored.
std::shared_ptr<MkParagraphNode> lazyParagraph(const QString &markdown)
{
    return std::make_shared<MkParagraphNode>(
        QStringLiteral("p"), markdown, MkParagraphNode::Options{.lazyMarkdown = markdown});
}

// The rows have no cells, so the height can rest on their number alone: 4 rows give 12 + 4 × 38 =
// 164.
MkNode::Ptr tableOfRows(int rows)
{
    QList<MkNode::Ptr> children;
    for (int row = 0; row < rows; ++row) {
        children.append(std::make_shared<MkTableRowNode>(QStringLiteral("r%1").arg(row)));
    }
    return std::make_shared<MkTableNode>(QStringLiteral("t"), children);
}

// A table of contents placed in a document with the given headings.
double tableOfContentsHeight(int headings)
{
    auto toc = std::make_shared<MkTocNode>(QStringLiteral("toc"));
    QList<MkNode::Ptr> blocks{toc};
    for (int index = 0; index < headings; ++index) {
        blocks.append(heading(2, QString::number(index)));
    }
    // With 3 headings the expected height is 12 + 3 × 27 = 93, so this plain paragraph must not be
    // counted.
    blocks.append(std::make_shared<MkParagraphNode>(QStringLiteral("body"), QStringLiteral("b")));
    // The estimate gets the node alone and has to find the headings through the tree it sits in,
    // so root must stay alive until the return. A node outside a document gets one line, 12 + 27 =
    // 39, the same as a document without headings.
    const auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>(QStringLiteral("s"), blocks)}, QStringLiteral("root"));
    return estimateLazyTopBlockHeight(*toc);
}

MkNode::Ptr paragraphWithImage(std::optional<double> width, std::optional<double> height)
{
    auto image = std::make_shared<MkInlineImageNode>(QStringLiteral("img"), QStringLiteral("a.png"),
                                                     QStringLiteral("alt"), width, height);
    // U+FFFC in the paragraph text is the object replacement character. It holds the place of the
    // image child, so text and children agree in order.
    auto text = std::make_shared<MkInlineTextNode>(QStringLiteral("run"), QStringLiteral("x"));
    return std::make_shared<MkParagraphNode>(
        QStringLiteral("p"), QStringLiteral("x\uFFFC"),
        MkParagraphNode::Options{.children = {text, image}});
}

// Holding a function rather than a number puts off the estimate until the test body runs, so
// building the parameter list computes no height.
struct EstimateCase
{
    const char *name;
    std::function<double()> estimate;
    double expected;
};

class DefaultTypographyEstimates : public testing::TestWithParam<EstimateCase>
{
};

TEST_P(DefaultTypographyEstimates, MatchTheDocumentedHeights)
{
    EXPECT_DOUBLE_EQ(GetParam().estimate(), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    HeightEstimate, DefaultTypographyEstimates,
    testing::Values(
        EstimateCase{"rule",
                     [] {
                         return estimateLazyTopBlockHeight(
                             MkHorizontalRuleNode(QStringLiteral("hr")));
                     },
                     30},
        EstimateCase{"quote from its node",
                     [] {
                         // One line, 12 + 27, though the child has three: a quote made from nodes
                         // is not estimated from its children's lines, while one with raw source
                         // counts its own.
                         return estimateLazyTopBlockHeight(MkQuoteNode(
                             QStringLiteral("q"), {lazyParagraph(QStringLiteral("a\nb\nc"))}));
                     },
                     39},
        EstimateCase{"raw block from its node",
                     [] {
                         // The four source lines are not counted; the block gets the height of a
                         // single line.
                         return estimateLazyTopBlockHeight(MkRawMarkdownNode(
                             QStringLiteral("raw"), QStringLiteral("<div>\n\n\n</div>")));
                     },
                     39},
        EstimateCase{"table of contents, 3 headings", [] { return tableOfContentsHeight(3); },
                     93},
        EstimateCase{"table of contents, no heading", [] { return tableOfContentsHeight(0); },
                     39},
        EstimateCase{"table of contents outside a document",
                     [] { return estimateLazyTopBlockHeight(MkTocNode(QStringLiteral("t"))); },
                     39},
        EstimateCase{"parsed 4-row table",
                     [] { return estimateLazyTopBlockHeight(*tableOfRows(4)); }, 164},
        EstimateCase{"3-line code block, not parsed, no width",
                     [] {
                         // Three source lines less two fences leave one code line: 32 + 16 + 15 ×
                         // 1.45 = 69.75.
                         return estimateLazyTopBlockHeight(
                             MkCodeBlockNode(QStringLiteral("c"), std::nullopt, QString(),
                                             QStringLiteral("```\nint x;\n```")));
                     },
                     69.75},
        EstimateCase{"60 a, body paragraph, width 300",
                     [] {
                         // The text is 60 × 0.52 = 31.2 units and a line takes 300 / 18 × 0.93 =
                         // 15.5, so it just needs a third line: 12 + 3 × 27 = 93.
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QString(60, QLatin1Char('a'))), 300.0);
                     },
                     93},
        EstimateCase{"60 a, body paragraph, no width",
                     [] {
                         // Without a width nothing wraps, so the same text is one line.
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QString(60, QLatin1Char('a'))));
                     },
                     39},
        EstimateCase{"image 1200 x 600 at width 400",
                     [] { return estimateLazyTopBlockHeight(*paragraphWithImage(1200, 600), 400.0); },
                     212},
        EstimateCase{"image without a size",
                     [] {
                         // A missing height counts as 48 px, giving 12 + 48 = 60.
                         return estimateLazyTopBlockHeight(
                             *paragraphWithImage(std::nullopt, std::nullopt), 400.0);
                     },
                     60},
        // The stand-in height of 48 px scales like a real one: 48 × 400 / 1200.
        EstimateCase{"wide image without a height",
                     [] {
                         // At 16 px the image is lower than a text line, so the line's 27 px
                         // decide the height.
                         return estimateLazyTopBlockHeight(*paragraphWithImage(1200, std::nullopt),
                                                           400.0);
                     },
                     39},
        EstimateCase{"image narrower than the width keeps its height",
                     [] { return estimateLazyTopBlockHeight(*paragraphWithImage(300, 100), 400.0); },
                     112},
        EstimateCase{"raw paragraph with an image link",
                     [] {
                         // The size is read from the link's fragment: 800 × 400 shrinks to 400 ×
                         // 200, and 12 + 200 = 212.
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("see ![a](p.png#width=800&height=400)")),
                             400.0);
                     },
                     212},
        EstimateCase{"raw paragraph, a broken link before a real one",
                     [] {
                         // The scan must get past the unclosed first bracket and the lone
                         // exclamation mark at the end; the inner link gives 12 + 90.
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("![x ![b](q.png#height=90) !")));
                     },
                     102},
        EstimateCase{"raw paragraph, image link without a size",
                     [] {
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("![b](q.png)")));
                     },
                     60},
        EstimateCase{"raw paragraph, a later image with a height outgrows the first",
                     [] {
                         // The tallest image counts, not the sum: 12 + max(48, 90).
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("![a](p.png) ![b](q.png#height=90)")));
                     },
                     102},
        EstimateCase{"raw paragraph taller than an image without a size",
                     [] {
                         // Three lines, 81 px, exceed the image's 48 px. Text and image are
                         // compared, not added.
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("a\nb\n![b](q.png)")));
                     },
                     12 + 3 * 27},
        EstimateCase{"raw paragraph of several lines under a taller image",
                     [] {
                         // Here the image's 200 px win over the 81 px of text.
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("a\nb\n![b](q.png#height=200)")));
                     },
                     212},
        // The first image scales down to 16 px; the second keeps the stand-in 48 px.
        EstimateCase{"raw paragraph at a width weighs every image",
                     [] {
                         return estimateLazyTopBlockHeight(
                             *lazyParagraph(QStringLiteral("![a](p.png#width=1200) ![b](q.png)")),
                             400.0);
                     },
                     60},
        EstimateCase{"parsed paragraph ignores image text",
                     [] {
                         // Without lazyMarkdown the text is taken as already parsed, so the link
                         // is just characters on one line.
                         return estimateLazyTopBlockHeight(MkParagraphNode(
                             QStringLiteral("p"), QStringLiteral("![b](q.png#height=90)")));
                     },
                     39},
        EstimateCase{"heading level 1",
                     [] { return estimateLazyTopBlockHeight(*heading(1)); }, 16 + 32 * 1.25},
        EstimateCase{"heading level 6 uses the level 4 size",
                     [] { return estimateLazyTopBlockHeight(*heading(6)); }, 16 + 20 * 1.25},
        EstimateCase{"raw table counts its lines",
                     [] {
                         // The delimiter line counts as 38 px like the other two.
                         return estimateLazyTopBlockHeight(MkTableNode(
                             QStringLiteral("t"), {}, QStringLiteral("|a|\n|-|\n|b|")));
                     },
                     12 + 3 * 38},
        EstimateCase{"raw list, no width",
                     [] {
                         // A list has 16 px of padding where a paragraph has 12.
                         return estimateLazyTopBlockHeight(MkListNode(
                             QStringLiteral("l"), {}, QStringLiteral("- a\n- b")));
                     },
                     16 + 2 * 27},
        EstimateCase{"raw quote counts its lines",
                     [] {
                         return estimateLazyTopBlockHeight(MkQuoteNode(
                             QStringLiteral("q"), {}, QStringLiteral("> a\n> b\n> c")));
                     },
                     12 + 3 * 27},
        EstimateCase{"a one-line raw code block still shows a line",
                     [] {
                         // One line less two fences would be -1, so the count is held at one code
                         // line or more.
                         return estimateLazyTopBlockHeight(MkCodeBlockNode(
                             QStringLiteral("c"), std::nullopt, QString(), QStringLiteral("```")));
                     },
                     69.75},
        EstimateCase{"parsed code block counts its code lines",
                     [] {
                         // Parsed code has no fences to take off, so both lines count: 48 + 43.5 =
                         // 91.5.
                         return estimateLazyTopBlockHeight(MkCodeBlockNode(
                             QStringLiteral("c"), std::nullopt, QStringLiteral("a\nb")));
                     },
                     32 + 16 + 2 * 15 * 1.45}),
    [](const testing::TestParamInfo<EstimateCase> &info) {
        // Test names may hold only letters, digits and underscores, so the index is used here and
        // the readable name is printed on failure.
        return "Case" + std::to_string(info.index);
    });

// A body paragraph whose height is its visual line count: no padding, one pixel per line.
AppMarkdownTypography lineCountingTypography(double fontSize)
{
    AppMarkdownTypography typography;
    typography.bodyFontSize = fontSize;
    // The line height is a factor of the font size, so 18 × 1/18 gives one pixel.
    typography.bodyLineHeight = 1.0 / fontSize;
    typography.paragraphPadding = {};
    return typography;
}

double visualLines(const QString &text, std::optional<double> width, double fontSize)
{
    return estimateLazyTopBlockHeight(*lazyParagraph(text), width,
                                      lineCountingTypography(fontSize));
}

struct LineCountCase
{
    QString text;
    std::optional<double> width;
    double fontSize;
    double lines;
};

class VisualLineCounts : public testing::TestWithParam<LineCountCase>
{
};

TEST_P(VisualLineCounts, FollowCharacterUnitsPerLine)
{
    const LineCountCase &c = GetParam();
    // The reciprocal line height can leave a rounding error, hence a tolerance instead of exact
    // equality.
    EXPECT_NEAR(visualLines(c.text, c.width, c.fontSize), c.lines, 1e-9) << c.text.toStdString();
}

// A line holds width / font size units, and at least one: 90 / 18 = 5, so ten wide characters of
// one unit take two lines. The letter a counts 0.52, so "aaaa" is 2.08 units and needs three lines
// of one unit. Blank lines count, as does the empty line after a final newline; "\r\n" is one
// break, and an empty text is one line.
INSTANTIATE_TEST_SUITE_P(
    HeightEstimate, VisualLineCounts,
    testing::Values(
        LineCountCase{QStringLiteral("hello"), 100.0, 20, 1},
        LineCountCase{QString(20, QLatin1Char('m')), 180.0, 18, 2},
        LineCountCase{QString(10, QChar(0x4E2D)), 90.0, 18, 2},
        LineCountCase{QStringLiteral("a\n\nb"), 50.0, 18, 3},
        LineCountCase{QStringLiteral("a\n\nb"), 5000.0, 18, 3},
        LineCountCase{QStringLiteral("a\n\nb"), std::nullopt, 18, 3},
        LineCountCase{QStringLiteral("a\n"), 300.0, 18, 2},
        LineCountCase{QString(), 300.0, 18, 1},
        LineCountCase{QString(), std::nullopt, 18, 1},
        LineCountCase{QStringLiteral("a\r\nb"), 300.0, 18, 2},
        // Without a width long lines stay one line each.
        LineCountCase{QString(5000, QLatin1Char('W')), std::nullopt, 18, 1},
        // A width below one unit still allows one unit per line.
        LineCountCase{QStringLiteral("aaaa"), 1.0, 18, 3},
        // Non-positive widths fall back to the line count.
        LineCountCase{QString(500, QLatin1Char('a')), -10.0, 18, 1},
        LineCountCase{QString(500, QLatin1Char('a')), 0.0, 18, 1},
        // Ten surrogate-pair emoji are ten wide code points: 10 units over 5 per line.
        LineCountCase{QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                                        U"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"),
                      90.0, 18, 2},
        // Ten lone high surrogates count 0.62 each: 6.2 units over 5 per line.
        LineCountCase{QString(10, QChar(0xD83D)), 90.0, 18, 2},
        LineCountCase{QString(8, QChar(0xD83D)), 90.0, 18, 1},
        // Combining marks take no room: 8 × 0.52 is under 5 × 0.93.
        LineCountCase{QString::fromUcs4(U"a\u0301a\u0301a\u0301a\u0301a\u0301a\u0301a\u0301"
                                        U"a\u0301"),
                      90.0, 18, 1},
        // Spaces do not narrow the line: 18 spaces are 5.04 units over 5.
        LineCountCase{QString(18, QLatin1Char(' ')), 90.0, 18, 2},
        LineCountCase{QString(17, QLatin1Char(' ')), 90.0, 18, 1}),
    [](const testing::TestParamInfo<LineCountCase> &info) {
        return "Case" + std::to_string(info.index);
    });

TEST(HeightEstimate, AnEmojiCountsOnceAsAWideCodePoint)
{
    // Five emoji are 5.0 units and fit one line of 5 units; counted by code unit they would not.
    const QString five = QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600");
    // By code unit, five emoji would be ten surrogates of 0.62 each, 6.2 units, and would wrap.
    // The sixth emoji makes 6 units over 5, so a second line is right.
    EXPECT_DOUBLE_EQ(visualLines(five, 90.0, 18), 1);
    EXPECT_DOUBLE_EQ(visualLines(five + QString::fromUcs4(U"\U0001F600"), 90.0, 18), 2);
}

TEST(HeightEstimate, CodeCountsMonospaceUnitsInsideItsPadding)
{
    // 30 characters of 0.6 × 15 px are 270 px: two lines in 300 - 32 px, one line in 400 - 32.
    const MkCodeBlockNode code(QStringLiteral("c"), std::nullopt, QString(30, QLatin1Char('x')));
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(code, 300.0), 32 + 16 + 2 * 15 * 1.45);
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(code, 400.0), 32 + 16 + 1 * 15 * 1.45);
    // The raw block counts its fences too and takes them off again.
    const MkCodeBlockNode raw(QStringLiteral("r"), std::nullopt, QString(),
                              QStringLiteral("```\n") + QString(30, QLatin1Char('x'))
                                  + QStringLiteral("\n```"));
    // Fence, two wrapped code lines and fence are four lines; less two, raw and parsed code of the
    // same content agree.
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(raw, 300.0), 32 + 16 + 2 * 15 * 1.45);
}

TEST(HeightEstimate, ParsedListSumsItsItemsInTheIndentedWidth)
{
    // 30 "a" are 15.6 units: one line in 342 px (17.6 units), two in 300 - 42 px.
    const auto item = [](const QString &id) {
        return std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, id, 0,
                                                QString(30, QLatin1Char('a')));
    };
    const MkListNode list(QStringLiteral("l"), {item(QStringLiteral("i1")), item(QStringLiteral("i2"))});
    // The indent takes 42 px off the width, so 384 leaves the 342 px in which each item fits on
    // one line.
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(list, 342.0 + 42), 16 + 2 * 27);
    // The remaining 258 px hold 258 / 18 × 0.93 = 13.3 units, less than 15.6, so each item wraps
    // and the list has four lines.
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(list, 300.0), 16 + 4 * 27);
    // A list without items still gets the height of one line.
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(MkListNode(QStringLiteral("e"))), 16 + 27);
}

TEST(HeightEstimate, TypographyScalesEveryTerm)
{
    const AppMarkdownTypography larger = AppMarkdownTypography{}.scale(2);
    // At the default scale a rule is 12 + 18 = 30 px. Doubling the typography doubles the 12 px of
    // padding, while the 18 px stay as they are.
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(MkHorizontalRuleNode(QStringLiteral("hr")),
                                                std::nullopt, larger),
                     24 + 18);
    // For body text both parts double, from 12 + 27 to 24 + 54.
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(*lazyParagraph(QStringLiteral("a")), std::nullopt,
                                                larger),
                     24 + 54);
}

// A note of random blocks, among them images with and without sizes in every kind of block.
QString randomNote(QRandomGenerator &random)
{
    static const QStringList blocks{
        QStringLiteral("plain words and more words"),
        QStringLiteral("text ![a](p.png) after"),
        QStringLiteral("![a](p.png#width=1200) ![b](q.png#height=90)"),
        QStringLiteral("`![code](p.png)` ![real](q.png#width=100&height=300)"),
        QStringLiteral("\\![escaped](p.png) ![x [y] z](q.png#height=60)"),
        QStringLiteral("a bang! and [a link](x) ![broken"),
        QStringLiteral("- one\n- ![two](t.png)\n- three"),
        QStringLiteral("1. a\n\n2. b"),
        QStringLiteral("> quote\n> ![q](q.png)"),
        QStringLiteral("| a | b |\n| --- | --- |\n| ![c](d) | e |"),
        QStringLiteral("```\nint x = 1;\n![not](an.png)\n```"),
        QStringLiteral("# heading ![h](h.png)"),
        QStringLiteral("---"),
        QStringLiteral("word ").repeated(120),
    };
    QStringList picked;
    // The upper bound is exclusive, so a note has 1 to 11 pieces, and a piece may repeat.
    const int count = random.bounded(1, 12);
    for (int index = 0; index < count; ++index) {
        picked.append(blocks.at(random.bounded(blocks.size())));
    }
    // A single newline puts the pieces on adjoining lines, which leaves it to the parser where one
    // block ends and the next begins.
    return picked.join(random.bounded(2) == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
}

TEST(HeightEstimate, TheReadersOutlineGivesTheHeightsOfReadingTheSourceAgain)
{
    // The fixed seed gives the same notes in every run, so a failure can be repeated.
    QRandomGenerator random(37);
    qsizetype outlined = 0;
    for (int round = 0; round < 300; ++round) {
        const QString note = randomNote(random);
        for (const MkNode::Ptr &block : MkMarkdownDocumentCodec::parseNodesLazy(note)) {
            MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
            // A block without lazy source or without an outline has nothing to compare and is
            // skipped.
            if (!lazy || !lazy->lazyMarkdownOutline()) {
                continue;
            }
            ++outlined;
            const std::optional<double> widths[] = {std::nullopt, 120.0, 400.0, 800.0};
            // These heights must be taken before setLazyMarkdown, which drops the outline they are
            // meant to test.
            QList<double> withOutline;
            for (const std::optional<double> width : widths) {
                withOutline.append(estimateLazyTopBlockHeight(*block, width));
            }
            // Set again, the same source has no outline and is read for its estimate.
            lazy->setLazyMarkdown(*lazy->lazyMarkdown());
            ASSERT_FALSE(lazy->lazyMarkdownOutline());
            for (qsizetype index = 0; index < withOutline.size(); ++index) {
                EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(*block, widths[index]),
                                 withOutline.at(index))
                    << lazy->lazyMarkdown()->toStdString() << " at width index " << index;
            }
        }
    }
    // Fails when too few blocks carry an outline, since the comparisons above would then prove
    // little or nothing.
    EXPECT_GT(outlined, 1000);
}

// A long line read only in part is estimated about as tall as the same line unread: its read
// part as text, its unread end as source, each measured on a stretch of it when long, at any
// width.
TEST(HeightEstimate, APartlyReadLongLineIsAboutAsTallAsTheLineUnread)
{
    QRandomGenerator random(1220);
    static const QStringList words{QStringLiteral("the"), QStringLiteral("energy"),
                                   QStringLiteral("**bold**"), QStringLiteral("`code()`"),
                                   QStringLiteral("caf\u00e9"), QStringLiteral("\u4e2d\u6587"),
                                   QStringLiteral("W")};
    for (const qsizetype length : {30000, 400000}) {
        QString line;
        // No word contains a newline, so the text stays one source line however long it gets.
        while (line.size() < length) {
            line += words.at(random.bounded(words.size())) + u' ';
        }
        // A short read part and one longer than the stretch measured.
        for (const qsizetype read : {4000, 20000}) {
            // Each read length needs a fresh node, since reading a part changes the node.
            auto partly = lazyParagraph(line);
            MkMarkdownDocumentCodec::ensureShownPartParsed(*partly, read);
            // Both read amounts are below 30000, the shorter length, so an unread tail must
            // remain. Without one the estimate would not mix text and source.
            ASSERT_TRUE(partly->hasPendingTail());
            for (const std::optional<double> width :
                 {std::optional<double>(), std::optional(300.0), std::optional(800.0)}) {
                const double unread = estimateLazyTopBlockHeight(*lazyParagraph(line), width);
                const double estimated = estimateLazyTopBlockHeight(*partly, width);
                // The read part's text is shorter than its source (markers are not shown).
                EXPECT_LT(estimated, unread + 2 * 27) << length << " at " << width.value_or(-1);
                // The lower bound leaves a tenth for markers that are no longer counted. Without a
                // width the unread line is 39 px, so the estimate must lie between 35.1 and 93.
                EXPECT_GT(estimated, 0.9 * unread) << length << " at " << width.value_or(-1);
            }
        }
    }
}

TEST(HeightEstimate, HeadingCountsAreTakenOnceAndAgainAfterAnEdit)
{
    auto toc = std::make_shared<MkTocNode>(QStringLiteral("toc"));
    auto first = heading(1, QStringLiteral("one"));
    auto section = std::make_shared<MkSectionNode>(QStringLiteral("s"), QList<MkNode::Ptr>{toc, first});
    const auto root = MkDocumentRootNode::create({section}, QStringLiteral("root"));
    // Both estimates below share this object, so the second has to notice that the tree under root
    // has changed.
    MkLazyHeadingCounts counts;
    // The count is checked directly because one heading and none both give a height of 39 px.
    EXPECT_EQ(counts.headingCountOf(*root), 1);
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(*toc, std::nullopt, {}, &counts), 39);
    // The section is edited in place after root was created from it. Three headings then give 93
    // px, where a stale count of one would leave 39.
    section->addChild(heading(2, QStringLiteral("two")));
    section->addChild(heading(3, QStringLiteral("three")));
    EXPECT_DOUBLE_EQ(estimateLazyTopBlockHeight(*toc, std::nullopt, {}, &counts), 12 + 3 * 27);
}

} // namespace
