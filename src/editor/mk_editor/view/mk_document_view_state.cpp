// The document view's notifications, its refresh from change sets and the upkeep of node views
// and content notifiers.

#include "editor/mk_editor/view/mk_document_view.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/event/mk_document_context_menu_controller.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_document_scroll_controller.h"
#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/render/mk_render_layout_builder_sliver.h"
#include "editor/mk_editor/view/search/mk_document_search_model.h"
#include "editor/mk_editor/view_model/mk_moved_node_changes.h"
#include "logging/mk_app_logger.h"

#include <QScopeGuard>
#include <QSet>

namespace {

// A section nested in another section fails this test, and the callers then treat it like any
// other node, by way of its containing top block.
bool isRootLevelSection(const MkNode &node)
{
    return node.isSectionNode() && node.parent() && node.parent()->asDocumentRoot();
}

} // namespace

// ---- view notifications ----

void MkDocumentView::notifyViewChanged()
{
    // The revision moves and the segment is marked before the signal goes out, so a listener that
    // lays out at once already gets the new section segment.
    if (m_disposed) {
        return;
    }
    ++m_viewRevision;
    // A new revision brings a new section segment at the next layout, whether or not the surface
    // builds the segments again.
    if (m_layoutBuilderSliver) {
        m_layoutBuilderSliver->markNeedsBuild();
    }
    Q_EMIT changed();
}

// Requests made before the callback runs are merged into one notification.
void MkDocumentView::scheduleViewNotify()
{
    if (m_viewNotifyScheduled || m_disposed) {
        return;
    }
    m_viewNotifyScheduled = true;
    addPostFrameCallback([this] {
        // Reset before notifying, so that a listener can schedule the next notification. Disposal
        // in the meantime is handled by notifyViewChanged itself.
        m_viewNotifyScheduled = false;
        notifyViewChanged();
    });
}

// The generation seen now decides whether the callback still matters. Two requests at generation 7
// both wait, the first one advances it, and the second then finds a different number and does
// nothing.
void MkDocumentView::scheduleCaretGeometryInvalidation()
{
    const qint64 generation = m_caretGeometryGeneration;
    addPostFrameCallback([this, generation] {
        if (!m_disposed && m_caretGeometryGeneration == generation) {
            notifyCaretGeometryInvalidated();
        }
    });
}

void MkDocumentView::notifyCaretGeometryInvalidated()
{
    if (m_disposed) {
        return;
    }
    // Advanced before the listeners run, so what they compute belongs to the new generation.
    advanceCaretGeometryGeneration();
    m_interactionChanges->notifyListeners();
}

// ---- the refresh ----

void MkDocumentView::refreshDocumentViewModel(const std::optional<MkDocumentChanges> &changes)
{
    // A rebuild makes a new root view model, and with it an empty search: the query runs again
    // as it stood.
    const MkDocumentRootNodeViewModel &before = m_documentViewModel.rootNodeViewModel();
    // The values are copied out here because the rebuild below replaces the view model that the
    // reference names.
    const bool hadQuery = before.hasSearchQuery();
    const QString query = before.searchQuery();
    const bool caseSensitive = before.caseSensitive();
    const bool wholeWord = before.wholeWord();
    const qsizetype activeIndex = before.activeSearchMatchIndex();

    // No change set means a full rebuild, which counts as a change. An empty change set leaves the
    // caret geometry valid.
    if (!changes || changes->hasChanges()) {
        advanceCaretGeometryGeneration();
    }
    // Stays true for a full rebuild, so that one is not announced as a local refresh.
    bool rootLevelChanged = true;
    if (!changes) {
        // Called before the caches are emptied and the heights start to move, so the transition
        // covers the whole rebuild.
        preserveViewportAcrossFullRebuild();
        m_richTextSyntaxIndexes.clear();
        m_blockSyntaxIndex.clear();
        m_linkReferenceDefinitions.clear();
        m_lazyViewport->clearMeasurementCaches();
        // The order matters from here: node views are created from the new view models, and the
        // demand of the viewport is realised only when the new root view exists.
        m_documentViewModel.rebuildNodeViewModelsWithRealizedSections();
        rebuildNodeViews();
        m_lazyViewport->realizeViewportDemandNow();
    } else {
        MkDocumentRootNode &root = *m_document.root();
        refreshSyntaxIndexesForDocumentChanges(*changes);
        // The view models follow the change set before applyNodeViewChanges runs, which asks them
        // whether a node is in scope and has a view model.
        m_documentViewModel.applyDocumentChanges(*changes);
        const QSet<QString> activeMatchIds = m_searchModel->reconcileDocumentChanges(*changes);
        m_linkReferenceDefinitions.applyDocumentChanges(*changes, nodeLookup(), root);
        // Edits that leave the tree's structure alone are not passed to the block index.
        if (changes->isStructural()) {
            m_blockSyntaxIndex.applyStructuralChanges(*changes, nodeLookup(), root);
        }
        rootLevelChanged = applyNodeViewChanges(*changes);
        for (const QString &id : activeMatchIds) {
            if (const MkNode::Ptr node = liveNode(id)) {
                // The false keeps a match in a block without a notifier from refreshing the whole
                // view.
                notifyRealizedNodeChanged(node, false);
            }
        }
    }

    // Qt carries no exception through a signal emission, so a failing listener is logged here;
    // the local-refresh flag never outlives the notification.
    m_localRefresh = !rootLevelChanged;
    const auto clearLocalRefresh = qScopeGuard([this] { m_localRefresh = false; });
    try {
        m_documentViewModel.notifyListeners();
    } catch (const std::exception &error) {
        MkAppLogger::error(QStringLiteral("A listener of the document failed after a refresh: %1")
                               .arg(QString::fromUtf8(error.what())),
                           QStringLiteral("editor"));
    }

    // After a rebuild the search model is empty again, so the query is restored once the listeners
    // know the new view models. The incremental path has already reconciled its matches above.
    if (!changes && hadQuery) {
        m_searchModel->updateQuery(query, activeIndex, caseSensitive, wholeWord);
    }
}

// A text edit inside a block invalidates the index of the rich-text block holding it.
void MkDocumentView::refreshSyntaxIndexesForDocumentChanges(const MkDocumentChanges &changes)
{
    // Climbs from the changed node, itself included, to the nearest rich-text block and stops
    // there. An id that is no longer live leaves the loop without a step.
    const auto dropFor = [&](const QString &id) {
        const MkNode::Ptr node = liveNode(id);
        for (MkNode *current = node.get(); current; current = current->parent()) {
            if (auto *block = dynamic_cast<MkRichTextNode *>(current)) {
                // An index the command carried over its edit still describes the block.
                const std::optional<MkRichTextSyntaxIndex> cached =
                    m_richTextSyntaxIndexes.cachedIndex(block->id());
                if (!cached || !cached->matches(*block)) {
                    m_richTextSyntaxIndexes.invalidate(block->id());
                }
                return;
            }
        }
    };
    for (const QString &id : changes.refreshNodeIds()) {
        dropFor(id);
    }
    for (const QString &id : changes.structurallyChangedParentIds()) {
        dropFor(id);
    }
    // Detached nodes may not be found by a live lookup any more, so their entries go by id without
    // the climb.
    for (const QString &id : changes.detachedNodeIds()) {
        m_richTextSyntaxIndexes.invalidate(id);
    }
}

// Brings the node views into line with a change set and returns whether the root's own level
// changed. The steps run in order: viewport correction, removal of detached views, creation for
// attached nodes, handling of moved ones, and last the notifications.
bool MkDocumentView::applyNodeViewChanges(const MkDocumentChanges &changes)
{
    if (!changes.hasChanges()) {
        return false;
    }
    const MkOrderedIdSet &detached = changes.detachedNodeIds();
    // A composition cannot go on in a node that has left the document, so it ends before that
    // node's view is removed.
    if (m_imeComposition && detached.contains(m_imeComposition->nodeId())) {
        clearImeComposition(false);
    }
    const std::optional<QString> anchorId = m_viewportAnchorCorrection.anchorNodeId();
    const bool anchorDetached = anchorId && detached.contains(*anchorId);

    std::optional<double> correction;
    // Worked out before the lazy viewport applies the changes below, since the correction depends
    // on the layout as it stood.
    if (changes.isStructural()) {
        MkScrollPosition *position = documentScrollController().attachedScrollPosition();
        // An anchor at the document's end, an inactive one or a view without an attached scroll
        // position gives no point to hold, so the id and the offset are then both left out.
        const bool anchorLive = m_viewportAnchorCorrection.isActive()
            && m_viewportAnchorCorrection.kind() != MkViewportAnchorKind::documentEnd && position;
        correction = m_lazyViewport->prepareStructuralViewpointCorrection(
            anchorLive ? anchorId : std::nullopt, changes.structurallyChangedParentIds(),
            anchorLive ? std::optional<double>(position->pixels()) : std::nullopt);
    }
    // Comes after the correction has been computed with the removed node as its anchor. From here
    // on the user's viewport serves as the anchor.
    if (anchorDetached) {
        m_viewportAnchorCorrection.setUserViewportAnchor();
    }
    if (correction) {
        m_viewportAnchorCorrection.queueViewpointCorrection(*correction);
    }
    m_lazyViewport->applyNodeViewChanges(changes);

    for (const QString &id : detached) {
        m_richTextSyntaxIndexes.invalidate(id);
        m_rootNodeView->removeNodeView(id);
    }

    const MkDocumentRootNodeViewModel &rootViewModel = m_documentViewModel.rootNodeViewModel();
    const MkOrderedIdSet &attached = changes.attachedNodeIds();
    // Keyed by id, so several attached nodes that lead to the same top block create its views
    // once, in the order first met.
    MkInsertionOrderedMap<MkNode::Ptr> toCreate;
    const MkDocumentRootNode &documentRoot = *m_document.root();
    for (const qsizetype index : changes.leadingAttachedIndices(documentRoot)) {
        MkNode *const node = changes.liveAttachedNode(index, documentRoot);
        if (!node) {
            continue;
        }
        // An attached section does not cover its blocks in this way, because createNodeViewSubtree
        // registers a section without its children.
        MkNode *const attachedAncestor = attachedAncestorOf(*node, changes);
        // Built with the attached block around it, as most nodes of a large insertion are:
        // settled before anything is looked up by id.
        if (attachedAncestor && !attachedAncestor->isSectionNode()) {
            continue;
        }
        const QString &id = attached.values().at(index);
        if (!rootViewModel.isNodeInScope(*node) || m_rootNodeView->hasNodeView(id)) {
            continue;
        }
        if (node->isSectionNode()) {
            toCreate.insert(id, node->shared_from_this());
            continue;
        }
        MkNode *top = node->containingTopBlock();
        const bool topHasView = m_rootNodeView->hasNodeView(top->id());
        // The attached ancestor can only be a section at this point. Blocks of a new section that
        // have no view yet are left to realisation.
        if (attachedAncestor && !topHasView) {
            continue;
        }
        // If the top block already has a view, just the new part is added, such as an item put
        // into a list on display. Otherwise the whole top block is built.
        const MkNode::Ptr chosen = (topHasView ? node : top)->shared_from_this();
        // Without view models the block is not realised; realisation builds its views later.
        if (rootViewModel.hasNodeViewModel(chosen->id())) {
            toCreate.insert(chosen->id(), chosen);
        }
    }
    // Done after the loop, so that the lookups in it see the views as they were before any was
    // created.
    for (const auto &entry : toCreate) {
        createNodeViewSubtree(entry.second);
    }

    const MkOrderedIdSet &moved = changes.movedNodeIds();
    for (const QString &id : moved) {
        const MkNode::Ptr node = liveNode(id);
        if (!node) {
            continue;
        }
        // The ancestor's own turn in this loop takes care of its subtree.
        if (isMoveCoveredByMovedAncestor(*node, moved)) {
            continue;
        }
        // A moved section is registered again by itself. A moved block keeps views only if it is
        // in scope and its top block is realised; otherwise they are evicted, and realisation can
        // build them later.
        if (node->isSectionNode()) {
            createNodeViewSubtree(node);
        } else if (!rootViewModel.isNodeInScope(*node)
                   || !m_lazyViewport->isTopBlockRealized(*node->containingTopBlock())) {
            m_rootNodeView->evictNodeViewSubtree(*node);
        } else {
            createNodeViewSubtree(node);
        }
    }
    // Last, because a section or block that is woken looks for its node views, which must be in
    // place by then.
    return invalidateChangedRenderingHierarchy(changes);
}

// Sorts the changed nodes into root, root-level sections and top blocks, then notifies the
// narrowest listeners that cover each change. A change of the root is only reported through the
// result, which the refresh uses to tell a local change from a wider one.
bool MkDocumentView::invalidateChangedRenderingHierarchy(const MkDocumentChanges &changes)
{
    // Kept as the live nodes themselves, each once in the order first met: a large paste names
    // thousands of nodes, most of them in a top block already met just before.
    QList<MkNode *> sections;
    QSet<const MkNode *> sectionSet;
    QList<MkNode *> blocks;
    QSet<const MkNode *> blockSet;
    const auto addOnce = [](QList<MkNode *> &order, QSet<const MkNode *> &set, MkNode *node) {
        // The comparison with the last entry avoids a set lookup for runs of the same block. The
        // order A, A, B, A leaves A, B: the second A stops here, the last one at the unchanged set
        // size.
        if (!order.isEmpty() && order.constLast() == node) {
            return;
        }
        const qsizetype before = set.size();
        set.insert(node);
        if (set.size() != before) {
            order.append(node);
        }
    };
    bool rootChanged = false;
    const auto include = [&](MkNode &node) {
        if (node.asDocumentRoot()) {
            rootChanged = true;
        } else if (isRootLevelSection(node)) {
            addOnce(sections, sectionSet, &node);
        } else {
            addOnce(blocks, blockSet, node.containingTopBlock());
        }
    };
    for (const QString &id : changes.refreshNodeIds()) {
        if (const MkNode::Ptr node = liveNode(id)) {
            include(*node);
        }
    }
    // A node inside an attached block names that block's top block, which the block itself
    // adds: only the leading nodes are looked at.
    const QList<qsizetype> noIndices;
    const QList<qsizetype> &leading =
        m_document.root() ? changes.leadingAttachedIndices(*m_document.root()) : noIndices;
    for (const qsizetype index : leading) {
        MkNode *const node = changes.liveAttachedNode(index, *m_document.root());
        if (!node) {
            continue;
        }
        // A new block directly in a root-level section changes that section's list of blocks, so
        // the section is notified instead of the block.
        if (node->parent() && isRootLevelSection(*node->parent())) {
            addOnce(sections, sectionSet, node->parent());
        } else {
            include(*node);
        }
    }
    for (const QString &id : changes.structurallyChangedParentIds()) {
        // The root's list of children changed, which no section or block notifier can express.
        if (m_document.root() && id == m_document.root()->id()) {
            rootChanged = true;
        } else if (const MkNode::Ptr node = liveNode(id)) {
            include(*node);
        }
    }

    // Ids are collected before anyone is notified, because the raw node pointers might not survive
    // what a listener does.
    QStringList notifiedBlocks;
    for (MkNode *block : std::as_const(blocks)) {
        MkNode *parent = block->parent();
        // The section's own notification covers this block. If section S and its block B both
        // changed, only S is told.
        if (parent && isRootLevelSection(*parent) && sectionSet.contains(parent)) {
            continue;
        }
        notifiedBlocks.append(block->id());
    }
    QStringList notifiedSections;
    for (MkNode *section : std::as_const(sections)) {
        notifiedSections.append(section->id());
    }
    // Each notifier is looked up just before its use, so one disposed of by an earlier listener is
    // simply not found.
    for (const QString &id : notifiedBlocks) {
        if (MkContentChangeNotifier *notifier = existingNotifier(m_topBlockContentNotifiers, id)) {
            notifier->notifyListeners();
        }
    }
    for (const QString &id : notifiedSections) {
        if (MkContentChangeNotifier *notifier = existingNotifier(m_sectionContentNotifiers, id)) {
            notifier->notifyListeners();
        }
    }
    // Left until the notifications are over, so that no notifier is deleted ahead of its last use
    // here.
    for (const QString &id : changes.detachedNodeIds()) {
        disposeNotifier(m_topBlockContentNotifiers, id);
        disposeNotifier(m_sectionContentNotifiers, id);
    }
    return rootChanged;
}

// ---- node-view upkeep ----

void MkDocumentView::rebuildNodeViews()
{
    // The new root view starts without the menu preferences and the composition that the old one
    // carried, so both are handed over before any block view is created again.
    m_rootNodeView = createNodeViews(m_document.root(),
                                     m_documentViewModel.rootNodeViewModelPointer(),
                                     nodeViewCallbacks());
    m_rootNodeView->setContextMenuPreferences(m_contextMenuPreferences);
    m_rootNodeView->setImeComposition(m_imeComposition);
    // Until this is set, notifyRealizedNodeChanged and scheduleNodeViewNotify ignore their calls.
    m_nodeViewsReady = true;
    m_lazyViewport->recreateRealizedTopBlockViews();
}

void MkDocumentView::createNodeViewSubtree(const MkNode::Ptr &node)
{
    if (!m_rootNodeView || !node) {
        return;
    }
    // A section can hold many blocks that are not realised, so only the section itself gets a
    // view. A block is registered with everything below it.
    if (node->isSectionNode()) {
        createAndRegisterNodeView(*m_rootNodeView, node, nodeViewCallbacks());
    } else {
        createAndRegisterNodeViewSubtree(*m_rootNodeView, node, nodeViewCallbacks());
    }
}

void MkDocumentView::evictNodeViewSubtree(const MkNode::Ptr &node)
{
    if (!node) {
        return;
    }
    // Held in a std::function because the lambda calls itself to reach the nested nodes.
    const std::function<void(const MkNode &)> dropIndexes = [&](const MkNode &each) {
        m_richTextSyntaxIndexes.invalidate(each.id());
        for (const MkNode::Ptr &child : each.children()) {
            dropIndexes(*child);
        }
    };
    dropIndexes(*node);
    // Notifiers belong to top blocks, so for a node deeper down it is the surrounding block's
    // notifier that goes.
    disposeNotifier(m_topBlockContentNotifiers, node->containingTopBlock()->id());
    if (m_rootNodeView) {
        m_rootNodeView->evictNodeViewSubtree(*node);
    }
}

// A pinned block holds the text composition, the open media controls or the active scratch board.
// The comparison is by address, so the block passed in must be the live node. An id without a live
// node pins nothing.
bool MkDocumentView::isTopBlockPresentationPinned(const MkNode &block) const
{
    const auto pins = [&](const std::optional<QString> &id) {
        if (!id) {
            return false;
        }
        const MkNode::Ptr node = liveNode(*id);
        return node && node->containingTopBlock() == &block;
    };
    if (m_imeComposition && pins(m_imeComposition->nodeId())) {
        return true;
    }
    if (pins(m_documentViewModel.rootNodeViewModel().openMediaControlsNodeId())) {
        return true;
    }
    return m_rootNodeView && pins(m_rootNodeView->activeScratchBoardNodeId());
}

void MkDocumentView::notifyRealizedNodeChanged(const MkNode::Ptr &node,
                                               bool notifySurfaceIfUnmounted)
{
    if (m_disposed || !m_nodeViewsReady || !m_initialized || !node) {
        return;
    }
    // Looks for the nearest mounted listener: the section's own for a root-level section,
    // otherwise the top block's, and then that of the section around it.
    MkContentChangeNotifier *notifier = nullptr;
    if (isRootLevelSection(*node)) {
        notifier = existingNotifier(m_sectionContentNotifiers, node->id());
    } else {
        MkNode *top = node->containingTopBlock();
        notifier = existingNotifier(m_topBlockContentNotifiers, top->id());
        if (!notifier && top->parent() && isRootLevelSection(*top->parent())) {
            notifier = existingNotifier(m_sectionContentNotifiers, top->parent()->id());
        }
    }
    if (notifier) {
        notifier->notifyListeners();
        m_interactionChanges->notifyListeners();
    } else if (notifySurfaceIfUnmounted) {
        notifyViewChanged();
    }
}

// Collects ids until the post-frame callback, so a node reported five times in a frame is handled
// once.
void MkDocumentView::scheduleNodeViewNotify(const QString &nodeId)
{
    if (m_disposed || !m_nodeViewsReady || !m_initialized) {
        return;
    }
    m_pendingNodeViewNotifyIds.insert(nodeId);
    if (m_nodeViewNotifyScheduled) {
        return;
    }
    m_nodeViewNotifyScheduled = true;
    addPostFrameCallback([this] { runNodeViewNotify(); });
}

void MkDocumentView::runNodeViewNotify()
{
    // The flag and the set are both reset before any listener runs. An id reported during the
    // notifications goes into a fresh set with its own callback.
    m_nodeViewNotifyScheduled = false;
    const MkInsertionOrderedIdSet pending = std::exchange(m_pendingNodeViewNotifyIds, {});
    if (m_disposed) {
        return;
    }
    bool rootHit = false;
    MkInsertionOrderedIdSet sections;
    MkInsertionOrderedIdSet blocks;
    for (const auto &entry : pending) {
        const MkNode::Ptr node = liveNode(entry.first);
        if (!node) {
            continue;
        }
        if (node->asDocumentRoot()) {
            rootHit = true;
        } else if (isRootLevelSection(*node)) {
            sections.insert(node->id());
        } else {
            blocks.insert(node->containingTopBlock()->id());
        }
    }
    if (rootHit || !sections.isEmpty() || !blocks.isEmpty()) {
        advanceCaretGeometryGeneration();
    }
    // A change of the root skips the narrow notifications and goes straight to the refresh of the
    // whole view.
    if (!rootHit) {
        bool missing = false;
        for (const auto &entry : sections) {
            if (MkContentChangeNotifier *notifier =
                    existingNotifier(m_sectionContentNotifiers, entry.first)) {
                notifier->notifyListeners();
            } else {
                missing = true;
            }
        }
        for (const auto &entry : blocks) {
            // Looked up again by id, because a section listener that has just run may have changed
            // the tree.
            const MkNode::Ptr block = liveNode(entry.first);
            MkNode *parent = block ? block->parent() : nullptr;
            // Covered by its section. If that section had no notifier, missing is already set and
            // the whole view is refreshed.
            if (parent && isRootLevelSection(*parent) && sections.contains(parent->id())) {
                continue;
            }
            if (MkContentChangeNotifier *notifier =
                    existingNotifier(m_topBlockContentNotifiers, entry.first)) {
                notifier->notifyListeners();
            } else {
                missing = true;
            }
        }
        // One absent notifier is enough to fall through to the whole view, even though the others
        // have been told already.
        if (!missing) {
            m_interactionChanges->notifyListeners();
            return;
        }
    }
    notifyViewChanged();
}

MkContentChangeNotifier &MkDocumentView::sectionContentChangesFor(const MkNode &section)
{
    // A reference into the map: a new id gets a null entry, and the assignment below fills it in
    // place. The map owns the notifier until disposeNotifier deletes it.
    MkContentChangeNotifier *&notifier = m_sectionContentNotifiers[section.id()];
    if (!notifier) {
        notifier = new MkContentChangeNotifier();
    }
    return *notifier;
}

MkContentChangeNotifier &MkDocumentView::topBlockContentChangesFor(const MkNode &block)
{
    // Swept before the reference into the map is taken, since removing entries afterwards could
    // leave that reference dangling.
    disposeUnusedTopBlockNotifiers();
    const QString id = block.id();
    MkContentChangeNotifier *&notifier = m_topBlockContentNotifiers[id];
    if (!notifier) {
        notifier = new MkContentChangeNotifier();
        // Only notes the id. Deleting the notifier here would destroy it while it is still
        // reporting that its listener left.
        notifier->setOnListenerLeft([this, id] { m_unusedTopBlockNotifierIds.insert(id); });
    }
    return *notifier;
}

void MkDocumentView::disposeUnusedTopBlockNotifiers()
{
    // Taken out first, so ids noted while the loop runs wait for the next sweep and do not alter
    // the set being walked.
    const QSet<QString> ids = std::exchange(m_unusedTopBlockNotifierIds, {});
    for (const QString &id : ids) {
        // A block with a listener left, or listened to again since, keeps its notifier.
        const MkContentChangeNotifier *notifier = existingNotifier(m_topBlockContentNotifiers, id);
        if (notifier && !notifier->hasListeners()) {
            disposeNotifier(m_topBlockContentNotifiers, id);
        }
    }
}

MkContentChangeNotifier *MkDocumentView::existingNotifier(const NotifierMap &map,
                                                          const QString &id) const
{
    // Unlike the subscript operator, value() adds no entry for an unknown id.
    return map.value(id, nullptr);
}

void MkDocumentView::disposeNotifier(NotifierMap &map, const QString &id)
{
    // Removed from the map before it is deleted, so a lookup made during the deletion does not
    // find it. Its Qt connections end with it.
    if (MkContentChangeNotifier *notifier = map.take(id)) {
        delete notifier;
    }
}
