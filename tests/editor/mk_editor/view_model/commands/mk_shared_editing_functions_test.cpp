/*
 * Calls editing functions that several commands share, each wrapped in a command so that it runs
 * with a live view and is recorded in the history. The callbacks change the document, hand the new
 * caret back through the view model or a captured variable, and the tests then check text, node
 * ids and undo. Three areas are covered: editing a heading's prefix, parsing only a changed part
 * of a block again, and merging paragraphs into a code block when a fence is closed.
 */
#include "mk_command_harness.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_code_fence_closure_commit.h"
#include "editor/mk_editor/view_model/commands/mk_heading_prefix_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs one shared function as a recorded command, so each case goes through the editor's
// transaction like the commands that call it.
class FunctionCaseCommand : public MkRecordedHistoryCommand
{
public:
    explicit FunctionCaseCommand(std::function<void(MkDocumentView &)> run) : m_run(std::move(run))
    {
    }

    void execute(MkDocumentView &view) const override { m_run(view); }

private:
    // Callbacks often capture the test's locals by reference, so the command must not outlive the
    // test that made it.
    std::function<void(MkDocumentView &)> m_run;
};

// Climbs from the caret's node, which may be an inline child, to the rich text block around it.
// Returns null when the view has no caret, so callers check the result.
std::shared_ptr<MkRichTextNode> caretBlock(MkDocumentView &view)
{
    const auto caret = view.documentViewModel().rootNodeViewModel().caretPosition();
    return caret ? richTextBlockOfNode(caret->node()) : nullptr;
}

std::shared_ptr<const MkViewCommand> headingEdit(QString markdown, qsizetype caretOffset)
{
    // Captured by value, since the command runs after this function has returned.
    return mkCommand<FunctionCaseCommand>([markdown, caretOffset](MkDocumentView &view) {
        auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(caretBlock(view));
        // On failure this returns from the callback only, so the enclosing test goes on and its
        // later checks fail too.
        ASSERT_TRUE(paragraph);
        // The edit answers with the new caret position, because the old one may point at an inline
        // node that the edit has replaced.
        view.documentViewModel().setCaretPositionAtPositionSilently(applyHeadingPrefixMarkdownEdit(
            *paragraph, markdown, caretOffset, *view.document().editCodec()));
        // The children may have changed, so the syntax index for this paragraph is built again to
        // match them.
        view.richTextSyntaxIndexes().rebuild(*paragraph);
    });
}

struct HeadingCase
{
    const char *name;
    const char *newMarkdown;
    // Counted in the new Markdown with its prefix: in "### a", 4 is just before the "a" and 2 is
    // between the second and third hash.
    qsizetype caretOffset;
    const char *after;
};

class HeadingPrefixMarkdownEditTest : public ::testing::TestWithParam<HeadingCase>
{
};

TEST_P(HeadingPrefixMarkdownEditTest, AppliesTheLineToTheHeading)
{
    const HeadingCase &heading = GetParam();
    // Each case starts from the same level two heading, so the new line alone decides the outcome.
    runCase(QStringLiteral("## a‸"),
            {headingEdit(QString::fromUtf8(heading.newMarkdown), heading.caretOffset)},
            QString::fromUtf8(heading.after));
}

// A heading has at most six hashes and needs a blank after them, so "####### x" and "##x" turn
// into plain text. Offset 9 in the first is 7 hashes, the blank and the "x", hence the end of the
// line. The last argument names each test after its row, so names must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeadingPrefixMarkdownEditTest,
    ::testing::Values(HeadingCase{"SevenHashes", "####### x", 9, "####### x‸"},
                      HeadingCase{"NoBlank", "##x", 3, "##x‸"},
                      HeadingCase{"LevelThree", "### a", 4, "### ‸ᵐa"},
                      HeadingCase{"CaretInPrefix", "### a", 2, "##‸ᵐ# a"}),
    [](const ::testing::TestParamInfo<HeadingCase> &info) { return info.param.name; });

TEST(HeadingPrefixMarkdownEdit, ChangingOnlyTheLevelKeepsTheInlineNodeIds)
{
    MkCommandCase note(QStringLiteral("## a **b**‸"));
    // Kept across the run on purpose: the level is later read from this same node, so the edit has
    // to change the paragraph in place.
    const auto paragraph =
        std::dynamic_pointer_cast<MkParagraphNode>(firstTopBlockNodeIn(*note.document().root()));
    QStringList ids;
    for (const MkNode::Ptr &child : paragraph->children()) {
        ids.append(child->id());
    }
    // Offset 11 is the end of "### a **b**". Only the prefix differs from the old line, so the
    // inline nodes have no reason to be rebuilt.
    note.run(*headingEdit(QStringLiteral("### a **b**"), 11));
    EXPECT_EQ(paragraph->headingLevel(), 3);
    QStringList after;
    for (const MkNode::Ptr &child : paragraph->children()) {
        after.append(child->id());
    }
    EXPECT_EQ(after, ids);
    EXPECT_EQ(note.text(), QStringLiteral("### a **b**"));
}

TEST(ReparseEditedRichTextMarkdownRange, IllFormedRangesChangeNothing)
{
    // The first two numbers of each range are start and end in the old Markdown, the last two in
    // the new. The old text "## ab *c*" has 9 characters and the new one 10, so an end of 40 lies
    // outside either.
    const QList<MkRichTextSyntaxRange> ranges{
        MkRichTextSyntaxRange(3, 3, 3, 4),   // empty old range
        MkRichTextSyntaxRange(5, 2, 5, 6),   // inverted
        MkRichTextSyntaxRange(-1, 2, 0, 3),  // negative
        MkRichTextSyntaxRange(0, 2, 0, 3),   // inside the heading prefix
        MkRichTextSyntaxRange(3, 40, 3, 41), // past the old Markdown
        MkRichTextSyntaxRange(3, 5, 3, 40),  // past the new Markdown
    };
    for (const MkRichTextSyntaxRange &range : ranges) {
        // A new note for each range, so that one wrongly accepted range cannot spoil the next
        // check.
        MkCommandCase note(QStringLiteral("## ab *c*‸"));
        // Starts as true, so the test also fails if the callback never runs.
        bool answered = true;
        note.run(FunctionCaseCommand([&](MkDocumentView &view) {
            const auto block = caretBlock(view);
            const QString old = richTextBlockMarkdown(*block);
            answered = reparseEditedRichTextMarkdownRange(4, QString(old).insert(4, QLatin1Char('x')),
                                                          *block, old, range, view)
                           .has_value();
        }));
        EXPECT_FALSE(answered);
        EXPECT_EQ(note.text(), QStringLiteral("## ab *c*"));
        // A refused range must leave no trace at all: even though the command is a recorded one,
        // the revision does not move.
        EXPECT_EQ(note.editor().revision(), 0);
    }
}

TEST(ReparseEditedRichTextMarkdownRange, ReparsesOnlyTheTouchedChildren)
{
    MkCommandCase note(QStringLiteral("a **b** c‸"));
    const auto block =
        std::dynamic_pointer_cast<MkRichTextNode>(firstTopBlockNodeIn(*note.document().root()));
    // The last child lies outside the edited range, so its id shows whether it was parsed again.
    const QString lastId = block->children().last()->id();
    note.run(FunctionCaseCommand([&](MkDocumentView &view) {
        const QString old = richTextBlockMarkdown(*block);
        // "a **b** c" with "*" inserted before "b": the bold run alone is parsed again.
        const auto caret = reparseEditedRichTextMarkdownRange(
            5, QString(old).insert(4, QLatin1Char('*')), *block, old,
            MkRichTextSyntaxRange(2, 7, 2, 8), view);
        ASSERT_TRUE(caret);
        view.documentViewModel().setCaretPositionAtPositionSilently(*caret);
    }));
    EXPECT_EQ(note.text(), QStringLiteral("a ***b** c"));
    EXPECT_EQ(block->children().last()->id(), lastId);
}

TEST(RecordedCommand, WithoutACaretChangesNothing)
{
    MkCommandCase note(QStringLiteral("one‸"));
    // Takes the caret away although the note was built with one, to reach the case where a command
    // has nowhere to write.
    note.editor().documentViewModel().rootNodeViewModel().setCaretPosition(std::nullopt);
    note.run(InsertTextCommand(QStringLiteral("x")));
    EXPECT_EQ(note.text(), QStringLiteral("one"));
    // A command that did nothing must not leave an empty step in the history either.
    EXPECT_FALSE(note.editor().canUndo());
}

// ---- committing a fence closure ----

// Turns the caret's paragraph into a fence line, then commits it.
std::shared_ptr<const MkViewCommand> typeFenceAndCommit(std::optional<DocumentPosition> *caret)
{
    // The pointer is copied into the callback, so the variable it points to must still exist when
    // the command runs.
    return mkCommand<FunctionCaseCommand>([caret](MkDocumentView &view) {
        const auto paragraph = caretBlock(view);
        ASSERT_TRUE(paragraph);
        replaceRichTextChildrenFromMarkdown(*paragraph, QStringLiteral("```"),
                                            *view.document().editCodec());
        *caret = commitCompletedCodeFenceClosure(view, paragraph);
        // No position means that nothing was committed; the caret is then left as it was.
        if (*caret) {
            view.documentViewModel().setCaretPositionAtPositionSilently(**caret);
        }
    });
}

TEST(CodeFenceClosureCommit, FenceLineAgainstALaterFenceBecomesOneCodeBlock)
{
    // "x" will become the opening fence, and the fence already at the end of the note is the one
    // it closes against.
    MkCommandCase note(QStringLiteral("x‸\n\na\n\nb\n\nc\n\n```"));
    std::optional<DocumentPosition> caret;
    note.run(*typeFenceAndCommit(&caret));
    ASSERT_TRUE(caret);
    const MkNode::Ptr first = firstTopBlockNodeIn(*note.document().root());
    const auto codeBlock = std::dynamic_pointer_cast<MkCodeBlockNode>(first);
    ASSERT_TRUE(codeBlock);
    // All five blocks, both fences and the three paragraphs between them, must have gone into the
    // one code block.
    EXPECT_FALSE(nextTopBlockNode(*first));
    ASSERT_GE(codeBlock->childCount(), 2);
    // Child 0 is the opening fence line, so child 1 is the first line of the body, and the caret
    // goes to its start.
    EXPECT_EQ(caret->node(), codeBlock->childAt(1));
    EXPECT_EQ(caret->offset(), 0);
    EXPECT_TRUE(note.editor().canUndo());
    // Undoing everything also takes back the change from "x" to the fence line, hence the "x" in
    // the expected text.
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), QStringLiteral("x\n\na\n\nb\n\nc\n\n```"));
}

TEST(CodeFenceClosureCommit, PrivateUseCharacterInTheRangeStopsTheCommit)
{
    // The private use character sits in a paragraph between the two fences, inside the range that
    // would be turned into code.
    const QString before = QStringLiteral("x‸\n\na") + QChar(0xE000) + QStringLiteral("\n\nb\n\nc\n\n```");
    MkCommandCase note(before);
    std::optional<DocumentPosition> caret;
    note.run(*typeFenceAndCommit(&caret));
    EXPECT_FALSE(caret);
    EXPECT_TRUE(std::dynamic_pointer_cast<MkParagraphNode>(
        firstTopBlockNodeIn(*note.document().root())));
    // Only the commit is held back: the fence line typed before it stays, and so does the
    // character itself.
    EXPECT_EQ(note.text(),
              QStringLiteral("```\n\na") + QChar(0xE000) + QStringLiteral("\n\nb\n\nc\n\n```"));
}

TEST(CodeFenceClosureCommit, RemovedFenceParagraphsCommitNothing)
{
    MkCommandCase note(QStringLiteral("x‸\n\na\n\n```"));
    // Starts with a value, so the check below proves that the function really answered with none.
    std::optional<DocumentPosition> caret = DocumentPosition(
        firstTopBlockNodeIn(*note.document().root()), TextNodePosition(0));
    note.run(FunctionCaseCommand([&](MkDocumentView &view) {
        const MkNode::Ptr opening = firstTopBlockNodeIn(*view.document().root());
        const MkNode::Ptr closing = lastTopBlockNodeIn(*view.document().root());
        // The plan names its two fences by node id, so it can outlast the nodes it was made for.
        const MkCodeFenceCommitPlan plan = MkCodeFenceCommitPlan::reparseClosure(
            opening->id(), closing->id(), MkCodeFenceCaretPlacement::codeBodyStart);
        // Removed after the plan was made, so the plan's closing id no longer leads to a block in
        // the document.
        removeTopBlockNode(*closing);
        caret = commitCompletedCodeFenceClosure(view, opening, plan);
    }));
    EXPECT_FALSE(caret);
    // The closing fence is gone through the explicit removal alone; the other two paragraphs must
    // be untouched by the refused commit.
    EXPECT_EQ(note.text(), QStringLiteral("x\n\na"));
}

} // namespace
