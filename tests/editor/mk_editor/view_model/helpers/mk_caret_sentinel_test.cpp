/*
 * Checks the removal of a caret sentinel, a marker character put into Markdown so that the caret
 * can be found again after parsing. The helpers search the parsed nodes, take the character out
 * and return its place as a node and an offset; the refreshing ones also rebuild block texts from
 * their inline children. A sentinel in visible text gives a content offset, one in a link's
 * destination or identifier gives a Markdown offset. The last test compares a search from the
 * start with one from the end.
 */
#include "editor/mk_editor/view_model/helpers/mk_caret_sentinel.h"

#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"

#include <gtest/gtest.h>

namespace {

// A string form of the sentinel character, for joining with the literals below.
const QString kSentinel(kMkCaretSentinel);

// Text and children are set independently, so a paragraph can be made whose text disagrees with
// its children. That is how the tests tell whether a refresh took place.
std::shared_ptr<MkParagraphNode> paragraphOf(QList<MkNode::Ptr> children, QString text = {})
{
    return std::make_shared<MkParagraphNode>(createNodeId(), std::move(text),
                                             MkParagraphNode::Options{.children = children});
}

TEST(CaretSentinelTest, InALinkDestinationItGivesAMarkdownPositionAfterTheLabel)
{
    const auto link = std::make_shared<MkInlineLinkNode>(
        createNodeId(), QStringLiteral("ab"), kSentinel + QStringLiteral("https://x.org"), true);
    const auto paragraph = paragraphOf({link});

    const auto position = removeCaretSentinelFromNode(*paragraph);

    ASSERT_TRUE(position);
    EXPECT_EQ(position->node(), link);
    EXPECT_EQ(position->offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(position->offset(), 5);
    EXPECT_EQ(link->url(), QStringLiteral("https://x.org"));
    // Reads the Markdown at the returned offset, which proves that the offset fits the text after
    // removal and not the one that still held the sentinel.
    EXPECT_EQ(link->markdownText().mid(position->offset(), 5), QStringLiteral("https"));
}

// Here the helper gets the node itself instead of a parent. The offset is the 5 characters of
// "[ab][" plus the 2 of "re", so 7.
TEST(CaretSentinelTest, InAReferenceIdentifierTheSameRuleHolds)
{
    const auto reference = std::make_shared<MkInlineReferenceLinkNode>(
        createNodeId(), QStringLiteral("ab"), QStringLiteral("re") + kSentinel + QStringLiteral("f"));

    const auto position = removeCaretSentinelFromNode(*reference);

    ASSERT_TRUE(position);
    EXPECT_EQ(position->offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(position->offset(), 7);
    EXPECT_EQ(reference->referenceIdentifier(), QStringLiteral("ref"));
    EXPECT_EQ(reference->markdownText(), QStringLiteral("[ab][ref]"));
}

TEST(CaretSentinelTest, InATextItGivesAContentPositionOnTheRun)
{
    const auto blocks = MkMdEditCodec::shared()->parseBlocks(QStringLiteral("Hello **wor")
                                                             + kSentinel + QStringLiteral("ld**"));
    ASSERT_EQ(blocks.size(), 1);
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(blocks.at(0));
    ASSERT_TRUE(paragraph);

    const auto position = removeCaretSentinelAndRefresh(blocks);

    ASSERT_TRUE(position);
    // The position names the bold run, not the paragraph, so the offset counts from the start of
    // "world": 3, where the paragraph's own text would give 9.
    EXPECT_EQ(position->node(), paragraph->childAt(1));
    EXPECT_EQ(position->offsetSpace(), OffsetSpace::content);
    EXPECT_EQ(position->offset(), 3);
    // The paragraph keeps a text of its own besides its runs, so both the text and the Markdown
    // are checked for a leftover sentinel.
    EXPECT_EQ(paragraph->text(), QStringLiteral("Hello world"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("Hello **world**"));
}

TEST(CaretSentinelTest, NestedBlocksAndCodeBodiesGiveTheInnermostNode)
{
    const auto list = MkMdEditCodec::shared()->parseBlocks(QStringLiteral("- one\n- t")
                                                           + kSentinel + QStringLiteral("wo"));
    const auto inList = removeCaretSentinelAndRefresh(list);
    ASSERT_TRUE(inList);
    EXPECT_EQ(inList->offset(), 1);
    // The cast relies on the returned node being a text node. Its text shows that the search went
    // down to the second item and didn't stop at the list.
    EXPECT_EQ(static_cast<const MkTextNode &>(*inList->node()).text(), QStringLiteral("two"));
    // Export covers the whole list, so a sentinel left in any item's exported text would show up
    // here.
    EXPECT_FALSE(MkMdEditCodec::shared()->serializeNodes(list).contains(kSentinel));

    const auto code = MkMdEditCodec::shared()->parseBlocks(QStringLiteral("```c\nab")
                                                           + kSentinel + QStringLiteral("c\n```"));
    ASSERT_EQ(code.size(), 1);
    const auto codeBlock = std::dynamic_pointer_cast<MkCodeBlockNode>(code.at(0));
    ASSERT_TRUE(codeBlock);
    const auto inCode = removeCaretSentinelAndRefresh(code);
    ASSERT_TRUE(inCode);
    // A code body has no inline runs, so the position is on the block itself and counts from the
    // start of the body, after the fence line: "ab" gives 2.
    EXPECT_EQ(inCode->offset(), 2);
    EXPECT_EQ(codeBlock->text(), QStringLiteral("abc"));
    EXPECT_EQ(codeBlock->language(), QStringLiteral("c"));
}

// Two paragraphs hold a sentinel and a third has none. The search ends at the first, but the
// refresh must go on through all blocks, or the later ones would keep outdated texts.
TEST(CaretSentinelTest, OnlyTheFirstSentinelGoesAndEveryNodeIsRefreshed)
{
    const auto firstRun = std::make_shared<MkInlineTextNode>(
        createNodeId(), QStringLiteral("a") + kSentinel + QStringLiteral("b"));
    const auto secondRun = std::make_shared<MkInlineTextNode>(
        createNodeId(), QStringLiteral("c") + kSentinel + QStringLiteral("d"));
    const auto thirdRun = std::make_shared<MkInlineTextNode>(createNodeId(), QStringLiteral("ef"));
    // Stale texts show which nodes were refreshed from their children.
    const auto first = paragraphOf({firstRun}, QStringLiteral("stale"));
    const auto second = paragraphOf({secondRun}, QStringLiteral("stale"));
    const auto third = paragraphOf({thirdRun}, QStringLiteral("stale"));

    const auto position = removeCaretSentinelAndRefresh({first, second, third});

    ASSERT_TRUE(position);
    EXPECT_EQ(position->node(), firstRun);
    EXPECT_EQ(position->offset(), 1);
    EXPECT_EQ(first->text(), QStringLiteral("ab"));
    // The new text matches the children, so this block was refreshed, and it still holds its
    // sentinel, so only the first was removed.
    EXPECT_EQ(second->text(), QStringLiteral("c") + kSentinel + QStringLiteral("d"));
    EXPECT_EQ(third->text(), QStringLiteral("ef"));
}

TEST(CaretSentinelTest, WithoutASentinelThereIsNoPositionButTextsAreStillRefreshed)
{
    const auto paragraph = paragraphOf(
        {std::make_shared<MkInlineTextNode>(createNodeId(), QStringLiteral("abc"))},
        QStringLiteral("stale"));
    // Finding nothing is a normal result, not a reason to return early: the stale text must still
    // be replaced by "abc".
    EXPECT_FALSE(removeCaretSentinelAndRefresh({paragraph}));
    EXPECT_EQ(paragraph->text(), QStringLiteral("abc"));
    EXPECT_FALSE(removeCaretSentinelFromNode(*paragraph));
}

// A search that called itself once per level would exhaust the stack at this depth. The wrappers
// are plain nodes with one child each, so the sentinel can only be reached by going through all of
// them.
TEST(CaretSentinelTest, DeepNestingIsWalkedWithoutRecursion)
{
    MkNode::Ptr node = paragraphOf(
        {std::make_shared<MkInlineTextNode>(createNodeId(), kSentinel + QStringLiteral("x"))});
    for (int depth = 0; depth < 100000; ++depth) {
        node = std::make_shared<MkNode>(createNodeId(), QList<MkNode::Ptr>{node});
    }
    const auto position = removeCaretSentinelAndRefresh({node});
    ASSERT_TRUE(position);
    // The sentinel stands before the x, so the offset is 0 and the remaining text is just "x".
    EXPECT_EQ(position->offset(), 0);
    EXPECT_EQ(static_cast<const MkTextNode &>(*position->node()).text(), QStringLiteral("x"));
}

} // namespace

// The search from the end may only be used when there is a single sentinel; with two it would meet
// the later one first. The row without a sentinel checks that both searches then find nothing.
TEST(CaretSentinelTest, TheOnlySentinelIsFoundFromTheEndAsFromTheStart)
{
    // One sentinel in the first, a middle or the last of several blocks, in a text, a link's
    // destination, a code body or a table cell: both searches give the same position and leave
    // the same blocks.
    const QStringList texts {
        QStringLiteral("a@b\n\nc\n\nd"),
        QStringLiteral("a\n\n[l](x@y) b\n\nd"),
        QStringLiteral("a\n\n```\ncode@\n```\n\nd"),
        QStringLiteral("a\n\n| h |\n| --- |\n| c@ |\n\nd"),
        QStringLiteral("a\n\nb\n\n- item\n- it@em"),
        QStringLiteral("a\n\nb\n\nno sentinel"),
    };
    const auto exported = [](const QList<MkNode::Ptr> &blocks) {
        return MkMdEditCodec::shared()->serializeNodes(blocks);
    };
    // Each text is copied because the placeholder @ is replaced in it. The sample texts therefore
    // use @ for nothing else.
    for (QString text : texts) {
        text.replace(u'@', kMkCaretSentinel);
        // Removal changes the nodes, so each search needs its own parse; on a shared one the
        // second search would find the sentinel already gone.
        const QList<MkNode::Ptr> forward = MkMdEditCodec::shared()->parseBlocks(text);
        const QList<MkNode::Ptr> backward = MkMdEditCodec::shared()->parseBlocks(text);
        const std::optional<DocumentPosition> first = removeCaretSentinelAndRefresh(forward);
        const std::optional<DocumentPosition> last = removeOnlyCaretSentinelAndRefresh(backward);
        // Stops the test if only one search found something, as the comparison below reads both
        // positions after testing just the first.
        ASSERT_EQ(first.has_value(), last.has_value()) << qPrintable(text);
        EXPECT_EQ(exported(forward), exported(backward)) << qPrintable(text);
        EXPECT_FALSE(exported(backward).contains(kMkCaretSentinel)) << qPrintable(text);
        if (first) {
            // The two parses produce different nodes, so the nodes can't be compared directly. The
            // index of the top block that holds the position is compared instead, along with the
            // offset and its space.
            EXPECT_EQ(forward.indexOf(first->node()->containingTopBlock()->shared_from_this()),
                      backward.indexOf(last->node()->containingTopBlock()->shared_from_this()))
                << qPrintable(text);
            EXPECT_EQ(first->offset(), last->offset()) << qPrintable(text);
            EXPECT_EQ(first->offsetSpace(), last->offsetSpace()) << qPrintable(text);
        }
    }
}
