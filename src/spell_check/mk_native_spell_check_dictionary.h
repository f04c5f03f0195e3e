#pragma once

#include "spell_check/mk_spell_check_engine.h"

#include <QHash>

#include <memory>
#include <mutex>

// The handle of one built spell-check dictionary. Copies share the dictionary, which is freed
// with the last of them. Suggestions cost milliseconds per word, so each word's list is computed
// once and kept. One dictionary serves every document of the run, so its calls take turns: any
// thread may ask.
class NativeSpellCheckDictionary
{
public:
    NativeSpellCheckDictionary() = default;
    explicit NativeSpellCheckDictionary(std::shared_ptr<MkSpellCheckEngineDictionary> dictionary);

    bool isNull() const { return !m_state; }

    bool spell(QStringView word) const;
    QStringList suggest(const QString &word) const;

private:
    struct State
    {
        std::shared_ptr<MkSpellCheckEngineDictionary> dictionary;
        QHash<QString, QStringList> suggestions;
        std::mutex mutex;
    };

    std::shared_ptr<State> m_state;
};
