/*
 * Drives the bootstrap controller through its three jobs: moving older storage, loading the
 * start-up configuration, and rebuilding storage whose version is unsupported. A real start-up
 * store sits over a fake application configuration access, so files under a temporary folder and
 * flags on the fake decide what a load gives. The controller makes its own migration through a
 * factory, so the tests steer and watch it through a script object they share with it. An
 * unsupported version travels as an exception: loading raises it, and the same exception is then
 * handed back to the controller to choose what to rebuild.
 */
#include "startup/mk_app_bootstrap_controller.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "mk_fake_app_config_store_access.h"
#include "startup/mk_startup_config_store.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// A migration that answers as told and records what it was asked to do.
class ScriptedMigration : public MkLegacyStorageMigration
{
public:
    // Shared by the test and the migration, since the controller owns the migration object: the
    // test sets the two answers before a call and reads the log in `ran` afterwards.
    struct Script
    {
        bool needsMigration = false;
        bool requestedImport = false;
        QStringList ran;
    };

    explicit ScriptedMigration(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    QCoro::Task<bool> needsMigration() override { co_return m_script->needsMigration; }
    QCoro::Task<bool> hasRequestedReviewHistoryImport() override
    {
        co_return m_script->requestedImport;
    }
    QCoro::Task<void> migrateForCurrentRelease(bool skipReviewHistory) override
    {
        m_script->ran.append(skipReviewHistory ? QString::fromUtf8("migrate without history")
                                               : QString::fromUtf8("migrate"));
        co_return;
    }
    QCoro::Task<void> importRequestedReviewHistory() override
    {
        m_script->ran.append(QString::fromUtf8("import history"));
        co_return;
    }

private:
    std::shared_ptr<Script> m_script;
};

class MkAppBootstrapControllerTest : public testing::Test
{
protected:
    MkAppBootstrapControllerTest()
        : m_access(std::make_shared<MkFakeAppConfigStoreAccess>(
              m_root.filePath(QStringLiteral("app")), m_root.filePath(QStringLiteral("roaming")))),
          m_store(std::make_shared<MkStartupConfigStore>(m_access))
    {
    }

    MkAppBootstrapController controllerWith(std::shared_ptr<ScriptedMigration::Script> script)
    {
        // The factory captures the script by value and so keeps it alive. However many migrations
        // the controller makes, they all report to this one script.
        return MkAppBootstrapController(
            m_store, [script] { return std::make_unique<ScriptedMigration>(script); });
    }

    void writeStartupFile(const QByteArray &bytes)
    {
        // This must be the same folder that the constructor gives the fake as its user folder, or
        // the store would not find the file. The constructor does not create it, hence the mkpath
        // below.
        const QString folder = m_root.filePath(QStringLiteral("roaming"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("startup.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The order of these three matters: the constructor takes paths from the folder to build the
    // access, and builds the store from the access. Members are destroyed in reverse, so the
    // folder goes last.
    QTemporaryDir m_root;
    std::shared_ptr<MkFakeAppConfigStoreAccess> m_access;
    std::shared_ptr<MkStartupConfigStore> m_store;
};

TEST_F(MkAppBootstrapControllerTest, ARequestedHistoryImportNeedsTheMigrationScreen)
{
    struct Case
    {
        bool needsMigration;
        bool requestedImport;
        bool expected;
    };
    // Either answer alone is enough. The third case is the telling one: no migration is needed,
    // yet the requested import still gives true.
    for (const Case &testCase : {Case {false, false, false}, Case {true, false, true},
                                 Case {false, true, true}, Case {true, true, true}}) {
        auto script = std::make_shared<ScriptedMigration::Script>();
        script->needsMigration = testCase.needsMigration;
        script->requestedImport = testCase.requestedImport;
        auto controller = controllerWith(script);
        EXPECT_EQ(mkWaitFor(controller.needsStorageMigration()), testCase.expected);
    }
}

TEST_F(MkAppBootstrapControllerTest, MigratingMovesTheDataThenImportsTheHistory)
{
    auto script = std::make_shared<ScriptedMigration::Script>();
    auto controller = controllerWith(script);
    mkWaitFor(controller.migrateStorage());
    // Comparing the whole list checks the order as well as the steps. The entry "migrate" also
    // shows that skipReviewHistory was false, and both steps ran although the script's
    // needsMigration was left false.
    EXPECT_EQ(script->ran,
              (QStringList {QStringLiteral("migrate"), QStringLiteral("import history")}));
}

TEST_F(MkAppBootstrapControllerTest, WithoutAnEarlierReleaseNothingNeedsMigrating)
{
    // Built without a migration factory. The question then has to answer false, and
    // migrateStorage() has to finish quietly: an exception from it would fail the test.
    MkAppBootstrapController controller(m_store);
    EXPECT_FALSE(mkWaitFor(controller.needsStorageMigration()));
    mkWaitFor(controller.migrateStorage());
}

TEST_F(MkAppBootstrapControllerTest, LoadingPairsTheConfigurationWithItsStore)
{
    writeStartupFile(R"({"schemaVersion": 1, "onboardingVersion": 2, "themeMode": "black"})");
    MkAppBootstrapController controller(m_store);
    const MkAppBootstrapConfiguration loaded = mkWaitFor(controller.loadStartupConfiguration());
    EXPECT_EQ(loaded.config, MkStartupConfig(2, MkAppThemeMode::black));
    // Compares the pointers, so the result must carry the very store the controller was given and
    // not an equal copy.
    EXPECT_EQ(loaded.store, m_store);
}

TEST_F(MkAppBootstrapControllerTest, EveryLoadFailureButAnUnsupportedVersionGivesTheFallback)
{
    // Makes the fake's userConfigFile() throw MkFileSystemException. The controller answers with
    // version 1 and the light theme, so a failed load does not count as a first start, which would
    // be version 0.
    m_access->userFolderError = true;
    MkAppBootstrapController controller(m_store);
    EXPECT_EQ(mkWaitFor(controller.loadStartupConfiguration()).config,
              MkStartupConfig(1, MkAppThemeMode::light));

    // An error from outside the program's own hierarchy is no different.
    class ThrowingAccess : public MkFakeAppConfigStoreAccess
    {
    public:
        using MkFakeAppConfigStoreAccess::MkFakeAppConfigStoreAccess;
        QString appConfigFile() const override { throw std::runtime_error("no executable path"); }
    };
    auto throwing = std::make_shared<ThrowingAccess>(QString(), QString());
    MkAppBootstrapController other(std::make_shared<MkStartupConfigStore>(throwing));
    EXPECT_EQ(mkWaitFor(other.loadStartupConfiguration()).config,
              MkStartupConfig(1, MkAppThemeMode::light));
}

TEST_F(MkAppBootstrapControllerTest, AnUnsupportedVersionIsRaisedForTheRebuildOffer)
{
    writeStartupFile(R"({"schemaVersion": 2, "onboardingVersion": 1, "themeMode": "black"})");
    MkAppBootstrapController controller(m_store);
    // Keeps a copy of the exception beyond the catch block, because the rebuild further down needs
    // it. The ASSERT_TRUE guards the later dereferences.
    std::optional<MkUnsupportedStorageFormatVersionException> raised;
    try {
        mkWaitFor(controller.loadStartupConfiguration());
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        raised = error;
    }
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->format(), MkStorageFormat::startupConfig);

    // A value here means a backup was made. The rebuilt file keeps what could be read, version 1
    // and black, so the load that failed before now succeeds.
    EXPECT_TRUE(mkWaitFor(controller.rebuildUnsupportedVersion(*raised)).has_value());
    EXPECT_EQ(mkWaitFor(controller.loadStartupConfiguration()).config,
              MkStartupConfig(1, MkAppThemeMode::black));
}

TEST_F(MkAppBootstrapControllerTest, AnUnsupportedHistoryDatabaseMigratesWithoutTheHistory)
{
    // For this format the controller turns to the migration instead of the start-up store, and the
    // result is nullopt because no backup path comes out of it.
    const MkUnsupportedStorageFormatVersionException error(MkStorageFormat::searchIndex, 1);
    for (const bool needed : {true, false}) {
        auto script = std::make_shared<ScriptedMigration::Script>();
        script->needsMigration = needed;
        auto controller = controllerWith(script);
        EXPECT_EQ(mkWaitFor(controller.rebuildUnsupportedVersion(error)), std::nullopt);
        // The migration is asked first: with `needed` false nothing runs at all, and with it true
        // the single entry shows that skipReviewHistory was passed as true.
        EXPECT_EQ(script->ran, needed ? QStringList {QStringLiteral("migrate without history")}
                                      : QStringList {});
    }
}

TEST_F(MkAppBootstrapControllerTest, AnUnsupportedAppConfigIsRebuiltByItsStore)
{
    MkAppBootstrapController controller(m_store);
    // The fake answers with this fixed text, so getting it back shows that the controller passes
    // the result through. The single entry in rebuiltFormats shows that the call arrived once.
    EXPECT_EQ(mkWaitFor(controller.rebuildUnsupportedVersion(
                  MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 4))),
              std::optional(QStringLiteral("app-config-backup")));
    EXPECT_EQ(m_access->rebuiltFormats, QList {MkStorageFormat::appConfig});
}

} // namespace
