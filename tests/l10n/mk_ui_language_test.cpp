#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale_resolution.h"
#include "l10n/mk_ui_language.h"

#include "l10n/mk_qstring_printer.h"

#include <gtest/gtest.h>

TEST(MkUiLanguage, StoredCodesInDeclarationOrder)
{
    QStringList codes;
    for (MkUiLanguage language : mkUiLanguages())
        codes.append(mkUiLanguageToCode(language));
    EXPECT_EQ(codes, (QStringList{"system", "en", "zh", "zh_Hant", "ja", "ko", "es", "fr", "de",
                                  "pt_BR"}));
    for (MkUiLanguage language : mkUiLanguages())
        EXPECT_EQ(mkUiLanguageFromCode(mkUiLanguageToCode(language)), language);
}

TEST(MkUiLanguage, CodeThatNamesNoLanguageReadsAsSystem)
{
    EXPECT_EQ(mkUiLanguageFromCode(u"pt_BR"), MkUiLanguage::brazilianPortuguese);
    EXPECT_EQ(mkUiLanguageFromCode(u"zh_Hant"), MkUiLanguage::traditionalChinese);
    for (const char16_t *code : {u"", u"EN", u"pt-BR", u"english", u"pt", u"zh_Hans", u" en"})
        EXPECT_EQ(mkUiLanguageFromCode(code), MkUiLanguage::system)
            << QString::fromUtf16(code).toStdString();
    EXPECT_EQ(mkUiLanguageFromCode(u"xx", MkUiLanguage::english), MkUiLanguage::english);
}

TEST(MkUiLanguage, RequestedLocaleAndTheVariantItLoads)
{
    struct Case
    {
        MkUiLanguage language;
        QString requested; // empty: none
        QString variant;
    };
    const QList<Case> cases = {
        {MkUiLanguage::system, "", ""},
        {MkUiLanguage::english, "en", "en"},
        {MkUiLanguage::chinese, "zh_Hans", "zh"},
        {MkUiLanguage::traditionalChinese, "zh_Hant", "zh_Hant"},
        {MkUiLanguage::japanese, "ja", "ja"},
        {MkUiLanguage::korean, "ko", "ko"},
        {MkUiLanguage::spanish, "es", "es"},
        {MkUiLanguage::french, "fr", "fr"},
        {MkUiLanguage::german, "de", "de"},
        {MkUiLanguage::brazilianPortuguese, "pt_BR", "pt_BR"},
    };
    ASSERT_EQ(cases.size(), mkUiLanguages().size());
    for (const Case &c : cases) {
        const std::optional<MkLocale> requested = mkRequestedLocale(c.language);
        EXPECT_EQ(requested ? requested->toString() : QString(), c.requested);
        if (!requested)
            continue;
        const MkLocale resolved = mkResolveLocale({*requested}, appLocalizationsSupportedLocales());
        EXPECT_EQ(lookupAppLocalizations(resolved)->localeName(), c.variant);
    }
}
