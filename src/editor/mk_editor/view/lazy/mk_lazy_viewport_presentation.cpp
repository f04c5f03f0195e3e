// The lazy viewport's presentation: retention of realised blocks and the eviction of the
// coldest, the notices of what the viewport represents and which blocks show as previews, and
// the boxes of realised blocks that no section shows, and the commit of height measurements
// held back while previews were on.

#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_kind.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_programmatic_scroll_target_controller.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The ids in either set but not both, the old set's first.
QStringList mkChangedIdsBetween(const MkInsertionOrderedIdSet &before,
                                const MkInsertionOrderedIdSet &after)
{
    QStringList changed;
    for (const auto &[id, unused] : before) {
        if (!after.contains(id)) {
            changed.append(id);
        }
    }
    for (const auto &[id, unused] : after) {
        if (!before.contains(id)) {
            changed.append(id);
        }
    }
    return changed;
}

// Shared by all controllers in the process. It is a plain tally that orders no other memory, so
// relaxed access is enough.
std::atomic<qint64> retainedCostNodeVisits{0};

// A flat cost by node kind, not a measurement: a base per node plus a surcharge for a table cell.
// The running totals depend on a node costing the same each time it is counted.
qsizetype mkRetainedViewBytesOf(const MkNode &node)
{
    return MkLazyViewportController::kRetainedViewBytesPerNode
        + (node.nodeKind() == MkNodeKind::TableCell
                  ? MkLazyViewportController::kRetainedViewBytesPerTableCell
                  : 0);
}

} // namespace

// ---- retention ----

MkLazyViewportController::RetainedTopBlock
MkLazyViewportController::retainedCostOf(const MkNode &topBlock)
{
    RetainedTopBlock cost;
    topBlock.forEachInSubtree([&cost](const MkNode &node) {
        ++cost.nodes;
        cost.viewBytes += mkRetainedViewBytesOf(node);
    });
    retainedCostNodeVisits.fetch_add(cost.nodes, std::memory_order_relaxed);
    return cost;
}

qint64 MkLazyViewportController::retainedCostNodeVisitCount()
{
    return retainedCostNodeVisits.load(std::memory_order_relaxed);
}

// Counts the block afresh and puts it in as the newest entry. The two running totals must equal
// the sums over the entries, so an old entry's share is subtracted before the entry is removed and
// the new share is added afterwards.
void MkLazyViewportController::trackRetainedTopBlock(const MkNode &node)
{
    const MkNode *block = node.containingTopBlock();
    if (!block) {
        return;
    }
    const QString id = block->id();
    if (const RetainedTopBlock *retained = m_retainedTopBlocks.find(id)) {
        m_retainedNodeCount -= retained->nodes;
        m_retainedViewBytes -= retained->viewBytes;
        m_retainedTopBlocks.remove(id);
    }
    const RetainedTopBlock cost = retainedCostOf(*block);
    m_retainedTopBlocks.insert(id, cost);
    m_retainedNodeCount += cost.nodes;
    m_retainedViewBytes += cost.viewBytes;
}

// Changes only the block's place in the eviction order; its cost is not counted again.
void MkLazyViewportController::touchRetainedTopBlock(const MkNode &node)
{
    if (const MkNode *block = node.containingTopBlock()) {
        m_retainedTopBlocks.moveToNewest(block->id());
    }
}

// Recounts a block without changing its place in the eviction order, and does nothing for one that
// is not retained. Only the difference reaches the totals: a block going from 12 to 15 nodes adds
// 3.
void MkLazyViewportController::refreshRetainedTopBlockNodeCount(const MkNode &node)
{
    const MkNode *block = node.containingTopBlock();
    if (!block) {
        return;
    }
    if (RetainedTopBlock *retained = m_retainedTopBlocks.find(block->id())) {
        const RetainedTopBlock fresh = retainedCostOf(*block);
        m_retainedNodeCount += fresh.nodes - retained->nodes;
        m_retainedViewBytes += fresh.viewBytes - retained->viewBytes;
        *retained = fresh;
    }
}

// Adds just the newly attached nodes, so a small addition to a large block needs no walk over its
// subtree. Detached nodes are not subtracted, so this suits only changes that purely add nodes to
// the block.
void MkLazyViewportController::growRetainedTopBlock(const MkNode &block,
                                                    const MkDocumentChanges &changes)
{
    RetainedTopBlock *retained = m_retainedTopBlocks.find(block.id());
    if (!retained) {
        return;
    }
    // The gain is gathered apart and booked after the loop, so the fallback to a full recount
    // starts from figures that are still consistent.
    RetainedTopBlock gained;
    const qsizetype attached = changes.attachedNodeIds().size();
    for (qsizetype index = 0; index < attached; ++index) {
        const MkNode *node = changes.attachedNode(index);
        if (!node) {
            // Only ids were recorded: the block is counted whole.
            refreshRetainedTopBlockNodeCount(block);
            return;
        }
        // A set of changes may attach nodes under several top blocks; only those inside this one
        // count.
        if (node->containingTopBlock() == &block) {
            ++gained.nodes;
            gained.viewBytes += mkRetainedViewBytesOf(*node);
        }
    }
    retainedCostNodeVisits.fetch_add(gained.nodes, std::memory_order_relaxed);
    retained->nodes += gained.nodes;
    retained->viewBytes += gained.viewBytes;
    m_retainedNodeCount += gained.nodes;
    m_retainedViewBytes += gained.viewBytes;
}

// Cold means retained but not represented. Starting from the totals, only the represented blocks
// need a lookup: 900 nodes retained with represented blocks of 200 and 100 leave 600 cold. A
// represented block without an entry subtracts nothing.
MkLazyViewportController::RetainedTopBlock MkLazyViewportController::coldRetainedCost() const
{
    RetainedTopBlock cold{.nodes = m_retainedNodeCount, .viewBytes = m_retainedViewBytes};
    for (const auto &[id, unused] : m_representedTopBlockIds) {
        if (const RetainedTopBlock *retained = m_retainedTopBlocks.find(id)) {
            cold.nodes -= retained->nodes;
            cold.viewBytes -= retained->viewBytes;
        }
    }
    return cold;
}

// These two limits count represented blocks too, unlike the byte budget, which looks only at the
// cold ones.
bool MkLazyViewportController::isOverRetentionCeilings() const
{
    return m_retainedTopBlocks.size() > kRetainedTopBlockLimit
        || m_retainedNodeCount > kRetainedNodeLimit;
}

// The byte budget applies only once a reach has been recorded; until then the ceilings alone ask
// for evictions.
bool MkLazyViewportController::isOverColdRetentionBytes(qsizetype coldBytes) const
{
    return m_hasRetentionReach && coldBytes > kColdRetentionBytes;
}

// Protected blocks are passed over, since asking for a pass on their account would free nothing.
// An id whose node no longer exists does count, because its entry can simply be dropped.
bool MkLazyViewportController::hasEvictableTopBlockOutOfReach() const
{
    if (!m_hasRetentionReach) {
        return false;
    }
    for (const auto &[id, unused] : m_retainedTopBlocks) {
        if (m_retentionReachIds.contains(id)) {
            continue;
        }
        const MkNode::Ptr node = nodeById(id);
        if (!node || !isTopBlockEvictionProtected(*node)) {
            return true;
        }
    }
    return false;
}

// The size comparisons come first, so the walk over the retained blocks with its protection checks
// runs only when neither of them has decided.
bool MkLazyViewportController::isOverRetentionBudget() const
{
    return isOverRetentionCeilings() || isOverColdRetentionBytes(coldRetainedViewBytes())
        || hasEvictableTopBlockOutOfReach();
}

void MkLazyViewportController::refreshRetentionReach()
{
    // Collecting a snapshot records its reach; a current one recorded it already.
    if (m_hasRetentionReach) {
        currentDemandSnapshot();
    }
}

// The flag keeps at most one pass waiting for the end of a frame; the pass clears it when it
// starts.
void MkLazyViewportController::schedulePresentationEvictionIfNeeded()
{
    if (m_evictionScheduled || disposed() || !isOverRetentionBudget()) {
        return;
    }
    m_evictionScheduled = true;
    addPostFrameCallback([this] { evictColdTopBlockPresentations(); });
}

// Takes blocks from the oldest end and evicts those that are neither protected nor still wanted,
// within a limit of blocks and time per pass. It stops early when the budgets are met and no block
// out of reach is left to consider, or when a full round has found nothing to evict.
void MkLazyViewportController::evictColdTopBlockPresentations()
{
    // Cleared before the early returns, otherwise a pass that finds no views would block later
    // scheduling.
    m_evictionScheduled = false;
    if (disposed() || !ask(m_collaborators.hasNodeViews)) {
        return;
    }
    // Must come before the count of blocks out of reach, which reads the ids recorded with the
    // reach.
    refreshRetentionReach();
    const qint64 started = m_clock.monotonicMicroseconds();
    int evicted = 0;
    qsizetype protectedRun = 0;
    // Represented blocks are protected, so every eviction takes its bytes off the cold ones.
    qsizetype coldBytes = coldRetainedViewBytes();
    qsizetype outOfReach = 0;
    if (m_hasRetentionReach) {
        for (const auto &[id, unused] : m_retainedTopBlocks) {
            outOfReach += m_retentionReachIds.contains(id) ? 0 : 1;
        }
    }
    while (!m_retainedTopBlocks.isEmpty() && protectedRun < m_retainedTopBlocks.size()
           && evicted < kEvictionBlocksPerPass
           && m_clock.monotonicMicroseconds() - started < kEvictionPassMicroseconds) {
        const bool overCeilings = isOverRetentionCeilings();
        const bool overColdBytes = isOverColdRetentionBytes(coldBytes);
        if (!overCeilings && !overColdBytes && outOfReach == 0) {
            break;
        }
        // The entry leaves the list and the totals before its fate is known; a block that is kept
        // has both restored below.
        const auto [id, cost] = m_retainedTopBlocks.takeOldest();
        m_retainedNodeCount -= cost.nodes;
        m_retainedViewBytes -= cost.viewBytes;
        const bool inReach = !m_hasRetentionReach || m_retentionReachIds.contains(id);
        outOfReach -= inReach ? 0 : 1;
        const MkNode::Ptr node = nodeById(id);
        // A cold block within the reach goes only when a budget asks for it.
        const bool keep = (node && isTopBlockEvictionProtected(*node))
            || (inReach && !overCeilings && !overColdBytes);
        // A kept block returns as the newest entry, so the next round looks at another one. The
        // run of kept blocks ends the loop once it equals the list's length: with three protected
        // blocks it stops after three rounds.
        if (keep) {
            m_retainedTopBlocks.insert(id, cost);
            m_retainedNodeCount += cost.nodes;
            m_retainedViewBytes += cost.viewBytes;
            ++protectedRun;
            continue;
        }
        coldBytes -= cost.viewBytes;
        m_realizedTopBlockIds.remove(id);
        // For an id without a node only the bookkeeping is dropped. Otherwise the views go first,
        // then the view models, and last, where possible, the parsed nodes, so each layer goes
        // before the one it was built on.
        if (node) {
            m_normalWork.remove(id);
            call(m_collaborators.evictNodeViewSubtree, node);
            // The view model drops the block's view models, children first, only when it
            // holds them.
            m_viewModel.evictTopBlockPresentation(node);
            // A block parsed only to be shown goes back to its text, unless something still
            // names a node inside it.
            if (!viewStateNamesNodeBelow(*node)) {
                m_document.returnUnreferencedBlockToPending(*node, [this](const MkNode &block) {
                    m_viewModel.forgetNodeStateBelow(block);
                });
            }
        }
        // The list is shorter now, so the search for a full round without an eviction starts over.
        protectedRun = 0;
        ++evicted;
    }
    // What is realised has changed, so the cached demand snapshot no longer holds. A pass cut
    // short by its limits continues after a later frame, while one that evicted nothing does not
    // schedule itself, so a list of protected blocks causes no endless passes.
    if (evicted > 0) {
        ++m_realizationRevision;
        m_cachedDemandSnapshot.reset();
        schedulePresentationEvictionIfNeeded();
    }
}

// One reason is enough to protect a block. Being represented is among them here but is left out of
// canStowTopBlock, because stowing is meant for blocks that are represented yet out of sight.
bool MkLazyViewportController::isTopBlockEvictionProtected(const MkNode &topBlock) const
{
    const QString id = topBlock.id();
    return (m_eagerPresentation && isInScope(topBlock)) || m_representedTopBlockIds.contains(id)
        || m_initialWindowIds.contains(id) || m_recreateTopBlockIds.contains(id)
        || m_programmaticScrollTarget.targetBlockId() == id
        || mustKeepTopBlockMaterialized(topBlock)
        || ask(m_collaborators.isTopBlockPresentationPinned, topBlock)
        || m_normalWork.contains(id);
}

// Asks whether open media controls or a pinned drag node refer to a node strictly inside the
// block. The block's own id does not count, nor does an id that no longer resolves to a node.
bool MkLazyViewportController::viewStateNamesNodeBelow(const MkNode &topBlock) const
{
    const auto below = [this, &topBlock](const QString &id) {
        const MkNode::Ptr node = nodeById(id);
        return node && node.get() != &topBlock && node->containingTopBlock() == &topBlock;
    };
    const MkDocumentRootNodeViewModel &root = m_viewModel.rootNodeViewModel();
    if (const std::optional<QString> &media = root.openMediaControlsNodeId();
        media && below(*media)) {
        return true;
    }
    const QSet<QString> &pinned = root.dragRenderActivePinnedNodeIds();
    return std::any_of(pinned.cbegin(), pinned.cend(), below);
}

// Each candidate is dropped as outdated, released, or left for a later call. Only a stowed block
// that could not be released yet makes this function schedule itself again; other leftovers wait
// until scheduleBoxRelease is next called.
void MkLazyViewportController::releaseUnshownTopBlockBoxes()
{
    m_boxReleaseScheduled = false;
    if (disposed() || !ask(m_collaborators.hasNodeViews)) {
        return;
    }
    QStringList done;
    QList<MkNode::Ptr> releasedViews;
    bool stowedWaiting = false;
    for (const auto &[id, unused] : m_boxReleaseCandidates) {
        const MkNode::Ptr block = nodeById(id);
        const bool stowed = m_stowedTopBlockIds.contains(id);
        // Nothing is left to release when the block is gone or no longer realised, or when it is
        // represented again without being stowed.
        if (!block || !m_realizedTopBlockIds.contains(id)
            || (m_representedTopBlockIds.contains(id) && !stowed)) {
            done.append(id);
        } else if ((stowed || !isTopBlockEvictionProtected(*block))
                   && (!m_collaborators.releaseTopBlockBoxes
                       || m_collaborators.releaseTopBlockBoxes(block))) {
            done.append(id);
            if (stowed) {
                releasedViews.append(block);
            }
        } else {
            stowedWaiting = stowedWaiting || stowed;
        }
    }
    // Removal waits until the loop is over, because the loop walks this very set.
    for (const QString &id : std::as_const(done)) {
        m_boxReleaseCandidates.remove(id);
    }
    for (const MkNode::Ptr &block : std::as_const(releasedViews)) {
        releaseStowedTopBlockViews(block);
    }
    if (stowedWaiting) {
        // A stowed block's section shows its space from its next layout on; counted over the
        // frames that come anyway.
        m_boxReleaseScheduled = true;
        MkFrameScheduler::instance().addPostFrameCallback(
            &m_liveness, [this] { releaseUnshownTopBlockBoxes(); });
    }
}

void MkLazyViewportController::scheduleBoxRelease()
{
    if (!m_boxReleaseCandidates.isEmpty() && !m_boxReleaseScheduled) {
        // After the frame: its layout may still replace the sections that show them.
        m_boxReleaseScheduled = true;
        addPostFrameCallback([this] { releaseUnshownTopBlockBoxes(); });
    }
}

// The conditions are checked again because frames may have passed since the block was stowed: the
// user may have started scrolling, or something may now need its nodes.
void MkLazyViewportController::releaseStowedTopBlockViews(const MkNode::Ptr &block)
{
    // Only a resting viewport lets them go: a moving one is about to show the block.
    if (m_motionPhase != MotionPhase::idle || !ask(m_collaborators.hasNodeViews)
        || !m_stowedTopBlockIds.contains(block->id()) || !isTopBlockRealized(*block)
        || !canStowTopBlock(*block) || viewStateNamesNodeBelow(*block)) {
        return;
    }
    // Its section shows its measured height either way; it is realised again when unstowed.
    forgetTopBlock(block->id());
    m_normalWork.remove(block->id());
    m_cachedDemandSnapshot.reset();
    call(m_collaborators.evictNodeViewSubtree, block);
    m_viewModel.evictTopBlockPresentation(block);
}

bool MkLazyViewportController::shouldStowTopBlock(const MkNode &topBlock) const
{
    return m_stowedTopBlockIds.contains(topBlock.id());
}

// Tells whether a represented block may give way to empty space. A cached height is required,
// since that is the space its section keeps for it; otherwise the block must be free of pending
// work, scroll targets, pins and other reasons to stay built.
bool MkLazyViewportController::canStowTopBlock(const MkNode &topBlock) const
{
    const QString id = topBlock.id();
    if (!m_metrics.cachedTopBlockHeight(id) || (m_eagerPresentation && isInScope(topBlock))
        || m_programmaticScrollTarget.targetBlockId() == id || m_normalWork.contains(id)
        || m_recreateTopBlockIds.contains(id) || mustKeepTopBlockMaterialized(topBlock)
        || ask(m_collaborators.isTopBlockPresentationPinned, topBlock)) {
        return false;
    }
    // Moving the caret (or a selection's moving end) up or down into the next block asks that
    // block's laid-out rows.
    const MkDocumentRootNodeViewModel &root = m_viewModel.rootNodeViewModel();
    // With a selection it is the moving end that counts, not the caret position.
    const std::optional<DocumentPosition> caret = root.selection()
        ? std::optional<DocumentPosition>(root.selection()->extent())
        : root.caretPosition();
    const MkNode *caretBlock = caret && caret->node() ? caret->node()->containingTopBlock() : nullptr;
    if (caretBlock) {
        MkNode &block = const_cast<MkNode &>(*caretBlock);
        const MkNode::Ptr previous = previousTopBlockNode(block);
        const MkNode::Ptr next = nextTopBlockNode(block);
        // Only the direct neighbours of the caret's block are refused here. With blocks A, B, C
        // and D and the caret in B, this rules out A and C but not D.
        if (previous.get() == &topBlock || next.get() == &topBlock) {
            return false;
        }
    }
    return true;
}

// Stows blocks that are represented and realised but not visible. The ids enter the stowed set
// before the notice goes out, so a section rebuilt by it already gets the new answer from
// shouldStowTopBlock.
void MkLazyViewportController::stowHiddenTopBlocks()
{
    QStringList stowed;
    for (const auto &[id, unused] : m_representedTopBlockIds) {
        if (m_visibleTopBlockIds.contains(id) || m_stowedTopBlockIds.contains(id)
            || !m_realizedTopBlockIds.contains(id)) {
            continue;
        }
        const MkNode::Ptr block = nodeById(id);
        if (block && canStowTopBlock(*block)) {
            m_stowedTopBlockIds.insert(id);
            m_boxReleaseCandidates.insert(id);
            stowed.append(id);
        }
    }
    if (!stowed.isEmpty()) {
        notifyChangedTopBlocks(stowed);
        scheduleBoxRelease();
    }
}

// Does for parts of a visible block what stowHiddenTopBlocks does for whole hidden ones. A block
// is remembered only when the collaborator reports that it stowed something, so
// unstowTopBlockParts has no others to look at.
void MkLazyViewportController::stowPartsOfShownTopBlocks()
{
    if (!m_collaborators.stowTopBlockParts) {
        return;
    }
    QList<MkNode::Ptr> stowed;
    for (const QString &id : std::as_const(m_visibleTopBlockIds)) {
        if (m_stowedTopBlockIds.contains(id) || !m_realizedTopBlockIds.contains(id)
            || !m_representedTopBlockIds.contains(id)) {
            continue;
        }
        const MkNode::Ptr block = nodeById(id);
        if (block && canStowTopBlock(*block) && m_collaborators.stowTopBlockParts(block)) {
            m_partlyStowedTopBlockIds.insert(id);
            stowed.append(block);
        }
    }
    // Remembers where the viewport stood, so unstowTopBlockParts can tell a viewport that has
    // moved since from one still at rest.
    if (!stowed.isEmpty() && m_lastValidProjection) {
        m_partsStowedAtTop = m_lastValidProjection->viewportTop;
    }
    // The block itself is built again: its section keeps its unchanged blocks.
    for (const MkNode::Ptr &block : std::as_const(stowed)) {
        call(m_collaborators.notifyRealizedNodeChanged, block);
    }
}

// Visits each partly stowed block. One that lost its node, its views or its stowed parts is
// forgotten; one that may no longer stay stowed is restored whole; any other gets back the parts
// near the viewport, and only if the viewport has moved.
void MkLazyViewportController::unstowTopBlockParts()
{
    if (m_partlyStowedTopBlockIds.isEmpty() || !m_collaborators.unstowTopBlockParts) {
        return;
    }
    // At rest the block keeps what it stowed: only a viewport that moved, by the user or to a
    // target, comes near its parts.
    const bool moving = m_motionPhase != MotionPhase::idle || !m_partsStowedAtTop
        || !m_lastValidProjection || m_lastValidProjection->viewportTop != *m_partsStowedAtTop;
    QList<MkNode::Ptr> changed;
    for (auto each = m_partlyStowedTopBlockIds.begin(); each != m_partlyStowedTopBlockIds.end();) {
        const MkNode::Ptr block = nodeById(*each);
        if (!block || !m_realizedTopBlockIds.contains(*each)
            || !ask(m_collaborators.hasStowedTopBlockParts, block)) {
            each = m_partlyStowedTopBlockIds.erase(each);
            continue;
        }
        // A block no longer represented is built whole when it is shown again.
        const bool represented = m_representedTopBlockIds.contains(*each);
        const bool keep = represented && canStowTopBlock(*block);
        const auto window = m_nearTopBlockWindows.constFind(*each);
        bool rebuild = false;
        if (!keep) {
            // An empty window asks for the whole block. The call stands before the test for
            // representation so that the parts return in either case, while only a represented
            // block needs a rebuild notice.
            rebuild = m_collaborators.unstowTopBlockParts(block, std::nullopt) && represented;
        } else if (moving && window != m_nearTopBlockWindows.constEnd()) {
            rebuild = m_collaborators.unstowTopBlockParts(block, *window);
        }
        if (rebuild) {
            changed.append(block);
        }
        // A block whose last parts have returned leaves the set, and so does one restored whole;
        // one with parts still stowed is visited again next time.
        if (!keep || !ask(m_collaborators.hasStowedTopBlockParts, block)) {
            each = m_partlyStowedTopBlockIds.erase(each);
        } else {
            ++each;
        }
    }
    // Sent after the loop, so a rebuild set off by a notice cannot disturb the iteration over the
    // set.
    for (const MkNode::Ptr &block : std::as_const(changed)) {
        call(m_collaborators.notifyRealizedNodeChanged, block);
    }
}

// Brings back stowed blocks that are needed again. Parts are handled before the early return,
// because blocks can be partly stowed while none is stowed whole.
void MkLazyViewportController::unstowTopBlocks()
{
    unstowTopBlockParts();
    if (m_stowedTopBlockIds.isEmpty()) {
        return;
    }
    QStringList shown;
    for (auto stowed = m_stowedTopBlockIds.begin(); stowed != m_stowedTopBlockIds.end();) {
        const QString &id = *stowed;
        const MkNode::Ptr block = nodeById(id);
        const bool represented = m_representedTopBlockIds.contains(id);
        // One whose views went is realised again as soon as the viewport moves, so it is built
        // before it comes into the window.
        const bool holdsViews = m_realizedTopBlockIds.contains(id);
        // A block stays stowed only while it is represented, out of sight and still allowed to be
        // stowed, and either keeps its views or the viewport is idle.
        if (block && represented && !m_visibleTopBlockIds.contains(id)
            && (holdsViews || m_motionPhase == MotionPhase::idle) && canStowTopBlock(*block)) {
            ++stowed;
            continue;
        }
        // The id is a reference into the set, so it is copied to the list before the entry it
        // points at is erased.
        if (block && represented) {
            shown.append(id);
        }
        stowed = m_stowedTopBlockIds.erase(stowed);
    }
    // Sent once the ids have left the set, so shouldStowTopBlock already answers false when the
    // sections are built again.
    notifyChangedTopBlocks(shown);
}

void MkLazyViewportController::scheduleHiddenLayoutRelease()
{
    // A block shown again lays its text out as it is painted; one that left the representation
    // released its layouts on the way out.
    m_hiddenLayoutsReleasedIds.removeIf([this](const QString &id) {
        return m_visibleTopBlockIds.contains(id) || !m_representedTopBlockIds.contains(id);
    });
    if (!m_collaborators.releaseHiddenTopBlockLayouts || m_hiddenLayoutReleaseScheduled) {
        return;
    }
    // After the frame: its layout lays out the blocks it just realised.
    m_hiddenLayoutReleaseScheduled = true;
    addPostFrameCallback([this] { releaseHiddenTopBlockLayouts(); });
}

// Lets go of the text layouts of blocks that are represented but hidden. A resting viewport tries
// at once, a moving one only after a block has been hidden for kHiddenFramesBeforeLayoutRelease
// frames, as it may be about to scroll in.
void MkLazyViewportController::releaseHiddenTopBlockLayouts()
{
    m_hiddenLayoutReleaseScheduled = false;
    if (disposed() || !ask(m_collaborators.hasNodeViews)) {
        return;
    }
    // Once the viewport rests, no block is about to scroll in.
    const bool resting = m_motionPhase == MotionPhase::idle;
    // Stowing goes further than releasing layouts, so it also waits for the ordinary realisation
    // phase and not just for rest.
    if (resting && m_realizationPhase == RealizationPhase::ordinary) {
        stowHiddenTopBlocks();
        stowPartsOfShownTopBlocks();
    }
    // The counts are built anew on each call, so a block that was visible in between drops out and
    // starts again at 1 when it is next hidden.
    QHash<QString, int> counts;
    for (const auto &[id, unused] : m_representedTopBlockIds) {
        if (m_visibleTopBlockIds.contains(id) || m_hiddenLayoutsReleasedIds.contains(id)
            || !m_realizedTopBlockIds.contains(id)) {
            continue;
        }
        const MkNode::Ptr block = nodeById(id);
        if (!block) {
            continue;
        }
        const int frames = m_hiddenFrameCounts.value(id) + 1;
        if (resting || frames >= kHiddenFramesBeforeLayoutRelease) {
            // A block that holds none after the frames waited for has nothing to let go.
            if (ask(m_collaborators.releaseHiddenTopBlockLayouts, block)
                || frames >= kHiddenFramesBeforeLayoutRelease + kHiddenFramesWaitedForLayout) {
                m_hiddenLayoutsReleasedIds.insert(id);
                continue;
            }
        }
        // Reached when it is too early to release or when nothing was released; the block keeps
        // its count and is considered again after the next frame.
        counts.insert(id, frames);
    }
    m_hiddenFrameCounts = std::move(counts);
    if (!m_hiddenFrameCounts.isEmpty()) {
        // Counted over the frames that come anyway: the wait asks for none of its own.
        m_hiddenLayoutReleaseScheduled = true;
        MkFrameScheduler::instance().addPostFrameCallback(
            &m_liveness, [this] { releaseHiddenTopBlockLayouts(); });
    }
}

// ---- representation and previews ----

void MkLazyViewportController::notifyViewportRepresentationChanges(const QList<MkNode::Ptr> &blocks)
{
    // Touching happens even when the set of blocks stays the same. It moves the represented blocks
    // to the newest end, so eviction, which starts with the oldest, comes to them last.
    MkInsertionOrderedIdSet ids;
    for (const MkNode::Ptr &block : blocks) {
        ids.insert(block->id());
        touchRetainedTopBlock(*block);
    }
    if (!ids.hasSameKeys(m_representedTopBlockIds)) {
        const QStringList changed = mkChangedIdsBetween(m_representedTopBlockIds, ids);
        // The new set is in place before the notice, so sections that ask while rebuilding see the
        // current representation. The changed ids are worked out earlier, as ids is moved from
        // here.
        MkInsertionOrderedIdSet left = std::exchange(m_representedTopBlockIds, std::move(ids));
        notifyChangedTopBlocks(changed);
        // Only realised blocks that really left are handled, since the old set also holds those
        // still represented. Their layouts go now, while their boxes wait until after the frame.
        for (const auto &[id, unused] : left) {
            if (m_representedTopBlockIds.contains(id) || !m_realizedTopBlockIds.contains(id))
                continue;
            if (const MkNode::Ptr block = nodeById(id))
                call(m_collaborators.releaseTopBlockLayouts, block);
            m_boxReleaseCandidates.insert(id);
        }
        scheduleBoxRelease();
    }
    schedulePresentationEvictionIfNeeded();
}

void MkLazyViewportController::updateTopBlockPreviewPresentations(const DemandSnapshot &snapshot)
{
    if (!usesLazyPreview()) {
        setTopBlockPreviewPresentations({});
        return;
    }
    QSet<QString> scanIds;
    for (const MkNode::Ptr &block : snapshot.scanBlocks) {
        scanIds.insert(block->id());
    }
    // A block that already shows a preview keeps it while it remains in the scan, even once it is
    // no longer missing; missing blocks are added. With previews a and b, a scan of b, c and d,
    // and d missing, the result is b and d.
    MkInsertionOrderedIdSet ids;
    for (const auto &[id, unused] : m_previewTopBlockIds) {
        if (scanIds.contains(id)) {
            ids.insert(id);
        }
    }
    for (const MkNode::Ptr &block : snapshot.scanMissing) {
        ids.insert(block->id());
    }
    setTopBlockPreviewPresentations(std::move(ids));
}

// An unchanged set sends no notice. Otherwise the difference is computed against the old set
// first, and the new one is stored before sections hear of it and ask
// shouldPresentTopBlockPreview.
void MkLazyViewportController::setTopBlockPreviewPresentations(MkInsertionOrderedIdSet ids)
{
    if (ids.hasSameKeys(m_previewTopBlockIds)) {
        return;
    }
    const QStringList changed = mkChangedIdsBetween(m_previewTopBlockIds, ids);
    m_previewTopBlockIds = std::move(ids);
    notifyChangedTopBlocks(changed);
}

void MkLazyViewportController::clearTopBlockPreviewPresentations()
{
    setTopBlockPreviewPresentations({});
}

// Any node may ask, and the answer is that of its top block; a node outside a top block has no
// preview.
bool MkLazyViewportController::shouldPresentTopBlockPreview(const MkNode &node) const
{
    const MkNode *block = node.containingTopBlock();
    return block && m_previewTopBlockIds.contains(block->id());
}

// Commits the heights that were held back and keeps the visible content in place by queuing a
// scroll correction. Without a scroll position that is ready nothing is flushed, and the heights
// stay pending.
void MkLazyViewportController::commitCurrentViewportGeometry()
{
    MkScrollPosition *position = readyScrollPosition();
    if (!position) {
        return;
    }
    // Read before the flush, because the flush may change the document's height and with it where
    // the end lies.
    const bool atEnd = isViewportLiveAtDocumentEnd();
    if (atEnd) {
        call(m_collaborators.setProgrammaticDocumentEndAnchor);
    }
    // The metrics expect document coordinates, so the lower scroll limit is subtracted: 380 pixels
    // with a minimum extent of -20 become 400.
    const MkHeightFlushResult flush = m_metrics.flushPendingHeightMeasurements(
        atEnd, position->pixels() - position->minScrollExtent());
    if (!flush.geometryChanged) {
        return;
    }
    // Cached results rest on the old offsets and have to go before the layout and the demand
    // evaluation requested below.
    dropCaches();
    // Shifts under half a pixel are not corrected: 0.4 is ignored, while -0.5 is queued.
    if (std::abs(flush.correction) >= 0.5) {
        call(m_collaborators.queueViewpointCorrection, flush.correction);
    }
    call(m_collaborators.requestGeometryLayout);
    // With new heights, other blocks may lie in or near the viewport, so the demand is worked out
    // again.
    requestViewportDemandEvaluation(false);
}
