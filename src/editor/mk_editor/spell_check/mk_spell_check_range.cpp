/*
 * Gives both constructors one stored form, a function that returns the suggestions; a ready list
 * is moved into a lambda that hands out a copy on each read.
 */
#include "editor/mk_editor/spell_check/mk_spell_check_range.h"

MkSpellCheckRange::MkSpellCheckRange(DocumentTextRange range, QStringList suggestions)
    : m_range(range), m_suggestions([suggestions = std::move(suggestions)] { return suggestions; })
{
}

MkSpellCheckRange::MkSpellCheckRange(DocumentTextRange range, SuggestionSource suggestions)
    : m_range(range), m_suggestions(std::move(suggestions))
{
}
