#pragma once

#include "editor/mk_editor/document/history/mk_document_operation.h"

#include <QString>

#include <functional>

// A recorded change of one text node's text; the setter assigns a text through the node's own
// text setter, so a replay is tracked like any edit.
class MkTextChangeOperation : public MkDocumentOperation
{
public:
    using Setter = std::function<void(const QString &text)>;

    MkTextChangeOperation(QString nodeId, QString oldText, QString newText, Setter setter);

    const QString &nodeId() const { return m_nodeId; }
    const QString &oldText() const { return m_oldText; }
    const QString &newText() const { return m_newText; }
    const Setter &setter() const { return m_setter; }
    void setNewText(QString text) { m_newText = std::move(text); }

    void undo() override;
    void redo() override;

private:
    QString m_nodeId;
    QString m_oldText;
    QString m_newText;
    Setter m_setter;
};
