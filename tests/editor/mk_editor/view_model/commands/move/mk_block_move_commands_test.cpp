/*
 * Moves blocks, table rows, table columns and selected text within notes written as marked
 * Markdown, and compares the whole note and its caret with the expected text. Each `MoveCase` goes
 * through one parameterised test to the harness's `runCase`; many of them expect the text they
 * began with, which pins down when a move must be refused. The tests after the suites look at what
 * text cannot show: that the moved node is still the same node with the caret on it, also when it
 * passes from one section of a long note into the next, and that the shared command instances
 * answer for their own direction.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_selected_text_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_to_insertion_index_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_to_insertion_index_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <gtest/gtest.h>

namespace {

// An aggregate filled in order, so a case that needs no special note can stop after `after`. A
// move that must do nothing repeats `before` there.
struct MoveCase
{
    // The suites pass no name generator, so gtest numbers the cases and this name shows only
    // through `PrintTo`.
    const char *name;
    QString before;
    // Run in order on the same note; the short-row cases use this to damage the table first and
    // then try the move.
    MkCommandList commands;
    QString after;
    // Left at its defaults for an ordinary Markdown note; the fragment and plain-text cases set
    // it.
    MkCommandCaseOptions options = {};
};

// Found by gtest through the argument's namespace; it is what ties a numbered case in the output
// to its row in the tables below.
void PrintTo(const MoveCase &move, std::ostream *out)
{
    *out << move.name;
}

class MoveCommandTest : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(MoveCommandTest, MovesAndUndoesToTheOriginal)
{
    // Only text and markers are compared here. Whether the moved node is still the same object is
    // left to the MoveBlockCommandTest tests.
    runCase(GetParam().before, GetParam().commands, GetParam().after, GetParam().options);
}

// Makes a command of its own, as the case lists hold shared pointers; the tests that call
// `note.run` directly use the `shared` instance by reference instead.
std::shared_ptr<const MkViewCommand> blockUp()
{
    return mkCommand<MoveBlockCommand>(BlockMoveDirection::up);
}

std::shared_ptr<const MkViewCommand> blockDown()
{
    return mkCommand<MoveBlockCommand>(BlockMoveDirection::down);
}

// `row` counts the header as 0 and skips the divider. `insertionIndex` is a gap between rows,
// counted before the row is lifted out: three rows have gaps 0 to 3. A row dropped at its own
// index or the one after it is already there, so nothing changes.
std::shared_ptr<const MkViewCommand> dragRow(qsizetype row, qsizetype insertionIndex)
{
    // The numbers are captured by value because the builder is called with the table's id after
    // this function has returned.
    return mkOnFirstTable([row, insertionIndex](const QString &id) {
        return mkCommand<MoveTableRowToInsertionIndexCommand>(id, row, insertionIndex);
    });
}

// Counts gaps as `dragRow` does: a table of two columns has gaps 0 to 2, so (0, 2) puts the first
// column last and (0, 3) is refused.
std::shared_ptr<const MkViewCommand> dragColumn(qsizetype column, qsizetype insertionIndex)
{
    return mkOnFirstTable([column, insertionIndex](const QString &id) {
        return mkCommand<MoveTableColumnToInsertionIndexCommand>(id, column, insertionIndex);
    });
}

// Drops the last cell of the first table's last row, as the parser never leaves a row short.
class DropLastCellForTest : public MkRecordedHistoryCommand
{
public:
    void execute(MkDocumentView &view) const override
    {
        // The change is made on the nodes themselves, since no Markdown text would give such a
        // table. Each table in the note that has rows is changed; the notes used here have one.
        view.document().root()->forEachInSubtree([](MkNode &node) {
            if (node.nodeKind() == MkNodeKind::Table && node.hasChildren()) {
                MkNode &row = *node.children().last();
                // One cell is always left, so the row becomes short but never empty.
                if (row.childCount() > 1) {
                    row.removeChildAt(row.childCount() - 1);
                }
            }
        });
    }
};

// Three rows, so that a drop in the middle can be told from a drop at the end.
const QString kRows = QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n| e | f |");

// A move up or down swaps the caret's block with its neighbour in reading order, whatever the
// depth: `c`, nested under `b`, goes between `a` and `b` and keeps its indent. List numbers belong
// to the places, not the items, so `5. a`, `6. b` becomes `5. b`, `6. a`. In a table it is the
// caret's row that moves. Code blocks and quoted paragraphs stay put, and so does a block whose
// only neighbour lies outside the edited fragment.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MoveCommandTest,
    ::testing::Values(
        MoveCase{"FirstListItemUpDoesNothing", QStringLiteral("- a‸\n- b"), {blockUp()},
                 QStringLiteral("- a‸\n- b")},
        MoveCase{"LastListItemDownDoesNothing", QStringLiteral("- a\n- b‸"), {blockDown()},
                 QStringLiteral("- a\n- b‸")},
        MoveCase{"ListItemDown", QStringLiteral("- a‸\n- b\n- c"), {blockDown()},
                 QStringLiteral("- b\n- a‸\n- c")},
        MoveCase{"OrderedItemsAreNumberedAgain", QStringLiteral("1. a\n2. b‸"), {blockUp()},
                 QStringLiteral("1. b‸\n2. a")},
        MoveCase{"OrderedListKeepsTheNumberItBeganWith", QStringLiteral("5. a\n6. b‸"),
                 {blockUp()}, QStringLiteral("5. b‸\n6. a")},
        MoveCase{"ItemMovesPastANeighbourOfAnotherLevel", QStringLiteral("- a\n- b\n  - c‸"),
                 {blockUp()}, QStringLiteral("- a\n  - c‸\n- b")},
        MoveCase{"ParagraphDown", QStringLiteral("o‸ne\n\ntwo\n\nthree"), {blockDown()},
                 QStringLiteral("two\n\no‸ne\n\nthree")},
        MoveCase{"HeadingUpPastAList", QStringLiteral("- x\n- y\n\n## He‸ad"), {blockUp()},
                 QStringLiteral("## He‸ad\n\n- x\n- y")},
        MoveCase{"FirstParagraphUpDoesNothing", QStringLiteral("o‸ne\n\ntwo"), {blockUp()},
                 QStringLiteral("o‸ne\n\ntwo")},
        MoveCase{"LastParagraphDownDoesNothing", QStringLiteral("one\n\ntw‸o"), {blockDown()},
                 QStringLiteral("one\n\ntw‸o")},
        MoveCase{"QuotedParagraphDoesNotMove", QStringLiteral("> a‸\n>\n> b\n\nafter"),
                 {blockDown()}, QStringLiteral("> a‸\n>\n> b\n\nafter")},
        MoveCase{"NeighbourOutsideTheScopeStopsTheMove", QStringLiteral("mi‸d"), {blockUp()},
                 QStringLiteral("mi‸d"),
                 mkFragmentCaseOptions(QStringLiteral("before\n\n"), QStringLiteral("\n\nafter"))},
        MoveCase{"LineOfAPlainTextNote", QStringLiteral("o‸ne\ntwo"), {blockDown()},
                 QStringLiteral("two\no‸ne"), mkPlainTextCaseOptions()},
        MoveCase{"CodeBlockDoesNotMove", QStringLiteral("text\n\n```\nco‸de\n```"), {blockUp()},
                 QStringLiteral("text\n\n```\nco‸de\n```")},
        MoveCase{"CaretsSecondTableRowBecomesTheFirst",
                 QStringLiteral("| a | b |\n| --- | --- |\n| c‸ | d |"), {blockUp()},
                 QStringLiteral("| c‸ | d |\n| --- | --- |\n| a | b |")}));

// The first row is the header, so moving it down makes a body row the header and the divider stays
// in second place. A column moves in all rows or in none: with one row short the header is left
// alone too, and the missing cell is written as an empty one, `| c |  |`. The drag cases keep the
// caret in the paragraph above, which shows that a drag goes by table id and index. For dragRow(0,
// 2), gap 2 lies between `c` and `e`, so the row ends at index 1.
INSTANTIATE_TEST_SUITE_P(
    Tables, MoveCommandTest,
    ::testing::Values(
        MoveCase{"RowDown", QStringLiteral("| a‸ | b |\n| --- | --- |\n| c | d |\n| e | f |"),
                 {mkCommand<MoveTableRowCommand>(TableRowMoveDirection::down)},
                 QStringLiteral("| c | d |\n| --- | --- |\n| a‸ | b |\n| e | f |")},
        MoveCase{"LastRowDownDoesNothing",
                 QStringLiteral("| a | b |\n| --- | --- |\n| c | d‸ |"),
                 {mkCommand<MoveTableRowCommand>(TableRowMoveDirection::down)},
                 QStringLiteral("| a | b |\n| --- | --- |\n| c | d‸ |")},
        MoveCase{"RowCommandOutsideATableDoesNothing", QStringLiteral("te‸xt"),
                 {mkCommand<MoveTableRowCommand>(TableRowMoveDirection::up)},
                 QStringLiteral("te‸xt")},
        MoveCase{"ColumnRight", QStringLiteral("| a‸ | b |\n| --- | --- |\n| c | d |"),
                 {mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::right)},
                 QStringLiteral("| b | a‸ |\n| --- | --- |\n| d | c |")},
        MoveCase{"ColumnLeft", QStringLiteral("| a | b | x |\n| --- | --- | --- |\n| c | d‸ | y |"),
                 {mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::left)},
                 QStringLiteral("| b | a | x |\n| --- | --- | --- |\n| d‸ | c | y |")},
        MoveCase{"ColumnRightFromTheLastColumnDoesNothing",
                 QStringLiteral("| a | b‸ |\n| --- | --- |"),
                 {mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::right)},
                 QStringLiteral("| a | b‸ |\n| --- | --- |")},
        MoveCase{"ColumnLeftFromTheFirstColumnDoesNothing",
                 QStringLiteral("| a‸ | b |\n| --- | --- |"),
                 {mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::left)},
                 QStringLiteral("| a‸ | b |\n| --- | --- |")},
        MoveCase{"ColumnRightPastAShortRowDoesNothing",
                 QStringLiteral("| a‸ | b |\n| --- | --- |\n| c | d |"),
                 {mkCommand<DropLastCellForTest>(),
                  mkCommand<MoveTableColumnCommand>(TableColumnMoveDirection::right)},
                 QStringLiteral("| a‸ | b |\n| --- | --- |\n| c |  |")},
        MoveCase{"DraggedFirstRowToGapTwoLandsSecond", QStringLiteral("te‸xt\n\n") + kRows,
                 {dragRow(0, 2)},
                 QStringLiteral("te‸xt\n\n| c | d |\n| --- | --- |\n| a | b |\n| e | f |")},
        MoveCase{"DraggedFirstRowToGapZeroDoesNothing", QStringLiteral("te‸xt\n\n") + kRows,
                 {dragRow(0, 0)}, QStringLiteral("te‸xt\n\n") + kRows},
        MoveCase{"DraggedFirstRowToGapOneDoesNothing", QStringLiteral("te‸xt\n\n") + kRows,
                 {dragRow(0, 1)}, QStringLiteral("te‸xt\n\n") + kRows},
        MoveCase{"DraggedLastRowToTheTop", QStringLiteral("te‸xt\n\n") + kRows, {dragRow(2, 0)},
                 QStringLiteral("te‸xt\n\n| e | f |\n| --- | --- |\n| a | b |\n| c | d |")},
        MoveCase{"DraggedRowOutsideTheTableDoesNothing", QStringLiteral("te‸xt\n\n") + kRows,
                 {dragRow(3, 0)}, QStringLiteral("te‸xt\n\n") + kRows},
        MoveCase{"DraggedColumnToTheEnd", QStringLiteral("te‸xt\n\n") + kRows, {dragColumn(0, 2)},
                 QStringLiteral("te‸xt\n\n| b | a |\n| --- | --- |\n| d | c |\n| f | e |")},
        MoveCase{"DraggedColumnOverUnequalRowsDoesNothing",
                 QStringLiteral("te‸xt\n\n| a | b |\n| --- | --- |\n| c | d |"),
                 {mkCommand<DropLastCellForTest>(), dragColumn(0, 2)},
                 QStringLiteral("te‸xt\n\n| a | b |\n| --- | --- |\n| c |  |")},
        MoveCase{"DraggedColumnToInsertionPastTheCountDoesNothing",
                 QStringLiteral("te‸xt\n\n") + kRows, {dragColumn(0, 3)},
                 QStringLiteral("te‸xt\n\n") + kRows}));

// The target offset is counted in the text as it was, selection included. With `ab` selected in
// `abcd`, 4 is the end; once the two selected characters are taken out the insertion point is 2,
// giving `cdab`. 99 is brought down to 4 and gives the same. An offset inside the selection, such
// as 1 in `abc`, changes no text and leaves the selection standing.
INSTANTIATE_TEST_SUITE_P(
    Text, MoveCommandTest,
    ::testing::Values(
        MoveCase{"DroppedAfterTheTextEndsWithTheCaretAfterIt", QStringLiteral("⟦ab⟧cd"),
                 {mkCommand<MoveSelectedTextCommand>(4)}, QStringLiteral("cdab‸")},
        MoveCase{"DroppedBeforeTheText", QStringLiteral("ab⟦cd⟧"),
                 {mkCommand<MoveSelectedTextCommand>(0)}, QStringLiteral("cd‸ab")},
        MoveCase{"DroppedOntoItsOwnMiddleDoesNothing", QStringLiteral("⟦abc⟧d"),
                 {mkCommand<MoveSelectedTextCommand>(1)}, QStringLiteral("⟦ᵐabc⟧ᵐd")},
        MoveCase{"DroppedPastTheEndIsClamped", QStringLiteral("⟦ab⟧cd"),
                 {mkCommand<MoveSelectedTextCommand>(99)}, QStringLiteral("cdab‸")},
        MoveCase{"WithoutASelectionNothingMoves", QStringLiteral("ab‸cd"),
                 {mkCommand<MoveSelectedTextCommand>(4)}, QStringLiteral("ab‸cd")}));

// A note of two sections of 100 paragraphs each, with the caret in `paragraph`.
QString twoSectionNote(int caretParagraph)
{
    QStringList paragraphs;
    // 200 paragraphs fill two sections, so p99 is the last of the first and p100 the first of the
    // second; the test below relies on that border.
    for (int index = 0; index < 200; ++index) {
        // The marker follows the paragraph's text, so the caret stands at its end: `p99‸`.
        paragraphs.append(QStringLiteral("p%1").arg(index)
                          + (index == caretParagraph ? QStringLiteral("‸") : QString()));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// The note expected after a move: paragraph `from` is left out of its own place and written again,
// with the caret, behind paragraph `after`. For 99 and 100 the order is p98, p100, p99, p101. An
// `after` outside 0 to 199 would leave the moved paragraph out altogether.
QString twoSectionNoteWithMove(int from, int after)
{
    QStringList paragraphs;
    for (int index = 0; index < 200; ++index) {
        if (index != from) {
            paragraphs.append(QStringLiteral("p%1").arg(index));
        }
        // Checked after the paragraph of this index has been added, so the moved one lands behind
        // it and not before.
        if (index == after) {
            paragraphs.append(QStringLiteral("p%1‸").arg(from));
        }
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

TEST(MoveBlockCommandTest, LastParagraphOfASectionMovesAfterTheFirstOfTheNext)
{
    // The text is checked first; the same move is then made on a second note whose nodes can be
    // looked at.
    runCase(twoSectionNote(99), {blockDown()}, twoSectionNoteWithMove(99, 100));
    MkCommandCase note(twoSectionNote(99));
    // Taken before the move, and held by a shared pointer, so the checks below ask about this very
    // node and not about a new one with the same text.
    const MkNode::Ptr moved = note.document().root()->children().first()->children().last();
    const MkNode *secondSection = note.document().root()->children().at(1).get();
    note.run(MoveBlockCommand::shared(BlockMoveDirection::down));
    // The paragraph itself moved, into the next section, and the caret is still on it.
    EXPECT_EQ(moved->parent(), secondSection);
    // With p100 right before it, the paragraph is the second block of its new section, as in the
    // expected text.
    EXPECT_EQ(previousTopBlockNode(*moved)->markdownText(), QStringLiteral("p100"));
    const auto caret = note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node(), moved);
}

TEST(MoveBlockCommandTest, MovedListItemKeepsItsNodeAndTheCaret)
{
    MkCommandCase note(QStringLiteral("- a‸\n- b"));
    const auto before = note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(before);
    // Kept as a string, so the check after the move does not depend on the position taken before
    // it.
    const QString id = before->node()->id();
    note.run(MoveBlockCommand::shared(BlockMoveDirection::down));
    const auto after = note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->node()->id(), id);
    // The item began at index 0 of the list. Looking it up by its old id and finding the caret's
    // node at index 1 shows that the tree was changed by moving the node, not by swapping the
    // texts of two items.
    EXPECT_EQ(note.document().root()->nodeById(id)->parent()->indexOfChild(*after->node()), 1);
}

TEST(MoveBlockCommandTest, SharedInstancesPerDirection)
{
    // Both directions are asked, as one instance used for both would give a wrong answer for one
    // of them.
    EXPECT_EQ(MoveBlockCommand::shared(BlockMoveDirection::up).direction(),
              BlockMoveDirection::up);
    EXPECT_EQ(MoveBlockCommand::shared(BlockMoveDirection::down).direction(),
              BlockMoveDirection::down);
    // Compares addresses: two calls for the same direction must return one object, not two equal
    // ones.
    EXPECT_EQ(&MoveTableRowCommand::shared(TableRowMoveDirection::up),
              &MoveTableRowCommand::shared(TableRowMoveDirection::up));
    EXPECT_EQ(MoveTableColumnCommand::shared(TableColumnMoveDirection::left).direction(),
              TableColumnMoveDirection::left);
}

} // namespace
