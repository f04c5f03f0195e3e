#pragma once

#include "l10n/mk_app_localizations.h"
#include "l10n/mk_locale.h"

#include <memory>

// The catalogue's localisation provider: says which locales it serves and creates their variant.
// Stateless; the one instance is AppLocalizations::delegate().
class AppLocalizationsDelegate
{
public:
    // True when the canonical language is de, en, es, fr, ja, ko, pt or zh; script and country
    // are not looked at.
    bool isSupported(const MkLocale &locale) const;
    // Creates the variant on the spot; nothing is read or awaited.
    std::shared_ptr<const AppLocalizations> load(const MkLocale &locale) const;
    // A new delegate never makes the catalogue load again for the same locale.
    bool shouldReload(const AppLocalizationsDelegate &old) const;
};
