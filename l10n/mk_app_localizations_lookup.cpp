/*
 * Lists the locales offered and turns a requested locale into a new catalogue object owned by the
 * caller. The list and the chain of tests are separate, and neither reads the other. A new variant
 * therefore has to be entered in both.
 */
#include "l10n/mk_app_localizations_lookup.h"

#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations_de.h"
#include "l10n/mk_app_localizations_en.h"
#include "l10n/mk_app_localizations_es.h"
#include "l10n/mk_app_localizations_fr.h"
#include "l10n/mk_app_localizations_ja.h"
#include "l10n/mk_app_localizations_ko.h"
#include "l10n/mk_app_localizations_pt.h"
#include "l10n/mk_app_localizations_pt_br.h"
#include "l10n/mk_app_localizations_zh.h"
#include "l10n/mk_app_localizations_zh_hant.h"

const QList<MkLocale> &appLocalizationsSupportedLocales()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QList<MkLocale> locales = {
        MkLocale(QStringLiteral("en")),
        MkLocale(QStringLiteral("de")),
        MkLocale(QStringLiteral("es")),
        MkLocale(QStringLiteral("fr")),
        MkLocale(QStringLiteral("ja")),
        MkLocale(QStringLiteral("ko")),
        MkLocale(QStringLiteral("pt")),
        MkLocale(QStringLiteral("pt"), QStringLiteral("BR")),
        MkLocale(QStringLiteral("zh")),
        MkLocale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant")),
    };
    return locales;
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const MkLocale &locale)
{
    const QString &language = locale.languageCode();
    // The two narrower tests must come before the plain language tests, which would otherwise
    // catch their locales. zh_Hant_HK stops here, while zh_TW without a script falls through to
    // AppLocalizationsZh. In the same way pt_PT passes the BR test and gets AppLocalizationsPt.
    if (language == u"zh" && locale.scriptCode() == u"Hant")
        return std::make_unique<AppLocalizationsZhHant>();
    if (language == u"pt" && locale.countryCode() == u"BR")
        return std::make_unique<AppLocalizationsPtBr>();
    if (language == u"de")
        return std::make_unique<AppLocalizationsDe>();
    if (language == u"en")
        return std::make_unique<AppLocalizationsEn>();
    if (language == u"es")
        return std::make_unique<AppLocalizationsEs>();
    if (language == u"fr")
        return std::make_unique<AppLocalizationsFr>();
    if (language == u"ja")
        return std::make_unique<AppLocalizationsJa>();
    if (language == u"ko")
        return std::make_unique<AppLocalizationsKo>();
    if (language == u"pt")
        return std::make_unique<AppLocalizationsPt>();
    if (language == u"zh")
        return std::make_unique<AppLocalizationsZh>();
    // Reached for an empty language too; there is no fallback to English.
    throw MkArgumentException(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"")
        + locale.toString()
        + QStringLiteral("\". The message catalogue has no variant for this language; this is a "
                         "fault in the catalogue's generation, please report it."));
}
