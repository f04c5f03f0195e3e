#pragma once

#include <QStringList>

#include <optional>

// Turns the spell checker's first suggestion for a misspelled word being typed into an automatic
// correction, but only for plain lower-case or title-case words and close suggestions, so that
// names, acronyms and larger rewrites are left to the user.
class MkAutocorrectService
{
public:
    static const MkAutocorrectService &instance();

    std::optional<QString> correctionFor(const QStringList &suggestions,
                                         const QString &word) const;
};
