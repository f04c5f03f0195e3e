#pragma once

#include "spell_check/mk_native_spell_check_dictionary.h"

// One misspelled word of a checked text: [start, end) in UTF-16 code units. Its suggestions are
// asked of the dictionary when first read (and kept there per word), so checking a paragraph
// never pays for suggestions that no menu or autocorrection reads.
class NativeSpellCheckRange
{
public:
    NativeSpellCheckRange(qint32 start, qint32 end, QString word,
                          NativeSpellCheckDictionary dictionary);

    qint32 start() const { return m_start; }
    qint32 end() const { return m_end; }
    const QString &word() const { return m_word; }
    QStringList suggestions() const { return m_dictionary.suggest(m_word); }

private:
    qint32 m_start;
    qint32 m_end;
    QString m_word;
    NativeSpellCheckDictionary m_dictionary;
};
