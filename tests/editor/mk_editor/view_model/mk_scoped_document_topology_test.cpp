/*
 * Checks how a topology of visible blocks, one entry per section or block directly under the root,
 * is built from a document tree and carried forward after edits. A test builds a topology, edits
 * the tree, passes the ids of the changed parents to reconcile and compares the result with the
 * old topology. Comparing entries by pointer is the point of many checks: an untouched entry has
 * to be the same object, a changed one a new object. The last two tests use 150 root children and
 * take a fresh build as the expected result after each edit.
 */
#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "editor/mk_editor/view_model/mk_view_model_test_tree.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// QStringLiteral takes its length from the literal, so the leading null character does not end the
// string: 1 for the null and 11 for the readable part give 12.
const QString kRootBlockPrefix = QStringLiteral(u"\u0000root-block:");

QStringList sectionIdsOf(const MkScopedDocumentTopology &topology)
{
    QStringList ids;
    for (const auto &section : topology.sections()) {
        ids.append(section->id());
    }
    return ids;
}

// A root with section s1 holding a and b, and section s2 holding c. Members are initialised in the
// order they are declared, so root has to stay below the two sections it takes. GoogleTest makes a
// new fixture object for each test, so edits to this tree do not reach the next one.
class ScopedDocumentTopologyTest : public testing::Test
{
protected:
    MkNode::Ptr first = mkTestSectionOf(
        QStringLiteral("s1"), {mkTestParagraph(QStringLiteral("a")), mkTestParagraph(QStringLiteral("b"))});
    MkNode::Ptr second = mkTestSectionOf(QStringLiteral("s2"), {mkTestParagraph(QStringLiteral("c"))});
    std::shared_ptr<MkDocumentRootNode> root =
        MkDocumentRootNode::create({first, second}, QStringLiteral("root"));
};

TEST_F(ScopedDocumentTopologyTest, TwoSectionsGiveTwoEntriesWithTheirBlocks)
{
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());
    EXPECT_EQ(topology->revision(), 0);
    EXPECT_EQ(sectionIdsOf(*topology), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    // Compares pointers: the entry refers to the section node of the tree itself, not to a copy
    // with the same id.
    EXPECT_EQ(topology->sections().at(0)->rootChild(), first);
    EXPECT_EQ(mkIdsOf(topology->sections().at(0)->entries()),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(mkIdsOf(topology->sections().at(1)->entries()), QStringList{QStringLiteral("c")});
}

TEST(ScopedSectionTopologyTest, ABlockUnderTheRootGetsAnIdNoNodeCanHave)
{
    const auto block = mkTestParagraph(QStringLiteral("p"));
    const auto root = MkDocumentRootNode::create({block}, QStringLiteral("root"));
    // The last argument is the revision the topology starts with; the test above leaves it out and
    // gets 0.
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty(), 4);

    ASSERT_EQ(topology->sections().size(), 1);
    const QString id = topology->sections().at(0)->id();
    // Size and first character are checked on their own, so that a prefix cut off at its null
    // character cannot pass unnoticed by making both sides of the id comparison equally short.
    EXPECT_EQ(kRootBlockPrefix.size(), 12);
    EXPECT_EQ(id.at(0), QChar(0));
    EXPECT_EQ(id, kRootBlockPrefix + QStringLiteral("p"));
    EXPECT_EQ(topology->sections().at(0)->entries(), QList<MkNode::Ptr>{block});
    EXPECT_EQ(topology->revision(), 4);
}

TEST(ScopedSectionTopologyTest, HiddenBlocksNeverAppearAndSectionsWithNothingVisibleAreLeftOut)
{
    // A fragment: raw text before and after the window, one mixed and one hidden section.
    const auto before = std::make_shared<MkRawMarkdownNode>(QStringLiteral("raw-before"),
                                                            QStringLiteral("# Before"));
    const auto after = std::make_shared<MkRawMarkdownNode>(QStringLiteral("raw-after"),
                                                           QStringLiteral("After"));
    const auto mixed = mkTestSectionOf(QStringLiteral("mixed"),
                                       {mkTestParagraph(QStringLiteral("hidden-1")),
                                        mkTestParagraph(QStringLiteral("shown")),
                                        mkTestParagraph(QStringLiteral("hidden-2"))});
    const auto hidden = mkTestSectionOf(QStringLiteral("hidden"),
                                        {mkTestParagraph(QStringLiteral("hidden-3"))});
    const auto root =
        MkDocumentRootNode::create({before, mixed, hidden, after}, QStringLiteral("root"));
    // The scope lists the ids to hide, not those to show. Both raw blocks are in it, so neither
    // gets an entry of its own under the root.
    const MkDocumentScope scope({QStringLiteral("raw-before"), QStringLiteral("raw-after"),
                                 QStringLiteral("hidden-1"), QStringLiteral("hidden-2"),
                                 QStringLiteral("hidden-3")});

    const auto topology = MkScopedDocumentTopology::build(*root, scope);

    EXPECT_EQ(sectionIdsOf(*topology), QStringList{QStringLiteral("mixed")});
    EXPECT_EQ(mkIdsOf(topology->sections().at(0)->entries()),
              QStringList{QStringLiteral("shown")});
    // The same holds for entries built during a reconciliation.
    const auto reconciled = topology->reconcile(*root, scope, {QStringLiteral("mixed"),
                                                               QStringLiteral("hidden")});
    EXPECT_EQ(sectionIdsOf(*reconciled), QStringList{QStringLiteral("mixed")});
    EXPECT_EQ(mkIdsOf(reconciled->sections().at(0)->entries()),
              QStringList{QStringLiteral("shown")});
}

TEST_F(ScopedDocumentTopologyTest, AnInsertionRebuildsOnlyItsSectionsEntry)
{
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());
    // Empties the record first, so that the changes taken below hold this insertion and nothing
    // from before it.
    root->clearRecordedChanges();
    first->insertChildAt(1, mkTestParagraph(QStringLiteral("new")));
    const MkDocumentChanges changes = root->takeChanges();

    const auto reconciled = topology->reconcile(*root, MkDocumentScope::empty(),
                                                changes.structurallyChangedParentIds());

    EXPECT_EQ(reconciled->revision(), 1);
    // The section that gained a block has a new entry, while s2, which was not named as changed,
    // keeps its old one.
    EXPECT_NE(reconciled->sections().at(0), topology->sections().at(0));
    EXPECT_EQ(mkIdsOf(reconciled->sections().at(0)->entries()),
              (QStringList{QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("b")}));
    EXPECT_EQ(reconciled->sections().at(1), topology->sections().at(1));
    // The old topology is a value and did not change.
    EXPECT_EQ(topology->sections().at(0)->entries().size(), 2);
}

TEST_F(ScopedDocumentTopologyTest, AReconciliationWithinSectionsNamesTheEntriesItReplaced)
{
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());
    // A basis of 0 means that the topology was not derived from another one. A reconciliation
    // within sections carries the serial of the topology it started from instead.
    EXPECT_EQ(topology->basisSerial(), 0u);
    root->clearRecordedChanges();
    first->addChild(mkTestParagraph(QStringLiteral("new")));
    // The change set is a temporary that lives until the whole statement ends, so its ids stay
    // valid throughout the call.
    const auto reconciled = topology->reconcile(*root, MkDocumentScope::empty(),
                                                root->takeChanges().structurallyChangedParentIds());

    EXPECT_NE(reconciled->serial(), topology->serial());
    EXPECT_EQ(reconciled->basisSerial(), topology->serial());
    ASSERT_EQ(reconciled->replacedEntries().size(), 1);
    // The old entry is named by a plain pointer, so the old topology has to be kept for as long as
    // that pointer is used. The new entry is held by a shared pointer.
    EXPECT_EQ(reconciled->replacedEntries().at(0).before, topology->sections().at(0).get());
    EXPECT_EQ(reconciled->replacedEntries().at(0).after, reconciled->sections().at(0));

    // A section left with nothing visible is named without a new entry.
    const MkDocumentScope scope({QStringLiteral("hidden")});
    const auto scoped = MkScopedDocumentTopology::build(*root, scope);
    // No block has the id "hidden" yet, so both sections are visible at first. Replacing c with
    // such a block then leaves s2 with a child but nothing to show.
    ASSERT_EQ(scoped->sections().size(), 2);
    root->clearRecordedChanges();
    second->removeChildAt(0);
    second->addChild(mkTestParagraph(QStringLiteral("hidden")));
    const auto emptied =
        scoped->reconcile(*root, scope, root->takeChanges().structurallyChangedParentIds());
    ASSERT_EQ(emptied->replacedEntries().size(), 1);
    EXPECT_EQ(emptied->replacedEntries().at(0).before, scoped->sections().at(1).get());
    EXPECT_EQ(emptied->replacedEntries().at(0).after, nullptr);

    // Children of the root changing means a fresh build, with no basis.
    root->clearRecordedChanges();
    root->removeChildAt(1);
    // The root is now among the changed parents, so there is no list of replaced entries to rely
    // on. Entries of unchanged children may still be reused in this case, as the tests further
    // down that name the root expect.
    const auto rebuilt = reconciled->reconcile(*root, MkDocumentScope::empty(),
                                               root->takeChanges().structurallyChangedParentIds());
    EXPECT_EQ(rebuilt->basisSerial(), 0u);
    EXPECT_TRUE(rebuilt->replacedEntries().isEmpty());
}

TEST(ScopedSectionTopologyTest, ASectionWithNothingVisibleThatGainsABlockJoinsInItsPlace)
{
    const auto shown = mkTestSectionOf(QStringLiteral("shown"),
                                       {mkTestParagraph(QStringLiteral("a"))});
    const auto hidden = mkTestSectionOf(QStringLiteral("hidden"),
                                        {mkTestParagraph(QStringLiteral("hidden-1"))});
    const auto last = mkTestSectionOf(QStringLiteral("last"), {mkTestParagraph(QStringLiteral("z"))});
    const auto root = MkDocumentRootNode::create({shown, hidden, last}, QStringLiteral("root"));
    const MkDocumentScope scope({QStringLiteral("hidden-1")});
    const auto topology = MkScopedDocumentTopology::build(*root, scope);
    // The hidden section has no entry in the old topology, so the reconciliation below has nothing
    // to replace and must find the position from the order of the root's children. Appending the
    // new entry would give shown, last, hidden.
    ASSERT_EQ(sectionIdsOf(*topology), (QStringList{QStringLiteral("shown"), QStringLiteral("last")}));

    root->clearRecordedChanges();
    hidden->addChild(mkTestParagraph(QStringLiteral("visible")));
    const auto reconciled =
        topology->reconcile(*root, scope, root->takeChanges().structurallyChangedParentIds());
    EXPECT_EQ(sectionIdsOf(*reconciled), (QStringList{QStringLiteral("shown"),
                                                      QStringLiteral("hidden"),
                                                      QStringLiteral("last")}));
    EXPECT_EQ(mkIdsOf(reconciled->sections().at(1)->entries()),
              QStringList{QStringLiteral("visible")});
}

TEST_F(ScopedDocumentTopologyTest, ASectionLeftWithNothingVisibleDropsOut)
{
    const MkDocumentScope scope({QStringLiteral("b")});
    const auto topology = MkScopedDocumentTopology::build(*root, scope);
    root->clearRecordedChanges();
    // Takes away a, the one visible block of s1. The hidden b is still there, so the section
    // leaves the topology without being empty in the tree.
    first->removeChildAt(0);
    const auto reconciled =
        topology->reconcile(*root, scope, root->takeChanges().structurallyChangedParentIds());
    EXPECT_EQ(sectionIdsOf(*reconciled), QStringList{QStringLiteral("s2")});
    // The entry of s2 moves from index 1 to index 0 and is still the same object, so a position in
    // the list does not identify an entry.
    EXPECT_EQ(reconciled->sections().at(0), topology->sections().at(1));
    EXPECT_EQ(reconciled->revision(), topology->revision() + 1);
}

TEST_F(ScopedDocumentTopologyTest, AReconciliationThatReusesEverythingStillAddsARevision)
{
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty(), 7);
    // No changed parent is named, so each entry is reused, yet 7 becomes 8. The revision counts
    // reconciliations, not differences.
    const auto reconciled = topology->reconcile(*root, MkDocumentScope::empty(), {});
    EXPECT_EQ(reconciled->revision(), 8);
    EXPECT_EQ(reconciled->sections(), topology->sections());
}

TEST(ScopedSectionTopologyTest, ARootChildReplacedByANewObjectWithTheSameIdGetsAFreshEntry)
{
    const auto block = mkTestParagraph(QStringLiteral("p"));
    const auto section = mkTestSectionOf(QStringLiteral("s"), {mkTestParagraph(QStringLiteral("q"))});
    const auto root = MkDocumentRootNode::create({block, section}, QStringLiteral("root"));
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());

    root->removeChildAt(0);
    // Same id as the removed paragraph but another object. Matching old entries by id alone would
    // keep one whose root child is no longer in the tree.
    const auto replacement = mkTestParagraph(QStringLiteral("p"));
    root->insertChildAt(0, replacement);
    const auto reconciled =
        topology->reconcile(*root, MkDocumentScope::empty(), {QStringLiteral("root")});

    EXPECT_EQ(reconciled->sections().at(0)->id(), topology->sections().at(0)->id());
    EXPECT_NE(reconciled->sections().at(0), topology->sections().at(0));
    EXPECT_EQ(reconciled->sections().at(0)->rootChild(), replacement);
    EXPECT_EQ(reconciled->sections().at(1), topology->sections().at(1));
}

TEST_F(ScopedDocumentTopologyTest, EntriesOfRemovedChildrenAreDropped)
{
    const auto topology = MkScopedDocumentTopology::build(*root, MkDocumentScope::empty());
    root->removeChildAt(0);
    const auto reconciled =
        topology->reconcile(*root, MkDocumentScope::empty(), {QStringLiteral("root")});
    // The root is named as changed, and s1 must go although it is not named itself.
    EXPECT_EQ(sectionIdsOf(*reconciled), QStringList{QStringLiteral("s2")});
    EXPECT_EQ(reconciled->sections().at(0), topology->sections().at(1));
}

TEST(ScopedSectionTopologyTest, EditsAcrossManySectionsMatchAFreshBuildAndReuseTheRest)
{
    // Enough sections for several shared runs, with hidden ones between the shown.
    QList<MkNode::Ptr> sections;
    QSet<QString> hidden;
    for (int index = 0; index < 150; ++index) {
        const QString block = QStringLiteral("b%1").arg(index);
        sections.append(mkTestSectionOf(QStringLiteral("s%1").arg(index), {mkTestParagraph(block)}));
        // Hides the blocks of sections 3, 10, 17 and so on up to 143, which is 21 of 150, so 129
        // sections are visible at the start.
        if (index % 7 == 3) {
            hidden.insert(block);
        }
    }
    const auto root = MkDocumentRootNode::create(sections, QStringLiteral("root"));
    const MkDocumentScope scope(hidden);
    auto topology = MkScopedDocumentTopology::build(*root, scope);
    // One section per run gains a block, one loses its only block, one hidden one shows one.
    for (const int index : {0, 40, 77, 149}) {
        root->clearRecordedChanges();
        sections.at(index)->addChild(mkTestParagraph(QStringLiteral("new%1").arg(index)));
        // The remainder wraps the last round: for 149 the section is 0. That one already gained
        // new0 in the first round, so it loses b0 and stays visible, whereas sections 1, 41 and 78
        // lose their only block and drop out.
        sections.at((index + 1) % 150)->removeChildAt(0);
        // Section 3 starts with only a hidden block. It joins the topology in the first round and
        // just grows in the later ones.
        sections.at(3)->addChild(mkTestParagraph(QStringLiteral("shown%1").arg(index)));
        const auto previous = topology;
        // Each round starts from the result of the round before, so a mistake in one
        // reconciliation is carried on and can still show in a later comparison.
        topology = topology->reconcile(*root, scope,
                                       root->takeChanges().structurallyChangedParentIds());
        const auto fresh = MkScopedDocumentTopology::build(*root, scope);
        ASSERT_EQ(sectionIdsOf(*topology), sectionIdsOf(*fresh)) << "after editing " << index;
        for (qsizetype at = 0; at < fresh->sections().size(); ++at) {
            EXPECT_EQ(mkIdsOf(topology->sections().at(at)->entries()),
                      mkIdsOf(fresh->sections().at(at)->entries()));
        }
        // An untouched far section keeps its entry object.
        const auto untouched = [](const MkScopedDocumentTopology &each) {
            for (const auto &section : each.sections()) {
                // Section 120 is neither edited nor hidden, as 120 % 7 is 1. The comparison below
                // is therefore between two real entries, not between two null pointers.
                if (section->id() == QStringLiteral("s120")) {
                    return section;
                }
            }
            return MkScopedSectionTopology::Ptr();
        };
        EXPECT_EQ(untouched(*topology), untouched(*previous));
    }
}

TEST(ScopedSectionTopologyTest, RootChildrenComingAndGoingMatchAFreshBuildAndReuseTheRest)
{
    // Enough sections for several shared runs, hidden ones between the shown, and blocks
    // directly under the root.
    QList<MkNode::Ptr> children;
    QSet<QString> hidden;
    for (int index = 0; index < 150; ++index) {
        const QString block = QStringLiteral("b%1").arg(index);
        // Puts 14 blocks directly under the root, at 5, 16, 27 and so on up to 148. Of these, 38
        // and 115 also meet the hiding rule below and so get no entry at all.
        if (index % 11 == 5) {
            children.append(mkTestParagraph(block));
        } else {
            children.append(mkTestSectionOf(QStringLiteral("s%1").arg(index), {mkTestParagraph(block)}));
        }
        if (index % 7 == 3) {
            hidden.insert(block);
        }
    }
    const auto root = MkDocumentRootNode::create(children, QStringLiteral("root"));
    const MkDocumentScope scope(hidden);
    auto topology = MkScopedDocumentTopology::build(*root, scope);
    // Returns null when the id has no entry, which is the case for a child that is new or was
    // hidden.
    const auto entryOf = [](const MkScopedDocumentTopology &each, const QString &id) {
        for (const auto &section : each.sections()) {
            if (section->id() == id) {
                return section;
            }
        }
        return MkScopedSectionTopology::Ptr();
    };
    int added = 0;
    // The counter gives each added section and its block ids that the tree has not used, so a new
    // section cannot be taken for an old one.
    const auto newSection = [&added] {
        ++added;
        return mkTestSectionOf(QStringLiteral("new%1").arg(added),
                               {mkTestParagraph(QStringLiteral("nb%1").arg(added))});
    };
    // The edits run in order on the same tree, so each index counts from what the earlier ones
    // left. An edit that changes the children of a section returns its id, because the section
    // object stays the same and its entry must still be new.
    const QList<std::function<QString()>> edits{
        // A section before all others, one in the middle and one at the end.
        [&] { root->insertChildAt(0, newSection()); return QString(); },
        [&] { root->insertChildAt(70, newSection()); return QString(); },
        [&] { root->addChild(newSection()); return QString(); },
        // The first child, three in a row across a run boundary, the last.
        [&] { root->removeChildAt(0); return QString(); },
        [&] {
            for (int count = 0; count < 3; ++count) {
                // The index stays at 30 because each removal moves the next child into that place.
                // This takes out the original children 30, 31 and 32, of which 31 was hidden.
                root->removeChildAt(30);
            }
            return QString();
        },
        [&] { root->removeChildAt(root->childCount() - 1); return QString(); },
        // A section replaced by a new object with the same id, and a section that changed its
        // children while another came.
        [&] {
            const MkNode::Ptr old = root->childAt(40);
            root->removeChildAt(40);
            // By now index 40 holds the original child 43, a visible section. Its successor has
            // the same id but is another object, so the old entry must not be reused.
            root->insertChildAt(40, mkTestSectionOf(old->id(), {mkTestParagraph(QStringLiteral("again"))}));
            return QString();
        },
        [&] {
            root->childAt(90)->addChild(mkTestParagraph(QStringLiteral("grown")));
            root->insertChildAt(10, newSection());
            // The insertion at 10 has pushed the grown section from 90 to 91.
            return root->childAt(91)->id();
        },
        // A section moved from near the end to the front.
        [&] {
            const MkNode::Ptr moved = root->childAt(130);
            root->removeChildAt(130);
            // The same node object returns at another place with its children unchanged, so its
            // entry has to be reused although the root reports a change.
            root->insertChildAt(0, moved);
            return QString();
        },
    };
    for (qsizetype step = 0; step < edits.size(); ++step) {
        SCOPED_TRACE(step);
        root->clearRecordedChanges();
        const QString grown = edits.at(step)();
        // Keeps the old topology at hand for the lookups below, since the next statement replaces
        // topology.
        const auto previous = topology;
        topology = topology->reconcile(*root, scope,
                                       root->takeChanges().structurallyChangedParentIds());
        const auto fresh = MkScopedDocumentTopology::build(*root, scope);
        ASSERT_EQ(sectionIdsOf(*topology), sectionIdsOf(*fresh));
        for (qsizetype at = 0; at < fresh->sections().size(); ++at) {
            const auto &entry = topology->sections().at(at);
            EXPECT_EQ(entry->rootChild(), fresh->sections().at(at)->rootChild());
            EXPECT_EQ(mkIdsOf(entry->entries()), mkIdsOf(fresh->sections().at(at)->entries()));
            // Every entry of a root child that was there before and kept its children is the
            // very same object.
            const auto before = entryOf(*previous, entry->id());
            // Reuse is expected only when the id had an entry, the entry stands for the same node
            // object and the edit did not change that node's children.
            const bool same = before && before->rootChild() == entry->rootChild()
                && entry->id() != grown;
            // Checks both directions: an entry rebuilt without need fails just as one kept by
            // mistake does.
            EXPECT_EQ(before == entry, same) << entry->id().toStdString();
        }
    }
}

} // namespace
