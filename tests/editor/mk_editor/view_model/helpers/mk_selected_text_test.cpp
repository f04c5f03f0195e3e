/*
 * Checks how a selection is read back as Markdown. The tests build a MkSelectionTestNote, place
 * the two ends and read the result through note.view(). selectedCrossBlockMarkdown answers when
 * the ends lie in different blocks or carry boundary sides, while selectedText answers for a range
 * inside one node and reports that node with its offsets. select stores the ends as Markdown
 * offsets and selectExactly keeps content offsets, and this choice decides which single-node
 * reading applies. selectedMarkdownRangeInBlock comes last, because it needs the result of
 * selectedText to find the same range in the block's own Markdown.
 */
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"

#include "mk_selection_test_note.h"

#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_cross_block_markdown.h"

#include <gtest/gtest.h>

namespace {

TEST(SelectedTextTest, TwoPlainParagraphsGiveTheEditCodecsMarkdownBetweenTheEnds)
{
    MkSelectionTestNote note(QStringLiteral("abc\n\ndef"));
    const MkNode::Ptr first = note.topBlock(0);
    const MkNode::Ptr second = note.topBlock(1);

    // Offset 1 leaves "bc" of the first paragraph and offset 2 takes "de" of the second. The blank
    // line between them stays in the result as two line feeds.
    note.select(mkContentPosition(first, 1), mkContentPosition(second, 2));
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), QStringLiteral("bc\n\nde"));

    // A backward selection reads the same.
    note.select(mkContentPosition(second, 2), mkContentPosition(first, 1));
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), QStringLiteral("bc\n\nde"));
}

TEST(SelectedTextTest, TableSidesWidenTheSelectionToWholeRows)
{
    MkSelectionTestNote note(
        QStringLiteral("| a | b |\n| --- | --- |\n| cc | dd |\n| ee | ff |"));
    const auto table = std::dynamic_pointer_cast<MkTableNode>(note.topBlock(0));
    ASSERT_TRUE(table);
    const auto rows = tableRowsOf(*table);
    // The delimiter line is not a row node, so four Markdown lines give three rows and the row
    // with "cc" is at index 1.
    ASSERT_EQ(rows.size(), 3);
    const auto middleRow = tableCellsOf(*rows.at(1));

    note.select(mkContentPosition(middleRow.at(0), 1), mkContentPosition(middleRow.at(1), 1),
                MkSelectionBoundaryContext(MkSelectionBoundarySide::ahead,
                                           MkSelectionBoundarySide::behind));

    // The row of the start from its first character, up to the line feed that ends the row of
    // the end.
    const QString exported = MkMarkdownTableCodec::exportTableMarkdown(*table);
    const QString row = exported.split(u'\n').at(2);
    ASSERT_TRUE(row.contains(QStringLiteral("cc")));
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), row);

    // Without sides the same ends read only the cells' text between them.
    note.select(mkContentPosition(middleRow.at(0), 1), mkContentPosition(middleRow.at(1), 1));
    const std::optional<QString> inner = selectedCrossBlockMarkdown(note.view());
    ASSERT_TRUE(inner);
    // Both ends sit after one character of their cell, so the text runs from the second "c" of
    // "cc" to the first "d" of "dd". What separates the cells is left open; the result just has to
    // be shorter than the whole row.
    EXPECT_TRUE(inner->startsWith(u'c'));
    EXPECT_TRUE(inner->endsWith(u'd'));
    EXPECT_LT(inner->size(), row.size());
}

TEST(SelectedTextTest, ASelectionInOneParagraphIsLeftToTheSingleNodeReadings)
{
    MkSelectionTestNote note(QStringLiteral("Hello **world**"));
    const MkNode::Ptr paragraph = note.topBlock(0);

    // Content 4 to 8 is kept as Markdown 4 to 10.
    note.select(mkContentPosition(paragraph, 4), mkContentPosition(paragraph, 8));

    // Both ends are in one paragraph and no side is set, so the cross-block reading declines and
    // leaves the answer to selectedText.
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), std::nullopt);
    const std::optional<SelectedText> selected = selectedText(note.view());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->node(), paragraph);
    EXPECT_EQ(selected->text(), QStringLiteral("o **wo"));
    EXPECT_EQ(selected->range().contentStart(), 4);
    // The range holds the offsets as the selection stores them, here in Markdown space. That is
    // why the end is 10, with the two asterisks before "wo" counted, and not content offset 8.
    EXPECT_EQ(selected->range().contentEnd(), 10);

    // A boundary side makes it a block reading: the start goes to the start of the paragraph.
    note.select(mkContentPosition(paragraph, 4), mkContentPosition(paragraph, 8),
                MkSelectionBoundaryContext(MkSelectionBoundarySide::ahead,
                                           MkSelectionBoundarySide::inside));
    // The start moves from 4 to 0, while the side "inside" leaves the end at Markdown offset 10,
    // in the middle of the bold run.
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), QStringLiteral("Hello **wo"));
}

TEST(SelectedTextTest, CollapsedOrMissingSelectionsReadNothing)
{
    MkSelectionTestNote note(QStringLiteral("abc\n\ndef"));
    const MkNode::Ptr first = note.topBlock(0);
    // The selection is cleared on the root view model itself, because select needs two positions
    // to work with.
    note.editor->documentViewModel().rootNodeViewModel().setSelection(std::nullopt);
    EXPECT_EQ(selectedText(note.view()), std::nullopt);
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), std::nullopt);

    // Equal ends select no characters. The readers must report this as no selection and not as an
    // empty string.
    note.select(mkContentPosition(first, 2), mkContentPosition(first, 2));
    EXPECT_EQ(selectedText(note.view()), std::nullopt);
    EXPECT_EQ(selectedCrossBlockMarkdown(note.view()), std::nullopt);
}

TEST(SelectedTextTest, PlainTextReadingTakesContentOffsetsOfAPlainNode)
{
    MkSelectionTestNote note(QStringLiteral("abcdef"));
    const MkNode::Ptr paragraph = note.topBlock(0);
    // The base lies after the extent. The reading puts the ends in order, so the range comes back
    // as 1 to 3.
    note.selectExactly(mkContentPosition(paragraph, 3), mkContentPosition(paragraph, 1));

    // These ends are content offsets, so the Markdown reading declines and the plain text one
    // supplies the result.
    EXPECT_EQ(selectedMarkdownText(note.view()), std::nullopt);
    const std::optional<SelectedText> selected = selectedText(note.view());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->text(), QStringLiteral("bc"));
    EXPECT_EQ(selected->range().contentStart(), 1);
    EXPECT_EQ(selected->range().contentEnd(), 3);
}

// One selection in a formatted paragraph. The start and end are content offsets, which skip the
// formatting marks, while the expected text is Markdown with the marks put back.
struct RichReadingCase
{
    const char *name;
    const char *markdown;
    qsizetype start;
    qsizetype end;
    const char *text;
};

class RichTextReadingTest : public testing::TestWithParam<RichReadingCase>
{
};

TEST_P(RichTextReadingTest, ReadsTheMarkdownOfTheContentRange)
{
    const RichReadingCase &reading = GetParam();
    MkSelectionTestNote note(QString::fromUtf8(reading.markdown));
    const MkNode::Ptr paragraph = note.topBlock(0);
    note.selectExactly(mkContentPosition(paragraph, reading.start),
                       mkContentPosition(paragraph, reading.end));

    // The paragraph has inline formatting, so the plain reading must decline. Otherwise the result
    // would lose its marks.
    EXPECT_EQ(selectedPlainText(note.view()), std::nullopt);
    const std::optional<SelectedText> selected = selectedText(note.view());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->text(), QString::fromUtf8(reading.text));
    // The end is not compared, because the last case passes 99 and the reading cuts it down to the
    // length of the text.
    EXPECT_EQ(selected->range().contentStart(), reading.start);
}

// Content 8 to 13 of "Hello world end" is "rld e", and the cut bold run gets markers of its own. A
// link is read by its text, without the destination. An image takes up one content position, so 1
// to 4 covers a space, the image and another space.
INSTANTIATE_TEST_SUITE_P(
    Cases, RichTextReadingTest,
    testing::Values(RichReadingCase{"PartOfABoldRun", "Hello **world** end", 8, 13, "**rld** e"},
                    RichReadingCase{"CompleteLinkByItsText", "see [docs](http://x.org) now", 2,
                                    10, "e docs n"},
                    RichReadingCase{"ImageWhole", "a ![i](p.png) b", 1, 4, " ![i](p.png) "},
                    RichReadingCase{"EndClampedToTheText", "x *y*", 1, 99, " *y*"}),
    [](const testing::TestParamInfo<RichReadingCase> &info) { return info.param.name; });

struct BlockRangeCase
{
    const char *name;
    const char *markdown;
    // Which node the ends lie on: the block (-1) or an inline child by index.
    int child;
    qsizetype start;
    qsizetype end;
    // True keeps the ends as content offsets through selectExactly; false lets select turn them
    // into Markdown offsets. The mapping has to handle both.
    bool exactly;
    const char *slice;
    qsizetype blockStart;
};

class SelectedMarkdownRangeInBlockTest : public testing::TestWithParam<BlockRangeCase>
{
};

TEST_P(SelectedMarkdownRangeInBlockTest, MapsTheSelectionIntoTheBlocksMarkdown)
{
    const BlockRangeCase &range = GetParam();
    MkSelectionTestNote note(QString::fromUtf8(range.markdown));
    MkNode::Ptr block = note.topBlock(0);
    // A list is not a rich text block itself, so its first item stands in as the block to map
    // into.
    if (block->nodeKind() == MkNodeKind::List) {
        block = block->childAt(0);
    }
    const auto richText = std::dynamic_pointer_cast<MkRichTextNode>(block);
    ASSERT_TRUE(richText);
    const MkNode::Ptr node = range.child < 0 ? block : block->childAt(range.child);
    const DocumentPosition base = mkContentPosition(node, range.start);
    const DocumentPosition extent = mkContentPosition(node, range.end);
    if (range.exactly) {
        note.selectExactly(base, extent);
    } else {
        note.select(base, extent);
    }

    const std::optional<SelectedText> selected = selectedText(note.view());
    ASSERT_TRUE(selected);
    const auto offsets = selectedMarkdownRangeInBlock(note.view(), *richText, *selected);
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->first, range.blockStart);
    // The slice also checks the second offset, which has no expected value of its own.
    EXPECT_EQ(block->markdownText().mid(offsets->first, offsets->second - offsets->first),
              QString::fromUtf8(range.slice));
}

// In "- a **bold** c" the bold run is child 1 and its "b" is at 6, so content 1 to 3 of the run
// starts at 7. In "- item one" content 2 moves by the two characters of the prefix to 4, and in
// "## Head **x**" content 0 moves to 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedMarkdownRangeInBlockTest,
    testing::Values(
        // Markdown offsets of the item already count its prefix.
        BlockRangeCase{"ListItemInMarkdown", "- item one", -1, 2, 6, false, "em o", 4},
        // Content offsets of a formatted item get the prefix added.
        BlockRangeCase{"ListItemContent", "- a **b** c", -1, 0, 1, true, "a", 2},
        BlockRangeCase{"InlineRunOfAListItem", "- a **bold** c", 1, 1, 3, false, "ol", 7},
        BlockRangeCase{"HeadingContent", "## Head **x**", -1, 0, 2, true, "He", 3}),
    [](const testing::TestParamInfo<BlockRangeCase> &info) { return info.param.name; });

} // namespace
