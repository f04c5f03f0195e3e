/*
 * Checks how the touch coordinator decides which owner may act on a pointer. Claims announce
 * interest and are ranked by domain and then by age, while a commit settles the pointer for one
 * owner, domain and intent. Resting pointers are tracked separately from both. Each test uses its
 * own coordinator, and pointer numbers differ within a test where state from an earlier step must
 * not interfere.
 */
#include "ui/mk_mobile_touch_coordinator.h"

#include <gtest/gtest.h>

namespace {

using Domain = MkMobilePointerDomain;
using Intent = MkMobilePointerIntent;

// The first commit fixes owner, domain and intent together. Repeating the same three succeeds,
// while changing any one of them is refused.
TEST(MobileTouchCoordinatorTest, AnUnclaimedPointerGoesToTheFirstOwnerThatCommits)
{
    MkMobileTouchCoordinator coordinator;
    // Owners are told apart by address alone; the values of these integers are never used.
    int first = 0;
    int second = 0;
    EXPECT_TRUE(coordinator.tryCommit(1, &first, Domain::document, Intent::documentTap));
    EXPECT_FALSE(coordinator.tryCommit(1, &second, Domain::document, Intent::documentTap));
    EXPECT_TRUE(coordinator.tryCommit(1, &first, Domain::document, Intent::documentTap));
    EXPECT_FALSE(coordinator.tryCommit(1, &first, Domain::document, Intent::documentSelection));
    EXPECT_FALSE(coordinator.tryCommit(1, &first, Domain::workspace, Intent::documentTap));
    // Another pointer is free.
    EXPECT_TRUE(coordinator.tryCommit(2, &second, Domain::document, Intent::documentTap));
}

// An open claim shuts out owners that have none, even before anyone has committed.
TEST(MobileTouchCoordinatorTest, ALocalClaimRefusesTheDocumentAndOwnersThatDidNotClaim)
{
    MkMobileTouchCoordinator coordinator;
    int drawing = 0;
    int document = 0;
    coordinator.claimPointer(3, &drawing, Domain::local, Intent::drawing);
    EXPECT_TRUE(coordinator.isPointerClaimed(3));
    EXPECT_FALSE(coordinator.tryCommit(3, &document, Domain::document, Intent::documentTap));
    // The claimant must commit with its own claim's domain and intent.
    EXPECT_FALSE(coordinator.tryCommit(3, &drawing, Domain::local, Intent::contextMenu));
    EXPECT_TRUE(coordinator.tryCommit(3, &drawing, Domain::local, Intent::drawing));
}

// Pointer 4 tests age within one domain and pointer 5 tests rank between domains.
TEST(MobileTouchCoordinatorTest, TheHigherDomainWinsAndOfEqualRankTheFirstClaim)
{
    MkMobileTouchCoordinator coordinator;
    int first = 0;
    int second = 0;
    int workspace = 0;
    coordinator.claimPointer(4, &first, Domain::local, Intent::contextMenu);
    coordinator.claimPointer(4, &second, Domain::local, Intent::contextMenu);
    // Claiming again keeps the first claim's place.
    coordinator.claimPointer(4, &first, Domain::local, Intent::contextMenu);
    // The claims came as first, second, first. If the repeat had moved first to the back, second
    // would win here.
    EXPECT_FALSE(coordinator.tryCommit(4, &second, Domain::local, Intent::contextMenu));
    EXPECT_TRUE(coordinator.tryCommit(4, &first, Domain::local, Intent::contextMenu));
    EXPECT_FALSE(coordinator.tryCommit(4, &second, Domain::local, Intent::contextMenu));

    coordinator.claimPointer(5, &first, Domain::local, Intent::drawing);
    coordinator.claimPointer(5, &workspace, Domain::workspace, Intent::workspacePanelSwipe);
    // The workspace claim came later but ranks above the local one, so the earlier claimant loses.
    EXPECT_FALSE(coordinator.tryCommit(5, &first, Domain::local, Intent::drawing));
    EXPECT_TRUE(coordinator.tryCommit(5, &workspace, Domain::workspace,
                                      Intent::workspacePanelSwipe));
}

TEST(MobileTouchCoordinatorTest, ReleasingTheOnlyClaimLeavesThePointerUnclaimed)
{
    MkMobileTouchCoordinator coordinator;
    int owner = 0;
    int other = 0;
    // Releasing a pointer nobody has claimed must do no harm.
    coordinator.releasePointer(6, &owner);
    coordinator.claimPointer(6, &owner);
    // A release from an owner without a claim must leave the real claim standing.
    coordinator.releasePointer(6, &other);
    EXPECT_TRUE(coordinator.isPointerClaimed(6));
    coordinator.releasePointer(6, &owner);
    EXPECT_FALSE(coordinator.isPointerClaimed(6));
    // With the claim gone, an owner that never claimed can commit again.
    EXPECT_TRUE(coordinator.tryCommit(6, &other, Domain::document, Intent::documentTap));
}

// The first half follows two pointers through press, move and end; the second half checks that
// clear empties each kind of state.
TEST(MobileTouchCoordinatorTest, StationaryPointersAndClear)
{
    MkMobileTouchCoordinator coordinator;
    EXPECT_FALSE(coordinator.hasStationaryPointerOtherThan(1));
    coordinator.pointerDown(1, {10, 10});
    EXPECT_FALSE(coordinator.hasStationaryPointerOtherThan(1));
    coordinator.pointerDown(2, {20, 20});
    EXPECT_TRUE(coordinator.hasStationaryPointerOtherThan(1));
    // A moved pointer no longer counts as resting. Pointer 1 still does, so the answer is now
    // false for 1 and true for 2.
    coordinator.pointerMoved(2);
    EXPECT_FALSE(coordinator.hasStationaryPointerOtherThan(1));
    EXPECT_TRUE(coordinator.hasStationaryPointerOtherThan(2));
    coordinator.pointerEnded(1);
    EXPECT_FALSE(coordinator.hasStationaryPointerOtherThan(2));

    int owner = 0;
    int other = 0;
    // Sets up one resting pointer, one claim and one commit, on pointers 3, 7 and 8, for clear to
    // remove.
    coordinator.pointerDown(3, {});
    coordinator.claimPointer(7, &owner);
    coordinator.tryCommit(8, &owner, Domain::document, Intent::documentTap);
    coordinator.clear();
    EXPECT_FALSE(coordinator.isPointerClaimed(7));
    // Pointer 0 was never pressed, so if pointer 3 were still tracked the answer would be true.
    EXPECT_FALSE(coordinator.hasStationaryPointerOtherThan(0));
    // A different owner can commit only if the earlier commit on pointer 8 is gone.
    EXPECT_TRUE(coordinator.tryCommit(8, &other, Domain::document, Intent::documentTap));
}

} // namespace

namespace {

// A commit can be handed back so that another owner may take the pointer, but a release from
// anyone else is ignored.
TEST(MobileTouchCoordinatorTest, OnlyTheCommittingOwnerCanHandItsCommitBack)
{
    MkMobileTouchCoordinator coordinator;
    int dial = 0;
    int document = 0;
    ASSERT_TRUE(coordinator.tryCommit(0, &dial, Domain::local, Intent::workspaceControl));
    coordinator.releaseCommit(0, &document);
    EXPECT_FALSE(coordinator.tryCommit(0, &document, Domain::document, Intent::documentTap));
    coordinator.releaseCommit(0, &dial);
    EXPECT_TRUE(coordinator.tryCommit(0, &document, Domain::document, Intent::documentTap));
    // Nothing to hand back for a pointer without a commit.
    coordinator.releaseCommit(5, &dial);
    EXPECT_TRUE(coordinator.tryCommit(5, &document, Domain::document, Intent::documentTap));
}

} // namespace
