/*
 * Runs a worker core inside the test process and checks its status events, reachability probes,
 * snapshot cache files, sync queue rows and start-up repair. Time moves through m_clock and
 * m_timers, so waits of minutes take no real time. A typical test scripts provider faults or
 * prepares files and database rows, triggers the core through Probe, lets it settle, then reads
 * the effects from m_received, the provider's call counts, the store or the disk. State that
 * start-up must see, such as queued saves or a live mailbox client, has to exist before startCore.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_test_support.h"

#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "coordination/mk_cross_process_lease_service.h"

#include <QCryptographicHash>

namespace {

using Probe = MkCloudRuntimeWorkerProbe;

class MkCloudRuntimeWorkerStatusTest : public MkCloudRuntimeWorkerTestBase
{
protected:
    // Makes the provider unreachable through a failed request, as the sync loop would.
    void failOneRequest()
    {
        // A count of one lets this fault be spent by the single loadItem below, so it does not
        // disturb later requests. Tests that need failing probes script checkReachability
        // separately.
        m_cloud->scriptFault(QStringLiteral("loadItem"),
                             {.kind = MkCloudProviderErrorKind::transient, .count = 1});
        EXPECT_ANY_THROW(mkWaitFor(Probe::provider(*m_core).loadItem(QStringLiteral("root"))));
        settle();
    }

    // Seconds from now at which each of the next probes is made.
    QList<qint64> probeTimes(int probes)
    {
        // Counts provider calls while stepping time by half a second, so a probe is noticed at the
        // first step that ends at or after its due time. The loop's limit works because advancing
        // m_timers also moves m_clock.
        QList<qint64> times;
        const MkDateTime began = m_clock.now();
        // Calls made before this point form the baseline; without it, an earlier probe would be
        // reported as one at zero seconds.
        int seen = callCount(QStringLiteral("checkReachability"));
        // The limit of 600 seconds turns a probe that never comes into a short list, which fails
        // the caller's comparison instead of looping forever. Seven probes of the full back-off
        // need 182 seconds.
        while (times.size() < probes
               && m_clock.now().microsecondsSinceEpoch() - began.microsecondsSinceEpoch()
                      < 600'000'000) {
            m_timers.advance(std::chrono::milliseconds(500));
            settle();
            const int now = callCount(QStringLiteral("checkReachability"));
            if (now > seen) {
                // Integer division drops the fraction: a probe noticed after 4.5 seconds is
                // reported as 4. Several calls within one step give a single entry, because seen
                // jumps straight to the new count.
                times.append((m_clock.now().microsecondsSinceEpoch()
                              - began.microsecondsSinceEpoch())
                             / 1'000'000);
                seen = now;
            }
        }
        return times;
    }

    // The item id and the etag r1 match the source snapshot rows written by the start-up test, so
    // a save and its working copy describe the same item and revision. The origin names the
    // instance that holds the save.
    static MkCloudPendingDocumentMutation statusTestSave(const QString &id, const QString &path,
                                                         const QString &localPath,
                                                         const QString &origin)
    {
        MkCloudPendingDocumentMutation save;
        save.id = id;
        save.workspaceId = QStringLiteral("w1");
        save.remotePath = path;
        save.itemId = QStringLiteral("id-") + path;
        save.itemName = path;
        save.baseEtag = QStringLiteral("r1");
        save.localSnapshotPath = localPath;
        save.originInstanceId = origin;
        return save;
    }

    QString statusOf(MkCloudOperationStore &store, const QString &id)
    {
        // Searches the whole queue and falls back to "resolved", which here means only that no
        // document save with this id is queued. An id that was never enqueued gives the same
        // answer.
        for (const MkCloudPendingContentMutation &operation : store.queuedMutations()) {
            // The queue also carries other kinds of mutation; for those get_if yields null, and
            // the null test must come before the id is read.
            if (const auto *save = std::get_if<MkCloudPendingDocumentMutation>(&operation);
                save && save->id == id) {
                return toCode(save->status);
            }
        }
        return QStringLiteral("resolved");
    }
};

TEST_F(MkCloudRuntimeWorkerStatusTest, EventIdsCountUpWithinOneGeneration)
{
    startCore(configuration());
    ASSERT_GE(m_received.size(), 1);
    const QString first = m_received.first().value(QStringLiteral("eventId")).toString();
    // The core runs in this process, so its process id is the test's own. The second part is the
    // start time in microseconds, which holds because the clock has not been advanced before
    // startCore.
    const QString generation = QString::number(QCoreApplication::applicationPid())
                               + QLatin1Char(':')
                               + QString::number(startTime().microsecondsSinceEpoch());
    EXPECT_EQ(first, generation + QStringLiteral(":0"));
    EXPECT_EQ(m_received.first().value(QStringLiteral("kind")), QStringLiteral("status"));
    EXPECT_EQ(m_received.first().value(QStringLiteral("sourceInstanceId")),
              QStringLiteral("instance:1:1"));
    // Losing the network forces at least one further event, so the numbering check below covers
    // more than the initial zero.
    Probe::setNetworkAvailable(*m_core, false);
    settle();
    ASSERT_GE(m_received.size(), 2);
    QStringList sent;
    for (qsizetype index = 0; index < m_received.size(); ++index) {
        sent.append(m_received.at(index).value(QStringLiteral("eventId")).toString());
        // Comparing with the position shows that the counter has no gaps or repeats: the third
        // event received must end in ":2".
        EXPECT_EQ(sent.last(), generation + QLatin1Char(':') + QString::number(index));
    }
    // Every process of the workspace reads the same events from the mailbox.
    const auto reader =
        MkCloudRuntimeMailbox::open(QStringLiteral("worker:reader"), databasePath(), m_clock);
    QStringList logged;
    // Reading after position zero returns the log from its beginning, so the comparison covers
    // order and completeness as well as the ids.
    for (const MkCloudRuntimeMailboxEvent &event : reader->eventsAfter(0)) {
        logged.append(event.message.value(QStringLiteral("eventId")).toString());
    }
    EXPECT_EQ(logged, sent);
}

TEST_F(MkCloudRuntimeWorkerStatusTest, AnExpiredSessionIsNotConnectedEvenAfterASuccessfulRequest)
{
    startCore(withSession(configuration(), 60));
    EXPECT_TRUE(Probe::isConnected(*m_core));
    // The session lasts 60 seconds, so 61 puts the clock one second past its end.
    m_clock.advanceMilliseconds(61'000);
    // The adapter's own clock check is passed by over a minute; the request still answers.
    m_cloud->attachSession({QStringLiteral("token-1"), startTime().addSeconds(3600)});
    mkWaitFor(Probe::provider(*m_core).checkReachability());
    // Reachability and connection are separate answers: the successful request makes the provider
    // reachable, while isConnected also depends on the session the core was started with, which
    // has run out.
    EXPECT_TRUE(Probe::provider(*m_core).isReachable());
    EXPECT_FALSE(Probe::isConnected(*m_core));
}

TEST_F(MkCloudRuntimeWorkerStatusTest, ProbesBackOffToAMinute)
{
    startCore(withSession(configuration()));
    // One hundred faults outnumber the probes made here, so each one fails and the delay keeps
    // growing.
    m_cloud->scriptFault(QStringLiteral("checkReachability"),
                         {.kind = MkCloudProviderErrorKind::transient, .count = 100});
    failOneRequest();
    const QList<qint64> times = probeTimes(7);
    ASSERT_EQ(times.size(), 7);
    // Times are measured from the start of probeTimes, so the first one is already a gap. The
    // probes fall at 2, 6, 14, 30, 62, 122 and 182 seconds.
    QList<qint64> gaps = {times.first()};
    for (qsizetype index = 1; index < times.size(); ++index) {
        gaps.append(times.at(index) - times.at(index - 1));
    }
    // The wait doubles from 2 up to 32; the next doubling would give 64 and is capped at 60, where
    // it stays.
    EXPECT_EQ(gaps, QList<qint64>({2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(statusMessages().last(), QStringLiteral("retrying"));
}

TEST_F(MkCloudRuntimeWorkerStatusTest, ACooldownMovesTheNextProbeToItsEnd)
{
    startCore(withSession(configuration()));
    m_cloud->scriptFault(QStringLiteral("checkReachability"),
                         {.kind = MkCloudProviderErrorKind::transient, .count = 100});
    // Another process of the account records a cooldown; the coordinator adds a second to it.
    const auto shared = MkCloudProviderRequestCoordinator::fromConfiguration(
        configuration(), QStringLiteral("instance:9:9"), QStringLiteral("onedrive"), m_clock,
        m_timers);
    // Recorded before the failing request, so the cooldown is already in force when the first
    // probe is scheduled.
    shared->recordRateLimit(QStringLiteral("test"), std::chrono::seconds(89));
    failOneRequest();
    // 89 seconds plus the added one gives 90, in place of the 2 seconds the first probe would
    // otherwise wait.
    EXPECT_EQ(probeTimes(1), QList<qint64>({90}));
    shared->close();
}

TEST_F(MkCloudRuntimeWorkerStatusTest, NetworkOffAndOnProbesAtOnceThenAfterFourSeconds)
{
    startCore(withSession(configuration()));
    m_cloud->scriptFault(QStringLiteral("checkReachability"),
                         {.kind = MkCloudProviderErrorKind::transient, .count = 100});
    m_received.clear();
    Probe::setNetworkAvailable(*m_core, false);
    settle();
    EXPECT_EQ(statusMessages().last(), QStringLiteral("offline"));
    // Taken while the network is off, so the difference below counts only what its return causes.
    const int before = callCount(QStringLiteral("checkReachability"));
    // Cleared a second time so that first() is the first message after the network returns and not
    // the earlier "offline".
    m_received.clear();
    Probe::setNetworkAvailable(*m_core, true);
    settle();
    EXPECT_EQ(statusMessages().first(), QStringLiteral("retrying"));
    EXPECT_EQ(callCount(QStringLiteral("checkReachability")), before + 1);
    // The immediate probe failed too, so the next wait is 4 seconds, the second value of the
    // back-off, and not 2.
    EXPECT_EQ(probeTimes(1), QList<qint64>({4}));
}

TEST_F(MkCloudRuntimeWorkerStatusTest, CacheNamesKeepShortPlainExtensionsOnly)
{
    // The explicit length of 9 covers six bytes of id, the NUL and two of revision; without it the
    // array would end at the NUL. The separator keeps pairs such as "item-1" with "r1" and
    // "item-1r" with "1" apart. A revision starting with an octal digit could not be written this
    // way, since the digit would join the escape.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray("item-1\0r1", 9), QCryptographicHash::Sha256).toHex());
    // The item name adds only its lower-cased extension and does not enter the hash.
    EXPECT_EQ(Probe::cacheFileName(QStringLiteral("item-1"), QStringLiteral("Notes.MD"),
                                   QStringLiteral("r1")),
              hash + QStringLiteral(".md"));
    // Each name loses its extension for a different reason: a hyphen in it, thirteen letters, or
    // no dot at all.
    for (const QString &name : {QStringLiteral("archive.tar-gz"), QStringLiteral("x.abcdefghijklm"),
                               QStringLiteral("README")}) {
        EXPECT_EQ(Probe::cacheFileName(QStringLiteral("item-1"), name, QStringLiteral("r1")), hash)
            << name.toStdString();
    }
    // Twelve letters are the longest extension kept.
    EXPECT_EQ(Probe::cacheFileName(QStringLiteral("item-1"), QStringLiteral("x.abcdefghijkl"),
                                   QStringLiteral("r1")),
              hash + QStringLiteral(".abcdefghijkl"));
}

TEST_F(MkCloudRuntimeWorkerStatusTest, AnExistingCacheFileIsKeptButItsStepRuns)
{
    startCore(configuration());
    QStringList steps;
    // The path is taken by value because a coroutine's reference parameter could outlive its
    // argument. The captured list lives in the lambda object, so step must stay alive until both
    // writes have finished.
    const auto step = [&steps](QString path) -> QCoro::Task<void> {
        steps.append(path);
        co_return;
    };
    const QString path = mkWaitFor(Probe::writeSnapshot(*m_core, "first", QStringLiteral("i1"),
                                                        QStringLiteral("a.md"), step));
    EXPECT_EQ(readBytes(path), "first");
    // Same item and name but other bytes: the path is the same and the first content stays, so
    // callers cannot replace a cached file by writing again.
    EXPECT_EQ(mkWaitFor(Probe::writeSnapshot(*m_core, "second", QStringLiteral("i1"),
                                             QStringLiteral("a.md"), step)),
              path);
    EXPECT_EQ(readBytes(path), "first");
    // The step ran for the second call as well, so work that depends on it is not skipped when the
    // file already exists.
    EXPECT_EQ(steps, QStringList({path, path}));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(cacheDirectory()).absoluteFilePath());
}

TEST_F(MkCloudRuntimeWorkerStatusTest, APruneSkipsWhileThePublicationLeaseIsHeldElsewhere)
{
    startCore(configuration());
    // Sixty-four hex digits have the form of a cache name without extension, and no database row
    // refers to it, so only the lease can keep the file.
    const QString orphan = QDir(cacheDirectory()).filePath(QString(64, QLatin1Char('a')));
    writeBytes(orphan, "orphan");
    {
        // The inner scope holds the lease on the lock file in the cache directory during the first
        // prune. It must be released before the second, which would otherwise skip too.
        MkLeaseHandle held = MkLeaseHandle::open(MkCrossProcessLeaseResource::explicitLockFile(
            QDir(cacheDirectory()).filePath(QStringLiteral(".snapshot-publication")),
            QStringLiteral("test")));
        ASSERT_TRUE(held.tryLock());
        // A busy lease is no error: the prune returns without throwing and leaves the files for a
        // later run.
        EXPECT_NO_THROW(Probe::pruneSnapshots(*m_core));
        EXPECT_TRUE(QFileInfo::exists(orphan));
        held.release();
    }
    Probe::pruneSnapshots(*m_core);
    EXPECT_FALSE(QFileInfo::exists(orphan));
}

TEST_F(MkCloudRuntimeWorkerStatusTest, TheCleanupDeletesOnlyUnreferencedCacheFiles)
{
    startCore(configuration());
    const QDir cache(cacheDirectory());
    const QString referenced = cache.filePath(QString(64, QLatin1Char('b')) + QStringLiteral(".md"));
    writeBytes(referenced, "kept");
    // This row is what protects the file; its name has the same form as the one that is deleted
    // below.
    Probe::state(*m_core).store->saveSourceSnapshot(
        {QStringLiteral("a.md"), QStringLiteral("i1"), QStringLiteral("a.md"), referenced,
         QStringLiteral("r1"), false});
    // None of these has a row either, but each misses the cache name form: the lock file, a
    // temporary suffix after the extension, upper-case hex digits, and an ordinary name.
    const QStringList untouched = {
        cache.filePath(QStringLiteral(".snapshot-publication")),
        cache.filePath(QString(64, QLatin1Char('c')) + QStringLiteral(".md.tmp-1")),
        cache.filePath(QString(64, QLatin1Char('C'))),
        cache.filePath(QStringLiteral("notes.md")),
    };
    for (const QString &path : untouched) {
        writeBytes(path, "other");
    }
    const QString unreferenced = cache.filePath(QString(64, QLatin1Char('d')) + QStringLiteral(".png"));
    writeBytes(unreferenced, "gone");
    Probe::pruneSnapshots(*m_core);
    EXPECT_FALSE(QFileInfo::exists(unreferenced));
    EXPECT_TRUE(QFileInfo::exists(referenced));
    for (const QString &path : untouched) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST_F(MkCloudRuntimeWorkerStatusTest, TheSyncQueueCountsStagedReviewsPerSession)
{
    startCore(configuration());
    MkCloudOperationStore &store = *Probe::state(*m_core).store;
    // Stages one review under a session. The expected and updated card are the same because only
    // the grouping is tested, while the minute gives each review its own time.
    const auto stage = [&](const QString &id, const QString &session, int minute) {
        const ReviewSchedule schedule(QStringLiteral("fsrs-6"), startTime().addSeconds(86'400),
                                      startTime(), 0, {3.0, 2.5});
        const SrsCard card(id, QStringLiteral("cards.md"), QStringLiteral("Q"), QStringLiteral("A"),
                           0, std::nullopt, 1, false, false, schedule);
        MkCloudPendingCardMutation rating;
        rating.id = QStringLiteral("op-") + id;
        rating.workspaceId = QStringLiteral("w1");
        rating.remotePath = QStringLiteral("cards.md");
        rating.itemId = QStringLiteral("id-cards");
        rating.itemName = QStringLiteral("cards.md");
        rating.localSnapshotPath = m_directory.filePath(QStringLiteral("cards"));
        rating.expectedCard = card;
        rating.updatedCard = card;
        rating.reviewedAt = startTime().addSeconds(minute * 60);
        rating.rating = SrsRating::good;
        store.enqueueCardMutation(
            rating,
            SrsReviewEvent(id, QStringLiteral("cards.md"), startTime().addSeconds(minute * 60),
                           startTime().addSeconds(86'400), std::nullopt, QStringLiteral("fsrs-6"),
                           {3.0, 2.5}),
            session);
    };
    // The reviews of s1 are split by one of s2, so counting neighbouring entries would give three
    // rows instead of two.
    stage(QStringLiteral("c1"), QStringLiteral("s1"), 1);
    stage(QStringLiteral("c2"), QStringLiteral("s2"), 2);
    stage(QStringLiteral("c3"), QStringLiteral("s1"), 3);
    QStringList rows;
    for (const QVariant &entry : Probe::syncQueue(*m_core).value(QStringLiteral("entries")).toList()) {
        const MkCloudSyncQueueEntry row = MkCloudSyncQueueEntry::fromMessage(entry.toMap());
        // Rows of other kinds are left out, so the comparison depends only on the review batches.
        if (row.kind == MkCloudSyncQueueEntryKind::reviewEventBatch) {
            rows.append(row.id + QLatin1Char('|') + row.message.value_or(QString()) + QLatin1Char('|')
                        + row.remotePath + QLatin1Char('|') + row.itemName);
        }
    }
    // There is one row per session, with singular or plural wording by count. The path and name
    // are those of the review history, not of cards.md, which the ratings belong to.
    EXPECT_EQ(rows, QStringList({
                        "staged-review-session:s1|2 reviews waiting for their session batch|"
                        ".mnemark/review-events/v2|Review history",
                        "staged-review-session:s2|1 review waiting for its session batch|"
                        ".mnemark/review-events/v2|Review history",
                    }));
}

TEST_F(MkCloudRuntimeWorkerStatusTest, StartRepairsInterruptedSavesAndSparesLiveInstances)
{
    QDir().mkpath(runtimeDirectory());
    const QDir cache(QDir(runtimeDirectory()).filePath(QStringLiteral("snapshots")));
    QDir().mkpath(cache.path());
    {
        // A separate store prepares the database and is closed before the core opens the same
        // file, so start-up finds the saves as left by an earlier process.
        MkCloudOperationStore store(m_clock);
        store.open(databasePath());
        // Creates both halves of a working copy: the file and the source snapshot row that links
        // it to its remote path.
        const auto workingCopy = [&](const QString &path, const QByteArray &bytes) {
            const QString file = cache.filePath(QStringLiteral("wc-") + path);
            writeBytes(file, bytes);
            store.saveSourceSnapshot({path, QStringLiteral("id-") + path, path, file,
                                      QStringLiteral("r1"), false});
            return file;
        };
        // Holds the bytes the save is meant to upload, in a file apart from the working copy, so
        // that start-up can compare the two.
        const auto ownFile = [&](const QString &id, const QByteArray &bytes) {
            const QString file = cache.filePath(QStringLiteral("own-") + id);
            writeBytes(file, bytes);
            return file;
        };
        // Written: the working copy already holds the save's bytes.
        workingCopy(QStringLiteral("written.md"), "new text");
        store.enqueueDocumentMutation(statusTestSave(QStringLiteral("s-written"),
                                                     QStringLiteral("written.md"),
                                                     ownFile(QStringLiteral("w"), "new text"),
                                                     QStringLiteral("instance:999999:1")));
        // Not written: the working copy still holds the old bytes.
        workingCopy(QStringLiteral("unwritten.md"), "old text");
        store.enqueueDocumentMutation(statusTestSave(QStringLiteral("s-unwritten"),
                                                     QStringLiteral("unwritten.md"),
                                                     ownFile(QStringLiteral("u"), "newer text"),
                                                     QStringLiteral("instance:999999:1")));
        // Held by a running instance whose interface client is alive.
        workingCopy(QStringLiteral("live.md"), "old text");
        store.enqueueDocumentMutation(statusTestSave(QStringLiteral("s-live"),
                                                     QStringLiteral("live.md"),
                                                     ownFile(QStringLiteral("l"), "live text"),
                                                     QStringLiteral("instance:4242:1")));
        // Queued and committed, while the working copy went back to older bytes.
        const QString reverted = workingCopy(QStringLiteral("queued.md"), "stale");
        store.enqueueDocumentMutation(statusTestSave(QStringLiteral("s-queued"),
                                                     QStringLiteral("queued.md"),
                                                     ownFile(QStringLiteral("q"), "queued text"),
                                                     QStringLiteral("instance:999999:1")));
        // Releasing takes this save out of the held state; the other three stay held and are
        // judged by their origin and working copy.
        store.releaseHeldDocumentMutation(QStringLiteral("s-queued"));
        writeBytes(reverted, "stale");
        store.close();
    }
    // The client id carries the same 4242 as the origin of s-live. It is opened before startCore,
    // because start-up decides then which instances are alive, and stays open until the checks are
    // done.
    const auto liveClient = MkCloudRuntimeMailbox::open(QStringLiteral("client:4242:ui"),
                                                        databasePath(), m_clock);
    startCore(configuration());
    MkCloudOperationStore &store = *Probe::state(*m_core).store;
    // The matching bytes prove that the write had finished, so the save is kept and becomes ready
    // for upload although its origin is gone.
    EXPECT_EQ(statusOf(store, QStringLiteral("s-written")), "pending");
    EXPECT_TRUE(store.heldDocumentMutations().size() == 1);
    EXPECT_EQ(store.heldDocumentMutations().first().id, QStringLiteral("s-live"));
    // The save has left the queue, and the next check shows that its "newer text" was not copied
    // over the working copy.
    EXPECT_EQ(statusOf(store, QStringLiteral("s-unwritten")), "resolved");
    EXPECT_EQ(readBytes(cache.filePath(QStringLiteral("wc-unwritten.md"))), "old text");
    // For a save already committed the repair goes the other way: its own bytes replace the stale
    // working copy.
    EXPECT_EQ(readBytes(cache.filePath(QStringLiteral("wc-queued.md"))), "queued text");
    liveClient->close();
}

} // namespace
