/*
 * Checks joining a text block with its neighbour in a document parsed from Markdown. A step
 * function passed to the merge finds the neighbour, the joined text stays in the earlier block,
 * and the later one leaves the tree together with containers it empties. The result gives the join
 * point twice, in displayed text and in Markdown. Tests compare the exported source as well as the
 * tree, and confirm that refused merges change nothing and that a merge can be undone as one step.
 */
#include "editor/mk_editor/document/editing/mk_text_node_merge.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/editing/mk_text_node_walk.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include <gtest/gtest.h>

namespace {

// The document with every block read, so tests can reach list items and cells.
std::unique_ptr<MkDocument> documentOf(const QString &markdown)
{
    auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    // A block is materialized before its children are listed, because the children may not be
    // there until then. Only a top block and its direct children are covered, not deeper levels.
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
         block = nextTopBlockNode(*block)) {
        document->ensureNodeMaterialized(*block);
        for (const MkNode::Ptr &child : block->children()) {
            document->ensureNodeMaterialized(*child);
        }
    }
    return document;
}

// Walks the tree afresh on each call, so calling it again after a merge shows which top blocks are
// left.
QList<MkNode::Ptr> topBlocks(const MkDocument &document)
{
    QList<MkNode::Ptr> blocks;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        blocks.append(block);
    }
    return blocks;
}

// Yields null when the block is not a text node, so callers must pick a block that is one.
std::shared_ptr<MkTextNode> textBlock(const MkNode::Ptr &node)
{
    return std::dynamic_pointer_cast<MkTextNode>(node);
}

TEST(MkTextNodeMergeTest, ListItemAfterAParagraphJoinsItAndTheRestIsRenumbered)
{
    const auto document = documentOf(QStringLiteral("Intro\n\n1. one\n2. two\n3. three"));
    const auto list = std::dynamic_pointer_cast<MkListNode>(topBlocks(*document).at(1));
    ASSERT_TRUE(list);
    const auto item = listItemsOf(*list).at(0);

    const auto result = mergeTextNodeWithPreviousTextNode(*document, *item, getPreviousTextNode);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mergedNode, textBlock(topBlocks(*document).at(0)));
    EXPECT_EQ(result->mergedNode->text(), QStringLiteral("Introone"));
    // "Intro" has five characters and no Markdown markers, so the join lies at 5 in both offset
    // spaces.
    EXPECT_EQ(result->contentJoinOffset, 5);
    EXPECT_EQ(result->markdownJoinOffset, 5);
    ASSERT_EQ(listItemsOf(*list).size(), 2);
    // The remaining items carry the numbers 2 and 3, so the exported list starts at 2 and not at
    // 1.
    EXPECT_EQ(listItemsOf(*list).at(0)->orderedNumber(), 2);
    EXPECT_EQ(listItemsOf(*list).at(1)->orderedNumber(), 3);
    EXPECT_EQ(document->exportSource(), QStringLiteral("Introone\n\n2. two\n3. three"));
}

TEST(MkTextNodeMergeTest, LastItemTakesItsListAndTheQuoteThatHeldOnlyIt)
{
    const auto document = documentOf(QStringLiteral("Intro\n\n> - one\n\nAfter"));
    const auto quote = topBlocks(*document).at(1);
    ASSERT_TRUE(std::dynamic_pointer_cast<MkQuoteNode>(quote));
    const auto list = std::dynamic_pointer_cast<MkListNode>(quote->childAt(0));
    ASSERT_TRUE(list);
    // The item is the only one in its list, and the list is the quote's only child. Taking the
    // item empties both, so three top blocks become two.
    const auto item = listItemsOf(*list).at(0);

    const auto result = mergeTextNodeWithPreviousTextNode(*document, *item, getPreviousTextNode);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mergedNode->text(), QStringLiteral("Introone"));
    ASSERT_EQ(topBlocks(*document).size(), 2);
    EXPECT_EQ(textBlock(topBlocks(*document).at(1))->text(), QStringLiteral("After"));
}

TEST(MkTextNodeMergeTest, JoinedMarkdownIsReadAgainAcrossAnEmphasisMarker)
{
    const auto document = documentOf(QStringLiteral("a *b\n\nc* d"));
    const auto first = textBlock(topBlocks(*document).at(0));
    const auto second = topBlocks(*document).at(1);

    // Each asterisk is unmatched in its own paragraph and shows as a plain character. Only the
    // joined source "a *bc* d" forms emphasis, so the merge has to parse the whole text again
    // instead of appending the second block's inline nodes to the first.
    const auto result = mergeTextNodeWithNextTextNode(*document, *first, getNextTextNode);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mergedNode, first);
    EXPECT_EQ(first->text(), QStringLiteral("a bc d"));
    // The displayed text before the join is "a b", 3 characters, while its source "a *b" has 4.
    // The reparsed children are "a ", "bc" and " d".
    EXPECT_EQ(result->contentJoinOffset, 3);
    EXPECT_EQ(result->markdownJoinOffset, 4);
    ASSERT_EQ(first->childCount(), 3);
    const auto *emphasis = dynamic_cast<const MkInlineTextNode *>(first->childAt(1).get());
    ASSERT_TRUE(emphasis);
    EXPECT_TRUE(emphasis->isItalic());
    EXPECT_EQ(emphasis->text(), QStringLiteral("bc"));
    // The absorbed paragraph is detached from the tree, though the test still holds a pointer to
    // it.
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(document->exportSource(), QStringLiteral("a *bc* d"));
}

TEST(MkTextNodeMergeTest, HeadingStaysAHeading)
{
    const auto document = documentOf(QStringLiteral("## Title\n\nbody"));
    const auto heading = std::dynamic_pointer_cast<MkParagraphNode>(topBlocks(*document).at(0));
    const auto result = mergeTextNodeWithNextTextNode(*document, *heading, getNextTextNode);
    ASSERT_TRUE(result);
    EXPECT_EQ(heading->headingLevel(), 2);
    EXPECT_EQ(heading->text(), QStringLiteral("Titlebody"));
    // The displayed "Title" is 5 characters long. The Markdown offset also counts the "## "
    // prefix: 3 + 5 = 8.
    EXPECT_EQ(result->contentJoinOffset, 5);
    EXPECT_EQ(result->markdownJoinOffset, 8);
}

TEST(MkTextNodeMergeTest, ItemsOfOneListJoinWithThePrefixInTheMarkdownOffset)
{
    const auto document = documentOf(QStringLiteral("- a\n- *b*\n- c"));
    const auto list = std::dynamic_pointer_cast<MkListNode>(topBlocks(*document).at(0));
    const auto first = listItemsOf(*list).at(0);
    const auto result = mergeTextNodeWithNextTextNode(*document, *first, getNextTextNode);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mergedNode, first);
    EXPECT_EQ(first->text(), QStringLiteral("ab"));
    // The displayed "a" puts the join at 1. In Markdown the "- " prefix adds 2, giving 3. The
    // second item's emphasis markers survive the merge.
    EXPECT_EQ(result->contentJoinOffset, 1);
    EXPECT_EQ(result->markdownJoinOffset, 3);
    EXPECT_EQ(listItemsOf(*list).size(), 2);
    EXPECT_EQ(document->exportSource(), QStringLiteral("- a*b*\n- c"));
}

// The name becomes the test's suffix. The Markdown has to start with a text block whose next text
// node is one that cannot be joined.
struct RefusedCase
{
    const char *name;
    const char *markdown;
};

class MkRefusedMergeTest : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(MkRefusedMergeTest, CellsAndCodeBlocksAreNotJoined)
{
    const auto document = documentOf(QString::fromUtf8(GetParam().markdown));
    const QString before = document->exportSource();
    const auto first = textBlock(topBlocks(*document).at(0));
    ASSERT_TRUE(first);
    // The refusal is checked from both sides: forward from the paragraph, then backward from the
    // node the walk reaches next, which is the code block or the first table cell.
    EXPECT_FALSE(mergeTextNodeWithNextTextNode(*document, *first, getNextTextNode));
    const auto last = getNextTextNode(*first);
    ASSERT_TRUE(last);
    EXPECT_FALSE(mergeTextNodeWithPreviousTextNode(*document, *last, getPreviousTextNode));
    EXPECT_EQ(document->exportSource(), before);
    // An equal export alone would miss an edit that was made and reverted. The empty change set
    // shows that nothing was recorded, neither by the refused merges nor by materializing the
    // blocks earlier.
    EXPECT_FALSE(document->root()->takeChanges().hasChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkRefusedMergeTest,
    ::testing::Values(RefusedCase{"ParagraphBeforeCodeBlock", "text\n\n```\ncode\n```"},
                      RefusedCase{"ParagraphBeforeTable", "text\n\n| a | b |\n|---|---|"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MkTextNodeMergeTest, CodeBlockInsideAQuoteIsRefused)
{
    const auto document = documentOf(QStringLiteral("> text\n> ```\n> code\n> ```"));
    const auto quote = topBlocks(*document).at(0);
    ASSERT_EQ(quote->childCount(), 2);
    const auto code = std::dynamic_pointer_cast<MkCodeBlockNode>(quote->childAt(1));
    ASSERT_TRUE(code);
    // Here the code block is a direct sibling of the paragraph inside the quote, so the refusal
    // does not depend on the blocks being at the top level.
    EXPECT_FALSE(mergeTextNodeWithPreviousTextNode(*document, *code, getPreviousTextNode));
    EXPECT_EQ(code->text(), QStringLiteral("code"));
}

TEST(MkTextNodeMergeTest, NoNeighbourGivesNone)
{
    const auto document = documentOf(QStringLiteral("only"));
    const auto only = textBlock(topBlocks(*document).at(0));
    // With a single block the step function finds no neighbour in either direction, and the merge
    // returns an empty result instead of failing.
    EXPECT_FALSE(mergeTextNodeWithNextTextNode(*document, *only, getNextTextNode));
    EXPECT_FALSE(mergeTextNodeWithPreviousTextNode(*document, *only, getPreviousTextNode));
}

TEST(MkTextNodeMergeTest, MergeIsOneUndoableStep)
{
    const QString markdown = QStringLiteral("a *b\n\nc* d\n\n- x\n- y");
    const auto document = documentOf(markdown);
    // Drops whatever was recorded before the step, so that the change set handed to the history
    // describes the merge alone.
    document->root()->clearRecordedChanges();
    MkDocumentHistory &history = document->history();
    const auto first = textBlock(topBlocks(*document).at(0));

    history.beginTransaction(std::nullopt);
    ASSERT_TRUE(mergeTextNodeWithNextTextNode(*document, *first, getNextTextNode));
    // The change set is taken after the merge and before the transaction is closed, because the
    // history compares it with the operations it recorded.
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    ASSERT_EQ(history.undoStack().size(), 1);

    history.takeUndo();
    // The undo has to bring back both paragraphs with their unmatched asterisks, and must leave
    // the list behind them as it was.
    EXPECT_EQ(document->exportSource(), markdown);
    history.takeRedo();
    EXPECT_EQ(document->exportSource(), QStringLiteral("a *bc* d\n\n- x\n- y"));
}

} // namespace
