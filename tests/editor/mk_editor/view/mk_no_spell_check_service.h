#pragma once

#include "editor/mk_editor/spell_check/mk_spell_check_service.h"

// A spell checker that finds every word correct, for tests of views that need a document view
// model but not its spelling.
class MkNoSpellCheckService : public MkSpellCheckService
{
public:
    QList<MkSpellCheckRange> check(const QString &) const override { return {}; }
    QStringList suggestionsFor(const QString &) const override { return {}; }
    bool isCorrect(const QString &) const override { return true; }
};
