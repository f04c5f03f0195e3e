/*
 * Drives the application widget through start-up, storage format errors and onboarding, and counts
 * what reaches the test environment. Two completions carry the order: firstFrame lets the
 * workspace page initialise, and workspaceRestored is complete by the time the deferred start-up
 * is counted. A format error swaps the workspace for an error page, which stays until a rebuild
 * callback succeeds and a new workspace page starts over. The error page is also tested alone,
 * with hand-made rebuild callbacks.
 */
#include "ui/mk_app_test_environment.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_app_window.h"
#include "ui/app/mk_completion.h"
#include "ui/app/mk_mnemark_app.h"
#include "ui/storage_screens/mk_storage_format_version_error_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <QCoroTimer>

namespace {

// The normal application in a window, as the start-up sequence builds it, but with the
// first-frame and restore signals in the test's hands.
struct AppFixture
{
    // The default settings carry 1 and open the workspace; the onboarding test passes 0 and lands
    // on HomePage::onboarding. The environment must outlive the fixture, so tests declare it
    // first: locals are destroyed in reverse order.
    explicit AppFixture(TestAppEnvironment &test, MkStartupSettings settings = {1, MkAppThemeMode::light})
    {
        MkAppBootstrapResult configuration{settings, test.bootstrap->store};
        app = mkCreateMnemarkApp(test.environment, std::nullopt, configuration, firstFrame,
                                 workspaceRestored, &window);
        window.setApp(app);
        mkScheduleNormalStartupAfterWorkspaceRestore(test.environment, configuration, firstFrame,
                                                     workspaceRestored);
        window.show();
        // ASSERT_TRUE contains a return that a constructor does not accept, so an unexposed window
        // is recorded as a failure here and the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    MkAppWindow window;
    std::shared_ptr<MkCompletion> firstFrame = std::make_shared<MkCompletion>();
    std::shared_ptr<MkCompletion> workspaceRestored = std::make_shared<MkCompletion>();
    MnemarkApp *app = nullptr;
};

MkUnsupportedStorageFormatVersionException unsupported(MkStorageFormat format, qint64 version)
{
    return MkUnsupportedStorageFormatVersionException(format, version);
}

// The counter is captured as a pointer and must outlive the callback, while the backup is copied.
// Calling the result adds one to the counter and yields that backup.
MkStorageRebuild rebuildGiving(int *calls, std::optional<QString> backup)
{
    return [calls, backup]() -> QCoro::Task<std::optional<QString>> {
        ++*calls;
        co_return backup;
    };
}

} // namespace

TEST(MnemarkApp, TheWorkspacePageInitialisesOnlyAfterTheFirstFrame)
{
    TestAppEnvironment test;
    AppFixture f(test);
    // Gives a page that starts too early time to do so; without the wait, the zero below could
    // merely mean that the event loop had not run yet.
    QTest::qWait(50);
    EXPECT_FALSE(f.app->workspaceRestored());
    EXPECT_EQ(test.deferredStartups, 0);
    f.firstFrame->complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.deferredStartups == 1; }, 2000));
    EXPECT_TRUE(f.workspaceRestored->isCompleted());
}

TEST(MnemarkApp, AStorageFormatErrorReplacesTheWorkspaceAndTheFirstReportStays)
{
    TestAppEnvironment test;
    AppFixture f(test);
    // QPointer turns null when the widget is destroyed, so the test can see the page disappear
    // without touching a dead object.
    QPointer<QWidget> workspacePage = f.app->content();
    int firstRebuilds = 0;
    int secondRebuilds = 0;
    // The two reports differ in format, version and callback, so the result tells which one was
    // kept: the first gives firstRebuilds 1 and "/a.bak", the second would give secondRebuilds 1
    // and no backup.
    f.app->showStorageFormatError(unsupported(MkStorageFormat::appConfig, 4),
                                  rebuildGiving(&firstRebuilds, QStringLiteral("/a.bak")));
    f.app->showStorageFormatError(unsupported(MkStorageFormat::cloudWorkspaceRegistry, 9),
                                  rebuildGiving(&secondRebuilds, std::nullopt));
    EXPECT_EQ(f.app->homePage(), MnemarkApp::HomePage::storageFormatError);
    // qWait also handles deferred deletions, so a page released with deleteLater is gone by the
    // next check.
    QTest::qWait(10);
    EXPECT_TRUE(workspacePage.isNull()); // removed from the interface

    // The error stays until a rebuild succeeds; nothing deferred starts meanwhile.
    f.firstFrame->complete();
    QTest::qWait(50);
    EXPECT_EQ(test.deferredStartups, 0);

    // firstFrame is already complete here, and a completion also serves late listeners, so the
    // page built after this rebuild can restore without another signal.
    const std::optional<QString> backup = mkWaitFor(f.app->rebuildStorageFormat());
    EXPECT_EQ(backup, std::optional<QString>(QStringLiteral("/a.bak")));
    EXPECT_EQ(firstRebuilds, 1);
    EXPECT_EQ(secondRebuilds, 0);
    EXPECT_EQ(f.app->homePage(), MnemarkApp::HomePage::workspace);
    // A new workspace page starts over and restores.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.deferredStartups == 1; }, 2000));

    // With nothing to rebuild any more, a rebuild is a state error.
    EXPECT_THROW(mkWaitFor(f.app->rebuildStorageFormat()), MkStateException);
}

TEST(MnemarkApp, AFailedRebuildKeepsTheErrorShown)
{
    TestAppEnvironment test;
    AppFixture f(test);
    f.app->showStorageFormatError(unsupported(MkStorageFormat::appConfig, 4),
                                  []() -> QCoro::Task<std::optional<QString>> {
                                      throw MkFileSystemException(QString::fromUtf8("changed"),
                                                                  QString::fromUtf8("/c"), {});
                                      // Never reached, but it makes the lambda a coroutine: the
                                      // exception above is then stored in the task and surfaces
                                      // when that is awaited, instead of escaping from the call.
                                      co_return std::nullopt;
                                  });
    // The rebuild's exception passes through rebuildStorageFormat to its caller unchanged in type.
    EXPECT_THROW(mkWaitFor(f.app->rebuildStorageFormat()), MkFileSystemException);
    EXPECT_EQ(f.app->homePage(), MnemarkApp::HomePage::storageFormatError);
}

// One button has two outcomes. Without a restore the click takes quitApps from 0 to 1; after one
// it is quitRestoredApps that reaches 1. The other counter must stay at 0.
TEST(MnemarkApp, TheErrorPageQuitsTheRestoredWayOnlyAfterARestore)
{
    struct Case
    {
        const char *name;
        bool restoreFirst;
        int quitApps;
        int quitRestoredApps;
    };
    for (const Case &c : {Case{"before a restore", false, 1, 0}, Case{"after a restore", true, 0, 1}}) {
        SCOPED_TRACE(c.name);
        // A new environment for each case starts both quit counters at 0 again.
        TestAppEnvironment test;
        AppFixture f(test);
        if (c.restoreFirst) {
            f.firstFrame->complete();
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->workspaceRestored(); }, 2000));
        }
        int rebuilds = 0;
        f.app->showStorageFormatError(unsupported(MkStorageFormat::appConfig, 4),
                                      rebuildGiving(&rebuilds, std::nullopt));
        auto *page = f.window.findChild<StorageFormatVersionErrorPage *>();
        ASSERT_NE(page, nullptr);
        page->quitButton()->click();
        EXPECT_EQ(test.quitApps, c.quitApps);
        EXPECT_EQ(test.quitRestoredApps, c.quitRestoredApps);
    }
}

TEST(StorageFormatVersionErrorPage, ConfirmationTextFollowsTheFormat)
{
    for (MkStorageFormat format : {MkStorageFormat::appConfig, MkStorageFormat::startupConfig,
                                   MkStorageFormat::cloudWorkspaceRegistry,
                                   MkStorageFormat::searchIndex}) {
        SCOPED_TRACE(mkStorageFormatName(format).toStdString());
        int rebuilds = 0;
        // The {} is an empty std::optional, so this rebuild would report no backup at all.
        StorageFormatVersionErrorPage page(unsupported(format, 7), rebuildGiving(&rebuilds, {}),
                                           [] {});
        page.show();
        page.rebuildButton()->click();
        // Has to be an ASSERT, because the loop below dereferences the dialog.
        ASSERT_NE(page.confirmationDialog(), nullptr);
        QStringList texts;
        for (QLabel *label : page.confirmationDialog()->findChildren<QLabel *>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains(StorageFormatVersionErrorPage::confirmationText(format)));
        // Dismissing the dialog counts as no.
        page.confirmationDialog()->reject();
        // Lets the event loop deliver the dismissal, so a rebuild wrongly started by it would be
        // counted before the check.
        QTest::qWait(5);
        EXPECT_EQ(rebuilds, 0);
    }
    EXPECT_TRUE(StorageFormatVersionErrorPage::confirmationText(MkStorageFormat::appConfig)
                    .startsWith(QStringLiteral("Mnemark will preserve the incompatible configuration")));
}

TEST(StorageFormatVersionErrorPage, WhileARebuildRunsBothButtonsAreDisabled)
{
    // The rebuild polls this flag about every 5 ms, which holds the page in its busy state until
    // the test has looked at the buttons.
    bool release = false;
    StorageFormatVersionErrorPage page(
        unsupported(MkStorageFormat::startupConfig, 2),
        [&release]() -> QCoro::Task<std::optional<QString>> {
            // The captures of a coroutine lambda live in the lambda object and not in the
            // coroutine frame, so the callable must stay alive until this loop ends.
            while (!release) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            }
            co_return std::nullopt;
        },
        [] {});
    page.show();
    page.rebuildButton()->click();
    // The first click merely opens the dialog; confirming here is what starts the rebuild.
    page.confirmationDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isBusy(); }, 1000));
    EXPECT_FALSE(page.quitButton()->isEnabled());
    EXPECT_FALSE(page.rebuildButton()->isEnabled());
    EXPECT_TRUE(page.rebuildButton()->text().isEmpty()); // the indicator stands in for the label
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isBusy(); }, 1000));
    EXPECT_TRUE(page.quitButton()->isEnabled());
    EXPECT_EQ(page.rebuildButton()->text(), QStringLiteral("Back up and rebuild"));
    // isVisibleTo looks at the hidden state below the page, so the answer does not depend on the
    // page itself being on screen.
    EXPECT_FALSE(page.failureHeading()->isVisibleTo(&page));
}

TEST(MnemarkApp, FinishingWithFileAccessAsksForItAndCompletesEvenWhenRefused)
{
    TestAppEnvironment test;
    int requests = 0;
    // Both callbacks are set before the fixture exists, because its constructor hands the
    // environment to the app.
    test.environment.canRequestBroadAccess = [] { return true; };
    test.environment.requestBroadAccess = [&requests]() -> QCoro::Task<bool> {
        ++requests;
        throw MkStateException(QString::fromUtf8("Permission service unavailable"));
        co_return false;
    };
    AppFixture f(test, {0, MkAppThemeMode::light});
    ASSERT_EQ(f.app->homePage(), MnemarkApp::HomePage::onboarding);
    // The request throws, yet mkWaitFor returns normally: completeOnboarding absorbs the failure
    // and still moves on to the workspace.
    mkWaitFor(f.app->completeOnboarding(true));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(f.app->homePage(), MnemarkApp::HomePage::workspace);
    EXPECT_EQ(test.bootstrap->store->calls.value(0), QStringLiteral("markOnboardingCompleted"));
    // The plain completions never ask.
    TestAppEnvironment other;
    // The copied callback still counts into the same requests variable, so a total that stays at 1
    // proves that the second app made no request.
    other.environment.requestBroadAccess = test.environment.requestBroadAccess;
    AppFixture g(other, {0, MkAppThemeMode::light});
    mkWaitFor(g.app->completeOnboarding());
    EXPECT_EQ(requests, 1);
}
