/*
 * Moves the caret by character, word, row and row edge through marked notes and checks where it,
 * or the selection, ends up. Small builder functions make the commands, and each `CaretMoveCase`
 * passes them with an optional wrap width through one parameterised test to `runCase`. The tests
 * at the end work on the nodes directly: they set the caret on a chosen node or take it away, and
 * read its position back, for places that a marker in the text cannot tell apart. They also hold
 * the caret inside an edited fragment.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_by_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_to_line_boundary_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_vertically_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <gtest/gtest.h>

namespace {

// `extend` is the Shift key of the case names: the selection's other end stays where the caret
// was.
std::shared_ptr<const MkViewCommand> right(bool extend = false)
{
    return mkCommand<MoveCaretCommand>(CaretMovementDirection::right, extend);
}

std::shared_ptr<const MkViewCommand> left(bool extend = false)
{
    return mkCommand<MoveCaretCommand>(CaretMovementDirection::left, extend);
}

// Forward goes to the start of the next word, not to the end of the current one, so it also passes
// the space between them.
std::shared_ptr<const MkViewCommand> wordForward(bool extend = false)
{
    return mkCommand<MoveCaretByWordCommand>(WordMoveDirection::forward, extend);
}

std::shared_ptr<const MkViewCommand> wordBackward(bool extend = false)
{
    return mkCommand<MoveCaretByWordCommand>(WordMoveDirection::backward, extend);
}

// Vertical moves are tested without extending, so `down` and `up` take no argument for it.
std::shared_ptr<const MkViewCommand> down()
{
    return mkCommand<MoveCaretVerticallyCommand>(VerticalCaretMovementDirection::down, false);
}

std::shared_ptr<const MkViewCommand> up()
{
    return mkCommand<MoveCaretVerticallyCommand>(VerticalCaretMovementDirection::up, false);
}

// The boundary is that of the wrapped row the caret is on, not of the whole paragraph; the
// SoftWrap cases depend on the difference.
std::shared_ptr<const MkViewCommand> lineBoundary(CaretLineBoundary boundary, bool extend = false)
{
    return mkCommand<MoveCaretToLineBoundaryCommand>(boundary, extend);
}

// Like the harness's own input, plus a wrap width, which only the SoftWrap cases fill in.
struct CaretMoveCase
{
    // Seen only through `PrintTo`, as the suites have no name generator and gtest numbers their
    // cases.
    const char *name;
    QString before;
    MkCommandList commands;
    QString after;
    // Characters in a row. The SoftWrap cases set 10, which breaks their 25 letters into rows that
    // begin at 0, 10 and 20.
    int wrapColumn = 0;
};

// Gives a failing case its name in gtest's output instead of the struct's bytes.
void PrintTo(const CaretMoveCase &moveCase, std::ostream *out)
{
    *out << moveCase.name;
}

class CaretMovementTest : public ::testing::TestWithParam<CaretMoveCase>
{
};

TEST_P(CaretMovementTest, MovesTheCaretAsExpected)
{
    const CaretMoveCase &moveCase = GetParam();
    // Built anew for each case, so a wrap width does not carry over to the next one.
    MkCommandCaseOptions options;
    options.wrapColumn = moveCase.wrapColumn;
    runCase(moveCase.before, moveCase.commands, moveCase.after, options);
}

// No letter occurs twice, so a caret that is off by one shows in the compared text.
const QString kTwentyFive = QStringLiteral("abcdefghijklmnopqrstuvwxy");

// Puts the marker before the character at `offset`; an offset equal to the length puts it at the
// end.
QString marked(const QString &text, qsizetype offset, const QString &marker)
{
    return text.left(offset) + marker + text.mid(offset);
}

// Offset 10 is both the end of the first row and the start of the second; `ᵘ` marks the caret as
// being on the upper side. Left and Right there change only the side, so it takes two Rights to
// get from `10ᵘ` to 11, while Shift+Right selects the character at once. End from 13 gives 20 with
// `ᵘ`, because 20 without it would be the start of the third row. Home from 13 gives 10 without
// it, the start of the caret's own row.
INSTANTIATE_TEST_SUITE_P(
    SoftWrap, CaretMovementTest,
    ::testing::Values(
        CaretMoveCase{"RightAtAnUpstreamWrapOnlyTurnsTheCaretDownstream",
                 marked(kTwentyFive, 10, QStringLiteral("‸ᵘ")), {right()},
                 marked(kTwentyFive, 10, QStringLiteral("‸")), 10},
        CaretMoveCase{"TheNextRightMovesOneCharacter", marked(kTwentyFive, 10, QStringLiteral("‸ᵘ")),
                 {right(), right()}, marked(kTwentyFive, 11, QStringLiteral("‸")), 10},
        CaretMoveCase{"ShiftRightSkipsTheAffinityStep", marked(kTwentyFive, 10, QStringLiteral("‸ᵘ")),
                 {right(true)},
                 kTwentyFive.left(10) + QStringLiteral("⟦ᵐᵘ") + kTwentyFive.mid(10, 1)
                     + QStringLiteral("⟧ᵐ") + kTwentyFive.mid(11),
                 10},
        CaretMoveCase{"LeftAtADownstreamWrapOnlyTurnsTheCaretUpstream",
                 marked(kTwentyFive, 10, QStringLiteral("‸")), {left()},
                 marked(kTwentyFive, 10, QStringLiteral("‸ᵘ")), 10},
        CaretMoveCase{"EndGoesToTheRowEndUpstream", marked(kTwentyFive, 13, QStringLiteral("‸")),
                 {lineBoundary(CaretLineBoundary::end)},
                 marked(kTwentyFive, 20, QStringLiteral("‸ᵐᵘⁱ")), 10},
        CaretMoveCase{"HomeGoesToTheRowStart", marked(kTwentyFive, 13, QStringLiteral("‸")),
                 {lineBoundary(CaretLineBoundary::start)},
                 marked(kTwentyFive, 10, QStringLiteral("‸ᵐⁱ")), 10},
        CaretMoveCase{"ShiftEndSelectsToTheRowEnd", marked(kTwentyFive, 13, QStringLiteral("‸ⁱ")),
                 {lineBoundary(CaretLineBoundary::end, true)},
                 kTwentyFive.left(13) + QStringLiteral("⟦ᵐⁱ") + kTwentyFive.mid(13, 7)
                     + QStringLiteral("⟧ᵐᵘⁱ") + kTwentyFive.mid(20),
                 10}));

// Three times as long as `kTen`, so a caret at its end has no equal column in the short paragraph.
const QString kThirty = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCD");
const QString kTen = QStringLiteral("0123456789");

// No column is remembered between steps. From column 30 the first Down lands at the end of the
// ten-character paragraph, column 10, and the second goes on from there to column 10 of the last
// paragraph, not back to 30. On the first or last row Up and Down leave the caret where it is and
// do not send it to the row's edge.
INSTANTIATE_TEST_SUITE_P(
    Vertical, CaretMovementTest,
    ::testing::Values(
        CaretMoveCase{"EachStepStartsFromTheCurrentCaret",
                 kThirty + QStringLiteral("‸\n\n") + kTen + QStringLiteral("\n\n") + kThirty,
                 {down(), down()},
                 kThirty + QStringLiteral("\n\n") + kTen + QStringLiteral("\n\n")
                     + marked(kThirty, 10, QStringLiteral("‸ᵐⁱ"))},
        CaretMoveCase{"UpFromTheFirstRowStays", QStringLiteral("ab‸c\n\ndef"), {up()},
                 QStringLiteral("ab‸c\n\ndef")},
        CaretMoveCase{"DownFromTheLastRowStays", QStringLiteral("abc\n\nd‸ef"), {down()},
                 QStringLiteral("abc\n\nd‸ef")},
        CaretMoveCase{"UpGoesToTheRowAboveAtTheSameColumn", QStringLiteral("abcdef\n\nabc‸d"), {up()},
                 QStringLiteral("abc‸ᵐⁱdef\n\nabcd")}));

// The caret moves through the Markdown source, so Right before `**b**` stops between the two
// asterisks. A heading has one place in the text with two states: `## ‸ᵐTitle` with its prefix
// shown and `## ‸Title` with it hidden, and Right goes from the first to the second without
// passing a letter. The emoji takes two UTF-16 units in a QString, and one Right has to pass both,
// as a caret between them would split the character.
INSTANTIATE_TEST_SUITE_P(
    HiddenMarkdown, CaretMovementTest,
    ::testing::Values(
        CaretMoveCase{"RightEntersABoldRunOneSourceCharacter", QStringLiteral("a‸ⁱ**b**"), {right()},
                 QStringLiteral("a*‸ᵐⁱ*b**")},
        CaretMoveCase{"LeftIntoAHeadingRevealsItsPrefix", QStringLiteral("## T‸ⁱitle"), {left()},
                 QStringLiteral("## ‸ᵐTitle")},
        CaretMoveCase{"RightAtThePrefixEndHidesIt", QStringLiteral("## ‸ᵐTitle"), {right()},
                 QStringLiteral("## ‸Title")},
        CaretMoveCase{"RightInsideAShownPrefixStepsThroughIt", QStringLiteral("#‸ᵐ# Title"), {right()},
                 QStringLiteral("##‸ᵐ Title")},
        CaretMoveCase{"LeftAtAShownPrefixStartGoesToThePreviousBlock",
                 QStringLiteral("one\n\n‸ᵐ## Title"), {left()},
                 QStringLiteral("one‸ᵐⁱ\n\n## Title")},
        CaretMoveCase{"LeftAtTheNoteStartStays", QStringLiteral("‸one\n\ntwo"), {left()},
                 QStringLiteral("‸one\n\ntwo")},
        CaretMoveCase{"RightAtTheNoteEndStays", QStringLiteral("one\n\ntwo‸"), {right()},
                 QStringLiteral("one\n\ntwo‸")},
        CaretMoveCase{"RightAtABlockEndGoesToTheNextBlock", QStringLiteral("one‸\n\ntwo"), {right()},
                 QStringLiteral("one\n\n‸ᵐⁱtwo")},
        CaretMoveCase{"LeftAtABlockStartGoesToThePreviousBlockEnd", QStringLiteral("one\n\n‸two"),
                 {left()}, QStringLiteral("one‸ᵐⁱ\n\ntwo")},
        CaretMoveCase{"RightPastAnImagesMarkdownGoesToItsNextSibling",
                 QStringLiteral("![x](y.png)‸ᵐⁱ tail"), {right(), right()},
                 QStringLiteral("![x](y.png) ‸ᵐⁱtail")},
        CaretMoveCase{"RightStepsOverASurrogatePairAtOnce", QStringLiteral("a‸😀b"), {right()},
                 QStringLiteral("a😀‸b")}));

// In `one two` Forward from 0 and Backward from 7 both land at 4, the start of `two`. Where no
// word is left in the block the move goes on into the neighbouring one, and at the start of the
// note it stays. A shown heading prefix is passed in one step forward, but Backward from inside it
// does not stop at its start: it goes to the end of the block before.
INSTANTIATE_TEST_SUITE_P(
    Words, CaretMovementTest,
    ::testing::Values(
        CaretMoveCase{"ForwardLandsAtTheNextWordStart", QStringLiteral("‸one two"), {wordForward()},
                 QStringLiteral("one ‸two")},
        CaretMoveCase{"BackwardLandsAtTheWordStartBeforeTheCaret", QStringLiteral("one two‸"),
                 {wordBackward()}, QStringLiteral("one ‸two")},
        CaretMoveCase{"ForwardAfterTheLastWordGoesToTheNextBlock", QStringLiteral("one‸\n\ntwo"),
                 {wordForward()}, QStringLiteral("one\n\n‸ᵐⁱtwo")},
        CaretMoveCase{"BackwardAtTheNoteStartStays", QStringLiteral("‸one two"), {wordBackward()},
                 QStringLiteral("‸one two")},
        CaretMoveCase{"ForwardInAShownHeadingPrefixStepsThroughItsMarkdown",
                 QStringLiteral("‸ᵐ## Title"), {wordForward()}, QStringLiteral("## ‸ᵐTitle")},
        CaretMoveCase{"ForwardPastAShownHeadingPrefixHidesIt", QStringLiteral("## ‸ᵐTitle two"),
                 {wordForward()}, QStringLiteral("## Title ‸ᵐⁱtwo")},
        CaretMoveCase{"BackwardInAShownHeadingPrefixGoesToThePreviousBlock",
                 QStringLiteral("one\n\n#‸ᵐ# Title"), {wordBackward()},
                 QStringLiteral("one‸ᵐⁱ\n\n## Title")}));

// A selection is made only when both ends lie in the same node. When the step leads into a bold
// run or the next block, Shift changes nothing about the move: the caret arrives there and the
// expected text has no brackets.
INSTANTIATE_TEST_SUITE_P(
    Extension, CaretMovementTest,
    ::testing::Values(
        CaretMoveCase{"ShiftRightInsideOnePlainNodeExtends", QStringLiteral("a‸bc"), {right(true)},
                 QStringLiteral("a⟦ᵐb⟧ᵐc")},
        CaretMoveCase{"ShiftRightIntoAnotherNodeOnlyMovesTheCaret", QStringLiteral("a‸ⁱ**b**"),
                 {right(true)}, QStringLiteral("a*‸ᵐⁱ*b**")},
        CaretMoveCase{"ShiftRightIntoTheNextBlockOnlyMovesTheCaret", QStringLiteral("one‸\n\ntwo"),
                 {right(true)}, QStringLiteral("one\n\n‸ᵐⁱtwo")},
        CaretMoveCase{"ShiftWordForwardExtends", QStringLiteral("‸one two"), {wordForward(true)},
                 QStringLiteral("⟦ᵐone ⟧ᵐtwo")}));

// Places the caret on a node by hand, where a marker would name another node at the same place.
void placeCaret(MkCommandCase &note, const DocumentPosition &position)
{
    // A position is a node and an offset inside it, so the end of one run and the start of the
    // next stay distinct even though they share one place in the text.
    note.editor().documentViewModel().setCaretPositionAtPositionSilently(position);
}

// Counts text nodes in reading order from the note's first block, which is 0. The result is null
// when that block is not a text node or the note has fewer nodes, so callers check it before use.
std::shared_ptr<MkTextNode> textNodeAt(MkCommandCase &note, int index)
{
    const MkDocumentView &view = note.editor().documentView();
    std::shared_ptr<MkTextNode> node =
        std::dynamic_pointer_cast<MkTextNode>(firstTopBlockNodeIn(*note.document().root()));
    // The test of `node` ends the walk when there is no next node, before it would be
    // dereferenced.
    for (int step = 0; step < index && node; ++step) {
        node = view.nextScopedTextNode(*node);
    }
    return node;
}

TEST(CaretMovementCommandTest, LeftAtTheStartOfTheRunAfterABoldRunEntersItBeforeItsEnd)
{
    MkCommandCase note(QStringLiteral("**b**‸ⁱc"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(textNodeAt(note, 0));
    ASSERT_TRUE(block);
    // The bold run and the plain `c`. Checked as a precondition, since the next line takes child
    // 1.
    ASSERT_EQ(block->childCount(), 2);
    // Offset 0 of `c` is the same place in the text as the end of the bold run, so the node has to
    // be named.
    placeCaret(note, DocumentPosition(block->childAt(1), TextNodePosition(0)));
    note.run(*left());
    // One Left goes back one source character, which lies between the closing asterisks and so
    // belongs to the bold run.
    EXPECT_EQ(note.marked(), QStringLiteral("**b*‸ᵐⁱ*c"));
}

TEST(CaretMovementCommandTest, CrossesTableCellsAtTheirEdges)
{
    MkCommandCase note(QStringLiteral("‸before\n\n| ab | cd |\n| --- | --- |\n| e | f |"));
    // Node 0 is the paragraph before the table, so 1 and 2 are the header's two cells; the checks
    // on their text below make sure of it.
    const std::shared_ptr<MkTextNode> first = textNodeAt(note, 1);
    const std::shared_ptr<MkTextNode> second = textNodeAt(note, 2);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->text(), QStringLiteral("ab"));
    ASSERT_EQ(second->text(), QStringLiteral("cd"));
    const MkDocumentRootNodeViewModel &root = note.editor().documentViewModel().rootNodeViewModel();
    // Reads the caret anew at each call and gives the cell's text with the offset in that cell, so
    // one comparison covers both which cell and where in it.
    const auto caretText = [&]() {
        const DocumentPosition caret = *root.caretPosition();
        // The caret may be on a run inside the cell, so its enclosing block is looked up first and
        // the offset is worked out for the whole cell.
        const std::shared_ptr<MkRichTextNode> cell = richTextBlockOfNode(caret.node());
        if (!cell) {
            // An offset of -1 matches none of the expected pairs, so a caret outside a rich text
            // block fails the comparison.
            return std::make_pair(QString(), qsizetype(-1));
        }
        return std::make_pair(cell->text(),
                              blockContentOffsetForPosition(note.editor().documentView(), *cell,
                                                            caret, caret.offset()));
    };

    // From the start of `cd` Left has to reach the end of `ab`, offset 2, without stopping between
    // the cells.
    placeCaret(note, DocumentPosition(second, TextNodePosition(0)));
    note.run(*left());
    EXPECT_EQ(caretText(), std::make_pair(QStringLiteral("ab"), qsizetype(2)));

    // Goes on from where Left ended, so it also shows that one Right undoes the crossing.
    note.run(*right());
    EXPECT_EQ(caretText(), std::make_pair(QStringLiteral("cd"), qsizetype(0)));
}

// The paragraphs around the fragment matter: without them the caret would stay simply because the
// note ends there. Each line runs a character move and a word move, and neither may enter the
// context.
TEST(CaretMovementCommandTest, MovesStayInsideTheScope)
{
    MkCommandCaseOptions options;
    options.leadingContext = QStringLiteral("before\n\n");
    options.trailingContext = QStringLiteral("\n\nafter");
    runCase(QStringLiteral("one‸"), {right(), wordForward()}, QStringLiteral("one‸"), options);
    runCase(QStringLiteral("‸one"), {left(), wordBackward()}, QStringLiteral("‸one"), options);
}

TEST(CaretMovementCommandTest, NoCaretDoesNothing)
{
    MkCommandCase note(QStringLiteral("one two"));
    // Cleared by hand, so the test does not depend on where a note without a marker puts its
    // caret.
    note.editor().documentViewModel().rootNodeViewModel().setCaretPosition(std::nullopt);
    for (const auto &command : MkCommandList{right(), left(), wordForward(), wordBackward(), up(),
                                             down(), lineBoundary(CaretLineBoundary::end)}) {
        // All run on one note in turn, with the check after each, so a command that sets a caret
        // of its own is found at its own step.
        note.run(*command);
        EXPECT_FALSE(note.editor().documentViewModel().rootNodeViewModel().caretPosition());
    }
}

} // namespace
