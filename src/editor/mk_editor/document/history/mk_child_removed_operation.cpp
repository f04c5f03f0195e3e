/*
 * Holds one removal as a pair of callables, undo putting the child back and redo taking it out; an
 * empty callable makes that direction do nothing.
 */
#include "editor/mk_editor/document/history/mk_child_removed_operation.h"

MkChildRemovedOperation::MkChildRemovedOperation(QString childId, Action undoAction,
                                                 Action redoAction)
    : m_childId(std::move(childId)), m_undoAction(std::move(undoAction)),
      m_redoAction(std::move(redoAction))
{
}

void MkChildRemovedOperation::undo()
{
    if (m_undoAction) {
        m_undoAction();
    }
}

void MkChildRemovedOperation::redo()
{
    if (m_redoAction) {
        m_redoAction();
    }
}
