/*
 * Supplies a fence index for each event while avoiding repeated walks over the document. The first
 * event scans every top block, and recording its result makes the entries the tracked set. Later
 * events build from that set plus the event's paragraph, so the set must hold all other fence
 * blocks. Structural changes keep it so between events, and clearing it forces a new scan.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index_cache.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"

MkBlockSyntaxIndex MkBlockSyntaxIndexCache::scanForFenceEvent(MkDocumentRootNode &root,
                                                              const MkNode::Ptr &paragraph)
{
    MkBlockSyntaxIndex index = indexForEvent(root, paragraph, {});
    record(index);
    return index;
}

MkBlockSyntaxIndex MkBlockSyntaxIndexCache::previewParagraphFenceEvent(
    const MkNode::Ptr &paragraph, const QString &markdown, MkDocumentRootNode &root)
{
    // The typed text is recorded as well: a paragraph that reads as a fence only in the preview
    // becomes tracked.
    MkBlockSyntaxIndex index = indexForEvent(root, paragraph, {paragraph, markdown});
    record(index);
    return index;
}

MkBlockSyntaxIndex MkBlockSyntaxIndexCache::indexForEvent(MkDocumentRootNode &root,
                                                          const MkNode::Ptr &paragraph,
                                                          const MkBlockSyntaxIndex::Preview &preview)
{
    // The tracked set is usable only for the root it was recorded from; with another root, or
    // before any record, the whole document is read.
    if (!m_hasIndex || m_rootId != root.id()) {
        return MkBlockSyntaxIndex::scan(root, preview);
    }
    QList<MkNode::Ptr> candidates = m_trackedBlocks.values();
    // The paragraph may have become a fence just now and so not be tracked yet.
    candidates.append(paragraph);
    return MkBlockSyntaxIndex::fromTrackedBlocks(root, candidates, preview);
}

void MkBlockSyntaxIndexCache::record(const MkBlockSyntaxIndex &index)
{
    m_rootId = index.rootId();
    m_hasIndex = true;
    // Exactly the index's entries, so a block that lost its fence line drops out.
    QHash<QString, MkNode::Ptr> tracked;
    for (const MkBlockSyntaxEntry &entry : index.entries()) {
        tracked.insert(entry.blockId, entry.node);
    }
    m_trackedBlocks = std::move(tracked);
}

void MkBlockSyntaxIndexCache::applyStructuralChanges(const MkDocumentChanges &changes,
                                                     const MkSyntaxNodeLookup &lookup,
                                                     MkDocumentRootNode &root)
{
    // Nodes of another root are useless here. After clearing, the next check returns and the next
    // fence event scans.
    if (m_rootId && *m_rootId != root.id()) {
        clear();
    }
    if (!m_hasIndex) {
        return;
    }
    // Detached ids go first, so a block that was both detached and attached is examined again
    // below instead of being lost.
    if (!changes.detachedNodeIds().isEmpty() && !m_trackedBlocks.isEmpty()) {
        QHash<QString, MkNode::Ptr> remaining = m_trackedBlocks;
        for (const QString &id : changes.detachedNodeIds()) {
            remaining.remove(id);
        }
        m_trackedBlocks = std::move(remaining);
    }
    if (changes.attachedNodeIds().isEmpty()) {
        return;
    }
    const QList<MkNode::Ptr> kept =
        mkSyntaxTopBlocksHolding(changes.attachedNodeIds().values(), lookup, root);
    if (kept.isEmpty()) {
        return;
    }
    // Attached blocks without a fence line give no entry, so this step only adds or replaces
    // blocks.
    const MkBlockSyntaxIndex index = MkBlockSyntaxIndex::fromTrackedBlocks(root, kept);
    if (index.entries().isEmpty()) {
        return;
    }
    QHash<QString, MkNode::Ptr> tracked = m_trackedBlocks;
    for (const MkBlockSyntaxEntry &entry : index.entries()) {
        tracked.insert(entry.blockId, entry.node);
    }
    m_trackedBlocks = std::move(tracked);
}

MkNode::Ptr MkBlockSyntaxIndexCache::fenceBlockForId(MkDocumentRootNode &root,
                                                     const QString &blockId) const
{
    // Before anything is recorded the root id is empty, which equals no id, so the result is null.
    if (m_rootId != root.id()) {
        return nullptr;
    }
    const MkNode::Ptr node = m_trackedBlocks.value(blockId);
    if (!node || node->root() != &root || node->containingTopBlock() != node.get()) {
        return nullptr;
    }
    return node;
}

void MkBlockSyntaxIndexCache::clear()
{
    m_rootId.reset();
    m_hasIndex = false;
    m_trackedBlocks = {};
}
