/*
 * Checks that the quick test for "this text ends in a table" agrees with parsing the whole text
 * and looking at its last block. A table of inputs runs through both ways against one expected
 * value, so neither can drift alone. A second test shows that the answer belongs to the codec: the
 * raw one sees no table in the same text.
 */
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_raw_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include <gtest/gtest.h>

namespace {

// Looks at top-level blocks alone, so a table inside a list or quote does not count. The check for
// an empty list must come first, since constLast needs an element.
bool lastParsedBlockIsTable(const MkEditCodec &codec, const QString &text)
{
    const QList<MkNode::Ptr> blocks = codec.parseBlocks(text);
    return !blocks.isEmpty() && blocks.constLast()->nodeKind() == MkNodeKind::Table;
}

// The quick answer is that of the whole parse.
TEST(MkMdEditCodecEndsInTableTest, AnswersAsTheLastParsedBlock)
{
    const QString sentinel(MkMarkdownCodeBlockCodec::kCaretSentinel);
    const struct
    {
        const char *name;
        QString text;
        // Holds for both the full parse and the quick answer. Blank lines decide two of the false
        // cases: one between row and divider prevents the table, and several after a table mean it
        // is no longer the last block.
        bool expected;
    } cases[] = {
        {"table", "| a | b |\n| --- | --- |\n| 1 | 2 |", true},
        {"table after paragraphs", "one\n\ntwo\n| a |\n| --- |\n| 1 |", true},
        {"table after a fence with the caret sentinel",
         "```\ncode\n```" + sentinel + "\n| a |\n| --- |", true},
        {"divider after a blank line", "| a |\n\n| --- |", false},
        {"paragraph after a table", "| a |\n| --- |\n| 1 |\n\nafter", false},
        {"blank lines after a table", "| a |\n| --- |\n| 1 |\n\n\n\n", false},
        {"row without divider", "| a | b |", false},
        {"table in a fence", "```\n| a |\n| --- |\n| 1 |\n```", false},
        {"fence with the caret sentinel", "```\n| a |\n```" + sentinel, false},
        {"list", "- | a |\n  | --- |", false},
        {"quote", "> | a |\n> | --- |", false},
        {"heading", "# | a |", false},
        {"empty", "", false},
    };
    const MkMdEditCodec &codec = *MkMdEditCodec::shared();
    for (const auto &each : cases) {
        // Names the failing row, as the loop goes on after a failed expectation.
        SCOPED_TRACE(each.name);
        EXPECT_EQ(lastParsedBlockIsTable(codec, each.text), each.expected);
        EXPECT_EQ(codec.endsInTable(each.text), each.expected);
    }
}

TEST(MkMdEditCodecEndsInTableTest, OtherCodecsAnswerFromTheirOwnParse)
{
    // Reports no heading level for any paragraph, which the raw contents need as a callback.
    const auto noHeadings = [](const MkParagraphNode &) -> std::optional<int> {
        return std::nullopt;
    };
    const MkRawEditCodec codec(std::make_shared<MkRawContents>(noHeadings), QStringLiteral("\n"));
    const QString text = QStringLiteral("| a |\n| --- |\n| 1 |");
    EXPECT_FALSE(codec.endsInTable(text));
    EXPECT_TRUE(MkMdEditCodec::shared()->endsInTable(text));
}

} // namespace
