/*
 * Tests the store that keeps the cloud workspaces in a JSON file, either in the user's
 * configuration folder or beside the executable. update() reads the registry under a lock shared
 * between processes, hands it to a transform and writes the result; load() reads it, and
 * rebuildUnsupportedVersion() backs up and migrates a file of an older version. The tests write
 * files by hand, run these calls and compare bytes or the registry read back. A peer process
 * stands for another window where updates compete for the file or its lock.
 */
#include "cloud/mk_cloud_workspace_store.h"

#include "config/mk_app_config_store.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_type_exception.h"
#include "support/mk_file_changing_clock.h"
#include "support/mk_test_paths.h"
#include "support/mk_test_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so tests for absence
// ask QFileInfo::exists instead.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folder first, because the fixture leaves it missing. A failed ASSERT ends this
// helper but not the test that called it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Derives name, account and root item from the id, so "a" gives "Name a", "account-a" and
// "root-a", and workspaces with different ids share none of these.
MkCloudWorkspaceConfig storedWorkspace(const QString &id, const QString &provider = "dropbox")
{
    return MkCloudWorkspaceConfig(id, provider, "Name " + id, "me", "account-" + id, "root-" + id,
                                  "/Notes");
}

// Appends to a copy of the list and leaves the registry passed in untouched. copyWith() without a
// second argument carries the last active id over.
MkCloudWorkspaceRegistry withWorkspace(const MkCloudWorkspaceRegistry &registry,
                                       const MkCloudWorkspaceConfig &added)
{
    QList<MkCloudWorkspaceConfig> workspaces = registry.workspaces;
    workspaces.append(added);
    return registry.copyWith(workspaces);
}

// Keeps the stored order, so comparisons against it check order as well as content.
QStringList ids(const MkCloudWorkspaceRegistry &registry)
{
    QStringList result;
    for (const MkCloudWorkspaceConfig &entry : registry.workspaces) {
        result.append(entry.id());
    }
    return result;
}

// A store over a configuration folder and an executable folder of the test's own. The
// configuration folder is not created: the first write makes it.
class CloudWorkspaceStoreTest : public ::testing::Test
{
protected:
    QString exeFolder() const { return m_root.path() + "/exe"; }
    QString configFolder() const { return m_root.path() + "/config"; }
    QString userFile() const { return configFolder() + "/cloud-workspaces.json"; }
    QString portableFile() const { return exeFolder() + "/mnemark.cloud-workspaces.json"; }

    // Builds the store on first use and keeps it for the rest of the test. The clock is read at
    // that moment, so useClock() has to come before the first call; afterwards it changes nothing.
    MkCloudWorkspaceStore &store()
    {
        if (!m_store) {
            m_store = std::make_unique<MkCloudWorkspaceStore>(m_configStore, MkSafeFileOperations::instance(),
                                                              *m_clock);
        }
        return *m_store;
    }
    void useClock(const MkClock &clock) { m_clock = &clock; }

    MkCloudWorkspaceRegistry loadText(const QByteArray &text)
    {
        writeBytes(userFile(), text);
        return mkWaitFor(store().load());
    }

    // Starts the helper program on the same two folders as the store, followed by its command. The
    // fixture owns the process, and the pointer returned stays valid until the fixture is
    // destroyed.
    QProcess *startPeer(const QStringList &arguments)
    {
        auto *peer = new QProcess();
        m_peers.emplace_back(peer);
        peer->start(mkTestBinaryPath("tests/mk_cloud_peer"),
                    QStringList{exeFolder(), configFolder()} + arguments);
        EXPECT_TRUE(peer->waitForStarted(10000));
        return peer;
    }

    // Closing the write channel lets a peer that holds the lock end by itself. One that still runs
    // after ten seconds is killed, so no process outlives the test and its temporary folder.
    void TearDown() override
    {
        for (const auto &peer : m_peers) {
            peer->closeWriteChannel();
            if (!peer->waitForFinished(10000)) {
                peer->kill();
                peer->waitForFinished();
            }
        }
    }

    QTemporaryDir m_root;
    MkAppConfigStore m_configStore{MkAppConfigLocations::fixed(exeFolder(), configFolder())};

private:
    const MkClock *m_clock = &MkClock::system();
    std::unique_ptr<MkCloudWorkspaceStore> m_store;
    std::vector<std::unique_ptr<QProcess>> m_peers;
};

TEST_F(CloudWorkspaceStoreTest, TwoWorkspacesAreWrittenInTheFileLayout)
{
    MkJson metadata = MkJson::object();
    metadata["syncIntervalSeconds"] = 600;
    const MkCloudWorkspaceConfig work(
        "dropbox-0a1b2c3d", "dropbox", "Work", "Ada Lovelace", "dbid:AAA", "id:root", "/Notes/Work",
        {MkCloudRecentDocument("id:1", "Plans/2026.md", "2026.md"),
         MkCloudRecentDocument("id:2", "Ideas.md", "Ideas.md")},
        metadata);
    const MkCloudWorkspaceConfig home("webdav-9f8e7d6c", "webdav", "Home", "ada@example.org",
                                      "https://dav.example.org/ada", "/", "");
    mkWaitFor(store().update([&](const MkCloudWorkspaceRegistry &registry) {
        return registry.copyWith(QList<MkCloudWorkspaceConfig>{work, home});
    }));

    // Compares bytes and not parsed values, so key order, indentation and line ends belong to what
    // is checked.
    EXPECT_EQ(readBytes(userFile()), readBytes(mkTestFixturePath("cloud/cloud-workspaces-two.json")));
    const MkCloudWorkspaceRegistry read = mkWaitFor(store().load());
    EXPECT_EQ(read.workspaces, (QList<MkCloudWorkspaceConfig>{work, home}));
    EXPECT_FALSE(read.lastActiveWorkspaceId.has_value());
}

TEST_F(CloudWorkspaceStoreTest, UnreadableVersionsAreRefused)
{
    struct Case
    {
        const char *text;
        const char *message;
        // Tells which of the two exceptions the text must raise.
        bool unsupported;
    };
    for (const Case &example : {
             // A missing version and a null one both count as version 1, and version 3 is refused
             // just as an old one is. The text "2" and the number 2.5 are no integers, so they
             // fail as a format error and not as an unsupported version.
             Case{R"({"workspaces": []})",
                  "Unsupported cloudWorkspaceRegistry storage format version 1; this app supports "
                  "versions 2-2.",
                  true},
             Case{R"({"schemaVersion": null})",
                  "Unsupported cloudWorkspaceRegistry storage format version 1; this app supports "
                  "versions 2-2.",
                  true},
             Case{R"({"schemaVersion": 3})",
                  "Unsupported cloudWorkspaceRegistry storage format version 3; this app supports "
                  "versions 2-2.",
                  true},
             Case{R"({"schemaVersion": "2"})",
                  "Cloud workspace registry schemaVersion must be an integer", false},
             Case{R"({"schemaVersion": 2.5})",
                  "Cloud workspace registry schemaVersion must be an integer", false},
         }) {
        SCOPED_TRACE(example.text);
        try {
            loadText(example.text);
            // Reached when the load threw nothing; without it such a case would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const MkUnsupportedStorageFormatVersionException &error) {
            EXPECT_TRUE(example.unsupported);
            EXPECT_EQ(error.format(), MkStorageFormat::cloudWorkspaceRegistry);
            EXPECT_EQ(error.message().toStdString(), example.message);
        } catch (const MkFormatException &error) {
            EXPECT_FALSE(example.unsupported);
            EXPECT_EQ(error.message().toStdString(), example.message);
        }
    }
}

TEST_F(CloudWorkspaceStoreTest, IncompleteAndRepeatedWorkspacesAreDropped)
{
    // Two of the seven entries survive. "b" has no account id, "c" an empty provider and "d" a
    // null root item, one entry is a string, and the second "a" repeats an id, where the first one
    // wins. The name is not required: "e" has none and stays.
    const MkCloudWorkspaceRegistry registry = loadText(R"({"schemaVersion": 2, "workspaces": [
        {"id": "a", "provider": "dropbox", "providerAccountId": "x", "rootItemId": "r", "name": "First"},
        {"id": "b", "provider": "dropbox", "rootItemId": "r"},
        {"id": "c", "provider": "", "providerAccountId": "x", "rootItemId": "r"},
        {"id": "d", "provider": "s3", "providerAccountId": "x", "rootItemId": null},
        "not an object",
        {"id": "a", "provider": "webdav", "providerAccountId": "y", "rootItemId": "r", "name": "Second"},
        {"id": "e", "provider": "s3", "providerAccountId": "x", "rootItemId": "r"}
    ], "lastActiveWorkspaceId": "b"})");

    EXPECT_EQ(ids(registry), (QStringList{"a", "e"}));
    EXPECT_EQ(registry.workspaces.first().name(), "First");
    EXPECT_EQ(registry.workspaces.first().accountName(), ""); // a missing text is empty
    // The last active workspace was dropped: none, and null once written again.
    EXPECT_FALSE(registry.lastActiveWorkspaceId.has_value());
    // A transform that returns what it was given writes back the registry as read, which shows on
    // disk what reading dropped.
    mkWaitFor(store().update([](const MkCloudWorkspaceRegistry &read) { return read; }));
    const MkJson written = mkJsonParse(readBytes(userFile()));
    EXPECT_TRUE(written["lastActiveWorkspaceId"].is_null());
    EXPECT_EQ(written["workspaces"].size(), 2u);
}

TEST_F(CloudWorkspaceStoreTest, RecentDocumentsKeepTenValidDistinctEntries)
{
    MkJson documents = MkJson::array();
    for (int number = 1; number <= 14; ++number) {
        MkJson document = {{"itemId", QStringLiteral("id-%1").arg(number).toStdString()},
                           {"remotePath", QStringLiteral("n%1.md").arg(number).toStdString()},
                           {"itemName", QStringLiteral("n%1.md").arg(number).toStdString()}};
        // Of the fourteen documents the second repeats "id-1" and the fourth has no path, which
        // leaves twelve. The first ten of those are kept, up to "id-12". Cutting to ten before
        // removing the bad ones would leave only eight.
        if (number == 2) {
            document["itemId"] = "id-1";
        }
        if (number == 4) {
            document["remotePath"] = "";
        }
        documents.push_back(document);
    }
    MkJson file = {{"schemaVersion", 2},
                   {"workspaces",
                    MkJson::array({{{"id", "a"},
                                    {"provider", "dropbox"},
                                    {"providerAccountId", "x"},
                                    {"rootItemId", "r"},
                                    {"recentDocuments", documents}}})}};
    const MkCloudWorkspaceRegistry registry = loadText(mkJsonDump(file));

    QStringList kept;
    for (const MkCloudRecentDocument &document : registry.workspaces.first().recentDocuments()) {
        kept.append(document.itemId());
    }
    EXPECT_EQ(kept, (QStringList{"id-1", "id-3", "id-5", "id-6", "id-7", "id-8", "id-9", "id-10",
                                 "id-11", "id-12"}));
}

TEST_F(CloudWorkspaceStoreTest, UnknownKeysVanishButMetadataIsKeptWhole)
{
    // Carries one unknown key at each level: in the registry, in the workspace and in the recent
    // document. Metadata is free content, so its nested array and null must come back as they
    // were.
    loadText(R"({"schemaVersion": 2, "extra": 1, "workspaces": [
        {"id": "a", "provider": "dropbox", "providerAccountId": "x", "rootItemId": "r", "colour": "red",
         "recentDocuments": [{"itemId": "i", "remotePath": "p.md", "itemName": "p.md", "pinned": true}],
         "metadata": {"z": [1, {"deep": null}], "a": "text"}}
    ], "lastActiveWorkspaceId": "a"})");
    mkWaitFor(store().update([](const MkCloudWorkspaceRegistry &read) { return read; }));

    const MkJson written = mkJsonParse(readBytes(userFile()));
    // Both sides are parsed, so key order plays no part here. The name, account name and root path
    // missing from the input are written as empty texts.
    EXPECT_EQ(written, MkJson::parse(R"({"schemaVersion": 2, "workspaces": [
        {"id": "a", "provider": "dropbox", "name": "", "accountName": "", "providerAccountId": "x",
         "rootItemId": "r", "rootPath": "",
         "recentDocuments": [{"itemId": "i", "remotePath": "p.md", "itemName": "p.md"}],
         "metadata": {"z": [1, {"deep": null}], "a": "text"}}
    ], "lastActiveWorkspaceId": "a"})"));
}

TEST_F(CloudWorkspaceStoreTest, AFieldOfTheWrongTypeFailsTheUpdateAndKeepsTheFile)
{
    // A missing field merely drops its entry, but a wrong type fails the whole read: a number as
    // an item or workspace id, false as the active id, an array at the top. Broken JSON fails
    // likewise. Dropping the entry instead would erase it for good with the next write.
    for (const char *text : {
             R"({"schemaVersion": 2, "workspaces": [{"id": "a", "provider": "dropbox",
                 "providerAccountId": "x", "rootItemId": "r",
                 "recentDocuments": [{"itemId": 5, "remotePath": "p.md"}]}]})",
             R"({"schemaVersion": 2, "workspaces": [{"id": 7}]})",
             R"({"schemaVersion": 2, "workspaces": [], "lastActiveWorkspaceId": false})",
             R"([1, 2])",
             R"({"schemaVersion": 2,)",
         }) {
        SCOPED_TRACE(text);
        writeBytes(userFile(), text);
        bool transformed = false;
        EXPECT_THROW(mkWaitFor(store().update([&](const MkCloudWorkspaceRegistry &registry) {
                         transformed = true;
                         return registry;
                     })),
                     MkException);
        // The failure comes from reading, before the transform gets a registry, so nothing is
        // there to be written over the file.
        EXPECT_FALSE(transformed);
        EXPECT_EQ(readBytes(userFile()), QByteArray(text));
    }
    writeBytes(userFile(), R"({"schemaVersion": 2, "workspaces": [{"id": 7}]})");
    EXPECT_THROW(mkWaitFor(store().load()), MkTypeException);
}

TEST_F(CloudWorkspaceStoreTest, WithoutFilesTheFirstUpdateCreatesTheUserFileAndItsFolder)
{
    // With no file, loading gives an empty registry and creates none.
    EXPECT_TRUE(mkWaitFor(store().load()).workspaces.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(userFile()));
    QDir(configFolder()).removeRecursively(); // the lock file's

    mkWaitFor(store().update([](const MkCloudWorkspaceRegistry &registry) {
        return withWorkspace(registry, storedWorkspace("a"));
    }));

    // Neither folder holds a portable configuration, so the user file is chosen.
    EXPECT_EQ(store().resolveActiveFile(), userFile());
    EXPECT_EQ(ids(mkWaitFor(store().load())), QStringList{"a"});
    EXPECT_TRUE(QFileInfo::exists(userFile()));
    EXPECT_FALSE(QFileInfo::exists(portableFile()));
}

TEST_F(CloudWorkspaceStoreTest, BesideAPortableConfigurationThePortableFileIsUsed)
{
    // The mere presence of this configuration file beside the executable selects the portable
    // registry, even though that does not exist yet. The update therefore starts from an empty
    // registry and creates it.
    writeBytes(exeFolder() + "/mnemark.config.json", "{}");
    // Unreadable: reading it would fail the update.
    writeBytes(userFile(), "not json");

    mkWaitFor(store().update([](const MkCloudWorkspaceRegistry &registry) {
        return withWorkspace(registry, storedWorkspace("a"));
    }));

    EXPECT_EQ(store().resolveActiveFile(), portableFile());
    EXPECT_EQ(ids(MkCloudWorkspaceRegistry::fromJson(mkJsonParse(readBytes(portableFile())))),
              QStringList{"a"});
    EXPECT_EQ(readBytes(userFile()), QByteArray("not json"));
}

TEST_F(CloudWorkspaceStoreTest, RebuildingAVersionOneFileMigratesItsWorkspacesAndKeepsABackup)
{
    // Without a schemaVersion this is version 1, where the root item and root path sit in the
    // metadata and the OneDrive account is known by its driveId. "dropbox-2" has nothing that
    // could give an account id, so it cannot be migrated.
    const QByteArray original = R"({"workspaces": [
        {"id": "onedrive-1", "provider": "onedrive", "name": "Drive", "accountName": "ada",
         "metadata": {"driveId": "drive-9", "rootItemId": "root-9", "rootPath": "/OneDrive/Notes",
                      "syncIntervalSeconds": 300}},
        {"id": "dropbox-2", "provider": "dropbox", "name": "Box",
         "metadata": {"rootItemId": "r", "rootPath": "/Box"}}
    ], "lastActiveWorkspaceId": "dropbox-2"})";
    writeBytes(userFile(), original);
    // Catches the exception by a real load, as the rebuild takes it as its argument. The return at
    // the end is reached only after the failure has been recorded.
    const MkUnsupportedStorageFormatVersionException unsupported = [&] {
        try {
            mkWaitFor(store().load());
        } catch (const MkUnsupportedStorageFormatVersionException &error) {
            return error;
        }
        ADD_FAILURE() << "loaded";
        return MkUnsupportedStorageFormatVersionException(MkStorageFormat::cloudWorkspaceRegistry, 1);
    }();

    const std::optional<QString> backup = mkWaitFor(store().rebuildUnsupportedVersion(unsupported));

    ASSERT_TRUE(backup.has_value());
    // The backup's name carries the old version, this process's id and a further number, as in
    // cloud-workspaces.json.unsupported-v1.<pid>_<digits>.bak. It lies in the same folder as the
    // registry.
    const QRegularExpression name(
        QStringLiteral("^cloud-workspaces\\.json\\.unsupported-v1\\.%1_\\d+\\.bak$")
            .arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(name.match(QFileInfo(*backup).fileName()).hasMatch()) << backup->toStdString();
    EXPECT_EQ(QFileInfo(*backup).absolutePath(), QFileInfo(userFile()).absolutePath());
    // The backup keeps the bytes as they were, including the workspace the migration leaves out.
    EXPECT_EQ(readBytes(*backup), original);

    const MkCloudWorkspaceRegistry rebuilt = mkWaitFor(store().load());
    ASSERT_EQ(ids(rebuilt), QStringList{"onedrive-1"});
    const MkCloudWorkspaceConfig &drive = rebuilt.workspaces.first();
    // The drive id, root item and root path have moved from the metadata into fields of their own,
    // and the sync interval alone stays behind. The last active id named the dropped workspace, so
    // it is gone as well.
    EXPECT_EQ(drive.providerAccountId(), "drive-9");
    EXPECT_EQ(drive.rootItemId(), "root-9");
    EXPECT_EQ(drive.rootPath(), "/OneDrive/Notes");
    EXPECT_EQ(drive.metadata(), MkJson::parse(R"({"syncIntervalSeconds": 300})"));
    EXPECT_FALSE(rebuilt.lastActiveWorkspaceId.has_value());
    EXPECT_EQ(readBytes(userFile()), MkCloudWorkspaceStore::encode(rebuilt));
}

TEST_F(CloudWorkspaceStoreTest, ARebuildOfAFileChangedMeanwhileFailsAndKeepsTheBackup)
{
    const QByteArray original = R"({"workspaces": []})";
    writeBytes(userFile(), original);
    // Another window rewrites the file while the backup is being named.
    MkFileChangingClock clock(userFile(), R"({"workspaces": [], "other": "window"})");
    // Set before the first store() call, which is when the store takes its clock.
    useClock(clock);
    try {
        mkWaitFor(store().rebuildUnsupportedVersion(
            MkUnsupportedStorageFormatVersionException(MkStorageFormat::cloudWorkspaceRegistry, 1)));
        ADD_FAILURE() << "rebuilt";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  "Cloud workspace registry changed while rebuilding its storage format");
        EXPECT_EQ(error.path(), userFile());
    }
    // The other window's content wins: the rebuild compares the file with what it read at the
    // start and gives up before writing.
    EXPECT_EQ(readBytes(userFile()), QByteArray(R"({"workspaces": [], "other": "window"})"));
    const QStringList backups =
        QDir(configFolder()).entryList({"cloud-workspaces.json.unsupported-v1.*.bak"});
    ASSERT_EQ(backups.size(), 1);
    // The backup holds the text from before the change, so the file was read before the clock was
    // asked for the time.
    EXPECT_EQ(readBytes(configFolder() + "/" + backups.first()), original);
}

TEST_F(CloudWorkspaceStoreTest, ARebuildWithNothingToRebuildReturnsNone)
{
    const auto rebuild = [this](MkStorageFormat format) {
        return mkWaitFor(store().rebuildUnsupportedVersion(
            MkUnsupportedStorageFormatVersionException(format, 1)));
    };
    EXPECT_FALSE(rebuild(MkStorageFormat::cloudWorkspaceRegistry).has_value()); // no file
    writeBytes(userFile(), R"({"schemaVersion": 2, "workspaces": []})");
    // The file is at the current version already, as when another window has rebuilt it first. The
    // exception passed in is then out of date and nothing is written or backed up.
    EXPECT_FALSE(rebuild(MkStorageFormat::cloudWorkspaceRegistry).has_value());
    try {
        // An exception about another storage format is a mistake of the caller and throws, rather
        // than giving the empty result of "nothing to rebuild".
        rebuild(MkStorageFormat::appConfig);
        ADD_FAILURE() << "rebuilt";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains("error.format")) << error.message().toStdString();
    }
    EXPECT_EQ(readBytes(userFile()), QByteArray(R"({"schemaVersion": 2, "workspaces": []})"));
    EXPECT_TRUE(QDir(configFolder()).entryList({"*.bak"}).isEmpty());
}

TEST_F(CloudWorkspaceStoreTest, BackToBackUpdatesRunInOrderAndAFailureStopsNothing)
{
    // A second store object on the same configuration, so the order must hold between stores and
    // not just within one.
    MkCloudWorkspaceStore second(m_configStore);
    QStringList seen;
    // The three updates are started without waiting in between. Their lambdas refer to `seen`,
    // which is why each task is awaited before the test ends.
    auto first = store().update([&](const MkCloudWorkspaceRegistry &registry) {
        seen.append(ids(registry).join(","));
        return withWorkspace(registry, storedWorkspace("a"));
    });
    auto failing = second.update([&](const MkCloudWorkspaceRegistry &registry) -> MkCloudWorkspaceRegistry {
        seen.append(ids(registry).join(","));
        throw MkStateException("transform failed");
    });
    auto third = store().update([&](const MkCloudWorkspaceRegistry &registry) {
        seen.append(ids(registry).join(","));
        return withWorkspace(registry, storedWorkspace("b"));
    });
    mkWaitFor(std::move(first));
    EXPECT_THROW(mkWaitFor(std::move(failing)), MkStateException);
    mkWaitFor(std::move(third));

    // The first sees an empty registry and adds "a". The failing one sees "a" and writes nothing,
    // so the third sees "a" again and not something half done.
    EXPECT_EQ(seen, (QStringList{"", "a", "a"}));
    EXPECT_EQ(ids(mkWaitFor(store().load())), (QStringList{"a", "b"}));
}

TEST_F(CloudWorkspaceStoreTest, UpdatesOfTwoProcessesAtOnceAllLand)
{
    QProcess *peer = startPeer({"add", "50", "peer"});
    std::vector<QCoro::Task<void>> updates;
    for (int number = 0; number < 50; ++number) {
        // The number is captured by value, since the loop moves on while the updates still wait
        // for their turn.
        updates.push_back(store().update([number](const MkCloudWorkspaceRegistry &registry) {
            return withWorkspace(registry, storedWorkspace(QStringLiteral("own-%1").arg(number)));
        }));
    }
    for (QCoro::Task<void> &update : updates) {
        mkWaitFor(std::move(update));
    }
    ASSERT_TRUE(mkChildEnded(*peer, 60000));
    EXPECT_EQ(peer->exitCode(), 0) << peer->readAllStandardError().toStdString();

    const QStringList stored = ids(mkWaitFor(store().load()));
    // Each side adds fifty workspaces, numbered 0 to 49. An update that worked from a registry
    // read before it held the lock would write over the other side's additions, and the total
    // would fall below 100.
    EXPECT_EQ(stored.size(), 100);
    for (int number = 0; number < 50; ++number) {
        EXPECT_TRUE(stored.contains(QStringLiteral("own-%1").arg(number)));
        EXPECT_TRUE(stored.contains(QStringLiteral("peer-%1").arg(number)));
    }
}

TEST_F(CloudWorkspaceStoreTest, AnUpdateGivesUpWhileAnotherProcessHoldsTheLock)
{
    const QByteArray before = MkCloudWorkspaceStore::encode(MkCloudWorkspaceRegistry{{storedWorkspace("a")}, "a"});
    writeBytes(userFile(), before);
    QProcess *peer = startPeer({"hold"});
    // Waits until the peer reports that it has the lock. Without this the update could get there
    // first and succeed.
    ASSERT_TRUE(peer->waitForReadyRead(10000));
    ASSERT_EQ(peer->readLine().trimmed(), QByteArray("held"));

    EXPECT_EQ(store().lockTimeout(), std::chrono::seconds(2));
    // The same give-up after a shorter wait, so the test does not sit through two seconds.
    constexpr std::chrono::milliseconds timeout{200};
    MkCloudWorkspaceStore impatient(m_configStore, MkSafeFileOperations::instance(), MkClock::system(),
                                    timeout);
    QElapsedTimer waited;
    waited.start();
    bool transformed = false;
    EXPECT_THROW(mkWaitFor(impatient.update([&](const MkCloudWorkspaceRegistry &registry) {
                     transformed = true;
                     return withWorkspace(registry, storedWorkspace("b"));
                 })),
                 MkCrossProcessLeaseTimeoutException);
    // Expects at least 190 ms of the 200, which leaves ten for the coarseness of timers. A much
    // shorter wait would mean that the update gave up without trying until its timeout.
    EXPECT_GE(waited.elapsed(), timeout.count() - 10);
    // The lock comes before the reading and the transform, so a timeout leaves the caller's state
    // as untouched as the file.
    EXPECT_FALSE(transformed);
    EXPECT_EQ(readBytes(userFile()), before);

    // The peer holds the lock until its input closes; waiting for its end makes sure that the lock
    // is free again.
    peer->closeWriteChannel();
    ASSERT_TRUE(peer->waitForFinished(10000));
    // Released: the next update goes through.
    mkWaitFor(store().update([](const MkCloudWorkspaceRegistry &registry) {
        return withWorkspace(registry, storedWorkspace("b"));
    }));
    EXPECT_EQ(ids(mkWaitFor(store().load())), (QStringList{"a", "b"}));
}

TEST_F(CloudWorkspaceStoreTest, ClearingTheActiveWorkspaceRewritesOnlyWhenOneIsSet)
{
    // With no file there is no active workspace to clear, and the call must not create a file just
    // to say so.
    mkWaitFor(store().clearActiveWorkspaceIfPresent());
    EXPECT_FALSE(QFileInfo::exists(userFile()));

    // Not in the written layout, so any rewrite would show.
    const QByteArray inactive = R"({"schemaVersion":2,"workspaces":[],"lastActiveWorkspaceId":null})";
    writeBytes(userFile(), inactive);
    mkWaitFor(store().clearActiveWorkspaceIfPresent());
    EXPECT_EQ(readBytes(userFile()), inactive);

    // Now an active id is set, so the file is rewritten. The workspace itself stays in the list.
    writeBytes(userFile(), MkCloudWorkspaceStore::encode(MkCloudWorkspaceRegistry{{storedWorkspace("a")}, "a"}));
    mkWaitFor(store().clearActiveWorkspaceIfPresent());
    const MkCloudWorkspaceRegistry cleared = mkWaitFor(store().load());
    EXPECT_EQ(ids(cleared), QStringList{"a"});
    EXPECT_FALSE(cleared.lastActiveWorkspaceId.has_value());
}

// Leaving out the second argument keeps the active id, while passing an empty
// std::optional<QString> clears it. std::nullopt as the first argument keeps the workspaces,
// whereas an empty list is a new value for them. The registry does not check that the new id "b"
// belongs to a workspace.
TEST(CloudWorkspaceRegistryTest, CopyWithTellsAnOmittedActiveIdFromNone)
{
    const MkCloudWorkspaceRegistry registry{{storedWorkspace("a")}, QString("a")};
    EXPECT_EQ(registry.copyWith().lastActiveWorkspaceId, QString("a"));
    EXPECT_EQ(registry.copyWith(QList<MkCloudWorkspaceConfig>{}).lastActiveWorkspaceId, QString("a"));
    EXPECT_FALSE(registry.copyWith(std::nullopt, std::optional<QString>()).lastActiveWorkspaceId);
    EXPECT_EQ(registry.copyWith(std::nullopt, std::optional<QString>("b")).lastActiveWorkspaceId,
              QString("b"));
    EXPECT_EQ(ids(registry.copyWith(std::nullopt, std::optional<QString>())), QStringList{"a"});
    EXPECT_EQ(MkCloudWorkspaceRegistry::currentSchemaVersion(), 2);
}

} // namespace
