/*
 * Pins down two rules of the compact workspace: where a swipe through the panel tabs leads, and
 * which state changes count as a new snapshot. The swipe tests share one helper that turns the
 * select and close callbacks into an optional tab, nullopt meaning close. The snapshot tests take
 * a key from a base state, alter that state or the review session it points to, then take a second
 * key and compare.
 */
#include "workspace/widgets/compact/mk_compact_workspace_rules.h"

#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/mk_scripted_review_session.h"
#include "workspace/mk_workspace_side_panel.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// What one cycle step did: the tab chosen, or none when the panel closed.
std::optional<MkRightPanelTab> cycle(const QList<MkRightPanelTab> &tabs, MkRightPanelTab current,
                                     bool forward)
{
    std::optional<MkRightPanelTab> selected;
    bool closed = false;
    mkCyclePanelTabOrClose<MkRightPanelTab>(
        tabs, current, forward, [&](MkRightPanelTab tab) { selected = tab; },
        [&] { closed = true; });
    // Exactly one callback must have run. This fails when neither did, and also when a tab was
    // selected and the panel closed as well.
    EXPECT_NE(closed, selected.has_value());
    return selected;
}

TEST(MkCompactWorkspaceRulesTest, SwipingWalksThroughTheTabsAndClosesPastEitherEnd)
{
    const QList<MkRightPanelTab> tabs = {MkRightPanelTab::files, MkRightPanelTab::search,
                                         MkRightPanelTab::fullTextSearch};
    EXPECT_EQ(cycle(tabs, MkRightPanelTab::files, true), MkRightPanelTab::search);
    EXPECT_EQ(cycle(tabs, MkRightPanelTab::search, true), MkRightPanelTab::fullTextSearch);
    // There is no wrap-around: forward from the last tab closes the panel instead of returning to
    // files.
    EXPECT_EQ(cycle(tabs, MkRightPanelTab::fullTextSearch, true), std::nullopt);
    EXPECT_EQ(cycle(tabs, MkRightPanelTab::fullTextSearch, false), MkRightPanelTab::search);
    EXPECT_EQ(cycle(tabs, MkRightPanelTab::files, false), std::nullopt);
}

TEST(MkCompactWorkspaceRulesTest, OneTabClosesEitherWayAndAnUnknownTabSelectsTheFirst)
{
    EXPECT_EQ(cycle({MkRightPanelTab::search}, MkRightPanelTab::search, true), std::nullopt);
    EXPECT_EQ(cycle({MkRightPanelTab::search}, MkRightPanelTab::search, false), std::nullopt);
    // With no tabs there is no first one to fall back on, so the unknown current tab closes the
    // panel.
    EXPECT_EQ(cycle({}, MkRightPanelTab::files, true), std::nullopt);
    // The step goes backward, yet the first tab is chosen: direction does not matter when the
    // current tab is not in the list.
    EXPECT_EQ(cycle({MkRightPanelTab::search, MkRightPanelTab::fullTextSearch},
                    MkRightPanelTab::files, false),
              MkRightPanelTab::search);
}

TEST(MkCompactWorkspaceRulesTest, WhatChangesTheDialAndToolsPanel)
{
    WorkspaceShellState base;
    base.isCompact = true;
    base.surface = MkWorkspaceSurface::document;
    base.isEditable = true;
    base.hasEditTarget = true;
    const MkCompactSnapshotKey before = MkCompactSnapshotKey::of(base);

    EXPECT_FALSE(mkCompactSnapshotChanged(before, before));
    WorkspaceShellState other = base;
    other.isDirty = true;
    other.canUndo = true;
    other.statusDocuments.append(MkOpenDocumentStatus{});
    EXPECT_FALSE(mkCompactSnapshotChanged(before, MkCompactSnapshotKey::of(other)))
        << "typing changes nothing the dial acts on";

    // Each change is applied to a fresh copy of the base, so a true result comes from that one
    // field and not from an earlier change.
    const auto changedBy = [&](auto change) {
        WorkspaceShellState next = base;
        change(next);
        return mkCompactSnapshotChanged(before, MkCompactSnapshotKey::of(next));
    };
    EXPECT_TRUE(changedBy([](WorkspaceShellState &s) { s.isCompact = false; }));
    EXPECT_TRUE(changedBy([](WorkspaceShellState &s) { s.surface = MkWorkspaceSurface::start; }));
    EXPECT_TRUE(changedBy([](WorkspaceShellState &s) { s.isEditable = false; }));
    EXPECT_TRUE(changedBy([](WorkspaceShellState &s) { s.hasEditTarget = false; }));
    ReviewSessionViewModel session;
    // The surface stays document here, so gaining a session is enough by itself to count as a
    // change.
    EXPECT_TRUE(changedBy([&](WorkspaceShellState &s) { s.reviewSession = &session; }));
}

TEST(MkCompactWorkspaceRulesTest, TheEditTargetMayComeAndGoBetweenReviewCards)
{
    ReviewSessionViewModel session;
    MkScriptedReviewSession script(session);
    script.moveTo(ReviewSessionState::showingFront);
    WorkspaceShellState front;
    front.isCompact = true;
    front.surface = MkWorkspaceSurface::reviewSession;
    front.reviewSession = &session;
    // The state holds only a pointer to the session, so the key must capture what it needs from
    // the session now. If it read the session later, the final comparison would see finished on
    // both sides.
    const MkCompactSnapshotKey before = MkCompactSnapshotKey::of(front);

    script.moveTo(ReviewSessionState::showingBack);
    WorkspaceShellState back = front;
    // On the document surface a differing edit target is a change; between the front and back of a
    // card it must not be.
    back.hasEditTarget = true; // the answer editor
    EXPECT_FALSE(mkCompactSnapshotChanged(before, MkCompactSnapshotKey::of(back)));

    // The session finishing hides the card: that is a change.
    script.moveTo(ReviewSessionState::finished);
    // The state is the same as in the comparison above; only the session behind its pointer has
    // moved, so a new key has to be taken.
    EXPECT_TRUE(mkCompactSnapshotChanged(before, MkCompactSnapshotKey::of(back)));
}

} // namespace
