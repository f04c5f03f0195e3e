/*
 * Works out how far to scroll after a layout so that an anchor (the user's viewport, a target
 * block or the document end) stays in place when heights change. A layout pass begins a
 * collection, records the height changes and ends it, which returns the correction; the caller
 * then marks it issued or defers it to the next pass. An issued correction makes the next scroll
 * update count as internal. Beside this, a reachability lease keeps the scroll extent long enough
 * for the user's viewport when the document becomes shorter.
 */
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"

#include <algorithm>
#include <cmath>

namespace {

bool isFiniteAnchorValue(const std::optional<double> &value)
{
    return value && std::isfinite(*value);
}

// NaN and infinity count as insignificant, which keeps them out of the running sums; a change of
// exactly the threshold counts as significant.
bool isSignificantAnchorChange(double value)
{
    return std::isfinite(value)
           && std::abs(value) >= MkViewportAnchorCorrectionController::kThreshold;
}

} // namespace

std::optional<double> MkViewportAnchorCorrectionController::reachabilityLeaseExtent() const
{
    if (!m_reachabilityLease)
        return std::nullopt;
    return m_reachabilityLease->extent;
}

// Does nothing when the user's viewport is already the anchor, so a running transition, the lease
// and queued corrections survive repeated calls.
void MkViewportAnchorCorrectionController::setUserViewportAnchor()
{
    if (m_kind == MkViewportAnchorKind::userViewport)
        return;
    becomeAnchor(MkViewportAnchorKind::userViewport, true);
}

void MkViewportAnchorCorrectionController::setProgrammaticBlockAnchor(
    const QString &blockId, double targetCoordinate, std::optional<double> targetViewportInset)
{
    // The same anchor again keeps what its layouts have collected so far.
    if (m_kind == MkViewportAnchorKind::programmaticBlock && m_anchorNodeId == blockId
        && m_programmaticTargetCoordinate == targetCoordinate
        && m_targetViewportInset == targetViewportInset)
        return;
    // Must come before the assignments, because it clears these same three fields.
    becomeAnchor(MkViewportAnchorKind::programmaticBlock, true);
    m_anchorNodeId = blockId;
    m_programmaticTargetCoordinate = targetCoordinate;
    m_targetViewportInset = targetViewportInset;
}

// Has no early return for a repeated call: each one drops the corrections collected or queued so
// far.
void MkViewportAnchorCorrectionController::setProgrammaticDocumentEndAnchor()
{
    becomeAnchor(MkViewportAnchorKind::documentEnd, true);
}

void MkViewportAnchorCorrectionController::clearProgrammaticAnchor()
{
    if (m_kind == MkViewportAnchorKind::programmaticBlock
        || m_kind == MkViewportAnchorKind::documentEnd)
        clear();
}

void MkViewportAnchorCorrectionController::clear()
{
    becomeAnchor(std::nullopt, true);
}

void MkViewportAnchorCorrectionController::transferProgrammaticToUserViewport(double scrollOffset,
                                                                             double viewportExtent)
{
    if (m_kind == MkViewportAnchorKind::userViewport)
        return;
    // Evaluated before becomeAnchor, which overwrites the kind and clears the inset. With offset
    // 900 and viewport height 600 the lease becomes 1500, so the offset stays reachable even if
    // the document ends at 1200.
    const bool carriesReach = m_kind == MkViewportAnchorKind::programmaticBlock
                              && m_targetViewportInset.has_value() && std::isfinite(scrollOffset)
                              && std::isfinite(viewportExtent) && viewportExtent > 0;
    becomeAnchor(MkViewportAnchorKind::userViewport, false);
    const double bottom = scrollOffset + viewportExtent;
    if (carriesReach && std::isfinite(bottom))
        m_reachabilityLease = ReachabilityLease{bottom};
    else
        m_reachabilityLease.reset();
    m_transitionOffset.reset();
    resetLayoutState();
}

// Pins the current offset while the extents change, replacing a document-end anchor or the lack of
// an anchor. Corrections queued earlier are dropped, but an existing lease is kept and can only
// grow here.
void MkViewportAnchorCorrectionController::beginUserViewportExtentTransition(double scrollOffset,
                                                                            double viewportExtent)
{
    // A programmatic target keeps its anchor through a change of the extents.
    if (m_kind == MkViewportAnchorKind::programmaticBlock)
        return;
    becomeAnchor(MkViewportAnchorKind::userViewport, false);
    m_transitionOffset = scrollOffset;
    retainReachabilityLease(scrollOffset, viewportExtent);
    resetLayoutState();
}

void MkViewportAnchorCorrectionController::preserveUserViewportReachability(double scrollOffset,
                                                                           double viewportExtent)
{
    if (m_kind != MkViewportAnchorKind::userViewport)
        return;
    // During a transition the pinned offset is used, so a passing scroll position does not decide
    // what stays reachable.
    retainReachabilityLease(m_transitionOffset.value_or(scrollOffset), viewportExtent);
}

// Tells the caller whether a scroll update came from an issued correction (true) or from
// elsewhere. The flag covers one update, and such an update neither ends a transition nor touches
// the lease.
bool MkViewportAnchorCorrectionController::consumePendingInternalScrollUpdate(
    std::optional<double> scrollOffset, std::optional<double> viewportExtent)
{
    if (m_correctionIssued) {
        m_correctionIssued = false;
        return true;
    }
    // Scrolling down past the transition's offset ends the pin to it.
    if (m_transitionOffset && isFiniteAnchorValue(scrollOffset)
        && *scrollOffset > *m_transitionOffset + kThreshold)
        m_transitionOffset.reset();
    // While an offset is pinned the lease stays whole; if the pin has just been released above,
    // this same update already counts against it.
    if (!m_transitionOffset)
        consumeReachability(scrollOffset, viewportExtent);
    return false;
}

void MkViewportAnchorCorrectionController::queueViewpointCorrection(double delta)
{
    if (!m_kind)
        return;
    if (isSignificantAnchorChange(delta))
        m_queuedCorrection += delta;
}

// Opens a collection and moves the queued amount into it. Without an anchor nothing opens, and
// recordGeometryDelta then ignores its calls.
void MkViewportAnchorCorrectionController::beginLayoutCorrectionCollection(double scrollOffset)
{
    if (!m_kind)
        return;
    const double queued = m_queuedCorrection;
    m_collectedCorrection = queued;
    m_queuedCorrection = 0;
    switch (*m_kind) {
    case MkViewportAnchorKind::userViewport:
        // The viewport has not yet scrolled by the queued amount, so the anchor is placed where it
        // will be afterwards: offset 300 with 20 queued gives 320.
        m_anchorCoordinate = scrollOffset + queued;
        break;
    case MkViewportAnchorKind::programmaticBlock:
        m_anchorCoordinate = m_programmaticTargetCoordinate
                                 ? std::optional<double>(*m_programmaticTargetCoordinate + queued)
                                 : std::nullopt;
        break;
    case MkViewportAnchorKind::documentEnd:
        // No single block is compared with an anchor here; the change of the whole document's
        // extent is added when the collection ends.
        m_anchorCoordinate.reset();
        break;
    }
    m_collectionScrollOffset = scrollOffset;
    if (m_kind == MkViewportAnchorKind::userViewport && isFiniteAnchorValue(m_transitionOffset)) {
        // The first layout of a transition brings the viewport back to where it began.
        m_transitionShift = *m_transitionOffset - scrollOffset;
        // With a pinned offset of 500, a current offset of 460 and 10 queued, the shift is 40 and
        // the collection starts at 50. The shift is kept apart so that markLayoutCorrectionIssued
        // can take it out again.
        m_collectedCorrection = queued + m_transitionShift;
        m_anchorCoordinate = m_transitionOffset;
    } else {
        m_transitionShift = 0;
    }
    m_targetRealigned = false;
    m_collecting = true;
}

// Takes the block's edges from before the change. With the anchor at 320, a block that ended at
// 280 and grew by 15 adds 15, while one that ended at 900 adds nothing, since its growth lies
// below the anchor.
void MkViewportAnchorCorrectionController::recordGeometryDelta(double delta, double previousBottom,
                                                               double previousTop)
{
    if (!m_kind || !m_collecting || !std::isfinite(delta) || !std::isfinite(previousBottom)
        || !std::isfinite(previousTop))
        return;
    if (std::abs(delta) < kThreshold || m_kind == MkViewportAnchorKind::documentEnd
        || !m_anchorCoordinate)
        return;
    // Blocks that end above the anchor (or at most half a pixel below it) move it.
    if (previousBottom <= *m_anchorCoordinate + kThreshold)
        m_collectedCorrection += delta;
}

double MkViewportAnchorCorrectionController::endLayoutCorrectionCollection(
    double documentExtentDelta, std::optional<double> programmaticTargetCoordinate)
{
    if (m_kind == MkViewportAnchorKind::documentEnd && isSignificantAnchorChange(documentExtentDelta))
        m_collectedCorrection += documentExtentDelta;
    if (m_kind == MkViewportAnchorKind::programmaticBlock && isFiniteAnchorValue(m_targetViewportInset)
        && m_collectionScrollOffset && isFiniteAnchorValue(programmaticTargetCoordinate)) {
        // The block goes back to its inset, whatever moved above it.
        m_programmaticTargetCoordinate = programmaticTargetCoordinate;
        // Replaces the collected sum instead of adding to it. For a target at 1000, an inset of
        // 100 and a starting offset of 850 the correction is 900 - 850 = 50. The clamp keeps a
        // block near the top, say at 60, from asking for a negative offset.
        m_collectedCorrection =
            std::max(*programmaticTargetCoordinate - *m_targetViewportInset, 0.0)
            - *m_collectionScrollOffset;
        m_targetRealigned = true;
    }
    m_collecting = false;
    m_anchorCoordinate.reset();
    m_collectionScrollOffset.reset();
    const double correction = m_collectedCorrection;
    m_collectedCorrection = 0;
    return correction;
}

void MkViewportAnchorCorrectionController::deferLayoutCorrection(double correction)
{
    if (isSignificantAnchorChange(correction))
        m_queuedCorrection += correction;
}

void MkViewportAnchorCorrectionController::markLayoutCorrectionIssued(double correction)
{
    // Set whatever the size of the correction, so call this only when a scroll update will follow;
    // otherwise the next scroll by the user would be taken for an internal one.
    m_correctionIssued = true;
    if (m_kind == MkViewportAnchorKind::userViewport && m_reachabilityLease
        && std::isfinite(correction)) {
        // The lease follows what heights moved, not the transition's own shift.
        const double shift = correction - m_transitionShift;
        // Continuing with a correction of 50 of which 40 is transition shift, heights moved 10: a
        // lease of 1500 becomes 1510 and a pinned offset of 500 becomes 510.
        const double moved = m_reachabilityLease->extent + shift;
        if (std::isfinite(moved))
            m_reachabilityLease = ReachabilityLease{std::max(moved, 0.0)};
        if (m_transitionOffset && std::isfinite(shift))
            m_transitionOffset = *m_transitionOffset + shift;
    }
    // A realigned target already holds its new coordinate from endLayoutCorrectionCollection, so
    // adding the correction would count the move twice.
    if (m_kind == MkViewportAnchorKind::programmaticBlock && m_programmaticTargetCoordinate
        && !m_targetRealigned)
        m_programmaticTargetCoordinate = *m_programmaticTargetCoordinate + correction;
    m_targetRealigned = false;
}

// Raises the scroll extent where the anchor needs more room and never lowers it. A target at 1000
// with inset 100 in a viewport of 600 needs 1500, so an extent of 1300 becomes 1500.
double MkViewportAnchorCorrectionController::resolveReachableScrollExtent(
    std::optional<double> targetCoordinate, double scrollExtent, double viewportExtent) const
{
    double result = scrollExtent;
    if (m_kind == MkViewportAnchorKind::programmaticBlock && isFiniteAnchorValue(m_targetViewportInset)
        && isFiniteAnchorValue(targetCoordinate) && std::isfinite(viewportExtent)
        && viewportExtent > 0) {
        const double needed = *targetCoordinate - *m_targetViewportInset + viewportExtent;
        if (std::isfinite(needed) && needed > result)
            result = needed;
    }
    if (m_kind != MkViewportAnchorKind::userViewport)
        return result;
    if (m_reachabilityLease && m_reachabilityLease->extent > result)
        result = m_reachabilityLease->extent;
    return result;
}

// With dropReach false the lease, the pinned offset and the layout state are left as they were,
// and the caller has to settle each of them.
void MkViewportAnchorCorrectionController::becomeAnchor(std::optional<MkViewportAnchorKind> kind,
                                                        bool dropReach)
{
    m_kind = kind;
    m_anchorNodeId.reset();
    m_programmaticTargetCoordinate.reset();
    m_targetViewportInset.reset();
    if (!dropReach)
        return;
    m_reachabilityLease.reset();
    m_transitionOffset.reset();
    resetLayoutState();
}

// Also forgets an issued correction, so the next scroll update is no longer taken as internal.
void MkViewportAnchorCorrectionController::resetLayoutState()
{
    m_collectedCorrection = 0;
    m_queuedCorrection = 0;
    m_transitionShift = 0;
    m_anchorCoordinate.reset();
    m_collectionScrollOffset.reset();
    m_targetRealigned = false;
    m_collecting = false;
    m_correctionIssued = false;
}

void MkViewportAnchorCorrectionController::retainReachabilityLease(double scrollOffset,
                                                                   double viewportExtent)
{
    if (!std::isfinite(scrollOffset) || !std::isfinite(viewportExtent) || scrollOffset < 0
        || viewportExtent <= 0)
        return;
    const double bottom = scrollOffset + viewportExtent;
    if (!std::isfinite(bottom))
        return;
    // The lease only grows here; lowering it is left to consumeReachability and to issued
    // corrections.
    if (m_reachabilityLease && bottom <= m_reachabilityLease->extent)
        return;
    m_reachabilityLease = ReachabilityLease{bottom};
}

// Follows the viewport's bottom edge. With a lease of 1500, a bottom at 1560 ends the lease, one
// within the threshold of 1500 leaves it, and one at 1450 lowers it to 1450, so the spare room
// shrinks as the user scrolls up.
void MkViewportAnchorCorrectionController::consumeReachability(std::optional<double> scrollOffset,
                                                               std::optional<double> viewportExtent)
{
    if (m_kind != MkViewportAnchorKind::userViewport || !m_reachabilityLease
        || !isFiniteAnchorValue(scrollOffset) || !isFiniteAnchorValue(viewportExtent) || *viewportExtent <= 0)
        return;
    const double bottom = *scrollOffset + *viewportExtent;
    if (!std::isfinite(bottom))
        return;
    if (bottom > m_reachabilityLease->extent + kThreshold) {
        m_reachabilityLease.reset();
        return;
    }
    if (bottom >= m_reachabilityLease->extent - kThreshold)
        return;
    // Scrolling up lowers what must stay reachable.
    m_reachabilityLease = ReachabilityLease{bottom};
}
