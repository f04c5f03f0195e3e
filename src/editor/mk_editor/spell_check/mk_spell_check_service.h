#pragma once

#include "editor/mk_editor/spell_check/mk_spell_check_range.h"

#include <QList>

// What a document view model asks of its spell checker.
class MkSpellCheckService
{
public:
    virtual ~MkSpellCheckService() = default;

    virtual QList<MkSpellCheckRange> check(const QString &text) const = 0;
    virtual QStringList suggestionsFor(const QString &word) const = 0;
    virtual bool isCorrect(const QString &word) const = 0;
};
