/*
 * Checks how a locale leads to a text catalogue, directly through the lookup and through the
 * delegate, and what happens when no catalogue fits. The two routes differ in their answers:
 * isSupported reports yes or no from the language code, while the lookup returns a catalogue or
 * throws. The last tests load a catalogue for each supported locale and call its accessors, by
 * name for texts shared between languages and through the key index for the rest.
 */
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations_delegate.h"
#include "l10n/mk_app_localizations_index.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "foundation/mk_text.h"

#include "l10n/mk_qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// An empty script or country stands for a subtag that the locale doesn't have.
struct LookupCase
{
    QString language;
    QString script;
    QString country;
    QString expectedLocaleName;
};

QStringList names(const QList<MkLocale> &locales)
{
    QStringList result;
    for (const MkLocale &locale : locales)
        result.append(locale.toString());
    return result;
}

} // namespace

TEST(AppLocalizationsLookup, ChoosesTheVariantByScriptCountryThenLanguage)
{
    // Country matters for Portuguese and script for Chinese. So pt with BR gives pt_BR even when
    // Latn is present, while zh with TW but no script gives plain zh. For the other languages
    // listed, script and country change nothing: en with Latn and GB is still en.
    const QList<LookupCase> cases = {
        {"pt", "", "BR", "pt_BR"},
        {"pt", "", "", "pt"},
        {"pt", "", "PT", "pt"},
        {"pt", "Latn", "BR", "pt_BR"},
        {"zh", "Hant", "", "zh_Hant"},
        {"zh", "Hant", "TW", "zh_Hant"},
        {"zh", "", "", "zh"},
        {"zh", "Hans", "", "zh"},
        {"zh", "", "TW", "zh"},
        {"zh", "", "HK", "zh"},
        {"zh", "hant", "", "zh"}, // script codes compare exactly
        {"en", "", "", "en"},
        {"en", "Latn", "GB", "en"},
        {"en", "", "US", "en"},
        {"de", "", "AT", "de"},
        {"es", "", "419", "es"},
        {"fr", "", "CA", "fr"},
        {"ja", "", "", "ja"},
        {"ko", "", "KR", "ko"},
    };
    for (const LookupCase &c : cases) {
        const MkLocale locale = MkLocale::fromSubtags(c.language, c.script, c.country);
        EXPECT_EQ(lookupAppLocalizations(locale)->localeName(), c.expectedLocaleName)
            << locale.toString().toStdString();
    }
}

TEST(AppLocalizationsLookup, UnsupportedLocaleRaisesAndNamesIt)
{
    // "iw" is the deprecated code of Hebrew, which has no variant.
    const QList<std::pair<MkLocale, QString>> cases = {
        {MkLocale("iw", "IL"), "he_IL"},
        {MkLocale("EN"), "EN"},
        {MkLocale::fromSubtags("sr", "Latn", "RS"), "sr_Latn_RS"},
    };
    // The shown name is the locale's own string form, which may differ from the code passed in:
    // "iw" with "IL" is reported as "he_IL".
    for (const auto &[locale, shown] : cases) {
        try {
            lookupAppLocalizations(locale);
            // Reached only if the lookup returned. It records a failure without leaving the loop,
            // so the remaining locales are still tried.
            ADD_FAILURE() << "no error for " << shown.toStdString();
        } catch (const MkException &error) {
            const QString expectedStart =
                "AppLocalizations.delegate failed to load unsupported locale \"" + shown + "\". ";
            EXPECT_TRUE(error.message().startsWith(expectedStart)) << error.message().toStdString();
            // The message must go on after the fixed start; the wording of that further text is
            // left open.
            EXPECT_GT(error.message().size(), expectedStart.size());
        }
    }
}

TEST(AppLocalizationsLookup, SupportedLocalesListEnglishFirstAndEachLoadsItsOwnVariant)
{
    // The list comparison covers order as well as content, so a new locale has to be added here at
    // its exact position.
    EXPECT_EQ(names(appLocalizationsSupportedLocales()),
              (QStringList{"en", "de", "es", "fr", "ja", "ko", "pt", "pt_BR", "zh", "zh_Hant"}));
    for (const MkLocale &locale : appLocalizationsSupportedLocales()) {
        EXPECT_TRUE(AppLocalizations::delegate().isSupported(locale));
        // Loading a supported locale must not fall back to a broader variant: zh_Hant has to come
        // back as zh_Hant, not as zh.
        EXPECT_EQ(AppLocalizations::delegate().load(locale)->localeName(), locale.toString());
    }
}

TEST(AppLocalizationsDelegate, SupportsExactlyTheEightLanguages)
{
    const AppLocalizationsDelegate &delegate = AppLocalizations::delegate();
    for (const char *language : {"de", "en", "es", "fr", "ja", "ko", "pt", "zh"}) {
        EXPECT_TRUE(delegate.isSupported(MkLocale(language))) << language;
        // An unlikely script and country show that support is decided by the language alone.
        EXPECT_TRUE(delegate.isSupported(MkLocale::fromSubtags(language, "Cyrl", "ZZ")))
            << language;
    }
    // "zh_Hant" and "pt_BR" are passed here as whole language codes and are not split at the
    // underscore, so they are unsupported. "EN" fails because the case of the code counts.
    for (const char *language : {"iw", "he", "in", "it", "EN", "zh_Hant", "pt_BR", "nl", "C"})
        EXPECT_FALSE(delegate.isSupported(MkLocale(language))) << language;
}

TEST(AppLocalizationsDelegate, NeverReloads)
{
    // A separate instance and the delegate itself are both tried, so the answer can't rest on
    // comparing identities.
    const AppLocalizationsDelegate other;
    EXPECT_FALSE(AppLocalizations::delegate().shouldReload(other));
    EXPECT_FALSE(AppLocalizations::delegate().shouldReload(AppLocalizations::delegate()));
}

TEST(AppLocalizationsVariants, SharedTextsReadTheSameInEveryVariant)
{
    for (const MkLocale &locale : appLocalizationsSupportedLocales()) {
        const std::shared_ptr<const AppLocalizations> catalogue =
            AppLocalizations::delegate().load(locale);
        // Adds the locale to the report of any failure in this pass, since the expectations below
        // don't name it.
        SCOPED_TRACE(locale.toString().toStdString());
        EXPECT_EQ(catalogue->appTitle(), "Mnemark");
        EXPECT_EQ(catalogue->preferencesLanguageEnglish(), "English");
        EXPECT_EQ(catalogue->preferencesLanguageChinese(), u"\u7b80\u4f53\u4e2d\u6587");
        EXPECT_EQ(catalogue->preferencesLanguageTraditionalChinese(), u"\u7e41\u9ad4\u4e2d\u6587");
        EXPECT_EQ(catalogue->preferencesLanguageJapanese(), u"\u65e5\u672c\u8a9e");
        EXPECT_EQ(catalogue->preferencesLanguageKorean(), u"\ud55c\uad6d\uc5b4");
        EXPECT_EQ(catalogue->preferencesLanguageSpanish(), u"Espa\u00f1ol");
        EXPECT_EQ(catalogue->preferencesLanguageFrench(), u"Fran\u00e7ais");
        EXPECT_EQ(catalogue->preferencesLanguageGerman(), "Deutsch");
        EXPECT_EQ(catalogue->preferencesLanguageBrazilianPortuguese(), u"Portugu\u00eas (Brasil)");
        EXPECT_EQ(catalogue->preferencesRecallModelFsrs6(), "FSRS 6");
        EXPECT_EQ(catalogue->recallDueTotal(3, 10), "3/10");
        // Looks for the bare digits, so a variant that grouped them as "12,345" or "12.345" would
        // fail.
        EXPECT_TRUE(catalogue->filesIndexed(12345).contains(u"12345"));
    }
}

TEST(AppLocalizationsVariants, EveryVariantAnswersEveryKeyWithText)
{
    for (const MkLocale &locale : appLocalizationsSupportedLocales()) {
        const std::shared_ptr<const AppLocalizations> catalogue =
            AppLocalizations::delegate().load(locale);
        for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
            QVariantList arguments;
            for (const AppLocalizationsArgument &argument : key.arguments) {
                // The integer 2 takes the plural form of plural messages, and "x" is neither empty
                // nor blank, so an argument can't be the cause of an empty or untrimmed result.
                arguments.append(argument.kind == AppLocalizationsArgumentKind::integer
                                     ? QVariant(qint64(2))
                                     : QVariant(QStringLiteral("x")));
            }
            // The arguments must match the key's list in number, order and kind, which is why they
            // are built from that list.
            const QString text = key.call(*catalogue, arguments);
            EXPECT_FALSE(text.isEmpty()) << locale.toString().toStdString() << " "
                                         << key.name.toStdString();
            EXPECT_EQ(text, mkTrim(text)) << key.name.toStdString();
        }
    }
}
