/*
 * Guards one engine dictionary and its memo of suggestions with a mutex, both held in a state that
 * copies of the handle share.
 */
#include "spell_check/mk_native_spell_check_dictionary.h"

namespace {

// Words come from the user's text; past this many the memo starts afresh.
constexpr qsizetype kMaximumMemoizedWords = 10000;

} // namespace

NativeSpellCheckDictionary::NativeSpellCheckDictionary(
    std::shared_ptr<MkSpellCheckEngineDictionary> dictionary)
    : m_state(std::make_shared<State>())
{
    m_state->dictionary = std::move(dictionary);
}

bool NativeSpellCheckDictionary::spell(QStringView word) const
{
    // A default-constructed handle has no state: it accepts no word and suggests nothing.
    if (!m_state) {
        return false;
    }
    const std::lock_guard lock(m_state->mutex);
    return m_state->dictionary->spell(word);
}

QStringList NativeSpellCheckDictionary::suggest(const QString &word) const
{
    if (!m_state) {
        return {};
    }
    const std::lock_guard lock(m_state->mutex);
    // The lock covers lookup, computation and insertion, so two threads asking for the same word
    // do not compute it twice.
    const auto found = m_state->suggestions.constFind(word);
    if (found != m_state->suggestions.cend()) {
        return *found;
    }
    if (m_state->suggestions.size() >= kMaximumMemoizedWords) {
        m_state->suggestions.clear();
    }
    const QStringList suggestions = m_state->dictionary->suggest(word);
    m_state->suggestions.insert(word, suggestions);
    return suggestions;
}
