/*
 * Runs this test binary again as a child process that plays device A, while the parent process
 * plays device B against the same SQLite-backed in-memory cloud. The parent kills the child every
 * few seconds and starts it again; the runtime directory and an append-only journal on disk carry
 * A's outbox and progress over to the next instance. Each device's rounds journal what its user
 * was promised or gave up. Once A has finished its rounds, a last child empties A's outbox, then B
 * empties its own. The test compares both journals with the cloud's write and item logs, so a
 * journal line has to be written on the right side of the action it describes.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/mk_cloud_soak_journal.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_statement.h"
#include "foundation/mk_async.h"
#include "support/mk_ahead_clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

// Two devices edit, create, rename and delete notes of one folder of one cloud through their
// runtimes, with server faults and stretches offline, while device A's process is killed again
// and again; afterwards both outboxes are empty and nothing the users did went missing.

namespace {

// Set by the CTest entry CloudTwoDeviceSoak; a plain run of the test binary skips the soak.
constexpr const char *kTwoDeviceSoakVariable = "MK_CLOUD_TWO_DEVICE_SOAK";
// Holds the temporary folder shared by both processes. Its mere presence tells the test body that
// it runs as the child.
constexpr const char *kTwoDeviceFolderVariable = "MK_CLOUD_TWO_DEVICE_FOLDER";
// "a" or "drain" in the child.
constexpr const char *kTwoDeviceRoleVariable = "MK_CLOUD_TWO_DEVICE_ROLE";
// Decimal seed for the child. It drives the user's choices and the fault script, and the parent
// draws a new one for each start.
constexpr const char *kTwoDeviceSeedVariable = "MK_CLOUD_TWO_DEVICE_SEED";
// The marker lines go to the child's stdout, where waitForLine() looks for them as substrings.
constexpr const char *kTwoDeviceReady = "mk-two-device-soak-ready";
constexpr const char *kTwoDeviceDone = "mk-two-device-soak-done";

// A lower bound: the kill loop goes on past it while device A still has rounds to do.
constexpr int kTwoDeviceKills = 10;
// Counted over all instances of device A together, from the journal, not per process.
const int kTwoDeviceRoundsA = 40 * mkCloudSoakScale();
const int kTwoDeviceRoundsB = 40 * mkCloudSoakScale();
constexpr int kTwoDeviceSeededNotes = 6;
const QString kSharedFolder = QStringLiteral("shared");
// The mailbox takes a killed instance's rows back after this long.
constexpr std::chrono::seconds kTwoDeviceStaleMailbox(31);

// Each provider in the test opens this one file, in the parent and in the child, which is what
// makes it one cloud for both devices.
QString twoDeviceCloudPath(const QString &folder) { return QDir(folder).filePath(QStringLiteral("cloud.sqlite")); }
// Restarted instances of device A get the same directory, so they find the outbox that the killed
// one left in operations.sqlite.
QString twoDeviceRuntime(const QString &folder, const QString &device)
{
    return QDir(folder).filePath(QStringLiteral("runtime-") + device);
}
// One record per line, the first word giving its kind: "round", "deleting", "committed",
// "offline-create" or "use-cloud". The final check takes the words by position, so writer and
// check have to change together.
QString twoDeviceJournal(const QString &folder, const QString &device)
{
    return QDir(folder).filePath(QStringLiteral("journal-") + device);
}

void twoDeviceJournalLine(const QString &path, const QString &line)
{
    mkCloudSoakAppendLine(path, line.toUtf8());
}

QList<QStringList> twoDeviceJournalLines(const QString &path)
{
    QList<QStringList> lines;
    for (const QByteArrayList &line : mkCloudSoakJournalLines(path)) {
        QStringList words;
        for (const QByteArray &word : line) {
            words.append(QString::fromUtf8(word));
        }
        lines.append(words);
    }
    return lines;
}

// Lines are matched on their first word, so a journal line must have at least one.
qsizetype twoDeviceCount(const QString &journal, const QString &word)
{
    const QList<QStringList> lines = twoDeviceJournalLines(journal);
    return std::count_if(lines.cbegin(), lines.cend(),
                         [&word](const QStringList &line) { return line.first() == word; });
}

// Transient failures on one in ten of a provider's writes.
void scriptTwoDeviceFaults(MkInMemoryCloudProvider &provider, quint32 seed)
{
    // The same seed gives the same faults. With 400 calls per member and one in ten chosen, about
    // 40 fail for each; calls past the 400th have no fault scripted.
    QRandomGenerator random(seed);
    for (const QString &member : {QStringLiteral("replaceFileContent"), QStringLiteral("createFile"),
                                  QStringLiteral("moveItem"), QStringLiteral("deleteItem")}) {
        for (int call = 1; call <= 400; ++call) {
            if (random.bounded(10) != 0) {
                continue;
            }
            MkInMemoryCloudFault fault;
            // The number of calls to let through first: a fault meant for call 1 gets 0, one for
            // call 7 gets 6.
            fault.afterCalls = call - 1;
            fault.kind = MkCloudProviderErrorKind::transient;
            // A content write whose answer is lost; item changes fail before they happen.
            if (member == QLatin1String("replaceFileContent") && random.bounded(2) == 0) {
                fault.phase = MkInMemoryCloudFaultPhase::afterCommit;
            }
            provider.scriptFault(member, fault);
        }
    }
}

// One device: its runtime over the shared cloud file, and what its user does.
class TwoDeviceSoakDevice
{
public:
    // The clock is kept by reference in the worker entry and the environment, so it must outlive
    // the device. The seed serves the user's choices and the faults alike.
    TwoDeviceSoakDevice(const QString &folder, const QString &device, quint32 seed,
                        const MkClock &clock = MkClock::system())
        : m_folder(folder), m_device(device), m_journal(twoDeviceJournal(folder, device)), m_random(seed)
    {
        const QString statePath = twoDeviceCloudPath(folder);
        // Leases and polling are set to a few seconds because device A's instances live only that
        // long; a lease left by a killed one has to run out before its successor can take over.
        const QVariantMap configuration {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("runtimeDirectory"), twoDeviceRuntime(folder, device)},
            {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
            {QStringLiteral("providerCoordinationDatabasePath"),
             QDir(folder).filePath(QStringLiteral("coordination-") + device + QStringLiteral(".sqlite"))},
            {QStringLiteral("ioLeaseDurationSeconds"), 3},
            {QStringLiteral("deltaPollingIntervalSeconds"), 1},
            {QStringLiteral("accessToken"), QStringLiteral("soak-token")},
            {QStringLiteral("expiresAt"), sessionEnd()},
        };
        const quint32 faultSeed = seed;
        // The path and seed are captured by value since the entry is moved into the runtime and
        // may run after this constructor has returned. The clock stays a reference to the caller's
        // object.
        MkCloudWorkerEntry entry = [statePath, faultSeed, &clock](const MkCloudWorkerBootstrap &bootstrap,
                                                                  QObject &lifetime) {
            MkCloudRuntimeWorkerEnvironment environment;
            environment.clock = &clock;
            environment.coordinatorTimings = MkCloudProviderCoordinatorTimings {
                .leaseLifetime = std::chrono::seconds(3),
                .renewalPeriod = std::chrono::seconds(1),
                .refreshWait = std::chrono::seconds(3),
            };
            startMkCloudRuntimeWorker(
                bootstrap, lifetime,
                [statePath, faultSeed](MkCloudProviderRequestRunner runner) {
                    auto provider = std::make_unique<MkInMemoryCloudProvider>(
                        MkInMemoryCloudProviderOptions {.statePath = statePath,
                                                        .requestRunner = std::move(runner)});
                    // Faults belong to this provider object, not to the cloud file. The providers
                    // that the test opens itself for seeding, lookups and the final check have
                    // none scripted.
                    scriptTwoDeviceFaults(*provider, faultSeed);
                    return provider;
                },
                QStringLiteral("onedrive"), environment);
        };
        MkCloudWorkspaceRuntimeEnvironment environment;
        environment.clock = &clock;
        const QString clientId = QStringLiteral("device-") + device;
        environment.reviewEventClientId = [clientId]() -> QCoro::Task<QString> { co_return clientId; };
        // Blocks until the runtime is up, so a constructed device is ready for its first round.
        m_runtime = mkWaitFor(MkCloudWorkspaceRuntime::spawn(configuration, std::move(entry),
                                                             QStringLiteral("w1"), environment));
    }

    static QString sessionEnd()
    {
        // A day ahead, on the system clock even for the drain, whose own clock runs 31 seconds
        // ahead; the session is still valid there.
        return MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String();
    }

    [[noreturn]] static void fail(const QString &why)
    {
        std::fprintf(stderr, "two-device soak: %s\n", qPrintable(why));
        std::_Exit(2);
    }

    // The folder's listing as the provider gives it now; none while offline.
    std::optional<MkCloudDirectorySnapshot> listing()
    {
        try {
            return mkWaitFor(m_runtime->refreshDirectory(kSharedFolder, sharedFolderId()));
        } catch (const std::exception &) {
            // A failed refresh falls back to the last listing cached for the folder, which may be
            // old or absent. Edits made from an old listing are one way the devices run into
            // conflicts.
            return mkWaitFor(m_runtime->cachedDirectorySnapshot(kSharedFolder));
        }
    }

    QString sharedFolderId()
    {
        // Asks the cloud file directly rather than the runtime, so it works offline too. The
        // folder must have been seeded before, as the result is dereferenced unchecked; the id
        // stays good because rounds leave folders alone.
        if (m_sharedFolderId.isEmpty()) {
            MkInMemoryCloudProvider cloud({.statePath = twoDeviceCloudPath(m_folder)});
            m_sharedFolderId = cloud.itemAtPath(kSharedFolder)->id;
        }
        return m_sharedFolderId;
    }

    // One thing the user does; failures the runtime reports are what a user would see and go on.
    void round(int index)
    {
        const std::optional<MkCloudDirectorySnapshot> snapshot = listing();
        QList<MkCloudDirectoryEntry> notes;
        for (const MkCloudDirectoryEntry &entry : snapshot ? snapshot->entries : QList<MkCloudDirectoryEntry>()) {
            // Copies are the users' to look at, and provisional items are not theirs to touch yet.
            if (!entry.isFolder && !entry.itemName.contains(QLatin1String("conflict"))
                && !entry.itemId.startsWith(QLatin1String("local:"))) {
                notes.append(entry);
            }
        }
        // Of 100 rolls, 8 toggle the network, 42 edit, 18 create, 12 rename, 8 delete and 12
        // resolve conflicts. A branch that lacks notes falls through to a later one: with an empty
        // listing a roll of 30 creates a note and a roll of 70 resolves conflicts. Deleting needs
        // more than two notes, which keeps the folder from running dry.
        const int roll = int(m_random.bounded(100));
        try {
            if (roll < 8) {
                toggleOffline();
            } else if (roll < 50 && !notes.isEmpty()) {
                edit(notes.at(int(m_random.bounded(int(notes.size())))), index);
            } else if (roll < 68) {
                create(index);
            } else if (roll < 80 && !notes.isEmpty()) {
                const MkCloudDirectoryEntry note = notes.at(int(m_random.bounded(int(notes.size()))));
                // Drops ".md" before adding the suffix: "seed-2.md" renamed in round 17 becomes
                // "seed-2-r17.md".
                const QString name = note.itemName.chopped(3) + QStringLiteral("-r") + QString::number(index)
                                     + QStringLiteral(".md");
                mkWaitFor(m_runtime->renameItem(note, kSharedFolder, sharedFolderId(), name));
            } else if (roll < 88 && notes.size() > 2) {
                const MkCloudDirectoryEntry note = notes.at(int(m_random.bounded(int(notes.size()))));
                // Written before the delete is asked for. If a kill fell between the two in the
                // other order, the item would vanish from the cloud with no line to explain it.
                // The line therefore states an intent, and stays even when the delete is refused.
                twoDeviceJournalLine(m_journal, QStringLiteral("deleting ") + note.itemId);
                mkWaitFor(m_runtime->deleteItem(note));
            } else {
                resolveConflicts();
            }
        } catch (const std::exception &) {
            // A refused change (the item changed, the lane is busy): the user tries something else.
        }
        // Written last, and also after a refused change. A round cut short by a kill leaves no
        // line, so the next instance runs the same index again.
        twoDeviceJournalLine(m_journal, QStringLiteral("round ") + QString::number(index));
    }

    void edit(const MkCloudDirectoryEntry &note, int index)
    {
        // The save takes three steps: enqueue it against the cached revision, replace the file at
        // the cache path from the receipt, then commit it by its operation id.
        const MkCloudSourceSnapshot cached = mkWaitFor(m_runtime->acquireFile(
            note.remotePath, note.itemId, note.itemName, note.eTag, note.size, true));
        // The random number makes the text, and so the digest, differ between saves; the final
        // check identifies a save by its digest alone.
        const QByteArray bytes = QStringLiteral("# %1\nedit %2 on device %3, %4\n")
                                     .arg(note.itemName, QString::number(index), m_device,
                                          QString::number(m_random.generate()))
                                     .toUtf8();
        const MkCloudDocumentMutationReceipt receipt = mkWaitFor(m_runtime->enqueueDocumentSave(
            cached.remotePath, cached.itemId, cached.itemName, cached.eTag, bytes));
        MkSafeFileOperations::instance().replaceStringSync(receipt.snapshot.cachePath,
                                                          QString::fromUtf8(bytes));
        mkWaitFor(m_runtime->commitDocumentSave(receipt.operationId));
        // Journalled only after the commit has returned. A kill before this line leaves a save
        // that the final check does not ask for; writing it earlier would claim saves that were
        // never committed.
        twoDeviceJournalLine(m_journal, QStringLiteral("committed ") + cached.itemId + QLatin1Char(' ')
                                            + mkCloudSoakDigest(bytes));
    }

    void create(int index)
    {
        // The index alone would not do for a unique name, because a killed round is repeated with
        // the same index; the random part tells the two attempts apart.
        const QString name = QStringLiteral("note-") + m_device + QLatin1Char('-') + QString::number(index)
                             + QLatin1Char('-') + QString::number(m_random.bounded(1000)) + QStringLiteral(".md");
        const QByteArray bytes = QStringLiteral("# %1\ncreated on device %2, %3\n")
                                     .arg(name, m_device, QString::number(m_random.generate()))
                                     .toUtf8();
        const MkCloudItemMutationReceipt receipt =
            mkWaitFor(m_runtime->createItem(false, kSharedFolder, sharedFolderId(), name, bytes));
        // Only creates still waiting in the outbox are journalled. They have no cloud item id yet,
        // so the operation id and the digest are what the final check can follow them by.
        if (receipt.isPending && receipt.operationId) {
            twoDeviceJournalLine(m_journal, QStringLiteral("offline-create ") + *receipt.operationId
                                                + QLatin1Char(' ') + mkCloudSoakDigest(bytes));
        }
    }

    void toggleOffline()
    {
        m_offline = !m_offline;
        m_runtime->setNetworkAvailable(!m_offline);
        if (!m_offline) {
            // Coming back online hands the runtime a session again, with its expiry counted from
            // now.
            QVariantMap session {{QStringLiteral("accessToken"), QStringLiteral("soak-token")},
                                 {QStringLiteral("expiresAt"), sessionEnd()}};
            mkWaitFor(m_runtime->attachProviderSession(session));
        }
    }

    void goOnline()
    {
        // Toggling without this test would take a device that is already online off the network.
        if (m_offline) {
            toggleOffline();
        }
    }

    // Document conflicts keep both versions; item conflicts go one way, then the other.
    void resolveConflicts()
    {
        // Each conflict has its own try block, so one that cannot be resolved does not keep the
        // others waiting.
        for (const MkCloudDocumentConflict &conflict : mkWaitFor(m_runtime->documentConflicts())) {
            try {
                mkWaitFor(m_runtime->resolveDocumentConflict(conflict.operationId,
                                                             MkCloudDocumentConflictResolution::saveBoth));
            } catch (const std::exception &error) {
                // Tried again on the next pass; said here so a conflict that never resolves tells why.
                std::fprintf(stderr, "device %s could not resolve %s: %s\n", qPrintable(m_device),
                             qPrintable(conflict.operationId), error.what());
            }
        }
        for (const MkCloudItemMutationConflict &conflict : mkWaitFor(m_runtime->itemMutationConflicts())) {
            // The first conflict keeps the local change, the second takes the cloud's, the third
            // is local again. The counter moves on even if the resolution fails, so a lone
            // conflict that fails one way is tried the other way on the next pass.
            const bool keepLocal = (m_itemResolutions++ % 2) == 0;
            try {
                if (!keepLocal) {
                    // Written before the resolution for the same reason as a delete: taking the
                    // cloud's side drops the local change, and the final check must be able to
                    // excuse an offline create with this operation id.
                    twoDeviceJournalLine(m_journal, QStringLiteral("use-cloud ") + conflict.operationId);
                }
                mkWaitFor(m_runtime->resolveItemMutationConflict(
                    conflict.operationId, keepLocal ? MkCloudItemMutationConflictResolution::keepLocal
                                                    : MkCloudItemMutationConflictResolution::useCloud));
            } catch (const std::exception &) {
            }
        }
    }

    qint64 unresolvedCount() const
    {
        // Opens the device's outbox file through a store of its own, beside the running runtime,
        // so the count comes from what is on disk.
        MkCloudOperationStore store;
        store.open(QDir(twoDeviceRuntime(m_folder, m_device)).filePath(QStringLiteral("operations.sqlite")));
        return store.unresolvedOperationCount();
    }

    // Syncs and resolves until the outbox is empty.
    bool drain()
    {
        // A device left offline by its last toggle could not send anything, so the network comes
        // first.
        goOnline();
        for (int round = 0; round < 400; ++round) {
            // Now and then, as a user would: a pass asked for all the time would hold the
            // remote-change poll back, and only the poll tells of items deleted elsewhere.
            if (round % 8 == 0) {
                m_runtime->requestSync();
            }
            // Waits with the event loop running, which a plain sleep would not do. 400 passes of
            // 250 ms give the drain at least 100 seconds, and the sync request on each eighth pass
            // comes about every 2 seconds.
            QTest::qWait(250);
            // Comes before the count, so a conflict settled in this pass need not wait for the
            // next one to be noticed.
            resolveConflicts();
            if (unresolvedCount() == 0) {
                return true;
            }
        }
        reportUnresolved();
        return false;
    }

    void reportUnresolved() const
    {
        MkSqliteDatabase database(
            QDir(twoDeviceRuntime(m_folder, m_device)).filePath(QStringLiteral("operations.sqlite")));
        // Document saves and item changes sit in separate tables. Both halves select the same five
        // columns in the same order, as the output below reads them by index.
        MkSqliteStatement select = database.prepare(QStringLiteral(
            "SELECT id, kind, status, remote_path, last_error FROM cloud_operations "
            "WHERE status IN ('pending', 'syncing', 'retry', 'conflict') "
            "UNION ALL SELECT id, kind, status, remote_path, last_error FROM cloud_item_operations "
            "WHERE status IN ('pending', 'syncing', 'retry', 'conflict');"));
        while (select.step()) {
            std::fprintf(stderr, "device %s holds %s %s %s %s: %s\n", qPrintable(m_device),
                         qPrintable(select.columnText(0)), qPrintable(select.columnText(1)),
                         qPrintable(select.columnText(2)), qPrintable(select.columnText(3)),
                         qPrintable(select.columnText(4)));
        }
    }

    void close() { mkWaitFor(m_runtime->close()); }

private:
    QString m_folder;
    QString m_device;
    QString m_journal;
    // Separate from the generator of the fault script, though seeded alike, so drawing faults does
    // not shift the user's choices.
    QRandomGenerator m_random;
    QString m_sharedFolderId;
    // Not persisted: a restarted device A begins online, whatever the killed instance was set to.
    bool m_offline = false;
    int m_itemResolutions = 0;
    std::unique_ptr<MkCloudWorkspaceRuntime> m_runtime;
};

// Does not return to the test body. As "a" it plays rounds and then idles until it is killed; any
// other role drains the outbox, closes the runtime and ends the process with 0, or with 4 if
// operations are left.
[[noreturn]] void runTwoDeviceChild()
{
    const QString folder = qEnvironmentVariable(kTwoDeviceFolderVariable);
    const QString role = qEnvironmentVariable(kTwoDeviceRoleVariable);
    // The drain starts as if the killed instances' mailbox rows had had the time to go stale.
    static const MkAheadClock drainClock(kTwoDeviceStaleMailbox);
    const MkClock &clock = role == QLatin1String("drain") ? static_cast<const MkClock &>(drainClock)
                                                           : MkClock::system();
    TwoDeviceSoakDevice device(folder, QStringLiteral("a"), qEnvironmentVariable(kTwoDeviceSeedVariable).toUInt(),
                               clock);
    // Printed once the runtime is up; the parent's countdown to the kill starts after it has read
    // this line.
    std::printf("%s\n", kTwoDeviceReady);
    // Stdout is a pipe here and is buffered, so without the flush the parent would wait for a line
    // still held in this process.
    std::fflush(stdout);
    const QString journal = twoDeviceJournal(folder, QStringLiteral("a"));
    if (role == QLatin1String("a")) {
        for (;;) {
            // Read from the journal on each pass, so progress survives kills: with 17 "round"
            // lines left by earlier instances, this one starts at round(17).
            const int done = int(twoDeviceCount(journal, QStringLiteral("round")));
            if (done >= kTwoDeviceRoundsA) {
                break;
            }
            device.round(done);
        }
        // Uploads go on until the parent kills this process.
        for (;;) {
            QTest::qWait(1000);
        }
    }
    const bool drained = device.drain();
    device.close();
    std::printf("%s %d\n", kTwoDeviceDone, drained ? 1 : 0);
    // std::_Exit does not flush stdio buffers, so the line has to be pushed out before it.
    std::fflush(stdout);
    std::_Exit(drained ? 0 : 4);
}

// Owns the shared folder, the current child and the stdout collected from it. The child runs this
// fixture as well, but works in the folder named by its environment instead of its own.
class CloudTwoDeviceSoak : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    void TearDown() override
    {
        // Matters when an assertion ends the test early; on the normal path the child has already
        // been reset.
        if (m_child) {
            m_child->kill();
            m_child->waitForFinished(10'000);
        }
    }

    // Starts this same binary with a filter for this suite. The inherited environment plus the
    // three variables lead it into runTwoDeviceChild(). Waits up to 60 seconds for the ready line.
    void startChild(const QString &role, quint32 seed)
    {
        m_child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kTwoDeviceFolderVariable), m_folder.path());
        environment.insert(QString::fromLatin1(kTwoDeviceRoleVariable), role);
        environment.insert(QString::fromLatin1(kTwoDeviceSeedVariable), QString::number(seed));
        m_child->setProcessEnvironment(environment);
        // The child's diagnostics go straight to this process's stderr, leaving stdout for the
        // marker lines.
        m_child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CloudTwoDeviceSoak.*")});
        ASSERT_TRUE(m_child->waitForStarted(10'000));
        waitForLine(kTwoDeviceReady, 60'000);
    }

    void waitForLine(const char *line, int milliseconds)
    {
        // Output is collected because a marker may arrive split over two reads, or together with
        // an earlier one, in which case no read is needed. The time limit applies to each wait for
        // more output, not to the whole search.
        while (!m_output.contains(line)) {
            ASSERT_TRUE(m_child->waitForReadyRead(milliseconds)) << m_output.toStdString();
            m_output += m_child->readAllStandardOutput();
        }
    }

    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_child;
    QByteArray m_output;
};

TEST_F(CloudTwoDeviceSoak, TwoDevicesChangeOneFolderAndNothingIsLost)
{
    // Comes before anything else, since the child enters through the same test: if it went on, it
    // would seed a cloud and start children of its own.
    if (qEnvironmentVariableIsSet(kTwoDeviceFolderVariable)) {
        runTwoDeviceChild();
    }
    if (!qEnvironmentVariableIsSet(kTwoDeviceSoakVariable)) {
        GTEST_SKIP() << "run by the CTest entry CloudTwoDeviceSoak";
    }
    const QString folder = m_folder.path();
    {
        // The folder and its notes must exist before a device is made, and the block closes this
        // provider before the runtimes open the file.
        MkInMemoryCloudProvider cloud({.statePath = twoDeviceCloudPath(folder)});
        const MkCloudProviderItem shared = cloud.seedItem(
            {.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId), .name = kSharedFolder, .isFolder = true});
        for (int index = 0; index < kTwoDeviceSeededNotes; ++index) {
            const QString name = QStringLiteral("seed-%1.md").arg(index);
            cloud.seedItem({.parentItemId = shared.id, .name = name, .bytes = ("# " + name + "\n").toUtf8()});
        }
    }
    // Device B's seed, the seeds of the children and the times between kills are all drawn from
    // this one, which is printed with a failure. Rerunning with it repeats the choices but not the
    // timing between the processes.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "random seed " << seed);

    // Lives in this process for the whole test, so only device A goes through kills.
    TwoDeviceSoakDevice deviceB(folder, QStringLiteral("b"), random.generate());
    int kills = 0;
    int roundsB = 0;
    const QString journalA = twoDeviceJournal(folder, QStringLiteral("a"));
    // Both goals must be met: enough kills, and all of A's rounds in the journal. Finishing the
    // rounds early still leaves the remaining kills to fall on a child that is only uploading.
    while (kills < kTwoDeviceKills || twoDeviceCount(journalA, QStringLiteral("round")) < kTwoDeviceRoundsA) {
        startChild(QStringLiteral("a"), random.generate());
        // Between 1000 and 3999 ms from now, given in microseconds: a draw of 2500 becomes
        // 2,500,000.
        const MkDateTime until = MkClock::system().now().addMicroseconds(qint64(random.bounded(1000, 4000)) * 1000);
        while (MkClock::system().now() < until) {
            if (roundsB < kTwoDeviceRoundsB) {
                // Runs to its end before the time is looked at again, so a slow round puts the
                // kill off a little.
                deviceB.round(roundsB++);
            } else {
                // Keeps B's event loop turning once its rounds are used up.
                QTest::qWait(100);
            }
        }
        m_child->kill(); // SIGKILL
        ASSERT_TRUE(m_child->waitForFinished(10'000));
        m_child.reset();
        // A ready line left over from the killed child would otherwise satisfy the wait for the
        // next one at once.
        m_output.clear();
        ++kills;
        ASSERT_LT(kills, 200 * mkCloudSoakScale()) << "device A never finished its rounds";
    }
    // A may be done before B; B then plays its remaining rounds with no child running.
    while (roundsB < kTwoDeviceRoundsB) {
        deviceB.round(roundsB++);
    }
    // Once the killed instances' mailbox rows are stale, each device drains its outbox.
    startChild(QStringLiteral("drain"), random.generate());
    // More than twice the 100 seconds that the drain's waits add up to, so a drain that gives up
    // can normally still report it.
    waitForLine(kTwoDeviceDone, 240'000);
    ASSERT_TRUE(m_child->waitForFinished(30'000));
    EXPECT_EQ(m_child->exitCode(), 0) << "device A's outbox did not empty";
    m_child.reset();
    // Drains after A's process has ended, so A no longer changes the cloud while B settles its
    // conflicts.
    EXPECT_TRUE(deviceB.drain()) << "device B's outbox did not empty";
    deviceB.close();
    for (const QString &device : {QStringLiteral("a"), QStringLiteral("b")}) {
        MkCloudOperationStore store;
        store.open(QDir(twoDeviceRuntime(folder, device)).filePath(QStringLiteral("operations.sqlite")));
        EXPECT_EQ(store.unresolvedOperationCount(), 0) << device.toStdString();
    }

    // What the cloud holds and held.
    MkInMemoryCloudProvider cloud({.statePath = twoDeviceCloudPath(folder)});
    QHash<QString, QString> nameOfItem;
    for (const MkCloudProviderItem &item : cloud.allItems()) {
        nameOfItem.insert(item.id, item.name);
    }
    // Built from the write log rather than the present contents, because a kept save may have been
    // overwritten since. Conflict copies are matched by digest alone, as they are items with ids
    // of their own, and offline creates too, as their journal lines hold no cloud id.
    QSet<std::pair<QString, QString>> revisions;
    QSet<QString> copyDigests;
    QSet<QString> writtenDigests;
    for (const MkInMemoryCloudWrite &write : cloud.writeLog()) {
        revisions.insert({write.itemId, write.digest});
        writtenDigests.insert(write.digest);
        if (nameOfItem.value(write.itemId).contains(QLatin1String("(local conflict "))) {
            copyDigests.insert(write.digest);
        }
    }
    qsizetype copies = 0;
    for (const QString &name : std::as_const(nameOfItem)) {
        copies += name.contains(QLatin1String("(local conflict ")) ? 1 : 0;
    }

    qsizetype lost = 0;
    QSet<QString> deletedByAnyone;
    for (const QString &device : {QStringLiteral("a"), QStringLiteral("b")}) {
        const QList<QStringList> lines = twoDeviceJournalLines(twoDeviceJournal(folder, device));
        QSet<QString> deletedHere;
        QSet<QString> droppedHere;
        // A pass of its own, because a delete is journalled after the saves it excuses.
        for (const QStringList &line : lines) {
            if (line.first() == QLatin1String("deleting")) {
                deletedHere.insert(line.at(1));
            } else if (line.first() == QLatin1String("use-cloud")) {
                droppedHere.insert(line.at(1));
            }
        }
        // A save is excused only by a delete on its own device, while a removed item may have been
        // deleted by either one.
        deletedByAnyone += deletedHere;
        // A save counts as kept when its bytes became a revision of its item or of a conflict
        // copy, or when a later save of the same note on this device was kept: a conflict
        // resolution keeps a note's newest local version, which holds the earlier edits' text.
        QHash<QString, bool> laterKept;
        // Goes from newest to oldest so that laterKept already covers the later saves. If a note
        // was saved as d1, d2 and d3 and only d2 became a revision, d3 counts as lost, d2 is kept,
        // and d1 passes because d2 came after it.
        for (qsizetype index = lines.size() - 1; index >= 0; --index) {
            const QStringList &line = lines.at(index);
            if (line.first() != QLatin1String("committed")) {
                continue;
            }
            const QString &item = line.at(1);
            const QString &digest = line.at(2);
            const bool kept = revisions.contains({item, digest}) || copyDigests.contains(digest);
            if (!kept && !laterKept.value(item) && !deletedHere.contains(item)) {
                ++lost;
                ADD_FAILURE() << "save lost on " << device.toStdString() << ": " << digest.toStdString()
                              << " of " << item.toStdString();
            }
            laterKept[item] = laterKept.value(item) || kept;
        }
        for (const QStringList &line : lines) {
            // An offline create counts as kept when its bytes were written to the cloud under
            // whatever item, and is excused when its conflict was settled in the cloud's favour.
            if (line.first() == QLatin1String("offline-create") && !droppedHere.contains(line.at(1))
                && !writtenDigests.contains(line.at(2))) {
                ++lost;
                // Opened just for the failure message: it shows the operation's status, path and
                // last error, or that its row is gone.
                MkCloudOperationStore store;
                store.open(QDir(twoDeviceRuntime(folder, device)).filePath(QStringLiteral("operations.sqlite")));
                const std::optional<MkCloudPendingItemOperation> create = store.itemOperation(line.at(1));
                ADD_FAILURE() << "offline create lost on " << device.toStdString() << ": "
                              << line.at(1).toStdString() << " "
                              << (create ? (toCode(create->status) + QLatin1Char(' ') + create->remotePath + QLatin1Char(' ')
                                            + create->lastError.value_or(QString()))
                                               .toStdString()
                                         : std::string("no row"));
            }
        }
    }
    for (const MkInMemoryCloudItemEvent &event : cloud.itemLog()) {
        // Deletes are journalled before they are sent, so a removal that neither journal mentions
        // was not asked for by a user.
        if (event.kind == MkInMemoryCloudItemEventKind::remove && !deletedByAnyone.contains(event.itemId)) {
            ++lost;
            ADD_FAILURE() << "item left the cloud without a delete: " << event.itemId.toStdString();
        }
    }
    std::printf("operations lost: %lld, conflict copies: %lld (%d kills, %d + %d rounds)\n",
                qlonglong(lost), qlonglong(copies), kills, kTwoDeviceRoundsA, kTwoDeviceRoundsB);
    EXPECT_EQ(lost, 0);
    EXPECT_GE(kills, kTwoDeviceKills);
}

} // namespace
