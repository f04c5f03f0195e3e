/*
 * Holds one insertion as two callables and runs the matching one on undo or redo; an empty
 * callable is skipped, because invoking an empty std::function throws.
 */
#include "editor/mk_editor/document/history/mk_child_inserted_operation.h"

MkChildInsertedOperation::MkChildInsertedOperation(QString childId, Action undoAction,
                                                   Action redoAction)
    : m_childId(std::move(childId)), m_undoAction(std::move(undoAction)),
      m_redoAction(std::move(redoAction))
{
}

void MkChildInsertedOperation::undo()
{
    if (m_undoAction) {
        m_undoAction();
    }
}

void MkChildInsertedOperation::redo()
{
    if (m_redoAction) {
        m_redoAction();
    }
}
