/*
 * Runs the deletion commands on small notes and compares the resulting text and caret with what is
 * expected. Notes are written as Markdown with the caret marked by ‸ and a selection by ⟦ and ⟧,
 * so one string states both content and position. Two parameterised suites feed rows of before and
 * after text through runCase, one for paragraphs and tables and one for selections. The single
 * tests use MkCommandCase directly, because they look at the exported source or at the undo state.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_selection_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_column_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"

#include <gtest/gtest.h>

namespace {

// Chooses the command a row runs. The three table kinds need the id of a table, which the row's
// text cannot give, so the test looks it up when it runs.
enum class TableCommandKind
{
    none,
    table,
    row,
    column,
};

// One row of the suite. The last two fields have defaults, so a row that deletes a paragraph in an
// ordinary note gives only its name and two texts.
struct BlockDeletionCase
{
    // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
    // digits or underscores.
    const char *name;
    QString before;
    QString after;
    // A table command acting on the note's first table; else DeleteParagraphCommand.
    TableCommandKind tableCommand = TableCommandKind::none;
    // Lets a row run on a fragment between other text, or on a plain text note where each line is
    // a block.
    MkCommandCaseOptions options = {};
};

// GoogleTest finds this overload through the namespace of the argument's type, so it has to stay
// beside the struct. Failures then show the row's name and not a dump of its bytes.
void PrintTo(const BlockDeletionCase &deletion, std::ostream *out)
{
    *out << deletion.name;
}

class BlockDeletionTest : public ::testing::TestWithParam<BlockDeletionCase>
{
};

TEST_P(BlockDeletionTest, DeletesAndUndoesToTheOriginal)
{
    const BlockDeletionCase &deletion = GetParam();
    std::shared_ptr<const MkViewCommand> command;
    // Each enumerator sets command. A new kind needs its own case here, or command would stay null
    // when it reaches runCase.
    switch (deletion.tableCommand) {
    case TableCommandKind::none:
        command = mkCommand<DeleteParagraphCommand>();
        break;
    case TableCommandKind::table:
        // Hands over a function and not a finished command: the command can be built only once the
        // note exists and its first table's id is known.
        command = mkOnFirstTable(
            [](const QString &id) { return mkCommand<DeleteTableCommand>(id); });
        break;
    case TableCommandKind::row:
        // The id names the table, while the caret names the row. With the caret outside the table
        // nothing is deleted, as one of the rows checks.
        command = mkOnFirstTable(
            [](const QString &id) { return mkCommand<DeleteTableRowCommand>(id); });
        break;
    case TableCommandKind::column:
        // The caret picks the column in the same way: with it in the first cell of a row, the
        // first column goes.
        command = mkOnFirstTable(
            [](const QString &id) { return mkCommand<DeleteTableColumnCommand>(id); });
        break;
    }
    runCase(deletion.before, {command}, deletion.after, deletion.options);
}

// A header and two body rows without a caret mark, so a row that uses it places the caret in the
// text around the table.
const QString kTable = QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n| e | f |");

// After a block is deleted the caret goes to the start of the next block, or with none after it,
// to the one before: "tw‸o" between "one" and "three" gives "‸three", but as the last paragraph
// gives "‸one". Rules cannot hold the caret and are passed over. A quote or list that loses its
// only content goes too. In tables the caret keeps its column and moves to the row below, or from
// the last row to the one above; a sole row or column stays. Deleting a whole table prefers the
// end of the paragraph before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockDeletionTest,
    ::testing::Values(
        BlockDeletionCase{"OnlyBlockLeavesAnEmptyParagraph", QStringLiteral("on‸e"),
                          QStringLiteral("‸")},
        BlockDeletionCase{"ParagraphPutsTheCaretAtTheStartOfTheNext",
                          QStringLiteral("one\n\ntw‸o\n\nthree"), QStringLiteral("one\n\n‸three")},
        BlockDeletionCase{"LastParagraphPutsTheCaretAtTheStartOfThePrevious",
                          QStringLiteral("one\n\ntw‸o"), QStringLiteral("‸one")},
        BlockDeletionCase{"LastVisibleBlockOfAScopeLeavesAnEmptyParagraphInItsPlace",
                          QStringLiteral("mi‸d"), QStringLiteral("‸"), TableCommandKind::none,
                          mkFragmentCaseOptions(QStringLiteral("before\n\n"), QStringLiteral("\n\nafter"))},
        BlockDeletionCase{"ParagraphFollowedByARuleSendsTheCaretPastTheRule",
                          QStringLiteral("a‸\n\n---\n\nb"), QStringLiteral("---\n\n‸b")},
        BlockDeletionCase{"OnlyRuleLeftSendsTheCaretBeforeIt", QStringLiteral("a\n\n---\n\nb‸"),
                          QStringLiteral("a‸\n\n---")},
        BlockDeletionCase{"CaretGoesIntoTheCodeBlockAfter", QStringLiteral("a‸\n\n```\ncode\n```"),
                          QStringLiteral("```\n‸code\n```")},
        BlockDeletionCase{"QuoteLeftWithARuleSendsTheCaretPastIt",
                          QStringLiteral("> a‸\n>\n> ---\n\nafter"),
                          QStringLiteral("> ---\n\n‸after")},
        BlockDeletionCase{"LineOfAPlainTextNote", QStringLiteral("one\ntw‸o\nthree"),
                          QStringLiteral("one\n‸three"), TableCommandKind::none, mkPlainTextCaseOptions()},
        BlockDeletionCase{"HeadingGoesLikeAParagraph", QStringLiteral("## He‸ad\n\nnext"),
                          QStringLiteral("‸next")},
        BlockDeletionCase{"CodeBlockGoesWhole", QStringLiteral("text\n\n```\nco‸de\n```\n\nafter"),
                          QStringLiteral("text\n\n‸after")},
        BlockDeletionCase{"ListItemSendsTheCaretToTheItemAfterIt",
                          QStringLiteral("- a\n- b‸\n- c"), QStringLiteral("- a\n- ‸c")},
        BlockDeletionCase{"LastListItemSendsTheCaretToTheNewLastItem",
                          QStringLiteral("- a\n- b‸"), QStringLiteral("- ‸a")},
        BlockDeletionCase{"OrderedItemsAreNumberedAgain", QStringLiteral("1. a\n2. b‸\n3. c"),
                          QStringLiteral("1. a\n2. ‸c")},
        BlockDeletionCase{"FirstOrderedItemLeavesTheListsStartToTheNext",
                          QStringLiteral("1. a‸\n2. b\n3. c"), QStringLiteral("1. ‸b\n2. c")},
        BlockDeletionCase{"OnlyListItemRemovesTheList", QStringLiteral("text\n\n- on‸ly"),
                          QStringLiteral("‸text")},
        BlockDeletionCase{"OnlyItemOfAQuotesOnlyListRemovesTheQuote",
                          QStringLiteral("text\n\n> - on‸ly\n\nafter"),
                          QStringLiteral("text\n\n‸after")},
        BlockDeletionCase{"QuotedParagraphGoesAloneFromItsQuote",
                          QStringLiteral("> a\n>\n> b‸\n\nafter"), QStringLiteral("> ‸a\n\nafter")},
        BlockDeletionCase{"OnlyQuotedParagraphTakesItsQuote", QStringLiteral("before\n\n> on‸ly"),
                          QStringLiteral("‸before")},
        BlockDeletionCase{"CaretInACellDeletesItsRowAndMovesToTheRowBelow",
                          QStringLiteral("| a | b |\n| --- | --- |\n| c | d‸ |\n| e | f |"),
                          QStringLiteral("| a | b |\n| --- | --- |\n| e | ‸ⁱf |")},
        BlockDeletionCase{"OneRowTableKeepsItsRow", QStringLiteral("| a‸ | b |\n| --- | --- |"),
                          QStringLiteral("| a‸ | b |\n| --- | --- |")},
        BlockDeletionCase{"LastRowSendsTheCaretToTheRowAbove",
                          QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n| e | f‸ |"),
                          QStringLiteral("| a | b |\n| --- | --- |\n| c | ‸ⁱd |"),
                          TableCommandKind::row},
        BlockDeletionCase{"HeaderRowGoesLikeAnyOther",
                          QStringLiteral("| a‸ | b |\n| --- | --- |\n| c | d |"),
                          QStringLiteral("| ‸ⁱc | d |\n| --- | --- |"), TableCommandKind::row},
        BlockDeletionCase{"RowCommandForACaretOutsideTheTableDoesNothing",
                          QStringLiteral("te‸xt\n\n") + kTable, QStringLiteral("te‸xt\n\n") + kTable,
                          TableCommandKind::row},
        BlockDeletionCase{"LastColumnSendsTheCaretToTheNewLastColumn",
                          QStringLiteral("| a | b |\n| --- | --- |\n| c | d‸ |"),
                          QStringLiteral("| a |\n| --- |\n| ‸ⁱc |"), TableCommandKind::column},
        BlockDeletionCase{"FirstColumnKeepsTheCaretInItsColumn",
                          QStringLiteral("| a | b | x |\n| --- | --- | --- |\n| c‸ | d | y |"),
                          QStringLiteral("| b | x |\n| --- | --- |\n| ‸ⁱd | y |"),
                          TableCommandKind::column},
        BlockDeletionCase{"OneColumnTableKeepsItsColumn",
                          QStringLiteral("| a‸ |\n| --- |\n| c |"),
                          QStringLiteral("| a‸ |\n| --- |\n| c |"), TableCommandKind::column},
        BlockDeletionCase{"TableBetweenParagraphsSendsTheCaretToTheEndOfTheOneBefore",
                          QStringLiteral("be‸fore\n\n") + kTable + QStringLiteral("\n\nafter"),
                          QStringLiteral("before‸\n\nafter"), TableCommandKind::table},
        BlockDeletionCase{"TableAtTheStartSendsTheCaretToTheStartOfTheParagraphAfter",
                          kTable + QStringLiteral("\n\naf‸ter"), QStringLiteral("‸after"),
                          TableCommandKind::table},
        BlockDeletionCase{"TableInAQuoteGoesAlone",
                          QStringLiteral("> quo‸ted\n>\n> | a | b |\n> | --- | --- |\n\nafter"),
                          QStringLiteral("> quoted‸\n\nafter"), TableCommandKind::table},
        BlockDeletionCase{"OnlyTableLeavesAnEmptyParagraph", QStringLiteral("| a‸ | b |\n| --- | --- |"),
                          QStringLiteral("‸"), TableCommandKind::table}),
    [](const ::testing::TestParamInfo<BlockDeletionCase> &info) { return info.param.name; });

// The row with the same note compares only the fragment; this test exports the whole note to see
// what is left around it.
TEST(DeleteParagraphCommandTest, ScopedEmptyParagraphStandsWhereTheBlockWas)
{
    MkCommandCase note(QStringLiteral("mi‸d"),
                       mkFragmentCaseOptions(QStringLiteral("before\n\n"), QStringLiteral("\n\nafter")));
    note.run(DeleteParagraphCommand::shared());
    // Both separators survive with the empty paragraph between them: "before" and two line breaks,
    // nothing, then two line breaks and "after".
    EXPECT_EQ(note.document().exportSource(), QStringLiteral("before\n\n\n\nafter"));
}

// The note does hold a table, so a command that ignored its id and took the first table would
// change the text and fail here.
TEST(DeleteTableCommandTest, UnknownTableIdChangesNothing)
{
    MkCommandCase note(QStringLiteral("te‸xt\n\n") + kTable);
    note.run(DeleteTableCommand(QStringLiteral("MkNode-missing")));
    // The marked text includes the caret, so this also checks that the caret has not moved.
    EXPECT_EQ(note.marked(), QStringLiteral("te‸xt\n\n") + kTable);
    // A command that finds nothing to delete must not leave an empty step for the user to undo.
    EXPECT_FALSE(note.editor().canUndo());
}

struct SelectionDeletionCase
{
    const char *name;
    QString before;
    QString after;
};

// Chosen over the other PrintTo by the parameter's type, so both suites print their row names.
void PrintTo(const SelectionDeletionCase &deletion, std::ostream *out)
{
    *out << deletion.name;
}

// A fixture type of its own makes this a separate suite, so both instantiations can use the prefix
// Cases.
class DeleteSelectionCommandTest : public ::testing::TestWithParam<SelectionDeletionCase>
{
};

TEST_P(DeleteSelectionCommandTest, DeletesTheSelection)
{
    // Rows have no options here, so each selection is deleted in an ordinary whole note.
    runCase(GetParam().before, {mkCommand<DeleteSelectionCommand>()}, GetParam().after);
}

// Without a selection the command leaves the note alone. Taking "ne t" out of "one two" leaves "o"
// and "wo" with the caret between them. A selection across two paragraphs also takes the break, so
// "one" and "two" end up as the single paragraph "oo".
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteSelectionCommandTest,
    ::testing::Values(
        SelectionDeletionCase{"CollapsedSelectionDoesNothing", QStringLiteral("one‸ two"),
                              QStringLiteral("one‸ two")},
        SelectionDeletionCase{"InsideOneParagraph", QStringLiteral("o⟦ne t⟧wo"),
                              QStringLiteral("o‸ᵐwo")},
        SelectionDeletionCase{"AcrossTwoParagraphsJoinsTheirEnds",
                              QStringLiteral("o⟦ne\n\ntw⟧o"), QStringLiteral("o‸ᵐo")}),
    [](const ::testing::TestParamInfo<SelectionDeletionCase> &info) { return info.param.name; });

} // namespace
