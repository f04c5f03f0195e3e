/*
 * Sends programmatic scrolls straight to the owned scroll controller, while user moves first
 * settle the anchor state and only then touch the scroll position. That settling drops pending
 * caret effects and any open extent transition, anchors at the current pixels, clears programmatic
 * targets and asks for an anchor layout. Extent transitions nest through a depth counter, and a
 * caret reveal is a flag that is consumed once, beside a generation counter.
 */
#include "editor/mk_editor/view/mk_document_viewport_controller.h"

#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"

#include <algorithm>

MkDocumentViewportController::MkDocumentViewportController(
    std::unique_ptr<MkDocumentScrollController> scrollController,
    MkViewportAnchorCorrectionController &anchorCorrection, Callbacks callbacks)
    : m_scrollController(std::move(scrollController))
    , m_anchorCorrection(anchorCorrection)
    , m_callbacks(std::move(callbacks))
{
}

void MkDocumentViewportController::scrollToNode(const QString &nodeId)
{
    m_scrollController->scrollToNode(nodeId);
}

bool MkDocumentViewportController::scrollToTextRange(const MkTextNode &textNode,
                                                     const DocumentTextRange &range,
                                                     std::optional<double> targetViewportInset)
{
    return m_scrollController->scrollToTextRange(textNode, range, targetViewportInset);
}

bool MkDocumentViewportController::restoreDocumentPosition(const DocumentPosition &position,
                                                           double viewportInset)
{
    return m_scrollController->scrollToDocumentPosition(position, viewportInset);
}

bool MkDocumentViewportController::restoreFallbackOffset(double scrollOffset)
{
    // userJumpTo does nothing without an attached position, so this check lets the caller learn
    // that no jump took place.
    if (!attachedScrollPosition())
        return false;
    userJumpTo(scrollOffset);
    return true;
}

void MkDocumentViewportController::clearProgrammaticScrollTarget()
{
    // A target can be held both by the scroll controller and by the lazy viewport, so both are
    // cleared together; the callback may be left empty.
    m_scrollController->cancelProgrammaticScrollTarget();
    if (m_callbacks.clearLazyTarget)
        m_callbacks.clearLazyTarget();
}

void MkDocumentViewportController::userJumpTo(double scrollOffset)
{
    MkScrollPosition *position = attachedScrollPosition();
    if (!position)
        return;
    // Must come before the jump: it reads the current pixels, so the anchor is taken at the old
    // offset and the programmatic target is gone before the position moves.
    beginUserViewportAnchor();
    // With extents 0 to 900, a request for 1200 lands at 900 and one for -50 at 0.
    position->jumpTo(
        std::clamp(scrollOffset, position->minScrollExtent(), position->maxScrollExtent()));
}

QCoro::Task<void> MkDocumentViewportController::userAnimateTo(double scrollOffset)
{
    MkScrollPosition *position = attachedScrollPosition();
    if (!position)
        co_return;
    beginUserViewportAnchor();
    // Clamped once, before the animation starts; extents that change while it runs do not alter
    // the value handed to animateTo.
    const double target =
        std::clamp(scrollOffset, position->minScrollExtent(), position->maxScrollExtent());
    co_await position->animateTo(target, kUserAnimation, QEasingCurve(QEasingCurve::OutCubic));
}

void MkDocumentViewportController::beginUserViewportAnchor()
{
    cancelPendingCaretEffects();
    // A user move abandons any open transition without its end step.
    m_extentTransitionDepth = 0;
    m_anchorCorrection.endUserViewportExtentTransition();
    if (MkScrollPosition *position = attachedScrollPosition())
        m_anchorCorrection.transferProgrammaticToUserViewport(position->pixels(),
                                                              position->viewportDimension());
    else
        m_anchorCorrection.setUserViewportAnchor();
    clearProgrammaticScrollTarget();
    requestAnchorLayout();
}

bool MkDocumentViewportController::updateUserViewportAnchor()
{
    // Pixels and viewport size are passed together or are both none, so the correction is not
    // given one without the other.
    MkScrollPosition *position = attachedScrollPosition();
    return m_anchorCorrection.consumePendingInternalScrollUpdate(
        position ? std::optional<double>(position->pixels()) : std::nullopt,
        position ? std::optional<double>(position->viewportDimension()) : std::nullopt);
}

void MkDocumentViewportController::captureViewportAnchorIfUnowned()
{
    // An anchor that is already active is kept, whichever kind it is.
    if (!m_anchorCorrection.isActive() && attachedScrollPosition())
        m_anchorCorrection.setUserViewportAnchor();
}

void MkDocumentViewportController::beginViewportExtentTransition()
{
    // Nested begins only count: begin, begin, end, end takes the depth through 1, 2, 1, 0, and the
    // end step runs at 0.
    if (m_extentTransitionDepth >= 1) {
        ++m_extentTransitionDepth;
        return;
    }
    // Placed ahead of the programmatic check, so the outermost begin drops pending caret effects
    // for both kinds of anchor.
    cancelPendingCaretEffects();
    m_extentTransitionDepth = 1;
    // A programmatic target keeps its anchor and target through the transition.
    if (m_anchorCorrection.kind() == MkViewportAnchorKind::programmaticBlock)
        return;
    if (MkScrollPosition *position = attachedScrollPosition())
        m_anchorCorrection.beginUserViewportExtentTransition(position->pixels(),
                                                             position->viewportDimension());
    else
        m_anchorCorrection.setUserViewportAnchor();
    clearProgrammaticScrollTarget();
    requestAnchorLayout();
}

bool MkDocumentViewportController::endViewportExtentTransition()
{
    // An end that arrives after a user move has reset the depth to 0 is ignored here.
    if (m_extentTransitionDepth <= 0)
        return false;
    --m_extentTransitionDepth;
    if (m_extentTransitionDepth > 0)
        return false;
    m_anchorCorrection.endUserViewportExtentTransition();
    const bool reveal = m_revealAfterTransition;
    m_revealAfterTransition = false;
    return reveal;
}

void MkDocumentViewportController::preserveCurrentUserViewportReachability(
    std::optional<double> viewportExtent)
{
    MkScrollPosition *position = attachedScrollPosition();
    if (!position)
        return;
    // A given viewportExtent replaces the position's own viewport size; the pixels still come from
    // the position.
    m_anchorCorrection.preserveUserViewportReachability(
        position->pixels(), viewportExtent.value_or(position->viewportDimension()));
    requestAnchorLayout();
}

void MkDocumentViewportController::requestCaretReveal()
{
    // The new generation makes reveals deferred under an older one stale. The flag is set before
    // notifyView, so a view that reacts at once already sees it.
    ++m_caretEffectGeneration;
    m_caretRevealRequested = true;
    if (m_callbacks.notifyView)
        m_callbacks.notifyView();
}

bool MkDocumentViewportController::consumeCaretRevealRequest()
{
    // Reading clears the flag, so two requests made before one read are answered by a single true.
    const bool requested = m_caretRevealRequested;
    m_caretRevealRequested = false;
    return requested;
}

void MkDocumentViewportController::onCaretPositionChanged()
{
    ++m_caretEffectGeneration;
    // Assigned rather than only set: inside runCaretAction the effect is preserveViewport, so a
    // caret change there also withdraws a reveal that was still waiting.
    m_caretRevealRequested = m_caretViewportEffect == MkCaretViewportEffect::ensureCaretVisible;
}

void MkDocumentViewportController::dispose()
{
    m_scrollController->dispose();
}

void MkDocumentViewportController::cancelPendingCaretEffects()
{
    ++m_caretEffectGeneration;
    m_caretRevealRequested = false;
    m_revealAfterTransition = false;
}

void MkDocumentViewportController::requestAnchorLayout()
{
    if (m_callbacks.requestAnchorLayout)
        m_callbacks.requestAnchorLayout();
}

MkScrollPosition *MkDocumentViewportController::attachedScrollPosition() const
{
    // Asked for anew by each operation and not stored here; callers must handle null.
    return m_scrollController->attachedScrollPosition();
}
