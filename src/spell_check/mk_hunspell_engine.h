#pragma once

#include "spell_check/mk_spell_check_engine.h"

// Hunspell, linked at build time: nothing to load, so initialising only checks that the library
// answers.
class MkHunspellEngine : public MkSpellCheckEngine
{
public:
    void initialize() override;
    std::unique_ptr<MkSpellCheckEngineDictionary>
    createDictionary(const QString &affixPath, const QString &dictionaryPath) const override;
};
