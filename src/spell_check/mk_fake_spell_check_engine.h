#pragma once

#include "spell_check/mk_spell_check_engine.h"

#include <QHash>

#include <atomic>
#include <memory>

// An engine for tests: its dictionary knows the words of the dictionary file's lines (affix
// flags cut off) and answers suggestions from a table; initialisation can be made to fail, and
// every call into it and every dictionary still alive is counted.
class MkFakeSpellCheckEngine : public MkSpellCheckEngine
{
public:
    struct Counts
    {
        std::atomic<int> initializations{0};
        std::atomic<int> dictionaries{0};
        // Dictionaries built and not yet freed.
        std::atomic<int> liveDictionaries{0};
        std::atomic<int> spellCalls{0};
        std::atomic<int> suggestCalls{0};
    };

    void failInitialization() { m_failInitialization = true; }
    void setSuggestions(const QString &word, const QStringList &suggestions);
    const Counts &counts() const { return *m_counts; }

    void initialize() override;
    std::unique_ptr<MkSpellCheckEngineDictionary>
    createDictionary(const QString &affixPath, const QString &dictionaryPath) const override;

private:
    bool m_failInitialization = false;
    QHash<QString, QStringList> m_suggestions;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};
