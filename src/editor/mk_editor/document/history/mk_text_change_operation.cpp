/*
 * Replays a text change by handing the stored old or new text to the setter; with an empty setter,
 * which std::function would throw on, nothing happens.
 */
#include "editor/mk_editor/document/history/mk_text_change_operation.h"

MkTextChangeOperation::MkTextChangeOperation(QString nodeId, QString oldText, QString newText,
                                             Setter setter)
    : m_nodeId(std::move(nodeId)), m_oldText(std::move(oldText)), m_newText(std::move(newText)),
      m_setter(std::move(setter))
{
}

void MkTextChangeOperation::undo()
{
    if (m_setter) {
        m_setter(m_oldText);
    }
}

void MkTextChangeOperation::redo()
{
    if (m_setter) {
        m_setter(m_newText);
    }
}
