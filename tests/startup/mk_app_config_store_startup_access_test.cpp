/*
 * Checks that the start-up store works with the real application configuration store, joined by
 * the start-up access adapter, where other tests use a fake. Both stores work on real files in two
 * temporary folders, one standing for the executable's folder and one for the user's. The tests
 * write files first, then make a store or controller, and compare the bytes left on disk.
 */
#include "startup/mk_app_config_store_startup_access.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "startup/mk_app_bootstrap_controller.h"
#include "startup/mk_startup_config_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The start-up store over the program's real application configuration store.
class MkAppConfigStoreStartupAccessTest : public testing::Test
{
protected:
    MkAppConfigStoreStartupAccessTest()
        : m_executableFolder(m_root.filePath(QStringLiteral("app"))),
          m_userFolder(m_root.filePath(QStringLiteral("roaming")))
    {
        // Both folders are made here because write() below opens its file without creating the
        // parent folder.
        QDir().mkpath(m_executableFolder);
        QDir().mkpath(m_userFolder);
    }

    std::shared_ptr<MkStartupConfigStore> makeStore() const
    {
        // Fixed locations point the real store at the test folders, so the machine's own
        // configuration plays no part.
        auto appConfigStore = std::make_shared<MkAppConfigStore>(
            MkAppConfigLocations::fixed(m_executableFolder, m_userFolder));
        return std::make_shared<MkStartupConfigStore>(
            std::make_shared<MkAppConfigStoreStartupAccess>(appConfigStore));
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A file that is missing or cannot be opened reads as empty bytes, so a comparison with
        // expected text also fails when the file was not written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_root;
    QString m_executableFolder;
    QString m_userFolder;
};

TEST_F(MkAppConfigStoreStartupAccessTest, PortableModeFollowsTheAppConfigStoresExecutableFolder)
{
    // This file beside the executable is what selects portable mode. The user folder's start-up
    // file disagrees on both values, 0 and light, so reading the wrong one would show.
    write(QDir(m_executableFolder).filePath(QStringLiteral("mnemark.config.json")),
          R"({"schemaVersion": 3, "themeMode": "black"})");
    const QString roamingStartup = QDir(m_userFolder).filePath(QStringLiteral("startup.json"));
    write(roamingStartup, R"({"schemaVersion": 1, "onboardingVersion": 0, "themeMode": "light"})");

    auto store = makeStore();
    // No portable start-up file exists yet. The theme therefore comes from the portable
    // application configuration, and the version is 1 because an existing configuration means an
    // earlier installation.
    EXPECT_EQ(mkWaitFor(store->load()), MkStartupConfig(1, MkAppThemeMode::black));
    mkWaitFor(store->setThemeMode(MkAppThemeMode::system));
    // The change goes to the portable start-up file, while the one in the user folder keeps its
    // bytes.
    EXPECT_EQ(read(QDir(m_executableFolder).filePath(QStringLiteral("mnemark.startup.json"))),
              mkJsonDump(MkStartupConfig(1, MkAppThemeMode::system).toJson()));
    EXPECT_EQ(read(roamingStartup),
              QByteArray(R"({"schemaVersion": 1, "onboardingVersion": 0, "themeMode": "light"})"));
}

TEST_F(MkAppConfigStoreStartupAccessTest, AnUnsupportedAppConfigStopsStartUpUntilItsStoreRebuildsIt)
{
    const QString userConfig = QDir(m_userFolder).filePath(QStringLiteral("config.json"));
    // There is no start-up file, so the load has to read this one, and its version 9 stops the
    // load instead of leading to a fallback.
    write(userConfig, R"({"schemaVersion": 9, "themeMode": "black"})");
    MkAppBootstrapController controller(makeStore());

    std::optional<MkUnsupportedStorageFormatVersionException> raised;
    try {
        mkWaitFor(controller.loadStartupConfiguration());
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        raised = error;
    }
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->format(), MkStorageFormat::appConfig);

    const std::optional<QString> backup = mkWaitFor(controller.rebuildUnsupportedVersion(*raised));
    ASSERT_TRUE(backup.has_value());
    // The backup's name carries the version found in the file, here 9.
    EXPECT_TRUE(
        QFileInfo(*backup).fileName().startsWith(QStringLiteral("config.json.unsupported-v9.")));
    // The rebuilt configuration kept its black theme. There is still no start-up file, so version
    // 1 again follows from the application configuration being there.
    EXPECT_EQ(mkWaitFor(controller.loadStartupConfiguration()).config,
              MkStartupConfig(1, MkAppThemeMode::black));
}

} // namespace
