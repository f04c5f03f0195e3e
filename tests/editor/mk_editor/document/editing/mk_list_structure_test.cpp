/*
 * Tests the operations on a flat list whose nesting is expressed by a level on each item. Most
 * work on the level run: the items of one level around a given item, up to the next shallower one.
 * Conversions change such a run and renumber it, alignment fits one item to its run, and range
 * replacement swaps items for parsed blocks. A list left empty is taken out of its parent. The
 * last test ties this to the undo history, where a whole conversion has to come back in one step.
 */
#include "editor/mk_editor/document/editing/mk_list_structure.h"

#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/history/mk_document_history_recorders.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "foundation/mk_time.h"
#include "editor/mk_editor/document/mk_document_test_nodes.h"

#include <gtest/gtest.h>

namespace {

using Kind = MkListMarkerKind;

// The defaults keep the tables short: {1} is an ordered item on level 1 without a number or task
// state.
struct ItemSpec
{
    int level;
    Kind kind = Kind::ordered;
    std::optional<int> number = std::nullopt;
    std::optional<bool> task = std::nullopt;
};

// Ids are the prefix plus the index, such as "i0", and tests refer to items by them. A second list
// that meets the first needs another prefix to keep the ids apart.
std::shared_ptr<MkListNode> listOf(const QList<ItemSpec> &specs,
                                   const QString &prefix = QStringLiteral("i"))
{
    QList<MkNode::Ptr> items;
    for (qsizetype index = 0; index < specs.size(); ++index) {
        const ItemSpec &spec = specs.at(index);
        items.append(std::make_shared<MkListItemNode>(
            QList<MkNode::Ptr>{}, prefix + QString::number(index), spec.level,
            QStringLiteral("t") + QString::number(index),
            MkListItemNode::Options{
                .markerKind = spec.kind, .orderedNumber = spec.number, .taskChecked = spec.task}));
    }
    return std::make_shared<MkListNode>(QStringLiteral("list"), items);
}

// Unordered items appear as nullopt, so one comparison checks both the numbers and where there are
// none.
QList<std::optional<int>> numbersOf(const MkListNode &list)
{
    QList<std::optional<int>> numbers;
    for (const auto &item : listItemsOf(list)) {
        numbers.append(item->orderedNumber());
    }
    return numbers;
}

QStringList idsOf(const QList<std::shared_ptr<MkListItemNode>> &items)
{
    QStringList ids;
    for (const auto &item : items) {
        ids.append(item->id());
    }
    return ids;
}

// The index counts list items, not children, so a foreign node in the list does not shift it.
std::shared_ptr<MkListItemNode> itemAt(const MkListNode &list, qsizetype index)
{
    return listItemsOf(list).at(index);
}

struct NumberingCase
{
    const char *name;
    QList<ItemSpec> items;
    // When true, a run may begin at the number its first item carries; when false it begins at 1.
    bool preserveOrderedStarts;
    QList<std::optional<int>> expected;
};

class MkListNumberingTest : public ::testing::TestWithParam<NumberingCase>
{
};

TEST_P(MkListNumberingTest, Numbers)
{
    const auto list = listOf(GetParam().items);
    normalizeOrderedListNumbers(*list, GetParam().preserveOrderedStarts);
    EXPECT_EQ(numbersOf(*list), GetParam().expected);
}

// In the first case the levels 0 1 1 0 1 give 1, then 1 2 below it, then 2, and the last item
// starts again at 1 under its new parent. An unordered item splits the run on its level and loses
// its stored number: the 9 vanishes and the next run starts at its own 7, or at 1 without
// preserving. In the deep case the item on level 16 ends the run on level 17, so the last item is
// 1 and not 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkListNumberingTest,
    ::testing::Values(
        NumberingCase{"NestedRunsCountFromOne",
                      {{0, Kind::ordered, 1}, {1}, {1}, {0}, {1}},
                      true,
                      {1, 1, 2, 2, 1}},
        NumberingCase{"TopRunKeepsItsStart", {{0, Kind::ordered, 5}, {0}, {0}}, true, {5, 6, 7}},
        NumberingCase{"UnorderedItemRestartsAtOwnNumber",
                      {{0, Kind::ordered, 3}, {0}, {0, Kind::unordered, 9}, {0, Kind::ordered, 7},
                       {0}},
                      true,
                      {3, 4, std::nullopt, 7, 8}},
        NumberingCase{"WithoutPreservingEveryRunStartsAtOne",
                      {{0, Kind::ordered, 3}, {0}, {0, Kind::unordered}, {0, Kind::ordered, 7}},
                      false,
                      {1, 2, std::nullopt, 1}},
        // Every level counts, also past the deepest one the view indents.
        NumberingCase{"DeepLevelsCountEachOnTheirOwn",
                      {{0, Kind::ordered, 1}, {17}, {40}, {40}, {16}, {17}},
                      true,
                      {1, 1, 1, 2, 1, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MkListStructureTest, LevelRunStopsAtALowerLevel)
{
    const auto list = listOf({{0}, {1}, {1}, {0}, {1}});
    // The run ends at i3, which is on level 0, so i4 does not belong to it although it has the
    // same level.
    EXPECT_EQ(idsOf(listLevelRunForItem(*itemAt(*list, 1))), (QStringList{"i1", "i2"}));
    EXPECT_EQ(idsOf(listLevelRunForItem(*itemAt(*list, 4))), (QStringList{"i4"}));
    // Deeper items between two items of a level do not split their run.
    EXPECT_EQ(idsOf(listLevelRunForItem(*itemAt(*list, 0))), (QStringList{"i0", "i3"}));

    // An item in no list is a run of its own, so callers need not check for a parent first.
    auto alone = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, QStringLiteral("x"), 0,
                                                  QString());
    EXPECT_EQ(idsOf(listLevelRunForItem(*alone)), (QStringList{"x"}));
}

TEST(MkListStructureTest, FirstListItemIgnoresOtherChildren)
{
    const auto list = listOf({{0}, {0}});
    // Makes the first item the second child, which a test by child index would get wrong.
    list->insertChildAt(0, mkTestNode(QStringLiteral("other")));
    EXPECT_TRUE(isFirstListItem(*itemAt(*list, 0)));
    EXPECT_FALSE(isFirstListItem(*itemAt(*list, 1)));
    EXPECT_EQ(listItemsOf(*list).size(), 2);
}

TEST(MkListStructureTest, AlignTakesTheTypeOfTheRun)
{
    // An unordered task next to an ordered item numbered 4.
    const auto list = listOf({{0, Kind::ordered, 4}, {0, Kind::unordered, std::nullopt, true}});
    // The item given is the one that changes; its neighbours decide the type. It drops its task
    // state, and renumbering gives it 5, after the preserved start of 4.
    alignListItemTypeToLevelRun(*itemAt(*list, 1));
    EXPECT_TRUE(itemAt(*list, 1)->isOrdered());
    EXPECT_EQ(itemAt(*list, 1)->taskChecked(), std::nullopt);
    EXPECT_EQ(numbersOf(*list), (QList<std::optional<int>>{4, 5}));

    const auto unordered = listOf({{0, Kind::unordered}, {0, Kind::ordered, 2}});
    alignListItemTypeToLevelRun(*itemAt(*unordered, 1));
    EXPECT_FALSE(itemAt(*unordered, 1)->isOrdered());
    EXPECT_EQ(itemAt(*unordered, 1)->orderedNumber(), std::nullopt);

    // A task among plain unordered items stays a task.
    const auto tasks = listOf({{0, Kind::unordered}, {0, Kind::unordered, std::nullopt, false}});
    alignListItemTypeToLevelRun(*itemAt(*tasks, 1));
    // Compares an optional with false, so a lost task state (nullopt) fails here as well and is
    // not mistaken for an unchecked task.
    EXPECT_EQ(itemAt(*tasks, 1)->taskChecked(), false);
}

TEST(MkListStructureTest, ConversionsChangeTheWholeRunOnly)
{
    // Items 0 and 2 form one run; the deeper item between them is a run of its own and must stay
    // as it is.
    const auto list = listOf({{0, Kind::unordered}, {1, Kind::unordered}, {0, Kind::unordered}});
    convertListLevelRunToOrdered(*itemAt(*list, 0));
    EXPECT_EQ(numbersOf(*list), (QList<std::optional<int>>{1, std::nullopt, 2}));
    EXPECT_FALSE(itemAt(*list, 1)->isOrdered());

    // Starts from the last item on purpose: the conversion reaches back to item 0 too. The true is
    // the checked state given to the items of the run.
    convertListLevelRunToTask(*itemAt(*list, 2), true);
    for (qsizetype index : {0, 2}) {
        EXPECT_FALSE(itemAt(*list, index)->isOrdered());
        EXPECT_EQ(itemAt(*list, index)->taskChecked(), true);
        EXPECT_EQ(itemAt(*list, index)->orderedNumber(), std::nullopt);
    }
    EXPECT_EQ(itemAt(*list, 1)->taskChecked(), std::nullopt);

    convertListLevelRunToUnordered(*itemAt(*list, 0));
    EXPECT_EQ(itemAt(*list, 0)->taskChecked(), std::nullopt);
}

TEST(MkListStructureTest, EmptiedListTakesItsOnlyChildQuotesWithIt)
{
    auto list = listOf({});
    auto inner = std::make_shared<MkQuoteNode>(QStringLiteral("inner"), QList<MkNode::Ptr>{list});
    // Nests the empty list in two quotes, with a paragraph beside the outer one in the section.
    auto outer = std::make_shared<MkQuoteNode>(
        QStringLiteral("outer"),
        QList<MkNode::Ptr>{inner});
    auto kept = std::make_shared<MkParagraphNode>(QStringLiteral("kept"), QString());
    auto section = mkTestSection(QStringLiteral("s"), {kept, outer});
    auto root = MkDocumentRootNode::create({section}, QStringLiteral("root"));

    // Removing the list empties the inner quote, and removing that empties the outer one. The
    // climb ends at the section, where "kept" remains.
    EXPECT_TRUE(removeListIfEmpty(*list));
    EXPECT_EQ(mkChildIds(*section), (QStringList{"kept"}));

    // A quote that holds something else stays.
    auto second = listOf({});
    auto quote = std::make_shared<MkQuoteNode>(
        QStringLiteral("q"), QList<MkNode::Ptr>{second, mkTestNode(QStringLiteral("other"))});
    section->addChild(quote);
    EXPECT_TRUE(removeListIfEmpty(*second));
    EXPECT_EQ(mkChildIds(*quote), (QStringList{"other"}));

    // A list that still has items is left alone and the result is false.
    EXPECT_FALSE(removeListIfEmpty(*listOf({{0}})));
    EXPECT_FALSE(removeListIfEmpty(*listOf({}))); // detached: nothing to remove it from
}

TEST(MkListStructureTest, RangeIsReplacedByTheItemsOfParsedBlocks)
{
    // The range to be replaced is i1 to i2, so i0 and i3 show what happens on either side of it.
    const auto list = listOf({{0, Kind::ordered, 1}, {0}, {0}, {0}});
    auto section = mkTestSection(QStringLiteral("s"), {list});
    auto root = MkDocumentRootNode::create({section}, QStringLiteral("root"));

    auto run = std::make_shared<MkInlineTextNode>(QStringLiteral("run"), QStringLiteral("para"));
    auto parsedParagraph = std::make_shared<MkParagraphNode>(
        QStringLiteral("para"), QStringLiteral("para"),
        MkParagraphNode::Options{.children = {run}});
    auto parsedList = listOf({{2, Kind::unordered}}, QStringLiteral("parsed"));
    // One block of each sort: a paragraph that turns into an item, a code block that gives none,
    // and a list whose items are taken over.
    const QList<MkNode::Ptr> blocks{
        parsedParagraph,
        std::make_shared<MkCodeBlockNode>(QStringLiteral("code"), std::nullopt,
                                          QStringLiteral("x")),
        parsedList,
    };
    // Fetched before the call, so that the check below can tell the same node from a copy.
    const auto parsedItem = itemAt(*parsedList, 0);

    // The 1 is the level for the item made from the paragraph. The result is the first item put
    // in, here that new one.
    const auto first = replaceListItemRangeWithParsedBlocks(*list, *itemAt(*list, 1),
                                                            *itemAt(*list, 2), blocks, 1);
    ASSERT_TRUE(first);
    // The new item takes over the id, the text and the inline children of the paragraph, and is
    // unordered.
    EXPECT_EQ(first->id(), QStringLiteral("para"));
    EXPECT_EQ(first->text(), QStringLiteral("para"));
    EXPECT_EQ(first->level(), 1);
    EXPECT_FALSE(first->isOrdered());
    EXPECT_EQ(first->children(), (QList<MkNode::Ptr>{run}));
    EXPECT_EQ(mkChildIds(*list), (QStringList{"i0", "para", "parsed0", "i3"}));
    EXPECT_EQ(itemAt(*list, 2), parsedItem);
    // Renumbered: the last ordered item continues after the first.
    EXPECT_EQ(itemAt(*list, 3)->orderedNumber(), 2);
}

TEST(MkListStructureTest, RangeReplacementRefusesAReversedRange)
{
    const auto list = listOf({{0}, {0}});
    // With the start after the end, nothing is removed and the result is null.
    EXPECT_EQ(replaceListItemRangeWithParsedBlocks(*list, *itemAt(*list, 1), *itemAt(*list, 0),
                                                   {}, 0),
              nullptr);
    EXPECT_EQ(listItemsOf(*list).size(), 2);
}

TEST(MkListStructureTest, RangeReplacedByNothingRemovesTheEmptiedList)
{
    const auto list = listOf({{0}});
    auto section = mkTestSection(QStringLiteral("s"),
                                 {mkTestNode(QStringLiteral("before")), list});
    auto root = MkDocumentRootNode::create({section}, QStringLiteral("root"));
    // The "rule" node cannot become an item, so i0 goes without a replacement and the emptied list
    // leaves the section. Null therefore does not mean that nothing changed: a caller must not go
    // on using the list after it.
    EXPECT_EQ(replaceListItemRangeWithParsedBlocks(*list, *itemAt(*list, 0), *itemAt(*list, 0),
                                                   {mkTestNode(QStringLiteral("rule"))}, 0),
              nullptr);
    EXPECT_EQ(mkChildIds(*section), (QStringList{"before"}));
}

TEST(MkListStructureTest, ConversionIsOneUndoableStep)
{
    MkManualClock clock;
    const auto list = listOf({{0, Kind::unordered}, {0, Kind::unordered, std::nullopt, true}});
    auto root = MkDocumentRootNode::create({mkTestSection(QStringLiteral("s"), {list})},
                                           QStringLiteral("root"));
    auto history = std::make_shared<MkDocumentHistory>(clock);
    // Has to come before the conversion, since undo depends on what the recorders note down, and
    // after the list is in the tree.
    installDocumentHistoryRecorders(*root, history);

    // The conversion touches two items, each with its kind, number and task state. Running it
    // between begin and finish gathers these changes into one entry on the undo stack.
    history->beginTransaction(std::nullopt);
    convertListLevelRunToOrdered(*itemAt(*list, 0));
    history->finishTransaction(true, root->takeChanges(), std::nullopt);
    ASSERT_EQ(history->undoStack().size(), 1);
    EXPECT_EQ(numbersOf(*list), (QList<std::optional<int>>{1, 2}));

    // One undo brings back both items, including the checked task that the ordered form had
    // dropped.
    history->takeUndo();
    EXPECT_FALSE(itemAt(*list, 0)->isOrdered());
    EXPECT_EQ(itemAt(*list, 1)->taskChecked(), true);
    EXPECT_EQ(numbersOf(*list), (QList<std::optional<int>>{std::nullopt, std::nullopt}));
}

} // namespace
