#pragma once

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

#include <deque>
#include <memory>

// Collects, per root, the node ids touched since the last batch was taken. For attach and detach
// events it keeps the first and the latest state of each id, so a node taken out and put back in
// one batch comes out as moved.
class MkDocumentChangeTracker
{
public:
    void recordAttachedNodeId(const QString &id);
    void recordDetachedNodeId(const QString &id);
    // The same for a node, keyed by its id without writing it out again for every later event.
    // A node whose latest event attached it is kept, so the batch can hand it over without a
    // lookup; it is in the tree then, unless a silent swap took it out.
    void recordAttachedNode(MkNode &node);
    void recordDetachedNode(MkNode &node);
    void recordModifiedNodeId(const QString &id);
    void recordRenderInvalidatedNodeId(const QString &id);
    void recordStructurallyChangedParentId(const QString &id);

    void clear();
    // Counts the attach, detach, modification and structural records ever made, also across
    // batches: what is derived from the tree stays valid while it does not move.
    quint64 revision() const { return m_revision; }
    // Hands over the batch and starts a new one.
    MkDocumentChanges takeChanges();

private:
    // One id's attach events: its id, its first and its latest state, and the node it was last
    // attached as.
    struct AttachRecord
    {
        QString id;
        bool firstAttached = false;
        bool lastAttached = false;
        MkNode::Ptr lastAttachedNode;
    };

    AttachRecord &recordFor(qsizetype &slot, const MkNode *node, const QString &id,
                            bool attached);

    // 1 + the index of each id's record, so a new slot reads 0.
    MkNodeIdHash<qsizetype> m_attachSlots;
    // In the order of each id's first event. A deque: a large paste adds tens of thousands of
    // records, which a growing list would move again and again.
    std::deque<AttachRecord> m_attachRecords;
    MkOrderedIdSet m_modifiedNodeIds;
    MkOrderedIdSet m_renderInvalidatedNodeIds;
    MkOrderedIdSet m_structurallyChangedParentIds;
    quint64 m_revision = 0;
};
