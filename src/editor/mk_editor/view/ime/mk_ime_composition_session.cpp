/*
 * Holds one composition as a value: a step of the input method yields a new session through
 * withValue, and the old one stays unchanged.
 */
#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"

MkImeCompositionSession::MkImeCompositionSession(QString nodeId, DocumentTextRange replacedRange,
                                                 MkImeEditingValue value)
    : m_nodeId(std::move(nodeId)), m_replacedRange(replacedRange), m_value(std::move(value))
{
}

MkImeCompositionSession MkImeCompositionSession::withValue(MkImeEditingValue value) const
{
    return MkImeCompositionSession(m_nodeId, m_replacedRange, std::move(value));
}
