#pragma once

#include "editor/mk_editor/document/history/mk_document_operation.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

#include <QString>

#include <functional>

// A child that was inserted into a parent: undo removes it again, redo inserts it at the index
// where it was inserted. The subtree ids are those of the child and its descendants at that
// moment; the history checks them against the change set's attached ids.
class MkChildInsertedOperation : public MkDocumentOperation
{
public:
    using Action = std::function<void()>;

    MkChildInsertedOperation(QString childId, MkNodeIdSet subtreeNodeIds, Action undoAction,
                             Action redoAction);

    const QString &childId() const { return m_childId; }
    const MkNodeIdSet &subtreeNodeIds() const { return m_subtreeNodeIds; }

    void undo() override;
    void redo() override;

private:
    QString m_childId;
    MkNodeIdSet m_subtreeNodeIds;
    Action m_undoAction;
    Action m_redoAction;
};
