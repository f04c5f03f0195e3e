/*
 * Checks how an index of search matches counts them per section, turns a position into a match and
 * keeps the active match across edits. The fixture builds a fresh tree with five matches for each
 * of its tests. An edit changes the tree first, and reconcile() then feeds the recorded changes
 * and the new matches to the index in a fixed order; an edit without it leaves the counts
 * describing the old tree. Matches are compared as short strings, so a failure prints the block,
 * path and range.
 */
#include "editor/mk_editor/view_model/mk_search_match_index.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/view_model/mk_view_model_test_tree.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

// The path holds child indexes leading from the top block down to the node with the text. Left
// empty, it means the top block itself holds the text, as with the plain paragraphs here.
MkSearchMatch matchIn(const MkNode::Ptr &topBlock, qsizetype start, qsizetype end,
                      QList<int> path = {})
{
    return MkSearchMatch(topBlock, std::move(path), DocumentTextRange(start, end));
}

// Gives id[path]start..end, so a match at 8 to 9 in the first child of Q reads "Q[0]8..9". An
// empty optional gives "none" instead of being dereferenced.
QString describe(const std::optional<MkSearchMatch> &match)
{
    if (!match) {
        return QStringLiteral("none");
    }
    QStringList path;
    for (const int index : match->path()) {
        path.append(QString::number(index));
    }
    return match->topBlock()->id() + u'[' + path.join(u',') + u']'
        + QString::number(match->range().contentStart()) + QStringLiteral("..")
        + QString::number(match->range().contentEnd());
}

// Section S1 holds A (2 matches) and B (none), section S2 holds C (3 matches).
class SearchMatchIndexTest : public testing::Test
{
protected:
    // Positions run in document order: A has 0 and 1, C has 2 to 4, and B takes up none. Position
    // 0 starts out active.
    void SetUp() override
    {
        index.replaceAll(
            {matchIn(a, 0, 4), matchIn(a, 6, 9), matchIn(c, 0, 4), matchIn(c, 10, 14),
             matchIn(c, 30, 34)},
            0);
        // Drops whatever was recorded before this point, so that takeChanges() in reconcile()
        // reports just the edits of the test itself.
        root->clearRecordedChanges();
    }

    // The search model's sequence after a change set, with the new matches of touched blocks.
    void reconcile(const QList<std::pair<MkNode::Ptr, QList<MkSearchMatch>>> &rescanned)
    {
        const MkDocumentChanges changes = root->takeChanges();
        // The active match and its position have to be read before the index is touched, since the
        // calls below remove and replace the very entries they come from.
        const std::optional<MkSearchMatch> previous = index.activeMatch();
        const qsizetype previousIndex = index.activeIndex();
        index.beginIncrementalReconciliation();
        index.removeDeletedTopBlocks(changes.detachedNodeIds());
        for (const auto &[topBlock, matches] : rescanned) {
            index.replaceTopBlockMatches(topBlock, matches);
        }
        // Uses the parents whose child lists changed, which is how counts follow a block that
        // moved without being scanned again.
        index.reconcileStructure(changes.structurallyChangedParentIds());
        // Comes after all updates, because the match is looked up among the new entries; the old
        // position serves as the fallback when no match on the same path is left.
        index.restoreActiveMatch(previous, previousIndex);
        index.endIncrementalReconciliation();
    }

    // Members are initialised in the order they are declared, so the paragraphs must stay above
    // the sections, the sections above the root and the root above the index.
    MkNode::Ptr a = mkTestParagraph(QStringLiteral("A"), QStringLiteral("text of a block"));
    MkNode::Ptr b = mkTestParagraph(QStringLiteral("B"));
    // Forty characters leave room for C's last match, which ends at 34.
    MkNode::Ptr c = mkTestParagraph(QStringLiteral("C"), QString(40, u'c'));
    MkNode::Ptr s1 = mkTestSectionOf(QStringLiteral("S1"), {a, b});
    MkNode::Ptr s2 = mkTestSectionOf(QStringLiteral("S2"), {c});
    std::shared_ptr<MkDocumentRootNode> root =
        MkDocumentRootNode::create({s1, s2}, QStringLiteral("root"));
    MkSearchMatchIndex index{root};
};

TEST_F(SearchMatchIndexTest, CountsPerSectionAddUpToTheTotal)
{
    EXPECT_EQ(index.sectionCount(QStringLiteral("S1")), 2);
    EXPECT_EQ(index.sectionCount(QStringLiteral("S2")), 3);
    EXPECT_EQ(index.totalCount(), 5);
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("A[]0..4"));
    EXPECT_EQ(index.activeIndex(), 0);
}

TEST_F(SearchMatchIndexTest, PositionThreeIsTheSecondMatchOfTheSecondSection)
{
    // S1 takes positions 0 and 1, so position 3 is entry 3 - 2 = 1 of S2, the second match in C.
    index.setActiveIndex(3);
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("C[]10..14"));
    EXPECT_EQ(index.activeIndex(), 3);
    EXPECT_EQ(index.activeTopBlockId(), QStringLiteral("C"));

    // The position computed back from the match: an unrelated re-scan restores the same match
    // and finds its position from the buckets, not from the index it was given.
    const auto active = index.activeMatch();
    index.replaceTopBlockMatches(a, {matchIn(a, 1, 2)});
    index.restoreActiveMatch(active, 0);
    // A went from two matches to one, so the same match in C now sits at 1 + 1 = 2. Had the given
    // 0 been used as a position, A's match would be active.
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("C[]10..14"));
    EXPECT_EQ(index.activeIndex(), 2);
}

TEST_F(SearchMatchIndexTest, AnEditOfTheActiveBlockActivatesTheNearestNewMatch)
{
    index.setActiveIndex(3);
    c->markModified();
    // The active match started at 10 and no new one does. The new starts 2, 12 and 20 are 8, 2 and
    // 10 away, so 12..16 wins, at position 2 + 1 = 3.
    reconcile({{c, {matchIn(c, 2, 6), matchIn(c, 12, 16), matchIn(c, 20, 24)}}});
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("C[]12..16"));
    EXPECT_EQ(index.activeIndex(), 3);
    EXPECT_EQ(index.totalCount(), 5);
}

TEST_F(SearchMatchIndexTest, DeletingTheActiveBlockClampsThePosition)
{
    index.setActiveIndex(3);
    s2->removeChildAt(0);
    // C's three matches go with the block. Two are left, so the old position 3 is clamped to 1,
    // the second match in A.
    reconcile({});
    EXPECT_EQ(index.totalCount(), 2);
    EXPECT_EQ(index.sectionCount(QStringLiteral("S2")), 0);
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("A[]6..9"));
    EXPECT_EQ(index.activeIndex(), 1);
}

TEST_F(SearchMatchIndexTest, AnUnrelatedEditKeepsTheActiveMatchWithItsNewPosition)
{
    index.setActiveIndex(3);
    a->markModified();
    // A loses one match, which moves the untouched match in C from position 3 to 2.
    reconcile({{a, {matchIn(a, 0, 4)}}});
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("C[]10..14"));
    EXPECT_EQ(index.activeIndex(), 2);
}

TEST(SearchMatchIndexReplaceAllTest, ClampsTheActiveIndexOrLeavesNoneWithoutMatches)
{
    const auto block = mkTestParagraph(QStringLiteral("P"));
    const auto root = MkDocumentRootNode::create({block}, QStringLiteral("root"));
    MkSearchMatchIndex index(root);

    // With no matches there is nothing to clamp to, so a negative, a zero and a too large request
    // all end at -1 with no active match or block.
    for (const qsizetype requested : {-3, 0, 7}) {
        index.replaceAll({}, requested);
        EXPECT_EQ(index.activeIndex(), -1);
        EXPECT_FALSE(index.activeMatch());
        EXPECT_FALSE(index.activeTopBlockId());
    }
    // Three matches allow positions 0 to 2, so the requested 7 becomes 2.
    index.replaceAll({matchIn(block, 0, 1), matchIn(block, 2, 3), matchIn(block, 4, 5)}, 7);
    EXPECT_EQ(index.activeIndex(), 2);
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("P[]4..5"));
    // A block directly under the root counts under the root's id.
    EXPECT_EQ(index.sectionCount(QStringLiteral("root")), 3);

    index.clear();
    EXPECT_EQ(index.totalCount(), 0);
    EXPECT_EQ(index.activeIndex(), -1);
    EXPECT_TRUE(index.createOrderedSnapshot().isEmpty());
}

TEST(SearchMatchIndexRestoreTest, OfTwoEquallyNearStartsTheEarlierWinsAndOtherPathsNeverCount)
{
    const auto first = mkTestParagraph(QStringLiteral("first"), QString(50, u'x'));
    const auto second = mkTestParagraph(QStringLiteral("second"), QString(50, u'x'));
    const auto quote = std::make_shared<MkNode>(QStringLiteral("Q"), QList<MkNode::Ptr>{first, second});
    const auto root = MkDocumentRootNode::create({mkTestSectionOf(QStringLiteral("S"), {quote})},
                                                 QStringLiteral("root"));
    MkSearchMatchIndex index(root);
    // Path {0} leads to the first paragraph in the quote, and {1} to the second.
    index.replaceAll({matchIn(quote, 10, 14, {0})}, 0);
    const auto previous = index.activeMatch();

    // The old match started at 10 on path {0}. The entry on path {1} has the same range but is
    // another node's text. On path {0}, starts 8 and 12 are both 2 away and the earlier one is
    // taken, which is entry 1 of this list.
    index.replaceTopBlockMatches(quote, {matchIn(quote, 10, 14, {1}), matchIn(quote, 8, 9, {0}),
                                         matchIn(quote, 12, 13, {0})});
    index.restoreActiveMatch(previous, 0);
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("Q[0]8..9"));
    EXPECT_EQ(index.activeIndex(), 1);

    // Only matches on another path are left: the old position, clamped, is taken instead.
    index.replaceTopBlockMatches(quote, {matchIn(quote, 10, 14, {1}), matchIn(quote, 20, 24, {1})});
    // Two entries allow positions 0 and 1, so the given 5 becomes 1.
    index.restoreActiveMatch(previous, 5);
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("Q[1]20..24"));
    EXPECT_EQ(index.activeIndex(), 1);
}

TEST_F(SearchMatchIndexTest, AMovedBlockTakesItsCountToItsNewSectionOnceReconciled)
{
    index.setActiveIndex(1);
    // Adding A to S2 takes it out of S1. Its matches stay valid, so nothing is scanned again and
    // only the section counts have to follow.
    s2->addChild(a);
    reconcile({});
    EXPECT_EQ(index.totalCount(), 5);
    EXPECT_EQ(index.sectionCount(QStringLiteral("S1")), 0);
    EXPECT_EQ(index.sectionCount(QStringLiteral("S2")), 5);
    // A now comes after C in document order.
    EXPECT_EQ(describe(index.activeMatch()), QStringLiteral("A[]6..9"));
    // C's three matches come first now, so the second match in A is at 3 + 1 = 4.
    EXPECT_EQ(index.activeIndex(), 4);
    QStringList order;
    for (const MkSearchMatch &match : index.createOrderedSnapshot()) {
        order.append(describe(match));
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("C[]0..4"), QStringLiteral("C[]10..14"),
                                  QStringLiteral("C[]30..34"), QStringLiteral("A[]0..4"),
                                  QStringLiteral("A[]6..9")}));
}

TEST_F(SearchMatchIndexTest, DeletingASectionOrItsLastMatchRemovesItsCount)
{
    // Only the section is removed directly, yet the matches of C below it must disappear as well.
    root->removeChildAt(1);
    reconcile({});
    EXPECT_EQ(index.sectionCount(QStringLiteral("S2")), 0);
    EXPECT_EQ(index.totalCount(), 2);

    a->markModified();
    // An empty list takes away the last matches of the index, so no position is left to clamp to
    // and the active index becomes -1.
    reconcile({{a, {}}});
    EXPECT_EQ(index.sectionCount(QStringLiteral("S1")), 0);
    EXPECT_EQ(index.totalCount(), 0);
    EXPECT_EQ(index.activeIndex(), -1);
    EXPECT_FALSE(index.activeMatch());
}

TEST_F(SearchMatchIndexTest, RangesForNodeGiveOneNodesHighlightsWithTheActiveOneFlagged)
{
    index.setActiveIndex(1);
    EXPECT_EQ(index.rangesForNode(QStringLiteral("A")),
              (QList<MkSearchMatchRange>{{DocumentTextRange(0, 4), false},
                                         {DocumentTextRange(6, 9), true}}));
    // A section, the root, an unknown id and a paragraph without matches all give an empty list,
    // not an error.
    EXPECT_TRUE(index.rangesForNode(QStringLiteral("S1")).isEmpty());
    EXPECT_TRUE(index.rangesForNode(QStringLiteral("root")).isEmpty());
    EXPECT_TRUE(index.rangesForNode(QStringLiteral("no such node")).isEmpty());
    EXPECT_TRUE(index.rangesForNode(QStringLiteral("B")).isEmpty());
}

TEST(SearchMatchRangesTest, AStalePathResolvesToNoHighlight)
{
    const auto text = mkTestParagraph(QStringLiteral("T"));
    const auto block = std::make_shared<MkNode>(QStringLiteral("Q"), QList<MkNode::Ptr>{text});
    const auto root = MkDocumentRootNode::create({block}, QStringLiteral("root"));
    MkSearchMatchIndex index(root);
    // Q has one child, so indexes 3 and -1 lead nowhere, and the empty path ends at Q, which is no
    // text node. Of the four matches only the first yields a range for T, flagged because position
    // 0 is active.
    index.replaceAll({matchIn(block, 0, 1, {0}), matchIn(block, 2, 3, {3}),
                      matchIn(block, 4, 5, {-1}), matchIn(block, 6, 7, {})},
                     0);
    EXPECT_EQ(index.rangesForNode(QStringLiteral("T")),
              (QList<MkSearchMatchRange>{{DocumentTextRange(0, 1), true}}));
    EXPECT_EQ(matchIn(block, 0, 1, {0}).resolveNode(), text);
    EXPECT_FALSE(matchIn(block, 0, 1, {1}).resolveNode());
    // The path ends at a node that is not a text node.
    EXPECT_FALSE(matchIn(block, 0, 1, {}).resolveNode());
}

TEST_F(SearchMatchIndexTest, CountsThatDisagreeWithTheTreeRaiseAStateError)
{
    // C goes into S1 with no reconcile() afterwards. By the stored counts, 2 and 3, position 4
    // still falls in S2, so the lookup has to raise an error instead of returning some other
    // match.
    s1->insertChildAt(2, c);
    try {
        index.setActiveIndex(4);
        // Reached only when nothing was thrown. The try block, unlike EXPECT_THROW, lets the
        // message be compared too.
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Search match index is inconsistent."));
    }
}

} // namespace
