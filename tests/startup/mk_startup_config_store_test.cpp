/*
 * Tests the start-up store against real files in a temporary folder, with a fake access supplying
 * the locations and reading the application configuration's theme. A load prefers the start-up
 * file, turns to the application configuration for what is missing or unreadable, and raises an
 * exception for an unsupported version. Writes load first, check that the file has not changed
 * since, and start over a limited number of times if it has. The fake's onThemeRead hook lets a
 * test change the file inside that gap. Most checks compare exact bytes, so an unwanted rewrite
 * shows up as well as a wrong value.
 */
#include "startup/mk_startup_config_store.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "mk_fake_app_config_store_access.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MkStartupConfigStoreTest : public testing::Test
{
protected:
    MkStartupConfigStoreTest()
        : m_executableFolder(m_root.filePath(QStringLiteral("app"))),
          m_userFolder(m_root.filePath(QStringLiteral("roaming"))),
          m_access(std::make_shared<MkFakeAppConfigStoreAccess>(m_executableFolder, m_userFolder))
    {
        // The user folder is left missing. A test that sets a theme before any file exists
        // therefore also needs the store to create that folder.
        QDir().mkpath(m_executableFolder);
    }

    // Each call gives a new store over the same access, so what carries over between two stores is
    // the files and the state of the fake.
    std::unique_ptr<MkStartupConfigStore> makeStore()
    {
        return std::make_unique<MkStartupConfigStore>(m_access);
    }

    QString userFile(const char *name) const
    {
        return QDir(m_userFolder).filePath(QString::fromUtf8(name));
    }
    QString startupFile() const { return userFile("startup.json"); }
    QString normalFile() const { return userFile("config.json"); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        // Creates the parent folder first, since the constructor does not make the user folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        // A missing file reads as empty bytes, which differs from each text the tests expect.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray text(qint64 onboardingVersion, MkAppThemeMode theme)
    {
        // Gives the bytes the store should write, produced by the same serialisation, so tests can
        // compare whole files.
        return mkJsonDump(MkStartupConfig(onboardingVersion, theme).toJson());
    }

    // The initialisers depend on this order: the paths come from m_root, and m_access is built
    // from both paths.
    QTemporaryDir m_root;
    QString m_executableFolder;
    QString m_userFolder;
    std::shared_ptr<MkFakeAppConfigStoreAccess> m_access;
};

TEST_F(MkStartupConfigStoreTest, WithoutAnyFileTheOnboardingShowsInTheLightTheme)
{
    // Version 0 means that the onboarding has not been completed. Loading must also leave no file
    // behind, which the next check covers.
    EXPECT_EQ(mkWaitFor(makeStore()->load()), MkStartupConfig(0, MkAppThemeMode::light));
    EXPECT_FALSE(QFileInfo::exists(startupFile()));
}

TEST_F(MkStartupConfigStoreTest,
       AnInstallationWithOnlyTheAppConfigSkipsTheOnboardingAndKeepsItsTheme)
{
    write(normalFile(), R"({"schemaVersion": 3, "themeMode": "black"})");
    auto store = makeStore();
    const MkStartupConfig loaded = mkWaitFor(store->load());
    // The file says nothing about onboarding. Its existence alone marks an earlier installation,
    // which gives version 1.
    EXPECT_EQ(loaded, MkStartupConfig(1, MkAppThemeMode::black));

    // Loading only works the values out; this separate call puts them into the start-up file.
    mkWaitFor(store->persistMigration(loaded));
    EXPECT_EQ(read(startupFile()), text(1, MkAppThemeMode::black));
}

TEST_F(MkStartupConfigStoreTest, AnUnreadableAppConfigGivesTheSystemTheme)
{
    // The first content is broken JSON, the second is valid JSON but not an object. In both cases
    // the file exists, so the onboarding still counts as done, and the theme becomes system
    // instead of the light used when there is no file.
    for (const QByteArray &content : {QByteArray("{"), QByteArray("[1]")}) {
        write(normalFile(), content);
        EXPECT_EQ(mkWaitFor(makeStore()->load()), MkStartupConfig(1, MkAppThemeMode::system));
    }
}

TEST_F(MkStartupConfigStoreTest, AStartupFileWithoutThemeTakesTheAppConfigThemeAndIsCompletedOnce)
{
    // Each file supplies one half of the result: the start-up file gives version 3 and the
    // application configuration gives black.
    write(normalFile(), R"({"themeMode": "black"})");
    write(startupFile(), R"({"schemaVersion": 1, "onboardingVersion": 3})");
    auto store = makeStore();
    EXPECT_EQ(mkWaitFor(store->load()), MkStartupConfig(3, MkAppThemeMode::black));

    // A lower onboarding version given by the caller never lowers the stored one.
    mkWaitFor(store->persistMigration(MkStartupConfig(1, MkAppThemeMode::black)));
    EXPECT_EQ(read(startupFile()), text(3, MkAppThemeMode::black));

    // Once the file holds a theme, the migration writes nothing more.
    mkWaitFor(store->persistMigration(MkStartupConfig(5, MkAppThemeMode::system)));
    EXPECT_EQ(read(startupFile()), text(3, MkAppThemeMode::black));
}

TEST_F(MkStartupConfigStoreTest, AnInvalidStartupFileFallsBackToTheAppConfig)
{
    write(normalFile(), R"({"themeMode": "black"})");
    // Four ways to be invalid: a version given as text, a negative onboarding version, an array at
    // the top, and bytes that are not UTF-8. The first two hold a readable light theme, yet black
    // is expected, so one bad value discards the whole file.
    for (const QByteArray &content :
         {QByteArray(R"({"schemaVersion": "1", "onboardingVersion": 0, "themeMode": "light"})"),
          QByteArray(R"({"onboardingVersion": -2, "themeMode": "light"})"), QByteArray("[]"),
          QByteArray("\xff\xfe{}")}) {
        SCOPED_TRACE(content.toStdString());
        write(startupFile(), content);
        EXPECT_EQ(mkWaitFor(makeStore()->load()), MkStartupConfig(1, MkAppThemeMode::black));
    }
}

TEST_F(MkStartupConfigStoreTest, SettingTheThemeKeepsTheOnboardingAndSkipsAnUnneededWrite)
{
    auto store = makeStore();
    // With no file present, setting the theme creates one with version 0, so choosing a theme does
    // not count as finishing the onboarding.
    mkWaitFor(store->setThemeMode(MkAppThemeMode::black));
    EXPECT_EQ(read(startupFile()), text(0, MkAppThemeMode::black));

    // A file written by hand that already holds the theme is left as it is.
    const QByteArray compact = R"({"schemaVersion":1,"onboardingVersion":1,"themeMode":"black"})";
    write(startupFile(), compact);
    mkWaitFor(store->setThemeMode(MkAppThemeMode::black));
    EXPECT_EQ(read(startupFile()), compact);

    // Now the theme really differs, so the file is rewritten, and the onboarding version 1 found
    // in it is kept.
    mkWaitFor(store->setThemeMode(MkAppThemeMode::system));
    EXPECT_EQ(read(startupFile()), text(1, MkAppThemeMode::system));
}

TEST_F(MkStartupConfigStoreTest, CompletingTheOnboardingNeverLowersAHigherVersion)
{
    auto store = makeStore();
    // Starting from nothing, completion stores version 1 together with the default light theme.
    mkWaitFor(store->markOnboardingCompleted());
    EXPECT_EQ(read(startupFile()), text(1, MkAppThemeMode::light));

    // Version 3 is above the 1 that completion would store, so the file has to stay at 3.
    write(startupFile(), text(3, MkAppThemeMode::black));
    mkWaitFor(store->markOnboardingCompleted());
    EXPECT_EQ(read(startupFile()), text(3, MkAppThemeMode::black));
}

TEST_F(MkStartupConfigStoreTest, WritesStartOverWhenAnotherWriterGotThereFirst)
{
    // Another process raises the onboarding version between each load and the write's check.
    write(normalFile(), R"({"themeMode": "light"})");
    // Leaving out the theme is what makes the interference work: each load must then ask the
    // application configuration for it, which fires onThemeRead after the start-up file has been
    // read and before the write.
    write(startupFile(), R"({"schemaVersion": 1, "onboardingVersion": 1})");
    int interferences = 0;
    int limit = 1;
    // The limit decides how many attempts are disturbed. With 1, the first attempt finds version 2
    // where it had loaded 1 and is refused; the second loads 2 undisturbed and writes it with the
    // black theme.
    m_access->onThemeRead = [&] {
        if (interferences < limit) {
            ++interferences;
            write(startupFile(), QByteArray(R"({"schemaVersion": 1, "onboardingVersion": )")
                                     + QByteArray::number(1 + interferences) + "}");
        }
    };
    auto store = makeStore();
    mkWaitFor(store->setThemeMode(MkAppThemeMode::black));
    EXPECT_EQ(interferences, 1);
    EXPECT_EQ(read(startupFile()), text(2, MkAppThemeMode::black));

    struct Case
    {
        const char *name;
        // Holds the operation under test, so that both go through the same sequence of refused
        // writes. It is separate from the fixture's own write(), which prepares the files.
        std::function<QCoro::Task<void>(MkStartupConfigStore &)> write;
        const char *message;
    };
    const Case cases[] = {
        {"Theme",
         [](MkStartupConfigStore &target) { return target.setThemeMode(MkAppThemeMode::black); },
         "Startup config changed while updating the theme"},
        {"Onboarding",
         [](MkStartupConfigStore &target) { return target.markOnboardingCompleted(); },
         "Startup config changed while completing onboarding"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        write(startupFile(), R"({"schemaVersion": 1, "onboardingVersion": 1})");
        interferences = 0;
        // Far above the number of attempts, so each attempt is disturbed and it is the store's own
        // limit that ends the loop.
        limit = 100;
        auto refusedStore = makeStore();
        try {
            mkWaitFor(testCase.write(*refusedStore));
            // Reached only when the operation returns normally, which would mean that a disturbed
            // write went through.
            ADD_FAILURE() << "three refused writes should fail";
        } catch (const MkFileSystemException &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message));
            EXPECT_EQ(error.path(), startupFile());
        }
        // The hook fires once per attempt, so the count equals the attempts made. Three
        // interferences take the version from 1 through 2 and 3 to 4, the value expected in the
        // file below.
        EXPECT_EQ(interferences, MkStartupConfigStore::kMaxWriteAttempts);
        // The other writer's file is what stays.
        EXPECT_EQ(read(startupFile()),
                  QByteArray(R"({"schemaVersion": 1, "onboardingVersion": 4})"));
    }
}

TEST_F(MkStartupConfigStoreTest, AnUnsupportedVersionReachesEveryOperation)
{
    write(startupFile(), R"({"schemaVersion": 2, "onboardingVersion": 1, "themeMode": "black"})");
    auto store = makeStore();
    // The version check comes with the load that each operation starts with, so the writing ones
    // fail as well instead of replacing a file they do not understand.
    EXPECT_THROW(mkWaitFor(store->load()), MkUnsupportedStorageFormatVersionException);
    EXPECT_THROW(mkWaitFor(store->setThemeMode(MkAppThemeMode::light)),
                 MkUnsupportedStorageFormatVersionException);
    EXPECT_THROW(mkWaitFor(store->markOnboardingCompleted()),
                 MkUnsupportedStorageFormatVersionException);
    EXPECT_THROW(mkWaitFor(store->persistMigration(MkStartupConfig(1, MkAppThemeMode::light))),
                 MkUnsupportedStorageFormatVersionException);

    // This start-up file is supported but has no theme, which sends the load on to the application
    // configuration. Version 4 there is above the 3 that the fake accepts.
    write(startupFile(), R"({"schemaVersion": 1, "onboardingVersion": 1})");
    write(normalFile(), R"({"schemaVersion": 4})");
    EXPECT_THROW(mkWaitFor(makeStore()->load()), MkUnsupportedStorageFormatVersionException);
}

TEST_F(MkStartupConfigStoreTest, AnUnsupportedVersionMetByTheWriteCheckIsRaisedAsSuch)
{
    // A newer release rewrites the file between the load and the write.
    write(normalFile(), R"({"themeMode": "light"})");
    write(startupFile(), R"({"schemaVersion": 1, "onboardingVersion": 1})");
    const QByteArray newer = R"({"schemaVersion": 2, "onboardingVersion": 1})";
    // The load has already accepted version 1 when the hook runs, so version 2 is first met by the
    // check before the write.
    m_access->onThemeRead = [&] { write(startupFile(), newer); };
    try {
        mkWaitFor(makeStore()->setThemeMode(MkAppThemeMode::black));
        ADD_FAILURE() << "the unsupported version should be raised";
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        // Format and version must describe the start-up file, since a rebuild is chosen by them.
        // Treating this as an ordinary lost race would give a different exception or a retry.
        EXPECT_EQ(error.format(), MkStorageFormat::startupConfig);
        EXPECT_EQ(error.foundVersion(), 2);
    }
    // The newer file keeps its bytes: the black theme was not written over it.
    EXPECT_EQ(read(startupFile()), newer);
}

// Expects a head that opens an object and ends after a comma. It adds 20,000 objects, each inside
// the last, around the number 1, then closes them all and the head's own object with one more
// brace. The braces balance, so depth is what makes the file unreadable.
QByteArray deeplyNestedHotKey(const char *head)
{
    QByteArray nested;
    for (int level = 0; level < 20'000; ++level) {
        nested += "{\"k\":";
    }
    return QByteArray(head) + "\"summonHotKey\": " + nested + "1" + QByteArray(20'000, '}') + "}";
}

// Takes the same kind of open head and adds a string of 16 * 1024 * 1024 = 16,777,216 characters.
// The result is valid, flat JSON, so size is the one thing wrong with it.
QByteArray oversized(const char *head)
{
    QByteArray bytes = QByteArray(head) + "\"padding\": \"";
    bytes += QByteArray(16 * 1024 * 1024, 'x');
    return bytes + "\"}";
}

// Hostile files must not take the start down: each is an unreadable file, which the usual
// fallback handles, and none is changed by reading it.
TEST_F(MkStartupConfigStoreTest, DeeplyNestedOrHugeFilesAreUnreadableAndLeftAsTheyAre)
{
    // Both heads hold good values before the bad part. Version 2 here must not appear in any
    // result, since that would mean a partly read file was used.
    const char *startupHead = R"({"schemaVersion": 1, "onboardingVersion": 2, )";
    const char *appHead = R"({"schemaVersion": 3, "themeMode": "black", )";
    const struct
    {
        const char *label;
        // Empty bytes mean that the case has no start-up file, so the load goes straight to the
        // application configuration.
        QByteArray startup;
        QByteArray app;
        MkStartupConfig expected;
    } cases[] = {
        {"nested start-up file", deeplyNestedHotKey(startupHead), R"({"schemaVersion": 3, "themeMode": "black"})",
         MkStartupConfig(1, MkAppThemeMode::black)},
        {"huge start-up file", oversized(startupHead), R"({"schemaVersion": 3, "themeMode": "black"})",
         MkStartupConfig(1, MkAppThemeMode::black)},
        {"nested app config", QByteArray(), deeplyNestedHotKey(appHead),
         MkStartupConfig(1, MkAppThemeMode::system)},
        {"huge app config", QByteArray(), oversized(appHead),
         MkStartupConfig(1, MkAppThemeMode::system)},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.label);
        // Clears the file left by the case before. The last two cases need it gone, or the huge
        // start-up file would still be there.
        QFile::remove(startupFile());
        if (!example.startup.isEmpty()) {
            write(startupFile(), example.startup);
        }
        write(normalFile(), example.app);
        EXPECT_EQ(mkWaitFor(makeStore()->load()), example.expected);
        if (!example.startup.isEmpty()) {
            // EXPECT_EQ would print both values on a mismatch, which here means megabytes of
            // output, so the comparison is made first and its result is tested.
            EXPECT_TRUE(read(startupFile()) == example.startup);
        }
        EXPECT_TRUE(read(normalFile()) == example.app);
    }
}

TEST_F(MkStartupConfigStoreTest, RebuildBacksUpAndKeepsTheSettingsItCanRead)
{
    // Has two settings that can be read, 4 and black, and a key the store does not know. The
    // rebuilt file keeps the settings and drops the key, while the backup keeps everything.
    const QByteArray original =
        R"({"schemaVersion": 2, "onboardingVersion": 4, "themeMode": "black", "future": true})";
    write(startupFile(), original);
    auto store = makeStore();
    MkUnsupportedStorageFormatVersionException error(MkStorageFormat::startupConfig, 2);
    try {
        mkWaitFor(store->load());
    } catch (const MkUnsupportedStorageFormatVersionException &raised) {
        error = raised;
    }
    const std::optional<QString> backup = mkWaitFor(store->rebuildUnsupportedVersion(error));
    ASSERT_TRUE(backup.has_value());
    // The name holds the unsupported version, the process id put in for %1, and a further number.
    // The anchors at both ends make the pattern cover the whole name.
    const QRegularExpression name(
        QStringLiteral("\\Astartup\\.json\\.unsupported-v2\\.%1_\\d+\\.bak\\z")
            .arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(name.match(QFileInfo(*backup).fileName()).hasMatch()) << backup->toStdString();
    // The backup lies beside the file it was taken from.
    EXPECT_EQ(QFileInfo(*backup).absolutePath(), QFileInfo(startupFile()).absolutePath());
    EXPECT_EQ(read(*backup), original);
    EXPECT_EQ(read(startupFile()), text(4, MkAppThemeMode::black));
    // The same store can load again at once, with no need to make a new one.
    EXPECT_EQ(mkWaitFor(store->load()), MkStartupConfig(4, MkAppThemeMode::black));

    // Rebuilt by now: nothing more to do.
    EXPECT_EQ(mkWaitFor(store->rebuildUnsupportedVersion(error)), std::nullopt);
}

TEST_F(MkStartupConfigStoreTest, RebuildOfUnreadableSettingsStartsWithAFinishedOnboarding)
{
    // The onboarding version is text, the theme is missing, and there is no application
    // configuration to ask. The rebuild then settles on 1 and light, so the user is not sent
    // through the onboarding again.
    write(startupFile(), R"({"schemaVersion": 7, "onboardingVersion": "many"})");
    const MkUnsupportedStorageFormatVersionException error(MkStorageFormat::startupConfig, 7);
    ASSERT_TRUE(mkWaitFor(makeStore()->rebuildUnsupportedVersion(error)).has_value());
    EXPECT_EQ(read(startupFile()), text(1, MkAppThemeMode::light));
}

TEST_F(MkStartupConfigStoreTest, RebuildHandsTheAppConfigToItsStoreAndRefusesOtherFormats)
{
    auto store = makeStore();
    // The answer is the fake's fixed text, and rebuiltFormats holds one entry, so the start-up
    // store passed the request on and returned the result as it came.
    EXPECT_EQ(mkWaitFor(store->rebuildUnsupportedVersion(
                  MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 9))),
              std::optional(QStringLiteral("app-config-backup")));
    EXPECT_EQ(m_access->rebuiltFormats, QList {MkStorageFormat::appConfig});
    // A format that belongs to neither file. It has to be refused with an argument error that
    // names it, because nullopt would read as "nothing to rebuild".
    const MkUnsupportedStorageFormatVersionException registry(
        MkStorageFormat::cloudWorkspaceRegistry, 9);
    try {
        mkWaitFor(store->rebuildUnsupportedVersion(registry));
        ADD_FAILURE();
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Invalid argument (error.format): cloudWorkspaceRegistry"));
    }
    // No start-up file: nothing to rebuild.
    EXPECT_EQ(mkWaitFor(store->rebuildUnsupportedVersion(
                  MkUnsupportedStorageFormatVersionException(MkStorageFormat::startupConfig, 2))),
              std::nullopt);
}

TEST_F(MkStartupConfigStoreTest, PortableModeUsesTheFileBesideTheExecutable)
{
    // This file's presence beside the executable selects portable mode, although a start-up file
    // with other values exists in the user folder.
    write(QDir(m_executableFolder).filePath(QStringLiteral("mnemark.config.json")),
          R"({"themeMode": "black"})");
    write(startupFile(), text(0, MkAppThemeMode::system));
    auto store = makeStore();
    // Neither value comes from the user folder's file, which says 0 and system. Black is from the
    // portable configuration, and 1 follows from that configuration existing.
    EXPECT_EQ(mkWaitFor(store->load()), MkStartupConfig(1, MkAppThemeMode::black));
    // The loaded version is already 1, yet the portable start-up file does not exist, so
    // completing the onboarding still has to write it.
    mkWaitFor(store->markOnboardingCompleted());
    const QString portableStartup =
        QDir(m_executableFolder).filePath(QStringLiteral("mnemark.startup.json"));
    EXPECT_EQ(store->startupFile(), portableStartup);
    EXPECT_EQ(read(portableStartup), text(1, MkAppThemeMode::black));
    // The user folder's start-up file is neither read nor written in this mode, so its bytes stay
    // the same.
    EXPECT_EQ(read(startupFile()), text(0, MkAppThemeMode::system));
}

} // namespace
