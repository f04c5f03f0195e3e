#pragma once

#include "l10n/mk_app_localizations.h"
#include "l10n/mk_locale.h"

#include <QList>

#include <memory>

// The locales the catalogue has a variant for, English first: en, de, es, fr, ja, ko, pt,
// pt_BR, zh, zh_Hant.
const QList<MkLocale> &appLocalizationsSupportedLocales();

// Creates the variant for a locale: Traditional Chinese for script "Hant", Brazilian Portuguese
// for country "BR", otherwise by language alone. Throws MkArgumentException for a language
// without a variant.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const MkLocale &locale);
