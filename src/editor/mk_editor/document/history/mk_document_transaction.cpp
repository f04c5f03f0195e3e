/*
 * Collects the operations of one undo step and later replays them. The record methods fill one
 * ordered list; hashes keyed by node id and by field find an operation to update in place, and id
 * sets note the nodes touched. canMergeWith and append let the step absorb the one that follows
 * it, while undo and redo walk the list backwards or forwards. Replay relies on the list's order,
 * so an operation drops out only when its net effect is nil or it folds into its predecessor.
 */
#include "editor/mk_editor/document/history/mk_document_transaction.h"

#include "editor/mk_editor/document/history/mk_child_inserted_operation.h"
#include "editor/mk_editor/document/history/mk_child_removed_operation.h"
#include "editor/mk_editor/document/history/mk_text_change_operation.h"
#include "editor/mk_editor/document/history/mk_value_change_operation.h"

MkDocumentTransaction::MkDocumentTransaction(
    std::optional<MkStoredDocumentSelection> selectionBefore,
    std::optional<MkHistoryMergeKind> mergeKind)
    : m_selectionBefore(std::move(selectionBefore)), m_mergeKind(mergeKind)
{
}

// Later changes of a node extend its first operation, which keeps its old text and setter. After
// "a" to "ab" and "ab" to "a", old and new text are equal, so the operation leaves both hash and
// list.
void MkDocumentTransaction::recordTextChange(
    const std::shared_ptr<MkTextChangeOperation> &operation)
{
    const auto existing = m_textChangesByNodeId.constFind(operation->nodeId());
    if (existing == m_textChangesByNodeId.constEnd()) {
        m_textChangesByNodeId.insert(operation->nodeId(), operation);
        m_operations.append(operation);
        return;
    }
    // A copy of the pointer, because erasing the hash entry destroys the one the iterator refers
    // to and removeOne still needs it.
    const std::shared_ptr<MkTextChangeOperation> first = *existing;
    first->setNewText(operation->newText());
    if (first->newText() == first->oldText()) {
        m_textChangesByNodeId.erase(existing);
        m_operations.removeOne(first);
    }
}

void MkDocumentTransaction::recordValueChange(
    const std::shared_ptr<MkValueChangeOperation> &operation)
{
    const QString fieldKey = operation->fieldKey();
    const auto existing = m_valueChangesByFieldKey.constFind(fieldKey);
    if (existing == m_valueChangesByFieldKey.constEnd()) {
        m_valueChangesByFieldKey.insert(fieldKey, operation);
        m_valueChangedNodeIds.insert(operation->nodeId());
        m_operations.append(operation);
        return;
    }
    const std::shared_ptr<MkValueChangeOperation> first = *existing;
    first->setNewValue(operation->newValue());
    if (first->newValue() != first->oldValue()) {
        return;
    }
    m_valueChangesByFieldKey.erase(existing);
    m_operations.removeOne(first);
    const QString &nodeId = first->nodeId();
    // The node stays noted while another of its fields has an operation: with "url" back at its
    // old value but "headingLevel" still changed, its id must remain.
    for (const auto &remaining : std::as_const(m_valueChangesByFieldKey)) {
        if (remaining->nodeId() == nodeId) {
            return;
        }
    }
    m_valueChangedNodeIds.remove(nodeId);
}

// Straight into the step's set: a large paste inserts thousands of blocks, and a set per
// operation would be made, merged and freed for each of them.
void MkDocumentTransaction::recordChildInserted(
    const std::shared_ptr<MkChildInsertedOperation> &operation, const MkNode &child)
{
    m_operations.append(operation);
    child.forEachInSubtree([this](const MkNode &member) { m_insertedNodeIds.insert(member); });
}

void MkDocumentTransaction::recordChildRemoved(
    const std::shared_ptr<MkChildRemovedOperation> &operation, const MkNode &child)
{
    // An insertion and a removal of the same child do not cancel out; both operations stay, and
    // its ids end up in both sets.
    m_operations.append(operation);
    child.forEachInSubtree([this](const MkNode &member) { m_removedNodeIds.insert(member); });
}

bool MkDocumentTransaction::refersToAnyNodeId(const MkNodeIdSet &ids) const
{
    if (ids.isEmpty()) {
        return false;
    }
    const auto selectionRefers = [&ids](const std::optional<MkStoredDocumentSelection> &selection) {
        return selection
            && (ids.contains(selection->base().nodeId())
                || ids.contains(selection->extent().nodeId()));
    };
    if (selectionRefers(m_selectionBefore) || selectionRefers(m_selectionAfter)) {
        return true;
    }
    for (auto text = m_textChangesByNodeId.cbegin(); text != m_textChangesByNodeId.cend(); ++text) {
        if (ids.contains(text.key())) {
            return true;
        }
    }
    for (const QString &id : m_valueChangedNodeIds) {
        if (ids.contains(id)) {
            return true;
        }
    }
    if (m_insertedNodeIds.isEmpty() && m_removedNodeIds.isEmpty()) {
        return false;
    }
    bool found = false;
    ids.forEach([this, &found](const MkNodeIdKey &key, bool) {
        // Once one id has matched, the short circuit spares the lookups for the rest.
        found = found || m_insertedNodeIds.contains(key) || m_removedNodeIds.contains(key);
    });
    return found;
}

MkOrderedIdSet MkDocumentTransaction::changedNodeIds() const
{
    MkOrderedIdSet ids;
    QList<QString> valueNodeIds;
    for (const auto &operation : m_operations) {
        if (const auto *text = dynamic_cast<const MkTextChangeOperation *>(operation.get())) {
            ids.insert(text->nodeId());
        } else if (const auto *value =
                       dynamic_cast<const MkValueChangeOperation *>(operation.get())) {
            valueNodeIds.append(value->nodeId());
        }
    }
    // Value ids wait until the text ids are in: value on A, text on B, value on A gives B, A.
    for (const QString &id : valueNodeIds) {
        if (m_valueChangedNodeIds.contains(id)) {
            ids.insert(id);
        }
    }
    return ids;
}

bool MkDocumentTransaction::canMergeWith(const MkDocumentTransaction &next) const
{
    // Two steps without a kind would compare equal, so a missing kind is ruled out first.
    if (!m_mergeKind || m_mergeKind != next.m_mergeKind) {
        return false;
    }
    if (!m_selectionAfter || !next.m_selectionBefore) {
        return false;
    }
    return m_selectionAfter->hasSameRange(*next.m_selectionBefore);
}

void MkDocumentTransaction::append(const MkDocumentTransaction &next)
{
    for (const auto &operation : next.m_operations) {
        auto *text = dynamic_cast<MkTextChangeOperation *>(operation.get());
        auto *last = m_operations.isEmpty()
            ? nullptr
            : dynamic_cast<MkTextChangeOperation *>(m_operations.last().get());
        // Only directly consecutive changes of one node fold: anything between them may depend
        // on the intermediate text.
        if (text && last && last->nodeId() == text->nodeId()
            && last->newText() == text->oldText()) {
            // "a" to "ab" followed by "ab" to "abc" becomes "a" to "abc", still with the first
            // operation's setter.
            last->setNewText(text->newText());
            continue;
        }
        m_operations.append(operation);
    }
    m_insertedNodeIds.unite(next.m_insertedNodeIds);
    m_removedNodeIds.unite(next.m_removedNodeIds);
    m_selectionAfter = next.m_selectionAfter;
}

void MkDocumentTransaction::undo()
{
    // A copy: a replay never records, but the list must not change under the loop either way.
    const QList<std::shared_ptr<MkDocumentOperation>> operations = m_operations;
    // Recorded child indexes hold only once later operations are undone. If A and then B were
    // removed at index 0 of [A, B], B goes back first and A before it; the other way round would
    // give [B, A].
    for (qsizetype index = operations.size() - 1; index >= 0; --index) {
        operations.at(index)->undo();
    }
}

void MkDocumentTransaction::redo()
{
    const QList<std::shared_ptr<MkDocumentOperation>> operations = m_operations;
    for (const auto &operation : operations) {
        operation->redo();
    }
}
