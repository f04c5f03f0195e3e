// A table's column alignment goes through every table command: a new column has none, a moved
// column takes its own, a removed one takes its own away, and rows added, moved or removed leave
// every column as it was. What other Markdown readers (libcmark-gfm) make of the note after the
// command is what they make of the same command done by hand.

#include "mk_command_harness.h"

#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_column_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_column_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_row_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_to_insertion_index_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_to_insertion_index_command.h"

#include <gtest/gtest.h>

namespace {

// One row of the parameterised test below. `before` run through `command` must give `after`
// exactly, and `after` without its markers must render to the same HTML as `byHand`. The last two
// hold the same table in different spellings, spaced with three dashes against tight with one or
// two, so equal HTML means equal cells and alignment, not equal text.
struct AlignmentCase
{
    // Also the test's name in gtest, through the lambda that ends the suite, so it has to be
    // unique and made of letters, digits or underscores only.
    const char *name;
    // The caret's cell is marked (the harness's markers); every alignment, as the program
    // writes a divider.
    QString before;
    // Commands that need a table's id are made with `onTable`, as the cases are built before there
    // is a table to name; the others find their cell from the caret.
    std::shared_ptr<const MkViewCommand> command;
    QString after;
    // The same edit made by hand to the note as another editor wrote it.
    QString byHand;
};

// gtest finds this overload by the argument's namespace and prints the case by name; without it
// the struct would be shown as raw bytes.
void PrintTo(const AlignmentCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class MkTableAlignmentCommandTest : public testing::TestWithParam<AlignmentCase>
{
};

// Takes its text by value, so the case's own string keeps its markers.
QString withoutCaret(QString text)
{
    // Only these two markers occur in the `after` texts of this suite. A case that used another
    // one, such as a selection bracket, has to have it removed here too, or it would reach the
    // renderer as cell text.
    return text.remove(QStringLiteral("‸")).remove(QStringLiteral("ⁱ"));
}

TEST_P(MkTableAlignmentCommandTest, EveryColumnKeepsItsAlignment)
{
    // The exact Markdown is checked first, caret included; the HTML comparison then checks that a
    // reader of that Markdown sees the intended table.
    const AlignmentCase &testCase = GetParam();
    runCase(testCase.before, {testCase.command}, testCase.after);
    // Where the renderer gives no result the HTML half is skipped and the exact text alone
    // decides.
    if (const auto html = mkRenderGfmHtml(withoutCaret(testCase.after))) {
        // Compared as std::string, which gtest prints as readable text when the two differ.
        EXPECT_EQ(html->toStdString(), mkRenderGfmHtml(testCase.byHand)->toStdString());
        // Two tables that had both lost their alignment would also be equal, so at least one
        // aligned column has to be in the output.
        EXPECT_TRUE(html->contains(QStringLiteral("align=")));
    }
}

// Puts off making the command until the table's id is known: `build` is kept and given the id
// later, so it must not capture anything that is gone by then.
std::shared_ptr<const MkViewCommand> onTable(
    std::function<std::shared_ptr<const MkViewCommand>(const QString &tableId)> build)
{
    return mkOnFirstTable(std::move(build));
}

// Left, centre, right and none, one of each, so a divider cell that ends up over the wrong column
// changes the text. It is also the spacing in which the program writes a divider.
const QString kDivider = QStringLiteral("| :--- | :---: | ---: | --- |");

// Joins the header, the shared divider and the body, with no newline at the end. `second` may hold
// several lines: RowInsertedBelow passes the new empty row and the old last row in it.
QString table(const QString &header, const QString &first, const QString &second)
{
    return header + u'\n' + kDivider + u'\n' + first + u'\n' + second;
}

// The header letters l, c, r and n stand over the left, centre, right and unaligned columns, so a
// moved column can be followed by its letter. In RowInsertedBelow the hand-made row `||||` has
// only three cells; GFM fills a short body row with empty cells, so it still equals the four
// written ones. A header gets no such filling, which is why the empty header `|||||` has all four.
INSTANTIATE_TEST_SUITE_P(
    Commands, MkTableAlignmentCommandTest,
    testing::Values(
        AlignmentCase{"ColumnInsertedRightHasNone",
                      table("| l | c‸ | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      onTable([](const QString &id) {
                          // The caret is in column 1, so the new column takes index 2 and its
                          // plain `---` stands between `:---:` and `---:`. The caret goes into the
                          // new header cell.
                          return mkCommand<InsertTableColumnCommand>(
                              TableColumnInsertDirection::right, id);
                      }),
                      QStringLiteral("| l | c |  ‸ⁱ| r | n |\n| :--- | :---: | --- | ---: | --- |\n"
                                     "| 1 | 2 |  | 3 | 4 |\n| 5 | 6 |  | 7 | 8 |"),
                      QStringLiteral("|l|c||r|n|\n|:--|:-:|-|--:|--|\n|1|2||3|4|\n|5|6||7|8|")},
        AlignmentCase{"ColumnInsertedLeftOfTheFirstHasNone",
                      table("| l‸ | c | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      onTable([](const QString &id) {
                          // The new column takes index 0, where the divider had `:---`. A plain
                          // `---` there shows that it does not take over the alignment of the
                          // column it pushes right.
                          return mkCommand<InsertTableColumnCommand>(
                              TableColumnInsertDirection::left, id);
                      }),
                      QStringLiteral("|  ‸ⁱ| l | c | r | n |\n| --- | :--- | :---: | ---: | --- |\n"
                                     "|  | 1 | 2 | 3 | 4 |\n|  | 5 | 6 | 7 | 8 |"),
                      QStringLiteral("||l|c|r|n|\n|-|:--|:-:|--:|--|\n||1|2|3|4|\n||5|6|7|8|")},
        AlignmentCase{"ColumnMovedRightTakesItsAlignment",
                      table("| l | c‸ | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::right),
                      QStringLiteral("| l | r | c‸ | n |\n| :--- | ---: | :---: | --- |\n"
                                     "| 1 | 3 | 2 | 4 |\n| 5 | 7 | 6 | 8 |"),
                      QStringLiteral("|l|r|c|n|\n|:--|--:|:-:|--|\n|1|3|2|4|\n|5|7|6|8|")},
        AlignmentCase{"ColumnMovedLeftTakesItsAlignment",
                      table("| l | c | r | n |", "| 1 | 2 | 3 | 4‸ |", "| 5 | 6 | 7 | 8 |"),
                      mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::left),
                      QStringLiteral("| l | c | n | r |\n| :--- | :---: | --- | ---: |\n"
                                     "| 1 | 2 | 4‸ | 3 |\n| 5 | 6 | 8 | 7 |"),
                      QStringLiteral("|l|c|n|r|\n|:--|:-:|--|--:|\n|1|2|4|3|\n|5|6|8|7|")},
        AlignmentCase{"ColumnDraggedToTheEndTakesItsAlignment",
                      table("| l‸ | c | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      onTable([](const QString &id) {
                          // The last argument is a gap, counted with the column still in place:
                          // gap 4 of four columns is behind the last one. Column 0 therefore ends
                          // at index 3, and `:---` goes there with it.
                          return mkCommand<MoveTableColumnToInsertionIndexCommand>(id, 0, 4);
                      }),
                      QStringLiteral("| c | r | n | l‸ |\n| :---: | ---: | --- | :--- |\n"
                                     "| 2 | 3 | 4 | 1 |\n| 6 | 7 | 8 | 5 |"),
                      QStringLiteral("|c|r|n|l|\n|:-:|--:|--|:--|\n|2|3|4|1|\n|6|7|8|5|")},
        AlignmentCase{"ColumnRemovedTakesItsAlignmentAway",
                      table("| l | c‸ | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      onTable([](const QString &id) {
                          // Only the table is named; the column is the caret's. Column 1 goes
                          // together with `:---:`, and the caret lands at the start of `r`, which
                          // has moved into its place.
                          return mkCommand<DeleteTableColumnCommand>(id);
                      }),
                      QStringLiteral("| l | ‸ⁱr | n |\n| :--- | ---: | --- |\n| 1 | 3 | 4 |\n"
                                     "| 5 | 7 | 8 |"),
                      QStringLiteral("|l|r|n|\n|:--|--:|--|\n|1|3|4|\n|5|7|8|")},
        AlignmentCase{"RowInsertedAboveTheHeaderBecomesTheHeader",
                      table("| l‸ | c | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      mkCommand<InsertTableRowCommand>(TableRowInsertDirection::above),
                      QStringLiteral("|  ‸ⁱ|  |  |  |\n") + kDivider
                          + QStringLiteral("\n| l | c | r | n |\n| 1 | 2 | 3 | 4 |\n"
                                           "| 5 | 6 | 7 | 8 |"),
                      QStringLiteral("|||||\n|:--|:-:|--:|--|\n|l|c|r|n|\n|1|2|3|4|\n|5|6|7|8|")},
        AlignmentCase{"RowInsertedBelow",
                      table("| l | c | r | n |", "| 1‸ | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      mkCommand<InsertTableRowCommand>(TableRowInsertDirection::below),
                      table("| l | c | r | n |", "| 1 | 2 | 3 | 4 |",
                            "|  ‸ⁱ|  |  |  |\n| 5 | 6 | 7 | 8 |"),
                      QStringLiteral("|l|c|r|n|\n|:--|:-:|--:|--|\n|1|2|3|4|\n||||\n|5|6|7|8|")},
        AlignmentCase{"HeaderMovedDown",
                      table("| l‸ | c | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      mkCommand<MoveTableRowCommand>(TableRowMoveDirection::down),
                      table("| 1 | 2 | 3 | 4 |", "| l‸ | c | r | n |", "| 5 | 6 | 7 | 8 |"),
                      QStringLiteral("|1|2|3|4|\n|:--|:-:|--:|--|\n|l|c|r|n|\n|5|6|7|8|")},
        AlignmentCase{"LastRowDraggedToTheTop",
                      table("| l‸ | c | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      onTable([](const QString &id) {
                          // Rows are counted with the header as 0 and without the divider, so row
                          // 2 is `5 6 7 8`. At gap 0 it becomes the header, while the divider
                          // stays under the first row and the caret stays in the `l` cell.
                          return mkCommand<MoveTableRowToInsertionIndexCommand>(id, 2, 0);
                      }),
                      table("| 5 | 6 | 7 | 8 |", "| l‸ | c | r | n |", "| 1 | 2 | 3 | 4 |"),
                      QStringLiteral("|5|6|7|8|\n|:--|:-:|--:|--|\n|l|c|r|n|\n|1|2|3|4|")},
        AlignmentCase{"HeaderRemoved",
                      table("| l | c‸ | r | n |", "| 1 | 2 | 3 | 4 |", "| 5 | 6 | 7 | 8 |"),
                      onTable([](const QString &id) {
                          // With the header gone the first body row takes its place above the
                          // unchanged divider. The caret keeps its column and lands at the start
                          // of `2`.
                          return mkCommand<DeleteTableRowCommand>(id);
                      }),
                      QStringLiteral("| 1 | ‸ⁱ2 | 3 | 4 |\n") + kDivider
                          + QStringLiteral("\n| 5 | 6 | 7 | 8 |"),
                      QStringLiteral("|1|2|3|4|\n|:--|:-:|--:|--|\n|5|6|7|8|")}),
    [](const auto &info) { return std::string(info.param.name); });

// A note as another editor wrote it: once a cell is edited the table is written from its nodes,
// and its divider still carries each column's colons.
TEST(MkTableAlignmentTest, TypingInACellKeepsTheColonsOfTheDividerItWasReadWith)
{
    // The divider is given in the short form, with one or two dashes, so the expected text differs
    // from it in spelling while the four alignments are the same.
    MkCommandCase note(QStringLiteral("|l|c|r|n|\n|:--|:-:|--:|-|\n|1|2‸|3|4|"));
    note.run(InsertTextCommand(QStringLiteral("X")));
    // Typing in one cell rewrites every row with the program's spacing, and `:--`, `:-:`, `--:`
    // and `-` come out as the four cells of `kDivider`.
    EXPECT_EQ(note.text(), QStringLiteral("| l | c | r | n |\n") + kDivider
                               + QStringLiteral("\n| 1 | 2X | 3 | 4 |"));
    // The other side is the note as first written with only the X typed in, so the rewriting
    // itself must not change what a reader sees.
    if (const auto html = mkRenderGfmHtml(note.text())) {
        EXPECT_EQ(html->toStdString(),
                  mkRenderGfmHtml(QStringLiteral("|l|c|r|n|\n|:--|:-:|--:|-|\n|1|2X|3|4|"))
                      ->toStdString());
    }
}

} // namespace
