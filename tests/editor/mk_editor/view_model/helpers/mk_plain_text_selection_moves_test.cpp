/*
 * Exercises two selection commands on notes made of short markdown. Moving takes the selected
 * slice of a plain text block to another offset in that block, and must leave the caret behind the
 * slice and be undone in one step. Extending stretches a selection within one plain block and
 * otherwise just places the caret. Both decline formatted blocks.
 */
#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"

#include "mk_selection_test_note.h"

#include <gtest/gtest.h>

namespace {

struct SelectionMoveCase
{
    const char *name;
    // Counted in the text as it was before the slice is taken out, so a target behind the slice
    // shifts left by the slice's length.
    qsizetype target;
    const char *after;
    qsizetype caret;
};

class MovePlainTextSelectionTest : public testing::TestWithParam<SelectionMoveCase>
{
};

TEST_P(MovePlainTextSelectionTest, MovesTheSliceAndTheCaret)
{
    const SelectionMoveCase &move = GetParam();
    MkSelectionTestNote note(QStringLiteral("abcdef"));
    const MkNode::Ptr paragraph = note.topBlock(0);
    // Selects "bc", a slice of length 2.
    note.select(mkContentPosition(paragraph, 1), mkContentPosition(paragraph, 3));

    EXPECT_TRUE(note.run(
        [&](MkDocumentView &view) { return movePlainTextSelection(view, move.target); }));

    EXPECT_EQ(note.exported(), QString::fromUtf8(move.after));
    ASSERT_TRUE(note.caret());
    EXPECT_EQ(note.caret()->node(), paragraph);
    EXPECT_EQ(note.caret()->offset(), move.caret);
    // A single undo must restore the text, so removal and insertion belong to one step.
    EXPECT_TRUE(note.editor->undo());
    EXPECT_EQ(note.exported(), QStringLiteral("abcdef"));
}

// For target 5, removing "bc" leaves "adef" and shifts the target to 3; inserting there gives
// "adebcf" with the caret at 3 + 2 = 5. Target 99 is limited to the text length 6, which becomes 4
// after the removal.
INSTANTIATE_TEST_SUITE_P(Cases, MovePlainTextSelectionTest,
                         testing::Values(SelectionMoveCase{"After", 5, "adebcf", 5},
                                         SelectionMoveCase{"Before", 0, "bcadef", 2},
                                         SelectionMoveCase{"PastTheEndClamped", 99, "adefbc", 6}),
                         [](const testing::TestParamInfo<SelectionMoveCase> &info) {
                             return info.param.name;
                         });

TEST(MovePlainTextSelectionEdgeTest, ATargetInsideTheSelectionChangesNothing)
{
    MkSelectionTestNote note(QStringLiteral("abcdef"));
    const MkNode::Ptr paragraph = note.topBlock(0);
    note.select(mkContentPosition(paragraph, 1), mkContentPosition(paragraph, 3));
    const int revision = note.editor->revision();

    // Both edges count as inside: dropping "bc" at 1 or 3 would give the same text.
    for (const qsizetype target : {1, 2, 3}) {
        EXPECT_FALSE(note.run(
            [&](MkDocumentView &view) { return movePlainTextSelection(view, target); }))
            << target;
    }
    EXPECT_EQ(note.exported(), QStringLiteral("abcdef"));
    // An unchanged revision shows that no empty edit was recorded.
    EXPECT_EQ(note.editor->revision(), revision);
    EXPECT_FALSE(note.editor->canUndo());
}

TEST(MovePlainTextSelectionEdgeTest, FormattedTextIsNotMoved)
{
    MkSelectionTestNote note(QStringLiteral("ab **cd** ef"));
    const MkNode::Ptr paragraph = note.topBlock(0);
    note.select(mkContentPosition(paragraph, 0), mkContentPosition(paragraph, 2));

    // The content is "ab cd ef", so the slice and target 6 both lie in unformatted parts. The bold
    // run elsewhere in the block is enough to refuse the move.
    EXPECT_FALSE(
        note.run([](MkDocumentView &view) { return movePlainTextSelection(view, 6); }));
    EXPECT_EQ(note.exported(), QStringLiteral("ab **cd** ef"));
}

TEST(MoveOrExtendSingleTextSelectionTest, ExtendsWithinOnePlainNodeAndMovesElsewhere)
{
    MkSelectionTestNote note(QStringLiteral("abcdef\n\nghi\n\nab **cd**"));
    const MkNode::Ptr first = note.topBlock(0);
    const MkNode::Ptr second = note.topBlock(1);
    const MkNode::Ptr formatted = note.topBlock(2);
    note.placeCaret(mkContentPosition(first, 1));
    const MkDocumentViewModel &viewModel = note.editor->documentViewModel();

    // The caret at 1 becomes the base and the new position the extent.
    moveOrExtendSingleTextSelection(note.view(), mkContentPosition(first, 4), true);
    ASSERT_TRUE(viewModel.selection());
    EXPECT_EQ(viewModel.selection()->base().offset(), 1);
    EXPECT_EQ(viewModel.selection()->extent().offset(), 4);

    // Extending further keeps the base.
    moveOrExtendSingleTextSelection(note.view(), mkContentPosition(first, 6), true);
    EXPECT_EQ(viewModel.selection()->base().offset(), 1);
    EXPECT_EQ(viewModel.selection()->extent().offset(), 6);

    // Another node: the caret moves there.
    note.editor->documentViewModel().realizeTopBlock(second);
    moveOrExtendSingleTextSelection(note.view(), mkContentPosition(second, 2), true);
    ASSERT_TRUE(viewModel.selection());
    EXPECT_TRUE(viewModel.selection()->isCollapsed());
    EXPECT_EQ(note.caret()->node(), second);
    EXPECT_EQ(note.caret()->offset(), 2);

    // Without extending the caret moves within the node too.
    moveOrExtendSingleTextSelection(note.view(), mkContentPosition(second, 0), false);
    EXPECT_TRUE(viewModel.selection()->isCollapsed());
    EXPECT_EQ(note.caret()->offset(), 0);

    // A formatted node is not extended over.
    note.placeCaret(mkContentPosition(formatted, 0));
    // Extending was requested, yet the selection stays collapsed because the block contains bold
    // text.
    moveOrExtendSingleTextSelection(note.view(), mkContentPosition(formatted, 2), true);
    EXPECT_TRUE(viewModel.selection()->isCollapsed());
    EXPECT_EQ(note.caret()->node(), formatted);
}

} // namespace
