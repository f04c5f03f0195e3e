/*
 * Checks how single node events are condensed into one batch of changes, and how the ordered id
 * set behind those batches behaves. Attach and detach events are reduced per id to a net effect:
 * attached, detached, moved or none. Modified and render-invalidated ids are collected beside
 * them, and taking the batch leaves the tracker empty.
 */
#include "editor/mk_editor/document/history/mk_document_change_tracker.h"

#include <gtest/gtest.h>

namespace {

// Turns the set into a list so that comparisons also check the order of the ids.
QStringList ids(const MkOrderedIdSet &set)
{
    return set.values();
}

TEST(MkDocumentChangeTrackerTest, FirstAndLastAttachStatesDecideTheSet)
{
    MkDocumentChangeTracker tracker;
    tracker.recordAttachedNodeId(QStringLiteral("new"));
    tracker.recordDetachedNodeId(QStringLiteral("gone"));
    tracker.recordDetachedNodeId(QStringLiteral("moved"));
    tracker.recordAttachedNodeId(QStringLiteral("moved"));
    tracker.recordAttachedNodeId(QStringLiteral("transient"));
    tracker.recordDetachedNodeId(QStringLiteral("transient"));
    // Back and forth several times: only the first and the last event count.
    tracker.recordAttachedNodeId(QStringLiteral("new2"));
    tracker.recordDetachedNodeId(QStringLiteral("new2"));
    tracker.recordAttachedNodeId(QStringLiteral("new2"));

    // A first event of "detached" means the node was there before, and a last event of "attached"
    // means it is there now. So detach then attach is a move, attach then detach cancels out, and
    // "new2" counts as attached despite the detour.
    const MkDocumentChanges changes = tracker.takeChanges();
    EXPECT_EQ(ids(changes.attachedNodeIds()), (QStringList{"new", "new2"}));
    EXPECT_EQ(ids(changes.detachedNodeIds()), (QStringList{"gone"}));
    EXPECT_EQ(ids(changes.movedNodeIds()), (QStringList{"moved"}));
    EXPECT_TRUE(changes.isStructural());
    EXPECT_TRUE(changes.hasChanges());
}

TEST(MkDocumentChangeTrackerTest, NodeInsertedAndRemovedInOneStepIsStructuralButInNoSet)
{
    MkDocumentChangeTracker tracker;
    tracker.recordAttachedNodeId(QStringLiteral("a"));
    tracker.recordDetachedNodeId(QStringLiteral("a"));
    const MkDocumentChanges changes = tracker.takeChanges();
    // The net effect is nothing, so no set names the node. The batch still counts as structural,
    // because the tree was altered in between.
    EXPECT_TRUE(changes.isStructural());
    EXPECT_TRUE(changes.hasChanges());
    EXPECT_TRUE(changes.attachedNodeIds().isEmpty());
    EXPECT_TRUE(changes.detachedNodeIds().isEmpty());
    EXPECT_TRUE(changes.movedNodeIds().isEmpty());
}

TEST(MkDocumentChangeTrackerTest, ParentIdsAloneAreNoChange)
{
    MkDocumentChangeTracker tracker;
    tracker.recordStructurallyChangedParentId(QStringLiteral("p"));
    const MkDocumentChanges changes = tracker.takeChanges();
    // The parent id is passed on with the batch but does not by itself make the batch count as a
    // change.
    EXPECT_FALSE(changes.hasChanges());
    EXPECT_EQ(ids(changes.structurallyChangedParentIds()), (QStringList{"p"}));
}

TEST(MkDocumentChangeTrackerTest, DetachedIdsLeaveModifiedAndRenderSets)
{
    MkDocumentChangeTracker tracker;
    tracker.recordModifiedNodeId(QStringLiteral("b"));
    tracker.recordModifiedNodeId(QStringLiteral("a"));
    tracker.recordRenderInvalidatedNodeId(QStringLiteral("c"));
    tracker.recordRenderInvalidatedNodeId(QStringLiteral("a"));
    tracker.recordRenderInvalidatedNodeId(QStringLiteral("d"));
    // The node was invalidated before it was detached. It has to drop out of the render set, since
    // there is nothing left to draw.
    tracker.recordDetachedNodeId(QStringLiteral("d"));
    const MkDocumentChanges changes = tracker.takeChanges();
    EXPECT_EQ(ids(changes.modifiedNodeIds()), (QStringList{"b", "a"}));
    EXPECT_EQ(ids(changes.renderInvalidatedNodeIds()), (QStringList{"c", "a"}));
    // The refresh set lists modified ids first, then those only invalidated. "a" is in both and
    // appears once.
    EXPECT_EQ(ids(changes.refreshNodeIds()), (QStringList{"b", "a", "c"}));
}

TEST(MkDocumentChangeTrackerTest, SecondTakeAndClearGiveTheEmptyBatch)
{
    MkDocumentChangeTracker tracker;
    tracker.recordModifiedNodeId(QStringLiteral("a"));
    EXPECT_TRUE(tracker.takeChanges().hasChanges());
    // Taking the batch resets the tracker, so the second batch is empty. Clearing has the same
    // effect without handing the pending events to anyone.
    const MkDocumentChanges second = tracker.takeChanges();
    EXPECT_FALSE(second.hasChanges());
    EXPECT_FALSE(second.isStructural());
    EXPECT_TRUE(second.structurallyChangedParentIds().isEmpty());

    tracker.recordAttachedNodeId(QStringLiteral("x"));
    tracker.clear();
    EXPECT_FALSE(tracker.takeChanges().isStructural());
}

} // namespace

TEST(MkOrderedIdSetTest, AppendedIdsAreFoundAndKeepTheirOrder)
{
    MkOrderedIdSet set;
    // The calls mix two ways of adding: appendAbsent is given only ids not yet in the set, while
    // insert checks and returns false for a duplicate. Lookups sit between the appends, so an id
    // appended after a lookup, such as "c", has to be found as well.
    set.appendAbsent(QStringLiteral("a"));
    set.appendAbsent(QStringLiteral("b"));
    EXPECT_TRUE(set.contains(QStringLiteral("b")));
    EXPECT_FALSE(set.insert(QStringLiteral("a")));
    set.appendAbsent(QStringLiteral("c"));
    EXPECT_TRUE(set.insert(QStringLiteral("d")));
    EXPECT_FALSE(set.insert(QStringLiteral("c")));
    EXPECT_EQ(ids(set), (QStringList{"a", "b", "c", "d"}));
    const MkOrderedIdSet copy = set;
    EXPECT_TRUE(copy.contains(QStringLiteral("d")));
    // The difference keeps the order of the left-hand set.
    EXPECT_EQ(ids(set.minus(MkOrderedIdSet{QStringLiteral("b"), QStringLiteral("d")})),
              (QStringList{"a", "c"}));
    set.clear();
    EXPECT_FALSE(set.contains(QStringLiteral("a")));
    // After clearing, "a" counts as absent again; a stale entry would show up as a wrong lookup or
    // size.
    set.appendAbsent(QStringLiteral("a"));
    EXPECT_TRUE(set.contains(QStringLiteral("a")));
    EXPECT_EQ(set.size(), 1);
}
