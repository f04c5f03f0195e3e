/*
 * Groups recorded operations into transactions and keeps them on an undo and a redo stack. An edit
 * opens a transaction, records its operations and then finishes or cancels it; finishing compares
 * the operations with the tracked changes of the tree. If they do not account for those changes,
 * the whole history is dropped, since older steps would replay on a tree they no longer fit. Undo
 * and redo share one replay routine that moves a step from one stack to the other.
 */
#include "editor/mk_editor/document/history/mk_document_history.h"

#include "editor/mk_editor/document/history/mk_child_inserted_operation.h"
#include "editor/mk_editor/document/history/mk_child_removed_operation.h"
#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/history/mk_value_change_operation.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"

#include <initializer_list>
#include <typeinfo>

MkDocumentHistory::MkDocumentHistory(const MkClock &clock, int undoLimit)
    : m_clock(clock), m_undoLimit(undoLimit)
{
}

MkDocumentHistory::MkDocumentHistory() : MkDocumentHistory(MkClock::system()) {}

void MkDocumentHistory::beginTransaction(const std::optional<DocumentSelection> &selection,
                                         std::optional<MkHistoryMergeKind> mergeKind)
{
    // Edits made by a replayed step open no transaction of their own, so undoing does not add a
    // new step.
    if (m_isReplaying) {
        return;
    }
    if (m_openTransaction) {
        throw MkStateException(
            QStringLiteral("A document history transaction is already active."));
    }
    m_openTransaction = std::make_shared<MkDocumentTransaction>(storeSelection(selection),
                                                                mergeKind);
}

void MkDocumentHistory::recordTextChange(const QString &nodeId, const QString &oldText,
                                         const QString &newText,
                                         MkTextChangeOperation::Setter setter)
{
    // Equal texts are left out, so a setter that changed nothing does not make the transaction
    // non-empty.
    if (!isRecording() || oldText == newText) {
        return;
    }
    m_openTransaction->recordTextChange(
        std::make_shared<MkTextChangeOperation>(nodeId, oldText, newText, std::move(setter)));
}

void MkDocumentHistory::recordValueChange(
    const std::shared_ptr<MkValueChangeOperation> &operation)
{
    if (!isRecording() || !operation) {
        return;
    }
    // Only the plain operation replays by its setter alone; anything derived from it is not
    // ours to keep.
    const auto &replayed = *operation;
    // The comparison uses the object's dynamic type. An operation dropped here is missing from the
    // transaction, so finishTransaction can find a modified id that nothing covers and clear the
    // history.
    if (typeid(replayed) != typeid(MkValueChangeOperation)) {
        return;
    }
    if (operation->oldValue() == operation->newValue()) {
        return;
    }
    m_openTransaction->recordValueChange(operation);
}

void MkDocumentHistory::recordChildInserted(
    const std::shared_ptr<MkChildInsertedOperation> &operation, const MkNode &child)
{
    if (isRecording() && operation) {
        m_openTransaction->recordChildInserted(operation, child);
    }
}

void MkDocumentHistory::recordChildRemoved(
    const std::shared_ptr<MkChildRemovedOperation> &operation, const MkNode &child)
{
    if (isRecording() && operation) {
        m_openTransaction->recordChildRemoved(operation, child);
    }
}

// The outcome is one of three: nothing changed and both stacks stay, the changes cannot be undone
// and everything is cleared, or the step is stored. The changes must be the batch that belongs to
// the open transaction.
void MkDocumentHistory::finishTransaction(bool recordable, const MkDocumentChanges &changes,
                                          const std::optional<DocumentSelection> &selectionAfter)
{
    // Taken out first, so no transaction stays open whichever way the method returns.
    const std::shared_ptr<MkDocumentTransaction> transaction = std::move(m_openTransaction);
    m_openTransaction.reset();
    if (!transaction || !changes.hasChanges()) {
        // Forgetting the time keeps the next edit from merging into the step before this one.
        m_lastFinishTime.reset();
        return;
    }
    bool undoable = recordable && isCovered(*transaction, changes);
    if (undoable) {
        const MkOrderedIdSet changedNodeIds = transaction->changedNodeIds();
        // Each modified node needs an operation that changed it; one id without any makes the
        // whole step impossible to undo completely.
        for (const QString &id : changes.modifiedNodeIds()) {
            if (!changedNodeIds.contains(id)) {
                undoable = false;
                break;
            }
        }
    }
    if (transaction->isEmpty() || !undoable) {
        clear();
        return;
    }
    transaction->setSelectionAfter(storeSelection(selectionAfter));
    const qint64 now = m_clock.monotonicMicroseconds();
    // The window runs from the latest finish, not from the start of the step. Edits finishing at
    // 0, 0.9 and 1.8 windows can therefore all end up in one step, as long as the transactions
    // agree to merge.
    const bool merges = !m_undoStack.isEmpty() && m_lastFinishTime
        && now - *m_lastFinishTime <= kMergeWindowMicroseconds
        && m_undoStack.last()->canMergeWith(*transaction);
    if (merges) {
        m_undoStack.last()->append(*transaction);
    } else {
        m_undoStack.append(transaction);
    }
    m_lastFinishTime = now;
    // The redo steps were recorded against the tree as it was before this edit.
    m_redoStack.clear();
    // The oldest steps go first, which leaves the remaining ones a gapless run back from the
    // current tree. A merged edit adds no entry and so does not count towards the limit.
    while (m_undoStack.size() > m_undoLimit) {
        m_undoStack.removeFirst();
    }
}

void MkDocumentHistory::cancelTransaction()
{
    const std::shared_ptr<MkDocumentTransaction> transaction = std::move(m_openTransaction);
    m_openTransaction.reset();
    m_lastFinishTime.reset();
    // Cancelling does not take the recorded operations back. Once there are any, the tree may
    // differ from what the stored steps expect, so they are cleared; an empty transaction leaves
    // both stacks alone.
    if (transaction && !transaction->isEmpty()) {
        clear();
    }
}

void MkDocumentHistory::clear()
{
    m_openTransaction.reset();
    m_undoStack.clear();
    m_redoStack.clear();
    m_lastFinishTime.reset();
}

// Covers the open transaction as well as both stacks, so an id counts as referred to while any
// step that could still be replayed names it.
bool MkDocumentHistory::refersToAnyNodeId(const MkNodeIdSet &ids) const
{
    if (m_openTransaction && m_openTransaction->refersToAnyNodeId(ids)) {
        return true;
    }
    for (const QList<std::shared_ptr<MkDocumentTransaction>> *stack : {&m_undoStack, &m_redoStack}) {
        for (const std::shared_ptr<MkDocumentTransaction> &transaction : *stack) {
            if (transaction->refersToAnyNodeId(ids)) {
                return true;
            }
        }
    }
    return false;
}

std::shared_ptr<MkDocumentTransaction> MkDocumentHistory::takeUndo()
{
    return replay(ReplayDirection::undo);
}

std::shared_ptr<MkDocumentTransaction> MkDocumentHistory::takeRedo()
{
    return replay(ReplayDirection::redo);
}

// With undo steps A and B, an undo takes B, runs it and puts it on the redo stack, leaving A as
// the next undo. Returns null when there is no step or a transaction is still open.
std::shared_ptr<MkDocumentTransaction> MkDocumentHistory::replay(ReplayDirection direction)
{
    QList<std::shared_ptr<MkDocumentTransaction>> &from =
        direction == ReplayDirection::undo ? m_undoStack : m_redoStack;
    QList<std::shared_ptr<MkDocumentTransaction>> &to =
        direction == ReplayDirection::undo ? m_redoStack : m_undoStack;
    if (m_openTransaction || from.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<MkDocumentTransaction> transaction = from.takeLast();
    // An edit made after a replay starts its own step instead of merging into the one now on top.
    m_lastFinishTime.reset();
    m_isReplaying = true;
    try {
        if (direction == ReplayDirection::undo) {
            transaction->undo();
        } else {
            transaction->redo();
        }
    } catch (...) {
        m_isReplaying = false;
        // The tree now stands half-way through the step; no other step fits it any more.
        clear();
        throw;
    }
    m_isReplaying = false;
    // The step changes stacks only after it has run to its end; a failed one is on neither.
    to.append(transaction);
    return transaction;
}

// Tells whether the structural operations account for the nodes that came and went. Without
// structural changes there is nothing to compare. Moved ids are not compared one by one: for them
// it is enough that the transaction has some structural operation.
bool MkDocumentHistory::isCovered(const MkDocumentTransaction &transaction,
                                  const MkDocumentChanges &changes)
{
    if (!changes.isStructural()) {
        return true;
    }
    if (!transaction.hasStructuralOperations()) {
        return false;
    }
    // A node the batch hands over is found by its id's number, without reading its text.
    const MkOrderedIdSet &attached = changes.attachedNodeIds();
    for (qsizetype index = 0; index < attached.size(); ++index) {
        const MkNode *node = changes.attachedNode(index);
        if (!(node ? transaction.insertedNodeIds().contains(*node)
                   : transaction.insertedNodeIds().contains(attached.values().at(index)))) {
            return false;
        }
    }
    // Detached nodes are not handed over by the batch, so they are compared by id text.
    for (const QString &id : changes.detachedNodeIds()) {
        if (!transaction.removedNodeIds().contains(id)) {
            return false;
        }
    }
    return true;
}

std::optional<MkStoredDocumentSelection>
MkDocumentHistory::storeSelection(const std::optional<DocumentSelection> &selection)
{
    if (!selection) {
        return std::nullopt;
    }
    return MkStoredDocumentSelection::fromSelection(*selection);
}
