/*
 * Answers whether a language has a catalogue variant and hands creation to lookupAppLocalizations,
 * whose unique_ptr becomes a shared one.
 */
#include "l10n/mk_app_localizations_delegate.h"

#include "l10n/mk_app_localizations_lookup.h"

const AppLocalizationsDelegate &AppLocalizations::delegate()
{
    static const AppLocalizationsDelegate instance;
    return instance;
}

bool AppLocalizationsDelegate::isSupported(const MkLocale &locale) const
{
    // Each language here needs a branch in lookupAppLocalizations, or load throws for a locale
    // this accepts.
    static const QStringList languages = {
        QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"),
        QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("pt"), QStringLiteral("zh"),
    };
    return languages.contains(locale.languageCode());
}

std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(const MkLocale &locale) const
{
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate &) const
{
    return false;
}
