/*
 * Takes the word and the dictionary handle by value and moves them into the range.
 */
#include "spell_check/mk_native_spell_check_range.h"

NativeSpellCheckRange::NativeSpellCheckRange(qint32 start, qint32 end, QString word,
                                             NativeSpellCheckDictionary dictionary)
    : m_start(start), m_end(end), m_word(std::move(word)), m_dictionary(std::move(dictionary))
{
}
