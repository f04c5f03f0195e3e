/*
 * Checks how a cache of rich text syntax indexes, keyed by node id, stays in step with the
 * Markdown of its blocks. An index matches a block only if the node id and the Markdown agree.
 * Tests change a block's text first and then either let ensureFor notice the mismatch, force a
 * rebuild, or record the edit as a delta. Results are compared through the describe helpers, which
 * turn points, clusters and closures into short strings.
 */
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_index_cache.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_block_markdown.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_test_support.h"

#include <gtest/gtest.h>

namespace {

// A paragraph over one plain run, so changing the run's text changes the block's Markdown.
struct Paragraph
{
    // Declared before node because members are initialized in declaration order and node takes run
    // as its child. Both pointers share the run, so setText here is seen through the paragraph.
    std::shared_ptr<MkInlineTextNode> run;
    std::shared_ptr<MkParagraphNode> node;

    explicit Paragraph(const QString &text)
        : run(std::make_shared<MkInlineTextNode>("run", text)),
          node(std::make_shared<MkParagraphNode>(
              "para", text, MkParagraphNode::Options{.children = {run}}))
    {
    }
};

TEST(MkRichTextSyntaxIndexCacheTest, BlockMarkdownOfAListItemStartsWithItsPrefix)
{
    // At level 1 the prefix is two spaces, a dash and a space, so "a" sits at offset 4 and the
    // asterisk at 5. The prefix characters are points too; the double gaps in the expected string
    // are a space point followed by the separator.
    const auto item = std::make_shared<MkListItemNode>(
        QList<MkNode::Ptr>{std::make_shared<MkInlineTextNode>("run", "a*")}, "item", 1, "a*");
    EXPECT_EQ(richTextBlockMarkdown(*item), QStringLiteral("  - a*"));
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::build(*item);
    EXPECT_EQ(index.nodeId(), QStringLiteral("item"));
    EXPECT_EQ(describePoints(index), QStringLiteral("0  1  2- 3  5*"));
    EXPECT_TRUE(index.matches(*item));
}

TEST(MkRichTextSyntaxIndexCacheTest, EnsureForKeepsAMatchingEntry)
{
    Paragraph paragraph("ab*");
    MkRichTextSyntaxIndexCache cache;
    const MkRichTextSyntaxIndex first = cache.ensureFor(*paragraph.node);
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(describePoints(first), QStringLiteral("2*"));
    const MkRichTextSyntaxIndex second = cache.ensureFor(*paragraph.node);
    // Equal addresses from two separate index objects mean that they share one point list, so the
    // second call reused the entry. Comparing contents could not tell that from a rebuild.
    EXPECT_EQ(&first.points(), &second.points());
}

TEST(MkRichTextSyntaxIndexCacheTest, SameLengthOtherHashIsRebuilt)
{
    Paragraph paragraph("ab*");
    MkRichTextSyntaxIndexCache cache;
    const MkRichTextSyntaxIndex stale = cache.ensureFor(*paragraph.node);
    // Old and new text are both three characters long, so the length alone would not reveal the
    // change; the hash has to.
    paragraph.run->setText("a[b");
    ASSERT_EQ(richTextBlockMarkdown(*paragraph.node), QStringLiteral("a[b"));
    EXPECT_FALSE(stale.matches(*paragraph.node));

    const MkRichTextSyntaxIndex fresh = cache.ensureFor(*paragraph.node);
    EXPECT_EQ(describePoints(fresh), QStringLiteral("1["));
    EXPECT_TRUE(fresh.matches(*paragraph.node));
    EXPECT_EQ(describePoints(*cache.cachedIndex("para")), QStringLiteral("1["));
}

// The Markdown is identical, so only the differing node id can make the match fail.
TEST(MkRichTextSyntaxIndexCacheTest, AnIndexOfAnotherNodeDoesNotMatch)
{
    Paragraph paragraph("*a*");
    const MkRichTextSyntaxIndex other = MkRichTextSyntaxIndex::buildForMarkdown("other", "*a*");
    EXPECT_FALSE(other.matches(*paragraph.node));
}

TEST(MkRichTextSyntaxIndexCacheTest, RecordedEditsCarryTheEntryForward)
{
    Paragraph paragraph("*ab*");
    MkRichTextSyntaxIndexCache cache;
    cache.ensureFor(*paragraph.node);

    // The text is changed before the edit is recorded, so the node passed in already has the new
    // Markdown. Inserting "x" at offset 2 turns "*ab*" into "*axb*", with a cluster from 0 up to
    // but not including 5.
    paragraph.run->setText("*axb*");
    cache.recordInsertion(*paragraph.node, MkRichTextEditDelta::insertion(2, "x"));
    const auto inserted = cache.cachedIndex("para");
    ASSERT_TRUE(inserted);
    EXPECT_TRUE(inserted->matches(*paragraph.node));
    EXPECT_EQ(describeClusters(inserted->clusters()), QStringLiteral("*[0,5)"));

    paragraph.run->setText("*xb*");
    // Removing "a" at offset 1 moves the closing asterisk from 4 to 3, while the opening one
    // before the edit stays at 0.
    cache.recordDeletion(*paragraph.node, MkRichTextEditDelta::deletion(1, "a"));
    const auto deleted = cache.cachedIndex("para");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->matches(*paragraph.node));
    EXPECT_EQ(describePoints(*deleted), QStringLiteral("0* 3*"));
}

TEST(MkRichTextSyntaxIndexCacheTest, RecordingWithoutAnEntryChangesNothing)
{
    Paragraph paragraph("*a*");
    MkRichTextSyntaxIndexCache cache;
    // With no entry to carry forward, recording must not create one; the later ensureFor builds it
    // from the block itself.
    cache.recordInsertion(*paragraph.node, MkRichTextEditDelta::insertion(0, "x"));
    cache.recordDeletion(*paragraph.node, MkRichTextEditDelta::deletion(0, "*"));
    EXPECT_EQ(cache.size(), 0);
    EXPECT_FALSE(cache.cachedIndex("para").has_value());
    EXPECT_TRUE(cache.ensureFor(*paragraph.node).matches(*paragraph.node));
    EXPECT_EQ(cache.size(), 1);
}

TEST(MkRichTextSyntaxIndexCacheTest, InvalidateAndClearForgetEntries)
{
    Paragraph first("*a*");
    // Built by hand because Paragraph always uses the id "para", and two blocks with one id would
    // share a single entry.
    const auto second = std::make_shared<MkParagraphNode>(
        "second", "b", MkParagraphNode::Options{.children = {std::make_shared<MkInlineTextNode>(
                           "run2", "b")}});
    MkRichTextSyntaxIndexCache cache;
    cache.ensureFor(*first.node);
    cache.ensureFor(*second);
    ASSERT_EQ(cache.size(), 2);

    cache.invalidate("para");
    EXPECT_FALSE(cache.cachedIndex("para").has_value());
    EXPECT_TRUE(cache.cachedIndex("second").has_value());
    // Invalidating an unknown id is allowed and leaves the other entry in place.
    cache.invalidate("missing");
    EXPECT_EQ(cache.size(), 1);

    cache.clear();
    EXPECT_EQ(cache.size(), 0);
}

TEST(MkRichTextSyntaxIndexCacheTest, RebuildReplacesTheEntry)
{
    Paragraph paragraph("*a*");
    MkRichTextSyntaxIndexCache cache;
    cache.ensureFor(*paragraph.node);
    paragraph.run->setText("*a* [b]");
    const MkRichTextSyntaxIndex rebuilt = cache.rebuild(*paragraph.node);
    // In "*a* [b]" the asterisks stand at 0 and 2 and the brackets at 4 and 6.
    EXPECT_EQ(describeNonEmptyFamilies(rebuilt), QStringLiteral("*=0:2; []=4:6"));
    EXPECT_TRUE(cache.cachedIndex("para")->matches(*paragraph.node));
}

} // namespace
