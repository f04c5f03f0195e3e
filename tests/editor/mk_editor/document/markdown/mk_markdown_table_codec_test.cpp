/*
 * Pins how a row line is split into cells, which pairs of lines start a table, and how a table
 * node is written back as Markdown. The tests of writing build their tables from row text or from
 * hand-made cell nodes and compare the exported text. Splitting the written header again must give
 * back the cells it came from, so the escapes the writer adds have to match the ones the splitter
 * removes. The offset test then maps a place in a cell to a place in that same exported text.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"

#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"

#include <gtest/gtest.h>

namespace {

using TableCodec = MkMarkdownTableCodec;

// Each string becomes a row, so a divider line must not be passed in. The node gets no alignments
// either, and its written divider is plain dashes.
std::shared_ptr<MkTableNode> tableOf(const QStringList &rows)
{
    QList<MkNode::Ptr> children;
    for (const QString &row : rows) {
        children.append(TableCodec::parseTableRow(row));
    }
    return std::make_shared<MkTableNode>(QStringLiteral("t"), children);
}

struct SplitCase
{
    const char16_t *line;
    QStringList cells;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase for a failing case to show its line.
void PrintTo(const SplitCase &testCase, std::ostream *out)
{
    *out << QString::fromUtf16(testCase.line).toStdString();
}

class MkMarkdownTableSplitTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(MkMarkdownTableSplitTest, SplitsRowIntoCells)
{
    EXPECT_EQ(TableCodec::splitTableRowCells(QString::fromUtf16(GetParam().line)), GetParam().cells);
}

// A pipe splits unless it is escaped or stands in code or a formula. In "a \| b" the escape goes
// and one cell "a | b" remains, while in "a \\| b" the first backslash escapes the second, so the
// pipe splits and the cell is "a \". An unclosed dollar also holds the pipes after it: "| $5 | x
// |" is the single cell "$5 | x". Inside code the backslash stays. The last case ends in a
// no-break space, which is trimmed like other white space.
INSTANTIATE_TEST_SUITE_P(
    Rows, MkMarkdownTableSplitTest,
    testing::Values(SplitCase{u"| a | b |", {"a", "b"}}, SplitCase{u"a | b", {"a", "b"}},
                    SplitCase{u"|a|b|", {"a", "b"}}, SplitCase{u"|", {""}},
                    SplitCase{u"||", {""}}, SplitCase{u"| a | |", {"a", ""}},
                    SplitCase{uR"(| a \| b |)", {"a | b"}},
                    SplitCase{u"| `a|b` | c |", {"`a|b`", "c"}},
                    SplitCase{u"| $x|y$ | c |", {"$x|y$", "c"}},
                    SplitCase{uR"(| a \|)", {"a |"}},
                    SplitCase{uR"(| a \\| b |)", {uR"(a \)"_qs, "b"}},
                    SplitCase{uR"(| \\* | x\)", {uR"(\*)"_qs, uR"(x\)"_qs}},
                    SplitCase{u"| $5 | x |", {"$5 | x"}},
                    SplitCase{uR"(| `a\|` \* b | \`c \* d |)", {uR"(`a\|` * b)"_qs, "`c * d"}},
                    SplitCase{uR"(| a\$b | $x\$ | \| |)", {"a$b", uR"($x\$)"_qs, "|"}},
                    SplitCase{uR"(|  \  | a\)", {"", uR"(a\)"_qs}},
                    SplitCase{u"  | a |\u00a0", {"a"}}));

TEST(MkMarkdownTableCodecTest, TableStartNeedsMatchingDivider)
{
    // Builds the line list and asks about its first line, so each case reads as a header followed
    // by what comes under it.
    const auto starts = [](std::initializer_list<const char *> lines) {
        QStringList list;
        for (const char *line : lines) {
            list.append(QString::fromUtf8(line));
        }
        return TableCodec::isTableStart(list, 0);
    };
    EXPECT_TRUE(starts({"| a | b |", "|:---|---:|"}));
    // Other readers make two paragraphs of a header and a divider apart.
    EXPECT_FALSE(starts({"| a | b |", "", "| --- | :-: |"}));
    // Two header cells need two divider cells; one is not filled up.
    EXPECT_FALSE(starts({"| a | b |", "| --- |"}));
    EXPECT_FALSE(starts({"| a | b |", "| --- | -x- |"}));
    EXPECT_FALSE(starts({"| a | b |", "| :: | --- |"}));
    EXPECT_FALSE(starts({"a b", "---"}));
    EXPECT_FALSE(starts({"| a | b |"}));
    EXPECT_FALSE(starts({"| a | b |", ""}));
    // One cell on each side matches in number, but neither line has a pipe. The next case differs
    // only by the pipe in its header, which is enough: the divider needs none, and a single dash
    // will do.
    EXPECT_TRUE(starts({"a", "-"}) == false);
    EXPECT_TRUE(starts({"a|", "-"}));
    // The lines would make a table, so the refusal comes from the negative index, which must not
    // be used to read the list.
    EXPECT_FALSE(TableCodec::isTableStart({QStringLiteral("|a|"), QStringLiteral("|-|")}, -1));
    EXPECT_TRUE(TableCodec::isTableRowLine(QStringLiteral("a|")));
    EXPECT_FALSE(TableCodec::isTableRowLine(QStringLiteral("a")));
}

struct HeaderDividerCase
{
    const char16_t *header;
    const char16_t *divider;
    bool table;
};

class MkMarkdownTableHeaderDividerTest : public testing::TestWithParam<HeaderDividerCase>
{
};

// Divider lines read in place and those with escapes, code or formulas give the verdict the
// cells split out of both lines give.
TEST_P(MkMarkdownTableHeaderDividerTest, NeedsOneDashCellPerHeaderCell)
{
    const HeaderDividerCase &row = GetParam();
    EXPECT_EQ(TableCodec::isTableHeaderAndDivider(QString::fromUtf16(row.header),
                                             QString::fromUtf16(row.divider)),
              row.table);
}

// Escapes are resolved before the divider is judged, so "\-\-\-" counts as "---", whereas
// backticks and dollars stay in the cell and spoil it. An escaped pipe in the header adds no cell:
// "a \| c" and "b" are two. In the last case the escaped final pipe is text, which leaves a second
// cell of "--- |".
INSTANTIATE_TEST_SUITE_P(
    Lines, MkMarkdownTableHeaderDividerTest,
    testing::Values(HeaderDividerCase{u"| a | b |", u"|:---|---:|", true},
                    HeaderDividerCase{u"a | b", u"--- | ---", true},
                    HeaderDividerCase{u"| a | b", u"| :-: | ---", true},
                    HeaderDividerCase{u"| a | b |", u"| --- 	| :--: |", true},
                    HeaderDividerCase{u"| a | b |", u"| --- |", false},
                    HeaderDividerCase{u"| a | b |", u"|---|---|---|", false},
                    HeaderDividerCase{u"| a | b |", u"| --- | |", false},
                    HeaderDividerCase{u"| a | b |", u"| -:- | --- |", false},
                    HeaderDividerCase{u"| a | b |", u"| :: | --- |", false},
                    HeaderDividerCase{u"| a | b |", u"| - - | --- |", false},
                    HeaderDividerCase{u"a b", u"---", false},
                    HeaderDividerCase{u"| a \\| c | b |", u"| --- | --- |", true},
                    HeaderDividerCase{u"| a | b |", u"| \\-\\-\\- | --- |", true},
                    HeaderDividerCase{u"| a | b |", u"| `-` | --- |", false},
                    HeaderDividerCase{u"| a | b |", u"| $-$ | --- |", false},
                    HeaderDividerCase{u"| a | b |", u"| --- | --- \\|", false}));

TEST(MkMarkdownTableCodecTest, RowCellsHoldInlineNodes)
{
    // The pipe is unescaped while the row is split, before the inline Markdown is parsed, so it
    // reaches the text node as a plain character.
    const auto row = TableCodec::parseTableRow(QStringLiteral("| **a** \\| b | [l](u) |"));
    ASSERT_EQ(row->childCount(), 2);
    const auto &first = static_cast<const MkTableCellNode &>(*row->childAt(0));
    EXPECT_EQ(first.text(), QStringLiteral("a | b"));
    EXPECT_EQ(mkDescribeInlineNodes(first.children()), QStringLiteral("B\"a\" + \" | b\""));
    const auto &second = static_cast<const MkTableCellNode &>(*row->childAt(1));
    // The text of a cell is what a reader sees: the link's label without its target.
    EXPECT_EQ(second.text(), QStringLiteral("l"));
    EXPECT_NE(row->id(), first.id());
    EXPECT_NE(first.id(), second.id());
}

TEST(MkMarkdownTableCodecTest, WritesEveryRowAsWideAsTheWidest)
{
    const auto table = tableOf({QStringLiteral("| a | b |"), QStringLiteral("| c | d | e |")});
    // The header has two cells and the second row three, so the header gets an empty cell and the
    // divider three columns.
    EXPECT_EQ(TableCodec::exportTableMarkdown(*table),
              QStringLiteral("| a | b |  |\n| --- | --- | --- |\n| c | d | e |"));
    // With no cell at all there is no column to write, so a table without rows and one whose only
    // row is empty both give an empty string.
    EXPECT_EQ(TableCodec::exportTableMarkdown(MkTableNode(QStringLiteral("empty"))), QString());
    EXPECT_EQ(TableCodec::exportTableMarkdown(
                  MkTableNode(QStringLiteral("t"), {std::make_shared<MkTableRowNode>(QStringLiteral("r"))})),
              QString());
}

TEST(MkMarkdownTableCodecTest, CellTextsSurviveWriteAndSplit)
{
    const QStringList cells{QStringLiteral("a|b"), QStringLiteral("`x|y`"), QStringLiteral("$p|q$"),
                            QStringLiteral("a\\*b"), QStringLiteral("c\\\\d")};
    QList<MkNode::Ptr> children;
    for (const QString &cell : cells) {
        children.append(std::make_shared<MkTableCellNode>(
            MkMarkdownInlineCodec::parseParagraphInlineNodes(cell), QStringLiteral("c") + cell,
            MkMarkdownInlineCodec::plainTextForParagraphLine(cell)));
    }
    const MkTableNode table(QStringLiteral("t"), {std::make_shared<MkTableRowNode>(QStringLiteral("r"), children)});
    const QString markdown = TableCodec::exportTableMarkdown(table);
    // Only the pipe outside code and formulas gets a backslash, because the splitter does not
    // break at the other two. Backslashes are doubled, so one becomes two and two become four;
    // otherwise the splitter would take one away.
    EXPECT_EQ(markdown.section(u'\n', 0, 0),
              QStringLiteral("| a\\|b | `x|y` | $p|q$ | a\\\\*b | c\\\\\\\\d |"));
    EXPECT_EQ(TableCodec::splitTableRowCells(markdown.section(u'\n', 0, 0)), cells);
}

TEST(MkMarkdownTableCodecTest, CellOffsetsLandInTheWrittenTable)
{
    const auto table = tableOf({QStringLiteral("| a | b\\|c |"), QStringLiteral("| long | x |"),
                                QStringLiteral("| p | q\\|r |")});
    const QString markdown = TableCodec::exportTableMarkdown(*table);
    // Rows are counted as children of the table. The divider is written but is no child, so row 1
    // stands on the third line of the text.
    const auto cellAt = [&](int row, int column) -> const MkTableCellNode & {
        return static_cast<const MkTableCellNode &>(*table->childAt(row)->childAt(column));
    };
    // The cell's inline Markdown is "q|r"; offset 2 is before "r", after the escaped pipe.
    const qsizetype offset = TableCodec::markdownOffsetForCell(*table, cellAt(2, 1), 2);
    // The last row starts at 40 and its "q" is at 46. Two characters on, plus one for the
    // backslash, gives 49.
    EXPECT_EQ(markdown.mid(offset, 1), QStringLiteral("r"));
    EXPECT_EQ(markdown.mid(offset - 2, 2), QStringLiteral("\\|"));
    EXPECT_EQ(markdown.mid(TableCodec::markdownOffsetForCell(*table, cellAt(0, 0), 0), 1),
              QStringLiteral("a"));
    // An offset past the end stops at the end of the cell, and a negative one at its start.
    EXPECT_EQ(markdown.mid(TableCodec::markdownOffsetForCell(*table, cellAt(1, 0), 99) - 4, 4),
              QStringLiteral("long"));
    EXPECT_EQ(markdown.mid(TableCodec::markdownOffsetForCell(*table, cellAt(1, 1), -5), 1),
              QStringLiteral("x"));
    // A cell that is not in the table gives 0 instead of failing.
    const MkTableCellNode stranger({}, QStringLiteral("stranger"), QString());
    EXPECT_EQ(TableCodec::markdownOffsetForCell(*table, stranger, 1), 0);
}

} // namespace
