/*
 * Checks how the interface language follows from the user's setting and the operating system's
 * language list, and when a change is signalled. Most tests drive a controller through a fake
 * system whose tags they replace, then compare the catalogue in use and the number of changed
 * signals. Others cover the Qt texts loaded alongside and the real system source, which reacts to
 * an application event. The system, and the toolkit translations where used, are declared before
 * the controller that refers to them, so they are destroyed after it.
 */
#include "l10n/mk_locale_controller.h"
#include "l10n/mk_system_locales.h"
#include "l10n/mk_toolkit_translations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSignalSpy>

#include "l10n/mk_qstring_printer.h"
#include "support/mk_test_paths.h"

#include <gtest/gtest.h>

// The first tag with a catalogue decides: he-IL has none, so de-CH gives "de" and fr-FR is not
// reached.
TEST(MkLocaleController, SystemSettingFollowsTheOperatingSystemLanguages)
{
    MkFakeSystemLocales system({"he-IL", "de-CH", "fr-FR"});
    MkLocaleController controller(system);
    EXPECT_EQ(controller.localizations().localeName(), "de");
    EXPECT_FALSE(controller.requestedLocale().has_value());

    // Created after the controller, so it counts later changes and not the initial choice.
    QSignalSpy changed(&controller, &MkLocaleController::changed);
    system.setPreferredLanguageTags({"ja-JP"});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(controller.localizations().localeName(), "ja");

    system.setPreferredLanguageTags({"he-IL"});
    EXPECT_EQ(controller.localizations().localeName(), "en") << "English is the first fallback";
}

TEST(MkLocaleController, ChosenLanguageWinsOverTheOperatingSystem)
{
    MkFakeSystemLocales system({"ja-JP"});
    MkLocaleController controller(system, MkUiLanguage::german);
    EXPECT_EQ(controller.localizations().localeName(), "de");

    QSignalSpy changed(&controller, &MkLocaleController::changed);
    system.setPreferredLanguageTags({"ko-KR"});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(controller.localizations().localeName(), "de");

    controller.setUiLanguage(MkUiLanguage::brazilianPortuguese);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(controller.localizations().localeName(), "pt_BR");

    controller.setUiLanguage(MkUiLanguage::brazilianPortuguese);
    EXPECT_EQ(changed.count(), 1) << "an equal setting does nothing";

    // The system list became ko-KR while German was set. No signal was sent then, but returning to
    // the system setting must use the new list, not the ja-JP from the start.
    controller.setUiLanguage(MkUiLanguage::system);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(controller.localizations().localeName(), "ko");
}

// Compares pointers, not names: en-US, en-GB and the English setting all resolve to "en", and the
// same catalogue object must be kept.
TEST(MkLocaleController, SameResolvedLocaleKeepsTheVariant)
{
    MkFakeSystemLocales system({"en-US"});
    MkLocaleController controller(system, MkUiLanguage::english);
    const std::shared_ptr<const AppLocalizations> before = controller.sharedLocalizations();

    controller.setUiLanguage(MkUiLanguage::system);
    EXPECT_EQ(controller.sharedLocalizations(), before);
    system.setPreferredLanguageTags({"en-GB"});
    EXPECT_EQ(controller.sharedLocalizations(), before);

    controller.setUiLanguage(MkUiLanguage::french);
    EXPECT_NE(controller.sharedLocalizations(), before);
    EXPECT_EQ(before->localeName(), "en") << "a view holding the old variant keeps a valid one";
}

// The theme's locale keeps script and region, while the catalogue's is reduced to one that exists:
// zh-Hant-TW gives zh_Hant_TW and zh_Hant.
TEST(MkLocaleController, ThemeLocaleIsTheRequestedOrTheSystemLocale)
{
    MkFakeSystemLocales system({"zh-Hant-TW"});
    MkLocaleController controller(system);
    EXPECT_EQ(controller.themeLocale().toString(), "zh_Hant_TW");
    EXPECT_EQ(controller.resolvedLocale().toString(), "zh_Hant");

    QSignalSpy changed(&controller, &MkLocaleController::changed);
    system.setPreferredLanguageTags({"zh-Hant-HK"});
    EXPECT_EQ(changed.count(), 1) << "the theme's locale changed though the catalogue did not";
    EXPECT_EQ(controller.themeLocale().toString(), "zh_Hant_HK");

    controller.setUiLanguage(MkUiLanguage::chinese);
    // The Simplified setting names its script for the theme, though its catalogue is plain "zh".
    EXPECT_EQ(controller.themeLocale().toString(), "zh_Hans");
    EXPECT_EQ(controller.localizations().localeName(), "zh");
}

TEST(MkLocaleController, DisposeStopsFollowingTheSystem)
{
    MkFakeSystemLocales system({"de"});
    MkLocaleController controller(system);
    controller.dispose();
    // A second call must do no harm.
    controller.dispose();
    system.setPreferredLanguageTags({"fr"});
    EXPECT_EQ(controller.localizations().localeName(), "de");
}

TEST(MkToolkitTranslations, LoadsQtTextsForTheCatalogueLocale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFileInfo::exists(folder + "/qtbase_de.qm"))
        GTEST_SKIP() << "Qt translations are not installed";
    MkToolkitTranslations translations;
    MkFakeSystemLocales system;
    // The controller gets a pointer to the translations and applies the matching file itself, at
    // construction and on each language change below.
    MkLocaleController controller(system, MkUiLanguage::german, &translations);
    EXPECT_TRUE(translations.loadedFile().endsWith("/qtbase_de.qm"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");

    controller.setUiLanguage(MkUiLanguage::traditionalChinese);
    // Qt's file is named by region, so zh_Hant has to be mapped to zh_TW.
    EXPECT_TRUE(translations.loadedFile().endsWith("/qtbase_zh_TW.qm"));

    controller.setUiLanguage(MkUiLanguage::english);
    // translate() returns the source text when no translator has one, so this shows that the
    // earlier file no longer applies.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

// A failed load is reported by the return value and leaves an empty file name, so Qt's texts stay
// in English.
TEST(MkToolkitTranslations, MissingFileLeavesNoTranslationInstalled)
{
    MkToolkitTranslations translations(mkTestBinaryPath(QStringLiteral("no-such-folder")));
    EXPECT_FALSE(translations.apply(QStringLiteral("de")));
    EXPECT_TRUE(translations.loadedFile().isEmpty());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST(MkLocaleController, ReplacedVariantLivesUntilHandlersHaveRun)
{
    MkFakeSystemLocales system({"de"});
    MkLocaleController controller(system);
    // A weak pointer watches the catalogue without keeping it alive; a shared one would make the
    // expiry checks below fail.
    std::weak_ptr<const AppLocalizations> old = controller.sharedLocalizations();
    bool oldAliveInHandler = false;
    QString newNameInHandler;
    // Runs inside setUiLanguage(), before it returns. Handlers may still hold references to the
    // old catalogue at that point, so it must outlive the signal and be released afterwards.
    QObject::connect(&controller, &MkLocaleController::changed, [&] {
        oldAliveInHandler = !old.expired();
        newNameInHandler = controller.localizations().localeName();
    });

    controller.setUiLanguage(MkUiLanguage::korean);
    EXPECT_TRUE(oldAliveInHandler);
    EXPECT_EQ(newNameInHandler, "ko");
    EXPECT_TRUE(old.expired());

    // The second round goes back to the system's German. The handler overwrites both variables,
    // and the new name proves that it ran again.
    old = controller.sharedLocalizations();
    controller.setUiLanguage(MkUiLanguage::system);
    EXPECT_TRUE(oldAliveInHandler);
    EXPECT_EQ(newNameInHandler, "de");
    EXPECT_TRUE(old.expired());
}

TEST(MkQtSystemLocales, ApplicationLocaleChangeReportsAChange)
{
    MkQtSystemLocales system;
    QSignalSpy changed(&system, &MkSystemLocales::changed);
    QEvent localeChange(QEvent::LocaleChange);
    // sendEvent() delivers before it returns, so the count can be read without running an event
    // loop.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    EXPECT_EQ(changed.count(), 1);
    // A LanguageChange event must not count as a change of the system's locales.
    QEvent other(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &other);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(system.preferredLanguageTags(), QLocale::system().uiLanguages());
}
