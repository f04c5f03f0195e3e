/*
 * Checks when a second finger's tap opens a context menu while another finger rests. The fixture
 * joins a target to a recording coordinator and writes the target's callbacks to an event list.
 * Tests feed pointer events straight into the target, then compare both lists, which shows the
 * order of claim, commit and release as well as what the user would get. Resting fingers are set
 * by hand in the coordinator, so no real touch input is needed.
 */
#include "theme/mk_app_themes.h"
#include "ui/mk_mobile_context_menu_target.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QWidget>

#include <set>

namespace {

// Records every call and answers as set up: which pointers rest and whether commits pass.
class FakeTouchCoordinator final : public MkMobileTouchCoordinator
{
public:
    // Pointers the test declares to be resting; pointer events sent to the target do not change
    // this set.
    std::set<int> stationary;
    bool grantCommits = true;
    // Claims still open. A test that ends with this set empty shows that each claim was matched by
    // a release.
    std::set<int> claimed;
    QStringList calls;

    void claimPointer(int pointer, const void *, MkMobilePointerDomain domain,
                      MkMobilePointerIntent intent) override
    {
        // Checked on each claim: the target must compete as a local context menu, here and again
        // when it commits.
        EXPECT_EQ(domain, MkMobilePointerDomain::local);
        EXPECT_EQ(intent, MkMobilePointerIntent::contextMenu);
        claimed.insert(pointer);
        calls << QStringLiteral("claim %1").arg(pointer);
    }
    void releasePointer(int pointer, const void *) override
    {
        claimed.erase(pointer);
        // Recorded even if the pointer held no claim, so a surplus release would show up in the
        // call list.
        calls << QStringLiteral("release %1").arg(pointer);
    }
    bool isPointerClaimed(int pointer) const override { return claimed.count(pointer) > 0; }
    bool tryCommit(int pointer, const void *, MkMobilePointerDomain domain,
                   MkMobilePointerIntent intent) override
    {
        EXPECT_EQ(domain, MkMobilePointerDomain::local);
        EXPECT_EQ(intent, MkMobilePointerIntent::contextMenu);
        calls << QStringLiteral("commit %1").arg(pointer);
        // The answer depends on the switch alone, not on claims, so a refusal can be tested by
        // itself.
        return grantCommits;
    }
    bool hasStationaryPointerOtherThan(int pointer) const override
    {
        // With {1} resting, asking about pointer 2 gives true and asking about pointer 1 gives
        // false, because a finger cannot serve as its own resting partner.
        for (int resting : stationary) {
            if (resting != pointer) {
                return true;
            }
        }
        return false;
    }
};

// Builds a window with a view context, a child and the target on that child. The coordinator is
// declared before the window and so destroyed after it, which keeps it alive for releases made
// during teardown.
struct TargetFixture
{
    explicit TargetFixture(bool mobile = true, bool withClaimScope = true)
    {
        MkViewContext *context =
            MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
        // Without a claim scope the target still gets the coordinator as its second scope, so
        // resting fingers are still seen while claims and commits have nowhere to go.
        context->setMobileTouchScopes(withClaimScope ? &coordinator : nullptr, &coordinator);
        child = new QWidget(&window);
        MkMobileContextMenuTarget::Callbacks callbacks;
        callbacks.onCandidatePointer = [this](int pointer) {
            events << QStringLiteral("candidate %1").arg(pointer);
        };
        callbacks.onBeforeContextMenu = [this] { events << QStringLiteral("before"); };
        callbacks.onContextMenu = [this](QPointF at) {
            events << QStringLiteral("menu %1,%2").arg(at.x()).arg(at.y());
        };
        // The platform answer is injected, so touch behaviour can run in a desktop test.
        target = new MkMobileContextMenuTarget(child, callbacks, [mobile] { return mobile; });
    }

    FakeTouchCoordinator coordinator;
    QWidget window;
    QWidget *child = nullptr;
    MkMobileContextMenuTarget *target = nullptr;
    QStringList events;
};

} // namespace

// Finger 1 rests while finger 2 goes down, drifts and lifts. The menu opens at the lift point
// 112,100, not at the press point 100,100.
TEST(MkMobileContextMenuTarget, SecondFingerTapOpensTheMenuWhereItLifted)
{
    TargetFixture f;
    f.coordinator.stationary = {1};
    f.target->pointerDown(2, {100, 100});
    EXPECT_EQ(f.target->candidatePointer(), 2);
    EXPECT_TRUE(f.coordinator.isPointerClaimed(2));
    f.target->pointerMove(2, {112, 100}); // exactly 12 keeps it
    f.target->pointerUp(2, {112, 100});
    EXPECT_EQ(f.events, QStringList({"candidate 2", "before", "menu 112,100"}));
    // The claim is taken on press, the commit is asked for on lift, and the release comes last so
    // that nothing stays held.
    EXPECT_EQ(f.coordinator.calls, QStringList({"claim 2", "commit 2", "release 2"}));
    EXPECT_FALSE(f.target->candidatePointer().has_value());
}

// Each case breaks one condition of the tap and must end without a menu.
TEST(MkMobileContextMenuTarget, GesturesThatAreNoSecondFingerTapOpenNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(TargetFixture &)> run;
    };
    const QList<Case> cases = {
        {"moved 13 pixels",
         [](TargetFixture &f) {
             f.coordinator.stationary = {1};
             f.target->pointerDown(2, {100, 100});
             // One pixel over the 12 that are still tolerated, so the candidate is dropped during
             // the move, before the lift.
             f.target->pointerMove(2, {100, 113});
             EXPECT_FALSE(f.target->candidatePointer().has_value());
             f.target->pointerUp(2, {100, 113});
         }},
        {"resting finger lifted first",
         [](TargetFixture &f) {
             f.coordinator.stationary = {1};
             f.target->pointerDown(2, {100, 100});
             // The candidate exists by now; this shows that a resting finger is needed at the lift
             // as well as at the press.
             f.coordinator.stationary.clear();
             f.target->pointerUp(2, {100, 100});
         }},
        {"one finger alone",
         [](TargetFixture &f) {
             f.target->pointerDown(2, {100, 100});
             EXPECT_FALSE(f.target->candidatePointer().has_value());
             f.target->pointerUp(2, {100, 100});
         }},
        {"commit refused",
         [](TargetFixture &f) {
             f.coordinator.stationary = {1};
             // The gesture itself is valid here, but the coordinator gives the pointer to someone
             // else.
             f.coordinator.grantCommits = false;
             f.target->pointerDown(2, {100, 100});
             f.target->pointerUp(2, {100, 100});
         }},
        {"cancelled",
         [](TargetFixture &f) {
             f.coordinator.stationary = {1};
             f.target->pointerDown(2, {100, 100});
             f.target->pointerCancel(2);
             // A lift that arrives after the cancel must not revive the tap.
             f.target->pointerUp(2, {100, 100});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps claims and events from carrying over.
        TargetFixture f;
        c.run(f);
        // Only the menu events are ruled out, since a case may have reported a candidate before it
        // failed.
        EXPECT_FALSE(f.events.contains(QStringLiteral("before")));
        EXPECT_TRUE(std::none_of(f.events.begin(), f.events.end(),
                                 [](const QString &e) { return e.startsWith("menu"); }));
        // Whatever happened, no claim is left behind.
        EXPECT_TRUE(f.coordinator.claimed.empty());
    }
}

// Pointer 4 also has resting fingers beside it, so the existing candidate is what keeps it out.
// Its jump of 450 pixels must not count against pointer 2, which moves by just one pixel and still
// opens the menu.
TEST(MkMobileContextMenuTarget, ASecondPointerDoesNotReplaceTheCandidate)
{
    TargetFixture f;
    f.coordinator.stationary = {1, 3};
    f.target->pointerDown(2, {0, 0});
    f.target->pointerDown(4, {50, 50});
    EXPECT_EQ(f.target->candidatePointer(), 2);
    f.target->pointerMove(4, {500, 500}); // moves of other pointers do not matter
    f.target->pointerUp(4, {500, 500});
    EXPECT_EQ(f.target->candidatePointer(), 2);
    f.target->pointerUp(2, {1, 1});
    EXPECT_EQ(f.events.last(), QStringLiteral("menu 1,1"));
}

// With no claim scope there is nobody to refuse, so the menu opens and the coordinator records no
// claim, commit or release.
TEST(MkMobileContextMenuTarget, WithoutAClaimScopeTheCommitCountsAsGranted)
{
    TargetFixture f(true, false);
    f.coordinator.stationary = {1};
    f.target->pointerDown(2, {10, 10});
    f.target->pointerUp(2, {10, 10});
    EXPECT_EQ(f.events, QStringList({"candidate 2", "before", "menu 10,10"}));
    EXPECT_TRUE(f.coordinator.calls.isEmpty());
}

// Deleting the target in mid-gesture must give the claim back without a commit, or the pointer
// would stay blocked for other owners.
TEST(MkMobileContextMenuTarget, DisposingDropsTheCandidateAndReleasesItsClaim)
{
    TargetFixture f;
    f.coordinator.stationary = {1};
    f.target->pointerDown(2, {10, 10});
    delete f.target;
    EXPECT_EQ(f.coordinator.calls, QStringList({"claim 2", "release 2"}));
}

// The same gesture that opens a menu on mobile must leave both lists empty when the platform
// answer is false.
TEST(MkMobileContextMenuTarget, OnTheDesktopTheTargetCallsNothing)
{
    TargetFixture f(false);
    f.coordinator.stationary = {1};
    f.target->pointerDown(2, {10, 10});
    f.target->pointerUp(2, {10, 10});
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_TRUE(f.coordinator.calls.isEmpty());
    EXPECT_FALSE(mkIsMobilePlatform());
}
