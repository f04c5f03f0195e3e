/*
 * Types text into notes built from Markdown by sending InsertTextCommand to a real editor, then
 * checks the exported Markdown, node ids, caret and undo history. The parameterized cases place
 * the caret at a block and a content offset, send one command per character, compare the export
 * and undo back to the source. The separate tests keep a pointer to the block across the command,
 * so they also show that the edit changes the existing nodes in place.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"

#include "../mk_command_test_editor.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

#include <gtest/gtest.h>

namespace {

struct TypingCase
{
    const char *name;
    const char *markdown;
    int block;
    // Counts shown characters, not Markdown ones: in "a **bold**" offset 4 lies after "a bo", so
    // typing "x" gives "a **boxld**".
    qsizetype contentOffset;
    const char *typed;
    const char *after;
};

class InsertTextCommandTest : public ::testing::TestWithParam<TypingCase>
{
};

TEST_P(InsertTextCommandTest, TypesIntoTheBlockAndUndoesToTheOriginal)
{
    const TypingCase &typing = GetParam();
    MkCommandTestEditor note(QString::fromUtf8(typing.markdown));
    const MkNode::Ptr block = note.topBlock(typing.block);
    MkNode::Ptr target = block;
    // The text of a code block or a list sits in a child node, so the caret goes to the code
    // block's child 1 or to the list's first item.
    if (std::dynamic_pointer_cast<MkCodeBlockNode>(block)) {
        target = block->childAt(1);
    } else if (std::dynamic_pointer_cast<MkListNode>(block)) {
        target = block->childAt(0);
    }
    note.placeCaret(DocumentPosition(target, TextNodePosition(typing.contentOffset)));
    for (const QChar character : QString::fromUtf8(typing.typed)) {
        note.editor->execute(InsertTextCommand(QString(character)));
    }
    EXPECT_EQ(note.exported(), QString::fromUtf8(typing.after));
    // Keystrokes may share an undo step, so the loop undoes until nothing is left instead of
    // counting one step per character.
    while (note.editor->undo()) {
    }
    EXPECT_EQ(note.exported(), QString::fromUtf8(typing.markdown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertTextCommandTest,
    ::testing::Values(
        TypingCase{"PlainEnd", "one", 0, 3, "s", "ones"},
        TypingCase{"InsideBold", "a **bold**", 0, 4, "x", "a **boxld**"},
        TypingCase{"EmphasisCompletes", "a b", 0, 3, "*c*", "a b*c*"},
        TypingCase{"ListItem", "- item\n- two", 0, 4, "s", "- items\n- two"},
        TypingCase{"CodeBody", "```\ncode\n```", 0, 4, "x", "```\ncodex\n```"},
        TypingCase{"SecondBlock", "one\n\ntwo", 1, 0, "new ", "one\n\nnew two"}),
    [](const ::testing::TestParamInfo<TypingCase> &info) { return info.param.name; });

TEST(InsertTextCommand, PlainTypingKeepsTheRunAndMovesTheCaretPastTheText)
{
    MkCommandTestEditor note(QStringLiteral("a **bold** c"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(note.topBlock(0));
    const QString boldId = block->childAt(1)->id();
    note.placeCaret(DocumentPosition(block, TextNodePosition(4)));
    note.editor->execute(InsertTextCommand(QStringLiteral("x")));
    ASSERT_EQ(block->childCount(), 3);
    EXPECT_EQ(block->childAt(1)->id(), boldId);
    EXPECT_EQ(block->text(), QStringLiteral("a boxld c"));
    const std::optional<DocumentPosition> caret = note.caret();
    ASSERT_TRUE(caret);
    // The caret isn't placed again here, so "y" lands between "x" and "l" only if the first
    // command moved the caret past its own text.
    note.editor->execute(InsertTextCommand(QStringLiteral("y")));
    EXPECT_EQ(block->text(), QStringLiteral("a boxyld c"));
}

TEST(InsertTextCommand, CompletedEmphasisIsParsedIntoAnItalicRun)
{
    MkCommandTestEditor note(QStringLiteral("a b"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(note.topBlock(0));
    note.placeCaret(DocumentPosition(block, TextNodePosition(3)));
    for (const QString &typed : {QStringLiteral("*"), QStringLiteral("c"), QStringLiteral("*")}) {
        note.editor->execute(InsertTextCommand(typed));
    }
    ASSERT_GE(block->childCount(), 2);
    // The italic run is looked up as the last child because the plain text before it may be split
    // into more than one node.
    const auto italic = std::dynamic_pointer_cast<MkInlineTextNode>(block->children().last());
    ASSERT_TRUE(italic);
    EXPECT_TRUE(italic->isItalic());
    EXPECT_EQ(italic->text(), QStringLiteral("c"));
    EXPECT_EQ(block->text(), QStringLiteral("a bc"));
}

TEST(InsertTextCommand, TypingIntoAHeadingPrefixChangesTheLevelAndKeepsTheInlineNodes)
{
    MkCommandTestEditor note(QStringLiteral("## a"));
    const auto heading = std::dynamic_pointer_cast<MkParagraphNode>(note.topBlock(0));
    const QString runId = heading->childAt(0)->id();
    // Markdown offset 1 lies between the two hashes of "## a". A content offset could not name
    // that place, since it counts from the heading's shown text.
    note.placeCaret(DocumentPosition(heading, TextNodePosition(1), MkPositionAffinity::downstream,
                                     OffsetSpace::markdown));
    note.editor->execute(InsertTextCommand(QStringLiteral("#")));
    EXPECT_EQ(heading->headingLevel(), 3);
    EXPECT_EQ(heading->childAt(0)->id(), runId);
    EXPECT_EQ(note.exported(), QStringLiteral("### a"));
}

TEST(InsertTextCommand, WithoutACaretNothingChanges)
{
    MkCommandTestEditor note(QStringLiteral("one"));
    // With no caret there is no place to insert, so the command must leave the text, the undo
    // stack and the revision as they were.
    note.editor->documentViewModel().rootNodeViewModel().setCaretPosition(std::nullopt);
    note.editor->execute(InsertTextCommand(QStringLiteral("x")));
    EXPECT_EQ(note.exported(), QStringLiteral("one"));
    EXPECT_FALSE(note.editor->canUndo());
    EXPECT_EQ(note.editor->revision(), 0);
}

} // namespace
