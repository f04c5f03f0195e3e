// The lazy viewport's deferred work: the realisation passes after each frame, motion and the
// landing that follows it, the stable commit of a new layout width and the geometry notice.

#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_section_geometry.h"
#include "editor/mk_editor/view/mk_programmatic_scroll_target_controller.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>
#include <cmath>

// The callback is registered under m_liveness, like the other scheduler registrations here.
// Registering is paired with a frame request, so the callback does not have to wait for something
// else to cause a frame.
void MkLazyViewportController::addFrameCallback(std::function<void()> callback)
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addFrameCallback(&m_liveness, std::move(callback));
    scheduler.requestFrame();
}

void MkLazyViewportController::addPostFrameCallback(std::function<void()> callback)
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(&m_liveness, std::move(callback));
    scheduler.requestFrame();
}

// ---- normal realisation ----

void MkLazyViewportController::replaceNormalRealizationWork(const QList<MkNode::Ptr> &work,
                                                            const QList<MkNode::Ptr> &visibleWork)
{
    // The queue is replaced, not merged, so blocks that an earlier evaluation wanted and this one
    // does not are dropped.
    m_normalWork.clear();
    const auto append = [this](const QList<MkNode::Ptr> &nodes) {
        for (const MkNode::Ptr &node : nodes) {
            const MkNode::Ptr block = topBlockOf(node);
            // A stowed block is shown as a space: it is realised once it is unstowed.
            if (block && !isTopBlockRealized(*block)
                && !m_stowedTopBlockIds.contains(block->id())) {
                m_normalWork.insert(block->id(), block);
            }
        }
    };
    // Visible work goes in first because the pass takes the oldest entry first, so what is on
    // screen is realised before the rest.
    append(visibleWork);
    append(work);
    scheduleNormalRealizationPass();
}

// Adds to the queue without clearing it. The insert reports whether the id was new, so a block
// that is already waiting does not schedule anything.
void MkLazyViewportController::requestTopBlockRealization(const MkNode::Ptr &node)
{
    const MkNode::Ptr block = topBlockOf(node);
    if (block && !isTopBlockRealized(*block) && m_normalWork.insert(block->id(), block)) {
        scheduleNormalRealizationPass();
    }
}

void MkLazyViewportController::scheduleNormalRealizationPass()
{
    // One pass at most is outstanding. It reads the queue when it runs, so work added or replaced
    // in the meantime is picked up without a second callback.
    if (m_normalRealizationScheduled || m_normalWork.isEmpty()) {
        return;
    }
    m_normalRealizationScheduled = true;
    addPostFrameCallback([this] { runNormalRealizationPass(); });
}

void MkLazyViewportController::runNormalRealizationPass()
{
    m_normalRealizationScheduled = false;
    // A landing realises its own list of blocks, so the ordinary queue is dropped while it runs;
    // finishLanding asks for demand again afterwards.
    if (disposed() || m_realizationPhase == RealizationPhase::landing) {
        cancelNormalRealizationWork();
        return;
    }
    const qint64 started = m_clock.monotonicMicroseconds();
    qint64 budget = kRealizationPassMicroseconds;
    if (m_evaluatedFrameStart) {
        // The pass gets its own limit or what is left of the frame since the evaluation began,
        // whichever is smaller. The result can be zero or negative; the loop tests it only after
        // handling an entry, so each pass still takes at least one block off the queue.
        budget = std::min(budget,
                          kRealizationFrameMicroseconds - (started - *m_evaluatedFrameStart));
    }
    int realized = 0;
    while (!m_normalWork.isEmpty()) {
        // The entry leaves the queue before it is checked, so a block that was deleted, is out of
        // scope or fails to realise is not retried by this pass. Such entries do not count towards
        // the block limit, but the time they take does.
        const QString id = m_normalWork.takeOldest().first;
        // The work may have waited across an edit: only a live block counts.
        const MkNode::Ptr block = nodeById(id);
        if (block && isInScope(*block) && realizeTopBlockNow(block)) {
            ++realized;
        }
        if (realized >= kRealizationBlocksPerPass
            || m_clock.monotonicMicroseconds() - started >= budget) {
            break;
        }
    }
    if (m_normalWork.isEmpty()) {
        // Demand is evaluated again only once the queue is drained; until then the remaining
        // blocks go to a further pass.
        requestViewportDemandEvaluation();
    } else {
        scheduleNormalRealizationPass();
    }
}

// ---- sections ----

void MkLazyViewportController::requestSectionRealization(
    const std::shared_ptr<MkSectionNode> &section)
{
    // The insert stands last in the condition, so a null or already realised section never enters
    // the map, and one that is already waiting ends the call here.
    if (!section || isSectionRealized(*section)
        || !m_pendingSections.insert(section->id(), section)) {
        return;
    }
    if (m_sectionRealizationScheduled) {
        return;
    }
    m_sectionRealizationScheduled = true;
    addPostFrameCallback([this] { runSectionRealizationPass(); });
}

void MkLazyViewportController::runSectionRealizationPass()
{
    m_sectionRealizationScheduled = false;
    if (m_pendingSections.isEmpty()) {
        return;
    }
    // The map is emptied before the loop. A request raised while a section is being realised then
    // goes into a fresh map and schedules its own pass, instead of changing the map under
    // iteration.
    MkInsertionOrderedMap<std::shared_ptr<MkSectionNode>> sections =
        std::exchange(m_pendingSections, {});
    for (const auto &[id, section] : sections) {
        // A section may have been realised by another path while it waited; the insert then fails
        // and it is neither realised nor announced twice.
        if (m_realizedSectionIds.insert(id)) {
            m_viewModel.realizeSection(section);
            call(m_collaborators.notifyRealizedNodeChanged, section);
        }
    }
    requestViewportDemandEvaluation();
}

// ---- motion and landing ----

void MkLazyViewportController::setViewportScrolling(bool scrolling, bool allowLazyPreview)
{
    // Programmatic motion has no landing: whether scrolling starts or stops, the state returns to
    // idle. Raising the generation makes any landing pass still in flight return without effect.
    if (programmaticMotion()) {
        ++m_landingGeneration;
        m_motionPhase = MotionPhase::idle;
        m_realizationPhase = RealizationPhase::ordinary;
        m_followDocumentEnd = false;
        m_lastScrollPixels.reset();
        requestViewportDemandEvaluation(false);
        return;
    }
    if (!scrolling) {
        // A stop that follows neither scrolling nor previews has nothing to settle.
        if (m_motionPhase != MotionPhase::scrolling && !usesLazyPreview()) {
            return;
        }
        m_motionPhase = MotionPhase::idle;
        m_realizationPhase = RealizationPhase::landing;
        m_lastScrollPixels.reset();
        // The flag may have been set earlier in the motion. It is kept even if the end has since
        // moved away from the viewport.
        m_followDocumentEnd = m_followDocumentEnd || isViewportLiveAtDocumentEnd();
        m_pendingSections.clear();
        cancelNormalRealizationWork();
        ++m_landingGeneration;
        scheduleLandingPass(LandingPass{m_landingGeneration, std::nullopt, 0, false});
        return;
    }
    MkScrollPosition *position = attachedScrollPosition();
    const std::optional<double> pixels =
        position ? std::optional<double>(position->pixels()) : std::nullopt;
    // The first event of a motion cancels a running landing and takes the current position as its
    // baseline, so this event cannot count as a move backwards.
    if (m_motionPhase != MotionPhase::scrolling) {
        ++m_landingGeneration;
        m_followDocumentEnd = false;
        m_lastScrollPixels = pixels;
    }
    m_motionPhase = MotionPhase::scrolling;
    m_realizationPhase = RealizationPhase::ordinary;
    // Once the end has been touched, following continues until one event moves back by more than a
    // pixel. From 500, a move to 499 keeps it and a move to 498.5 drops it. The comparison is with
    // the previous event, not with the start of the motion.
    if (isViewportLiveAtDocumentEnd()) {
        m_followDocumentEnd = true;
    } else if (m_followDocumentEnd && pixels && m_lastScrollPixels
               && *pixels < *m_lastScrollPixels - 1) {
        m_followDocumentEnd = false;
    }
    m_lastScrollPixels = pixels;
    requestViewportDemandEvaluation(allowLazyPreview);
}

void MkLazyViewportController::scheduleLandingPass(LandingPass pass)
{
    addPostFrameCallback([this, pass = std::move(pass)] { runLandingPass(pass); });
}

// A landing runs in two stages over several frames. While the pass has no work list, it settles
// heights and scroll position, starting over after each change. Then it fixes the list of missing
// visible blocks and realises it in slices, carrying the index from pass to pass.
void MkLazyViewportController::runLandingPass(LandingPass pass)
{
    if (pass.generation != m_landingGeneration || m_motionPhase == MotionPhase::scrolling
        || disposed()) {
        return;
    }
    if (!pass.work) {
        MkScrollPosition *position = readyScrollPosition();
        const bool atEnd = position && !programmaticMotion() && m_followDocumentEnd;
        if (atEnd) {
            call(m_collaborators.setProgrammaticDocumentEndAnchor);
        }
        const std::optional<double> offset =
            position ? std::optional<double>(position->pixels() - position->minScrollExtent())
                     : std::nullopt;
        const MkHeightFlushResult flush = m_metrics.flushPendingHeightMeasurements(atEnd, offset);
        // The demand snapshot must be read from settled geometry, so a change restarts the first
        // stage in the next pass. At the document end no correction is queued here, because the
        // gap check below does that work.
        if (flush.geometryChanged) {
            dropCaches();
            if (!atEnd) {
                call(m_collaborators.queueViewpointCorrection, flush.correction);
            }
            scheduleLandingPass(LandingPass{pass.generation, std::nullopt, 0, false});
            return;
        }
        if (atEnd) {
            // With a maximum extent of 1200 and a position of 1150 the gap is 50: a correction of
            // 50 is queued, layout is requested and the next pass measures again.
            const double gap = position->maxScrollExtent() - position->pixels();
            if (mkIsGeometryChange(0, gap)) {
                call(m_collaborators.queueViewpointCorrection, gap);
                call(m_collaborators.requestGeometryLayout);
                scheduleLandingPass(LandingPass{pass.generation, std::nullopt, 0, false});
                return;
            }
        }
        pass.work = currentDemandSnapshot().visibleMissing;
        pass.switchedPreviewsOn = m_backpressure.handleViewportLanding(!pass.work->isEmpty());
    }

    const qint64 started = m_clock.monotonicMicroseconds();
    int realized = 0;
    while (pass.index < pass.work->size()) {
        // The index advances even when a block is not realised, so a failing block cannot hold up
        // the landing.
        if (realizeTopBlockNow(pass.work->at(pass.index))) {
            ++realized;
        }
        ++pass.index;
        if (realized >= kRealizationBlocksPerPass
            || m_clock.monotonicMicroseconds() - started >= kRealizationPassMicroseconds) {
            break;
        }
    }
    if (pass.index < pass.work->size()) {
        // The view is told about the previews after the first unfinished slice. Clearing the flag
        // keeps later slices and finishLanding from announcing the same switch again.
        if (pass.switchedPreviewsOn) {
            call(m_collaborators.notifyViewChanged);
        }
        pass.switchedPreviewsOn = false;
        scheduleLandingPass(std::move(pass));
        return;
    }
    finishLanding(pass.switchedPreviewsOn);
}

void MkLazyViewportController::finishLanding(bool switchedPreviewsOn)
{
    // The phase must be ordinary again before demand is evaluated, since a normal pass that runs
    // during a landing discards its queue.
    m_motionPhase = MotionPhase::idle;
    m_realizationPhase = RealizationPhase::ordinary;
    m_followDocumentEnd = false;
    // The call is made outside the condition below, so it also runs when switchedPreviewsOn is
    // already true.
    const bool switchedOff = m_backpressure.handleViewportSettled();
    if (switchedPreviewsOn || switchedOff) {
        call(m_collaborators.notifyViewChanged);
    }
    requestViewportDemandEvaluation();
}

// ---- layout context ----

void MkLazyViewportController::scheduleStableLayoutContextCommit(int generation, int frames)
{
    // A request made while a commit is waiting is ignored, along with its generation and frame
    // count. The waiting run compares generations itself and starts over if the context has moved
    // on.
    if (m_layoutCommitScheduled) {
        return;
    }
    m_layoutCommitScheduled = true;
    addPostFrameCallback(
        [this, generation, frames] { runStableLayoutContextCommit(generation, frames); });
}

void MkLazyViewportController::runStableLayoutContextCommit(int generation, int frames)
{
    m_layoutCommitScheduled = false;
    if (disposed()) {
        return;
    }
    // A newer context restarts the wait with a count of 2: the next run lowers it to 1, and the
    // one after that may commit.
    if (generation != m_layoutContextGeneration) {
        scheduleStableLayoutContextCommit(m_layoutContextGeneration, 2);
        return;
    }
    // The count never falls below 1, so during scrolling or previews this checks again after each
    // frame and can commit on the first run after they end.
    if (frames > 1 || m_motionPhase == MotionPhase::scrolling || usesLazyPreview()) {
        scheduleStableLayoutContextCommit(generation, std::max(frames - 1, 1));
        return;
    }
    if (!m_pendingLayoutWidth || !m_pendingTypography) {
        return;
    }
    m_committedLayoutWidth = m_pendingLayoutWidth;
    m_committedTypography = m_pendingTypography;

    MkScrollPosition *position = readyScrollPosition();
    const bool atEnd = position && !programmaticMotion() && isViewportLiveAtDocumentEnd();
    if (atEnd) {
        call(m_collaborators.setProgrammaticDocumentEndAnchor);
    }
    const std::optional<double> offset =
        position ? std::optional<double>(position->pixels() - position->minScrollExtent())
                 : std::nullopt;
    const MkLayoutContextResult result = m_metrics.handleLayoutContext(
        *m_committedTypography, atEnd, offset, *m_committedLayoutWidth);
    if (result.geometryChanged) {
        dropCaches();
        call(m_collaborators.queueViewpointCorrection, result.correction);
        requestViewportDemandEvaluation(false);
    }
    // An incomplete result leaves the pending values in place, so the next run gets past the check
    // above and hands the same context to the metrics again.
    if (result.complete) {
        m_pendingLayoutWidth.reset();
        m_pendingTypography.reset();
    } else {
        scheduleStableLayoutContextCommit(generation, 1);
    }
}

// ---- geometry notice ----

void MkLazyViewportController::scheduleGeometryViewNotify()
{
    // Any number of geometry changes before the notice runs share a single notice.
    if (m_geometryNotifyScheduled) {
        return;
    }
    m_geometryNotifyScheduled = true;
    // Outside a frame's build and layout the notice cannot disturb what is being laid out.
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    const MkFramePhase phase = scheduler.phase();
    if (phase != MkFramePhase::frameCallbacks && phase != MkFramePhase::layout) {
        runGeometryViewNotify();
        return;
    }
    // Inside, it waits for the frame's next layout round, after the layout that measured: the
    // layout it asks for then runs in the same frame, before its one paint, instead of a frame
    // of its own that paints the same again.
    scheduler.scheduleLayoutAndPaint(&m_liveness, [this] { runGeometryViewNotify(); }, {});
}

void MkLazyViewportController::runGeometryViewNotify()
{
    // Cleared before the calls below, so a geometry change they cause can schedule a new notice.
    m_geometryNotifyScheduled = false;
    if (disposed()) {
        return;
    }
    call(m_collaborators.requestGeometryLayout);
    requestViewportDemandEvaluation(false);
    const std::optional<QString> &target = m_programmaticScrollTarget.targetBlockId();
    // Changed heights can move the scroll target, so it is aligned again, but only while its block
    // is pinned.
    if (target && m_scrollTargetPins.contains(*target)) {
        call(m_collaborators.alignProgrammaticTarget);
    }
}
