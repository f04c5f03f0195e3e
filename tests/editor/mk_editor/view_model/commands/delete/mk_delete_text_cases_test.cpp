/*
 * Checks DeleteTextCommand on whole notes written as markdown with a caret mark. A case spells its
 * keystrokes as a string, keysToCommands turns that into a command list, and runCase takes the
 * text before, the commands and the expected text after. The table and merge tests drive an
 * MkCommandCase themselves, because they also need the caret's cell or the number of undo steps.
 * The last test calls deletePlainRichTextRange on a node directly, with no command or caret
 * involved.
 */
#include "../mk_command_harness.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_rich_text.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr char kBackspace = '<';
constexpr char kDelete = '>';
constexpr char kWordBackspace = '^';

struct DeletionCase
{
    const char *name;
    // Markdown with ‸ where the caret starts.
    const char *before;
    // One key per character: < Backspace, > Delete, ^ the word-deleting Backspace.
    const char *keys;
    // Expected markdown with the caret mark in its final place. The raised letters that follow the
    // mark in some cases are part of the expected string.
    const char *after;
};

// Gives one command per character, in order, so "<<" is two separate presses and the second acts
// on what the first left behind. An empty string gives an empty list.
MkCommandList keysToCommands(const char *keys)
{
    MkCommandList commands;
    for (const char *key = keys; *key; ++key) {
        // Any character other than < and > falls through to wordBackward, which is how ^ gets its
        // meaning.
        const DeleteDirection direction = *key == kBackspace ? DeleteDirection::backward
            : *key == kDelete                                ? DeleteDirection::forward
                                                             : DeleteDirection::wordBackward;
        commands.append(mkCommand<DeleteTextCommand>(direction));
    }
    return commands;
}

class DeletionCaseTest : public ::testing::TestWithParam<DeletionCase>
{
};

TEST_P(DeletionCaseTest, DeletesAndUndoesToTheOriginal)
{
    const DeletionCase &deletion = GetParam();
    // The literals hold caret marks, emoji and accents, so both texts are decoded as UTF-8.
    runCase(QString::fromUtf8(deletion.before), keysToCommands(deletion.keys),
            QString::fromUtf8(deletion.after));
}

// Shared by the four instantiations of this suite. googletest builds the test name from the
// result, so a case name may hold only letters, digits and underscores and must be unique within
// its instantiation.
std::string caseName(const ::testing::TestParamInfo<DeletionCase> &info)
{
    return info.param.name;
}

// The first press beside bold, a link or math keeps every character and only changes the caret
// mark: "<" after "a **b**" leaves the text alone, while "<<" also takes one asterisk and leaves
// "a **b*". An image has no such stage and goes whole on one press. The two grapheme cases expect
// one press to remove everything the reader sees as one character: the thumb with its skin tone is
// two code points in four UTF-16 units, and "e" with U+0301 is two units.
INSTANTIATE_TEST_SUITE_P(
    InsideBlocks, DeletionCaseTest,
    ::testing::Values(
        DeletionCase{"BackspaceAfterBoldRevealsItsClosingMarker", "a **b**‸ c", "<",
                     "a **b**‸ᵐⁱ c"},
        DeletionCase{"SecondBackspaceDeletesOneMarkerAndParsesAgain", "a **b**‸ c", "<<",
                     "a **b*‸ᵐⁱ c"},
        DeletionCase{"DeleteBeforeLinkRevealsItsOpeningBracket", "a ‸[l](x) c", ">",
                     "a ‸ᵐⁱ[l](x) c"},
        DeletionCase{"DeletingTheOnlyBoldCharacterParsesTheMarkersAgain", "a **b‸ᵐⁱ** c", "<",
                     "a **‸ᵐⁱ** c"},
        DeletionCase{"BackspaceAfterImageRemovesIt", "a ![i](p.png)‸ c", "<", "a ‸ᵐⁱ c"},
        DeletionCase{"DeleteBeforeImageRemovesIt", "a ‸![i](p.png) c", ">", "a ‸ᵐⁱ c"},
        DeletionCase{"BackspaceAfterMathRevealsItsClosingDollar", "a $x$‸ c", "<",
                     "a $x$‸ᵐⁱ c"},
        DeletionCase{"DeleteBeforeMathRevealsItsOpeningDollar", "a ‸$x$ c", ">",
                     "a ‸ᵐⁱ$x$ c"},
        DeletionCase{"LastCharacterOfARunGoesWithTheRun", "**a**b‸", "<", "**a**‸ᵐⁱ"},
        DeletionCase{"PlainBackspaceInsideText", "one‸ two", "<", "on‸ⁱ two"},
        DeletionCase{"PlainDeleteInsideText", "o‸ne", ">", "o‸ⁱe"},
        DeletionCase{"BackspaceInRevealedBoldText", "**bo‸ᵐⁱld**", "<", "**b‸ᵐⁱld**"},
        DeletionCase{"GraphemeWithSkinTone", "a👍🏽‸", "<", "a‸ⁱ"},
        DeletionCase{"GraphemeWithCombiningAccent", "xe\u0301‸", "<", "x‸ⁱ"}),
    caseName);

// Backspace at the start of a block peels off one layer per press: a nested item outdents, "> > a"
// becomes "> a", and a task item loses its box but stays an item. A later item or quoted paragraph
// joins its neighbour, while a first one leaves the list or quote. A rule or table of contents
// above is removed, but a code block above only receives the caret. In headings, losing the blank
// after "##" gives body text "##Title", and losing one "#" of "##" leaves a level one heading.
INSTANTIATE_TEST_SUITE_P(
    BlockStarts, DeletionCaseTest,
    ::testing::Values(
        DeletionCase{"DeeperItemOutdents", "- a\n  - ‸b", "<", "- a\n- ‸b"},
        DeletionCase{"TaskItemLosesItsBox", "- a\n- [ ] ‸b", "<", "- a\n- ‸b"},
        DeletionCase{"FirstItemBecomesAParagraphBeforeTheList", "- ‸a\n- b", "<",
                     "‸a\n\n- b"},
        DeletionCase{"OneItemListDisappears", "- ‸a", "<", "‸a"},
        DeletionCase{"OrderedItemJoinsThePreviousItem", "1. a\n2. ‸b", "<", "1. a‸ᵐⁱb"},
        DeletionCase{"ItemAfterARuleJoinsItsPreviousItem", "---\n\n- a\n- ‸b", "<",
                     "---\n\n- a‸ᵐⁱb"},
        DeletionCase{"LaterQuotedParagraphJoinsItsNeighbour",
                     "| t |\n| --- |\n| c |\n\n> a\n>\n> ‸b", "<",
                     "| t |\n| --- |\n| c |\n\n> a‸ᵐⁱb"},
        DeletionCase{"FirstQuotedParagraphLeavesTheQuote", "> ‸a", "<", "‸a"},
        DeletionCase{"FirstQuotedParagraphStepsOutOneLevel", "> > ‸a", "<", "> ‸a"},
        DeletionCase{"RuleBeforeTheParagraphGoes", "x\n\n---\n\n‸a", "<", "x\n\n‸a"},
        DeletionCase{"TableOfContentsBeforeTheParagraphGoes", "x\n\n[TOC]\n\n‸a", "<",
                     "x\n\n‸a"},
        DeletionCase{"ParagraphAfterCodeGoesToTheBodyEnd", "```\ncode\n```\n\n‸a", "<",
                     "```\ncode‸\n```\n\na"},
        DeletionCase{"CodeBodyStartingTheNoteGetsAParagraphAbove", "```\n‸code\n```", "<",
                     "‸\n\n```\ncode\n```"},
        DeletionCase{"ParagraphJoinsThePreviousParagraph", "one\n\n‸two", "<", "one‸ᵐⁱtwo"},
        DeletionCase{"BackspaceBehindAHeadingPrefixMakesBodyText", "## ‸ᵐTitle", "<",
                     "##‸Title"},
        DeletionCase{"BackspaceInAShownPrefixLowersTheLevel", "##‸ᵐ Title", "<", "#‸ᵐ Title"},
        DeletionCase{"DeleteInAShownPrefixLowersTheLevel", "#‸ᵐ# Title", ">", "#‸ᵐ Title"},
        DeletionCase{"FirstQuotedParagraphLeavesBeforeTheRest", "> ‸a\n>\n> b", "<",
                     "‸a\n\n> b"}),
    caseName);

// Delete at the end of a paragraph mirrors Backspace at the start of the next one. Before a code
// block it only moves the caret to the start of the body, so the text is the same before and
// after.
INSTANTIATE_TEST_SUITE_P(
    BlockEnds, DeletionCaseTest,
    ::testing::Values(
        DeletionCase{"DeleteBeforeACodeBlockGoesIntoItsBody", "a‸\n\n```\ncode\n```", ">",
                     "a\n\n```\n‸code\n```"},
        DeletionCase{"DeleteJoinsTheNextParagraph", "one‸\n\ntwo", ">", "one‸ᵐⁱtwo"}),
    caseName);

// A word deletion from the end of "one two three" takes "three" and keeps the blank before it. At
// a block start it joins the blocks and takes no word. Inside code it takes a single character, so
// "ab cd" becomes "ab c". Delete at the end of a code body changes nothing, even though a
// paragraph follows.
INSTANTIATE_TEST_SUITE_P(
    Words, DeletionCaseTest,
    ::testing::Values(
        DeletionCase{"WordBackspaceKeepsTheBlankBefore", "one two three‸", "^", "one two ‸"},
        DeletionCase{"WordBackspaceAtBlockStartJoins", "one\n\n‸two", "^", "one‸ᵐⁱtwo"},
        DeletionCase{"DeleteInCodeDeletesOneCharacter", "```\na‸bc\n```", ">",
                     "```\na‸c\n```"},
        DeletionCase{"DeleteAtTheEndOfCodeDoesNothing", "```\nab‸\n```\n\nx", ">",
                     "```\nab‸\n```\n\nx"},
        DeletionCase{"WordBackspaceInCodeDeletesOneCharacter", "```\nab cd‸\n```", "^",
                     "```\nab c‸\n```"}),
    caseName);

// Table cells hold no written span of their own, so these cases read the caret directly.
struct TableCase
{
    const char *name;
    // Holds either the usual ‸ outside the table or an @ marker next to a cell's word.
    const char *before;
    const char *keys;
    // Plain markdown without a caret mark, since the caret is checked through the two fields
    // below.
    const char *after;
    // Where the caret ends: in the cell with this text, at this offset; none when it stays in
    // the paragraph.
    const char *caretCellText;
    // Compared only when caretCellText is set; the case without a cell passes 0.
    qsizetype caretOffset;
};

class TableDeletionTest : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(TableDeletionTest, MovesIntoTheTableOrLeavesIt)
{
    const TableCase &table = GetParam();
    QString before = QString::fromUtf8(table.before);
    // "@x" puts the caret at the start of the cell holding "x", "x@" at its end.
    std::optional<std::pair<QString, bool>> cellCaret;
    // The two alternatives tell the ends apart. "| c | @d |" fills group 1 with "d", and "| c@ | d
    // |" fills group 2 with "c".
    static const QRegularExpression cellMarker(QStringLiteral("@(\\w+)|(\\w+)@"));
    if (const QRegularExpressionMatch match = cellMarker.match(before); match.hasMatch()) {
        // The pair is the cell's text and whether the caret goes to its end. \w+ cannot match an
        // empty word, so an empty group 1 means that the second alternative matched.
        cellCaret = match.captured(1).isEmpty() ? std::pair(match.captured(2), true)
                                                : std::pair(match.captured(1), false);
        // The marker is replaced by the bare word before the note is built, so that no @ ends up
        // in the document.
        before.replace(match.capturedStart(), match.capturedLength(), cellCaret->first);
    }
    MkCommandCase note(before);
    // Read back from the note and not copied from the input, which may still contain a caret mark.
    const QString original = note.text();
    if (cellCaret) {
        // The cell is looked up by its text, so a case that uses a marker needs cells with
        // different texts.
        const auto cell = mkTableCellWithText(note.document(), cellCaret->first);
        ASSERT_TRUE(cell);
        note.editor().documentViewModel().setCaretPositionAtPositionSilently(DocumentPosition(
            cell, TextNodePosition(cellCaret->second ? cell->text().size() : 0)));
    }
    for (const auto &command : keysToCommands(table.keys)) {
        note.run(*command);
    }
    EXPECT_EQ(note.text(), QString::fromUtf8(table.after));
    const auto caret = note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    if (table.caretCellText) {
        // The caret's node is resolved to the rich text block around it before the kind and text
        // are compared, so the check does not depend on the caret pointing at the cell itself.
        const auto cell = richTextBlockOfNode(caret->node());
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->nodeKind(), MkNodeKind::TableCell);
        EXPECT_EQ(cell->text(), QString::fromUtf8(table.caretCellText));
        // The caret's own offset is converted through the view into an offset in the cell's
        // content. For the cell "d", 0 is before the letter and 1 is after it.
        EXPECT_EQ(blockContentOffsetForPosition(note.editor().documentView(), *cell, *caret,
                                                caret->offset()),
                  table.caretOffset);
    } else {
        EXPECT_NE(richTextBlockOfNode(caret->node())->nodeKind(), MkNodeKind::TableCell);
    }
    // The loop has no body because undo() does the work and returns false once no step is left.
    // Cases that only move the caret pass through here too and must end with the same text.
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), original);
}

// Expected text of the cases that end with nothing but the table.
constexpr const char *kCaseTable = "| t | u |\n| --- | --- |\n| c | d |";

// Backspace after the table puts the caret at the end of the last cell, "d" at offset 1, and
// removes the paragraph only if it is blank. A heading keeps both its text and the caret. At a
// cell's edge no text is deleted: Backspace before "d" goes to the end of "c", and Delete after
// "c" goes to the start of "d".
INSTANTIATE_TEST_SUITE_P(
    Cases, TableDeletionTest,
    ::testing::Values(
        TableCase{"BlankParagraphAfterTableGoes", "| t | u |\n| --- | --- |\n| c | d |\n\n‸",
                  "<", kCaseTable, "d", 1},
        TableCase{"NonBlankParagraphAfterTableStays",
                  "| t | u |\n| --- | --- |\n| c | d |\n\n‸a", "<",
                  "| t | u |\n| --- | --- |\n| c | d |\n\na", "d", 1},
        TableCase{"HeadingAfterTableDoesNothing", "| t | u |\n| --- | --- |\n| c | d |\n\n# ‸a",
                  "<", "| t | u |\n| --- | --- |\n| c | d |\n\n# a", nullptr, 0},
        TableCase{"DeleteBeforeATableGoesToItsFirstCell",
                  "a‸\n\n| t | u |\n| --- | --- |\n| c | d |", ">",
                  "a\n\n| t | u |\n| --- | --- |\n| c | d |", "t", 0},
        TableCase{"CellStartOnlyMovesTheCaret", "| t | u |\n| --- | --- |\n| c | @d |", "<",
                  kCaseTable, "c", 1},
        TableCase{"CellEndOnlyMovesTheCaret", "| t | u |\n| --- | --- |\n| c@ | d |", ">",
                  kCaseTable, "d", 0}),
    [](const ::testing::TestParamInfo<TableCase> &info) { return info.param.name; });

// Runs of Backspace or Delete keystrokes close together undo as one step; word deletions never
// merge.
struct MergeCase
{
    const char *name;
    const char *keys;
    // Number of undo() calls that must succeed before the history is empty.
    int undoSteps;
};

class DeletionMergeTest : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(DeletionMergeTest, KeystrokesWithinASecondMergeIntoOneStep)
{
    MkCommandCaseOptions options;
    // 999,000 microseconds are 0.999 seconds, just under the second in the test's name.
    options.manualClockStepMicroseconds = 999'000;
    // The caret stands inside a word so that both directions have text to take: "<<<" removes "o",
    // "f" and the blank, and ">>" removes "ur".
    MkCommandCase note(QStringLiteral("one two three fo‸ur"), options);
    for (const auto &command : keysToCommands(GetParam().keys)) {
        note.run(*command);
    }
    int steps = 0;
    // Each successful undo() is one step, so three merged Backspaces count as 1.
    while (note.editor().undo()) {
        ++steps;
    }
    EXPECT_EQ(steps, GetParam().undoSteps);
    EXPECT_EQ(note.text(), QStringLiteral("one two three four"));
}

// A change of direction also ends a run, which is why "<>" needs two steps.
INSTANTIATE_TEST_SUITE_P(Cases, DeletionMergeTest,
                         ::testing::Values(MergeCase{"Backspaces", "<<<", 1},
                                           MergeCase{"Deletes", ">>", 1},
                                           MergeCase{"WordBackspaces", "^^", 2},
                                           MergeCase{"BackspaceThenDelete", "<>", 2}),
                         [](const ::testing::TestParamInfo<MergeCase> &info) {
                             return info.param.name;
                         });

TEST(DeleteTextCommandPlainText, BackspaceAtALineStartJoinsTheLines)
{
    MkCommandCaseOptions options;
    options.plainText = true;
    // In plain text a single newline separates the lines, and Backspace at the start of the second
    // line removes just that character, leaving the caret between "one" and "two".
    runCase(QStringLiteral("one\n‸two"), keysToCommands("<"), QStringLiteral("one‸two"), options);
}

TEST(DeleteTextCommandSharedInstances, OnePerDirection)
{
    EXPECT_EQ(DeleteTextCommand::backward().direction(), DeleteDirection::backward);
    EXPECT_EQ(DeleteTextCommand::forward().direction(), DeleteDirection::forward);
    EXPECT_EQ(DeleteTextCommand::wordBackward().direction(), DeleteDirection::wordBackward);
    // Compares addresses: two calls must return the same object and not equal copies.
    EXPECT_EQ(&DeleteTextCommand::backward(), &DeleteTextCommand::backward());
}

TEST(DeleteTextCommandSelection, EveryDirectionDeletesTheSelection)
{
    for (const char *keys : {"<", ">", "^"}) {
        // Names the key in a failure message, since the three directions share one test.
        SCOPED_TRACE(keys);
        // Only the selected "bc" may go. The word deletion must not reach on to "a", nor Delete to
        // "d".
        runCase(QStringLiteral("a⟦bc⟧d"), keysToCommands(keys), QStringLiteral("a‸ᵐd"));
    }
}

// A range that covers only part of an image's one character leaves the image.
TEST(PlainRichTextRangeDeletion, PartOfAnImageLeavesIt)
{
    MkCommandCase note(QStringLiteral("ab![i](p.png)cd"));
    // The helper returns a general node, so the cast is checked before the block is dereferenced.
    auto block = std::dynamic_pointer_cast<MkRichTextNode>(
        firstTopBlockNodeIn(*note.document().root()));
    ASSERT_TRUE(block);
    const MkEditCodec &codec = *note.document().editCodec();
    deletePlainRichTextRange(*block, 1, 2, codec);
    EXPECT_EQ(block->text(), QStringLiteral("a\uFFFCcd"));
    deletePlainRichTextRange(*block, 2, 4, codec);
    EXPECT_EQ(block->text(), QStringLiteral("a\uFFFC"));
    deletePlainRichTextRange(*block, 0, 2, codec);
    EXPECT_EQ(block->text(), QString());
    // A block emptied of its text still keeps one child.
    EXPECT_EQ(block->childCount(), 1);
}

} // namespace
