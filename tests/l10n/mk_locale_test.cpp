#include "l10n/mk_locale.h"
#include "l10n/mk_locale_resolution.h"
#include "l10n/mk_app_localizations_lookup.h"

#include "l10n/mk_qstring_printer.h"

#include <gtest/gtest.h>

TEST(MkLocale, ReplacesDeprecatedCodesOnly)
{
    const QList<std::pair<QString, QString>> languages = {
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"},  {"mo", "ro"},
        {"aam", "aas"}, {"drw", "prs"}, {"yuu", "yug"}, {"en", "en"}, {"IW", "IW"}, {"he", "he"},
    };
    for (const auto &[code, canonical] : languages)
        EXPECT_EQ(MkLocale(code).languageCode(), canonical) << code.toStdString();

    const QList<std::pair<QString, QString>> countries = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"},
        {"YD", "YE"}, {"ZR", "CD"}, {"dd", "dd"}, {"BR", "BR"},
    };
    for (const auto &[code, canonical] : countries)
        EXPECT_EQ(MkLocale("de", code).countryCode(), canonical) << code.toStdString();

    EXPECT_EQ(MkLocale("iw", "DD"), MkLocale("he", "DE"));
    EXPECT_NE(MkLocale("pt", "BR"), MkLocale("pt", "br"));
}

TEST(MkLocale, TextFormsJoinThePresentCodes)
{
    EXPECT_EQ(MkLocale("pt", "BR").toString(), "pt_BR");
    EXPECT_EQ(MkLocale::fromSubtags("zh", "Hant").toString(), "zh_Hant");
    EXPECT_EQ(MkLocale::fromSubtags("zh", "Hant", "TW").toString(), "zh_Hant_TW");
    EXPECT_EQ(MkLocale::fromSubtags("zh", "Hant", "TW").toLanguageTag(), "zh-Hant-TW");
    EXPECT_EQ(MkLocale("en").toString(), "en");
}

TEST(MkLocale, ReadsLanguageTagsAndPosixNames)
{
    struct Case
    {
        QString tag;
        QString expected; // empty: not a locale
    };
    const QList<Case> cases = {
        {"en-US", "en_US"},           {"zh-Hant-TW", "zh_Hant_TW"}, {"zh_Hans_CN", "zh_Hans_CN"},
        {"pt_BR.UTF-8", "pt_BR"},     {"de_DE@euro", "de_DE"},      {"ZH-hant", "zh_Hant"},
        {"es-419", "es_419"},         {"iw-IL", "he_IL"},           {"de-DE-u-co-phonebk", "de_DE"},
        {"sr-Latn", "sr_Latn"},       {"fr", "fr"},                 {"C", ""},
        {"", ""},                     {"*", ""},                    {"12-US", ""},
    };
    for (const Case &c : cases) {
        const std::optional<MkLocale> locale = MkLocale::fromLanguageTag(c.tag);
        EXPECT_EQ(locale ? locale->toString() : QString(), c.expected) << c.tag.toStdString();
    }
}

TEST(MkLocaleResolution, FirstPreferredLocaleWithAnyMatchDecides)
{
    struct Case
    {
        QStringList preferred;
        QString expected;
    };
    const QList<Case> cases = {
        {{"fr-CH", "de"}, "fr"},
        {{"he-IL", "de-DE"}, "de"},
        {{"he-IL"}, "en"},
        {{}, "en"},
        {{"zh-Hant-HK"}, "zh_Hant"},
        {{"zh-HK"}, "zh"},
        {{"zh-Hans-CN"}, "zh"},
        {{"pt-PT"}, "pt"},
        {{"pt"}, "pt"},
        {{"pt-BR"}, "pt_BR"},
        {{"en-GB", "de"}, "en"},
        {{"iw", "ko"}, "ko"},
    };
    for (const Case &c : cases) {
        QList<MkLocale> preferred;
        for (const QString &tag : c.preferred)
            preferred.append(*MkLocale::fromLanguageTag(tag));
        EXPECT_EQ(mkResolveLocale(preferred, appLocalizationsSupportedLocales()).toString(),
                  c.expected)
            << c.preferred.join(u',').toStdString();
    }
}
