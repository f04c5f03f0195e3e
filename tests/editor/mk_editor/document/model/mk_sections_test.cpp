/*
 * Exercises how top-level blocks are grouped into sections under a document root, and how that
 * grouping survives edits. Fixtures build a root with exact section sizes and predictable ids, a
 * test then performs one edit or query, and the resulting sizes, ids and order show what moved.
 * The cases pin the thresholds: 100 blocks fill a section when packing, fewer than 30 trigger a
 * merge, and more than 160 trigger a split. The later tests cover navigation by top block,
 * traversal in document order, blankness and the empty paragraph factory, which look through
 * section boundaries or build the nodes placed inside them.
 */
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/content/mk_md_node_content.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

// Ids are the prefix plus a zero-based index, so blocks(3) gives b0, b1 and b2, and tests can tell
// where a block came from after it moves. A count of 0 gives an empty list, which is how empty
// sections are built.
QList<MkNode::Ptr> blocks(int count, const QString &prefix = QStringLiteral("b"))
{
    QList<MkNode::Ptr> result;
    for (int index = 0; index < count; ++index) {
        result.append(std::make_shared<MkParagraphNode>(prefix + QString::number(index), QString()));
    }
    return result;
}

QList<qsizetype> sectionSizesBelow(const MkNode &root)
{
    QList<qsizetype> sizes;
    for (const auto &section : root.children()) {
        sizes.append(section->childCount());
    }
    return sizes;
}

// Section i gets the id "s" plus i and its blocks "s" plus i, a dash and their index, so {2, 3}
// holds s0-0, s0-1 and s1-0 to s1-2. The sizes are taken as given without packing, which lets
// tests start from layouts that packing would not produce, such as empty or undersized sections.
std::shared_ptr<MkDocumentRootNode> rootWithSections(const QList<int> &sizes)
{
    QList<MkNode::Ptr> sections;
    for (qsizetype index = 0; index < sizes.size(); ++index) {
        sections.append(std::make_shared<MkSectionNode>(
            QStringLiteral("s%1").arg(index), blocks(sizes[index], QStringLiteral("s%1-").arg(index))));
    }
    return MkDocumentRootNode::create(sections, "root");
}

TEST(MkSectionPackingTest, PacksHundredsAndMergesSmallTail)
{
    struct Case
    {
        int blockCount;
        QList<qsizetype> sizes;
    };
    // A tail under 30 joins the section before it: 229 leaves 29 after two hundreds, giving 100
    // and 129, while 230 leaves exactly 30, which stands alone. With 29 blocks in total there is
    // no earlier section to join, so the small section stays.
    const QList<Case> cases{{0, {}},         {29, {29}},       {100, {100}},
                            {101, {101}},    {130, {100, 30}}, {220, {100, 120}},
                            {229, {100, 129}}, {230, {100, 100, 30}}, {250, {100, 100, 50}},
                            {261, {100, 100, 61}}};
    for (const Case &testCase : cases) {
        const QList<MkNode::Ptr> topBlocks = blocks(testCase.blockCount);
        const auto sections = packTopBlockNodesIntoSections(topBlocks, MkMdNodeContent::shared());
        QList<qsizetype> sizes;
        QStringList order;
        for (const auto &section : sections) {
            sizes.append(section->childCount());
            // The content object passed to the packer must end up on each section it creates.
            EXPECT_EQ(section->nodeContent(), MkMdNodeContent::shared());
            for (const auto &block : section->children()) {
                order.append(block->id());
            }
        }
        EXPECT_EQ(sizes, testCase.sizes) << testCase.blockCount;
        QStringList expectedOrder;
        for (const auto &block : topBlocks) {
            expectedOrder.append(block->id());
        }
        // Sizes alone would not reveal swapped or duplicated blocks, so the ids read across the
        // sections must match the input order.
        EXPECT_EQ(order, expectedOrder);
    }
}

TEST(MkSectionRebalanceTest, MergeChoosesTheSmallerCombinationTiesToPrevious)
{
    struct Case
    {
        int previous;
        int next;
        QList<qsizetype> sizes;
    };
    // Each sum adds the 29 blocks left in the middle. 131/130 gives 160 against 159, so the next
    // section takes them; 131/131 ties at 160 and goes to the previous one. 132/132 would reach
    // 161 on either side, above the limit of 160, so the small section is kept. 140/100 can only
    // merge forwards, as 169 is too large.
    const QList<Case> cases{
        {131, 130, {131, 159}}, {131, 131, {160, 131}}, {132, 132, {132, 29, 132}}, {140, 100, {140, 129}}};
    for (const Case &testCase : cases) {
        // The middle section starts at 30 and shrinks to 29 by a removal.
        auto root = rootWithSections({testCase.previous, 30, testCase.next});
        removeTopBlockNode(*root->childAt(1)->childAt(0));
        EXPECT_EQ(sectionSizesBelow(*root), testCase.sizes) << testCase.previous << "/" << testCase.next;
    }
}

TEST(MkSectionRebalanceTest, MergeIntoNextKeepsOrderAheadOfItsBlocks)
{
    auto root = rootWithSections({131, 30, 130});
    removeTopBlockNode(*root->childAt(1)->childAt(0));
    // Looked up after the removal, because the merge drops the middle section and the former third
    // section moves to index 1.
    const MkNode &next = *root->childAt(1);
    EXPECT_EQ(next.childAt(0)->id(), QStringLiteral("s1-1"));
    // The 29 survivors s1-1 to s1-29 take indexes 0 to 28, so the next section's own first block
    // shifts to 29.
    EXPECT_EQ(next.childAt(28)->id(), QStringLiteral("s1-29"));
    EXPECT_EQ(next.childAt(29)->id(), QStringLiteral("s2-0"));
}

TEST(MkSectionRebalanceTest, The161stBlockSplitsIntoEightyAndEightyOne)
{
    auto root = rootWithSections({160});
    // Discards the changes recorded while the tree was built, so that the later batch holds only
    // the insertion and the split.
    root->takeChanges();
    auto inserted = std::make_shared<MkParagraphNode>("new", QString());
    insertTopBlockNodeAfter(*root->childAt(0)->childAt(159), inserted);
    // 160 blocks are still allowed, so the split happens only with the 161st. The first 80 stay,
    // and the new block, at overall index 160, lands at index 80 of the second section.
    EXPECT_EQ(sectionSizesBelow(*root), (QList<qsizetype>{80, 81}));
    EXPECT_EQ(root->childAt(1)->childAt(80), inserted);
    EXPECT_EQ(root->childAt(1)->childAt(0)->id(), QStringLiteral("s0-80"));
    // The moved blocks come out of the batch as moved, the new section and block as attached.
    const MkDocumentChanges changes = root->takeChanges();
    // The second section holds 81 blocks, but one of them is new and counts as attached, leaving
    // 80 moved.
    EXPECT_EQ(changes.movedNodeIds().size(), 80);
    EXPECT_EQ(changes.attachedNodeIds().values(),
              (QStringList{"new", root->childAt(1)->id()}));
}

TEST(MkSectionRebalanceTest, RemovingLastBlockRemovesTheSection)
{
    auto root = rootWithSections({1, 40});
    // The section would drop to 0 blocks, so it leaves the tree and the id index instead of
    // merging. The removed block is returned to the caller, which keeps it alive.
    const MkNode::Ptr removed = removeTopBlockNode(*root->childAt(0)->childAt(0));
    EXPECT_EQ(removed->id(), QStringLiteral("s0-0"));
    EXPECT_EQ(sectionSizesBelow(*root), (QList<qsizetype>{40}));
    EXPECT_EQ(root->nodeById("s0"), nullptr);
}

TEST(MkTopBlocksTest, InsertBeforeAndReplaceKeepSeparator)
{
    auto root = rootWithSections({40});
    MkNode &target = *root->childAt(0)->childAt(5);
    target.setSeparatorBefore(QStringLiteral("\n\n\n\n"));
    auto before = std::make_shared<MkParagraphNode>("before", QString());
    insertTopBlockNodeBefore(target, before);
    EXPECT_EQ(root->childAt(0)->childAt(5), before);

    auto replacement = std::make_shared<MkParagraphNode>("replacement", QString());
    // The insertion pushed the target from index 5 to 6. The replacement is created without the
    // custom separator and must take it over from the block it replaces, otherwise the spacing
    // ahead of that position would change.
    const MkNode::Ptr replaced = replaceTopBlockNode(*root->childAt(0)->childAt(6), replacement);
    EXPECT_EQ(replaced->id(), QStringLiteral("s0-5"));
    EXPECT_EQ(replacement->separatorBefore(), QStringLiteral("\n\n\n\n"));
    EXPECT_EQ(root->childAt(0)->childAt(6), replacement);
}

TEST(MkTopBlocksTest, AppendCreatesFirstSectionThenAppendsAfterLastBlock)
{
    auto root = MkDocumentRootNode::create({}, "root");
    appendTopBlockNodes(*root, blocks(3));
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_TRUE(root->childAt(0)->isSectionNode());
    // A section created on demand takes its content object from the root.
    EXPECT_EQ(root->childAt(0)->nodeContent(), root->nodeContent());
    EXPECT_EQ(sectionSizesBelow(*root), (QList<qsizetype>{3}));
    EXPECT_EQ(lastTopBlockNodeIn(*root)->id(), QStringLiteral("b2"));
}

TEST(MkTopBlocksTest, NavigationCrossesSectionsAndSkipsEmptyOnes)
{
    // The two empty sections in the middle must be stepped over in both directions, so s0-1 and
    // s3-0 are neighbours. At the outer ends of the document the result is null.
    auto root = rootWithSections({2, 0, 0, 3});
    MkNode &lastOfFirst = *root->childAt(0)->childAt(1);
    EXPECT_EQ(nextTopBlockNode(lastOfFirst)->id(), QStringLiteral("s3-0"));
    EXPECT_EQ(previousTopBlockNode(*root->childAt(3)->childAt(0))->id(), QStringLiteral("s0-1"));
    EXPECT_EQ(nextTopBlockNode(*root->childAt(3)->childAt(2)), nullptr);
    EXPECT_EQ(previousTopBlockNode(*root->childAt(0)->childAt(0)), nullptr);
    EXPECT_EQ(firstTopBlockNodeIn(*root)->id(), QStringLiteral("s0-0"));
    EXPECT_EQ(lastTopBlockNodeIn(*root)->id(), QStringLiteral("s3-2"));
    EXPECT_EQ(topBlockParentOf(lastOfFirst), root->childAt(0));

    auto emptyFirst = rootWithSections({0, 2});
    // An empty leading section does not count as the first section.
    EXPECT_EQ(firstSectionIn(*emptyFirst)->id(), QStringLiteral("s1"));
    EXPECT_EQ(firstTopBlockNodeIn(*MkDocumentRootNode::create({}, "r")), nullptr);
}

TEST(MkTopBlocksTest, NavigationWorksOnInnerNodesThroughTheirTopBlock)
{
    auto item = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{emptyInlineTextNode()}, "item", 0, QString());
    auto list = std::make_shared<MkListNode>("list", QList<MkNode::Ptr>{item});
    auto after = std::make_shared<MkParagraphNode>("after", QString());
    auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("s", QList<MkNode::Ptr>{list, after})}, "root");
    EXPECT_EQ(topBlockNodeOf(*item->childAt(0)), list);
    // Starting from the text inside the list item, the search first climbs to the enclosing list
    // and then moves to its sibling, so callers can pass a node at any depth.
    EXPECT_EQ(nextTopBlockNode(*item->childAt(0)), after);

    auto loose = std::make_shared<MkParagraphNode>("loose", QString());
    EXPECT_THROW(topBlockParentOf(*loose), MkStateException);
    // EXPECT_THROW above already fails if nothing is thrown; this second call exists only to read
    // the message.
    try {
        topBlockParentOf(*loose);
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Top block node \"loose\" has no parent."));
    }
}

TEST(MkTopBlocksTest, TopBlockNodesBetween)
{
    auto root = rootWithSections({2, 2});
    MkNode &a = *root->childAt(0)->childAt(0);
    MkNode &c = *root->childAt(1)->childAt(0);
    const auto single = topBlockNodesBetween(a, a);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 1);
    // Both ends are included and the range crosses the section boundary: s0-0, s0-1 and s1-0 make
    // 3.
    const auto span = topBlockNodesBetween(a, c);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->size(), 3);
    // A reversed range yields no value, which callers can tell apart from a list.
    EXPECT_FALSE(topBlockNodesBetween(c, a).has_value());
}

TEST(MkNodeTraversalTest, DocumentOrderContinuesPastTheStartSubtree)
{
    auto item = std::make_shared<MkListItemNode>(
        QList<MkNode::Ptr>{std::make_shared<MkInlineTextNode>("run", "x")}, "item", 0, "x");
    auto list = std::make_shared<MkListNode>("list", QList<MkNode::Ptr>{item});
    auto paragraph = std::make_shared<MkParagraphNode>(
        "para", "y", MkParagraphNode::Options{.children = {std::make_shared<MkInlineLinkNode>("link", "y", "u", true)}});
    auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("s1", QList<MkNode::Ptr>{list}),
         std::make_shared<MkSectionNode>("s2", QList<MkNode::Ptr>{paragraph})},
        "root");
    QStringList visited;
    for (const MkNode::Ptr &node : nodesInDocumentOrder(*list)) {
        visited.append(node->id());
    }
    // The walk begins with the start node and its descendants, then goes on to whatever follows in
    // the document. Section s1 is absent because it is an ancestor of the start and so comes
    // before it.
    EXPECT_EQ(visited, (QStringList{"list", "item", "run", "s2", "para", "link"}));

    const auto textBlocks = textBlockNodesBetween(*list, *paragraph);
    ASSERT_TRUE(textBlocks);
    QStringList ids;
    for (const auto &block : *textBlocks) {
        ids.append(block->id());
    }
    // The start need not be a text block itself: the list is passed over, and its item is the
    // first match.
    EXPECT_EQ(ids, (QStringList{"item", "para"}));
    const auto self = textBlockNodesBetween(*paragraph, *paragraph);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->size(), 1);
    EXPECT_FALSE(textBlockNodesBetween(*paragraph, *item).has_value());

    EXPECT_EQ(firstTextNodeIn(*root)->id(), QStringLiteral("item"));
    EXPECT_EQ(firstTextNodeInNodes({root->childAt(1)})->id(), QStringLiteral("para"));
    EXPECT_EQ(ancestorOfType<MkListNode>(*item->childAt(0)), list);
    // Passing false leaves the start node out of the search, and no other list item encloses this
    // one.
    EXPECT_EQ(ancestorOfType<MkListItemNode>(*item, false), nullptr);
    EXPECT_EQ(ancestorOfType<MkSectionNode>(*item)->id(), QStringLiteral("s1"));
}

TEST(MkNodeTraversalTest, BlankNodes)
{
    // A rule has no text, yet it is visible content and so must not count as blank.
    EXPECT_FALSE(isBlankNode(MkHorizontalRuleNode("hr")));
    EXPECT_TRUE(isBlankNode(MkParagraphNode("p", QStringLiteral("  "))));
    // U+FEFF is invisible but is not classed as whitespace in Unicode, so a plain whitespace check
    // would miss it.
    EXPECT_TRUE(isBlankNode(MkParagraphNode("p", QString(QChar(0xFEFF)))));
    EXPECT_FALSE(isBlankNode(MkParagraphNode("p", QStringLiteral(" x "))));
    // An incomplete link shows its Markdown, which is not blank.
    EXPECT_FALSE(isBlankNode(MkInlineLinkNode("l", QString(), QString(), false)));
}

TEST(MkNodeFactoryTest, EmptyParagraphHoldsOneEmptyRunWithLaterId)
{
    const auto paragraph = emptyParagraphNode();
    ASSERT_EQ(paragraph->childCount(), 1);
    const auto *runNode = dynamic_cast<const MkInlineTextNode *>(paragraph->childAt(0).get());
    ASSERT_NE(runNode, nullptr);
    EXPECT_TRUE(runNode->text().isEmpty());
    EXPECT_TRUE(paragraph->text().isEmpty());
    EXPECT_FALSE(paragraph->headingLevel().has_value());
    EXPECT_EQ(paragraph->nodeContent(), MkMdContents::instance().paragraph());
    EXPECT_EQ(runNode->nodeContent(), MkMdContents::instance().text());
    // Drops the first 7 characters of the id and compares the rest as a number, since as text "10"
    // would sort before "9". The check relies on generated ids keeping a prefix of that length.
    const auto number = [](const QString &id) { return id.mid(7).toLongLong(); };
    EXPECT_GT(number(runNode->id()), number(paragraph->id()));
}

} // namespace
