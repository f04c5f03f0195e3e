#pragma once

#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/history/mk_document_transaction.h"
#include "editor/mk_editor/document/history/mk_text_change_operation.h"

#include <QList>

#include <memory>
#include <optional>

class MkChildInsertedOperation;
class MkChildRemovedOperation;
class MkClock;
class MkDocumentChanges;
class MkValueChangeOperation;

// A document's undo history: one transaction per command, consecutive typing or deleting steps
// merged into one, at most 100 steps kept. The document's root hands every mutation of its tree
// to the record entries; only what arrives while a transaction is open (and no replay runs) is
// kept. A step whose change set the recorded operations do not explain clears the whole history,
// because older steps could no longer be replayed safely over it.
class MkDocumentHistory
{
public:
    static constexpr int kDefaultUndoLimit = 100;
    // Steps finished within this time of the previous one may merge with it.
    static constexpr qint64 kMergeWindowMicroseconds = 1'000'000;

    // The merge window is measured on the clock's monotonic reading.
    explicit MkDocumentHistory(const MkClock &clock, int undoLimit = kDefaultUndoLimit);
    MkDocumentHistory();

    MkDocumentHistory(const MkDocumentHistory &) = delete;
    MkDocumentHistory &operator=(const MkDocumentHistory &) = delete;

    int undoLimit() const { return m_undoLimit; }
    const MkClock &clock() const { return m_clock; }
    const QList<std::shared_ptr<MkDocumentTransaction>> &undoStack() const { return m_undoStack; }
    const QList<std::shared_ptr<MkDocumentTransaction>> &redoStack() const { return m_redoStack; }
    const std::shared_ptr<MkDocumentTransaction> &openTransaction() const
    {
        return m_openTransaction;
    }
    bool isReplaying() const { return m_isReplaying; }
    // Monotonic microseconds of the last kept step; none breaks grouping.
    const std::optional<qint64> &lastFinishTime() const { return m_lastFinishTime; }
    // Whether operations handed in now are kept: a transaction is open and no replay runs.
    bool isRecording() const { return !m_isReplaying && m_openTransaction; }
    // Whether any kept or open step names one of `ids`.
    bool refersToAnyNodeId(const MkNodeIdSet &ids) const;

    // Fails with a state error when a transaction is already open; ignored during a replay.
    void beginTransaction(const std::optional<DocumentSelection> &selection,
                          std::optional<MkHistoryMergeKind> mergeKind = std::nullopt);

    void recordTextChange(const QString &nodeId, const QString &oldText, const QString &newText,
                          MkTextChangeOperation::Setter setter);
    void recordValueChange(const std::shared_ptr<MkValueChangeOperation> &operation);
    // The operation with the child it inserted or removed, whose subtree the step notes.
    void recordChildInserted(const std::shared_ptr<MkChildInsertedOperation> &operation,
                             const MkNode &child);
    void recordChildRemoved(const std::shared_ptr<MkChildRemovedOperation> &operation,
                            const MkNode &child);

    // Closes the open step with the change set taken after it: keeps it, merges it into the
    // last step, drops it (no changes) or clears the history (changes it cannot undo).
    void finishTransaction(bool recordable, const MkDocumentChanges &changes,
                           const std::optional<DocumentSelection> &selectionAfter);
    // For a command that threw. Its partial edit stays in the tree; when the step had recorded
    // anything, the older steps no longer fit the tree and the history is cleared.
    void cancelTransaction();
    void clear();

    // The transaction replayed, or none while a transaction is open or the stack is empty.
    std::shared_ptr<MkDocumentTransaction> takeUndo();
    std::shared_ptr<MkDocumentTransaction> takeRedo();

private:
    enum class ReplayDirection
    {
        undo,
        redo,
    };

    std::shared_ptr<MkDocumentTransaction> replay(ReplayDirection direction);
    static bool isCovered(const MkDocumentTransaction &transaction,
                          const MkDocumentChanges &changes);
    static std::optional<MkStoredDocumentSelection>
    storeSelection(const std::optional<DocumentSelection> &selection);

    const MkClock &m_clock;
    int m_undoLimit;
    QList<std::shared_ptr<MkDocumentTransaction>> m_undoStack;
    QList<std::shared_ptr<MkDocumentTransaction>> m_redoStack;
    std::shared_ptr<MkDocumentTransaction> m_openTransaction;
    bool m_isReplaying = false;
    std::optional<qint64> m_lastFinishTime;
};
