/*
 * Turns requests for blocks and sections into realised ones, and keeps the realised set, its
 * retention totals and the layout context in step with edits and width changes. A realisation runs
 * from a node to its top block, then to that block's root-level section, the view model, the node
 * views and the retention record. An edit first drops what it detached, then adopts, realises and
 * recounts blocks, and collects the viewport's demand last. The set of realised ids, the revision
 * that counts its changes and the cached projection and snapshot are shared by these paths, so
 * whoever changes one must update or drop the others. Heights and scroll estimates come from the
 * metrics.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/mk_programmatic_scroll_target_controller.h"
#include "editor/mk_editor/view/lazy/mk_section_geometry.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <cmath>

namespace {

// One shared instance for the whole program. Layout contexts compare typographies by pointer, so a
// fresh default per call would make each width report look like a change.
const std::shared_ptr<const AppMarkdownTypography> &mkDefaultLazyTypography()
{
    static const auto typography = std::make_shared<const AppMarkdownTypography>();
    return typography;
}

// An unknown width equals nothing, so the first report always goes through.
bool mkIsSameLayoutWidth(const std::optional<double> &known, double width)
{
    return known && !mkIsGeometryChange(*known, width);
}

} // namespace

// The document, view model, scroll target and clock are held by reference and must outlive the
// controller. The metrics are constructed before the preview controller and the state declared
// after it, so the lambdas handed to them may run only once construction is over.
MkLazyViewportController::MkLazyViewportController(
    MkDocument &document, MkDocumentViewModel &viewModel,
    MkProgrammaticScrollTargetController &programmaticScrollTarget,
    MkLazyViewportCollaborators collaborators, const MkClock &clock)
    : m_document(document), m_viewModel(viewModel),
      m_programmaticScrollTarget(programmaticScrollTarget),
      m_collaborators(std::move(collaborators)), m_clock(clock),
      m_metrics([this] { return usesLazyPreview(); }, [this] { scheduleGeometryViewNotify(); },
                [this] { return m_viewModel.scopedTopology(); }, clock)
{
}

MkLazyViewportController::~MkLazyViewportController() = default;

// ---- shared helpers ----

bool MkLazyViewportController::disposed() const
{
    return ask(m_collaborators.isDisposed);
}

// Covers both a target still held by the scroll controller and an anchor held by the view, since
// either can be set without the other.
bool MkLazyViewportController::programmaticMotion() const
{
    return m_programmaticScrollTarget.hasTarget()
        || ask(m_collaborators.hasProgrammaticAnchor);
}

// Accepts null, so callers can pass the attached position straight in. Both the content and the
// viewport dimensions must be known before extents are read from it.
bool MkLazyViewportController::hasKnownExtents(const MkScrollPosition *position) const
{
    return position && !position->isDisposed() && position->hasContentDimensions()
        && position->hasViewportDimension();
}

MkScrollPosition *MkLazyViewportController::attachedScrollPosition() const
{
    // Tested by hand because ask() answers only with a bool, while this needs a pointer.
    return m_collaborators.attachedScrollPosition ? m_collaborators.attachedScrollPosition()
                                                  : nullptr;
}

MkScrollPosition *MkLazyViewportController::readyScrollPosition() const
{
    MkScrollPosition *position = attachedScrollPosition();
    return hasKnownExtents(position) && position->viewportDimension() > 0 ? position : nullptr;
}

// Tells whether the viewport rests at the real end of the document, not merely at the end of what
// is laid out so far. A leased user anchor or a position without known extents answers false.
bool MkLazyViewportController::isViewportLiveAtDocumentEnd()
{
    if (ask(m_collaborators.hasLeasedUserViewportAnchor)) {
        return false;
    }
    MkScrollPosition *position = attachedScrollPosition();
    if (!hasKnownExtents(position)) {
        return false;
    }
    // Within 1 of the largest extent counts as the end.
    if (position->maxScrollExtent() - position->pixels() > 1) {
        return false;
    }
    const double height = m_metrics.estimatedDocumentHeight();
    // The lowest document coordinate on show; the padding below the text is taken off because it
    // is not part of the document's height.
    const double shownBottom = position->pixels() - position->minScrollExtent()
        + position->viewportDimension() - m_bottomScrollSpace;
    // The scroll extent may fall short of the estimated height, so a gap is allowed. With an
    // estimated height of 4000 and a viewport of 800, the limit is max(1000, 400) = 1000: a shown
    // bottom of 3000 passes, one of 2900 does not.
    return height - shownBottom <= std::max(0.25 * height, 0.5 * position->viewportDimension());
}

MkNode::Ptr MkLazyViewportController::nodeById(const QString &id) const
{
    const std::shared_ptr<MkDocumentRootNode> &root = m_document.root();
    return root ? root->nodeById(id) : nullptr;
}

bool MkLazyViewportController::isInScope(const MkNode &node) const
{
    return m_viewModel.scope().includes(node);
}

// Null comes back both for a null node and for a node that has no containing top block.
MkNode::Ptr MkLazyViewportController::topBlockOf(const MkNode::Ptr &node)
{
    if (!node) {
        return nullptr;
    }
    MkNode *topBlock = node->containingTopBlock();
    return topBlock ? topBlock->shared_from_this() : nullptr;
}

// Answers only for a block whose parent is a section lying directly under the document root. A
// block under the root itself or inside a nested section gets null.
std::shared_ptr<MkSectionNode> MkLazyViewportController::rootLevelSectionOf(const MkNode &topBlock)
{
    MkNode *parent = topBlock.parent();
    if (!parent || !parent->isSectionNode() || !parent->parent()
        || !parent->parent()->asDocumentRoot()) {
        return nullptr;
    }
    // The cast is unchecked and rests on the isSectionNode() test above.
    return std::static_pointer_cast<MkSectionNode>(parent->shared_from_this());
}

// Ids that no longer name a node are skipped. Sections are collected first and notified
// afterwards, so ten changed blocks of one section cause one notice, in the order the sections
// were first met.
void MkLazyViewportController::notifyChangedTopBlocks(const QStringList &changedIds)
{
    QList<MkNode::Ptr> sections;
    QSet<const MkNode *> seen;
    bool rootChildChanged = false;
    for (const QString &id : changedIds) {
        const MkNode::Ptr node = nodeById(id);
        if (!node) {
            continue;
        }
        if (const std::shared_ptr<MkSectionNode> section = rootLevelSectionOf(*node)) {
            if (!seen.contains(section.get())) {
                seen.insert(section.get());
                sections.append(section);
            }
        } else {
            // Reached for any node without a root-level section as its parent, not only for direct
            // children of the root; one notice to the view covers them all.
            rootChildChanged = true;
        }
    }
    for (const MkNode::Ptr &section : sections) {
        call(m_collaborators.notifyRealizedNodeChanged, section);
    }
    if (rootChildChanged) {
        call(m_collaborators.notifyViewChanged);
    }
}

// The demand snapshot contains a projection, so the two are dropped together.
void MkLazyViewportController::dropCaches()
{
    m_cachedProjection.reset();
    m_cachedDemandSnapshot.reset();
}

// ---- realisation of one block or section ----

bool MkLazyViewportController::realizeTopBlockNow(const MkNode::Ptr &node, bool notify)
{
    const MkNode::Ptr block = topBlockOf(node);
    // Work may outlive an edit: a block that left the document gets no views. A hidden block
    // gets no view models, so recording it would leave it realised on paper.
    if (!block || block->isSectionNode() || !block->root() || !isInScope(*block)) {
        return false;
    }
    // Done before the check on the block itself, so that a block already realised still gets its
    // section realised.
    if (const std::shared_ptr<MkSectionNode> section = rootLevelSectionOf(*block)) {
        realizeSectionNow(section, notify);
    }
    // Nothing new is built here, hence false; the use is still recorded for retention and passed
    // on to the view model.
    if (isTopBlockRealized(*block)) {
        touchRetainedTopBlock(*block);
        m_viewModel.realizeTopBlock(block);
        return false;
    }
    // The id may already be in the set when the block lost its views or its Markdown is unparsed.
    // The revision goes up even then, because what is realised has changed.
    m_realizedTopBlockIds.insert(block->id());
    ++m_realizationRevision;
    m_viewModel.realizeTopBlock(block);
    // Before the view has built its node-view tree there is nothing to attach to, so only the view
    // models are made.
    if (ask(m_collaborators.hasNodeViews)) {
        call(m_collaborators.createNodeViewSubtree, block);
    }
    trackRetainedTopBlock(*block);
    schedulePresentationEvictionIfNeeded();
    if (notify) {
        call(m_collaborators.notifyRealizedNodeChanged, block);
    }
    return true;
}

// Inserting the id doubles as the test for a first realisation, so repeated calls do nothing and
// return false.
bool MkLazyViewportController::realizeSectionNow(const std::shared_ptr<MkSectionNode> &section,
                                                 bool notify)
{
    if (!section || !m_realizedSectionIds.insert(section->id())) {
        return false;
    }
    m_viewModel.realizeSection(section);
    if (notify) {
        call(m_collaborators.notifyRealizedNodeChanged, section);
    }
    return true;
}

// Being in the id set is not enough: the Markdown must be parsed, and both the view model and the
// node view must exist. With no hasNodeView collaborator the answer is always false.
bool MkLazyViewportController::isTopBlockRealized(const MkNode &topBlock) const
{
    if (!m_realizedTopBlockIds.contains(topBlock.id())) {
        return false;
    }
    // The block's own state stands for its subtree: its Markdown is parsed as a whole, its view
    // models and node views are built and evicted as a whole, and a refresh builds those of the
    // nodes an edit attaches. Demand asks this of every block near the viewport at every frame,
    // so it must not cost a walk over a table's cells or a long paragraph's runs.
    const MkLazyMarkdownBlock *lazy = topBlock.lazyMarkdownBlock();
    if (lazy && !lazy->isMarkdownParsed()) {
        return false;
    }
    return m_viewModel.rootNodeViewModel().hasNodeViewModel(topBlock)
        && ask(m_collaborators.hasNodeView, topBlock);
}

bool MkLazyViewportController::isSectionRealized(const MkNode &section) const
{
    return m_realizedSectionIds.contains(section.id());
}

// ---- layout width, padding and geometry ----

void MkLazyViewportController::handleTopBlockLayoutWidth(
    std::shared_ptr<const AppMarkdownTypography> typography, double width)
{
    if (!std::isfinite(width) || width <= 0) {
        return;
    }
    if (!typography) {
        typography = mkDefaultLazyTypography();
    }
    // A pending width takes precedence over the committed one. With 600 committed and 700 pending,
    // a new report of 600 must replace the pending 700; compared with the committed width it would
    // be dropped, and 700 would stay pending.
    if (m_pendingLayoutWidth) {
        if (mkIsSameLayoutWidth(m_pendingLayoutWidth, width) && typography == m_pendingTypography) {
            return;
        }
    } else if (mkIsSameLayoutWidth(m_committedLayoutWidth, width)
               && typography == m_committedTypography) {
        return;
    }
    m_pendingLayoutWidth = width;
    m_pendingTypography = std::move(typography);
    // Each scheduled commit carries the generation it was made for, which tells it apart from
    // commits scheduled for later reports.
    ++m_layoutContextGeneration;
    scheduleStableLayoutContextCommit(m_layoutContextGeneration, 2);
}

void MkLazyViewportController::handleViewportBottomScrollSpace(double bottom)
{
    // Negative, infinite and NaN values all become no padding.
    if (!std::isfinite(bottom) || bottom <= 0) {
        bottom = 0;
    }
    if (!mkIsGeometryChange(m_bottomScrollSpace, bottom)) {
        return;
    }
    m_bottomScrollSpace = bottom;
    // The cached projection was computed with the old padding, so it must go before the demand is
    // evaluated again.
    dropCaches();
    requestViewportDemandEvaluation(false);
}

std::optional<double> MkLazyViewportController::prepareStructuralViewpointCorrection(
    const std::optional<QString> &anchorBlockId,
    const MkOrderedIdSet &structurallyChangedParentIds, std::optional<double> scrollOffset)
{
    const std::optional<double> correction = m_metrics.prepareStructuralViewpointCorrection(
        anchorBlockId, structurallyChangedParentIds, scrollOffset);
    // Scheduled even when no correction comes back.
    scheduleGeometryViewNotify();
    return correction;
}

// ---- change sets and rebuilds ----

void MkLazyViewportController::forgetTopBlock(const QString &id)
{
    if (m_realizedTopBlockIds.remove(id)) {
        ++m_realizationRevision;
    }
    // The totals are reduced before the entry is removed, because the pointer refers to the map's
    // own entry. The totals must equal the sum over the retained blocks.
    if (const RetainedTopBlock *retained = m_retainedTopBlocks.find(id)) {
        m_retainedNodeCount -= retained->nodes;
        m_retainedViewBytes -= retained->viewBytes;
        m_retainedTopBlocks.remove(id);
    }
}

void MkLazyViewportController::applyNodeViewChanges(const MkDocumentChanges &changes)
{
    m_cachedDemandSnapshot.reset();
    m_metrics.invalidateMeasurements(changes);

    // Detached ids leave the sets before anything is realised below, so a block that is gone
    // cannot count as realised, pinned or stowed. A scroll target on such a block is cleared
    // together with its anchor.
    for (const QString &id : changes.detachedNodeIds()) {
        m_representedTopBlockIds.remove(id);
        m_previewTopBlockIds.remove(id);
        m_scrollTargetPins.remove(id);
        m_stowedTopBlockIds.remove(id);
        m_partlyStowedTopBlockIds.remove(id);
        forgetTopBlock(id);
        if (m_programmaticScrollTarget.targetBlockId() == id) {
            m_programmaticScrollTarget.clear();
            call(m_collaborators.clearProgrammaticAnchor);
        }
    }

    const MkDocumentRootNodeViewModel &rootViewModel = m_viewModel.rootNodeViewModel();
    // The top block a node names, which stays valid while the tree keeps it.
    const auto blockOf = [](MkNode *node) -> MkNode * {
        if (!node || node->asDocumentRoot() || node->isSectionNode()) {
            return nullptr;
        }
        return node->containingTopBlock();
    };
    const MkDocumentRootNode *documentRoot = m_document.root().get();
    // A node inside an attached block has that block's top block, which the block itself names:
    // only the leading nodes are looked at.
    const QList<qsizetype> noIndices;
    // Without a document root the empty list stands in, so the loops below never run and never
    // dereference the root.
    const QList<qsizetype> &leading =
        documentRoot ? changes.leadingAttachedIndices(*documentRoot) : noIndices;
    // The nodes of one block follow one another, and a block met again right away gets the same
    // answer, so it is asked once per run.
    const MkNode *previous = nullptr;
    for (const qsizetype index : leading) {
        MkNode *const block = blockOf(changes.liveAttachedNode(index, *documentRoot));
        if (!block || block == previous) {
            continue;
        }
        previous = block;
        const QString blockId = block->id();
        // An attached block that already has view models is recorded as realised; one without is
        // left to the mandatory blocks and the viewport demand below.
        if (!rootViewModel.hasNodeViewModel(blockId)) {
            continue;
        }
        if (m_realizedTopBlockIds.insert(blockId)) {
            ++m_realizationRevision;
            trackRetainedTopBlock(*block);
        }
    }

    for (const MkNode::Ptr &block : mandatoryTopBlocks()) {
        realizeTopBlockNow(block, false);
    }

    // Shared by all three recounts, so a block named by several of them is counted once. This
    // matters most for the block being read on, whose growth would otherwise be added twice;
    // `last` merely skips repeats within one run.
    QSet<QString> recounted;
    const auto recountBlock = [&](MkNode *block, const MkNode *&last) {
        if (!block || block == last) {
            return;
        }
        last = block;
        const QString blockId = block->id();
        if (!recounted.contains(blockId) && m_realizedTopBlockIds.contains(blockId)) {
            recounted.insert(blockId);
            // Reading on appends nodes: counting the block whole would cost all it read.
            if (blockId == m_readingOnBlockId) {
                growRetainedTopBlock(*block, changes);
            } else {
                refreshRetainedTopBlockNodeCount(*block);
            }
        }
    };
    const auto recount = [&](const MkOrderedIdSet &ids) {
        const MkNode *last = nullptr;
        for (const QString &id : ids) {
            recountBlock(blockOf(nodeById(id).get()), last);
        }
    };
    recount(changes.refreshNodeIds());
    const MkNode *lastAttached = nullptr;
    // Realising the mandatory blocks may have changed the tree: the leading nodes are asked again.
    for (const qsizetype index :
         documentRoot ? changes.leadingAttachedIndices(*documentRoot) : noIndices) {
        recountBlock(blockOf(changes.liveAttachedNode(index, *documentRoot)), lastAttached);
    }
    recount(changes.structurallyChangedParentIds());

    // Edits that only change text or values add and remove no block and no node, so what the
    // viewport lacks stays as it was; a height they change reaches the demand through the
    // geometry notice. Collecting the demand walks every block around the viewport, which
    // typing in a long note must not pay for at each keystroke.
    const bool textOnly = !changes.isStructural() && changes.attachedNodeIds().isEmpty()
        && changes.detachedNodeIds().isEmpty() && changes.movedNodeIds().isEmpty()
        && changes.structurallyChangedParentIds().isEmpty();
    if (!textOnly) {
        realizeViewportDemandNow();
    }
    schedulePresentationEvictionIfNeeded();
}

// Notes the mandatory blocks as they are now, for recreateRealizedTopBlockViews() to keep even if
// they are no longer mandatory when it runs.
void MkLazyViewportController::clearMeasurementCaches()
{
    m_recreateTopBlockIds.clear();
    for (const MkNode::Ptr &block : mandatoryTopBlocks()) {
        m_recreateTopBlockIds.insert(block->id());
    }
    m_metrics.clear();
}

// Keeps a realised block only if the viewport last represented it, then adds the mandatory ones.
// With A, B and C realised, B and D represented and E mandatory, B and E remain: D was not
// realised before, so being represented does not bring it in.
void MkLazyViewportController::recreateRealizedTopBlockViews()
{
    // A copy, because the set is emptied below and compared with this one at the end.
    const MkInsertionOrderedIdSet previous = m_realizedTopBlockIds;
    MkInsertionOrderedIdSet keep = std::exchange(m_recreateTopBlockIds, {});
    for (const MkNode::Ptr &block : mandatoryTopBlocks()) {
        keep.insert(block->id());
    }

    // Until a viewport has been placed, the initial window stands for what is represented.
    const MkInsertionOrderedIdSet &lastRepresentation =
        m_hasViewportProjection ? m_representedTopBlockIds : m_initialWindowIds;
    MkInsertionOrderedIdSet next;
    for (const auto &[id, unused] : previous) {
        if (lastRepresentation.contains(id)) {
            next.insert(id);
        }
    }
    // Eager presentation adds every block lying directly at the scoped root, whether or not it was
    // realised before.
    if (m_eagerPresentation) {
        for (const MkNode::Ptr &block : m_viewModel.rootNodeViewModel().scopedRootNodes()) {
            if (!block->isSectionNode()) {
                next.insert(block->id());
            }
        }
    }
    for (const auto &[id, unused] : keep) {
        next.insert(id);
    }

    // The set, the retention records and their totals are reset together; the loop rebuilds them
    // from the blocks that still exist and lie in scope.
    m_realizedTopBlockIds.clear();
    m_retainedTopBlocks.clear();
    m_retainedNodeCount = 0;
    m_retainedViewBytes = 0;
    const bool withNodeViews = ask(m_collaborators.hasNodeViews);
    for (const auto &[id, unused] : next) {
        const MkNode::Ptr block = nodeById(id);
        if (!block || block->isSectionNode() || !isInScope(*block)) {
            continue;
        }
        m_realizedTopBlockIds.insert(id);
        m_viewModel.realizeTopBlock(block, false);
        if (withNodeViews) {
            call(m_collaborators.createNodeViewSubtree, block);
        }
        trackRetainedTopBlock(*block);
    }

    // The revision follows the ids alone, while the snapshot below is dropped even when the same
    // ids return.
    if (!m_realizedTopBlockIds.hasSameKeys(previous)) {
        ++m_realizationRevision;
    }
    m_cachedDemandSnapshot.reset();
    schedulePresentationEvictionIfNeeded();
}

// ---- forwarded to the metrics ----

QHash<QString, double> MkLazyViewportController::recordTopBlockHeightsDuringLayout(
    const QList<MkTopBlockHeightMeasurement> &entries)
{
    return m_metrics.recordTopBlockHeightsDuringLayout(entries);
}

std::optional<double> MkLazyViewportController::estimatedScrollOffsetForNode(const MkNode &node)
{
    return m_metrics.estimatedScrollOffsetForNode(node);
}

std::optional<double>
MkLazyViewportController::estimatedRemainingScrollExtentForNode(const MkNode &node)
{
    return m_metrics.estimatedRemainingScrollExtentForNode(node);
}

double MkLazyViewportController::estimatedTopBlockHeight(const MkNode &block)
{
    return m_metrics.estimatedTopBlockHeight(block);
}

// Const, unlike the estimates above, so it can be asked through a read-only controller.
std::optional<double> MkLazyViewportController::cachedTopBlockHeight(const QString &id) const
{
    return m_metrics.cachedTopBlockHeight(id);
}
