/*
 * Gathers node events into one record per id plus three id sets, until takeChanges turns them into
 * a batch and resets the collection. Events by id and by node go through the same slots and the
 * same recordFor, so both kinds update one record. The batch sorts each id by its first and latest
 * state alone, whatever happened in between.
 */
#include "editor/mk_editor/document/history/mk_document_change_tracker.h"

// The slot must belong to the same id as the event. A slot of 0 creates a record and then stores
// its position plus one, so the first record gives slot 1. Later events change only the latest
// state, and a detach also lets go of the node.
MkDocumentChangeTracker::AttachRecord &
MkDocumentChangeTracker::recordFor(qsizetype &slot, const MkNode *node, const QString &id,
                                   bool attached)
{
    ++m_revision;
    if (slot == 0) {
        m_attachRecords.push_back({node ? node->id() : id, attached, attached, {}});
        slot = qsizetype(m_attachRecords.size());
    }
    AttachRecord &record = m_attachRecords[slot - 1];
    record.lastAttached = attached;
    if (!attached) {
        record.lastAttachedNode.reset();
    }
    return record;
}

void MkDocumentChangeTracker::recordAttachedNodeId(const QString &id)
{
    // An event known only by id cannot tell which node came in, so a node kept from an earlier
    // event is dropped.
    recordFor(m_attachSlots[id], nullptr, id, true).lastAttachedNode.reset();
}

void MkDocumentChangeTracker::recordDetachedNodeId(const QString &id)
{
    recordFor(m_attachSlots[id], nullptr, id, false);
}

void MkDocumentChangeTracker::recordAttachedNode(MkNode &node)
{
    recordFor(m_attachSlots[node], &node, QString(), true).lastAttachedNode =
        node.shared_from_this();
}

void MkDocumentChangeTracker::recordDetachedNode(MkNode &node)
{
    recordFor(m_attachSlots[node], &node, QString(), false);
}

void MkDocumentChangeTracker::recordModifiedNodeId(const QString &id)
{
    ++m_revision;
    m_modifiedNodeIds.insert(id);
}

void MkDocumentChangeTracker::recordRenderInvalidatedNodeId(const QString &id)
{
    // The revision stays as it is, since a redraw request changes nothing that is derived from the
    // tree.
    m_renderInvalidatedNodeIds.insert(id);
}

void MkDocumentChangeTracker::recordStructurallyChangedParentId(const QString &id)
{
    ++m_revision;
    m_structurallyChangedParentIds.insert(id);
}

void MkDocumentChangeTracker::clear()
{
    // The revision is left alone, so it keeps counting across batches.
    m_attachSlots.clear();
    m_attachRecords.clear();
    m_modifiedNodeIds.clear();
    m_renderInvalidatedNodeIds.clear();
    m_structurallyChangedParentIds.clear();
}

MkDocumentChanges MkDocumentChangeTracker::takeChanges()
{
    if (m_attachRecords.empty() && m_structurallyChangedParentIds.isEmpty()
        && m_modifiedNodeIds.isEmpty() && m_renderInvalidatedNodeIds.isEmpty()) {
        return MkDocumentChanges::empty();
    }
    MkOrderedIdSet attached;
    MkOrderedIdSet detached;
    MkOrderedIdSet moved;
    auto attachedNodes = std::make_shared<MkDocumentChanges::AttachedNodes>();
    attachedNodes->attachedIndexOfRecord.reserve(qsizetype(m_attachRecords.size()));
    qsizetype attachedCount = 0;
    for (const AttachRecord &record : std::as_const(m_attachRecords)) {
        attachedCount += record.firstAttached && record.lastAttached ? 1 : 0;
    }
    attached.reserve(attachedCount);
    attachedNodes->nodes.reserve(attachedCount);
    for (AttachRecord &record : m_attachRecords) {
        const bool first = record.firstAttached;
        const bool last = record.lastAttached;
        // The size before appending is the index the id is about to get. Records for A attached, B
        // moved and C attached give 0, -1 and 1, with A and C in the node list. Detach then attach
        // counts as moved; attach, detach, attach counts as attached.
        attachedNodes->attachedIndexOfRecord.append(first && last ? attached.size() : -1);
        // One record per id: no id comes twice.
        if (first && last) {
            attached.appendAbsent(record.id);
            attachedNodes->nodes.append(std::move(record.lastAttachedNode));
        } else if (!first && !last) {
            detached.appendAbsent(record.id);
        } else if (!first && last) {
            moved.appendAbsent(record.id);
        }
        // Attached and detached again within the batch: in no set.
    }
    // Detached nodes need no refresh, so their ids leave the modified and invalidated sets. Any
    // attach record makes the batch structural, even if its id ended in no set.
    MkDocumentChanges changes(attached, detached, moved, m_modifiedNodeIds.minus(detached),
                              m_renderInvalidatedNodeIds.minus(detached),
                              m_structurallyChangedParentIds, !m_attachRecords.empty());
    // The slots are moved only after the loop, and clear() then brings the moved-from table back
    // to a known empty state.
    attachedNodes->recordSlots = std::move(m_attachSlots);
    changes.setAttachedNodes(std::move(attachedNodes));
    clear();
    return changes;
}
