/*
 * Checks what Enter and Ctrl+Enter do to a note, in paragraphs, headings, lists, quotes, code
 * blocks and tables. Each parameterized case is a marked note, a string of keys and the marked
 * note expected afterwards; breakKeys() turns the keys into commands, and runCase() runs them,
 * compares text and caret, then undoes and redoes everything. The separate tests drive an
 * MkCommandCase by hand, where a case string cannot express the check: undo step counts, node ids
 * and carets inside table cells.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <gtest/gtest.h>

namespace {

struct BreakCase
{
    const char *name;
    // In both notes ‸ is the caret. After it, ᵐ means the offset is counted in Markdown, and ⁱ
    // means the position is held by an inline node instead of its block.
    const char *before;
    // One key per character: "\n" Enter, "^" Ctrl+Enter, anything else is typed.
    const char *keys;
    const char *after;
};

// Maps each key to its own command, so "\n\n" is two separate Enters and the second one acts on
// the note the first one left. The command's flag is true for Ctrl+Enter.
MkCommandList breakKeys(const char *keys)
{
    MkCommandList commands;
    for (const QChar key : QString::fromUtf8(keys)) {
        if (key == QLatin1Char('\n')) {
            commands.append(mkCommand<InsertParagraphCommand>(false));
        } else if (key == QLatin1Char('^')) {
            commands.append(mkCommand<InsertParagraphCommand>(true));
        } else {
            commands.append(mkCommand<InsertTextCommand>(QString(key)));
        }
    }
    return commands;
}

class ParagraphBreakTest : public ::testing::TestWithParam<BreakCase>
{
};

TEST_P(ParagraphBreakTest, BreaksAndUndoes)
{
    const BreakCase &paragraphBreak = GetParam();
    runCase(QString::fromUtf8(paragraphBreak.before), breakKeys(paragraphBreak.keys),
            QString::fromUtf8(paragraphBreak.after));
}

// googletest accepts only letters, digits and underscores in these names and needs them unique
// within a suite, so new cases must keep to that.
std::string breakCaseName(const ::testing::TestParamInfo<BreakCase> &info)
{
    return info.param.name;
}

// A cut through a styled run gives both halves their own markers, so "**ab‸cd**" becomes "**ab**"
// and "**cd**". A link whose caret stands in its Markdown is cut as plain source instead: offset 3
// of "[link](x)" leaves "[li" and "nk](x)", and neither half is a link any more.
INSTANTIATE_TEST_SUITE_P(
    Paragraphs, ParagraphBreakTest,
    ::testing::Values(
        BreakCase{"MiddleOfAParagraph", "ab‸cd", "\n", "ab\n\n‸cd"},
        BreakCase{"EndOfAHeadingGivesABodyParagraph", "# Title‸", "\n", "# Title\n\n‸"},
        BreakCase{"StartOfAShownHeadingPrefixOpensAParagraphAbove", "‸ᵐ## Title", "\n",
                  "\n\n## ‸ᵐTitle"},
        BreakCase{"MarkdownCaretOnTheParagraphSplitsAtItsSource", "**ab**‸ᵐcd", "\n",
                  "**ab**\n\n‸cd"},
        BreakCase{"StyledRunCutInTwoKeepsItsStyle", "**ab‸cd**", "\n", "**ab**\n\n**‸cd**"},
        BreakCase{"RevealedLinkIsCutAsItsSource", "[li‸ᵐⁱnk](x)", "\n", "[li\n\n‸nk](x)"},
        BreakCase{"MiddleOfAHeadingGivesABodyParagraph", "# Ti‸tle", "\n", "# Ti\n\n‸tle"},
        BreakCase{"CtrlEnterOpensAParagraphAfterTheList", "- a‸\n- b", "^", "- a\n- b\n\n‸"}),
    breakCaseName);

// Enter in an item with text adds an item, and the numbers after it move up. Enter in an empty
// top-level item ends the list there: in "1. a", "2. ", "3. b" the empty item becomes a paragraph
// and "b" starts a new list at 1. An empty nested item moves out one level instead.
INSTANTIATE_TEST_SUITE_P(
    Lists, ParagraphBreakTest,
    ::testing::Values(
        BreakCase{"OrderedItemContinuesAndRenumbers", "1. a‸\n2. b", "\n", "1. a\n2. ‸\n3. b"},
        BreakCase{"ItemSplitsInTwo", "- a‸b\n- c", "\n", "- a\n- ‸b\n- c"},
        BreakCase{"CheckedTaskGivesAnUncheckedOne", "- [x] a‸", "\n", "- [x] a\n- [ ] ‸"},
        BreakCase{"EmptyTopItemEndsTheList", "- a\n- ‸\n  - b\n  - c", "\n",
                  "- a\n\n‸\n\n- b\n- c"},
        BreakCase{"EmptyOrderedItemRenumbersTheItemsAfter", "1. a\n2. ‸\n3. b", "\n",
                  "1. a\n\n‸\n\n1. b"},
        BreakCase{"EmptyNestedItemMovesOut", "- a\n  - ‸", "\n", "- a\n- ‸"}),
    breakCaseName);

// The quote cases press Enter twice: the first adds an empty quoted line, and the second, on that
// empty line, leaves one quote level. From "> > a" the caret therefore ends in the outer quote,
// not outside both.
INSTANTIATE_TEST_SUITE_P(
    QuotesAndCode, ParagraphBreakTest,
    ::testing::Values(
        BreakCase{"EmptyQuotedLineLeavesTheQuote", "> a‸", "\n\n", "> a\n\n‸"},
        BreakCase{"EmptyLastLineOfANestedQuoteMovesOutOneLevel", "> > a‸", "\n\n",
                  "> > a\n>\n>‸"},
        BreakCase{"FenceLineBecomesACodeBlock", "```js‸", "\n", "```js\n‸\n```"},
        BreakCase{"CodeKeepsTheIndent", "```\n \tab‸\n```", "\n", "```\n \tab\n \t‸\n```"},
        BreakCase{"BlankLastCodeLineLeavesTheBlock", "```\na\n‸\n```", "\n",
                  "```\na\n\n```\n\n‸"},
        BreakCase{"BlankLastCodeLineBeforeAParagraphAddsALine", "```\na\n‸\n```\n\nb", "\n",
                  "```\na\n\n‸\n```\n\nb"}),
    breakCaseName);

TEST(InsertParagraphCommandTest, PlainTextNoteSplitsTheLine)
{
    MkCommandCaseOptions options;
    // Lines of a plain-text note are its blocks, so the split writes one line ending where a
    // Markdown note would need a blank line.
    options.plainText = true;
    runCase(QStringLiteral("ab‸cd"), breakKeys("\n"), QStringLiteral("ab\n‸cd"), options);
}

// Each Enter is its own undo step.
TEST(InsertParagraphCommandTest, EveryEnterIsItsOwnUndoStep)
{
    MkCommandCaseOptions options;
    // The clock moves just one millisecond before each command, so the two Enters are very close
    // in time and still must not share an undo step.
    options.manualClockStepMicroseconds = 1'000;
    MkCommandCase note(QStringLiteral("abc‸"), options);
    note.run(InsertParagraphCommand::instance());
    note.run(InsertParagraphCommand::instance());
    int steps = 0;
    while (note.editor().undo()) {
        ++steps;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(note.text(), QStringLiteral("abc"));
}

TEST(InsertParagraphCommandTest, LeftPartKeepsItsNodeId)
{
    MkCommandCase note(QStringLiteral("ab‸cd"));
    // The id is read before the command runs. The left part must stay in the original node and the
    // right part must get a new one, so whatever refers to the block by id still finds the text
    // before the caret.
    const QString id = firstTopBlockNodeIn(*note.document().root())->id();
    note.run(InsertParagraphCommand::instance());
    const MkNode::Ptr first = firstTopBlockNodeIn(*note.document().root());
    EXPECT_EQ(first->id(), id);
    EXPECT_NE(nextTopBlockNode(*first)->id(), id);
}

// Cells have no written span of their own, so the caret is placed and read directly.
TEST(InsertParagraphCommandTest, EnterInACellAddsARowWithTheCaretInTheSameColumn)
{
    MkCommandCase note(QStringLiteral("| t | u |\n| --- | --- |\n| c | d |"));
    // "u" is in the header row, so the new empty row is expected directly under the divider, above
    // "| c | d |".
    const auto cell = mkTableCellWithText(note.document(), QStringLiteral("u"));
    ASSERT_TRUE(cell);
    note.editor().documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(cell, TextNodePosition(0)));
    note.run(InsertParagraphCommand::instance());
    EXPECT_EQ(note.text(), QStringLiteral("| t | u |\n| --- | --- |\n|  |  |\n| c | d |"));
    const auto caret = note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    // The caret may be held by the cell or by an inline node inside it, so the enclosing text
    // block is looked up before its column is compared.
    const auto caretCell = richTextBlockOfNode(caret->node());
    ASSERT_TRUE(caretCell);
    ASSERT_TRUE(caretCell->parent());
    // Column 1 is the column of "u". The next check makes sure the caret moved to the new row and
    // did not stay in the header cell.
    EXPECT_EQ(caretCell->parent()->indexOfChild(*caretCell), 1);
    EXPECT_NE(caretCell, cell);
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), QStringLiteral("| t | u |\n| --- | --- |\n| c | d |"));
}

TEST(InsertParagraphCommandTest, EnterAtTheEndOfTheLastCellLeavesTheTable)
{
    MkCommandCase note(QStringLiteral("| t | u |\n| --- | --- |\n| c | d |"));
    const auto cell = mkTableCellWithText(note.document(), QStringLiteral("d"));
    ASSERT_TRUE(cell);
    // Offset 1 is the end of "d", the last cell of the last row, where Enter opens a paragraph
    // below the table instead of adding a row.
    note.editor().documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(cell, TextNodePosition(1)));
    note.run(InsertParagraphCommand::instance());
    EXPECT_EQ(note.marked(), QStringLiteral("| t | u |\n| --- | --- |\n| c | d |\n\n‸"));
}

} // namespace
