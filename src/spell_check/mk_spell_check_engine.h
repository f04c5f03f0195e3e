#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// One built dictionary of a spell-check engine. Not thread-safe: its handle takes turns.
class MkSpellCheckEngineDictionary
{
public:
    virtual ~MkSpellCheckEngineDictionary() = default;

    virtual bool spell(QStringView word) = 0;
    virtual QStringList suggest(const QString &word) = 0;
};

// The spell-checking engine behind the native bridge: this machine's Hunspell, or a fake in
// tests.
class MkSpellCheckEngine
{
public:
    virtual ~MkSpellCheckEngine() = default;

    // Runs once per process; raises when the engine cannot be used.
    virtual void initialize() = 0;
    // Builds a dictionary from a Hunspell affix file and dictionary file. Runs on a worker thread,
    // so it touches nothing but its arguments; raises a format error for input it rejects.
    virtual std::unique_ptr<MkSpellCheckEngineDictionary>
    createDictionary(const QString &affixPath, const QString &dictionaryPath) const = 0;

    static std::shared_ptr<MkSpellCheckEngine> hunspell();
};
