// The lazy viewport's demand: the projection of the scroll position into document coordinates,
// the snapshot of what the viewport lacks, the evaluation that acts on it, and the realisation
// of batches before the first frame and for programmatic targets.

#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_programmatic_scroll_target_controller.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// Whether the node or one of its ancestors has the block's id.
bool mkLiesInsideTopBlock(const MkNode *node, const MkNode &block)
{
    // Walks from the node up to the root, the node itself included. A match by id counts as well
    // as a match by pointer, so another node object carrying the same id still counts as inside. A
    // null node skips the loop and gives false.
    for (; node; node = node->parent()) {
        if (node == &block || node->hasSameId(block)) {
            return true;
        }
    }
    return false;
}

// An absent position lies in no block, so callers can pass an optional caret without testing it
// first.
bool mkPositionLiesInside(const std::optional<DocumentPosition> &position, const MkNode &block)
{
    return position && mkLiesInsideTopBlock(position->node().get(), block);
}

} // namespace

// ---- projection and snapshot ----

MkLazyViewportController::Projection MkLazyViewportController::computeProjection()
{
    Projection projection;
    MkScrollPosition *position = readyScrollPosition();
    // Building the geometry raises its revision, so read the height first.
    const double height = m_metrics.estimatedDocumentHeight();
    projection.geometryRevision = m_metrics.geometryRevision();
    // Both stamps are set before the early return, so that a projection without dimensions can
    // still be compared by isProjectionCurrent and be found out of date.
    projection.bottomScrollSpace = m_bottomScrollSpace;
    if (!position) {
        return projection;
    }
    projection.hasDimensions = true;
    projection.offset = position->pixels();
    projection.viewportExtent = position->viewportDimension();
    projection.minExtent = position->minScrollExtent();
    projection.maxExtent = position->maxScrollExtent();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. An overscrolled offset is pulled back: at offset 1300 with extents 0 to 1200, a
    // viewport of 800 and a height of 2000, clamped is 1200 and the viewport covers 1200 to 2000.
    const double clamped = std::clamp(projection.offset, projection.minExtent,
                                      std::max(projection.minExtent, projection.maxExtent));
    const double above = clamped - projection.minExtent;
    projection.viewportTop = std::clamp(above, 0.0, height);
    projection.viewportBottom = std::clamp(projection.viewportExtent + above, 0.0, height);
    // This stays the full extent even when the document is shorter than the screen. With an extent
    // of 800 and a height of 300, viewportBottom is 300 but viewportHeight is 800, so the margins
    // derived from it are still counted in whole screens.
    projection.viewportHeight = projection.viewportExtent;
    return projection;
}

bool MkLazyViewportController::isProjectionCurrent(const Projection &cached,
                                                   const MkScrollPosition *position)
{
    // Called for its side effect, so the result is dropped: it brings the geometry up to date, and
    // only then does the revision compared below reflect pending height changes.
    m_metrics.estimatedDocumentHeight();
    if (cached.geometryRevision != m_metrics.geometryRevision()
        || cached.bottomScrollSpace != m_bottomScrollSpace) {
        return false;
    }
    if (!position) {
        // Without a scroll position, the only projection that still holds is one that was also
        // taken without dimensions.
        return !cached.hasDimensions;
    }
    // Exact comparison of doubles works here because computeProjection stored these values
    // unchanged. The smallest scroll therefore makes the projection stale.
    return cached.hasDimensions && cached.offset == position->pixels()
        && cached.viewportExtent == position->viewportDimension()
        && cached.minExtent == position->minScrollExtent()
        && cached.maxExtent == position->maxScrollExtent();
}

// The reference points into the cache, and a later call may overwrite what it refers to. Callers
// that go on to realise blocks take a copy.
const MkLazyViewportController::Projection &MkLazyViewportController::currentProjection()
{
    if (m_cachedProjection && isProjectionCurrent(*m_cachedProjection, readyScrollPosition())) {
        return *m_cachedProjection;
    }
    m_cachedProjection = computeProjection();
    // Only a projection with dimensions becomes the last valid one. From the first of these on,
    // shouldBuildTopBlock stops consulting the initial window, so its ids are dropped.
    if (m_cachedProjection->hasDimensions) {
        m_hasViewportProjection = true;
        m_lastValidProjection = m_cachedProjection;
        m_initialWindowIds.clear();
    }
    return *m_cachedProjection;
}

// Sorts the top blocks around the viewport into nested bands in one walk: visible, near (half a
// screen either side) and scan (two screens either side). For each band it also keeps the blocks
// not yet realised. It is more than a query, since it also replaces the retention reach and may
// refresh realised blocks.
MkLazyViewportController::DemandSnapshot MkLazyViewportController::collectDemandSnapshot()
{
    DemandSnapshot snapshot;
    snapshot.projection = currentProjection();
    // Read before the walk, so if the revision rises while blocks are visited, the snapshot counts
    // as stale the next time it is asked for.
    snapshot.realizationRevision = m_realizationRevision;
    const Projection &projection = snapshot.projection;
    if (!projection.hasDimensions) {
        // Leaving here keeps the retention reach of the previous measured snapshot, instead of
        // replacing it with an empty one.
        return snapshot;
    }
    const double h = projection.viewportHeight;
    // With the viewport at 1000 to 1800 and h at 800, near runs from 600 to 2200 and the scan from
    // -600 to 3400.
    const double nearStart = projection.viewportTop - 0.5 * h;
    const double nearEnd = projection.viewportBottom + 0.5 * h;
    const bool scrolling = m_motionPhase == MotionPhase::scrolling;
    m_metrics.visitTopBlocksInRange(
        [&](const MkNode::Ptr &block, double top, double bottom) {
            snapshot.scanBlocks.append(block);
            // The comparisons are strict, so a block that merely touches the edge of the band is
            // not near.
            const bool near = bottom > nearStart && top < nearEnd;
            if (near) {
                snapshot.nearBlocks.append(block);
                if (bottom > projection.viewportTop && top < projection.viewportBottom) {
                    snapshot.visibleIds.insert(block->id());
                }
                // The viewport expressed in the block's own coordinates. For a viewport of 1000 to
                // 1800, a block at 900 gets 100 to 900 and a block at 1500 gets -500 to 300; the
                // values are not cut to the block's bounds.
                snapshot.nearWindows.insert(
                    block->id(), {projection.viewportTop - top, projection.viewportBottom - top});
            }
            if (!isTopBlockRealized(*block)) {
                snapshot.scanMissing.append(block);
                if (near) {
                    snapshot.nearMissing.append(block);
                    if (bottom > projection.viewportTop && top < projection.viewportBottom) {
                        snapshot.visibleMissing.append(block);
                    }
                }
            } else if (near) {
                if (m_document.isPartlyRead(*block)) {
                    // The reach is the distance from the block's top to one screen below the
                    // viewport. For a viewport ending at 1800, h of 800 and a block at 1000 it is
                    // 1600. As a near block starts less than half a screen below the viewport, the
                    // reach cannot be negative.
                    snapshot.partlyRead.append(
                        {block, projection.viewportBottom + h - top, bottom - top});
                }
                if (!scrolling) {
                    // Only refreshes spell-check ranges that went out of date.
                    m_viewModel.realizeTopBlock(block);
                }
            }
        },
        projection.viewportTop - 2 * h, projection.viewportBottom + 2 * h);
    // The scan range is also how far cold blocks are kept.
    m_retentionReachIds.clear();
    m_retentionReachIds.reserve(snapshot.scanBlocks.size());
    for (const MkNode::Ptr &block : std::as_const(snapshot.scanBlocks)) {
        m_retentionReachIds.insert(block->id());
    }
    m_hasRetentionReach = true;
    return snapshot;
}

// Reuses the cached snapshot only while no realisation has changed the revision and neither
// geometry nor scroll position has moved. The returned reference lasts no longer than the cache
// entry, so copy it before starting work that may reset the cache.
const MkLazyViewportController::DemandSnapshot &MkLazyViewportController::currentDemandSnapshot()
{
    if (m_cachedDemandSnapshot
        && m_cachedDemandSnapshot->realizationRevision == m_realizationRevision
        && isProjectionCurrent(m_cachedDemandSnapshot->projection, readyScrollPosition())) {
        return *m_cachedDemandSnapshot;
    }
    DemandSnapshot snapshot = collectDemandSnapshot();
    m_cachedDemandSnapshot = std::move(snapshot);
    return *m_cachedDemandSnapshot;
}

// ---- evaluation ----

void MkLazyViewportController::requestViewportDemandEvaluation(bool allowLazyPreview)
{
    // A refusal sticks: if one of several requests before the evaluation forbids previews, the
    // evaluation sees false, whatever the order of the requests. Requests that allow them leave
    // the flag alone.
    if (!allowLazyPreview) {
        m_pendingAllowLazyPreview = false;
    }
    // Requests are merged, so one frame callback serves them all until it runs.
    if (m_demandEvaluationRequested) {
        return;
    }
    m_demandEvaluationRequested = true;
    addFrameCallback([this] { runDemandEvaluation(); });
}

void MkLazyViewportController::runDemandEvaluation()
{
    // Cleared before any work, so a request made during the evaluation registers a new callback
    // instead of being swallowed.
    m_demandEvaluationRequested = false;
    // Takes the merged answer and puts the default back, so a refusal applies to one evaluation
    // only.
    const bool allowLazyPreview = std::exchange(m_pendingAllowLazyPreview, true);
    if (disposed()) {
        return;
    }
    m_evaluatedFrameStart = m_clock.monotonicMicroseconds();
    // Forgotten after this frame's realisation pass, so a pass of a later frame has no start to
    // count from. It runs in this frame, so it asks for no frame of its own.
    const auto forgetFrameStart = qScopeGuard([this] {
        MkFrameScheduler::instance().addPostFrameCallback(
            &m_liveness, [this] { m_evaluatedFrameStart.reset(); });
    });
    // Collected afresh even if the cached snapshot is still current, so each evaluation also
    // renews the retention reach and the spell-check refresh.
    m_cachedDemandSnapshot = collectDemandSnapshot();
    // A copy: the steps below may drop the cache.
    const DemandSnapshot snapshot = *m_cachedDemandSnapshot;
    if (!snapshot.projection.hasDimensions) {
        return;
    }
    bool switchedPreviews = false;
    if (m_motionPhase == MotionPhase::scrolling) {
        switchedPreviews = m_backpressure.handleViewportUpdate(
            allowLazyPreview, programmaticMotion(), !snapshot.visibleMissing.isEmpty());
        // A switch that leaves previews unused means they have just been turned off, and the
        // current geometry is committed before views are told about it.
        if (switchedPreviews && !usesLazyPreview()) {
            commitCurrentViewportGeometry();
        }
    }
    updateTopBlockPreviewPresentations(snapshot);
    // Previews are shown over the wider scan band, so the represented blocks are reported for that
    // band while they are in use, and for the near band otherwise.
    notifyViewportRepresentationChanges(usesLazyPreview() ? snapshot.scanBlocks
                                                          : snapshot.nearBlocks);
    m_visibleTopBlockIds = snapshot.visibleIds;
    m_nearTopBlockWindows = snapshot.nearWindows;
    unstowTopBlocks();
    scheduleHiddenLayoutRelease();
    if (switchedPreviews) {
        call(m_collaborators.notifyViewChanged);
    }
    // Three cases: during a landing the ordinary queue is stopped; without a programmatic target
    // the queue is replaced by what the viewport lacks now; with a target, the target and its
    // surroundings are realised first.
    if (m_realizationPhase == RealizationPhase::landing) {
        cancelNormalRealizationWork();
    } else if (!m_programmaticScrollTarget.hasTarget()) {
        replaceNormalRealizationWork(snapshot.nearMissing, snapshot.visibleMissing);
    } else {
        prepareProgrammaticLandingNow();
    }
    readMoreOfPartlyReadBlocks(snapshot);
}

void MkLazyViewportController::readMoreOfPartlyReadBlocks(const DemandSnapshot &snapshot)
{
    // A step costs what it reads and what its views build, in the frame that reads it, so
    // steps stay about two screens of text long.
    constexpr qsizetype kStep = 8192;
    // The text is read on this far past the reach: the shown rows nearest the read part's end
    // are laid out again when more is appended after them, which must happen well before they
    // come near the viewport.
    constexpr qsizetype kAhead = 8192;
    // Before the width is known, heights count source lines, not the rows they wrap into.
    if (!m_committedLayoutWidth) {
        return;
    }
    for (const DemandSnapshot::PartlyRead &each : snapshot.partlyRead) {
        const std::optional<std::pair<qsizetype, qsizetype>> part = m_document.readPartOf(*each.block);
        // Skips blocks with nothing left to measure, and keeps a zero height out of the division
        // below.
        if (!part || part->second <= 0 || each.height <= 0) {
            continue;
        }
        // The unread source takes the room its characters would as text, so the reach ends
        // about where its share of the characters does.
        const auto [read, length] = *part;
        // With a reach of 1600 in a block 4000 high and 100000 characters long, the share is 0.4,
        // so wanted is 40000 + 8192 = 48192. If less has been read, the request is for 56384; the
        // extra step spares another request until the reach has moved on by about 8192 characters.
        // The share is capped at 1, but the requested end is not cut to the length.
        const qsizetype wanted =
            qsizetype(std::min(1.0, each.reach / each.height) * double(length)) + kAhead;
        if (read >= wanted) {
            continue;
        }
        // Marks the block as being read on for just the duration of the call; the guard clears the
        // mark however the scope is left.
        m_readingOnBlockId = each.block->id();
        const auto readingOn = qScopeGuard([this] { m_readingOnBlockId.clear(); });
        call(m_collaborators.readMoreOfTopBlock, each.block, wanted + kStep);
    }
}

// Acts at once instead of waiting for a frame. With dimensions it queues the snapshot's missing
// blocks. Without them it realises the mandatory blocks directly and queues the blocks that were
// last represented, or the initial window if no viewport was ever measured.
void MkLazyViewportController::realizeViewportDemandNow()
{
    const DemandSnapshot &snapshot = currentDemandSnapshot();
    if (snapshot.projection.hasDimensions) {
        // Copied because the snapshot is a reference into the cache, which replacing the work may
        // reset.
        const DemandSnapshot copy = snapshot;
        replaceNormalRealizationWork(copy.nearMissing, copy.visibleMissing);
        return;
    }
    const QList<MkNode::Ptr> mandatory = mandatoryTopBlocks();
    QSet<QString> mandatoryIds;
    for (const MkNode::Ptr &block : mandatory) {
        mandatoryIds.insert(block->id());
        realizeTopBlockNow(block);
    }
    const MkInsertionOrderedIdSet &lastRepresentation =
        m_hasViewportProjection ? m_representedTopBlockIds : m_initialWindowIds;
    QList<MkNode::Ptr> work;
    for (const auto &[id, unused] : lastRepresentation) {
        if (mandatoryIds.contains(id)) {
            continue;
        }
        // An id may have outlived its node, in which case it is skipped.
        if (const MkNode::Ptr block = nodeById(id)) {
            work.append(block);
        }
    }
    replaceNormalRealizationWork(work, {});
}

// Gathers the blocks that must be realised whatever the viewport shows, each once, in the order
// pins, scroll target, search hit, caret, selection ends. Of a selection only the two end blocks
// count, not those between them.
QList<MkNode::Ptr> MkLazyViewportController::mandatoryTopBlocks() const
{
    QList<MkNode::Ptr> blocks;
    QSet<QString> seen;
    const auto add = [&](const MkNode::Ptr &node) {
        const MkNode::Ptr block = topBlockOf(node);
        // Sections are containers rather than content to realise, and a block without a root no
        // longer belongs to a document tree.
        if (block && !block->isSectionNode() && block->root() && !seen.contains(block->id())) {
            seen.insert(block->id());
            blocks.append(block);
        }
    };
    for (const auto &[id, unused] : m_scrollTargetPins) {
        add(nodeById(id));
    }
    if (const std::optional<QString> &target = m_programmaticScrollTarget.targetBlockId()) {
        add(nodeById(*target));
    }
    const MkDocumentRootNodeViewModel &rootViewModel = m_viewModel.rootNodeViewModel();
    if (const std::optional<QString> &search = rootViewModel.activeSearchTopBlockId()) {
        add(nodeById(*search));
    }
    if (const std::optional<DocumentPosition> &caret = rootViewModel.caretPosition()) {
        add(caret->node());
    }
    if (const std::optional<DocumentSelection> &selection = rootViewModel.selection()) {
        add(selection->base().node());
        add(selection->extent().node());
    }
    return blocks;
}

// Answers for one block much the same question as mandatoryTopBlocks, without building the list. A
// programmatic target counts here only through its pin.
bool MkLazyViewportController::mustKeepTopBlockMaterialized(const MkNode &topBlock) const
{
    const QString id = topBlock.id();
    if (m_scrollTargetPins.contains(id)) {
        return true;
    }
    const MkDocumentRootNodeViewModel &rootViewModel = m_viewModel.rootNodeViewModel();
    if (rootViewModel.activeSearchTopBlockId() == id) {
        return true;
    }
    if (mkPositionLiesInside(rootViewModel.caretPosition(), topBlock)) {
        return true;
    }
    const std::optional<DocumentSelection> &selection = rootViewModel.selection();
    return selection
        && (mkLiesInsideTopBlock(selection->base().node().get(), topBlock)
            || mkLiesInsideTopBlock(selection->extent().node().get(), topBlock));
}

// ---- batches ----

void MkLazyViewportController::realizeBatch(const QList<MkNode::Ptr> &nodes)
{
    QStringList realized;
    for (const MkNode::Ptr &node : nodes) {
        const MkNode::Ptr block = topBlockOf(node);
        // Passing false leaves the reporting to the single call after the loop, which names all
        // blocks that were actually realised instead of notifying once per block.
        if (block && isInScope(*block) && realizeTopBlockNow(block, false)) {
            realized.append(block->id());
        }
    }
    notifyChangedTopBlocks(realized);
}

// ---- initial realisation ----

void MkLazyViewportController::realizeInitialCaretSection()
{
    const MkDocumentRootNodeViewModel &rootViewModel = m_viewModel.rootNodeViewModel();
    MkNode::Ptr section;
    if (const std::optional<DocumentPosition> &caret = rootViewModel.caretPosition()) {
        if (const MkNode::Ptr block = topBlockOf(caret->node())) {
            // A caret that sits directly on a section selects nothing. The first section of the
            // document is used only when there is no caret at all.
            section = block->isSectionNode() ? nullptr : rootLevelSectionOf(*block);
        }
    } else if (m_document.root()) {
        section = firstSectionIn(*m_document.root());
    }
    // The type test has to come before the static cast, which checks nothing itself.
    if (section && section->isSectionNode()) {
        realizeSectionNow(std::static_pointer_cast<MkSectionNode>(section));
    }
}

void MkLazyViewportController::realizeInitialCaretTopBlock()
{
    const std::optional<DocumentPosition> &caret = m_viewModel.rootNodeViewModel().caretPosition();
    MkNode::Ptr block;
    if (caret) {
        block = caret->node();
    } else if (m_document.root()) {
        block = firstTopBlockNodeIn(*m_document.root());
    }
    if (block) {
        realizeTopBlockNow(block);
    }
}

// Target, anchor and pin are set before the window is realised, so the block already counts as one
// to keep while its surroundings are being built.
void MkLazyViewportController::realizeInitialScrollTarget(const std::optional<QString> &nodeId)
{
    if (!nodeId) {
        return;
    }
    const MkNode::Ptr block = topBlockOf(nodeById(*nodeId));
    if (!block || block->isSectionNode()) {
        return;
    }
    m_programmaticScrollTarget.setTargetBlockId(block->id());
    call(m_collaborators.setProgrammaticBlockAnchor, block->id(),
         m_metrics.estimatedScrollOffsetForNode(*block).value_or(0), kInitialScrollTargetInset);
    m_scrollTargetPins.insert(block->id());
    // The original node is passed, not its top block, so the window is centred on the place inside
    // a long block that was asked for.
    realizeWindowAround(nodeById(*nodeId), kInitialScrollTargetInset, true);
}

void MkLazyViewportController::realizeInitialViewportWindow()
{
    if (!m_document.root()) {
        return;
    }
    if (const MkNode::Ptr first = firstTopBlockNodeIn(*m_document.root())) {
        realizeWindowAround(first, 0, false);
    }
}

// Realises the blocks expected on the first screen and queues those around it, working from
// estimated offsets because no viewport has been measured. In atomic mode every missing block on
// that screen is realised in one batch without a limit; otherwise realised and queued blocks
// together stay within kInitialWindowBlockLimit.
void MkLazyViewportController::realizeWindowAround(const MkNode::Ptr &node, double inset,
                                                   bool atomic)
{
    const MkNode::Ptr block = topBlockOf(node);
    if (!block) {
        return;
    }
    const std::optional<double> estimatedTop = m_metrics.estimatedScrollOffsetForNode(*node);
    // Without an estimate there is no range to walk, so the window shrinks to the one block.
    if (!estimatedTop) {
        m_initialWindowIds.clear();
        m_initialWindowIds.insert(block->id());
        if (atomic) {
            realizeBatch({block});
        } else {
            realizeTopBlockNow(block);
        }
        return;
    }
    const double screenTop = std::max(*estimatedTop - inset, 0.0);
    const double screenBottom = screenTop + kInitialScreenHeight;
    // The requested block goes first, so the cut to the block limit below cannot drop it.
    QList<MkNode::Ptr> immediate{block};
    QList<MkNode::Ptr> others;
    m_metrics.visitTopBlocksInRange(
        [&](const MkNode::Ptr &candidate, double top, double bottom) {
            if (candidate == block || isTopBlockRealized(*candidate)) {
                return;
            }
            if (bottom > screenTop && top < screenBottom) {
                immediate.append(candidate);
            } else {
                others.append(candidate);
            }
        },
        std::max(*estimatedTop - kInitialWindowReach, 0.0), *estimatedTop + kInitialWindowReach);

    if (atomic) {
        m_initialWindowIds.clear();
        for (const MkNode::Ptr &each : immediate) {
            m_initialWindowIds.insert(each->id());
        }
        realizeBatch(immediate);
        replaceNormalRealizationWork(others, {});
        return;
    }
    // If the limit were 10 and 4 blocks were immediate, up to 6 others would be queued. With 12
    // immediate blocks, the last 2 are neither realised nor queued here.
    const QList<MkNode::Ptr> now = immediate.mid(0, kInitialWindowBlockLimit);
    QSet<QString> taken;
    for (const MkNode::Ptr &each : now) {
        taken.insert(each->id());
    }
    QList<MkNode::Ptr> queued;
    for (const MkNode::Ptr &each : others) {
        if (now.size() + queued.size() >= kInitialWindowBlockLimit) {
            break;
        }
        // Compares ids, whereas the walk above compared the requested block by pointer.
        if (!taken.contains(each->id())) {
            queued.append(each);
        }
    }
    m_initialWindowIds.clear();
    for (const MkNode::Ptr &each : now) {
        m_initialWindowIds.insert(each->id());
    }
    // Queued blocks belong to the initial window too, so shouldBuildTopBlock accepts them before
    // the queue has reached them.
    for (const MkNode::Ptr &each : queued) {
        m_initialWindowIds.insert(each->id());
    }
    realizeBatch(now);
    replaceNormalRealizationWork(queued, {});
}

void MkLazyViewportController::realizeScopedContentNow()
{
    cancelNormalRealizationWork();
    // From here on shouldBuildTopBlock accepts every block in scope regardless of position, which
    // is why the queue is no longer needed.
    m_eagerPresentation = true;
    for (const MkNode::Ptr &block : m_viewModel.rootNodeViewModel().scopedRootNodes()) {
        if (!block->isSectionNode() && isInScope(*block)) {
            realizeTopBlockNow(block);
        }
    }
}

// ---- programmatic targets ----

void MkLazyViewportController::prepareProgrammaticLandingNow()
{
    const std::optional<QString> target = m_programmaticScrollTarget.targetBlockId();
    if (!target) {
        return;
    }
    // A copy, because realising blocks below can change the geometry and with it the cached
    // projection.
    const Projection projection = currentProjection();
    if (!projection.hasDimensions) {
        return;
    }
    const MkNode::Ptr targetBlock = topBlockOf(nodeById(*target));
    const double h = projection.viewportHeight;
    QList<MkNode::Ptr> visible;
    QList<MkNode::Ptr> others;
    m_metrics.visitTopBlocksInRange(
        [&](const MkNode::Ptr &block, double top, double bottom) {
            // The target is left out of the walk and added once below, since it may lie outside
            // the scanned range.
            if (block == targetBlock || isTopBlockRealized(*block)) {
                return;
            }
            if (bottom > projection.viewportTop && top < projection.viewportBottom) {
                visible.append(block);
            } else {
                others.append(block);
            }
        },
        projection.viewportTop - 2 * h, projection.viewportBottom + 2 * h);
    QList<MkNode::Ptr> immediate;
    if (targetBlock && !isTopBlockRealized(*targetBlock)) {
        immediate.append(targetBlock);
    }
    // The target comes first, then what is on screen. Both are realised in one batch, and only the
    // rest of the scan range is left to the queue.
    immediate.append(visible);
    cancelNormalRealizationWork();
    realizeBatch(immediate);
    replaceNormalRealizationWork(others, {});
}

// Ends any scroll or landing under way, then makes the node's top block the new target, pins it
// and realises it at once. For a section, or a node without a top block, only the reset takes
// place and an earlier target stays.
void MkLazyViewportController::materializeScrollTarget(const MkNode::Ptr &node,
                                                       std::optional<double> targetViewportInset)
{
    ++m_landingGeneration;
    m_motionPhase = MotionPhase::idle;
    // In the ordinary phase with a target set, the next evaluation prepares the landing rather
    // than cancelling its work.
    m_realizationPhase = RealizationPhase::ordinary;
    m_followDocumentEnd = false;
    m_lastScrollPixels.reset();
    cancelNormalRealizationWork();
    const bool previewsSwitchedOff = m_backpressure.handleViewportSettled();
    const MkNode::Ptr block = topBlockOf(node);
    bool newPin = false;
    if (block && !block->isSectionNode()) {
        m_programmaticScrollTarget.setTargetBlockId(block->id());
        call(m_collaborators.setProgrammaticBlockAnchor, block->id(),
             m_metrics.estimatedScrollOffsetForNode(*block).value_or(0), targetViewportInset);
        // Insertion reports whether the pin is new, so asking for the same target again does not
        // notify the views a second time.
        newPin = m_scrollTargetPins.insert(block->id());
        realizeTopBlockNow(block);
    }
    if (previewsSwitchedOff || newPin) {
        call(m_collaborators.notifyViewChanged);
    }
}

// Drops the pin only; the programmatic target and its anchor stay. If the block was not pinned,
// nothing is notified or evicted.
void MkLazyViewportController::releaseScrollTarget(const MkNode &node)
{
    if (disposed()) {
        return;
    }
    const MkNode *block = node.containingTopBlock();
    if (block && m_scrollTargetPins.remove(block->id())) {
        call(m_collaborators.scheduleViewNotify);
        schedulePresentationEvictionIfNeeded();
    }
}

// Forgets pins, target and anchor together. Blocks held only by their pins may now be evicted,
// hence the scheduling at the end.
void MkLazyViewportController::clearScrollTargetPins()
{
    m_scrollTargetPins.clear();
    m_programmaticScrollTarget.clear();
    call(m_collaborators.clearProgrammaticAnchor);
    schedulePresentationEvictionIfNeeded();
}

// Unlike clearScrollTargetPins this leaves the pins in place, so pinned blocks stay materialised.
void MkLazyViewportController::clearProgrammaticScrollTarget()
{
    const bool hadTarget = m_programmaticScrollTarget.hasTarget();
    m_programmaticScrollTarget.clear();
    call(m_collaborators.clearProgrammaticAnchor);
    if (hadTarget) {
        call(m_collaborators.scheduleViewNotify);
    }
    schedulePresentationEvictionIfNeeded();
}

// ---- what section views ask ----

bool MkLazyViewportController::projectionMeetsBlock(const Projection &projection, double top,
                                                    double height) const
{
    // The same margins as the scan and near bands of the demand snapshot, so views and demand
    // agree. With a viewport of 1000 to 1800, a block at 2300 is refused normally, as the limit is
    // 2200, but accepted with previews, where it is 3400.
    const double margin = projection.viewportHeight * (usesLazyPreview() ? 2 : 0.5);
    return top + height > projection.viewportTop - margin
        && top < projection.viewportBottom + margin;
}

// Decides from the strongest evidence to the weakest: eager scope, blocks that must be kept, the
// live projection, what was last represented, and finally the initial window.
bool MkLazyViewportController::shouldBuildTopBlock(const MkNode &topBlock, double top,
                                                   double height)
{
    if (m_eagerPresentation && isInScope(topBlock)) {
        return true;
    }
    if (mustKeepTopBlockMaterialized(topBlock)) {
        return true;
    }
    const Projection &projection = currentProjection();
    if (projection.hasDimensions) {
        return projectionMeetsBlock(projection, top, height);
    }
    // Dimensions were known once but are missing now. The represented blocks stand in for them, so
    // the views keep what they had; if none are recorded, the last valid projection decides.
    if (m_hasViewportProjection) {
        if (m_representedTopBlockIds.isEmpty()) {
            return m_lastValidProjection
                && projectionMeetsBlock(*m_lastValidProjection, top, height);
        }
        return m_representedTopBlockIds.contains(topBlock.id());
    }
    return m_initialWindowIds.contains(topBlock.id());
}

// Returns motion, landing, queued work and previews to rest, and drops the snapshot so that the
// next demand is collected anew. Scroll target and pins are left as they are.
void MkLazyViewportController::cancelViewportActivity()
{
    ++m_landingGeneration;
    m_motionPhase = MotionPhase::idle;
    m_realizationPhase = RealizationPhase::ordinary;
    m_followDocumentEnd = false;
    m_lastScrollPixels.reset();
    m_pendingSections.clear();
    cancelNormalRealizationWork();
    m_cachedDemandSnapshot.reset();
    m_backpressure.handleViewportSettled();
    clearTopBlockPreviewPresentations();
}
