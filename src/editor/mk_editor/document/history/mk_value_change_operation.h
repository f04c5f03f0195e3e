#pragma once

#include "editor/mk_editor/document/history/mk_document_operation.h"

#include <QString>
#include <QVariant>

#include <functional>

// A recorded change of one node property ("headingLevel", "url", ...). Values travel as
// QVariant (a null QVariant is "none"), so the history compares and replays every property kind
// through one type; the setter applies a value through the node's own recorded setter.
class MkValueChangeOperation : public MkDocumentOperation
{
public:
    using Setter = std::function<void(const QVariant &value)>;

    MkValueChangeOperation(QString nodeId, QString fieldName, QVariant oldValue, QVariant newValue,
                           Setter setter);

    const QString &nodeId() const { return m_nodeId; }
    const QString &fieldName() const { return m_fieldName; }
    const QVariant &oldValue() const { return m_oldValue; }
    const QVariant &newValue() const { return m_newValue; }
    const Setter &setter() const { return m_setter; }
    // "<node id>:<field name>": at most one value operation per node and field in a step.
    QString fieldKey() const;
    void setNewValue(QVariant value) { m_newValue = std::move(value); }

    void undo() override;
    void redo() override;

private:
    QString m_nodeId;
    QString m_fieldName;
    QVariant m_oldValue;
    QVariant m_newValue;
    Setter m_setter;
};
