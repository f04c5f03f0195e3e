/*
 * Checks the codec that turns Markdown into block nodes and back. Two ways of reading are held
 * against each other: a full parse, and a lazy one whose blocks keep their source until they are
 * materialised, which must end in the same tree. Writing has two ways as well: from the nodes,
 * which normalises the text, or from the preserved source of blocks that were not modified.
 * Further tests cover the spans and line numbers recorded on export, and the quick readers that
 * take a pending block's lines without parsing it. The small texts built in the middle are shared
 * by several of these tests.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Codec = MkMarkdownDocumentCodec;

const QString kDocumentSentinel(QChar(0xE000));

// Places the blocks under one section and a root, as a document does. Tests need this when they
// look nodes up by id or watch the root's recorders.
std::shared_ptr<MkDocumentRootNode> rootOver(const QList<MkNode::Ptr> &blocks)
{
    return MkDocumentRootNode::create({std::make_shared<MkSectionNode>("section", blocks)}, "root");
}

// Reads each pending block into its own node. The list and its pointers stay the same, so nodes
// taken from it beforehand can still be used.
void materializeAll(const QList<MkNode::Ptr> &blocks)
{
    for (const auto &block : blocks) {
        Codec::ensureParsedMarkdownBlock(*block);
    }
}

// Dumps whole trees, for comparisons where the short block description would hide a difference.
QString dumpAllBlocks(const QList<MkNode::Ptr> &blocks)
{
    QString dump;
    for (const auto &block : blocks) {
        dump += mkDumpTree(*block);
    }
    return dump;
}

// One text with its blocks in short form. "P~a" is a paragraph still holding its source "a", "P:a"
// the same one parsed, and "<\\n>" the separator in front of the block that follows. L, C, Q, T
// and H2 stand for list, code block, quote, table and second-level heading.
struct ReadCase
{
    const char16_t *markdown;
    // Expected after the lazy read. Headings, rules, [TOC] and empty paragraphs show no "~" here,
    // because they are complete at once.
    const char *lazy;
    const char *full;
    // What writing the full parse from its nodes gives; the input itself when null.
    const char16_t *writtenFromNodes = nullptr;
};

class MkMarkdownReadTest : public testing::TestWithParam<ReadCase>
{
};

TEST_P(MkMarkdownReadTest, ReadsBlocksAndSeparators)
{
    const ReadCase &c = GetParam();
    const QString markdown = QString::fromUtf16(c.markdown);
    // The lazy and the full read must find the same blocks and separators; only the state of the
    // blocks differs.
    EXPECT_EQ(mkDescribeBlocks(Codec::parseNodesLazy(markdown)), c.lazy);
    const QList<MkNode::Ptr> full = Codec::parseNodes(markdown);
    EXPECT_EQ(mkDescribeBlocks(full), c.full);
    const QString expected = c.writtenFromNodes ? QString::fromUtf16(c.writtenFromNodes) : markdown;
    // Written from the nodes, not from preserved source, so normalisation shows. Control
    // characters are made visible to keep a failure readable.
    EXPECT_EQ(mkStd(mkVisibleText(Codec::exportNodes(full))), mkStd(mkVisibleText(expected)));
}

// Separators are the subtle part. Three blank lines, as in "a\n\n\n\nb", give an empty paragraph
// with "\n\n" on both sides, while one blank line is only a separator. Leading blank lines become
// empty paragraphs with an empty separator behind them, so they vanish on writing: "\n\na" comes
// back as "a". The fence cases show that an unclosed "```js" falls back to paragraphs, line by
// line.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MkMarkdownReadTest,
    testing::Values(
        ReadCase{u"", "P:", "P:"},
        ReadCase{u"a\nb", "P~a <\\n>P~b", "P:a <\\n>P:b"},
        ReadCase{u"a\n\nb", "P~a <\\n\\n>P~b", "P:a <\\n\\n>P:b"},
        ReadCase{u"a\n\n\n\nb", "P~a <\\n\\n>P: <\\n\\n>P~b", "P:a <\\n\\n>P: <\\n\\n>P:b"},
        ReadCase{u"a\n", "P~a", "P:a", u"a"},
        ReadCase{u"a\n\n", "P~a <\\n\\n>P:", "P:a <\\n\\n>P:"},
        ReadCase{u"\n\na", "P: <>P~a", "P: <>P:a", u"a"},
        // Leading blank lines are dropped in one go, so the written text is a fixed point.
        ReadCase{u"\n\n\na", "P: <>P~a", "P: <>P:a", u"a"},
        ReadCase{u"\n\n\n\na", "P: <>P: <>P~a", "P: <>P: <>P:a", u"a"},
        ReadCase{u"\n\n", "P: <\\n\\n>P:", "P: <\\n\\n>P:"},
        ReadCase{u"\n\n\n", "P: <\\n\\n>P:", "P: <\\n\\n>P:", u"\n\n"},
        ReadCase{u"a\r\nb\rc", "P~a <\\n>P~b <\\n>P~c", "P:a <\\n>P:b <\\n>P:c", u"a\nb\nc"},
        ReadCase{u"\uFEFFa", "P~a", "P:a", u"a"},
        ReadCase{u"- a\n1. b", "L~- a <\\n>L~1. b", "L[- a] <\\n>L[1. b]"},
        ReadCase{u"- a\n  1. b", "L~- a\\n  1. b", "L[- a|  1. b]"},
        ReadCase{u"```js\nx", "P~```js <\\n>P~x", "P:```js <\\n>P:x"},
        ReadCase{u"```\n```", "C~```\\n```", "C(:)", u"```\n\n```"},
        ReadCase{u"````", "P~````", "P:````"},
        ReadCase{u"```js \ncode\n```", "C~```js \\ncode\\n```", "C(js:code)", u"```js\ncode\n```"},
        ReadCase{u"> a\n> > b", "Q~> a\\n> > b", "Q{P:a <\\n>Q{P:b}}"},
        ReadCase{u">\n>a", "Q~>\\n>a", "Q{P:a}", u"> a"},
        ReadCase{u"#Title\n####### x", "P~#Title <\\n>P~####### x", "P:#Title <\\n>P:####### x"},
        ReadCase{u"##   Title", "H2:Title", "H2:Title", u"## Title"},
        // `\s+` takes U+2028 too, so the heading text is empty.
        ReadCase{u"# \u2028", "H1:", "H1:", u"# "},
        ReadCase{u"# a\u2028b", "P~# a\u2028b", "P:# a\u2028b"},
        ReadCase{u" --- \n[toc]", "HR <\\n>TOC", "HR <\\n>TOC", u"---\n[TOC]"},
        // A blank line ends a table, as it does for other readers.
        ReadCase{u"| a | b |\n| --- | --- |\n| 1 | 2 |\n\n| 3 | 4 |",
                 "T~| a | b |\\n| --- | --- |\\n| 1 | 2 | <\\n\\n>P~| 3 | 4 |",
                 "T[a,b|1,2] <\\n\\n>P:| 3 | 4 |"},
        ReadCase{u"| a | b |\n| --- | --- |\n| 1 | 2 |\n\n\n| 3 | 4 |",
                 "T~| a | b |\\n| --- | --- |\\n| 1 | 2 | <\\n\\n\\n>P~| 3 | 4 |",
                 "T[a,b|1,2] <\\n\\n\\n>P:| 3 | 4 |"},
        ReadCase{u"| a | b |\n\n|---|---|\nx", "P~| a | b | <\\n\\n>P~|---|---| <\\n>P~x",
                 "P:| a | b | <\\n\\n>P:|---|---| <\\n>P:x"},
        // A line that other readers take as the start of another block ends the table.
        ReadCase{u"| a | b |\n| --- | --- |\n> see [[x|y]]",
                 "T~| a | b |\\n| --- | --- | <\\n>Q~> see [[x|y]]",
                 "T[a,b] <\\n>Q{P:see [[x|y]]}"},
        ReadCase{u"| a | b |\n| --- | --- |\n- x | y", "T~| a | b |\\n| --- | --- | <\\n>L~- x | y",
                 "T[a,b] <\\n>L[- x | y]"},
        ReadCase{u"| a | b |\n| --- | --- |\n## x | y", "T~| a | b |\\n| --- | --- | <\\n>H2:x | y",
                 "T[a,b] <\\n>H2:x | y"},
        ReadCase{u"| a | b |\n| --- | --- |\n    | 1 | 2 |",
                 "T~| a | b |\\n| --- | --- | <\\n>P~    | 1 | 2 |",
                 "T[a,b] <\\n>P:    | 1 | 2 |"},
        ReadCase{u"| a | b |\n| --- | --- |\n  1 | 2", "T~| a | b |\\n| --- | --- |\\n  1 | 2",
                 "T[a,b|1,2]", u"| a | b |\n| --- | --- |\n| 1 | 2 |"}));

TEST(MkMarkdownDocumentCodecTest, ListRunsSeparatedByOneOrTwoBlankLinesMergeAndKeepTheirText)
{
    // Both texts must give one list. The second keeps its two blank lines only as long as its
    // source is used; written from the nodes it gets one.
    for (const QString &markdown : {QStringLiteral("- a\n\n- b"), QStringLiteral("- a\n\n\n- b")}) {
        const QList<MkNode::Ptr> lazy = Codec::parseNodesLazy(markdown);
        ASSERT_EQ(lazy.size(), 1) << mkStd(markdown);
        const auto &list = static_cast<const MkListNode &>(*lazy[0]);
        // The pending source and the text preserved for writing are both the whole merged list,
        // blank lines included.
        EXPECT_EQ(list.lazyMarkdown(), markdown);
        EXPECT_EQ(list.preservedMarkdown(), markdown);

        // After this the list has items of its own, yet the preserved text must still win when an
        // unmodified list is written.
        Codec::ensureParsedMarkdownBlock(*lazy[0]);
        EXPECT_EQ(mkDescribeBlocks(lazy), "L[- a|- b]");
        // Unmodified, the loose list is written back loose.
        EXPECT_EQ(Codec::exportNodesWithRawSegments(lazy), markdown);
        // Written from its nodes it stays loose, with one blank line.
        EXPECT_EQ(Codec::exportNodes(lazy), QStringLiteral("- a\n\n- b"));
    }
    // Three blank lines make an empty paragraph, which ends the list.
    EXPECT_EQ(mkDescribeBlocks(Codec::parseNodes(QStringLiteral("- a\n\n\n\n- b"))),
              "L[- a] <\\n\\n>P: <\\n\\n>L[- b]");
}

TEST(MkMarkdownDocumentCodecTest, MergedListKeepsItsRunsAndALineFeedPerBlankLine)
{
    struct Case
    {
        QString markdown;
        QString listMarkdown;
    };
    // The first case has paragraphs around the list, whose text must not take in "x", "y" or the
    // line feeds next to them. In the others the spaces and tabs of a blank line are dropped, so
    // "- a\n  \n- b" is kept as "- a\n\n- b".
    const Case cases[] = {
        {QStringLiteral("x\n- a\n\n- b\n\n\n- c\ny"), QStringLiteral("- a\n\n- b\n\n\n- c")},
        // Blank lines of white space count as their line feeds alone.
        {QStringLiteral("- a\n  \n- b"), QStringLiteral("- a\n\n- b")},
        {QStringLiteral("- a\n\n- b\n \t\n- c\n\n- d"),
         QStringLiteral("- a\n\n- b\n\n- c\n\n- d")},
        {QStringLiteral("- a\n\t\n- b\n\n- c"), QStringLiteral("- a\n\n- b\n\n- c")},
    };
    for (const Case &row : cases) {
        const QList<MkNode::Ptr> lazy = Codec::parseNodesLazy(row.markdown);
        const MkListNode *list = nullptr;
        for (const MkNode::Ptr &block : lazy) {
            if (block->nodeKind() == MkNodeKind::List) {
                // A second list would mean that the runs were not merged.
                ASSERT_EQ(list, nullptr) << mkStd(row.markdown);
                list = static_cast<const MkListNode *>(block.get());
            }
        }
        ASSERT_NE(list, nullptr) << mkStd(row.markdown);
        EXPECT_EQ(list->lazyMarkdown(), row.listMarkdown) << mkStd(row.markdown);
        EXPECT_EQ(list->preservedMarkdown(), row.listMarkdown) << mkStd(row.markdown);
    }
}

TEST(MkMarkdownDocumentCodecTest, MergedOrderedRunsAreRenumbered)
{
    // The first number is kept and the later ones count on from it: 3, 7, 9 become 3, 4, 5. The
    // nested list starts again at 1 although its source says 5, and it does not use up a number of
    // the outer one.
    const QList<MkNode::Ptr> blocks =
        Codec::parseNodes(QStringLiteral("3. a\n\n7. b\n   5. c\n\n9. d"));
    EXPECT_EQ(mkDescribeBlocks(blocks), "L[3. a|4. b|   1. c|5. d]");
}

TEST(MkMarkdownDocumentCodecTest, CaretSentinelAfterAFenceMakesASentinelParagraphOnlyInFullMode)
{
    const QString markdown = QStringLiteral("```\nx\n```") + kDocumentSentinel + QStringLiteral("\nnext");
    // The full read turns the sentinel into a paragraph of its own between the code block and
    // "next", so the caret has a node to be in.
    const QList<MkNode::Ptr> full = Codec::parseNodes(markdown);
    ASSERT_EQ(full.size(), 3);
    EXPECT_EQ(mkDescribeBlock(*full[0]), QStringLiteral("C(:x)"));
    const auto &sentinel = static_cast<const MkParagraphNode &>(*full[1]);
    EXPECT_EQ(sentinel.text(), kDocumentSentinel);
    // With no separator the sentinel paragraph follows the closing fence directly, just as the
    // character did in the source.
    EXPECT_FALSE(sentinel.separatorBefore().has_value());
    ASSERT_EQ(sentinel.childCount(), 1);
    EXPECT_EQ(static_cast<const MkTextNode &>(*sentinel.childAt(0)).text(), kDocumentSentinel);
    EXPECT_EQ(full[2]->separatorBefore(), QStringLiteral("\n"));

    const QList<MkNode::Ptr> lazy = Codec::parseNodesLazy(markdown);
    // The lazy read makes no such paragraph. The sentinel stays at the end of the code block's
    // source, so the block counts differ between the two ways of reading.
    ASSERT_EQ(lazy.size(), 2);
    EXPECT_EQ(lazy[0]->lazyMarkdownBlock()->lazyMarkdown(),
              QStringLiteral("```\nx\n```") + kDocumentSentinel);
}

TEST(MkMarkdownDocumentCodecTest, MaterialisedBlocksEqualAFullParseAndKeepTheirText)
{
    // One text with most block kinds next to each other, a nested list, a quote holding a quote
    // and a list, a blank line inside a fence, a table ended by a blank line, and U+FEFF in the
    // middle instead of at the start.
    const QString markdown = QStringLiteral(
        "# Title with **bold**\n\nA *line* with [a link](u) and `code`.\n- one\n- [x] two\n"
        "  1. nested\n\n- three\n> quoted\n> > deeper\n>\n> - item\n```cpp\nint x;\n\n```\n"
        "| h | i |\n|:--|--:|\n| 1 | 2 |\n\n| 3 | 4 |\n---\n[TOC]\n\n\n\n\uFEFFtail\n");
    const QList<MkNode::Ptr> lazy = Codec::parseNodesLazy(markdown);
    // Taken while the blocks are still pending; the last comparison needs it as the text before
    // materialising.
    const QString lazilyWritten = Codec::exportNodesWithRawSegments(lazy);
    materializeAll(lazy);
    EXPECT_EQ(mkStd(dumpAllBlocks(lazy)), mkStd(dumpAllBlocks(Codec::parseNodes(markdown))));
    for (const auto &block : lazy) {
        // Blocks that never had a pending source have no such part and are passed over.
        if (const MkLazyMarkdownBlock *part = block->lazyMarkdownBlock()) {
            EXPECT_TRUE(part->isMarkdownParsed());
        }
    }
    EXPECT_EQ(mkStd(Codec::exportNodesWithRawSegments(lazy)), mkStd(lazilyWritten));
}

TEST(MkMarkdownDocumentCodecTest, MaterialisingUnderARootRecordsNothingAndKeepsIds)
{
    const QList<MkNode::Ptr> blocks =
        Codec::parseNodesLazy(QStringLiteral("para *x*\n```js\ncode\n```\n> q"));
    auto root = rootOver(blocks);
    root->takeChanges();
    // One counter for all the recorders, which are set only after the tree is built. Whatever it
    // counts must therefore come from materialising.
    int recorded = 0;
    root->setHistoryChildRecorders([&recorded](auto &&...) { ++recorded; },
                                   [&recorded](auto &&...) { ++recorded; });
    root->setTextChangeRecorder([&recorded](auto &&...) { ++recorded; });
    root->setValueChangeRecorder([&recorded](auto &&...) { ++recorded; });
    const QString paragraphId = blocks[0]->id();

    materializeAll(blocks);

    // Reading a pending source is no edit. A recorded change here would put a step into the
    // history that the user never made.
    EXPECT_EQ(recorded, 0);
    EXPECT_EQ(blocks[0]->id(), paragraphId);
    // The id must lead to the very same node, not to an equal one put in its place.
    EXPECT_EQ(root->nodeById(paragraphId), blocks[0]);
    const auto &code = static_cast<const MkCodeBlockNode &>(*blocks[1]);
    EXPECT_EQ(code.language(), QStringLiteral("js"));
    EXPECT_EQ(code.storedText(), QStringLiteral("code"));
    ASSERT_EQ(code.childCount(), 3);
    // The body child's id is derived from the block's id, so it is the same each time the block is
    // read, and the root must know it at once.
    EXPECT_EQ(code.childAt(1)->id(), code.id() + QStringLiteral("-body"));
    EXPECT_EQ(root->nodeById(code.id() + QStringLiteral("-body")), code.childAt(1));
    // A parsed quote still has its source, which is what an unmodified one is written from.
    EXPECT_TRUE(blocks[2]->lazyMarkdownBlock()->preservedMarkdown().has_value());
    // Materialising again changes nothing.
    const QString before = mkDumpTree(*root);
    // A second call finds no pending source and has to leave the tree alone.
    materializeAll(blocks);
    EXPECT_EQ(mkDumpTree(*root), before);
}

TEST(MkMarkdownDocumentCodecTest, AModifiedBlockIsWrittenFromItsNodes)
{
    const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(QStringLiteral("* a\n+ b\n\n> x"));
    materializeAll(blocks);
    // Untouched, the list keeps its mixed markers "*" and "+", which writing from the nodes would
    // turn into "-".
    EXPECT_EQ(Codec::exportNodesWithRawSegments(blocks), QStringLiteral("* a\n+ b\n\n> x"));
    // Changes the text run of the second item, two levels below the list. The edit must reach the
    // list, since the list as a whole owns the preserved source.
    static_cast<MkTextNode &>(*blocks[0]->childAt(1)->childAt(0)).setText(QStringLiteral("c"));
    static_cast<MkParagraphNode &>(*blocks[1]->childAt(0)).setHeadingLevel(2);
    // Only "b" was changed, yet the first item's marker is rewritten as well: a modified block is
    // written from its nodes in full. The separator between the two blocks is kept.
    EXPECT_EQ(Codec::exportNodesWithRawSegments(blocks), QStringLiteral("- a\n- c\n\n> ## x"));
}

TEST(MkMarkdownDocumentCodecTest, AnUnchangedHeadingKeepsItsInlineSourceAsAParagraphDoes)
{
    struct Case
    {
        QString markdown;
        QString written;
    };
    // Written from its runs, the first line would come out as "## ***\\* ***".
    for (const Case &c : {Case{QStringLiteral("## **** ***\n\n**** ***"),
                               QStringLiteral("## **** ***\n\n**** ***")},
                          Case{QStringLiteral("# a **b** \\*c"), QStringLiteral("# a **b** \\*c")},
                          // The marker and the space after it are written as before.
                          Case{QStringLiteral("##   **** ***"), QStringLiteral("## **** ***")},
                          Case{QStringLiteral("###\t**** ***"), QStringLiteral("### **** ***")}}) {
        const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(c.markdown);
        EXPECT_EQ(mkStd(Codec::exportNodesWithRawSegments(blocks)), mkStd(c.written))
            << mkStd(c.markdown);
    }
}

TEST(MkMarkdownDocumentCodecTest, AChangedHeadingIsWrittenFromItsRuns)
{
    const QList<MkNode::Ptr> edited = Codec::parseNodesLazy(QStringLiteral("## **** ***"));
    // No materialising is needed first, because a heading has its runs right after the lazy read.
    static_cast<MkTextNode &>(*edited[0]->childAt(0)).setText(QStringLiteral("* x"));
    // The run is bold and italic, hence the three asterisks around it, and its own "*" has to be
    // escaped so it is not read as a mark.
    EXPECT_EQ(Codec::exportNodesWithRawSegments(edited), QStringLiteral("## ***\\* x***"));

    const QList<MkNode::Ptr> releveled = Codec::parseNodesLazy(QStringLiteral("##   **** ***"));
    // A new level alone is also a change, although no run was touched: the inline part is no
    // longer taken from the source but written as "***\\* ***".
    static_cast<MkParagraphNode &>(*releveled[0]).setHeadingLevel(3);
    EXPECT_EQ(Codec::exportNodesWithRawSegments(releveled), QStringLiteral("### ***\\* ***"));
}

TEST(MkMarkdownDocumentCodecTest, QuoteNestingDeeperThanTheCapStaysText)
{
    // Three markers more than the cap allows. They have to remain as the characters ">>>" in front
    // of "x".
    const int depth = Codec::kMaxQuoteDepth + 3;
    const QString markdown = QString(depth, QLatin1Char('>')) + QStringLiteral(" x");
    const QList<MkNode::Ptr> blocks = Codec::parseNodes(markdown);
    const MkNode *node = blocks[0].get();
    int quotes = 0;
    // Goes down through the first child and counts quotes until something else, here the
    // paragraph, is reached.
    while (dynamic_cast<const MkQuoteNode *>(node)) {
        ++quotes;
        node = node->childAt(0).get();
    }
    EXPECT_EQ(quotes, Codec::kMaxQuoteDepth);
    EXPECT_EQ(static_cast<const MkParagraphNode &>(*node).text(), QStringLiteral(">>> x"));
    const QString written = Codec::exportNodes(blocks);
    // The leftover markers must be written so that a second read gives the same tree depth and
    // text again.
    EXPECT_EQ(Codec::exportNodes(Codec::parseNodes(written)), written);
}

TEST(MkMarkdownDocumentCodecTest, HostileQuoteNestingStaysCheap)
{
    // Without the cap this would be 50,000 quotes inside each other, and reading, writing and
    // freeing them would recurse as deep. With it the depth stays at `kMaxQuoteDepth` and the rest
    // is plain text.
    const QString markdown = QString(50000, QLatin1Char('>'));
    const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(markdown);
    materializeAll(blocks);
    const QString written = Codec::exportNodes(blocks);
    EXPECT_EQ(Codec::exportNodes(Codec::parseNodes(written)), written);
}

TEST(MkMarkdownDocumentCodecTest, SpansCoverBlocksItemsQuotedBlocksAndCodeBodies)
{
    const QList<MkNode::Ptr> blocks =
        Codec::parseNodes(QStringLiteral("- a\n- bb\n\n> x\n> > yz\n```js\nbody\n```"));
    const MkMarkdownExport exported = Codec::exportNodesWithPositions(blocks);
    const QString &markdown = exported.markdown();
    const auto textOf = [&](const MkNode &node) {
        const auto span = exported.spanOf(node);
        return span ? mkStd(markdown.mid(span->start, span->length())) : std::string("<none>");
    };
    EXPECT_EQ(textOf(*blocks[0]->childAt(0)), "- a");
    EXPECT_EQ(textOf(*blocks[0]->childAt(1)), "- bb");
    const MkNode &quote = *blocks[1];
    EXPECT_EQ(textOf(quote), "> x\n> > yz");
    // A quoted block's span leaves out the outer "> ". The inner quote's own span does include its
    // own marker, so "> yz" and "yz" differ by one level.
    EXPECT_EQ(textOf(*quote.childAt(0)), "x");
    EXPECT_EQ(textOf(*quote.childAt(1)), "> yz");
    EXPECT_EQ(textOf(*quote.childAt(1)->childAt(0)), "yz");
    EXPECT_EQ(textOf(*blocks[2]->childAt(1)), "body");
    // The offset 99 lies far behind the one-character node and is clamped to its end: "x" is at
    // index 12, so the answer is 13.
    EXPECT_EQ(exported.offsetFor(*quote.childAt(0), 99), markdown.indexOf(QLatin1Char('x')) + 1);
    // A node that is not part of the export has no offset.
    EXPECT_EQ(exported.offsetFor(*std::make_shared<MkNode>("absent"), 0), std::nullopt);
    // Without nested positions a preserving export records top blocks only.
    const MkMarkdownExport preserved =
        Codec::exportNodesWithPositions(blocks, {.preserveSourceMarkdown = true});
    // The children are not covered, though the quote itself is. Whoever needs positions inside a
    // block must ask for nested ones.
    EXPECT_FALSE(preserved.spanOf(*quote.childAt(0)));
    EXPECT_TRUE(preserved.spanOf(quote));
}

TEST(MkMarkdownDocumentCodecTest, ItemSpansOfAPreservedLooseListSkipItsBlankLines)
{
    const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(QStringLiteral("- a\n\n- b"));
    materializeAll(blocks);
    const MkMarkdownExport exported = Codec::exportNodesWithRawSegmentsAndPositions(blocks);
    // In "- a\n\n- b" the first item ends at 3 and two line feeds follow, so the second spans 5 to
    // 8. An item span laid right after the first one's line end would start at 4, on the blank
    // line.
    EXPECT_EQ(exported.spanOf(*blocks[0]->childAt(1)), (MkMarkdownSpan{5, 8}));
}

TEST(MkMarkdownDocumentCodecTest, RawSegmentsAreWrittenVerbatimWithoutSeparator)
{
    auto raw = std::make_shared<MkRawMarkdownNode>("raw", QStringLiteral("outside\n\n"));
    const QList<MkNode::Ptr> lazy = Codec::parseNodesLazy(QStringLiteral("a\n\nb"));
    // A raw node is put between two parsed blocks. The block after it brings the separator "\n\n"
    // from its own reading, which must not be written here.
    const QList<MkNode::Ptr> blocks{lazy[0], raw, lazy[1]};
    const MkMarkdownExport exported = Codec::exportNodesWithRawSegmentsAndPositions(
        {std::make_shared<MkSectionNode>("s", blocks)});
    // Nothing is added before or after the raw text: its own nine characters, ending in two line
    // feeds, are all that stands between "a" and "b".
    EXPECT_EQ(exported.markdown(), QStringLiteral("aoutside\n\nb"));
    // "a" takes 0 to 1, so the raw node covers 1 to 10 and the last block 10 to 11.
    EXPECT_EQ(exported.spanOf(*raw), (MkMarkdownSpan{1, 10}));
    EXPECT_EQ(exported.spanOf(*blocks[2]), (MkMarkdownSpan{10, 11}));
}

TEST(MkMarkdownDocumentCodecTest, ParseSingleLineAndInlineNodes)
{
    EXPECT_EQ(mkDescribeBlock(*Codec::parseSingleLine(QStringLiteral("## Head"))),
              QStringLiteral("H2:Head"));
    const QList<MkNode::Ptr> inlineNodes =
        Codec::parseParagraphInlineNodes(QStringLiteral("see [x](y)"));
    // The plain text "see " and the link.
    ASSERT_EQ(inlineNodes.size(), 2);
    EXPECT_TRUE(dynamic_cast<const MkInlineLinkNode *>(inlineNodes[1].get()));
}

// A lazy paragraph is read into its own node: the same inline nodes as the parse of its text
// alone, each registered with the document, and written back unchanged.
TEST(MkMarkdownDocumentCodecTest, ALazyParagraphReadInPlaceIsItsDetachedParse)
{
    // From words without any mark to mixed inline marks, bare web addresses, links that are not
    // complete, and a "#" without a space, which does not make a heading.
    const QString lines[] = {
        QStringLiteral("plain words only"),
        QStringLiteral("a **b** `c()` [d e](https://x.example/f) ![g](h.png) $x^2$ \\* end"),
        QStringLiteral("see https://bare.example and www.x.org ~~s~~ ==h== *i*"),
        QStringLiteral("[ref][label] and [incomplete]( link"),
        QStringLiteral("#not a heading"),
    };
    for (const QString &line : lines) {
        SCOPED_TRACE(mkStd(line));
        const QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(line);
        ASSERT_EQ(blocks.size(), 1);
        // The root has to exist before the paragraph is read, as the test asks it for the ids of
        // the new children afterwards.
        const std::shared_ptr<MkDocumentRootNode> root = rootOver(blocks);
        MkNode &paragraph = *blocks.constFirst();
        ASSERT_EQ(paragraph.nodeKind(), MkNodeKind::Paragraph);
        EXPECT_FALSE(paragraph.hasChildren());
        // Parses the source into a separate node and leaves the paragraph pending, so the in-place
        // reading below still has its work to do.
        const MkNode::Ptr detached = Codec::parseDetachedMarkdownBlock(paragraph);
        ASSERT_TRUE(detached);

        Codec::ensureParsedMarkdownBlock(paragraph);
        EXPECT_EQ(mkDescribeBlock(paragraph), mkDescribeBlock(*detached));
        const auto &read = static_cast<const MkParagraphNode &>(paragraph);
        EXPECT_EQ(read.text(), static_cast<const MkParagraphNode &>(*detached).text());
        EXPECT_EQ(read.headingLevel(), std::nullopt);
        // Stops on a differing count, since the loop takes the detached child at the same index.
        ASSERT_EQ(paragraph.children().size(), detached->children().size());
        for (qsizetype index = 0; index < paragraph.children().size(); ++index) {
            const MkNode::Ptr &child = paragraph.children().at(index);
            EXPECT_EQ(child->nodeKind(), detached->childAt(index)->nodeKind());
            EXPECT_EQ(child->markdownText(), detached->childAt(index)->markdownText());
            // The children must belong to the paragraph in the document and not to some temporary
            // node they were built in.
            EXPECT_EQ(child->parent(), &paragraph);
            EXPECT_EQ(root->nodeById(child->id()), child);
        }
        EXPECT_EQ(Codec::exportNodes(blocks), line);
    }
}

TEST(MkMarkdownDocumentCodecTest, MaterialisingIgnoresParsedAndForeignNodes)
{
    // A paragraph made with its text has no pending source, and a plain node is no Markdown block
    // at all. Both must pass through unchanged, so callers may hand over whatever node they have.
    auto paragraph = std::make_shared<MkParagraphNode>("p", QStringLiteral("kept"));
    Codec::ensureParsedMarkdownBlock(*paragraph);
    EXPECT_EQ(paragraph->text(), QStringLiteral("kept"));
    auto node = std::make_shared<MkNode>("n");
    Codec::ensureParsedMarkdownBlock(*node);
    EXPECT_FALSE(node->hasChildren());
}

} // namespace

namespace {

// Every text of up to five lines drawn from a few block starts and blank lines.
QStringList smallTexts()
{
    const QStringList pieces{QString(),          QStringLiteral("a"),   QStringLiteral("- a"),
                             QStringLiteral("> a"), QStringLiteral("```"), QStringLiteral("| a |"),
                             QStringLiteral("|---|")};
    QStringList texts{QString()};
    // The texts of the line count reached so far. Only these are made longer, so no shorter text
    // is extended twice.
    QStringList level{QString()};
    for (int lines = 1; lines <= 5; ++lines) {
        QStringList longer;
        for (const QString &text : std::as_const(level)) {
            for (const QString &piece : pieces) {
                // The first line replaces the empty start text; joining it with a line feed would
                // give every text a blank first line.
                longer.append(lines == 1 ? piece : text + QLatin1Char('\n') + piece);
            }
        }
        texts.append(longer);
        level = longer;
    }
    return texts;
}

} // namespace

TEST(MkMarkdownDocumentCodecTest, WrittenTextIsAFixedPoint)
{
    // Three demands on each text, in an order that matters: saving is tried while the blocks are
    // pending, then they are materialised, and the now parsed blocks are written from their nodes.
    for (const QString &text : smallTexts()) {
        const QList<MkNode::Ptr> lazy = Codec::parseNodesLazy(text);
        const QString saved = Codec::exportNodesWithRawSegments(lazy);
        // Compares the saved text with itself after another read and save, not with the input,
        // which may lose such things as leading blank lines the first time.
        ASSERT_EQ(
            mkStd(mkVisibleText(Codec::exportNodesWithRawSegments(Codec::parseNodesLazy(saved)))),
            mkStd(mkVisibleText(saved)))
            << "saving " << mkStd(mkVisibleText(text));
        materializeAll(lazy);
        ASSERT_EQ(mkStd(dumpAllBlocks(lazy)), mkStd(dumpAllBlocks(Codec::parseNodes(text))))
            << "materialising " << mkStd(mkVisibleText(text));
        const QString fromNodes = Codec::exportNodes(lazy);
        ASSERT_EQ(mkStd(mkVisibleText(Codec::exportNodes(Codec::parseNodes(fromNodes)))),
                  mkStd(mkVisibleText(fromNodes)))
            << "writing " << mkStd(mkVisibleText(text)) << " from its nodes";
    }
}

// Readers that want a pending table's text once take its row lines instead of its parse: the
// lines must be exactly the rows that parsing the table builds, cell for cell.
TEST(MkMarkdownDocumentCodecTest, PendingTableRowLinesAreTheRowsItsParseBuilds)
{
    // The small texts hold only one-column tables. The added ones bring several columns, escaped
    // pipes, pipes inside code and math, and rows without outer pipes.
    QStringList texts = smallTexts();
    texts += {QStringLiteral("| a \\| b | `c|d` | $e|f$ |\n| :-- | :-: | --: |\n| 1 | 2 | 3 |\n"
                             "| x \\|\n"),
              QStringLiteral("a | b\n--- | ---\nc | d\n    e | f\n"),
              QStringLiteral("| a |\n| --- |\n| b |")};
    qsizetype tables = 0;
    for (const QString &text : std::as_const(texts)) {
        for (const MkNode::Ptr &block : Codec::parseNodesLazy(text)) {
            if (block->nodeKind() != MkNodeKind::Table) {
                continue;
            }
            ++tables;
            QList<QStringList> lines;
            // Each line is split into its cells during the visit, so nothing keeps a view of the
            // pending text.
            ASSERT_TRUE(Codec::forEachPendingTableRowLine(*block, [&lines](QStringView line) {
                lines.append(MkMarkdownTableCodec::splitTableRowCells(line.toString()));
            })) << mkStd(mkVisibleText(text));
            // Visiting the lines must not materialise the table.
            EXPECT_FALSE(block->hasChildren());
            const MkNode::Ptr parsed = Codec::parseDetachedMarkdownBlock(*block);
            ASSERT_TRUE(parsed);
            // The delimiter line is not handed on: a header, "| --- |" and one more row make two
            // lines, as many as the parsed table has rows.
            ASSERT_EQ(lines.size(), parsed->children().size()) << mkStd(mkVisibleText(text));
            for (qsizetype row = 0; row < lines.size(); ++row) {
                const QList<MkNode::Ptr> &cells = parsed->childAt(row)->children();
                ASSERT_EQ(lines.at(row).size(), cells.size()) << mkStd(mkVisibleText(text));
                for (qsizetype column = 0; column < cells.size(); ++column) {
                    // The lines still hold Markdown, while a cell's text is plain. The marks must
                    // be taken off first for the two to be comparable.
                    EXPECT_EQ(mkStd(static_cast<const MkTableCellNode &>(*cells.at(column)).text()),
                              mkStd(MkMarkdownInlineCodec::plainTextForParagraphLine(
                                  lines.at(row).at(column))))
                        << mkStd(mkVisibleText(text));
                }
            }

            // Once parsed, the table has rows of its own and no pending text to read.
            Codec::ensureParsedMarkdownBlock(*block);
            bool visited = false;
            EXPECT_FALSE(Codec::forEachPendingTableRowLine(*block, [&](QStringView) { visited = true; }));
            EXPECT_FALSE(visited);
        }
    }
    // Fails if a change in the reader makes most of these texts stop being tables, which would
    // leave the loop with little to check.
    EXPECT_GE(tables, 100);
    // A "|" in the text is not enough; a paragraph has no rows to hand on.
    const QList<MkNode::Ptr> paragraph = Codec::parseNodesLazy(QStringLiteral("a | b\n"));
    EXPECT_FALSE(Codec::forEachPendingTableRowLine(*paragraph.constFirst(), [](QStringView) {}));
}

namespace {

// The texts of a block's children as plain text, the empty ones left out, or none when a child
// is no text node.
std::optional<QStringList> nonEmptyChildTexts(const MkNode &block)
{
    QStringList texts;
    for (const MkNode::Ptr &child : block.children()) {
        const auto *text = dynamic_cast<const MkTextNode *>(child.get());
        if (!text) {
            return std::nullopt;
        }
        if (!text->text().isEmpty()) {
            texts.append(text->text());
        }
    }
    return texts;
}

// The counterpart for handed-on lines: takes the inline marks off and drops the same empty ones,
// so blank quote lines do not upset the comparison.
QStringList nonEmptyPlainTexts(const QStringList &lines)
{
    QStringList texts;
    for (const QString &line : lines) {
        const QString text = MkMarkdownInlineCodec::plainTextForParagraphLine(line);
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

} // namespace

// Readers that want a pending list's, quote's or code block's text once take its lines instead
// of its parse: what they are handed must give exactly the text that parsing the block builds,
// and a block they cannot read so must be declined, never read otherwise.
TEST(MkMarkdownDocumentCodecTest, PendingListQuoteAndCodeLinesAreWhatTheirParseBuilds)
{
    // Leaving out the texts with "|" brings the small texts down from 19,608 to 3,906, from five
    // pieces instead of seven.
    QStringList texts;
    for (const QString &text : smallTexts()) {
        // Only the ones that hold something else than the table pieces: the pieces with "|"
        // never take the quick way.
        if (!text.contains(u'|')) {
            texts.append(text);
        }
    }
    texts += {QStringLiteral("- a\n  - b\n    1. c\n- [x] d\n- [ ]e\n* **f** [g](h)\n"),
              QStringLiteral("1. a\n2) b\n- c\n"),
              QStringLiteral("- a\n  1. b\n  2. c\n- d"),
              QStringLiteral("- a\n\n- b\n\n\n- c"),
              QStringLiteral("- a\n\n  - b\n\n- [x] c\n\n1. d\n\n\n\n- e\n\n- | f\n- g"),
              QStringLiteral("- a\n  continued\n- b\n  ```\n  code\n  ```\n- c"),
              QStringLiteral("- - -\n- a\n- [TOC]\n-\u00a0\u0085x\n- \ry"),
              QStringLiteral("> # Heading *x*\n> para `code`\n>\n> ## \n> last [l](u)"),
              QStringLiteral("> a\n> > nested\n> - item\n> | a |\n> ```\n> x\n> ```\n> ---\n"),
              QStringLiteral(">a\n>  b\n> \tc\n"),
              QStringLiteral("```js\nlet a;\n  b |\n```\n\n```\n```\n\n```a|b\nx\n```\n"),
              QStringLiteral("```\n- a\n> b\n# c\n```"),
              QStringLiteral("```\nunclosed\n")};
    // Counters by kind: 0 for lists, 1 for quotes, 2 for code blocks. They start at zero.
    std::array<qsizetype, 3> read{};
    std::array<qsizetype, 3> declined{};
    for (const QString &text : std::as_const(texts)) {
        for (const MkNode::Ptr &block : Codec::parseNodesLazy(text)) {
            const MkNodeKind kind = block->nodeKind();
            if (kind != MkNodeKind::List && kind != MkNodeKind::Quote
                && kind != MkNodeKind::CodeBlock) {
                continue;
            }
            const int slot = kind == MkNodeKind::List ? 0 : kind == MkNodeKind::Quote ? 1 : 2;
            // A detached parse, so the block itself stays pending for the quick reader that is
            // tested next.
            const MkNode::Ptr parsed = Codec::parseDetachedMarkdownBlock(*block);
            const std::string context = mkStd(mkVisibleText(text));
            if (kind == MkNodeKind::CodeBlock) {
                // A code block is read as one body instead of line by line, and its text is
                // compared exactly, without taking off inline marks.
                const std::optional<QStringView> body = Codec::pendingCodeBlockBody(*block);
                if (!body) {
                    ++declined[slot];
                    continue;
                }
                ++read[slot];
                ASSERT_TRUE(parsed) << context;
                EXPECT_EQ(mkStd(body->toString()),
                          mkStd(static_cast<const MkCodeBlockNode &>(*parsed).text()))
                    << context;
                continue;
            }
            QStringList lines;
            // Keeps copies, so the lines can be compared after the visit is over.
            const auto visit = [&lines](QStringView line) { lines.append(line.toString()); };
            const bool accepted = kind == MkNodeKind::List
                ? Codec::forEachPendingListItemLine(*block, visit)
                : Codec::forEachPendingQuoteLine(*block, visit);
            if (!accepted) {
                // A reader has to decide before it hands on the first line. A caller that falls
                // back to the parse would otherwise get the beginning twice.
                EXPECT_TRUE(lines.isEmpty()) << context;
                ++declined[slot];
                continue;
            }
            ++read[slot];
            ASSERT_TRUE(parsed) << context;
            // An accepted block must have text children only. Accepting one with a nested quote or
            // list would fail at the check below.
            const std::optional<QStringList> built = nonEmptyChildTexts(*parsed);
            ASSERT_TRUE(built) << context;
            EXPECT_EQ(mkStd(nonEmptyPlainTexts(lines).join(u'|')), mkStd(built->join(u'|')))
                << context;
            if (kind == MkNodeKind::List) {
                // Every item, empty or not, is one line handed on.
                EXPECT_EQ(lines.size(), parsed->children().size()) << context;
            }
        }
    }
    // Both ways are taken for every kind.
    for (int slot = 0; slot < 3; ++slot) {
        // Without these bounds a reader that declines everything, or one that never declines,
        // could pass unnoticed.
        EXPECT_GE(read[slot], 20) << slot;
        EXPECT_GE(declined[slot], 1) << slot;
    }

    // A parsed block, or one of another kind, is declined.
    QList<MkNode::Ptr> blocks = Codec::parseNodesLazy(QStringLiteral("- a\n\n> b\n\n```\nc\n```"));
    ASSERT_EQ(blocks.size(), 3);
    // Once parsed, the blocks' text lives in their nodes, so the quick readers must turn them
    // down.
    for (const MkNode::Ptr &block : std::as_const(blocks)) {
        Codec::ensureParsedMarkdownBlock(*block);
    }
    bool visited = false;
    // Shared by the calls below: a declined block must not lead to a single visit.
    const auto visit = [&visited](QStringView) { visited = true; };
    EXPECT_FALSE(Codec::forEachPendingListItemLine(*blocks.at(0), visit));
    EXPECT_FALSE(Codec::forEachPendingQuoteLine(*blocks.at(1), visit));
    EXPECT_FALSE(Codec::pendingCodeBlockBody(*blocks.at(2)));
    const QList<MkNode::Ptr> paragraph = Codec::parseNodesLazy(QStringLiteral("a"));
    EXPECT_FALSE(Codec::forEachPendingListItemLine(*paragraph.constFirst(), visit));
    EXPECT_FALSE(Codec::forEachPendingQuoteLine(*paragraph.constFirst(), visit));
    EXPECT_FALSE(Codec::pendingCodeBlockBody(*paragraph.constFirst()));
    EXPECT_FALSE(visited);
}

// `exportedLineOf` gives a line number without the caller exporting the text. It is held against
// the slow way: export everything, find the place, count the line feeds before it.
TEST(MkMarkdownDocumentCodecTest, TheExportedLineOfAPlaceIsTheLineEndsBeforeItInTheWholeExport)
{
    const QStringList notes{
        QStringLiteral("# Title\n\nfirst\nsecond\n\n\n\nafter blank lines"),
        QStringLiteral("- a\n- bb\n  - nested\n\n> x\n> > yz\n>\n> z\n```js\nbody\nmore\n```\nend"),
        QStringLiteral("| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n\n---\n\n[TOC]\n\ntail"),
        QStringLiteral("1. one\n\n2. two\n\n\n> quoted\n> lines\n\n    indented\n    code"),
    };
    // Pending blocks have no children, so the lazy round asks for places in whole blocks and the
    // other one also for items, cells and quoted blocks.
    for (const bool lazy : {false, true}) {
        for (const QString &note : notes) {
            const QList<MkNode::Ptr> blocks = lazy ? Codec::parseNodesLazy(note) : Codec::parseNodes(note);
            // With the blocks under a section too, as a document holds them.
            for (const QList<MkNode::Ptr> &given :
                 {blocks, QList<MkNode::Ptr>{std::make_shared<MkSectionNode>("s", blocks)}}) {
                const MkMarkdownExport exported = Codec::exportNodesWithPositions(given);
                int places = 0;
                for (const MkNode::Ptr &block : blocks) {
                    block->forEachInSubtree([&](MkNode &node) {
                        const std::optional<MkMarkdownSpan> span = exported.spanOf(node);
                        if (!span) {
                            // A node that the export gives no span must get no line either.
                            EXPECT_EQ(Codec::exportedLineOf(given, node, 0), std::nullopt);
                            return;
                        }
                        // The start, one character in, the middle, the end, and an offset far
                        // beyond the node, which is clamped to its end.
                        for (const qsizetype offset : {qsizetype(0), qsizetype(1),
                                                       span->length() / 2, span->length(),
                                                       qsizetype(999)}) {
                            const qsizetype at = *exported.offsetFor(node, offset);
                            EXPECT_EQ(Codec::exportedLineOf(given, node, offset),
                                      QStringView(exported.markdown()).left(at).count(u'\n'))
                                << mkStd(note) << " at " << offset << " in " << node.id().toStdString()
                                << (lazy ? " (lazy)" : "");
                            ++places;
                        }
                    });
                }
                // Each node with a span adds five places, so at least three nodes must have been
                // checked.
                EXPECT_GT(places, 10) << mkStd(note);
            }
        }
    }
    const QList<MkNode::Ptr> blocks = Codec::parseNodes(QStringLiteral("a\n\nb"));
    EXPECT_EQ(Codec::exportedLineOf(blocks, *std::make_shared<MkNode>("absent"), 0), std::nullopt);
}
