/*
 * Runs the whole application start over real configuration files in temporary folders and checks
 * both the page that appears and the bytes left on disk. One test begins with an earlier release's
 * data, one with a configuration of an unsupported version and one with no files at all. Each
 * hands its own bootstrap to the test environment, calls mkRunApp on a window and then works with
 * the pages found in that window. Much of the work goes on after a click or a call returns, so
 * results are polled for before files are read.
 */
#include "mk_app_test_environment.h"

#include "config/mk_app_config_locations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_json.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_app_window.h"
#include "ui/app/mk_mnemark_app.h"
#include "ui/app/mk_startup_bootstrap_adapter.h"
#include "ui/storage_screens/mk_storage_format_version_error_page.h"
#include "ui/storage_screens/mk_storage_migration_progress_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content; the folder has to exist already. The file is closed on return, so
// the application reads complete bytes. The assertion leaves only this helper, not the test that
// called it.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The real start-up and application configuration stores over a temporary user folder (and an
// executable folder without a portable file).
struct StorageFixture
{
    StorageFixture()
    {
        QDir().mkpath(userFolder());
        QDir().mkpath(executableFolder());
        // Each call builds a new bootstrap over the same two folders. The callback captures this,
        // so the fixture has to stay in place and outlive the start-up that uses it.
        test.environment.createBootstrap = [this] {
            return mkCreateAppBootstrap(
                MkAppConfigLocations::fixed(executableFolder(), userFolder()));
        };
    }

    QString userFolder() const { return root.path() + QStringLiteral("/roaming"); }
    QString executableFolder() const { return root.path() + QStringLiteral("/program"); }
    QString configFile() const { return userFolder() + QStringLiteral("/config.json"); }
    QString startupFile() const { return userFolder() + QStringLiteral("/startup.json"); }

    // Returns bare file names without their folder, so a caller has to put userFolder() in front
    // to read one.
    QStringList backups() const
    {
        return QDir(userFolder()).entryList({QStringLiteral("config.json.unsupported-*")},
                                            QDir::Files);
    }

    // Declared before the environment, so the folder is removed only after the environment is
    // gone.
    QTemporaryDir root;
    TestAppEnvironment test;
};

// The real bootstrap; while the migration runs it notes what the window shows.
class ObservedBootstrap final : public MkAppBootstrap
{
public:
    // Takes the address of the caller's window pointer because the bootstrap is built before the
    // window. The pointer may be null until then, but the variable has to outlive this object.
    ObservedBootstrap(std::shared_ptr<MkAppBootstrap> real, const QWidget *const *window)
        : m_real(std::move(real)), m_window(window)
    {
    }

    QStringList textsDuringMigration;

    QCoro::Task<bool> needsStorageMigration() override
    {
        co_return co_await m_real->needsStorageMigration();
    }
    QCoro::Task<void> migrateStorage() override
    {
        // The labels are read before the real migration is awaited, so they are what the window
        // holds as the migration begins. Without a window or a progress page nothing is noted and
        // the migration still runs.
        if (*m_window) {
            if (auto *progress = (*m_window)->findChild<StorageMigrationProgressApp *>()) {
                for (const QLabel *label : progress->findChildren<QLabel *>()) {
                    textsDuringMigration << label->text();
                }
            }
        }
        co_await m_real->migrateStorage();
    }
    QCoro::Task<MkAppBootstrapResult> loadStartupConfiguration() override
    {
        co_return co_await m_real->loadStartupConfiguration();
    }
    // The exception is taken by value, so the coroutine keeps its own copy while it is suspended.
    QCoro::Task<std::optional<QString>> rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException exception) override
    {
        co_return co_await m_real->rebuildUnsupportedVersion(exception);
    }

private:
    std::shared_ptr<MkAppBootstrap> m_real;
    const QWidget *const *m_window;
};

} // namespace

TEST(MkAppStartStorage, AnEarlierWindowsReleasesDataIsMigratedBeforeTheWorkspace)
{
    QTemporaryDir root;
    const QString roaming = root.path() + QStringLiteral("/AppData/Roaming");
    const QString local = root.path() + QStringLiteral("/AppData/Local");
    const QString program = root.path() + QStringLiteral("/program");
    QDir().mkpath(local);
    QDir().mkpath(program);
    QDir().mkpath(roaming + QStringLiteral("/Mnemark"));
    // The only file of the earlier release here. Its black theme differs from a fresh start's
    // light one, so the theme shown later proves that this file was used.
    write(roaming + QStringLiteral("/Mnemark/startup.json"),
          "{\"schemaVersion\":1,\"onboardingVersion\":1,\"themeMode\":\"black\"}\n");
    // Stands in for the system's variables, so the old and new folders both lie below the
    // temporary root. Any other name counts as unset.
    const MkAppStoragePaths::Environment environment =
        [&](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("APPDATA")) {
            return roaming;
        }
        if (name == QLatin1String("LOCALAPPDATA")) {
            return local;
        }
        return std::nullopt;
    };
    // Stays null until the window exists; the bootstrap reads it only when the migration runs.
    const QWidget *windowSeen = nullptr;
    auto observed = std::make_shared<ObservedBootstrap>(
        mkCreateAppBootstrap(
            MkAppConfigLocations::fixed(program, roaming + QStringLiteral("/tervolk/Mnemark")),
            environment),
        &windowSeen);
    TestAppEnvironment test;
    test.environment.createBootstrap = [observed] { return observed; };

    MkAppWindow window;
    windowSeen = &window;
    mkWaitFor(mkRunApp(&window, {QStringLiteral("mnemark")}, test.environment));
    // The page is looked up again on each poll, since the application widget may not be there yet
    // when polling starts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *app = window.findChild<MnemarkApp *>();
            return app != nullptr && app->homePage() == MnemarkApp::HomePage::workspace;
        },
        5000));
    EXPECT_TRUE(observed->textsDuringMigration.contains(
        QStringLiteral("Preparing Mnemark storage...")));
    EXPECT_EQ(window.findChild<MnemarkApp *>()->appThemeMode(), MkAppThemeMode::black);
    // The file has to be carried over byte for byte, not parsed and written anew.
    EXPECT_EQ(readAll(roaming + QStringLiteral("/tervolk/Mnemark/startup.json")),
              readAll(roaming + QStringLiteral("/Mnemark/startup.json")));
    // The marker that records a finished migration lies in the local folder, not beside the
    // roaming settings.
    EXPECT_TRUE(QFileInfo::exists(
        local + QStringLiteral("/tervolk/Mnemark/.legacy-storage-migration-complete")));
}

TEST(MkAppStartStorage, AnUnsupportedConfigBeforeTheFirstFrameIsBackedUpAndRebuilt)
{
    StorageFixture f;
    // Version 99 is not supported, and the unknown field and odd spacing make it visible if the
    // backup were anything but an exact copy.
    const QByteArray original =
        "{\n  \"schemaVersion\": 99,\n  \"themeMode\": \"black\",\n  \"futureField\": true\n}\n";
    write(f.configFile(), original);

    MkAppWindow window;
    mkWaitFor(mkRunApp(&window, {QStringLiteral("mnemark")}, f.test.environment));
    auto *page = window.findChild<StorageFormatVersionErrorPage *>();
    ASSERT_NE(page, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool headingShown = false;
    // The heading is found by its text among all labels, so the test does not depend on their
    // order.
    for (QLabel *label : page->findChildren<QLabel *>()) {
        headingShown |= label->text() == QStringLiteral("Unsupported Mnemark data version");
    }
    EXPECT_TRUE(headingShown);

    page->rebuildButton()->click();
    ASSERT_NE(page->confirmationDialog(), nullptr);
    EXPECT_EQ(page->confirmationDialog()->windowTitle(), QStringLiteral("Back up and rebuild?"));
    bool appConfigText = false;
    for (QLabel *label : page->confirmationDialog()->findChildren<QLabel *>()) {
        appConfigText |= label->text()
            == StorageFormatVersionErrorPage::confirmationText(MkStorageFormat::appConfig);
    }
    EXPECT_TRUE(appConfigText);
    page->confirmationDialog()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();

    // After the rebuild the same window goes on to the workspace by itself; the test does not call
    // mkRunApp again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *app = window.findChild<MnemarkApp *>();
            return app != nullptr && app->isVisible()
                && app->homePage() == MnemarkApp::HomePage::workspace;
        },
        5000));
    // The old bytes are kept beside the file under the backup's name.
    const QStringList backups = f.backups();
    ASSERT_EQ(backups.size(), 1);
    // The name carries the old version, the process id and a number. For process 4711 a match
    // would be config.json.unsupported-v99.4711_12.bak.
    const QRegularExpression name(QStringLiteral("^config\\.json\\.unsupported-v99\\.%1_\\d+\\.bak$")
                                      .arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(name.match(backups.first()).hasMatch()) << backups.first().toStdString();
    EXPECT_EQ(readAll(f.userFolder() + u'/' + backups.first()), original);
    // The file itself is readable again, in the current version.
    const MkJson rebuilt = mkJsonParse(QString::fromUtf8(readAll(f.configFile())));
    // The new file carries version 3 in place of 99.
    EXPECT_EQ(mkJsonInteger(rebuilt, "schemaVersion"), std::optional<qint64>(3));
    // The deferred start-up work has to run exactly once, although the start was interrupted by
    // the error page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.test.deferredStartups == 1; }, 2000));
}

TEST(MkAppStartStorage, AFreshMachineStartsWithTheOnboardingAndRecordsItsCompletion)
{
    // The fixture creates only the folders, so neither configuration file exists when the
    // application starts.
    StorageFixture f;
    MkAppWindow window;
    mkWaitFor(mkRunApp(&window, {QStringLiteral("mnemark")}, f.test.environment));
    auto *app = window.findChild<MnemarkApp *>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->homePage(), MnemarkApp::HomePage::onboarding);
    EXPECT_EQ(app->appThemeMode(), MkAppThemeMode::light);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.findChild<MkPlaceholderOnboardingPage *>()->finishButton()->click();
    // The deferred work begins only after the onboarding is finished, so its count also tells when
    // the page has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.test.deferredStartups == 1; }, 5000));
    EXPECT_EQ(app->homePage(), MnemarkApp::HomePage::workspace);
    const MkJson startup = mkJsonParse(QString::fromUtf8(readAll(f.startupFile())));
    EXPECT_EQ(mkJsonInteger(startup, "onboardingVersion"), std::optional<qint64>(1));

    // A new theme mode is written; the same one again writes nothing.
    app->setAppThemeMode(MkAppThemeMode::black);
    // The mode is saved in the background, so the file is polled until the new value is in it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readAll(f.startupFile()).contains("\"black\""); }, 5000));
    // The time is kept as well as the bytes, because writing the same content again would leave
    // the bytes equal. The first pause sets a later write apart from this time, and the second
    // gives such a write a chance to happen.
    const QDateTime written = QFileInfo(f.startupFile()).lastModified();
    const QByteArray bytes = readAll(f.startupFile());
    QTest::qWait(20);
    app->setAppThemeMode(MkAppThemeMode::black);
    QTest::qWait(50);
    EXPECT_EQ(readAll(f.startupFile()), bytes);
    EXPECT_EQ(QFileInfo(f.startupFile()).lastModified(), written);
}
