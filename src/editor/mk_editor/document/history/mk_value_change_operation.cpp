/*
 * Replays a property change by passing the stored old or new value to the setter, or does nothing
 * when the setter is empty.
 */
#include "editor/mk_editor/document/history/mk_value_change_operation.h"

MkValueChangeOperation::MkValueChangeOperation(QString nodeId, QString fieldName,
                                               QVariant oldValue, QVariant newValue,
                                               Setter setter)
    : m_nodeId(std::move(nodeId)), m_fieldName(std::move(fieldName)),
      m_oldValue(std::move(oldValue)), m_newValue(std::move(newValue)),
      m_setter(std::move(setter))
{
}

QString MkValueChangeOperation::fieldKey() const
{
    // For node "n1" and field "url" the key is "n1:url", so fields of one node stay apart.
    return m_nodeId + QLatin1Char(':') + m_fieldName;
}

void MkValueChangeOperation::undo()
{
    if (m_setter) {
        m_setter(m_oldValue);
    }
}

void MkValueChangeOperation::redo()
{
    if (m_setter) {
        m_setter(m_newValue);
    }
}
