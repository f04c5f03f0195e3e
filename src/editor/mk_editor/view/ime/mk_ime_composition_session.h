#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/ime/mk_ime_editing_value.h"

#include <QString>

// The one active input-method composition of a document view: the text node it belongs to, the
// display offsets of that node's layout text that it replaces (collapsed at the caret, or a
// selection inside the node), and the platform's current editing value. Immutable.
class MkImeCompositionSession
{
public:
    MkImeCompositionSession(QString nodeId, DocumentTextRange replacedRange,
                            MkImeEditingValue value);

    const QString &nodeId() const { return m_nodeId; }
    const DocumentTextRange &replacedRange() const { return m_replacedRange; }
    const MkImeEditingValue &value() const { return m_value; }

    // The same node and range with the platform's next value.
    MkImeCompositionSession withValue(MkImeEditingValue value) const;

private:
    QString m_nodeId;
    DocumentTextRange m_replacedRange;
    MkImeEditingValue m_value;
};
