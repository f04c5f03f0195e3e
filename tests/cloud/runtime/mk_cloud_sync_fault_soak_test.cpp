/*
 * Runs one test body in two parts: the parent starts its own binary again as child processes, and
 * environment variables tell a child which device to play. The processes share a folder with one
 * cloud state file, plus a runtime directory and a journal for each device. A child drives a sync
 * worker through message ports and prints a line to stdout when it is ready or done; the parent
 * waits for these lines before it kills a child or goes on. After a last draining child, the
 * parent checks the journals against the cloud's write log and the conflicts left in the outboxes.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/mk_cloud_soak_journal.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"
#include "filesystem/mk_safe_file_operations.h"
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

// A device saving notes through its sync worker is killed at random moments while the cloud
// fails, times out and throttles its writes, and another device edits some of the same notes;
// afterwards every committed save is in the cloud or kept as a conflict, none twice, and nothing
// reached the cloud that the device never announced.

namespace {

// Set by the CTest entry CloudSyncFaultSoak, which gives it the minutes it needs; a plain run
// of the test binary skips it.
constexpr const char *kSoakVariable = "MK_CLOUD_FAULT_SOAK";
// Set in the child: its folder, its role ("a", "b" or "drain") and whether the cloud fails.
constexpr const char *kChildFolderVariable = "MK_CLOUD_SOAK_FOLDER";
constexpr const char *kChildRoleVariable = "MK_CLOUD_SOAK_ROLE";
constexpr const char *kChildFaultsVariable = "MK_CLOUD_SOAK_FAULTS";
constexpr const char *kChildSeedVariable = "MK_CLOUD_SOAK_SEED";
// Printed once the notes are acquired, so the parent's random pause before a kill starts with the
// saves and not with the worker's start-up.
constexpr const char *kReadyLine = "mk-cloud-soak-child-ready";
constexpr const char *kDoneLine = "mk-cloud-soak-child-done";

// Saves go round the notes in turn: 500 saves over 20 notes make 25 for each note at scale 1.
constexpr int kNotes = 20;
// Read from the environment at start-up, hence not constexpr. Children inherit the variable, so
// parent and child agree on when the saves are complete.
const int kSaves = 500 * mkCloudSoakScale();
// A minimum: the rounds go on past it while saves are still missing.
constexpr int kKills = 20;
// B edits the notes from index 0 up, so this must not exceed kNotes, or B would look up names that
// were not seeded.
constexpr int kEditedOnB = 5;
// The mailbox takes a killed instance's rows back after this long.
constexpr std::chrono::seconds kStaleMailbox(31);

// Pads the index to two digits, so 3 gives "note-03.md". acquireNotes finds the notes by the
// "note-" prefix, so the two must change together.
QString noteName(int index) { return QStringLiteral("note-%1.md").arg(index, 2, 10, QLatin1Char('0')); }

QString digestOf(const QByteArray &bytes) { return mkCloudSoakDigest(bytes); }
QByteArray readAll(const QString &path) { return mkCloudSoakReadAll(path); }
void appendSynced(const QString &path, const QByteArray &line) { mkCloudSoakAppendLine(path, line); }
QList<QByteArrayList> journalLines(const QString &path) { return mkCloudSoakJournalLines(path); }

QString cloudStatePath(const QString &folder) { return QDir(folder).filePath(QStringLiteral("cloud.sqlite")); }
// Roles "a" and "drain" both map to device "a" and so share this directory; that is how the drain
// inherits the outbox of the killed instances.
QString runtimeOf(const QString &folder, const QString &device)
{
    return QDir(folder).filePath(QStringLiteral("runtime-") + device);
}
QString journalOf(const QString &folder, const QString &device)
{
    return QDir(folder).filePath(QStringLiteral("journal-") + device);
}

// The failures the cloud gives one provider's content writes: 20 % transient, 5 % time-outs,
// 5 % throttled for a second, before or after the write took, and a short wait on either side
// of the commit for all others.
void scriptWriteFaults(MkInMemoryCloudProvider &provider, quint32 seed)
{
    // Every call takes three draws in a fixed order (phase, delay, roll), so a seed gives the same
    // script again; an added or moved draw changes the script of every seed.
    QRandomGenerator random(seed);
    for (int call = 1; call <= 4000; ++call) {
        MkInMemoryCloudFault fault;
        fault.afterCalls = call - 1;
        // A failure after the commit reports an error for a write that took. A worker that
        // answered it by simply writing again would make a second revision, which the test looks
        // for.
        fault.phase = random.bounded(2) == 0 ? MkInMemoryCloudFaultPhase::beforeCommit
                                             : MkInMemoryCloudFaultPhase::afterCommit;
        fault.delay = std::chrono::milliseconds(random.bounded(0, 120));
        // The roll is 0 to 99: below 20 is transient, 20 to 24 a time-out, 25 to 29 throttled, and
        // from 30 on just the delay remains. A roll of 27, for example, gives rateLimited with a
        // one-second retryAfter.
        const int roll = random.bounded(100);
        if (roll < 20) {
            fault.kind = MkCloudProviderErrorKind::transient;
        } else if (roll < 25) {
            fault.timeout = true;
        } else if (roll < 30) {
            fault.kind = MkCloudProviderErrorKind::rateLimited;
            fault.retryAfter = std::chrono::seconds(1);
        }
        provider.scriptFault(QStringLiteral("replaceFileContent"), fault);
    }
}

// The interface side of one device: a worker on its own thread over the shared cloud file,
// spoken to only through its ports.
class SoakDevice
{
public:
    // The clock is captured by reference and must outlive the worker thread; the other captured
    // values are copies, because the lambdas outlive this constructor's locals.
    SoakDevice(const QString &folder, const QString &device, bool faults, quint32 seed,
               const MkClock &clock)
    {
        // Connected before the thread starts, so that the worker's first message finds a listener.
        QObject::connect(&m_handshake, &MkCloudReceivePort::messageReceived, &m_handshake,
                         [this](const QVariant &message) { m_handshakes.append(message); });
        const QString statePath = cloudStatePath(folder);
        // The coordination database is separate for each device, like the runtime directory, so A
        // and B meet in the cloud file alone. The token runs out after 86,400 seconds, a day, so
        // the drain's clock being 31 seconds ahead makes no difference.
        const QVariantMap configuration {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("runtimeDirectory"), runtimeOf(folder, device)},
            {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
            {QStringLiteral("providerCoordinationDatabasePath"),
             QDir(folder).filePath(QStringLiteral("coordination-") + device + QStringLiteral(".sqlite"))},
            {QStringLiteral("reviewEventClientId"), QStringLiteral("device-") + device},
            {QStringLiteral("ioLeaseDurationSeconds"), 3},
            {QStringLiteral("accessToken"), QStringLiteral("soak-token")},
            {QStringLiteral("expiresAt"), MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String()},
        };
        m_thread = std::make_unique<MkCloudWorkerThread>(
            [statePath, faults, seed, &clock](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
                MkCloudRuntimeWorkerEnvironment environment;
                environment.clock = &clock;
                // A killed instance cannot give up its lease, so the lifetime is kept short for
                // the instance that follows it. Renewal every second leaves a living holder room
                // for a late one within the three seconds.
                environment.coordinatorTimings = MkCloudProviderCoordinatorTimings {
                    .leaseLifetime = std::chrono::seconds(3),
                    .renewalPeriod = std::chrono::seconds(1),
                    .refreshWait = std::chrono::seconds(3),
                };
                startMkCloudRuntimeWorker(
                    bootstrap, lifetime,
                    [statePath, faults, seed](MkCloudProviderRequestRunner runner) {
                        auto provider = std::make_unique<MkInMemoryCloudProvider>(
                            MkInMemoryCloudProviderOptions {.statePath = statePath,
                                                            .requestRunner = std::move(runner)});
                        // Scripted before the provider is handed over, so the worker's first
                        // content write already meets the script.
                        if (faults) {
                            scriptWriteFaults(*provider, seed);
                        }
                        return provider;
                    },
                    QStringLiteral("onedrive"), environment);
            },
            MkCloudWorkerBootstrap {m_handshake.sendPort(), m_events.sendPort(), configuration});
        m_thread->start();
        // qWaitFor runs the event loop while it waits, which lets the port deliver the message; a
        // plain sleep would not.
        if (!QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 30'000 * mkCloudSoakScale())) {
            fail("no handshake");
        }
        // The first message is either the worker's command port or a map with an error, so a value
        // that is no port means the start failed.
        const std::optional<MkCloudReplyPort> commands = mkCloudPortFromValue(m_handshakes.first());
        if (!commands) {
            fail(m_handshakes.first().toMap().value(QStringLiteral("error")).toString());
        }
        m_commands = *commands;
    }

    // Ends the child at once with code 2, without destructors. The reason appears in the test's
    // output because the parent forwards stderr, and the parent's wait for a line then fails as
    // the process is gone.
    [[noreturn]] static void fail(const QString &why)
    {
        std::fprintf(stderr, "soak child: %s\n", qPrintable(why));
        std::_Exit(2);
    }

    // Opens a separate reply channel for each request, so an answer cannot be taken for that of
    // another. No reply within 60 seconds ends the process; a reply that carries an error is
    // returned, and the caller has to look for it.
    QVariantMap ask(QVariantMap command)
    {
        const MkCloudRequestChannel channel = MkCloudReceivePort::openRequest(&m_events);
        command.insert(QStringLiteral("replyPort"), mkCloudPortValue(channel.port));
        m_commands.send(command);
        if (!QTest::qWaitFor([&] { return channel.reply.isFinished(); }, 60'000)
            || channel.reply.isCanceled()) {
            fail(QStringLiteral("no reply to ") + command.value(QStringLiteral("type")).toString());
        }
        return channel.reply.result().toMap();
    }

    // Carries no reply port, so the caller must learn the outcome elsewhere, as drain does from
    // the outbox file.
    void send(const QVariantMap &command) { m_commands.send(command); }

    // The working copy of each note, acquired (or found cached) by name.
    QHash<QString, MkCloudProviderItem> acquireNotes(const QString &folder)
    {
        // Lists the notes straight from the shared state file, not through the worker, to get
        // their ids and eTags as the cloud has them now.
        MkInMemoryCloudProvider cloud({.statePath = cloudStatePath(folder)});
        QHash<QString, MkCloudProviderItem> items;
        for (const MkCloudProviderItem &item : cloud.allItems()) {
            if (item.name.startsWith(QStringLiteral("note-"))) {
                items.insert(item.name, item);
            }
        }
        for (const MkCloudProviderItem &item : std::as_const(items)) {
            QVariantMap command {{QStringLiteral("type"), QStringLiteral("acquireFile")},
                                 {QStringLiteral("remotePath"), item.name},
                                 {QStringLiteral("itemId"), item.id},
                                 {QStringLiteral("itemName"), item.name},
                                 {QStringLiteral("size"), qlonglong(item.size.value_or(0))},
                                 {QStringLiteral("allowStaleCache"), true}};
            // The key is left out when the cloud gives no eTag, so the worker is not handed an
            // empty one to compare.
            if (item.eTag) {
                command.insert(QStringLiteral("eTag"), *item.eTag);
            }
            const QVariantMap answer = ask(command);
            if (!answer.contains(QStringLiteral("cachePath"))) {
                fail(QStringLiteral("acquire: ") + answer.value(QStringLiteral("error")).toString());
            }
        }
        // These items date from before the acquires and keep their old eTags; save uses just the
        // id and the name, which stay valid.
        return items;
    }

    // Enqueue, journal, working copy, commit, journal: the interface's two-step save.
    void save(const MkCloudProviderItem &item, const QByteArray &bytes, const QString &journal)
    {
        // A kill right after this leaves an operation with no journal line. The test counts
        // unannounced bytes in the cloud as an error, so an enqueued save must not upload before
        // its commit.
        const QVariantMap answer = ask({{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                                        {QStringLiteral("remotePath"), item.name},
                                        {QStringLiteral("itemId"), item.id},
                                        {QStringLiteral("itemName"), item.name},
                                        {QStringLiteral("bytes"), bytes}});
        const QString id = answer.value(QStringLiteral("operationId")).toString();
        if (id.isEmpty()) {
            fail(QStringLiteral("enqueue: ") + answer.value(QStringLiteral("error")).toString());
        }
        const QString cachePath =
            answer.value(QStringLiteral("snapshot")).toMap().value(QStringLiteral("cachePath")).toString();
        // A journal line is a word, the item id and the digest, split at spaces; the test reads
        // the id at index 1 and the digest at index 2.
        const QByteArray entry = item.id.toUtf8() + ' ' + digestOf(bytes).toLatin1();
        // Must reach the disk before the commit is asked for: from then on the bytes may be
        // uploaded, and the test accepts only bytes the journal announced.
        appendSynced(journal, "written " + entry);
        MkSafeFileOperations::instance().replaceStringSync(cachePath, QString::fromUtf8(bytes));
        const QVariantMap committed = ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
                                           {QStringLiteral("operationId"), id}});
        if (!committed.value(QStringLiteral("ok")).toBool()) {
            fail(QStringLiteral("commit: ") + committed.value(QStringLiteral("error")).toString());
        }
        // Written after the worker confirmed the commit, so every such line is a promise the test
        // can hold it to. A kill between the two leaves a committed save that the journal shows as
        // merely written; the next child then repeats that save number with new bytes.
        appendSynced(journal, "committed " + entry);
    }

    // Asks for passes until the outbox holds nothing but conflicts.
    void drain(const QString &runtimeDirectory)
    {
        // A longer run by hand leaves a longer queue behind its last kill.
        for (int round = 0; round < 600 * mkCloudSoakScale(); ++round) {
            // Asked for again in each round, as writes that failed or were throttled can still be
            // queued after a pass. At 200 ms a round, 600 rounds give the outbox about two minutes
            // at scale 1.
            send({{QStringLiteral("type"), QStringLiteral("sync")}});
            QTest::qWait(200);
            MkCloudOperationStore store;
            store.open(QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")));
            bool unresolved = false;
            for (const MkCloudPendingContentMutation &operation : store.queuedMutations()) {
                // Conflicts stay queued until someone resolves them, so waiting for an empty queue
                // would not end. An empty queue leaves this false and ends the drain too.
                unresolved |= mkCloudContentRow(operation).status != MkCloudOperationStatus::conflict;
            }
            if (!unresolved) {
                return;
            }
        }
        fail(QStringLiteral("the outbox never drained"));
    }

    // Waits for the worker's answer first and then up to 30 seconds for its thread to finish.
    void close()
    {
        ask({{QStringLiteral("type"), QStringLiteral("close")}});
        m_thread->wait(30'000);
    }

private:
    MkCloudReceivePort m_handshake;
    MkCloudReceivePort m_events;
    QVariantList m_handshakes;
    MkCloudReplyPort m_commands;
    // Declared last and so destroyed first, while the ports its worker was given still exist.
    std::unique_ptr<MkCloudWorkerThread> m_thread;
};

// Does not return in any role: "a" loops until it is killed and the others end in _Exit, so the
// parent's part of the test body is not run in a child.
[[noreturn]] void runChild()
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    const QString role = qEnvironmentVariable(kChildRoleVariable);
    const bool faults = qEnvironmentVariable(kChildFaultsVariable) == QLatin1String("1");
    const quint32 seed = qEnvironmentVariable(kChildSeedVariable).toUInt();
    const QString device = role == QLatin1String("b") ? QStringLiteral("b") : QStringLiteral("a");
    const QString journal = journalOf(folder, device);
    // The drain starts as if the killed instances' mailbox rows had had the time to go stale.
    static const MkAheadClock drainClock(kStaleMailbox);
    const MkClock &clock = role == QLatin1String("drain") ? static_cast<const MkClock &>(drainClock)
                                                           : MkClock::system();
    SoakDevice worker(folder, device, faults, seed, clock);
    const QHash<QString, MkCloudProviderItem> items = worker.acquireNotes(folder);
    // Stdout is a pipe here and therefore buffered; without the flush the parent would wait for a
    // line that is still in this process.
    std::printf("%s\n", kReadyLine);
    std::fflush(stdout);
    if (role == QLatin1String("a")) {
        // Saves go on from the journal: the saves it calls committed are done, and every line
        // makes the next bytes unique, so a repeated save never repeats bytes.
        for (;;) {
            const QList<QByteArrayList> lines = journalLines(journal);
            // The number of committed lines is also the number of the next save, so a new child
            // needs no other memory of where the killed one stopped.
            const qsizetype committed =
                std::count_if(lines.begin(), lines.end(),
                              [](const QByteArrayList &line) { return line.first() == "committed"; });
            if (committed >= kSaves) {
                break;
            }
            const QString name = noteName(int(committed % kNotes));
            const QByteArray bytes = QStringLiteral("# %1\nsave %2, journal line %3 on device A\n")
                                         .arg(name)
                                         .arg(committed)
                                         .arg(lines.size())
                                         .toUtf8();
            worker.save(items.value(name), bytes, journal);
        }
        // Sent once all saves are committed; a child that starts after that point comes here at
        // once and spends its life on uploads.
        worker.send({{QStringLiteral("type"), QStringLiteral("sync")}});
        // Uploads go on until the parent kills this process.
        for (;;) {
            QTest::qWait(1000);
        }
    }
    if (role == QLatin1String("b")) {
        for (int index = 0; index < kEditedOnB; ++index) {
            const QString name = noteName(index);
            worker.save(items.value(name),
                        QStringLiteral("# %1\nedited on device B\n").arg(name).toUtf8(), journal);
        }
    }
    // Reached by "b" and "drain". B drains before it ends, so its edits are in the cloud when A's
    // next instance starts.
    worker.drain(runtimeOf(folder, device));
    worker.close();
    std::printf("%s\n", kDoneLine);
    std::fflush(stdout);
    std::_Exit(0);
}

// Runs one child at a time: m_child is set while one is running and reset once it has finished or
// been killed.
class CloudSyncFaultSoak : public ::testing::Test
{
protected:
    // A child passes through here as well, but its own folder goes unused: runChild takes the
    // parent's from the environment.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    // Finds a child still running when a failed assertion cut the test short.
    void TearDown() override
    {
        if (m_child) {
            m_child->kill();
            m_child->waitForFinished(10'000);
        }
    }

    // Starts a device and waits for its workers to hold the notes.
    void startChild(const QString &role, bool faults, quint32 seed)
    {
        m_child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildFolderVariable), m_folder.path());
        environment.insert(QString::fromLatin1(kChildRoleVariable), role);
        environment.insert(QString::fromLatin1(kChildFaultsVariable), faults ? QStringLiteral("1") : QStringLiteral("0"));
        environment.insert(QString::fromLatin1(kChildSeedVariable), QString::number(seed));
        m_child->setProcessEnvironment(environment);
        // Stderr goes straight to the test's output so that a child's reason for failing is seen,
        // while stdout stays readable for the ready and done lines.
        m_child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The filter selects this same test in the child, where the folder variable leads it into
        // runChild.
        m_child->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=CloudSyncFaultSoak.*")});
        ASSERT_TRUE(m_child->waitForStarted(10'000));
        waitForLine(kReadyLine);
    }

    void waitForLine(const char *line)
    {
        // Output is collected because the line can arrive in pieces and is mixed with the test
        // framework's own. The read fails on a time-out and also when the child exits, so a
        // crashed child does not hang the test.
        while (!m_output.contains(line)) {
            ASSERT_TRUE(m_child->waitForReadyRead(120'000 * mkCloudSoakScale())) << m_output.toStdString();
            m_output += m_child->readAllStandardOutput();
        }
        m_output.clear();
    }

    void finishChild()
    {
        waitForLine(kDoneLine);
        ASSERT_TRUE(m_child->waitForFinished(30'000));
        EXPECT_EQ(m_child->exitCode(), 0);
        m_child.reset();
    }

    void killChild()
    {
        m_child->kill(); // SIGKILL
        // The next instance must not start while the killed one still has the shared files open.
        ASSERT_TRUE(m_child->waitForFinished(10'000));
        m_child.reset();
    }

    qsizetype committedOnA()
    {
        const QList<QByteArrayList> lines = journalLines(journalOf(m_folder.path(), QStringLiteral("a")));
        return std::count_if(lines.begin(), lines.end(),
                             [](const QByteArrayList &line) { return line.first() == "committed"; });
    }

    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_child;
    QByteArray m_output;
};

TEST_F(CloudSyncFaultSoak, KilledSavesUnderServerFaultsAreNeitherLostNorDuplicated)
{
    // Has to come before all else: a child inherits the soak variable too, and would otherwise act
    // as a parent and start children of its own.
    if (qEnvironmentVariableIsSet(kChildFolderVariable)) {
        runChild();
    }
    if (!qEnvironmentVariableIsSet(kSoakVariable)) {
        GTEST_SKIP() << "run by the CTest entry CloudSyncFaultSoak";
    }
    QSet<QString> seeded;
    {
        // The inner scope closes this provider before the first child opens the same state file.
        MkInMemoryCloudProvider cloud({.statePath = cloudStatePath(m_folder.path())});
        for (int index = 0; index < kNotes; ++index) {
            const QByteArray bytes = QStringLiteral("# %1\n").arg(noteName(index)).toUtf8();
            cloud.seedItem({.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
                            .name = noteName(index),
                            .bytes = bytes});
            seeded.insert(digestOf(bytes));
        }
    }
    // Fixes the fault scripts and the pauses, but not how far a child gets before its kill, which
    // depends on the machine.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "random seed " << seed);

    int kills = 0;
    while (kills < kKills || committedOnA() < kSaves) {
        // True for exactly one round, since kills grows by one each time. A's last instance is
        // dead by then, and its outbox may hold saves based on revisions that B now replaces.
        if (kills == kKills / 2) {
            // Device B edits some notes between two of A's rounds, with its own worker.
            startChild(QStringLiteral("b"), false, 0);
            finishChild();
        }
        startChild(QStringLiteral("a"), true, random.generate());
        // Between 100 and 2499 ms after the ready line, so a kill can fall into any step of a save
        // or an upload.
        QThread::msleep(random.bounded(100, 2500));
        killChild();
        ++kills;
        // A saves between kills, so a longer run by hand needs as many more kills.
        ASSERT_LT(kills, 200 * mkCloudSoakScale()) << "the saves never finished; committed " << committedOnA();
    }
    // Once the killed instances' mailbox rows are stale, A syncs with a sound cloud.
    startChild(QStringLiteral("drain"), false, 0);
    finishChild();

    QHash<QString, QString> itemOfWrite;
    QSet<QString> announcedOnA;
    QList<std::pair<QString, QString>> committed;
    for (const QByteArrayList &line : journalLines(journalOf(m_folder.path(), QStringLiteral("a")))) {
        // Both kinds of line count as announced. A save that was written but not committed may
        // reach the cloud or not; just the committed ones must be found again.
        announcedOnA.insert(QString::fromLatin1(line.at(2)));
        if (line.first() == "committed") {
            committed.append({QString::fromLatin1(line.at(1)), QString::fromLatin1(line.at(2))});
        }
    }
    QSet<QString> announcedOnB;
    for (const QByteArrayList &line : journalLines(journalOf(m_folder.path(), QStringLiteral("b")))) {
        announcedOnB.insert(QString::fromLatin1(line.at(2)));
    }
    ASSERT_EQ(committed.size(), kSaves);
    ASSERT_EQ(announcedOnB.size(), kEditedOnB);

    MkInMemoryCloudProvider cloud({.statePath = cloudStatePath(m_folder.path())});
    QSet<QString> revisionsOfB;
    QSet<std::pair<QString, QString>> written;
    QSet<QString> writtenDigests;
    for (const MkInMemoryCloudWrite &write : cloud.writeLog()) {
        EXPECT_TRUE(announcedOnA.contains(write.digest) || announcedOnB.contains(write.digest)
                    || seeded.contains(write.digest))
            << "bytes nobody announced reached the cloud: " << write.digest.toStdString();
        // Saves have unique bytes, so a digest seen twice means one save was uploaded twice, for
        // instance by a retry after a write that took but reported an error.
        EXPECT_FALSE(writtenDigests.contains(write.digest) && !seeded.contains(write.digest))
            << "one save became two revisions: " << write.digest.toStdString();
        writtenDigests.insert(write.digest);
        // Paired with the item, so that bytes which landed on the wrong note do not count as
        // saved.
        written.insert({write.itemId, write.digest});
        if (announcedOnB.contains(write.digest)) {
            revisionsOfB.insert(write.newETag);
        }
    }
    EXPECT_EQ(revisionsOfB.size(), kEditedOnB);
    // A second pass, because the set of B's revisions must be complete before any write of A is
    // compared with it. A write of A based on one of them would replace B's edit without a
    // conflict.
    for (const MkInMemoryCloudWrite &write : cloud.writeLog()) {
        if (announcedOnA.contains(write.digest)) {
            EXPECT_FALSE(write.baseETag && revisionsOfB.contains(*write.baseETag))
                << "a write of A landed on B's revision " << write.baseETag->toStdString();
        }
    }

    QSet<std::pair<QString, QString>> keptAsConflicts;
    qsizetype conflicts = 0;
    for (const QString &device : {QStringLiteral("a"), QStringLiteral("b")}) {
        MkCloudOperationStore store;
        store.open(QDir(runtimeOf(m_folder.path(), device)).filePath(QStringLiteral("operations.sqlite")));
        for (const MkCloudPendingContentMutation &operation : store.queuedMutations()) {
            EXPECT_EQ(mkCloudContentRow(operation).status, MkCloudOperationStatus::conflict)
                << device.toStdString() << " still holds " << mkCloudContentRow(operation).id.toStdString();
        }
        if (device == QLatin1String("a")) {
            // Every save of a conflicted path waits with its own snapshot until it is resolved.
            for (const MkCloudPendingContentMutation &operation : store.queuedMutations()) {
                const MkCloudPendingMutation &row = mkCloudContentRow(operation);
                if (row.status == MkCloudOperationStatus::conflict) {
                    // Digests the snapshot file itself, so a row whose bytes are gone does not
                    // pass: a missing file reads as empty and matches no journalled save.
                    keptAsConflicts.insert({row.itemId, digestOf(readAll(row.localSnapshotPath))});
                }
            }
            conflicts = store.documentConflicts().size();
        }
    }
    qsizetype lost = 0;
    for (const std::pair<QString, QString> &save : std::as_const(committed)) {
        // A committed save counts as kept when its item and digest are in the write log or among
        // the conflict snapshots. A failure is added for each one missing, so a run lists all of
        // them.
        if (!written.contains(save) && !keptAsConflicts.contains(save)) {
            ++lost;
            ADD_FAILURE() << "lost: " << save.second.toStdString() << " of " << save.first.toStdString();
        }
    }
    std::printf("operations lost: %lld, conflicts kept: %lld (%d kills, %lld saves)\n",
                qlonglong(lost), qlonglong(conflicts), kills, qlonglong(committed.size()));
    EXPECT_EQ(lost, 0);
    // Without a conflict, B's edits did not collide with A's saves and the run would have shown
    // nothing about that case.
    EXPECT_GE(conflicts, 1);
}

} // namespace
