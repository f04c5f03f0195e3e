/*
 * Runs DeleteTextCommand from a caret given as a block number and content offset instead of a mark
 * in the text, then compares the exported markdown and the undo history. The caret has to be
 * placed before the command is executed, since the command itself carries only a direction. The
 * last two tests hold on to a node or its id across the deletion, to show that the edit changes it
 * in place.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"

#include "../mk_command_test_editor.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

#include <gtest/gtest.h>

namespace {

struct CommandDeletionCase
{
    const char *name;
    const char *markdown;
    // Zero-based index of the top block, so 1 in "one\n\ntwo" is "two".
    int block;
    // Counts UTF-16 units of the content without markers. In "a **bold**" offset 4 is after "bo",
    // and the emoji after "x" fills units 1 and 2, so its end is 3.
    qsizetype contentOffset;
    DeleteDirection direction;
    const char *after;
};

class DeleteTextCommandTest : public ::testing::TestWithParam<CommandDeletionCase>
{
};

TEST_P(DeleteTextCommandTest, DeletesAndUndoesToTheOriginal)
{
    const CommandDeletionCase &deletion = GetParam();
    MkCommandTestEditor note(QString::fromUtf8(deletion.markdown));
    note.placeCaret(
        DocumentPosition(note.topBlock(deletion.block), TextNodePosition(deletion.contentOffset)));
    note.editor->execute(DeleteTextCommand(deletion.direction));
    EXPECT_EQ(note.exported(), QString::fromUtf8(deletion.after));
    // The string_view makes this a comparison of characters and not of pointers. A key that
    // changes nothing must not leave an undo step either.
    const bool changed = deletion.after != std::string_view(deletion.markdown);
    EXPECT_EQ(note.editor->canUndo(), changed);
    while (note.editor->undo()) {
    }
    EXPECT_EQ(note.exported(), QString::fromUtf8(deletion.markdown));
}

// The two joins reach the same text from either side of the gap. The heading that starts the note
// is the one case whose text stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTextCommandTest,
    ::testing::Values(
        CommandDeletionCase{"Backward", "ones", 0, 4, DeleteDirection::backward, "one"},
        CommandDeletionCase{"Forward", "one", 0, 0, DeleteDirection::forward, "ne"},
        CommandDeletionCase{"ForwardAtEndJoins", "one\n\ntwo", 0, 3, DeleteDirection::forward, "onetwo"},
        CommandDeletionCase{"BackwardAtStartJoins", "one\n\ntwo", 1, 0, DeleteDirection::backward,
                     "onetwo"},
        CommandDeletionCase{"SurrogatePair", "x\xF0\x9F\x98\x80", 0, 3, DeleteDirection::backward, "x"},
        CommandDeletionCase{"InsideBold", "a **bold**", 0, 4, DeleteDirection::backward, "a **bld**"},
        CommandDeletionCase{"WordBackward", "alpha beta", 0, 10, DeleteDirection::wordBackward,
                     "alpha "},
        CommandDeletionCase{"WordBackwardKeepsFormatting", "**alpha** beta", 0, 10,
                     DeleteDirection::wordBackward, "**alpha** "},
        CommandDeletionCase{"HeadingStartingTheNote", "## a", 0, 0, DeleteDirection::backward, "## a"}),
    [](const ::testing::TestParamInfo<CommandDeletionCase> &info) { return info.param.name; });

TEST(DeleteTextCommand, RemovingTheBlankOfAHeadingPrefixMakesABodyParagraph)
{
    MkCommandTestEditor note(QStringLiteral("## a"));
    const auto heading = std::dynamic_pointer_cast<MkParagraphNode>(note.topBlock(0));
    // Offset 3 counts the prefix of "## a" as well, so the caret is just behind the blank. Without
    // that blank, "##a" is no longer a heading.
    note.placeCaret(DocumentPosition::inlineMarkdown(heading, 3));
    note.editor->execute(DeleteTextCommand(DeleteDirection::backward));
    EXPECT_FALSE(heading->headingLevel());
    EXPECT_EQ(heading->text(), QStringLiteral("##a"));
}

TEST(DeleteTextCommand, PlainBackspaceKeepsTheRunAndItsSyntaxIndex)
{
    MkCommandTestEditor note(QStringLiteral("a **bold** c"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(note.topBlock(0));
    // The children are "a ", the bold run and " c", so index 1 is the bold run.
    const QString boldId = block->childAt(1)->id();
    // Offset 5 is after "bol", so Backspace takes the "l" and leaves "bod".
    note.placeCaret(DocumentPosition(block, TextNodePosition(5)));
    note.editor->execute(DeleteTextCommand(DeleteDirection::backward));
    // An unchanged id shows that the run was edited and not replaced by a newly parsed one.
    EXPECT_EQ(block->childAt(1)->id(), boldId);
    EXPECT_EQ(block->text(), QStringLiteral("a bod c"));
}

} // namespace
