/*
 * Covers the queue side of the operation store: document saves, card ratings with their review
 * events, item operations and review-event batches, from entry to a final status. Document saves
 * go in held and join the queue when released, while item operations can wait for one another
 * through a dependency id. Many tests call the store and then compare raw columns by SQL, so a
 * wrong row cannot hide behind the store's own reading code. Several also check that related rows
 * change in one transaction and that a failed call leaves nothing behind. At the end a parent and
 * a child process write into the same database file at once.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_statement.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <cstdint>

namespace {

class MkCloudOperationStoreOutboxTest : public MkCloudOperationStoreTestBase
{
protected:
    // Each save gets the base revision `r1` and a snapshot path named after its own id. That makes
    // it possible to tell from a cached row which save it came from, even when two saves share a
    // path.
    MkCloudPendingDocumentMutation save(const QString &id, const QString &path)
    {
        MkCloudPendingDocumentMutation mutation;
        mutation.id = id;
        mutation.workspaceId = QStringLiteral("w");
        mutation.remotePath = path;
        mutation.itemId = QStringLiteral("id-") + path;
        mutation.itemName = path;
        mutation.baseEtag = QStringLiteral("r1");
        mutation.localSnapshotPath = filePath(id);
        return mutation;
    }

    // Apart from the id, two calls give the same content, so a test can build the expected value a
    // second time and compare it with what the store decoded.
    MkCloudPendingCardMutation rating(const QString &id)
    {
        const ReviewSchedule schedule(QStringLiteral("fsrs-6"), at(50), at(1), 0, {3.0, 2.5});
        const SrsCard card(QStringLiteral("c1"), QStringLiteral("cards.md"), QStringLiteral("Q"),
                           QStringLiteral("A"), 0, std::nullopt, 1, false, false, schedule);
        MkCloudPendingCardMutation mutation;
        mutation.id = id;
        mutation.workspaceId = QStringLiteral("w");
        mutation.remotePath = QStringLiteral("cards.md");
        mutation.itemId = QStringLiteral("id-cards");
        mutation.itemName = QStringLiteral("cards.md");
        mutation.localSnapshotPath = filePath(QStringLiteral("cards"));
        // The card before and after the rating is the same object here. The tests using it look at
        // storage and not at scheduling, so no real change of the schedule is needed.
        mutation.expectedCard = card;
        mutation.updatedCard = card;
        mutation.reviewedAt = at(2);
        mutation.rating = SrsRating::hard;
        return mutation;
    }

    // `stability` is the one value a caller can vary. It is not part of the event's identity, so
    // `reviewEvent(9.0)` has the same identity as the default event but different content.
    static SrsReviewEvent reviewEvent(double stability = 2.5)
    {
        return SrsReviewEvent(QStringLiteral("c1"), QStringLiteral("cards.md"), at(2), at(50),
                              std::nullopt, QStringLiteral("fsrs-6"), {3.0, stability});
    }

    // Builds an item operation that may depend on another one. A source entry is added only when
    // an item id is given, and it then carries the operation's own path instead of an earlier one.
    MkCloudPendingItemOperation operation(const QString &id, MkCloudItemMutationKind kind,
                                          const QString &path,
                                          std::optional<QString> dependencyId = std::nullopt,
                                          std::optional<QString> sourceItemId = std::nullopt)
    {
        MkCloudPendingItemOperation operation;
        operation.id = id;
        operation.workspaceId = QStringLiteral("w");
        operation.kind = kind;
        operation.remotePath = path;
        if (sourceItemId) {
            MkCloudDirectoryEntry source;
            source.remotePath = path;
            source.itemId = *sourceItemId;
            source.itemName = path.section(QLatin1Char('/'), -1);
            source.isFolder = kind == MkCloudItemMutationKind::createFolder;
            operation.source = source;
        }
        operation.parentItemId = QStringLiteral("root");
        operation.destinationName = path.section(QLatin1Char('/'), -1);
        operation.dependencyId = std::move(dependencyId);
        operation.createdAt = m_clock.now();
        // Each operation gets a creation time one millisecond after the last, so sorting by
        // `created_at` gives the order in which the test built them. With equal times that order
        // would be undefined.
        m_clock.advanceMilliseconds(1);
        return operation;
    }

    MkCloudPendingReviewEventBatch batch(const QString &id, const QString &path)
    {
        return {id, QStringLiteral("w"), path, QStringLiteral("b.json"), filePath(id),
                MkCloudReviewEventOperationStatus::pending, 0, std::nullopt, at(3)};
    }

    // Lists what the store offers as ready to run, in the store's order. Operations that still
    // wait for a dependency are not in it, so this is not the same as all rows with the status
    // pending.
    QStringList pendingIds()
    {
        QStringList ids;
        for (const MkCloudPendingItemOperation &pending : m_store->pendingItemOperations()) {
            ids.append(pending.id);
        }
        return ids;
    }
};

TEST_F(MkCloudOperationStoreOutboxTest, ADocumentSaveEntersHeldAndCachesItsOwnFile)
{
    m_store->enqueueDocumentMutation(save(QStringLiteral("s1"), QStringLiteral("new.md")));
    // In SQL a NULL operand makes the whole concatenation NULL, so this one string also proves
    // that no column in it is NULL. The rating of a document save is empty text, which is why
    // nothing stands between the 1 and the first bar.
    EXPECT_EQ(value(QStringLiteral("SELECT held || rating || '|' || status || '|' || expected_json "
                                   "FROM cloud_operations;")),
              "1|pending|{}");
    const std::optional<MkCloudSourceSnapshot> cached =
        m_store->sourceSnapshot(QStringLiteral("new.md"));
    ASSERT_TRUE(cached.has_value());
    // With no cached row for the path, the save's own snapshot file becomes the cached file, so
    // the new text can be read before any upload.
    EXPECT_EQ(cached->cachePath, filePath(QStringLiteral("s1")));
    EXPECT_EQ(cached->eTag, "r1");
    EXPECT_TRUE(cached->hasPendingMutations);
    // A path that already has a cached row keeps it.
    m_store->enqueueDocumentMutation(save(QStringLiteral("s2"), QStringLiteral("new.md")));
    EXPECT_EQ(m_store->sourceSnapshot(QStringLiteral("new.md"))->cachePath,
              filePath(QStringLiteral("s1")));
    // The id `s2` is already taken, so the insert fails. The cached row for x.md belongs to the
    // same transaction and must not remain on its own.
    EXPECT_THROW(m_store->enqueueDocumentMutation(save(QStringLiteral("s2"), QStringLiteral("x.md"))),
                 MkException);
    EXPECT_FALSE(m_store->sourceSnapshot(QStringLiteral("x.md")).has_value());
}

TEST_F(MkCloudOperationStoreOutboxTest, ASaveAndTheMailboxEventsOfItsTransactionCommitOrRollBackTogether)
{
    // The mailbox opens the same database file as the store, which is what lets one transaction
    // cover the tables of both.
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
        MkCloudRuntimeMailbox::open(QStringLiteral("reader:1"), databasePath(), m_clock);
    const QVariantMap event {{QStringLiteral("kind"), QStringLiteral("status")},
                             {QStringLiteral("eventId"), QStringLiteral("g:1")}};
    // Queues a save and appends its event in one transaction, then optionally throws. The
    // exception comes after both writes, so the rollback has something to undo in each table.
    const auto saveWithEvent = [&](const QString &id, bool fail) {
        m_store->inOneTransaction([&](MkSqliteDatabase &connection) {
            // The store's own transaction joins this one.
            m_store->enqueueDocumentMutation(save(id, QStringLiteral("a.md")));
            MkCloudRuntimeMailbox::appendEventsWithin(connection, {event}, m_clock);
            if (fail) {
                throw MkStateException(QStringLiteral("disk full"));
            }
        });
    };

    // The exception must reach the caller, and neither the save nor the event may remain. A
    // sequence of 0 means that the mailbox has no event at all.
    EXPECT_THROW(saveWithEvent(QStringLiteral("s1"), true), MkStateException);
    EXPECT_TRUE(m_store->heldDocumentMutations().isEmpty());
    EXPECT_EQ(mailbox->latestEventSequence(), 0);

    saveWithEvent(QStringLiteral("s2"), false);
    ASSERT_EQ(m_store->heldDocumentMutations().size(), 1);
    EXPECT_EQ(m_store->heldDocumentMutations().first().id, QStringLiteral("s2"));
    const QList<MkCloudRuntimeMailboxEvent> events = mailbox->eventsAfter(0);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().message.value(QStringLiteral("eventId")), QStringLiteral("g:1"));
    // Not nested in itself: a second one inside the first is a fault of the caller.
    EXPECT_THROW(m_store->inOneTransaction([&](MkSqliteDatabase &) {
        m_store->inOneTransaction([](MkSqliteDatabase &) {});
    }),
                 MkStateException);
}

TEST_F(MkCloudOperationStoreOutboxTest, AnUnflushedTransactionCommitsAndLeavesTheConnectionFlushingAfterIt)
{
    const auto level = [](MkSqliteDatabase &connection) {
        MkSqliteStatement pragma = connection.prepare(QStringLiteral("PRAGMA synchronous;"));
        return pragma.step() ? pragma.columnInt64(0) : -1;
    };
    std::int64_t before = -1;
    m_store->inOneTransaction([&](MkSqliteDatabase &connection) { before = level(connection); });
    // Levels above 1 are FULL (2) and EXTRA (3), at which SQLite syncs on each commit.
    ASSERT_GT(before, 1) << "commits wait for the disk by default";

    std::int64_t during = -1;
    m_store->enqueueDocumentMutation(save(QStringLiteral("s1"), QStringLiteral("a.md")));
    // Level 1 is NORMAL: with a write-ahead log a commit then does not wait for the disk, so a
    // power loss may undo the latest commits without damaging the file. The release inside the
    // body has to join this transaction instead of starting its own.
    m_store->inOneUnflushedTransaction([&](MkSqliteDatabase &connection) {
        during = level(connection);
        m_store->releaseHeldDocumentMutation(QStringLiteral("s1"));
    });
    EXPECT_EQ(during, 1);
    EXPECT_TRUE(m_store->heldDocumentMutations().isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT held FROM cloud_operations WHERE id = 's1';")), "0");

    // A failing body rolls back, and the level comes back all the same.
    m_store->enqueueDocumentMutation(save(QStringLiteral("s2"), QStringLiteral("a.md")));
    EXPECT_THROW(m_store->inOneUnflushedTransaction([&](MkSqliteDatabase &) {
        m_store->releaseHeldDocumentMutation(QStringLiteral("s2"));
        throw MkStateException(QStringLiteral("disk full"));
    }),
                 MkStateException);
    // The save is held again because its release was undone together with the rest of the body.
    ASSERT_EQ(m_store->heldDocumentMutations().size(), 1);
    EXPECT_EQ(m_store->heldDocumentMutations().first().id, QStringLiteral("s2"));
    // Read in an ordinary transaction after one success and one failure. If the lower level stayed
    // behind, later commits on this connection would no longer wait for the disk.
    std::int64_t after = -1;
    m_store->inOneTransaction([&](MkSqliteDatabase &connection) { after = level(connection); });
    EXPECT_EQ(after, before);
    // SQLite does not let the synchronous level change while a transaction is open, so an
    // unflushed transaction cannot begin inside another one. The call must fail instead of running
    // at the outer level.
    EXPECT_THROW(m_store->inOneTransaction([&](MkSqliteDatabase &) {
        m_store->inOneUnflushedTransaction([](MkSqliteDatabase &) {});
    }),
                 MkStateException);
}

TEST_F(MkCloudOperationStoreOutboxTest, RepeatedReadsSeeLaterWritesAndKeepNoReadOpenBetweenUses)
{
    // These reads run before the first write on purpose. The same questions are asked again
    // afterwards, so an answer or a statement kept from the first time would show up as a stale
    // result.
    EXPECT_FALSE(m_store->sourceSnapshot(QStringLiteral("a.md")).has_value());
    EXPECT_EQ(m_store->pendingCount(), 0);
    m_store->enqueueDocumentMutation(save(QStringLiteral("s1"), QStringLiteral("a.md")));
    const std::optional<MkCloudSourceSnapshot> cached = m_store->sourceSnapshot(QStringLiteral("a.md"));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->cachePath, filePath(QStringLiteral("s1")));
    EXPECT_TRUE(cached->hasPendingMutations);
    EXPECT_EQ(m_store->pendingCount(), 1);
    // Another path's lookup gets its own binding, not the last one's.
    EXPECT_FALSE(m_store->sourceSnapshot(QStringLiteral("b.md")).has_value());

    // A read left open would keep a full checkpoint from resetting the log.
    MkSqliteDatabase other(databasePath());
    // TRUNCATE needs every reader to be done with the log. The first column of the result is the
    // busy flag, 1 when another connection stood in the way, and this second connection can
    // therefore tell whether the store left a read unfinished.
    MkSqliteStatement checkpoint = other.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    ASSERT_TRUE(checkpoint.step());
    EXPECT_EQ(checkpoint.columnInt64(0), 0) << "a reader blocked the checkpoint";
    // The statement has to go first, since a SQLite connection cannot fully close while one of its
    // statements is alive.
    checkpoint = MkSqliteStatement();
    other.close();

    // Discarding takes the save out of the count and clears the pending flag, but the cached row
    // stays and can still be read.
    m_store->discardDocumentMutation(QStringLiteral("s1"));
    EXPECT_EQ(m_store->pendingCount(), 0);
    EXPECT_FALSE(m_store->sourceSnapshot(QStringLiteral("a.md"))->hasPendingMutations);
}

TEST_F(MkCloudOperationStoreOutboxTest, RepeatedSavesAndReleasesKeepEachRowsOwnValues)
{
    // The first save fills both optional fields and the second leaves them empty. SQLite keeps old
    // bindings when a statement is reset, so a reused insert that skips empty values would write
    // `r1` and `instance:1` into the second row.
    MkCloudPendingDocumentMutation first = save(QStringLiteral("s1"), QStringLiteral("a.md"));
    first.originInstanceId = QStringLiteral("instance:1");
    MkCloudPendingDocumentMutation second = save(QStringLiteral("s2"), QStringLiteral("b.md"));
    second.baseEtag = std::nullopt;
    m_store->enqueueDocumentMutation(first);
    m_store->enqueueDocumentMutation(second);

    QList<MkCloudPendingDocumentMutation> held = m_store->heldDocumentMutations();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held.at(0).id, QStringLiteral("s1"));
    EXPECT_EQ(held.at(0).baseEtag, std::optional<QString>(QStringLiteral("r1")));
    EXPECT_EQ(held.at(0).originInstanceId, std::optional<QString>(QStringLiteral("instance:1")));
    // The second insert must not inherit the first one's values.
    EXPECT_EQ(held.at(1).id, QStringLiteral("s2"));
    EXPECT_EQ(held.at(1).remotePath, QStringLiteral("b.md"));
    EXPECT_EQ(held.at(1).baseEtag, std::nullopt);
    EXPECT_EQ(held.at(1).originInstanceId, std::nullopt);

    // Releasing the same save twice is allowed: the second call changes nothing and `s2` stays
    // held.
    m_store->releaseHeldDocumentMutation(QStringLiteral("s1"));
    m_store->releaseHeldDocumentMutation(QStringLiteral("s1"));
    held = m_store->heldDocumentMutations();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.at(0).id, QStringLiteral("s2"));
    m_store->releaseHeldDocumentMutation(QStringLiteral("s2"));
    EXPECT_TRUE(m_store->heldDocumentMutations().isEmpty());
    EXPECT_EQ(m_store->queuedMutations().size(), 2);

    // Reads through a connection of its own, so it sees only what the store has committed.
    MkSqliteDatabase other(databasePath());
    MkSqliteStatement generations = other.prepare(QStringLiteral(
        "SELECT remote_path, local_generation_id FROM cloud_source_snapshots ORDER BY remote_path;"));
    QStringList rows;
    while (generations.step()) {
        rows.append(generations.columnText(0) + u'=' + generations.columnText(1));
    }
    // Each cached row has the id of its own path's save as its local generation. A swapped or
    // repeated value would mean that a binding was carried over from the other row.
    EXPECT_EQ(rows, (QStringList {QStringLiteral("a.md=s1"), QStringLiteral("b.md=s2")}));
    generations = MkSqliteStatement();
    other.close();
}

TEST_F(MkCloudOperationStoreOutboxTest, DiscardActsOnlyOnAPendingSave)
{
    const QStringList statuses = {"pending", "syncing", "retry", "conflict"};
    // Each save uses its status as its id, so one argument fills both places of `%1` in the
    // update. The deletion flag and the error are set on every row to show which ones the discard
    // clears.
    for (const QString &status : statuses) {
        m_store->enqueueDocumentMutation(save(status, status + QStringLiteral(".md")));
        exec(QStringLiteral("UPDATE cloud_operations SET status = '%1', remote_deleted = 1, "
                            "last_error = 'e' WHERE id = '%1';")
                 .arg(status));
        m_store->discardDocumentMutation(status);
    }
    // A card rating is pending as well, but it is no document save, so discarding it by id must
    // leave it alone.
    m_store->enqueueCardMutation(rating(QStringLiteral("card")));
    m_store->discardDocumentMutation(QStringLiteral("card"));
    // Only the pending save becomes discarded, and it loses its flag and error on the way.
    // COALESCE is needed because a NULL error would turn the whole line into NULL.
    EXPECT_EQ(column(QStringLiteral("SELECT id || '=' || status || '/' || remote_deleted || '/' || "
                                    "COALESCE(last_error, 'NULL') FROM cloud_operations ORDER BY id;")),
              QStringList({"card=pending/0/NULL", "conflict=conflict/1/e",
                           "pending=discarded/0/NULL", "retry=retry/1/e", "syncing=syncing/1/e"}));
}

TEST_F(MkCloudOperationStoreOutboxTest, CardRatingsStageTheirReviewEventOnce)
{
    m_store->enqueueCardMutation(rating(QStringLiteral("r1")), reviewEvent(), QStringLiteral("s"));
    // The second rating carries an equal event, so both operations are queued while the event is
    // staged a single time.
    m_store->enqueueCardMutation(rating(QStringLiteral("r2")), reviewEvent(), QStringLiteral("s"));
    const QList<MkCloudStagedReviewEvent> staged = m_store->stagedReviewEvents();
    ASSERT_EQ(staged.size(), 1);
    EXPECT_EQ(staged.first().id, MkReviewEventCodec::eventIdentity(reviewEvent()));
    EXPECT_EQ(staged.first().sessionKey, "s");
    EXPECT_EQ(staged.first().event.state(), QList<double>({3.0, 2.5}));
    // The rating is stored as a number, and `hard` is 2.
    EXPECT_EQ(value(QStringLiteral("SELECT rating FROM cloud_operations WHERE id = 'r1';")), "2");
    const MkCloudPendingContentMutation decoded = MkCloudOperationStoreProbe::operation(*m_store);
    EXPECT_EQ(std::get<MkCloudPendingCardMutation>(decoded), rating(QStringLiteral("r1")));

    // Same identity, other stability: 9.0 against the staged 2.5. The store has to refuse instead
    // of overwriting the event or silently keeping the old one, because either would lose one of
    // the two results.
    try {
        m_store->enqueueCardMutation(rating(QStringLiteral("r3")), reviewEvent(9.0),
                                     QStringLiteral("s"));
        FAIL() << "a different event under one identity must fail";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), "A different staged review event uses this identity.");
    }
    for (const QString &sessionKey : {QString(), QStringLiteral("")}) {
        try {
            m_store->enqueueCardMutation(rating(QStringLiteral("r4")), reviewEvent(), sessionKey);
            FAIL() << "an empty session key must fail";
        } catch (const MkStateException &error) {
            EXPECT_EQ(error.message(), "A staged review event needs a session key.");
        }
    }
    // Leaving the session key out altogether fails in the same way as passing an empty one.
    EXPECT_THROW(m_store->enqueueCardMutation(rating(QStringLiteral("r5")), reviewEvent()),
                 MkStateException);
    // The ratings `r3`, `r4` and `r5` all failed because of their events, and none of them may
    // leave an operation behind.
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM cloud_operations ORDER BY id;")),
              QStringList({"r1", "r2"}));
}

TEST_F(MkCloudOperationStoreOutboxTest, CommittingABatchAgainAnswersFalseUnlessItsPathDiffers)
{
    exec(QStringLiteral("INSERT INTO cloud_review_event_staging VALUES "
                        "('e1', 's', '{}', 't'), ('e2', 's', '{}', 't'), ('e3', 's', '{}', 't');"));
    EXPECT_TRUE(m_store->commitStagedReviewEventBatch(batch(QStringLiteral("b"), QStringLiteral("p")),
                                                      {QStringLiteral("e1")}));
    // The batch `b` exists already, so the answer is false and no second batch is made. The staged
    // event `e2` is removed all the same, which leaves `e3` as the last row.
    EXPECT_FALSE(m_store->commitStagedReviewEventBatch(
        batch(QStringLiteral("b"), QStringLiteral("p")), {QStringLiteral("e2")}));
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM cloud_review_event_staging;")),
              QStringList({"e3"}));
    // The same batch id with another path is a different batch, so the commit fails. `e3` must
    // stay staged, as the event would otherwise be gone without being in any batch.
    try {
        m_store->commitStagedReviewEventBatch(batch(QStringLiteral("b"), QStringLiteral("q")),
                                              {QStringLiteral("e3")});
        FAIL() << "another path under one batch id must fail";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), "A different cloud review-event batch uses this identity.");
    }
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM cloud_review_event_staging;")),
              QStringList({"e3"}));
    // A batch without events is refused as a bad argument, before the id `c` can enter the table.
    try {
        m_store->commitStagedReviewEventBatch(batch(QStringLiteral("c"), QStringLiteral("p")), {});
        FAIL() << "an empty id list must fail";
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(), "Invalid argument (stagedEventIds): must not be empty: []");
    }
    // Neither the repeated commit nor the failed ones altered the stored batch; it still equals
    // the one from the first call.
    EXPECT_EQ(MkCloudOperationStoreProbe::reviewEventOperation(*m_store),
              batch(QStringLiteral("b"), QStringLiteral("p")));

    // Error texts are cut to 500 characters, so the 600 given here lose the last 100.
    m_store->markReviewEventBatchConflict(QStringLiteral("b"), QString(600, QLatin1Char('x')));
    EXPECT_EQ(value(QStringLiteral("SELECT length(last_error) FROM cloud_review_event_operations;")),
              "500");
    // Success also clears the earlier error. The `-` stands for NULL, which would otherwise make
    // the whole result NULL.
    m_store->markReviewEventBatchSynchronized(QStringLiteral("b"));
    EXPECT_EQ(value(QStringLiteral("SELECT status || COALESCE(last_error, '-') "
                                   "FROM cloud_review_event_operations;")),
              "synced-");
}

TEST_F(MkCloudOperationStoreOutboxTest, CountsTakeOnePerStagedSession)
{
    // Three events in two sessions: `e1` and `e2` share `s1`, so they count once, and `e3` in `s2`
    // counts once more.
    exec(QStringLiteral("INSERT INTO cloud_review_event_staging VALUES "
                        "('e1', 's1', '{}', 't'), ('e2', 's1', '{}', 't'), ('e3', 's2', '{}', 't');"));
    m_store->enqueueDocumentMutation(save(QStringLiteral("held"), QStringLiteral("a.md")));
    m_store->enqueueItemOperation(
        operation(QStringLiteral("i1"), MkCloudItemMutationKind::remove, QStringLiteral("b.md")));
    m_store->enqueueItemOperation(
        operation(QStringLiteral("i2"), MkCloudItemMutationKind::remove, QStringLiteral("c.md")));
    m_store->markItemOperationConflict(QStringLiteral("i2"), QStringLiteral("taken"));
    m_store->insertReviewEventBatch(batch(QStringLiteral("b1"), QStringLiteral("p")));
    m_store->markReviewEventBatchRetry(QStringLiteral("b1"), QStringLiteral("offline"));
    // A synchronized batch is finished and adds to none of the counts below.
    m_store->insertReviewEventBatch(batch(QStringLiteral("b2"), QStringLiteral("p")));
    m_store->markReviewEventBatchSynchronized(QStringLiteral("b2"));
    // The held save, i1, b1 and the two sessions.
    EXPECT_EQ(m_store->pendingCount(), 5);
    EXPECT_EQ(m_store->conflictCount(), 1);
    // The unresolved count is the sum of the other two: 5 pending and 1 conflict.
    EXPECT_EQ(m_store->unresolvedOperationCount(), 6);
    EXPECT_EQ(m_store->itemOperationConflicts().first().lastError, "taken");
}

TEST_F(MkCloudOperationStoreOutboxTest, DependentsOfADiscardedOperationAreResolvedAway)
{
    const QString local = QStringLiteral("local:folder");
    // This save is the one row in `cloud_operations`, so the update without a WHERE clause marks
    // exactly it as synced. It serves as a dependency that has already been met.
    m_store->enqueueDocumentMutation(save(QStringLiteral("done-save"), QStringLiteral("s.md")));
    exec(QStringLiteral("UPDATE cloud_operations SET status = 'synced';"));
    m_store->enqueueItemOperation(
        operation(QStringLiteral("root"), MkCloudItemMutationKind::createFolder,
                  QStringLiteral("f"), std::nullopt, local));
    // Together with `file` this forms a chain: `file` waits for `child`, and `child` waits for
    // `root`. Only the first link names `root`, so the others have to be found step by step.
    m_store->enqueueItemOperation(operation(QStringLiteral("child"),
                                            MkCloudItemMutationKind::createFolder,
                                            QStringLiteral("f/g"), QStringLiteral("root"),
                                            QStringLiteral("local:child")));
    MkCloudPendingItemOperation file =
        operation(QStringLiteral("file"), MkCloudItemMutationKind::createFile,
                  QStringLiteral("f/g/n.md"), QStringLiteral("child"), QStringLiteral("local:n"));
    file.localSnapshotPath = writeFile(QStringLiteral("n"), QByteArrayLiteral("n"));
    m_store->enqueueItemOperation(file);
    m_store->enqueueItemOperation(operation(QStringLiteral("after-save"),
                                            MkCloudItemMutationKind::rename, QStringLiteral("t.md"),
                                            QStringLiteral("done-save")));
    // The dependency id `missing` belongs to no operation, which is a different case from one that
    // is finished or discarded.
    m_store->enqueueItemOperation(operation(QStringLiteral("after-nothing"),
                                            MkCloudItemMutationKind::rename, QStringLiteral("u.md"),
                                            QStringLiteral("missing")));
    for (const char *path : {"f", "f/g", "f/g/n.md"}) {
        MkCloudDirectoryEntry item;
        item.remotePath = QString::fromLatin1(path);
        // These ids are made from the path, for example `local:f/g`, while the operation for that
        // folder has the source id `local:child`. Cleaning up the entries therefore cannot rely on
        // equal item ids.
        item.itemId = QStringLiteral("local:") + item.remotePath;
        item.itemName = item.remotePath.section(QLatin1Char('/'), -1);
        item.isFolder = !item.remotePath.endsWith(QStringLiteral(".md"));
        const QString folder = item.remotePath.section(QLatin1Char('/'), 0, -2);
        m_store->recordCreatedItem(folder, QStringLiteral("id-") + folder, item);
    }
    EXPECT_EQ(value(QStringLiteral("SELECT local_generation_id FROM cloud_source_snapshots "
                                   "WHERE remote_path = 'f/g/n.md';")),
              "file");
    // `child` and `file` wait for unfinished operations. `after-save` is ready because its save is
    // synced, which shows that a dependency may be a document save too. `after-nothing` is held
    // back because its dependency cannot be found.
    EXPECT_EQ(pendingIds(), QStringList({"root", "after-save"}));

    m_store->markItemOperationResolved(QStringLiteral("root"), MkCloudItemOperationStatus::discarded);
    // A discarded dependency does not count as met, so `child` must not become ready: the folder
    // it would go into was not created.
    EXPECT_EQ(pendingIds(), QStringList({"after-save"}));
    // Marking `root` as discarded leaves its dependents untouched; this separate call follows the
    // chain and discards them. It must not reach operations with other dependencies, so
    // `after-save` and `after-nothing` stay pending.
    m_store->resolveDependentItemOperations(QStringLiteral("root"));
    EXPECT_EQ(column(QStringLiteral("SELECT id || '=' || status FROM cloud_item_operations "
                                    "ORDER BY created_at;")),
              QStringList({"root=discarded", "child=discarded", "file=discarded",
                           "after-save=pending", "after-nothing=pending"}));
    // The never-created subfolder and file are gone; the folder of the given operation stays.
    EXPECT_EQ(column(QStringLiteral("SELECT remote_path FROM cloud_directory_entries;")),
              QStringList({"f"}));
    // The cached-file rows below `f` go along with their entries, so no cached row remains for a
    // file whose creation was given up.
    EXPECT_TRUE(column(QStringLiteral("SELECT remote_path FROM cloud_source_snapshots "
                                      "WHERE remote_path LIKE 'f/%';"))
                    .isEmpty());
}

TEST_F(MkCloudOperationStoreOutboxTest, RebindingAnIdentityRewritesEveryReference)
{
    // The id that the new file has until the cloud assigns one. It appears below in the manifest,
    // in both saves, as a parent id and inside a rename's source, and all of these have to change
    // together.
    const QString local = QStringLiteral("local:create");
    MkCloudPendingItemOperation create = operation(
        QStringLiteral("create"), MkCloudItemMutationKind::createFile, QStringLiteral("n.md"),
        std::nullopt, local);
    create.localSnapshotPath = writeFile(QStringLiteral("n"), QByteArrayLiteral("body"));
    m_store->enqueueItemOperation(create);
    MkCloudDirectoryEntry item;
    item.remotePath = QStringLiteral("n.md");
    item.itemId = local;
    item.itemName = QStringLiteral("n.md");
    m_store->recordCreatedItem(QString(), QStringLiteral("root"), item);
    // A save with a base revision and one without, a child's parent id and a rename's source.
    MkCloudPendingDocumentMutation withBase = save(QStringLiteral("with"), QStringLiteral("n.md"));
    withBase.itemId = local;
    m_store->enqueueDocumentMutation(withBase);
    // A copy with the same path and local id but no base revision, as for a file the cloud had not
    // yet answered for.
    MkCloudPendingDocumentMutation withoutBase = withBase;
    withoutBase.id = QStringLiteral("without");
    withoutBase.baseEtag.reset();
    m_store->enqueueDocumentMutation(withoutBase);
    MkCloudPendingItemOperation child =
        operation(QStringLiteral("child"), MkCloudItemMutationKind::createFolder,
                  QStringLiteral("sub"));
    // The new item serves as the parent here. An operation that kept the local id would name a
    // parent the cloud does not know.
    child.parentItemId = local;
    m_store->enqueueItemOperation(child);
    m_store->enqueueItemOperation(operation(QStringLiteral("rename"),
                                            MkCloudItemMutationKind::rename, QStringLiteral("m.md"),
                                            std::nullopt, local));

    // Takes the creating operation, the old and new ids, and the revision, size, time and web
    // address reported for the created item. It returns the cached-file row as it stands after the
    // change.
    const std::optional<MkCloudSourceSnapshot> rebound = m_store->rebindItemIdentity(
        QStringLiteral("create"), local, QStringLiteral("remote-1"), QStringLiteral("r9"), 4,
        at(8), QStringLiteral("https://example.invalid/n"));
    ASSERT_TRUE(rebound.has_value());
    EXPECT_EQ(rebound->itemId, "remote-1");
    EXPECT_EQ(rebound->eTag, "r9");
    // The creation is now acknowledged, so both generations name the operation `create`. The two
    // later saves are still held and have not moved the local generation on.
    EXPECT_EQ(value(QStringLiteral("SELECT acknowledged_generation_id || '/' || "
                                   "local_generation_id FROM cloud_source_snapshots;")),
              "create/create");
    const std::optional<MkCloudDirectoryEntry> entry = m_store->directoryEntry(QStringLiteral("n.md"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->itemId, "remote-1");
    EXPECT_EQ(entry->size, 4);
    EXPECT_EQ(entry->lastModifiedAt, at(8));
    // The save that already had a base keeps `r1`. The one without takes `r9`, the revision just
    // learned, so that its upload builds on the file the creation produced.
    EXPECT_EQ(column(QStringLiteral("SELECT id || '=' || item_id || '/' || base_etag "
                                    "FROM cloud_operations ORDER BY id;")),
              QStringList({"with=remote-1/r1", "without=remote-1/r9"}));
    EXPECT_EQ(m_store->itemOperation(QStringLiteral("child"))->parentItemId, "remote-1");
    // Only the identity and the details from the cloud change in the stored source; its path stays
    // as it was.
    const MkCloudDirectoryEntry source = *m_store->itemOperation(QStringLiteral("rename"))->source;
    EXPECT_EQ(source.itemId, "remote-1");
    EXPECT_EQ(source.webUrl, "https://example.invalid/n");
    EXPECT_EQ(source.remotePath, "m.md");
    // Rebinding also finishes the creating operation, so no separate call is needed to mark it as
    // synced.
    EXPECT_EQ(m_store->itemOperation(QStringLiteral("create"))->status,
              MkCloudItemOperationStatus::synced);
}

TEST_F(MkCloudOperationStoreOutboxTest, StatusChangesOfItemOperations)
{
    m_store->enqueueItemOperation(
        operation(QStringLiteral("op"), MkCloudItemMutationKind::rename, QStringLiteral("y.md")));
    // Without a source there is no item id that could tell which item the new target belongs to,
    // so the call fails.
    try {
        m_store->retargetItemOperation(QStringLiteral("z.md"),
                                       *m_store->itemOperation(QStringLiteral("op")),
                                       QStringLiteral("z.md"));
        FAIL() << "an operation without a source cannot be retargeted";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), "The pending cloud item identity is missing.");
    }
    // Retry means that the operation will run again, so it is refused as a final status.
    try {
        m_store->markItemOperationResolved(QStringLiteral("op"), MkCloudItemOperationStatus::retry);
        FAIL() << "retry does not resolve";
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(), "Invalid argument (status): must resolve the operation: retry");
    }
    m_store->markItemOperationRetry(QStringLiteral("op"), QStringLiteral("offline"));
    EXPECT_EQ(m_store->itemOperation(QStringLiteral("op"))->lastError, "offline");
    MkCloudDirectoryEntry source;
    source.remotePath = QStringLiteral("x.md");
    source.itemId = QStringLiteral("id-x");
    source.itemName = QStringLiteral("x.md");
    m_store->retryItemOperationWithSource(QStringLiteral("op"), source);
    // Queueing again with a source also resets the status to pending and clears the error. This
    // copy is passed to `retargetItemOperation()` further down.
    MkCloudPendingItemOperation requeued = *m_store->itemOperation(QStringLiteral("op"));
    EXPECT_EQ(requeued.source, source);
    EXPECT_EQ(requeued.status, MkCloudItemOperationStatus::pending);
    EXPECT_FALSE(requeued.lastError.has_value());

    // The manifest entry at the target moves with the new name; a rename keeps its source.
    MkCloudDirectoryEntry item;
    item.remotePath = QStringLiteral("y.md");
    item.itemId = QStringLiteral("id-x");
    item.itemName = QStringLiteral("y.md");
    m_store->recordCreatedItem(QString(), QStringLiteral("root"), item);
    m_store->markItemOperationConflict(QStringLiteral("op"), QStringLiteral("taken"));
    // The operation was in conflict and comes back as pending under its new target. The source
    // still names x.md, because that is where the item lies in the cloud until the rename has run.
    const MkCloudPendingItemOperation retargeted = m_store->retargetItemOperation(
        QStringLiteral("y 2.md"), requeued, QStringLiteral("y 2.md"));
    EXPECT_EQ(retargeted.remotePath, "y 2.md");
    EXPECT_EQ(retargeted.destinationName, "y 2.md");
    EXPECT_EQ(retargeted.source, source);
    EXPECT_EQ(retargeted.status, MkCloudItemOperationStatus::pending);
    EXPECT_FALSE(m_store->directoryEntry(QStringLiteral("y.md")).has_value());
    EXPECT_EQ(m_store->directoryEntry(QStringLiteral("y 2.md"))->itemName, "y 2.md");
}

// Of each process's 500 saves, the 250 with an even index go to shared.md and the 250 with an odd
// index to the process's own path.
constexpr int kOperationsPerProcess = 500;

// Opens a store of its own, as each process must. The tag goes into every id, for example
// `child-0` to `child-499`, so the two processes cannot produce the same id. The snapshot paths
// are only names; no files are written.
void enqueueMany(const QString &databasePath, const QString &tag)
{
    MkCloudOperationStore store;
    store.open(databasePath);
    for (int index = 0; index < kOperationsPerProcess; ++index) {
        MkCloudPendingDocumentMutation mutation;
        mutation.id = QStringLiteral("%1-%2").arg(tag).arg(index);
        mutation.workspaceId = QStringLiteral("w");
        // Half of the paths are shared, so both processes race for the cached-file row.
        mutation.remotePath = QStringLiteral("%1.md").arg(index % 2 == 0 ? QStringLiteral("shared")
                                                                         : tag);
        mutation.itemId = QStringLiteral("i");
        mutation.itemName = mutation.remotePath;
        mutation.localSnapshotPath = mutation.id;
        store.enqueueDocumentMutation(mutation);
    }
}

// The `DISABLED_` prefix keeps GoogleTest from running this in a normal pass. It is the body of
// the child process, which the next test starts by this full name.
TEST(MkCloudOperationStoreProcessTest, DISABLED_ChildEnqueues)
{
    // The directory comes from the environment, so running this test by hand without the variable
    // fails at once instead of writing somewhere unexpected.
    const QString directory = qEnvironmentVariable("MK_OPERATION_STORE_DIRECTORY");
    ASSERT_FALSE(directory.isEmpty());
    // This file tells the parent that the child is running. It is created before the first save,
    // so that the parent starts writing while the child is still busy.
    QFile ready(directory + QStringLiteral("/ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    enqueueMany(directory + QStringLiteral("/operations.sqlite"), QStringLiteral("child"));
}

TEST(MkCloudOperationStoreProcessTest, TwoProcessesEnqueueIntoOneFileAndLoseNothing)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("operations.sqlite"));
    {
        // Creates the database before the child starts, so the race is about the saves and not
        // about setting up the file. The inner scope ends this store before the other two are
        // opened.
        MkCloudOperationStore creator;
        creator.open(path);
    }
    QProcess child;
    mkStartStoreChild(child, QStringLiteral("MkCloudOperationStoreProcessTest.DISABLED_ChildEnqueues"), directory.path());
    ASSERT_TRUE(child.waitForStarted(10000));
    // Waiting for the file instead of only for the process start leaves out the time the child
    // needs to load, during which the parent might finish alone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(directory.filePath(QStringLiteral("ready"))); }, 30000));
    enqueueMany(path, QStringLiteral("parent"));
    // `qWaitFor` keeps processing events while it waits, for up to two minutes, so that the state
    // of the child process is updated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000));
    // The exit code has a meaning only after a normal exit, so a crash of the child has to be
    // ruled out first.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    MkSqliteDatabase database(path);
    MkSqliteStatement ids = database.prepare(QStringLiteral("SELECT id FROM cloud_operations;"));
    // The row count and the set of ids complement each other: the count of 2 * 500 = 1000 shows
    // surplus rows, and the set shows which id is lacking.
    QSet<QString> seen;
    int rows = 0;
    while (ids.step()) {
        seen.insert(ids.columnText(0));
        ++rows;
    }
    EXPECT_EQ(rows, 2 * kOperationsPerProcess);
    for (const char *tag : {"parent", "child"}) {
        for (int index = 0; index < kOperationsPerProcess; ++index) {
            EXPECT_TRUE(seen.contains(QStringLiteral("%1-%2").arg(QLatin1String(tag)).arg(index)));
        }
    }
    MkSqliteStatement cached =
        database.prepare(QStringLiteral("SELECT COUNT(*) FROM cloud_source_snapshots;"));
    ASSERT_TRUE(cached.step());
    // The 1000 saves share three paths, and each path has one cached row. More rows would mean
    // that both processes had inserted shared.md.
    EXPECT_EQ(cached.columnInt64(0), 3); // shared.md, parent.md, child.md
    MkSqliteStatement integrity = database.prepare(QStringLiteral("PRAGMA integrity_check;"));
    ASSERT_TRUE(integrity.step());
    // SQLite answers with the single row `ok` when it finds no damage, and otherwise with a
    // description of the first problem.
    EXPECT_EQ(integrity.columnText(0), "ok");
}

} // namespace
