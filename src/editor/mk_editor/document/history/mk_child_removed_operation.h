#pragma once

#include "editor/mk_editor/document/history/mk_document_operation.h"

#include <QString>

#include <functional>

// A child that was removed from its parent: undo inserts it again at the index where it stood,
// redo removes it again. The transaction keeps the ids of the child's subtree at that moment,
// which the history checks against the change set's detached ids.
class MkChildRemovedOperation : public MkDocumentOperation
{
public:
    using Action = std::function<void()>;

    MkChildRemovedOperation(QString childId, Action undoAction, Action redoAction);

    const QString &childId() const { return m_childId; }

    void undo() override;
    void redo() override;

private:
    QString m_childId;
    Action m_undoAction;
    Action m_redoAction;
};
