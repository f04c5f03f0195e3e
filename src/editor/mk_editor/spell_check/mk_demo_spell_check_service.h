#pragma once

#include "editor/mk_editor/spell_check/mk_spell_check_service.h"

// The built-in fallback: a small table of common misspellings, used until the dictionary is
// loaded and for good when the engine cannot start.
class MkDemoSpellCheckService : public MkSpellCheckService
{
public:
    static const MkDemoSpellCheckService &instance();

    // Marks lower-case ASCII words of the table only.
    QList<MkSpellCheckRange> check(const QString &text) const override;
    QStringList suggestionsFor(const QString &word) const override;
    bool isCorrect(const QString &word) const override;
};
