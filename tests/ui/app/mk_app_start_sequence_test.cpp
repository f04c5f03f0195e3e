/*
 * Runs the whole start-up in a real window against a test environment and follows which screen it
 * ends on: onboarding, workspace, migration progress, a migration error or the page for an
 * unsupported data version. A test sets the environment's switches first, since building
 * StartedApp already runs the sequence. It then clicks buttons and waits for conditions, as later
 * steps arrive through the event loop. Counters and call lists in the environment show what was
 * written, rebuilt or quit. The deferred start-up, due once after the workspace has restored,
 * marks a start that got through.
 */
#include "ui/mk_app_test_environment.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_app_window.h"
#include "ui/app/mk_completion.h"
#include "ui/app/mk_mnemark_app.h"
#include "ui/storage_screens/mk_storage_format_version_error_app.h"
#include "ui/storage_screens/mk_storage_format_version_error_page.h"
#include "workspace/mk_workspace_page.h"
#include "ui/storage_screens/mk_storage_migration_bootstrap_app.h"
#include "ui/storage_screens/mk_storage_migration_error_app.h"
#include "ui/storage_screens/mk_storage_migration_progress_app.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

const QString kProgram = QStringLiteral("mnemark");

// Runs the start-up sequence in a fresh window and lets the first frames pass.
struct StartedApp
{
    // The arguments follow the command line, with the program name first, so a file to open is the
    // second entry. The environment must be set up by now and must outlive this object.
    explicit StartedApp(TestAppEnvironment &test, QStringList arguments = {kProgram})
    {
        mkWaitFor(mkRunApp(&window, std::move(arguments), test.environment));
        // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
        // failure here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(30);
    }

    // Searches the whole widget tree below the window and gives null when no such widget exists,
    // which also serves to check that a screen is absent or not there yet.
    template <typename T>
    T *find() const
    {
        return window.findChild<T *>();
    }

    MnemarkApp *app() const { return find<MnemarkApp>(); }

    MkAppWindow window;
};

// Keeps the event loop running while it polls, for at most 2 seconds, so timers and pending tasks
// can complete; returns as soon as the condition holds.
bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 2000);
}

// isVisibleTo asks whether a label would show if root did, so hidden labels are left out even when
// root itself is not on screen.
QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

MkUnsupportedStorageFormatVersionException appConfigVersion5()
{
    return MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 5);
}

} // namespace

TEST(MkAppStartSequence, AFirstStartShowsTheOnboardingAndDefersTheStartUpUntilTheWorkspaceRestored)
{
    TestAppEnvironment test;
    StartedApp started(test);
    ASSERT_NE(started.app(), nullptr);
    EXPECT_EQ(started.app()->homePage(), MnemarkApp::HomePage::onboarding);
    EXPECT_EQ(started.window.minimumWidth(), 560);
    EXPECT_EQ(started.window.windowTitle(), QStringLiteral("Mnemark"));
    EXPECT_EQ(MkViewContext::of(&started.window)->theme().brightness, MkBrightness::light);
    // A deferred start-up that came too early would show within this extra time; its absence gives
    // no event to wait for.
    QTest::qWait(50);
    EXPECT_EQ(test.deferredStartups, 0);

    started.find<MkPlaceholderOnboardingPage>()->finishButton()->click();
    ASSERT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
    EXPECT_EQ(started.app()->homePage(), MnemarkApp::HomePage::workspace);
    EXPECT_TRUE(started.app()->workspaceRestored());
    // The writes need not be done when the deferred start-up has run, so wait for both before
    // comparing their order.
    EXPECT_TRUE(waitUntil([&] { return test.bootstrap->store->calls.size() == 2; }));
    EXPECT_EQ(test.bootstrap->store->calls,
              QStringList({"markOnboardingCompleted", "persistMigration 0 light"}));
}

TEST(MkAppStartSequence, AFileOnTheCommandLineSkipsTheOnboardingAndComesToTheFront)
{
    TestAppEnvironment test;
    // Only the first entry after the program name is opened. The settings are left as in the first
    // test, which ends on the onboarding, so the file is what skips it.
    StartedApp started(test, {kProgram, QStringLiteral("/notes/a.md"), QStringLiteral("ignored")});
    ASSERT_NE(started.app(), nullptr);
    EXPECT_EQ(started.app()->homePage(), MnemarkApp::HomePage::workspace);
    auto *page = started.find<MkWorkspacePage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->arguments().pathToOpen, std::optional<QString>(QStringLiteral("/notes/a.md")));
    EXPECT_TRUE(started.window.isVisible());
    EXPECT_FALSE(started.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&started.window));
}

TEST(MkAppStartSequence, ACompletedOnboardingGoesStraightToTheWorkspace)
{
    TestAppEnvironment test;
    // The 1 is what skips the onboarding; with the settings left alone the first test does show
    // it.
    test.bootstrap->settings = {1, MkAppThemeMode::black};
    test.storeAppConfig({.themeMode = MkAppThemeMode::black});
    StartedApp started(test);
    EXPECT_EQ(started.app()->homePage(), MnemarkApp::HomePage::workspace);
    EXPECT_EQ(MkViewContext::of(&started.window)->theme().brightness, MkBrightness::dark);
    ASSERT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
    // A second restore report changes nothing.
    started.app()->handleWorkspaceRestored();
    QTest::qWait(20);
    EXPECT_EQ(test.deferredStartups, 1);
}

TEST(MkAppStartSequence, OnboardingShowsTheWorkspaceEvenWhenRecordingItFails)
{
    TestAppEnvironment test;
    test.bootstrap->store->failWrites = true;
    StartedApp started(test);
    started.find<MkPlaceholderOnboardingPage>()->skipButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] { return started.app()->homePage() == MnemarkApp::HomePage::workspace; }));
    // The store notes the call even though the write fails. For an empty list value(0) gives an
    // empty string, so a missing call fails the check without reading out of range.
    EXPECT_EQ(test.bootstrap->store->calls.value(0), QStringLiteral("markOnboardingCompleted"));
    EXPECT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
}

TEST(MkAppStartSequence, OnlyANewThemeModeIsWrittenToTheStartUpFile)
{
    TestAppEnvironment test;
    test.bootstrap->settings = {1, MkAppThemeMode::light};
    StartedApp started(test);
    ASSERT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
    // Drops what the start itself recorded, so the checks below see only the writes of
    // setAppThemeMode.
    test.bootstrap->store->calls.clear();

    // Same mode as the one loaded, so no write may follow, and only a fixed pause can show that.
    started.app()->setAppThemeMode(MkAppThemeMode::light);
    QTest::qWait(10);
    EXPECT_TRUE(test.bootstrap->store->calls.isEmpty());

    started.app()->setAppThemeMode(MkAppThemeMode::black);
    EXPECT_TRUE(waitUntil([&] { return !test.bootstrap->store->calls.isEmpty(); }));
    EXPECT_EQ(test.bootstrap->store->calls, QStringList({"setThemeMode black"}));
    // The window blends into the new theme and then shows it.
    const MkViewContext *context = MkViewContext::of(&started.window);
    EXPECT_EQ(context->targetTheme().brightness, MkBrightness::dark);
    EXPECT_TRUE(waitUntil([&] {
        // Both parts are needed: without the comparison, a state with no blend running and the old
        // theme still in place would pass.
        return !context->isThemeTransitionRunning() && context->theme() == context->targetTheme();
    }));
    EXPECT_EQ(context->theme().brightness, MkBrightness::dark);

    // A failing write leaves the chosen mode in place.
    test.bootstrap->store->failWrites = true;
    started.app()->setAppThemeMode(MkAppThemeMode::system);
    QTest::qWait(10);
    EXPECT_EQ(started.app()->appThemeMode(), MkAppThemeMode::system);
}

TEST(MkAppStartSequence, MotionAndLanguageReachTheViewContextWithoutWriting)
{
    TestAppEnvironment test;
    test.bootstrap->settings = {1, MkAppThemeMode::light};
    test.platform.setDisableAnimations(true);
    StartedApp started(test);
    MkViewContext *context = MkViewContext::of(&started.window);
    EXPECT_FALSE(context->animationsEnabled()); // system follows the platform
    started.app()->setMotionMode(MkMotionMode::enabled);
    EXPECT_TRUE(context->animationsEnabled());
    started.app()->setUiLanguage(MkUiLanguage::german);
    ASSERT_NE(context->localizations(), nullptr);
    EXPECT_EQ(context->localizations()->localeName(), QStringLiteral("de"));
    EXPECT_EQ(started.window.windowTitle(), QStringLiteral("Mnemark"));
    // Looks only for theme writes, since the start may record others, like persistMigration in the
    // first test.
    EXPECT_TRUE(test.bootstrap->store->calls.filter(QStringLiteral("setThemeMode")).isEmpty());
}

TEST(MkAppStartSequence, AFailingMigrationCheckShowsTheMigrationErrorWithQuit)
{
    TestAppEnvironment test;
    // The exception must not escape from mkRunApp; its message ends up on the error screen
    // together with a fixed heading.
    test.bootstrap->onNeedsStorageMigration = [] {
        throw MkStateException(QStringLiteral("Legacy folder is locked"));
    };
    StartedApp started(test);
    auto *error = started.find<StorageMigrationErrorApp>();
    ASSERT_NE(error, nullptr);
    const QStringList texts = visibleTexts(error);
    EXPECT_TRUE(texts.contains(QStringLiteral("Could not prepare Mnemark storage")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Legacy folder is locked")));
    error->quitButton()->click();
    EXPECT_EQ(test.quitApps, 1);
    EXPECT_EQ(test.deferredStartups, 0);
    EXPECT_EQ(started.app(), nullptr);
}

TEST(MkAppStartSequence, MigrationRunsBehindADrawnProgressScreenAndTheApplicationFollows)
{
    TestAppEnvironment test;
    test.bootstrap->needsMigration = true;
    test.bootstrap->settings = {1, MkAppThemeMode::light};
    bool progressWasPainted = false;
    QStringList progressTexts;
    // Notes when a progress screen is about to be painted. Returning false passes each event on,
    // so the screen still gets its paint event.
    struct PaintSpy : QObject
    {
        bool *painted = nullptr;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && qobject_cast<StorageMigrationProgressApp *>(watched)) {
                *painted = true;
            }
            return false;
        }
    } spy;
    spy.painted = &progressWasPainted;
    // Installed on the application before the window exists, so the first paint cannot be missed.
    qApp->installEventFilter(&spy);
    bool paintedBeforeMigration = false;
    // Filled in once the window exists, because the handler below is set earlier. StartedApp would
    // hand out its window only after its constructor had waited for the start-up, possibly too
    // late for the handler.
    MkAppWindow *windowSeen = nullptr;
    test.bootstrap->onMigrateStorage = [&] {
        // Copied at the moment the migration begins, since a paint during or after it would set
        // the flag too.
        paintedBeforeMigration = progressWasPainted;
        if (windowSeen) {
            if (auto *progress = windowSeen->findChild<StorageMigrationProgressApp *>()) {
                progressTexts = visibleTexts(progress);
            }
        }
    };
    MkAppWindow window;
    windowSeen = &window;
    mkWaitFor(mkRunApp(&window, {kProgram}, test.environment));
    ASSERT_NE(window.findChild<StorageMigrationBootstrapApp *>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<MnemarkApp *>() != nullptr; }));
    qApp->removeEventFilter(&spy);
    EXPECT_TRUE(paintedBeforeMigration);
    EXPECT_TRUE(progressTexts.contains(QStringLiteral("Preparing Mnemark storage...")));
    // The configuration is loaded last, so it is read from storage that has already been migrated.
    EXPECT_EQ(test.bootstrap->calls,
              QStringList({"needsStorageMigration", "migrateStorage", "loadStartupConfiguration"}));
    // The deferred start-up waits for the application's first frame and its restore.
    EXPECT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
    EXPECT_TRUE(window.findChild<MnemarkApp *>()->workspaceRestored());
}

TEST(MkAppStartSequence, AMigrationThatFailsEndsOnTheMigrationErrorScreen)
{
    TestAppEnvironment test;
    test.bootstrap->needsMigration = true;
    test.bootstrap->onMigrateStorage = [] {
        throw MkFileSystemException(QStringLiteral("Could not copy review history"),
                                    QStringLiteral("/legacy/reviews.db"), QStringLiteral("denied"));
    };
    StartedApp started(test);
    // With a migration needed, mkRunApp can return before the migration is over, so the error
    // screen has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return started.find<StorageMigrationErrorApp>() != nullptr; }));
    const QStringList texts = visibleTexts(started.find<StorageMigrationErrorApp>());
    // Message and path must stand in the same label, which is why each text is searched for both.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &text) {
        return text.contains(QStringLiteral("Could not copy review history"))
            && text.contains(QStringLiteral("/legacy/reviews.db"));
    }));
    EXPECT_EQ(started.find<StorageMigrationBootstrapApp>()->stage(),
              StorageMigrationBootstrapApp::Stage::migrationError);
}

TEST(MkAppStartSequence, AnUnsupportedVersionFoundByTheMigrationOffersTheRebuild)
{
    TestAppEnvironment test;
    test.bootstrap->needsMigration = true;
    test.bootstrap->settings = {1, MkAppThemeMode::light};
    test.bootstrap->unsupported =
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::searchIndex, 99);
    test.bootstrap->onRebuild = [&](const MkUnsupportedStorageFormatVersionException &) {
        // Clears the condition, so the start that follows the rebuild gets through; otherwise the
        // same exception would come again.
        test.bootstrap->unsupported.reset();
        return std::nullopt;
    };
    StartedApp started(test);
    ASSERT_TRUE(waitUntil([&] { return started.find<StorageFormatVersionErrorPage>() != nullptr; }));
    auto *page = started.find<StorageFormatVersionErrorPage>();
    page->rebuildButton()->click();
    // The click returns with the dialog still open, so the page must not block in a nested event
    // loop, or the test could not reach the dialog's buttons.
    ASSERT_NE(page->confirmationDialog(), nullptr);
    EXPECT_TRUE(visibleTexts(page->confirmationDialog())
                    .contains(StorageFormatVersionErrorPage::confirmationText(MkStorageFormat::searchIndex)));
    // The dialog's buttons are found by their object names, confirm and cancel, so renaming these
    // breaks the tests.
    page->confirmationDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return started.app() != nullptr && started.app()->isVisible(); }));
    EXPECT_TRUE(test.bootstrap->calls.contains(QStringLiteral("rebuild searchIndex")));
    EXPECT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
}

TEST(MkAppStartSequence, UnsupportedVersionPageRebuildsAfterConfirmationAndStartsTheApplication)
{
    TestAppEnvironment test;
    test.bootstrap->unsupported = appConfigVersion5();
    test.bootstrap->settings = {1, MkAppThemeMode::light};
    int rebuilds = 0;
    test.bootstrap->onRebuild = [&](const MkUnsupportedStorageFormatVersionException &exception) {
        EXPECT_EQ(exception.format(), MkStorageFormat::appConfig);
        EXPECT_EQ(exception.foundVersion(), 5);
        // The count goes up before the throw, so a failed attempt counts too. The first call fails
        // and the second succeeds, which lets one handler serve the failure and the retry.
        if (++rebuilds == 1) {
            throw MkFileSystemException(
                QStringLiteral("App config changed while rebuilding its storage format"),
                QStringLiteral("/config.json"), {});
        }
        test.bootstrap->unsupported.reset();
        return std::optional<QString>(QStringLiteral("/config.json.unsupported-v5.1_2.bak"));
    };
    StartedApp started(test);
    auto *page = started.find<StorageFormatVersionErrorPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral("Unsupported Mnemark data version")));
    EXPECT_FALSE(page->failureHeading()->isVisibleTo(page));

    // Cancel leaves the page idle.
    page->rebuildButton()->click();
    EXPECT_EQ(page->confirmationDialog()->windowTitle(), QStringLiteral("Back up and rebuild?"));
    page->confirmationDialog()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    QTest::qWait(10);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(page->rebuildButton()->isEnabled());

    // A failing rebuild is shown; both buttons work again.
    page->rebuildButton()->click();
    page->confirmationDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return page->failureHeading()->isVisibleTo(page); }));
    EXPECT_EQ(page->failureHeading()->text(),
              QStringLiteral("The rebuild failed. The original data was left in place."));
    EXPECT_TRUE(page->failureText()->text().contains(
        QStringLiteral("App config changed while rebuilding its storage format")));
    EXPECT_TRUE(page->quitButton()->isEnabled());
    EXPECT_TRUE(page->rebuildButton()->isEnabled());
    EXPECT_EQ(test.deferredStartups, 0);

    // Trying again rebuilds the same format and the normal application takes over.
    page->rebuildButton()->click();
    page->confirmationDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return started.app() != nullptr && started.app()->isVisible(); }));
    EXPECT_EQ(started.app()->homePage(), MnemarkApp::HomePage::workspace);
    EXPECT_EQ(rebuilds, 2);
    // The error app stays in place and shows the application as its replacement, so it can still
    // be found.
    EXPECT_TRUE(started.find<StorageFormatVersionErrorApp>()->showsReplacement());
    EXPECT_TRUE(waitUntil([&] { return test.deferredStartups == 1; }));
    EXPECT_EQ(test.bootstrap->calls.count(QStringLiteral("rebuild appConfig")), 2);
}

TEST(MkAppStartSequence, QuitOnTheStandAloneFormatErrorEndsAtOnce)
{
    TestAppEnvironment test;
    test.bootstrap->unsupported = appConfigVersion5();
    StartedApp started(test);
    auto *page = started.find<StorageFormatVersionErrorPage>();
    ASSERT_NE(page, nullptr);
    page->quitButton()->click();
    // The quit has to be counted in quitApps and not in quitRestoredApps, since no application was
    // started.
    EXPECT_EQ(test.quitApps, 1);
    EXPECT_EQ(test.quitRestoredApps, 0);
}
