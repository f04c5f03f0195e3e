/*
 * Checks when the syntax index cache may reuse an entry and when it has to build a new one.
 * Entries are looked up by node id; ensureFor returns the entry or builds it, and a recorded edit
 * moves an existing entry forward to the changed block. Plain tests use Paragraph and compare
 * points, clusters or addresses, while CountedParagraph also counts Markdown reads, which shows
 * whether an entry was accepted without comparing the text. A parameterised suite applies many
 * kinds of change to a cached block and expects a fresh index after each.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index_cache.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_test_support.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_test_tree.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A paragraph over one plain run, so changing the run's text changes the block's Markdown.
struct Paragraph
{
    // Declared before node because members are initialised in declaration order and the node's
    // options take the run.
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
    const auto item = std::make_shared<MkListItemNode>(
        QList<MkNode::Ptr>{std::make_shared<MkInlineTextNode>("run", "a*")}, "item", 1, "a*");
    EXPECT_EQ(richTextBlockMarkdown(*item), QStringLiteral("  - a*"));
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::build(*item);
    EXPECT_EQ(index.nodeId(), QStringLiteral("item"));
    // The index covers the prefix as well: spaces at 0, 1 and 3, the dash at 2, and the asterisk
    // at 5 after the letter at 4.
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
    // Compares addresses, not contents: both results refer to one and the same points list, so the
    // second ask did not build another.
    EXPECT_EQ(&first.points(), &second.points());
}

// Old and new text are both three characters long, so a length check alone would accept the stale
// index.
TEST(MkRichTextSyntaxIndexCacheTest, SameLengthOtherHashIsRebuilt)
{
    Paragraph paragraph("ab*");
    MkRichTextSyntaxIndexCache cache;
    const MkRichTextSyntaxIndex stale = cache.ensureFor(*paragraph.node);
    paragraph.run->setText("a[b");
    ASSERT_EQ(richTextBlockMarkdown(*paragraph.node), QStringLiteral("a[b"));
    // The index held by the caller is not updated with the block; it goes on describing the text
    // it was built from.
    EXPECT_FALSE(stale.matches(*paragraph.node));

    const MkRichTextSyntaxIndex fresh = cache.ensureFor(*paragraph.node);
    EXPECT_EQ(describePoints(fresh), QStringLiteral("1["));
    EXPECT_TRUE(fresh.matches(*paragraph.node));
    // The new index has also taken the old one's place in the cache.
    EXPECT_EQ(describePoints(*cache.cachedIndex("para")), QStringLiteral("1["));
}

TEST(MkRichTextSyntaxIndexCacheTest, AnIndexOfAnotherNodeDoesNotMatch)
{
    Paragraph paragraph("*a*");
    // Same Markdown but another node id, so a match needs the id as well as the text.
    const MkRichTextSyntaxIndex other = MkRichTextSyntaxIndex::buildForMarkdown("other", "*a*");
    EXPECT_FALSE(other.matches(*paragraph.node));
}

TEST(MkRichTextSyntaxIndexCacheTest, RecordedEditsCarryTheEntryForward)
{
    Paragraph paragraph("*ab*");
    MkRichTextSyntaxIndexCache cache;
    // Creates the entry that the edits below carry forward; without it they would record nothing.
    cache.ensureFor(*paragraph.node);

    // The text changes first and the edit is recorded after it, since the node passed in must
    // already hold the new Markdown. The delta's offset refers to the text before the edit: "x" at
    // 2 turns "*ab*" into "*axb*".
    paragraph.run->setText("*axb*");
    cache.recordInsertion(*paragraph.node, MkRichTextEditDelta::insertion(2, "x"));
    const auto inserted = cache.cachedIndex("para");
    ASSERT_TRUE(inserted);
    EXPECT_TRUE(inserted->matches(*paragraph.node));
    EXPECT_EQ(describeClusters(inserted->clusters()), QStringLiteral("*[0,5)"));

    paragraph.run->setText("*xb*");
    // Works on the entry left by the insertion, not on the first one: removing "a" at 1 from
    // "*axb*" moves the closing asterisk from 4 to 3.
    cache.recordDeletion(*paragraph.node, MkRichTextEditDelta::deletion(1, "a"));
    const auto deleted = cache.cachedIndex("para");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->matches(*paragraph.node));
    EXPECT_EQ(describePoints(*deleted), QStringLiteral("0* 3*"));
}

// A delta is useful only on top of an existing index, so without one the calls create no entry.
// The first ensureFor afterwards builds from the block as it stands.
TEST(MkRichTextSyntaxIndexCacheTest, RecordingWithoutAnEntryChangesNothing)
{
    Paragraph paragraph("*a*");
    MkRichTextSyntaxIndexCache cache;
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
    // An unknown id is ignored and leaves the other entry in place.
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
    // Builds from the current text and stores the result under the same id, so the later lookup
    // sees the new index.
    const MkRichTextSyntaxIndex rebuilt = cache.rebuild(*paragraph.node);
    EXPECT_EQ(describeNonEmptyFamilies(rebuilt), QStringLiteral("*=0:2; []=4:6"));
    EXPECT_TRUE(cache.cachedIndex("para")->matches(*paragraph.node));
}

// A paragraph of two runs whose Markdown reads are counted, so a test sees whether ensureFor
// compared the block's Markdown or trusted the tree revision.
struct CountedParagraph
{
    // Content and runs come before the node, whose initialiser uses them; changing the order would
    // pass empty pointers into it.
    std::shared_ptr<MkCountingParagraphContent> content =
        std::make_shared<MkCountingParagraphContent>();
    std::shared_ptr<MkInlineTextNode> first = std::make_shared<MkInlineTextNode>("first", "ab*");
    // Italic, so it is written "*c*" and the whole block reads "ab**c*", although its plain text
    // is "ab*c".
    std::shared_ptr<MkInlineTextNode> second = std::make_shared<MkInlineTextNode>(
        "second", "c", MkInlineTextNode::Options{.isItalic = true});
    std::shared_ptr<MkParagraphNode> node = std::make_shared<MkParagraphNode>(
        "para", "ab*c",
        MkParagraphNode::Options{.children = {first, second}, .nodeContent = content});
};

struct Mutation
{
    const char *name;
    std::function<void(CountedParagraph &)> apply;
};

// Lets GoogleTest print a case by its name instead of as raw bytes.
void PrintTo(const Mutation &mutation, std::ostream *out)
{
    *out << mutation.name;
}

class MkRichTextSyntaxIndexCacheMutationTest : public testing::TestWithParam<Mutation>
{
};

TEST_P(MkRichTextSyntaxIndexCacheMutationTest, EnsureForRebuildsAfterTheMutation)
{
    CountedParagraph paragraph;
    MkRichTextSyntaxIndexCache cache;
    // Kept by value, so it still describes the old Markdown after the cache has replaced its
    // entry.
    const MkRichTextSyntaxIndex before = cache.ensureFor(*paragraph.node);
    const int readsWhenBuilt = paragraph.content->readCount;
    // Nothing changed: the entry is trusted without reading the Markdown again.
    EXPECT_EQ(&cache.ensureFor(*paragraph.node).points(), &before.points());
    // An unchanged read count shows that the entry was accepted without looking at the block's
    // text.
    EXPECT_EQ(paragraph.content->readCount, readsWhenBuilt);

    GetParam().apply(paragraph);
    const MkRichTextSyntaxIndex after = cache.ensureFor(*paragraph.node);

    // A changed tree must make ensureFor read the Markdown again. This check comes before
    // richTextBlockMarkdown below, which would add reads of its own.
    EXPECT_GT(paragraph.content->readCount, readsWhenBuilt);
    const QString markdown = richTextBlockMarkdown(*paragraph.node);
    // "ab**c*" is the Markdown before the change. If a case left it as it was, the checks below
    // could not tell an old index from a new one.
    ASSERT_NE(markdown, QStringLiteral("ab**c*"));
    EXPECT_TRUE(after.matchesMarkdown("para", markdown));
    EXPECT_FALSE(before.matchesMarkdown("para", markdown));
    // The result must equal an index built from nothing, which also rules out one that has the
    // right hash but old points.
    EXPECT_EQ(describePoints(after),
              describePoints(MkRichTextSyntaxIndex::buildForMarkdown("para", markdown)));
    EXPECT_EQ(describePoints(*cache.cachedIndex("para")), describePoints(after));
}

// Each case changes the block in a different way, since a path that failed to mark the tree as
// changed would leave a stale entry in use.
INSTANTIATE_TEST_SUITE_P(
    EveryPath, MkRichTextSyntaxIndexCacheMutationTest,
    testing::Values(
        Mutation{"RecordedSetter", [](CountedParagraph &p) { p.node->setHeadingLevel(2); }},
        Mutation{"SilentHeadingLevel",
                 [](CountedParagraph &p) { p.node->replaceHeadingLevelSilently(1); }},
        Mutation{"TextEdit", [](CountedParagraph &p) { p.first->setText("ab["); }},
        Mutation{"RestoredText",
                 [](CountedParagraph &p) {
                     // The visible text stays "ab*"; only the source changes, to an escaped
                     // asterisk. Comparing plain text would miss this.
                     p.first->restoreText("ab*", MkInlineTextSource::fromMarkdown("ab\\*", {}));
                 }},
        Mutation{"AddedChild",
                 [](CountedParagraph &p) {
                     p.node->addChild(std::make_shared<MkInlineTextNode>("third", "_"));
                 }},
        Mutation{"RemovedChild", [](CountedParagraph &p) { p.node->removeChildAt(1); }},
        Mutation{"ReplacedChild",
                 [](CountedParagraph &p) {
                     p.node->replaceChildAt(0, std::make_shared<MkInlineTextNode>("other", "a*"));
                 }},
        Mutation{"MovedChild",
                 [](CountedParagraph &p) { p.node->insertChildAt(0, p.second); }},
        Mutation{"ClearedChildren", [](CountedParagraph &p) { p.node->clearChildren(); }},
        Mutation{"SilentReplacement",
                 [](CountedParagraph &p) {
                     // The new run has the same plain text, "ab*c", as the two old ones together,
                     // but without the italic markers the Markdown differs.
                     p.node->replaceChildrenSilently(
                         {std::make_shared<MkInlineTextNode>("parsed", "ab*c")});
                 }},
        Mutation{"ChildTakenByAnotherParent",
                 [](CountedParagraph &p) {
                     // The paragraph loses a child through a call on another node, with no call on
                     // the paragraph itself, and has to count as changed all the same.
                     const auto other = std::make_shared<MkParagraphNode>("other", QString());
                     other->addChild(p.first);
                 }}),
    [](const testing::TestParamInfo<Mutation> &info) { return std::string(info.param.name); });

// Without children the block is written from its own text, so a silent change of that text must be
// noticed as well.
TEST(MkRichTextSyntaxIndexCacheTest, SilentTextOfAChildlessBlockIsSeen)
{
    const auto paragraph = std::make_shared<MkParagraphNode>("para", "ab*");
    MkRichTextSyntaxIndexCache cache;
    cache.ensureFor(*paragraph);
    paragraph->replaceTextSilently("a[b");
    const MkRichTextSyntaxIndex after = cache.ensureFor(*paragraph);
    EXPECT_EQ(describePoints(after), QStringLiteral("1["));
    EXPECT_TRUE(after.matches(*paragraph));
}

TEST(MkRichTextSyntaxIndexCacheTest, AnotherNodeWithTheSameIdIsChecked)
{
    MkRichTextSyntaxIndexCache cache;
    auto first = std::make_shared<MkParagraphNode>("para", "ab*");
    cache.ensureFor(*first);
    // The old node may die and the new one be made at its address; neither may pass unchecked.
    first.reset();
    const auto second = std::make_shared<MkParagraphNode>("para", "a[b");
    EXPECT_EQ(describePoints(cache.ensureFor(*second)), QStringLiteral("1["));
    // Made while the second node is still alive, so it has a different address but the same id.
    // This covers the case the second node may miss if it landed on the freed address.
    const auto third = std::make_shared<MkParagraphNode>("para", "a_b");
    EXPECT_EQ(describePoints(cache.ensureFor(*third)), QStringLiteral("1_"));
}

TEST(MkRichTextSyntaxIndexCacheTest, ARecordedEditIsTrustedUntilTheNextChange)
{
    CountedParagraph paragraph;
    MkRichTextSyntaxIndexCache cache;
    cache.ensureFor(*paragraph.node);
    paragraph.first->setText("ab*x");
    // Recording brings the entry up to the block's present state, so the next ensureFor accepts it
    // without a read.
    cache.recordInsertion(*paragraph.node, MkRichTextEditDelta::insertion(3, "x"));
    // Taken after the recording, which may itself read the Markdown; only reads made by ensureFor
    // should show.
    const int reads = paragraph.content->readCount;
    const MkRichTextSyntaxIndex carried = cache.ensureFor(*paragraph.node);
    EXPECT_EQ(paragraph.content->readCount, reads);
    // Comes after the count check, because comparing an index with its block may read the Markdown
    // too.
    EXPECT_TRUE(carried.matches(*paragraph.node));
}

} // namespace
