/*
 * Tests a configuration store that keeps its settings in one JSON file, either beside the
 * executable or in the user folder, and guards it with a lock file. Most tests plant raw bytes on
 * disk, run a load or an update, and then compare the file and its neighbours with what should be
 * left. Reading covers more than decoding: a broken or missing file is restored from a temporary
 * sibling when one is readable, and an unsupported version raises an error that a separate rebuild
 * call can act on. Stores built from one fixture share its folder, so several of them, or several
 * processes, compete for the same file.
 */
#include "config/mk_app_config_store.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "persistence/mk_storage_format_versions.h"
#include "support/mk_file_changing_clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look alike
// to the caller.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Also creates the parent folder, so planting a file brings the exe or roaming folder into being.
// The write takes no lock and replaces the content in place.
void writeStoreBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

void setModified(const QString &path, const QDateTime &time)
{
    // The file has to be open for its time to be set. ReadWrite does not truncate an existing
    // file, so the planted bytes survive.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// The smallest file the tests need: the supported schema version and one setting. The theme is
// inserted without escaping, so it must not contain quotes or backslashes.
QByteArray configWithTheme(const char *theme)
{
    return QByteArray(R"({"schemaVersion": 3, "themeMode": ")") + theme + "\"}";
}

QString themeOf(const MkAppConfig &config)
{
    return toCode(config.themeMode());
}

// The folder's file names, sorted and joined by ", ".
std::string folderEntries(const QString &folder)
{
    // QDir::Hidden is needed because recovery candidates start with a dot and would otherwise be
    // left out on Unix. Folders are not listed.
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
        .join(QStringLiteral(", "))
        .toStdString();
}

class AppConfigStoreTest : public testing::Test
{
protected:
    QString exeFolder() const { return m_root.filePath(QStringLiteral("exe")); }
    QString userFolder() const { return m_root.filePath(QStringLiteral("roaming")); }
    QString userFile() const { return userFolder() + QStringLiteral("/config.json"); }
    QString portableFile() const { return exeFolder() + QStringLiteral("/mnemark.config.json"); }
    // Builds a name that recovery accepts: the file's name behind a dot, three numbers, then .tmp.
    // Only the last number varies, so candidate(1) ends in _1700000000000000_1.tmp.
    QString candidate(int attempt) const
    {
        return userFolder() + QStringLiteral("/.config.json.mnemark_4242_1700000000000000_%1.tmp")
                                  .arg(attempt);
    }
    // Each call gives a store that has not yet chosen its file. This matters because a store keeps
    // its first choice for good.
    MkAppConfigStore makeStore() const
    {
        return MkAppConfigStore(MkAppConfigLocations::fixed(exeFolder(), userFolder()));
    }

    QTemporaryDir m_root;
};

TEST_F(AppConfigStoreTest, PortableFileBesideTheExecutableTakesEveryReadAndWrite)
{
    writeStoreBytes(portableFile(), configWithTheme("black"));
    MkAppConfigStore store = makeStore();
    EXPECT_EQ(store.activeFile(), portableFile());
    EXPECT_EQ(themeOf(mkWaitFor(store.load())), QStringLiteral("black"));
    mkWaitFor(store.update([](const MkAppConfig &config) {
        return config.copyWith({.spellCheckEnabled = true});
    }));
    EXPECT_TRUE(MkAppConfigStore::decode(readBytes(portableFile())).spellCheckEnabled());
    EXPECT_FALSE(QFileInfo::exists(userFile()));
    // The folder itself must be absent too, which shows that no lock or temporary file was put
    // there on the way.
    EXPECT_FALSE(QFileInfo::exists(userFolder()));
}

TEST_F(AppConfigStoreTest, PortableFileCreatedAfterTheFirstResolutionWaitsForANewStore)
{
    MkAppConfigStore store = makeStore();
    // This first question fixes the choice, since no portable file exists yet. The store then
    // ignores the one planted below, and its load gives the default light theme because the user
    // file is missing, while a store made afterwards picks the portable file.
    EXPECT_EQ(store.activeFile(), userFile());
    writeStoreBytes(portableFile(), configWithTheme("black"));
    EXPECT_EQ(store.activeFile(), userFile());
    EXPECT_EQ(themeOf(mkWaitFor(store.load())), QStringLiteral("light"));
    EXPECT_EQ(makeStore().activeFile(), portableFile());
    // These two name the fixed locations whatever file is active, so appConfigFile is the portable
    // path even though this store uses the user file.
    EXPECT_EQ(store.appConfigFile(), portableFile());
    EXPECT_EQ(store.userConfigFile(), userFile());
}

TEST_F(AppConfigStoreTest, MissingFileLoadsTheDefaultsAndTheFirstUpdateCreatesIt)
{
    MkAppConfigStore store = makeStore();
    // The fingerprints stand for the whole configuration, so one comparison covers every setting
    // that enters them. The load must not create the file; only the update below does.
    EXPECT_EQ(mkWaitFor(store.load()).fingerprint(), MkAppConfig().fingerprint());
    EXPECT_FALSE(QFileInfo::exists(userFile()));

    mkWaitFor(store.update([](const MkAppConfig &config) {
        return config.copyWith({.themeMode = MkAppThemeMode::black});
    }));
    const QByteArray written = readBytes(userFile());
    EXPECT_EQ(written, MkAppConfigStore::encode(
                           MkAppConfig().copyWith({.themeMode = MkAppThemeMode::black})));
    EXPECT_TRUE(written.endsWith("}\n"));
}

TEST_F(AppConfigStoreTest, BrokenFileIsRecoveredFromItsTemporarySibling)
{
    writeStoreBytes(userFile(), "{");
    writeStoreBytes(candidate(0), configWithTheme("black"));
    // The temporary file of another document in the same folder. Recovery must neither read nor
    // delete it.
    writeStoreBytes(userFolder() + QStringLiteral("/.other.json.mnemark_1_2_0.tmp"), "keep");
    MkAppConfigStore store = makeStore();

    const MkAppConfig loaded = mkWaitFor(store.load());
    EXPECT_EQ(themeOf(loaded), QStringLiteral("black"));
    // The restored file holds the store's own encoding of the recovered settings, not a copy of
    // the candidate's bytes.
    EXPECT_EQ(readBytes(userFile()), MkAppConfigStore::encode(loaded));
    // The used candidate is gone, while the lock file stays behind after the lock is released.
    EXPECT_EQ(folderEntries(userFolder()),
              ".other.json.mnemark_1_2_0.tmp, config.json, config.json.lock");
}

TEST_F(AppConfigStoreTest, NewestReadableCandidateWins)
{
    writeStoreBytes(userFile(), "not json");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    writeStoreBytes(candidate(0), configWithTheme("system"));
    writeStoreBytes(candidate(1), configWithTheme("black"));
    writeStoreBytes(candidate(2), "{\"schemaVersion\": 3, \"themeMode\": ");
    // The times are set by hand because files written in quick succession may carry the same one.
    // Recovery tries candidate 2 (10 s old), fails to parse it, and takes candidate 1 (20 s old)
    // before it ever gets to candidate 0 (30 s old).
    setModified(candidate(0), now.addSecs(-30));
    setModified(candidate(1), now.addSecs(-20));
    setModified(candidate(2), now.addSecs(-10)); // newest, but unreadable
    MkAppConfigStore store = makeStore();
    EXPECT_EQ(themeOf(mkWaitFor(store.load())), QStringLiteral("black"));
    EXPECT_EQ(folderEntries(userFolder()), "config.json, config.json.lock");
}

TEST_F(AppConfigStoreTest, CandidateWithoutAFileCreatesTheFile)
{
    // With a candidate present, a missing config.json does not mean defaults: the candidate is
    // loaded and written out as the file.
    writeStoreBytes(candidate(0), configWithTheme("black"));
    MkAppConfigStore store = makeStore();
    EXPECT_EQ(themeOf(mkWaitFor(store.load())), QStringLiteral("black"));
    EXPECT_EQ(themeOf(MkAppConfigStore::decode(readBytes(userFile()))), QStringLiteral("black"));
    EXPECT_FALSE(QFileInfo::exists(candidate(0)));
}

TEST_F(AppConfigStoreTest, LinksAndFoldersNamedLikeCandidatesAreNeverRecoveredFrom)
{
    writeStoreBytes(userFile(), "{");
    const QString elsewhere = m_root.filePath(QStringLiteral("elsewhere.json"));
    writeStoreBytes(elsewhere, configWithTheme("black"));
    // The link's target is a readable configuration, so following the link would make the load
    // succeed with the black theme. The expected exception therefore proves that it was passed
    // over.
    ASSERT_TRUE(QFile::link(elsewhere, candidate(0)));
    ASSERT_TRUE(QDir().mkpath(candidate(1)));
    EXPECT_THROW(mkWaitFor(makeStore().load()), MkFormatException);
    // Neither is cleaned up as a leftover either: the link and the folder are still there after
    // the failed load.
    EXPECT_TRUE(QFileInfo(candidate(0)).isSymLink());
    EXPECT_TRUE(QFileInfo(candidate(1)).isDir());
    EXPECT_EQ(readBytes(userFile()), QByteArray("{"));
}

TEST_F(AppConfigStoreTest, ReadableFileRemovesLeftoverCandidates)
{
    writeStoreBytes(userFile(), configWithTheme("system"));
    writeStoreBytes(candidate(0), configWithTheme("black"));
    MkAppConfigStore store = makeStore();
    // A readable file wins over any candidate. The leftover is deleted by the load without its
    // theme being used.
    EXPECT_EQ(themeOf(mkWaitFor(store.load())), QStringLiteral("system"));
    EXPECT_FALSE(QFileInfo::exists(candidate(0)));
}

TEST_F(AppConfigStoreTest, UnreadableFileWithoutCandidatesRaisesItsOwnErrorAndUpdateChangesNothing)
{
    // Each entry fails at a different point: cut-off JSON, an array instead of an object, bytes
    // that are not UTF-8, a version written as a fraction, and a setting of the wrong type.
    const QList<QByteArray> broken{"{", "[1, 2]", "\xff\xfe{}", R"({"schemaVersion": 3.0})",
                                   R"({"schemaVersion": 3, "themeMode": 1})"};
    for (const QByteArray &bytes : broken) {
        writeStoreBytes(userFile(), bytes);
        MkAppConfigStore store = makeStore();
        EXPECT_THROW(mkWaitFor(store.load()), MkFormatException) << bytes.toStdString();
        // The flag shows that reading fails before the transform is called. If an update fell back
        // on defaults here, it would overwrite a file that could perhaps still be repaired by
        // hand.
        bool transformed = false;
        EXPECT_THROW(mkWaitFor(store.update([&](const MkAppConfig &config) {
                         transformed = true;
                         return config;
                     })),
                     MkFormatException);
        EXPECT_FALSE(transformed);
        EXPECT_EQ(readBytes(userFile()), bytes);
    }
}

// Builds well-formed JSON whose only trouble is its depth: 20,000 openings of 5 bytes and as many
// closing braces, about 120 kB in all. The braces must balance, or the file would be refused for
// its syntax instead.
QByteArray deeplyNestedHotKey()
{
    QByteArray nested;
    for (int level = 0; level < 20'000; ++level) {
        nested += "{\"k\":";
    }
    return "{\"schemaVersion\": 3, \"summonHotKey\": " + nested + "1" + QByteArray(20'000, '}')
           + "}";
}

// Also well-formed, with a single string of 16 * 1024 * 1024 = 16,777,216 characters, so that size
// alone is the reason for refusing it.
QByteArray oversizedConfig()
{
    return R"({"schemaVersion": 3, "lookupUrlTemplate": ")" + QByteArray(16 * 1024 * 1024, 'x')
           + "\"}";
}

// Once this crashed every start: the nested value overflowed the stack when it was copied.
TEST_F(AppConfigStoreTest, DeeplyNestedOrHugeFileIsAFormatErrorThatRecoveryHandles)
{
    for (const QByteArray &hostile : {deeplyNestedHotKey(), oversizedConfig()}) {
        writeStoreBytes(userFile(), hostile);
        MkAppConfigStore store = makeStore();
        EXPECT_THROW(mkWaitFor(store.load()), MkFormatException);
        EXPECT_THROW(mkWaitFor(store.update([](const MkAppConfig &config) { return config; })),
                     MkFormatException);
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content.
        EXPECT_TRUE(readBytes(userFile()) == hostile) << "the file must stay as it was";

        // The same unreadable file becomes recoverable as soon as a good candidate lies beside it.
        // The loop's next round overwrites the restored file again.
        writeStoreBytes(candidate(0), configWithTheme("black"));
        EXPECT_EQ(themeOf(mkWaitFor(makeStore().load())), QStringLiteral("black"));
        EXPECT_EQ(themeOf(MkAppConfigStore::decode(readBytes(userFile()))), QStringLiteral("black"));
    }
}

TEST_F(AppConfigStoreTest, UnsupportedVersionIsRaisedFromTheFileAndFromACandidate)
{
    writeStoreBytes(userFile(), R"({"schemaVersion": 1, "themeMode": "black"})");
    // An old version is reported by its own exception type, not as a format error, because a
    // caller can answer it with a rebuild.
    EXPECT_THROW(mkWaitFor(makeStore().load()), MkUnsupportedStorageFormatVersionException);

    writeStoreBytes(userFile(), "{");
    // A candidate of an unsupported version is not skipped like a damaged one. Its version 9
    // reaches the caller, and the broken file stays untouched.
    writeStoreBytes(candidate(0), R"({"schemaVersion": 9})");
    try {
        mkWaitFor(makeStore().load());
        ADD_FAILURE();
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        EXPECT_EQ(error.foundVersion(), 9);
    }
    EXPECT_EQ(readBytes(userFile()), QByteArray("{"));
}

TEST_F(AppConfigStoreTest, UpdatesRunInRequestOrderAcrossStoresAndAfterAFailure)
{
    MkAppConfigStore first = makeStore();
    MkAppConfigStore second = makeStore();
    QStringList order;
    auto appending = [&order](QString letter, bool fail) {
        // The inner lambda copies letter and fail, since the parameters of the outer one are gone
        // by the time the store runs the transform. Only order is shared by reference, and it
        // outlives all four updates.
        return [&order, letter, fail](const MkAppConfig &config) {
            order.append(letter);
            if (fail) {
                throw MkStateException(QStringLiteral("refused"));
            }
            return config.copyWith({.documentFontFamily =
                                        config.documentFontFamily().value_or(QString()) + letter});
        };
    };
    // All four updates are requested before the first is waited for, alternating between two
    // stores on the same path. The order list ends as a, b, c, d, but b throws after noting its
    // letter and writes nothing, so the setting grows from empty to "a", "ac" and "acd".
    QCoro::Task<void> a = first.update(appending(QStringLiteral("a"), false));
    QCoro::Task<void> b = second.update(appending(QStringLiteral("b"), true));
    QCoro::Task<void> c = first.update(appending(QStringLiteral("c"), false));
    QCoro::Task<void> d = second.update(appending(QStringLiteral("d"), false));
    mkWaitFor(std::move(a));
    EXPECT_THROW(mkWaitFor(std::move(b)), MkStateException);
    mkWaitFor(std::move(c));
    mkWaitFor(std::move(d));
    EXPECT_EQ(order, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                  QStringLiteral("d")}));
    EXPECT_EQ(mkWaitFor(first.load()).documentFontFamily(), QStringLiteral("acd"));
}

TEST_F(AppConfigStoreTest, LockHeldElsewhereGivesTheLockFailureAfterTwoSeconds)
{
    EXPECT_EQ(makeStore().lockTimeout(), std::chrono::seconds(2));
    // The same failure after a shorter wait, so the test does not sit through two seconds twice.
    constexpr std::chrono::milliseconds waited{150};
    MkAppConfigStore store(MkAppConfigLocations::fixed(exeFolder(), userFolder()),
                           MkSafeFileOperations::instance(), MkClock::system(), waited);
    // The lock file is opened by hand below, before any store has had reason to create the folder,
    // so the folder must be made first.
    QDir().mkpath(userFolder());
    // Each open handle holds its own lock, so this one excludes the store like another process.
    MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseResource::explicitLockFile(
        userFile() + QStringLiteral(".lock"), userFile()));
    ASSERT_TRUE(held.tryLock());
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        mkWaitFor(store.load());
        ADD_FAILURE();
    } catch (const MkCrossProcessLeaseTimeoutException &) {
        ADD_FAILURE() << "the lease time-out must become the lock failure";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not acquire shared config lock"));
        EXPECT_EQ(error.path(), userFile());
    }
    // The store must have kept trying for the full 150 ms rather than given up at the first
    // refusal.
    EXPECT_GE(elapsed.elapsed(), waited.count());
    EXPECT_THROW(mkWaitFor(store.update([](const MkAppConfig &config) { return config; })),
                 MkFileSystemException);
    // A time-out leaves the store usable: the same object loads normally once the lock is free.
    held.release();
    EXPECT_NO_THROW(mkWaitFor(store.load()));
}

// Together the children attempt 8 * 200 = 1,600 increments.
constexpr int kIncrementingProcesses = 8;
constexpr int kIncrementsPerProcess = 200;

// Run as a child process by SeveralProcessesIncrementingOneSettingLoseNoUpdate. Reports how many
// of its increments were applied and how many were refused for the lock; any other failure
// fails the child.
TEST(AppConfigStoreChild, DISABLED_IncrementFontFamily)
{
    // The parent passes its temporary folder through the environment. Without the variable the
    // child fails at once instead of working on some other path.
    const QString folder = qEnvironmentVariable("MK_APP_CONFIG_CHILD_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    MkAppConfigStore store(MkAppConfigLocations::fixed(folder + QStringLiteral("/exe"),
                                                       folder + QStringLiteral("/roaming")));
    int applied = 0;
    int refused = 0;
    for (int round = 0; round < kIncrementsPerProcess; ++round) {
        try {
            // Reads the current number and writes the next one, with an unset value counting as 0.
            // This stays correct across processes only if the read and the write happen under one
            // hold of the lock; otherwise two children could both turn 5 into 6.
            mkWaitFor(store.update([](const MkAppConfig &config) {
                const int value = config.documentFontFamily().value_or(QStringLiteral("0")).toInt();
                return config.copyWith({.documentFontFamily = QString::number(value + 1)});
            }));
            ++applied;
        } catch (const MkFileSystemException &error) {
            ASSERT_EQ(error.message(), QStringLiteral("Could not acquire shared config lock"))
                << error.what();
            ++refused;
        }
        // Pauses for 0 to 1,499 microseconds so that the children's turns mix instead of one
        // process running through its rounds undisturbed.
        QThread::usleep(QRandomGenerator::global()->bounded(1500));
    }
    // The parent parses this line with a regular expression, so the two formats must change
    // together.
    std::printf("applied=%d refused=%d\n", applied, refused);
}

TEST_F(AppConfigStoreTest, SeveralProcessesIncrementingOneSettingLoseNoUpdate)
{
    std::vector<std::unique_ptr<QProcess>> children;
    // All children are started before any is waited for; otherwise they would run one after
    // another and never compete for the lock.
    for (int index = 0; index < kIncrementingProcesses; ++index) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MK_APP_CONFIG_CHILD_FOLDER"), m_root.path());
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test program again. The child test is disabled so that an ordinary run
        // leaves it out, hence both the flag that admits disabled tests and the filter that
        // selects just this one.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=AppConfigStoreChild.DISABLED_IncrementFontFamily")});
        children.push_back(std::move(child));
    }
    const QRegularExpression report(QStringLiteral("applied=([0-9]+) refused=([0-9]+)"));
    int applied = 0;
    int refused = 0;
    for (const auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(300'000));
        const QString output = QString::fromUtf8(child->readAll());
        EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
        const QRegularExpressionMatch match = report.match(output);
        ASSERT_TRUE(match.hasMatch()) << output.toStdString();
        // Each child must account for all of its rounds. If 1,590 increments were applied and 10
        // refused over all children, the file has to read exactly "1590"; a smaller number would
        // mean that one update overwrote another.
        EXPECT_EQ(match.captured(1).toInt() + match.captured(2).toInt(), kIncrementsPerProcess);
        applied += match.captured(1).toInt();
        refused += match.captured(2).toInt();
    }
    std::printf("%d increments applied, %d refused for the lock\n", applied, refused);
    // Every increment that was not reported as refused is in the file: none was lost silently.
    EXPECT_EQ(mkWaitFor(makeStore().load()).documentFontFamily(), QString::number(applied));
    EXPECT_GT(applied, 0);
}

TEST_F(AppConfigStoreTest, RebuildBacksUpTheOldBytesAndKeepsWhatThisVersionReads)
{
    // Version 1 with two settings that are still known and one key that is not. The rebuild keeps
    // the first two, drops "future" and raises the version to 3.
    const QByteArray old =
        R"({"schemaVersion": 1, "themeMode": "black", "spellCheckEnabled": true, "future": 1})";
    writeStoreBytes(userFile(), old);
    // A clock set by hand makes the backup's name predictable, since the name contains the time in
    // microseconds.
    MkManualClock clock(MkDateTime::fromMicrosecondsSinceEpoch(1700000000123456, true));
    MkAppConfigStore store(MkAppConfigLocations::fixed(exeFolder(), userFolder()),
                           MkSafeFileOperations::instance(), clock);
    // Declared outside the try block because the rebuild calls below need it. The placeholder
    // value is replaced by the error that the load raises.
    MkUnsupportedStorageFormatVersionException error(MkStorageFormat::appConfig, 1);
    try {
        mkWaitFor(store.load());
        ADD_FAILURE();
    } catch (const MkUnsupportedStorageFormatVersionException &raised) {
        error = raised;
    }

    const std::optional<QString> backup = mkWaitFor(store.rebuildUnsupportedVersion(error));
    // The backup's name is made of the file's name, the old version, the process id and the time.
    const QString expectedName = QStringLiteral("config.json.unsupported-v1.%1_1700000000123456.bak")
                                     .arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, userFolder() + u'/' + expectedName);
    EXPECT_EQ(readBytes(*backup), old);
    // The backup holds the same settings: nobody else may read it.
    const QFileDevice::Permissions modeBits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Qt also reports the current user's rights in separate User flags. Masking them out leaves
    // owner, group and others to compare, which must come to read and write for the owner alone.
    EXPECT_EQ(QFile::permissions(*backup) & modeBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const MkJson rebuilt = mkJsonParse(readBytes(userFile()));
    EXPECT_EQ(rebuilt["schemaVersion"], 3);
    EXPECT_EQ(rebuilt["themeMode"], "black");
    EXPECT_EQ(rebuilt["spellCheckEnabled"], true);
    EXPECT_FALSE(rebuilt.contains("future"));

    // Supported by now, as after another process's rebuild: nothing to do, nothing written.
    EXPECT_FALSE(mkWaitFor(store.rebuildUnsupportedVersion(error)));
    EXPECT_EQ(folderEntries(userFolder()),
              "config.json, config.json.lock, " + expectedName.toStdString());
}

TEST_F(AppConfigStoreTest, RebuildRefusesOtherFormatsAndNonObjects)
{
    MkAppConfigStore store = makeStore();
    // With no file there is nothing to rebuild, which is an empty answer and not an error.
    EXPECT_FALSE(mkWaitFor(store.rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 1))));
    try {
        // The file is still missing here, yet the call throws instead of giving the empty answer,
        // so the error's format is checked before the file is considered.
        mkWaitFor(store.rebuildUnsupportedVersion(
            MkUnsupportedStorageFormatVersionException(MkStorageFormat::startupConfig, 2)));
        ADD_FAILURE();
    } catch (const MkArgumentException &error) {
        // The same text as the start-up store's refusal.
        EXPECT_EQ(error.message(), QStringLiteral("Invalid argument (error.format): startupConfig"));
    }
    // Valid JSON without any settings to carry over. The rebuild refuses it and leaves the bytes
    // as they were.
    writeStoreBytes(userFile(), "[1]");
    try {
        mkWaitFor(store.rebuildUnsupportedVersion(
            MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 1)));
        ADD_FAILURE();
    } catch (const MkFormatException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("App config must be a JSON object"));
    }
    EXPECT_EQ(readBytes(userFile()), QByteArray("[1]"));
}

TEST_F(AppConfigStoreTest, RebuildOfAFileChangedMeanwhileFailsAndKeepsTheBackup)
{
    const QByteArray old = R"({"schemaVersion": 1, "themeMode": "black"})";
    writeStoreBytes(userFile(), old);
    // The file turns from black to system while the rebuild runs, by way of the clock handed to
    // the store. The change falls after the old bytes were read, so the rebuild must notice it
    // before replacing the file.
    MkFileChangingClock clock(userFile(), R"({"schemaVersion": 1, "themeMode": "system"})");
    MkAppConfigStore store(MkAppConfigLocations::fixed(exeFolder(), userFolder()),
                           MkSafeFileOperations::instance(), clock);
    try {
        mkWaitFor(store.rebuildUnsupportedVersion(
            MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 1)));
        ADD_FAILURE();
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("App config changed while rebuilding its storage format"));
        EXPECT_EQ(error.path(), userFile());
    }
    // The other writer's version survives, because writing the rebuilt settings would have undone
    // its change. The backup checked below holds the bytes read first, not these newer ones.
    EXPECT_EQ(readBytes(userFile()), QByteArray(R"({"schemaVersion": 1, "themeMode": "system"})"));
    const QStringList backups =
        QDir(userFolder()).entryList({QStringLiteral("config.json.unsupported-v1.*.bak")});
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readBytes(userFolder() + u'/' + backups.first()), old);
}

TEST(AppConfigStoreNames, RecoveryCandidatesAreTemporarySiblingsOfTheFile)
{
    // An accepted name has a leading dot, the exact file name, ".mnemark_", three numbers and
    // ".tmp". Each rejected name departs from that pattern in one place, such as a fourth number
    // or a ".bak" ending.
    const struct
    {
        const char *name;
        bool candidate;
    } cases[] = {
        {".config.json.mnemark_1_2_0.tmp", true},
        {".config.json.mnemark_x.tmp", false},
        {".config.json.mnemark_1_2_3_4.tmp", false},
        {".config.json.bak.mnemark_1_2_0.tmp", false},
        {"config.json.mnemark_1_2_0.tmp", false},
        {".config.json.mnemark_1_2_0.bak", false},
        {".other.json.mnemark_1_2_0.tmp", false},
        {".config.json.mnemark_.tmp", false},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(MkAppConfigStore::isRecoveryCandidateName(QString::fromUtf8(testCase.name),
                                                             QStringLiteral("config.json")),
                  testCase.candidate)
            << testCase.name;
    }
}

} // namespace
