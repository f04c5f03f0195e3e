/*
 * Maps the interface-language setting to the code it is stored under and to the locale it
 * requests. Reading a code has no table of its own: it searches mkUiLanguages() for the value
 * whose written code matches. A new value therefore needs an entry in that list and a case in both
 * switches.
 */
#include "l10n/mk_ui_language.h"

const QList<MkUiLanguage> &mkUiLanguages()
{
    static const QList<MkUiLanguage> languages = {
        MkUiLanguage::system,
        MkUiLanguage::english,
        MkUiLanguage::chinese,
        MkUiLanguage::traditionalChinese,
        MkUiLanguage::japanese,
        MkUiLanguage::korean,
        MkUiLanguage::spanish,
        MkUiLanguage::french,
        MkUiLanguage::german,
        MkUiLanguage::brazilianPortuguese,
    };
    return languages;
}

QString mkUiLanguageToCode(MkUiLanguage language)
{
    switch (language) {
    case MkUiLanguage::system:
        return QStringLiteral("system");
    case MkUiLanguage::english:
        return QStringLiteral("en");
    case MkUiLanguage::chinese:
        return QStringLiteral("zh");
    case MkUiLanguage::traditionalChinese:
        return QStringLiteral("zh_Hant");
    case MkUiLanguage::japanese:
        return QStringLiteral("ja");
    case MkUiLanguage::korean:
        return QStringLiteral("ko");
    case MkUiLanguage::spanish:
        return QStringLiteral("es");
    case MkUiLanguage::french:
        return QStringLiteral("fr");
    case MkUiLanguage::german:
        return QStringLiteral("de");
    case MkUiLanguage::brazilianPortuguese:
        return QStringLiteral("pt_BR");
    }
    // Reached only by a number outside the enumerators. Without a default label, compilers can
    // warn about a value that has no case.
    return QStringLiteral("system");
}

MkUiLanguage mkUiLanguageFromCode(QStringView code, MkUiLanguage fallback)
{
    for (MkUiLanguage language : mkUiLanguages()) {
        // The comparison is case-sensitive: "zh_Hant" is found, while "zh_hant" gives the
        // fallback.
        if (code == mkUiLanguageToCode(language))
            return language;
    }
    return fallback;
}

std::optional<MkLocale> mkRequestedLocale(MkUiLanguage language)
{
    switch (language) {
    case MkUiLanguage::system:
        return std::nullopt;
    case MkUiLanguage::english:
        return MkLocale(QStringLiteral("en"));
    case MkUiLanguage::chinese:
        // The locale names the script although the stored code is just "zh". A supported `zh_Hans`
        // matches by script; if there is only a plain `zh`, the language pass of the resolution
        // finds it.
        return MkLocale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hans"));
    case MkUiLanguage::traditionalChinese:
        return MkLocale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant"));
    case MkUiLanguage::japanese:
        return MkLocale(QStringLiteral("ja"));
    case MkUiLanguage::korean:
        return MkLocale(QStringLiteral("ko"));
    case MkUiLanguage::spanish:
        return MkLocale(QStringLiteral("es"));
    case MkUiLanguage::french:
        return MkLocale(QStringLiteral("fr"));
    case MkUiLanguage::german:
        return MkLocale(QStringLiteral("de"));
    // Portuguese is told apart by country, not script, so the resolution prefers a supported
    // `pt_BR` to a plain `pt`.
    case MkUiLanguage::brazilianPortuguese:
        return MkLocale(QStringLiteral("pt"), QStringLiteral("BR"));
    }
    return std::nullopt;
}
