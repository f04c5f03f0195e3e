/*
 * Scrolls the document so that a node, a text range, a document position or a caret comes into
 * view, even when the target has no geometry yet. The scrollTo calls go through beginTarget(),
 * which tries a precise scroll at once and otherwise seeks to an estimated offset and tries again
 * after the following frames. m_targetGeneration ties those later passes and the release timer to
 * the newest target: a new target or a cancel raises it, and callbacks holding an older number do
 * nothing. Reveals of a caret or a rectangle are single moves that set no target.
 */
#include "editor/mk_editor/view/mk_document_scroll_controller.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "foundation/mk_single_shot_timer.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this a move counts as none.
constexpr double kScrollThreshold = 0.5;

bool isItselfTopBlock(MkNode &node)
{
    return topBlockNodeOf(node).get() == &node;
}

} // namespace

MkDocumentScrollController::MkDocumentScrollController(
    std::shared_ptr<MkDocumentRootNode> documentRoot, double initialScrollOffset,
    MkDocumentScrollCollaborators collaborators, const MkTimerFactory &timers)
    : m_documentRoot(std::move(documentRoot))
    , m_collaborators(std::move(collaborators))
    , m_scrollPosition(initialScrollOffset)
{
    // Fires some time after a landing. If a newer target or a cancel has raised the generation
    // since, the old node must not be released any more. The node is looked up again by its id,
    // because it may have left the document meanwhile.
    m_releaseTimer = timers.createSingleShotTimer([this] {
        if (disposed() || m_releaseGeneration != m_targetGeneration)
            return;
        if (const MkNode::Ptr node = nodeById(m_releaseNodeId);
            node && m_collaborators.releaseScrollTarget)
            m_collaborators.releaseScrollTarget(*node);
    });
}

MkDocumentScrollController::~MkDocumentScrollController() = default;

// Null until the position knows both its content extents and its viewport size, and again once it
// is disposed. Callers read the extents without further checks, so they have to go through here
// first.
MkScrollPosition *MkDocumentScrollController::attachedScrollPosition()
{
    if (m_scrollPosition.isDisposed() || !m_scrollPosition.hasContentDimensions()
        || !m_scrollPosition.hasViewportDimension())
        return nullptr;
    return &m_scrollPosition;
}

void MkDocumentScrollController::scrollToNode(const QString &nodeId)
{
    // Unlike the range and position variants, this does not ask for an attached scroll position: a
    // node target set before the first layout is picked up by the later resolution passes, as long
    // as their attempts last.
    beginTarget(PendingTarget{nodeId, std::nullopt, std::nullopt, std::nullopt});
}

bool MkDocumentScrollController::scrollToTextRange(const MkTextNode &textNode,
                                                   const DocumentTextRange &range,
                                                   std::optional<double> targetViewportInset)
{
    if (!attachedScrollPosition())
        return false;
    // The result true says only that the request was passed on; beginTarget() silently drops a
    // node id the document does not hold.
    beginTarget(PendingTarget{textNode.id(), range, std::nullopt, targetViewportInset});
    return true;
}

bool MkDocumentScrollController::scrollToDocumentPosition(const DocumentPosition &position,
                                                          double targetViewportInset)
{
    if (!attachedScrollPosition() || !position.node())
        return false;
    beginTarget(PendingTarget{position.node()->id(), std::nullopt, position, targetViewportInset});
    return true;
}

void MkDocumentScrollController::realignProgrammaticScrollTarget()
{
    // The target is passed as a copy, since beginTarget() moves its argument into m_pendingTarget.
    // The copy carries an inset recorded by an earlier reveal, so a text range returns to the same
    // place in the viewport.
    if (m_pendingTarget)
        beginTarget(*m_pendingTarget);
}

void MkDocumentScrollController::cancelProgrammaticScrollTarget()
{
    // Raising the generation disarms the waiting resolution pass and the release timer without
    // having to find them; the scroll position itself is not moved back.
    ++m_targetGeneration;
    m_pendingTarget.reset();
    if (m_collaborators.clearScrollTargetPins)
        m_collaborators.clearScrollTargetPins();
}

// A target stays pending after it has been reached, until a new one or a cancel replaces it, so
// this also holds while the block merely rests at its place.
bool MkDocumentScrollController::hasActiveLayoutAlignedBlockTarget() const
{
    if (!m_pendingTarget || !m_pendingTarget->isNodeTarget())
        return false;
    const MkNode::Ptr node = nodeById(m_pendingTarget->nodeId);
    return node && isItselfTopBlock(*node);
}

// Needs the caret, an attached position, the caret's rectangle and a laid-out viewport, and
// reports geometryPending as soon as one is missing. The move itself is a jump, never an
// animation.
MkCaretRevealResult MkDocumentScrollController::resolveCaretReveal()
{
    const std::optional<DocumentPosition> caret =
        m_collaborators.caretPosition ? m_collaborators.caretPosition() : std::nullopt;
    if (!caret || !attachedScrollPosition())
        return MkCaretRevealResult::geometryPending;
    const std::optional<QRectF> rect =
        m_collaborators.getCaretRect ? m_collaborators.getCaretRect(*caret) : std::nullopt;
    if (!rect || !m_viewportKey.laidOutHeight())
        return MkCaretRevealResult::geometryPending;
    return resolveGlobalRectReveal(*rect, false);
}

// Also true when the rectangle could not be brought fully into view; false means only that there
// was no geometry to work with.
bool MkDocumentScrollController::scrollGlobalRectIntoView(const QRectF &rect, bool animate)
{
    return resolveGlobalRectReveal(rect, animate) != MkCaretRevealResult::geometryPending;
}

// Disposing the position makes disposed() true, which is what stops a resolution pass that is
// still waiting for its frame.
void MkDocumentScrollController::dispose()
{
    m_releaseTimer->cancel();
    m_scrollPosition.dispose();
}

void MkDocumentScrollController::beginTarget(PendingTarget target)
{
    const MkNode::Ptr node = nodeById(target.nodeId);
    // An unknown node leaves the previous target, its generation and its pins as they were.
    if (!node)
        return;
    const qint64 generation = ++m_targetGeneration;
    m_pendingTarget = std::move(target);
    if (m_collaborators.clearScrollTargetPins)
        m_collaborators.clearScrollTargetPins();
    // Only a node target that is a top block itself is given an inset here; a nested node, a range
    // or a position goes without one.
    const std::optional<double> inset = m_pendingTarget->isNodeTarget() && isItselfTopBlock(*node)
                                            ? std::optional<double>(kTargetInset)
                                            : std::nullopt;
    // Comes before the first precise attempt, because scrollTargetNow() fails while the node has
    // no view.
    if (m_collaborators.materializeScrollTarget)
        m_collaborators.materializeScrollTarget(node, inset);
    if (scrollTargetNow(*m_pendingTarget)) {
        if (m_collaborators.prepareProgrammaticLandingNow)
            m_collaborators.prepareProgrammaticLandingNow();
        startReleaseAfterScroll(generation);
        return;
    }
    // There is no usable geometry yet, so the viewport is first brought near the target by
    // estimate; the exact place is settled after a later frame.
    const SeekResult seek = seekToEstimatedScrollOffset(*node);
    if (m_collaborators.prepareProgrammaticLandingNow)
        m_collaborators.prepareProgrammaticLandingNow();
    // The seek aims at the top of the target's block, which is where a block target lands and
    // its anchor holds it; a position or a range inside the block, at its own inset, still has
    // to be scrolled to once its geometry is there.
    scheduleResolutionPass(generation, kResolutionAttempts,
                           seek != SeekResult::positioned || !m_pendingTarget->isNodeTarget());
}

void MkDocumentScrollController::scheduleResolutionPass(qint64 generation, int attemptsLeft,
                                                        bool mustScrollPrecisely)
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(&m_liveness, [this, generation, attemptsLeft,
                                                 mustScrollPrecisely] {
        runResolutionPass(generation, attemptsLeft, mustScrollPrecisely);
    });
    // The callback runs after a frame, so one is requested here rather than left to some other
    // change to cause.
    scheduler.requestFrame();
}

void MkDocumentScrollController::runResolutionPass(qint64 generation, int attemptsLeft,
                                                   bool mustScrollPrecisely)
{
    // The pass was queued a frame ago: the controller may be disposed by now, or the target
    // replaced or cancelled.
    if (disposed() || generation != m_targetGeneration || !m_pendingTarget)
        return;
    const MkNode::Ptr node = nodeById(m_pendingTarget->nodeId);
    if (!node)
        return;
    // Without the precise duty, geometry is enough: the seek put the viewport at the estimate
    // and the block anchor holds the block there while its height settles.
    const bool succeeded = mustScrollPrecisely ? scrollTargetNow(*m_pendingTarget)
                                               : targetHasBounds(*m_pendingTarget);
    if (succeeded) {
        if (m_collaborators.prepareProgrammaticLandingNow)
            m_collaborators.prepareProgrammaticLandingNow();
        startReleaseAfterScroll(generation);
        return;
    }
    // Checked after the attempt, so a start value of 2 gives three passes (2, 1, 0), the last
    // without another seek. Giving up drops the pins but keeps m_pendingTarget, so a realign can
    // start over.
    if (attemptsLeft <= 0) {
        if (m_collaborators.clearScrollTargetPins)
            m_collaborators.clearScrollTargetPins();
        return;
    }
    // Asked again on each failed pass, since the estimate and the scroll extents may have changed
    // with the last layout.
    const SeekResult seek = seekToEstimatedScrollOffset(*node);
    if (m_collaborators.prepareProgrammaticLandingNow)
        m_collaborators.prepareProgrammaticLandingNow();
    // The precise duty, once set, stays for all following passes. A seek stopped by the document's
    // end also sets it, because the target is then not at the place the seek aimed for.
    scheduleResolutionPass(generation, attemptsLeft - 1,
                           mustScrollPrecisely || seek == SeekResult::provisionallyEndClamped);
}

void MkDocumentScrollController::startReleaseAfterScroll(qint64 generation)
{
    if (!m_pendingTarget)
        return;
    // The timer's callback takes no arguments, so the landing it belongs to is noted in these
    // members.
    m_releaseGeneration = generation;
    m_releaseNodeId = m_pendingTarget->nodeId;
    m_releaseTimer->start(kReleaseDelay);
}

MkDocumentScrollController::SeekResult
MkDocumentScrollController::seekToEstimatedScrollOffset(const MkNode &node)
{
    MkScrollPosition *position = attachedScrollPosition();
    const std::optional<double> estimate = position && m_collaborators.estimatedScrollOffsetForNode
                                               ? m_collaborators.estimatedScrollOffsetForNode(node)
                                               : std::nullopt;
    if (!estimate)
        return SeekResult::unavailable;
    // With an inset of 20 an estimate of 1000 aims at 980; if the extent ends at 900, the seek
    // stops there and the overshoot of 80 is what isClampedToDocumentEnd() looks at.
    const double desired = *estimate - kTargetInset;
    const double clamped =
        std::clamp(desired, position->minScrollExtent(), position->maxScrollExtent());
    const bool endClamped = isClampedToDocumentEnd(node, desired, clamped);
    // A seek that would move less than the threshold does not jump and, away from the document's
    // end, reports unavailable. beginTarget() then insists on a precise scroll instead of trusting
    // the estimate.
    if (std::abs(clamped - position->pixels()) >= kScrollThreshold) {
        position->jumpTo(clamped);
        return endClamped ? SeekResult::provisionallyEndClamped : SeekResult::positioned;
    }
    return endClamped ? SeekResult::provisionallyEndClamped : SeekResult::unavailable;
}

// Overshooting the maximum extent is not enough: the estimated extent remaining for the node must
// also be small enough for the end of the document to be the cause. With a viewport of 800 and an
// inset of 20 the limit is 820. Without an estimate the answer is no.
bool MkDocumentScrollController::isClampedToDocumentEnd(const MkNode &node, double desired,
                                                        double clamped)
{
    MkScrollPosition *position = attachedScrollPosition();
    if (!position)
        return false;
    const double maximum = position->maxScrollExtent();
    if (!(desired > maximum + kScrollThreshold) || std::abs(clamped - maximum) >= kScrollThreshold)
        return false;
    const std::optional<double> remaining =
        m_collaborators.estimatedRemainingScrollExtentForNode
            ? m_collaborators.estimatedRemainingScrollExtentForNode(node)
            : std::nullopt;
    const double viewportExtent = position->viewportDimension();
    if (!remaining || viewportExtent <= 0)
        return false;
    // Only the last screen of the document (plus the target's inset) can hold such a target.
    return *remaining <= viewportExtent - kTargetInset + 2 * kTargetInset;
}

// Each kind of target turns its global rectangle into a scroll offset. False means that geometry
// was missing and nothing was scrolled, so the caller can try again. The target is taken by
// reference because the first reveal of a text range writes its inset back.
bool MkDocumentScrollController::scrollTargetNow(PendingTarget &target)
{
    MkScrollPosition *position = attachedScrollPosition();
    const MkNode::Ptr node = nodeById(target.nodeId);
    if (!position || !node || !m_collaborators.maybeGetNodeView
        || !m_collaborators.maybeGetNodeView(target.nodeId) || !m_viewportKey.laidOutHeight())
        return false;
    const double viewportTop = m_viewportKey.globalTop();
    const auto clampedOffset = [position](double desired) {
        return std::clamp(desired, position->minScrollExtent(), position->maxScrollExtent());
    };
    const auto jumpWhenMoved = [position](double offset) {
        if (std::abs(offset - position->pixels()) >= kScrollThreshold)
            position->jumpTo(offset);
    };

    if (target.position) {
        const std::optional<QRectF> caret = m_collaborators.getCaretRect
                                                ? m_collaborators.getCaretRect(*target.position)
                                                : std::nullopt;
        if (!caret)
            return false;
        // At offset 500, with the caret's top at 340, the viewport's top at 100 and an inset of
        // 40, the goal is 500 + 340 - 100 - 40 = 700; the caret then stands 40 below the
        // viewport's top.
        jumpWhenMoved(clampedOffset(position->pixels() + caret->top() - viewportTop
                                    - target.targetViewportInset.value_or(kTargetInset)));
        return true;
    }
    if (target.isNodeTarget()) {
        const std::optional<QRectF> bounds = targetNodeBounds(target.nodeId);
        if (!bounds)
            return false;
        const double desired = position->pixels() + bounds->top() - viewportTop - kTargetInset;
        const double clamped = clampedOffset(desired);
        position->jumpTo(clamped);
        // The end of the document keeps this nested node from reaching its inset, so its pins are
        // dropped. A top block keeps them.
        if (isClampedToDocumentEnd(*node, desired, clamped) && !isItselfTopBlock(*node)
            && m_collaborators.clearScrollTargetPins)
            m_collaborators.clearScrollTargetPins();
        return true;
    }
    if (!dynamic_cast<MkTextNode *>(node.get()))
        return false;
    const std::optional<QRectF> rect = textRangeBounds(target);
    if (!rect)
        return false;
    if (!target.targetViewportInset) {
        // Read before the reveal, which may move the position. With the range at 900, the
        // viewport's top at 100 and a move of 300, the recorded inset is 900 - 100 - 300 = 500.
        const double before = position->pixels();
        if (resolveGlobalRectReveal(*rect, false) == MkCaretRevealResult::geometryPending)
            return false;
        // Later passes keep the range where this first reveal put it.
        target.targetViewportInset = rect->top() - viewportTop - (position->pixels() - before);
        return true;
    }
    jumpWhenMoved(clampedOffset(position->pixels() + rect->top() - viewportTop
                                - *target.targetViewportInset));
    return true;
}

// Asks for the same target geometry as scrollTargetNow() but moves nothing, for passes where the
// seek has already placed the viewport.
bool MkDocumentScrollController::targetHasBounds(const PendingTarget &target)
{
    if (target.position) {
        return m_collaborators.maybeGetNodeView && m_collaborators.maybeGetNodeView(target.nodeId)
               && m_collaborators.getCaretRect && m_collaborators.getCaretRect(*target.position);
    }
    if (target.isNodeTarget())
        return targetNodeBounds(target.nodeId).has_value();
    return textRangeBounds(target).has_value();
}

// Tries the most exact source first: the text layout, then the view's own box, then the content of
// an inline image or formula, and last the union of the children. A node without a view ends the
// search at once, and its children are not tried.
std::optional<QRectF> MkDocumentScrollController::targetNodeBounds(const QString &id)
{
    const MkNodeView::Ptr view =
        m_collaborators.maybeGetNodeView ? m_collaborators.maybeGetNodeView(id) : nullptr;
    if (!view)
        return std::nullopt;
    if (auto *text = dynamic_cast<MkTextNodeView *>(view.get()); text && text->textLayout()) {
        if (std::optional<QRectF> bounds = text->textLayout()->globalBounds())
            return bounds;
    }
    if (std::optional<QRectF> box = view->renderState().key()->viewportRect())
        return box;
    if (auto *image = dynamic_cast<MkInlineImageNodeRenderState *>(&view->renderState())) {
        if (std::optional<QRectF> content = image->contentKey()->viewportRect())
            return content;
    }
    if (auto *math = dynamic_cast<MkInlineMathNodeRenderState *>(&view->renderState())) {
        if (std::optional<QRectF> content = math->contentKey()->viewportRect())
            return content;
    }
    std::optional<QRectF> united;
    // Recurses through the children; those without bounds are skipped, and the result is none if
    // no child has a rectangle.
    for (const MkNode::Ptr &child : view->node().children()) {
        if (const std::optional<QRectF> bounds = targetNodeBounds(child->id()))
            united = united ? united->united(*bounds) : *bounds;
    }
    return united;
}

std::optional<QRectF> MkDocumentScrollController::textRangeBounds(const PendingTarget &target)
{
    if (!target.textRange || !m_collaborators.maybeGetNodeView)
        return std::nullopt;
    const MkNodeView::Ptr view = m_collaborators.maybeGetNodeView(target.nodeId);
    // The cast of a null view gives null, so the next check covers a missing view as well as one
    // that is not a text view.
    auto *text = dynamic_cast<MkTextNodeView *>(view.get());
    if (!text || !text->textLayout())
        return std::nullopt;
    return text->textLayout()->getGlobalSelectionBounds(target.textRange->contentStart(),
                                                        target.textRange->contentEnd());
}

// Moves only as far as needed to bring the rectangle inside the margins. With a viewport from 100
// to 900, a bottom margin of 40, offset 200 and a rectangle ending at 950, the goal is 200 + 950 -
// 900 + 40 = 290, which puts that end at 860.
MkCaretRevealResult MkDocumentScrollController::resolveGlobalRectReveal(const QRectF &rect,
                                                                        bool animate)
{
    const std::optional<double> height = m_viewportKey.laidOutHeight();
    MkScrollPosition *position = attachedScrollPosition();
    if (!height || !position)
        return MkCaretRevealResult::geometryPending;
    const double top = m_viewportKey.globalTop();
    const double bottom = top + *height;
    const double offset = position->pixels();
    double desired = 0;
    // A rectangle above the top margin goes to the top even when it is taller than the view.
    if (rect.top() < top + kRevealTopMargin)
        desired = offset + rect.top() - top - kRevealTopMargin;
    else if (rect.bottom() > bottom - kRevealBottomMargin)
        desired = offset + rect.bottom() - bottom + kRevealBottomMargin;
    else
        return MkCaretRevealResult::resolved;
    const double clamped =
        std::clamp(desired, position->minScrollExtent(), position->maxScrollExtent());
    const double delta = clamped - offset;
    // Judged where the rectangle will stand after the move, so the answer also holds for an
    // animation that has only begun. It is measured against the viewport's edges and not the
    // margins: a clamped move that uses up a margin still counts as resolved, while a rectangle
    // clearly taller than the viewport does not.
    const bool visible = rect.top() - delta >= top - kScrollThreshold
                         && rect.bottom() - delta <= bottom + kScrollThreshold;
    if (std::abs(delta) >= kScrollThreshold)
        moveTo(clamped, animate);
    return visible ? MkCaretRevealResult::resolved : MkCaretRevealResult::scrollExtentPending;
}

void MkDocumentScrollController::moveTo(double offset, bool animate)
{
    // Without an animationsEnabled callback, animations count as enabled.
    const bool animated =
        animate && (!m_collaborators.animationsEnabled || m_collaborators.animationsEnabled());
    if (!animated) {
        m_scrollPosition.jumpTo(offset);
        return;
    }
    // The task finishes on its own; the position ends it when another move takes over.
    QCoro::Task<void> running =
        m_scrollPosition.animateTo(offset, kRevealAnimation, QEasingCurve(QEasingCurve::OutCubic));
}

MkNode::Ptr MkDocumentScrollController::nodeById(const QString &id) const
{
    return m_documentRoot ? m_documentRoot->nodeById(id) : nullptr;
}

bool MkDocumentScrollController::disposed() const
{
    return (m_collaborators.isDisposed && m_collaborators.isDisposed())
           || m_scrollPosition.isDisposed();
}
