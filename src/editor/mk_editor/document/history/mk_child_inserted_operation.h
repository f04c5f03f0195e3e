#pragma once

#include "editor/mk_editor/document/history/mk_document_operation.h"

#include <QString>

#include <functional>

// A child that was inserted into a parent: undo removes it again, redo inserts it at the index
// where it was inserted. The transaction keeps the ids of the child's subtree at that moment,
// which the history checks against the change set's attached ids.
class MkChildInsertedOperation : public MkDocumentOperation
{
public:
    using Action = std::function<void()>;

    MkChildInsertedOperation(QString childId, Action undoAction, Action redoAction);

    const QString &childId() const { return m_childId; }

    void undo() override;
    void redo() override;

private:
    QString m_childId;
    Action m_undoAction;
    Action m_redoAction;
};
