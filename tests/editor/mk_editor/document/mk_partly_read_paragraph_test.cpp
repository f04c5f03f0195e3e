/*
 * Checks that a long paragraph line can be read in steps and still end up as one whole read would
 * leave it. The first tests drive the codec on a lone paragraph: ensureShownPartParsed reads a
 * first part, readPendingTail moves on, ensureParsedMarkdownBlock finishes, and the pending tail
 * holds the position reached. The fixture tests go through MkDocument, where the materialiser has
 * to make the partial read first. Whole parses of the same line and the export of an unread note
 * serve as expected results.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "support/mk_marked_long_line.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Codec = MkMarkdownDocumentCodec;

QString markedLine(int words)
{
    return mkMarkedLongLine(words, true);
}

// Keeps one string per node instead of one joined text, so that tests can count the nodes and
// compare a leading slice of them.
QStringList described(const QList<MkNode::Ptr> &nodes)
{
    QStringList descriptions;
    for (const MkNode::Ptr &node : nodes) {
        descriptions.append(mkDescribeInlineNode(*node));
    }
    return descriptions;
}

std::unique_ptr<MkDocument> noteOf(const QString &markdown)
{
    return MkDocument::fromMarkdown(markdown, std::nullopt);
}

// Counts top blocks from 0. The index must name an existing block, and a block that is not a
// paragraph makes the reference cast throw std::bad_cast. The result belongs to the document's
// tree and must not be used after it.
MkParagraphNode &paragraphAt(const MkDocument &document, int index)
{
    MkNode::Ptr block = firstTopBlockNodeIn(*document.root());
    for (int at = 0; at < index && block; ++at) {
        block = nextTopBlockNode(*block);
    }
    return dynamic_cast<MkParagraphNode &>(*block);
}

struct LineCase
{
    // Becomes part of the generated test name, where GoogleTest expects only letters, digits and
    // underscores.
    const char *name;
    QString line;
    // Where the first window of 1000 characters must end before.
    qsizetype readBound;
};

class PartlyReadParagraphTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(PartlyReadParagraphTest, ShownPartThenTheRestGiveTheNodesOfOneWholeRead)
{
    const QString &line = GetParam().line;
    // One uninterrupted parse is the reference. The descriptions carry no node ids, so separately
    // built nodes can compare equal.
    const QStringList whole = described(MkMarkdownInlineCodec::parseParagraphInlineNodes(line));
    MkParagraphNode paragraph(QStringLiteral("p"), QString(), {.lazyMarkdown = line});

    Codec::ensureShownPartParsed(paragraph, 1000);
    ASSERT_TRUE(paragraph.hasPendingTail());
    // The position in the line where the next read starts. It is copied because the next read
    // moves the tail on.
    const qsizetype readTo = paragraph.pendingTail()->from;
    EXPECT_GE(readTo, 1000);
    EXPECT_LT(readTo, GetParam().readBound) << "a window ends soon after the characters asked for";
    // The first read must stay a small part of the work: if the whole line gives 1000 nodes, fewer
    // than 100 may exist now.
    EXPECT_LT(paragraph.childCount(), whole.size() / 10);
    // The nodes read so far must be exactly the leading nodes of the whole parse, so the end of a
    // window may not change how the text before it is parsed.
    EXPECT_EQ(described(paragraph.children()), whole.mid(0, paragraph.childCount()));
    EXPECT_EQ(paragraph.text(),
              MkMarkdownInlineCodec::plainTextForParagraphChildren(paragraph.children()));
    // The written Markdown is the line as it was, read or not.
    EXPECT_EQ(paragraph.markdownText(), line);
    EXPECT_EQ(paragraph.markdownLength(), line.size());

    // The second argument is a position in the line, not an amount: with readTo at 1100 the read
    // has to reach at least 6100.
    const QList<MkNode::Ptr> gained = Codec::readPendingTail(paragraph, readTo + 5000);
    EXPECT_FALSE(gained.isEmpty());
    ASSERT_TRUE(paragraph.hasPendingTail());
    EXPECT_GE(paragraph.pendingTail()->from, readTo + 5000);
    EXPECT_EQ(paragraph.markdownText(), line);

    // Finishes from a tail that has already moved twice, so nodes lost or doubled where two reads
    // meet would show in the comparison with the whole parse.
    Codec::ensureParsedMarkdownBlock(paragraph);
    EXPECT_FALSE(paragraph.hasPendingTail());
    EXPECT_EQ(described(paragraph.children()), whole);
    EXPECT_EQ(paragraph.text(), MkMarkdownInlineCodec::plainTextForParagraphLine(line));
    EXPECT_EQ(paragraph.markdownText(), line);
}

// In the second case the span opens at index 2 and its closing backtick is at index 5003, so a
// request for 1000 characters has to run on to at least 5004. The bound of 5100 leaves a little
// room after that.
INSTANTIATE_TEST_SUITE_P(
    Lines, PartlyReadParagraphTest,
    testing::Values(LineCase{"markedWords", markedLine(3000), 1200},
                    // A code span across the first window's end: the window holds it whole.
                    LineCase{"codeSpanAcrossTheEnd", QStringLiteral("a `")
                                 + QString(u'x').repeated(5000) + QStringLiteral("` ")
                                 + markedLine(3000),
                             5100}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST(PartlyReadParagraph, EachReadOnUsesTheLinesScannersOfTheFirstRead)
{
    // Building them covers the whole line, which a step must not pay for again.
    const QString line = markedLine(6000);
    MkParagraphNode paragraph(QStringLiteral("p"), QString(), {.lazyMarkdown = line});
    Codec::ensureShownPartParsed(paragraph, 1000);
    ASSERT_TRUE(paragraph.hasPendingTail());
    // A bare pointer is enough to compare identity, as the paragraph's pending tail keeps the
    // object. The line must be long enough that a tail remains after three steps of 2000
    // characters, or the checks in the loop have nothing to look at.
    const MkMarkdownInlineLineContext *scanners = paragraph.pendingTail()->context.get();
    ASSERT_NE(scanners, nullptr);
    EXPECT_EQ(scanners->text(), line);
    for (int step = 1; step <= 3; ++step) {
        Codec::readPendingTail(paragraph, paragraph.pendingTail()->from + 2000);
        ASSERT_TRUE(paragraph.hasPendingTail());
        EXPECT_EQ(paragraph.pendingTail()->context.get(), scanners) << step;
    }
    Codec::ensureParsedMarkdownBlock(paragraph);
    EXPECT_EQ(described(paragraph.children()),
              described(MkMarkdownInlineCodec::parseParagraphInlineNodes(line)));
}

TEST(PartlyReadParagraph, ShortLinesAndParsedBlocksAreReadWhole)
{
    MkParagraphNode shortLine(QStringLiteral("p"), QString(), {.lazyMarkdown = markedLine(20)});
    Codec::ensureShownPartParsed(shortLine, 1000);
    EXPECT_FALSE(shortLine.hasPendingTail());
    EXPECT_TRUE(shortLine.isMarkdownParsed());
    EXPECT_EQ(described(shortLine.children()),
              described(MkMarkdownInlineCodec::parseParagraphInlineNodes(markedLine(20))));

    // Asked again, a block read in part stays as it is: showing it again reads nothing more.
    MkParagraphNode longLine(QStringLiteral("q"), QString(), {.lazyMarkdown = markedLine(3000)});
    Codec::ensureShownPartParsed(longLine, 1000);
    const qsizetype children = longLine.childCount();
    Codec::ensureShownPartParsed(longLine, 1000);
    EXPECT_EQ(longLine.childCount(), children);
    // A block without a tail gains nothing, even when the position asked for lies far ahead.
    EXPECT_TRUE(Codec::readPendingTail(shortLine, 100000).isEmpty());
}

TEST(PartlyReadParagraph, APlainRunIsNeverCut)
{
    // Plain words are one run, which no window ends inside: read at once, as one node.
    const QString line = QString(QStringLiteral("word ")).repeated(4000);
    // The line has 20000 characters, twenty times what is asked for, and still leaves no tail.
    MkParagraphNode paragraph(QStringLiteral("p"), QString(), {.lazyMarkdown = line});
    Codec::ensureShownPartParsed(paragraph, 1000);
    EXPECT_FALSE(paragraph.hasPendingTail());
    EXPECT_EQ(described(paragraph.children()),
              described(MkMarkdownInlineCodec::parseParagraphInlineNodes(line)));
}

TEST(PartlyReadParagraph, TheCodeSpanCaseLeavesNoTail)
{
    const QString line = QStringLiteral("a `") + QString(u'x').repeated(5000)
        + QStringLiteral("`");
    MkParagraphNode paragraph(QStringLiteral("p"), QString(), {.lazyMarkdown = line});
    // The line is 3 + 5000 + 1 = 5004 characters long and the span closes on the last of them, so
    // finishing the span also finishes the line.
    Codec::ensureShownPartParsed(paragraph, 1000);
    EXPECT_FALSE(paragraph.hasPendingTail()) << "the only node ends at the line's end";
    EXPECT_EQ(paragraph.markdownText(), line);
}

// The document: its materialiser reads for showing, whatever else asks reads whole, and the
// written note stays byte for byte the note read.
class PartlyReadNoteTest : public testing::Test
{
protected:
    // Members are initialised in the order they are declared, and each later one uses an earlier
    // one, so the order has to stay: the note needs the line, the document needs the note, and the
    // paragraph refers into the document.
    const QString line = markedLine(12000);
    const QString markdown = QStringLiteral("# Title\n\n") + line + QStringLiteral("\n\nAfter.\n");
    std::unique_ptr<MkDocument> document = noteOf(markdown);
    // What the note writes when nothing in it was read.
    const QString asRead = noteOf(markdown)->exportSource();
    // Block 0 is the title, block 1 the long line and block 2 the closing text.
    MkParagraphNode &paragraph = paragraphAt(*document, 1);
};

TEST_F(PartlyReadNoteTest, TheMaterialiserReadsOnlyTheShownPart)
{
    // Loading the note alone reads no block in part; that state begins with the materialiser call
    // below.
    EXPECT_FALSE(document->hasPartlyReadBlocks());
    document->nodeMaterializer()(paragraph);
    ASSERT_TRUE(document->isPartlyRead(paragraph));
    EXPECT_TRUE(document->hasPartlyReadBlocks());
    const std::optional<std::pair<qsizetype, qsizetype>> part = document->readPartOf(paragraph);
    ASSERT_TRUE(part);
    // The pair holds the characters read so far and the length of the line. The read may pass the
    // shown size to finish a node, but has to stay below twice that size.
    EXPECT_LT(part->first, 2 * Codec::kShownPartCharacters);
    EXPECT_EQ(part->second, line.size());
    EXPECT_EQ(document->exportSource(), asRead);
}

TEST_F(PartlyReadNoteTest, ReadingMoreReportsTheNodesGainedWithoutHistory)
{
    document->nodeMaterializer()(paragraph);
    // The old child count is also the index of the first node gained: with 40 children before,
    // childAt(40) is the first new one.
    const qsizetype before = paragraph.childCount();
    const std::optional<std::pair<qsizetype, qsizetype>> part = document->readPartOf(paragraph);
    ASSERT_TRUE(part);

    const std::optional<MkDocumentChanges> changes =
        document->readMoreOfPartlyReadBlock(paragraph, part->first + 20000);
    ASSERT_TRUE(changes);
    const qsizetype gained = paragraph.childCount() - before;
    ASSERT_GT(gained, 0);
    EXPECT_EQ(changes->attachedNodeIds().size(), gained);
    EXPECT_TRUE(changes->attachedNodeIds().contains(paragraph.childAt(before)->id()));
    EXPECT_TRUE(changes->structurallyChangedParentIds().contains(paragraph.id()));
    EXPECT_TRUE(changes->modifiedNodeIds().contains(paragraph.id()));
    // The changes are handed over in the return value alone. Left in the root's batch as well,
    // they would be reported a second time by the next takeChanges.
    EXPECT_FALSE(document->root()->takeChanges().hasChanges()) << "the root's batch stays empty";
    EXPECT_TRUE(document->history().undoStack().isEmpty());
    EXPECT_EQ(document->exportSource(), asRead);
}

TEST_F(PartlyReadNoteTest, EnsuringTheBlockReadsItWholeAndTellsTheListener)
{
    document->nodeMaterializer()(paragraph);
    // The listener is set after the partial read, so whatever told holds can only come from the
    // steps that follow.
    std::optional<MkDocumentChanges> told;
    document->setPartlyReadBlockListener([&told](const MkDocumentChanges &changes) {
        told = changes;
    });

    document->ensureNodeMaterialized(paragraph);
    EXPECT_FALSE(document->isPartlyRead(paragraph));
    EXPECT_FALSE(document->hasPartlyReadBlocks());
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->structurallyChangedParentIds().contains(paragraph.id()));
    EXPECT_EQ(described(paragraph.children()),
              described(MkMarkdownInlineCodec::parseParagraphInlineNodes(line)));
    EXPECT_EQ(document->exportSource(), asRead);
}

TEST_F(PartlyReadNoteTest, ReadingAllPartlyReadBlocksWholeGivesOneBatch)
{
    document->nodeMaterializer()(paragraph);
    const std::optional<MkDocumentChanges> changes = document->readPartlyReadBlocksWhole();
    ASSERT_TRUE(changes);
    EXPECT_FALSE(document->isPartlyRead(paragraph));
    // An empty optional, not an empty batch, says that no block was left to read.
    EXPECT_FALSE(document->readPartlyReadBlocksWhole()) << "nothing is left to read";
    EXPECT_EQ(described(paragraph.children()),
              described(MkMarkdownInlineCodec::parseParagraphInlineNodes(line)));
}

TEST_F(PartlyReadNoteTest, AnEditAfterTheWholeReadIsWrittenAsOnAShortNote)
{
    document->nodeMaterializer()(paragraph);
    document->ensureNodeMaterialized(paragraph);
    // The whole read has to come first: after a partial read the last child would be the last node
    // read so far, and the mark would land in the middle of the line.
    auto &last = dynamic_cast<MkInlineTextNode &>(*paragraph.children().last());
    last.setText(last.text() + QStringLiteral("!"));
    QString expected = asRead;
    // The long line occurs once in the note, so this adds a single mark at its end and leaves the
    // title, the separators and the closing text as they were.
    expected.replace(line, line + u'!');
    EXPECT_EQ(document->exportSource(), expected);
}

} // namespace
