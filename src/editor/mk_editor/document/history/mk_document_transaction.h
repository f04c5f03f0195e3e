#pragma once

#include "editor/mk_editor/document/history/mk_history_merge_kind.h"
#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "editor/mk_editor/document/history/mk_stored_document_selection.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>
#include <optional>

class MkChildInsertedOperation;
class MkChildRemovedOperation;
class MkDocumentOperation;
class MkTextChangeOperation;
class MkValueChangeOperation;

// One undo step: the operations that one command (or a burst of merged typing or deleting
// commands) recorded, with the selections before and after it. While the step is open a node
// has at most one text operation and at most one value operation per field, so a value changed
// back and forth leaves nothing behind.
class MkDocumentTransaction
{
public:
    MkDocumentTransaction(std::optional<MkStoredDocumentSelection> selectionBefore,
                          std::optional<MkHistoryMergeKind> mergeKind);

    const std::optional<MkStoredDocumentSelection> &selectionBefore() const
    {
        return m_selectionBefore;
    }
    const std::optional<MkHistoryMergeKind> &mergeKind() const { return m_mergeKind; }
    const std::optional<MkStoredDocumentSelection> &selectionAfter() const
    {
        return m_selectionAfter;
    }
    void setSelectionAfter(std::optional<MkStoredDocumentSelection> selection)
    {
        m_selectionAfter = std::move(selection);
    }
    const QList<std::shared_ptr<MkDocumentOperation>> &operations() const { return m_operations; }
    const QSet<QString> &valueChangedNodeIds() const { return m_valueChangedNodeIds; }
    const MkNodeIdSet &insertedNodeIds() const { return m_insertedNodeIds; }
    const MkNodeIdSet &removedNodeIds() const { return m_removedNodeIds; }

    void recordTextChange(const std::shared_ptr<MkTextChangeOperation> &operation);
    void recordValueChange(const std::shared_ptr<MkValueChangeOperation> &operation);
    // The operation, and the ids of `child` and its descendants as they stand now.
    void recordChildInserted(const std::shared_ptr<MkChildInsertedOperation> &operation,
                             const MkNode &child);
    void recordChildRemoved(const std::shared_ptr<MkChildRemovedOperation> &operation,
                            const MkNode &child);

    bool isEmpty() const { return m_operations.isEmpty(); }
    // The nodes with a text operation (in recorded order), then those with a value operation.
    MkOrderedIdSet changedNodeIds() const;
    bool hasStructuralOperations() const
    {
        return !m_insertedNodeIds.isEmpty() || !m_removedNodeIds.isEmpty();
    }
    // Whether the step names any of `ids`: in a selection it keeps, an operation or the
    // subtrees it inserted or removed.
    bool refersToAnyNodeId(const MkNodeIdSet &ids) const;

    // Whether `next` continues this step: the same merge kind, starting where this one left the
    // selection.
    bool canMergeWith(const MkDocumentTransaction &next) const;
    // Takes over `next`'s operations and its selection after. A text operation that continues
    // the last one on the same node is folded into it, so a burst of keystrokes in a large
    // block keeps one old and one new text instead of a copy per keystroke.
    void append(const MkDocumentTransaction &next);

    // Operations in reverse order, respectively in recorded order.
    void undo();
    void redo();

private:
    std::optional<MkStoredDocumentSelection> m_selectionBefore;
    std::optional<MkHistoryMergeKind> m_mergeKind;
    std::optional<MkStoredDocumentSelection> m_selectionAfter;
    QList<std::shared_ptr<MkDocumentOperation>> m_operations;
    QHash<QString, std::shared_ptr<MkTextChangeOperation>> m_textChangesByNodeId;
    QHash<QString, std::shared_ptr<MkValueChangeOperation>> m_valueChangesByFieldKey;
    QSet<QString> m_valueChangedNodeIds;
    // Kept by id number: a large paste inserts tens of thousands of nodes.
    MkNodeIdSet m_insertedNodeIds;
    MkNodeIdSet m_removedNodeIds;
};
