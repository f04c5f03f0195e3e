/*
 * Checks how the operation store settles queued cloud work: marking saves and ratings
 * synchronized, in conflict or for retry, resolving them against a remote snapshot, and then
 * pruning, compacting or purging what is left. The fixture queues work through the store itself,
 * while raw SQL plants states that the store calls used here do not produce directly. Each test
 * then calls the store and compares both the returned value and the table columns, so a result
 * that was returned but not written, or the reverse, is noticed. Order matters throughout, because
 * the helpers step a shared clock before each enqueue and several expectations depend on which
 * operation is newest.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "foundation/mk_exceptions.h"

namespace {

// Helpers fall into two groups. The queue functions go through the store, so the cached row in
// cloud_source_snapshots is kept along with the operation; insertCompleted and the exec calls
// write rows directly and bypass that bookkeeping.
class MkCloudOperationStoreResolutionTest : public MkCloudOperationStoreTestBase
{
protected:
    // A released save of `path` on `base`, queued one second after the previous one.
    MkCloudPendingDocumentMutation queueSave(const QString &id, const QString &path,
                                             const std::optional<QString> &base,
                                             bool release = true)
    {
        // The mutation carries no creation time of its own, so the clock is moved before each
        // enqueue to keep saves made in a row from sharing a time.
        m_clock.advanceMicroseconds(1'000'000);
        MkCloudPendingDocumentMutation mutation;
        mutation.id = id;
        mutation.workspaceId = QStringLiteral("w");
        mutation.remotePath = path;
        mutation.itemId = QStringLiteral("id-") + path;
        mutation.itemName = path;
        mutation.baseEtag = base;
        // The file is written under the mutation id, not the path, so two saves of the same path
        // do not share a snapshot name.
        mutation.localSnapshotPath = writeFile(id, QByteArrayLiteral("local"));
        m_store->enqueueDocumentMutation(mutation);
        // An enqueued save starts out held; passing false for release leaves it in that state for
        // the tests of holding, releasing and discarding.
        if (release) {
            m_store->releaseHeldDocumentMutation(id);
        }
        // The returned value is the save as it was enqueued. A later rebase changes the table row
        // only, which is why the tests read base_etag back with field().
        return mutation;
    }

    // Ratings need no release step, unlike saves. The expected and updated card are the same
    // object value because these tests follow statuses and etags, not card content; the card's own
    // id is "c1" whatever the mutation id is.
    MkCloudPendingCardMutation queueRating(const QString &id, const QString &path)
    {
        m_clock.advanceMicroseconds(1'000'000);
        const ReviewSchedule schedule(QStringLiteral("fsrs-6"), at(50), at(1), 0, {3.0, 2.5});
        const SrsCard card(QStringLiteral("c1"), path, QStringLiteral("Q"), QStringLiteral("A"), 0,
                           std::nullopt, 1, false, false, schedule);
        MkCloudPendingCardMutation mutation;
        mutation.id = id;
        mutation.workspaceId = QStringLiteral("w");
        mutation.remotePath = path;
        mutation.itemId = QStringLiteral("id-") + path;
        mutation.itemName = path;
        mutation.localSnapshotPath = writeFile(id, QByteArrayLiteral("cards"));
        mutation.expectedCard = card;
        mutation.updatedCard = card;
        mutation.reviewedAt = at(2);
        m_store->enqueueCardMutation(mutation);
        return mutation;
    }

    // Builds the remote state handed to the resolve calls. Item id and name are derived from the
    // path just as in queueSave, so the snapshot describes the same item as the queued work.
    MkCloudSourceSnapshot snapshot(const QString &path, const QString &eTag)
    {
        return {path, QStringLiteral("id-") + path, path,
                writeFile(QStringLiteral("cache-") + path, QByteArrayLiteral("cloud")), eTag, false};
    }

    // The column text is pasted into the SELECT, so any SQL expression works, not just a name:
    // "status || held" reads two columns as one string such as "discarded0".
    QString field(const QString &column, const QString &id)
    {
        return value(QStringLiteral("SELECT %1 FROM cloud_operations WHERE id = '%2';")
                         .arg(column, id));
    }
    // Takes expressions as well; count(*) gives "0" for a path without a cached row, where a plain
    // column would have no row to read.
    QString cachedField(const QString &column, const QString &path)
    {
        return value(QStringLiteral("SELECT %1 FROM cloud_source_snapshots WHERE remote_path = '%2';")
                         .arg(column, path));
    }

    // Keeps the order the store returned, so comparing the result with a list checks the ordering
    // as well as the membership.
    static QStringList ids(const QList<MkCloudPendingDocumentMutation> &saves)
    {
        QStringList found;
        for (const MkCloudPendingDocumentMutation &save : saves) {
            found.append(save.id);
        }
        return found;
    }

    // Adds a finished row with a chosen creation time. Rows in cloud_operations end as synced, and
    // a different table name leads to a discarded row in cloud_item_operations, so both finished
    // statuses take part in compaction.
    void insertCompleted(const QString &table, const QString &id, const QString &createdAt)
    {
        if (table == QLatin1String("cloud_operations")) {
            exec(QStringLiteral("INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, "
                                "item_id, item_name, expected_json, updated_json, reviewed_at, "
                                "rating, local_snapshot_path, status, created_at) VALUES ('%1', "
                                "'w', 'documentReplace', 'p', 'i', 'n', '{}', '{}', '', '', '', "
                                "'synced', '%2');")
                     .arg(id, createdAt));
        } else {
            exec(QStringLiteral("INSERT INTO cloud_item_operations (id, workspace_id, kind, "
                                "remote_path, parent_remote_path, parent_item_id, "
                                "destination_name, status, created_at) VALUES ('%1', 'w', "
                                "'rename', 'p', '', '', 'n', 'discarded', '%2');")
                     .arg(id, createdAt));
        }
    }
};

// When s1 moves a.md from r1 to r2, s2 was queued on the same r1 and must now build on r2, or its
// base would be outdated by the client's own save. s3 on r0 and the save of b.md match only the
// path or only the base, so they keep what they had.
TEST_F(MkCloudOperationStoreResolutionTest, ASynchronizedSaveRebasesTheSavesQueuedOnItsBase)
{
    const MkCloudPendingDocumentMutation first = queueSave(QStringLiteral("s1"), QStringLiteral("a.md"), QStringLiteral("r1"));
    queueSave(QStringLiteral("s2"), QStringLiteral("a.md"), QStringLiteral("r1"));
    queueSave(QStringLiteral("s3"), QStringLiteral("a.md"), QStringLiteral("r0"));
    queueSave(QStringLiteral("other"), QStringLiteral("b.md"), QStringLiteral("r1"));
    // Both saves of c.md have no base at all. The match on the old base must treat two missing
    // values as equal, which a plain SQL "=" does not do with NULL.
    const MkCloudPendingDocumentMutation unbased = queueSave(QStringLiteral("n1"), QStringLiteral("c.md"), std::nullopt);
    queueSave(QStringLiteral("n2"), QStringLiteral("c.md"), std::nullopt);

    const MkCloudSourceSnapshot saved =
        m_store->markSynchronized(QStringLiteral("/unused"), QStringLiteral("r2"), first);
    EXPECT_EQ(field(QStringLiteral("status"), QStringLiteral("s1")), QStringLiteral("synced"));
    EXPECT_EQ(field(QStringLiteral("base_etag"), QStringLiteral("s2")), QStringLiteral("r2"));
    EXPECT_EQ(field(QStringLiteral("base_etag"), QStringLiteral("s3")), QStringLiteral("r0"));
    EXPECT_EQ(field(QStringLiteral("base_etag"), QStringLiteral("other")), QStringLiteral("r1"));
    EXPECT_EQ(saved.eTag, QStringLiteral("r2"));
    // s2 and s3 still wait on a.md, so the path stays marked as having pending work after s1 is
    // done.
    EXPECT_TRUE(saved.hasPendingMutations);
    // The row's own cache path stays; the argument is for a path without one.
    EXPECT_EQ(saved.cachePath, first.localSnapshotPath);
    // The acknowledged generation is the id of the save that was just synchronized.
    EXPECT_EQ(cachedField(QStringLiteral("acknowledged_generation_id"), QStringLiteral("a.md")),
              QStringLiteral("s1"));

    m_store->markSynchronized(QString(), QStringLiteral("r5"), unbased);
    EXPECT_EQ(field(QStringLiteral("base_etag"), QStringLiteral("n2")), QStringLiteral("r5"));
}

// Ending the lease is part of marking the save synchronized. The save is recorded whether or not
// the lease still held; wasHeld only reports which it was.
TEST_F(MkCloudOperationStoreResolutionTest, ASynchronizedSaveEndsItsLaneLeaseAndTellsWhetherItWasStillHeld)
{
    using namespace std::chrono_literals;
    const struct
    {
        const char *name;
        int endingSecond;
        // The lease runs 10 seconds from at(0). Ending at second 9 is inside it, while second 10
        // is already expired, so the end time itself does not belong to the lease.
        bool held;
    } cases[] = {{"held", 9, true}, {"expired", 10, false}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        exec(QStringLiteral("DELETE FROM cloud_io_leases;"));
        const QString id = QStringLiteral("s-") + QLatin1String(entry.name);
        const MkCloudPendingDocumentMutation save = queueSave(id, id + QStringLiteral(".md"), QStringLiteral("r1"));
        const std::optional<MkCloudIoLease> lease = m_store->tryAcquireIoLease(
            10s, QStringLiteral("path:") + save.remotePath, at(0), QStringLiteral("contentSync"),
            QStringLiteral("A"), QStringLiteral("w"), save.id);
        ASSERT_TRUE(lease.has_value());
        MkCloudIoLeaseEnding ending {*lease, at(entry.endingSecond)};
        // Starts with the opposite of the expected answer, so the check passes only if the store
        // really writes wasHeld.
        ending.wasHeld = !entry.held;
        m_store->markSynchronized(QString(), QStringLiteral("r2"), save, &ending);
        EXPECT_EQ(ending.wasHeld, entry.held);
        EXPECT_EQ(field(QStringLiteral("status"), id), QStringLiteral("synced"));
        // The row goes away in both cases, including the expired one, because it is still this
        // holder's own lease.
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM cloud_io_leases;")), QStringLiteral("0"));
    }

    // Another holder's newer lease of the lane is left alone.
    const MkCloudPendingDocumentMutation save = queueSave(QStringLiteral("t"), QStringLiteral("t.md"), QStringLiteral("r1"));
    const QString lane = QStringLiteral("path:t.md");
    const MkCloudIoLease first =
        *m_store->tryAcquireIoLease(10s, lane, at(0), QStringLiteral("contentSync"), QStringLiteral("A"), QStringLiteral("w"));
    // A's lease ended at second 10, so B can take the lane at second 11. A's ending at second 12
    // then names a lease that is no longer the current one.
    ASSERT_TRUE(m_store->tryAcquireIoLease(10s, lane, at(11), QStringLiteral("contentSync"),
                                           QStringLiteral("B"), QStringLiteral("w"))
                    .has_value());
    MkCloudIoLeaseEnding ending {first, at(12)};
    m_store->markSynchronized(QString(), QStringLiteral("r2"), save, &ending);
    EXPECT_FALSE(ending.wasHeld);
    // Removal has to match the lease itself and not just the lane; otherwise A's late ending would
    // delete B's row.
    EXPECT_EQ(value(QStringLiteral("SELECT owner_instance_id FROM cloud_io_leases;")), QStringLiteral("B"));
}

TEST_F(MkCloudOperationStoreResolutionTest, MailboxEventsJoinTheSynchronizingTransactionOrNothingIsRecorded)
{
    // The mailbox is opened on the same database path as the store, so events written by the
    // store's transaction can be read back here.
    const std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
        MkCloudRuntimeMailbox::open(QStringLiteral("worker:A"), databasePath(), m_clock);
    const MkCloudPendingDocumentMutation save =
        queueSave(QStringLiteral("s1"), QStringLiteral("a.md"), QStringLiteral("r1"));
    std::optional<MkCloudSourceSnapshot> seen;
    const MkCloudSourceSnapshot saved = m_store->markSynchronized(
        QString(), QStringLiteral("r2"), save, nullptr, [&](const MkCloudSourceSnapshot &row) {
            seen = row;
            // The callback sees the transaction's own change.
            return QStringList {QStringLiteral("{\"kind\":\"synchronized\",\"status\":\"%1\"}")
                                    .arg(field(QStringLiteral("status"), save.id)),
                                QStringLiteral("{\"kind\":\"status\"}")};
        });
    // The callback receives the same snapshot that the call returns, so events built from it agree
    // with what the caller sees.
    EXPECT_EQ(seen, saved);
    const QList<MkCloudRuntimeMailboxEvent> events = mailbox->eventsAfter(0);
    // Each returned JSON string becomes one event, in list order. The status inside the first was
    // read during the callback and already says "synced".
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).message.value(QStringLiteral("kind")), QStringLiteral("synchronized"));
    EXPECT_EQ(events.at(0).message.value(QStringLiteral("status")), QStringLiteral("synced"));
    EXPECT_EQ(events.at(1).message.value(QStringLiteral("kind")), QStringLiteral("status"));

    // A failure while the events are made leaves the save queued and the log as it was.
    const MkCloudPendingDocumentMutation next =
        queueSave(QStringLiteral("s2"), QStringLiteral("b.md"), QStringLiteral("r1"));
    // The lambda only throws, so its return type must be spelled out to fit the callback. The
    // exception reaches the caller unchanged after the status change is undone.
    EXPECT_THROW(m_store->markSynchronized(QString(), QStringLiteral("r2"), next, nullptr,
                                           [](const MkCloudSourceSnapshot &) -> QStringList {
                                               throw MkStateException(QStringLiteral("no events"));
                                           }),
                 MkStateException);
    EXPECT_EQ(field(QStringLiteral("status"), next.id), QStringLiteral("pending"));
    EXPECT_EQ(mailbox->eventsAfter(0).size(), 2);
}

// While a save on r1 is queued for the same path, the cached etag must stay r1 even though the
// rating was recorded as r9. Both the returned snapshot and the stored row are checked.
TEST_F(MkCloudOperationStoreResolutionTest, ARatingKeepsTheCachedEtagOfAQueuedSaveChain)
{
    queueSave(QStringLiteral("s1"), QStringLiteral("cards.md"), QStringLiteral("r1"));
    const MkCloudPendingCardMutation rating = queueRating(QStringLiteral("c1"), QStringLiteral("cards.md"));
    EXPECT_EQ(m_store->markSynchronized(QString(), QStringLiteral("r9"), rating).eTag,
              QStringLiteral("r1"));
    EXPECT_EQ(cachedField(QStringLiteral("etag"), QStringLiteral("cards.md")), QStringLiteral("r1"));

    // Alone, a rating records the new revision.
    const MkCloudPendingCardMutation alone = queueRating(QStringLiteral("c2"), QStringLiteral("deck.md"));
    const QString cache = writeFile(QStringLiteral("deck"), QByteArrayLiteral("d"));
    const MkCloudSourceSnapshot saved = m_store->markSynchronized(cache, QStringLiteral("r9"), alone);
    EXPECT_EQ(saved.eTag, QStringLiteral("r9"));
    EXPECT_FALSE(saved.hasPendingMutations);
}

TEST_F(MkCloudOperationStoreResolutionTest, StatusMarksAndQueries)
{
    queueSave(QStringLiteral("a1"), QStringLiteral("a.md"), QStringLiteral("r1"));
    queueSave(QStringLiteral("b1"), QStringLiteral("b.md"), QStringLiteral("r1"));
    queueSave(QStringLiteral("a2"), QStringLiteral("a.md"), QStringLiteral("r1"));
    queueSave(QStringLiteral("held"), QStringLiteral("c.md"), QStringLiteral("r1"), false);
    queueRating(QStringLiteral("card"), QStringLiteral("cards.md"));
    for (const char *id : {"a1", "b1", "a2"}) {
        // All three are saves, created in the order a1, b1, a2, and end up in conflict.
        m_store->markConflict(QLatin1String(id), QStringLiteral("stale"));
    }
    // Conflicts are listed once per path: a1 gives way to the later a2 for a.md. The unresolved
    // list below still has both, oldest first.
    EXPECT_EQ(ids(m_store->documentConflicts()), (QStringList {QStringLiteral("a2"), QStringLiteral("b1")}));
    EXPECT_EQ(ids(m_store->unresolvedDocumentMutations(QStringLiteral("a.md"))),
              (QStringList {QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(ids(m_store->heldDocumentMutations()), QStringList {QStringLiteral("held")});
    // Three conflicted saves, the held save and the rating make five: neither a conflict nor a
    // hold takes an operation out of the queue.
    EXPECT_EQ(m_store->queuedMutations().size(), 5);

    m_store->markCardMutationConflict(QStringLiteral("card"), true);
    // a1 is a document save, so the card call must leave it alone; that is why one rating conflict
    // is found and a1's remote_card_missing stays 0.
    m_store->markCardMutationConflict(QStringLiteral("a1"), true);
    const QList<MkCloudPendingCardMutation> ratings = m_store->cardRatingConflicts();
    ASSERT_EQ(ratings.size(), 1);
    EXPECT_TRUE(ratings.first().remoteCardMissing);
    EXPECT_EQ(field(QStringLiteral("last_error"), QStringLiteral("card")),
              QStringLiteral("The card schedule changed in another client."));
    EXPECT_EQ(field(QStringLiteral("remote_card_missing"), QStringLiteral("a1")), QStringLiteral("0"));

    EXPECT_FALSE(m_store->hasSynchronizingOperations());
    // Review event batches live in a table of their own. One batch in syncing is enough to turn
    // the answer true, so the check has to cover more than cloud_operations.
    exec(QStringLiteral("INSERT INTO cloud_review_event_operations (id, workspace_id, remote_path, "
                        "item_name, local_snapshot_path, status, created_at) VALUES "
                        "('log', 'w', 'g', 'g', '/cache/log', 'syncing', '%1');")
             .arg(atText(9)));
    EXPECT_TRUE(m_store->hasSynchronizingOperations());
    // The stored error is cut to 500 characters: 600 go in, and status joined with the length
    // reads "retry500".
    m_store->markRetry(QStringLiteral("b1"), QString(600, QLatin1Char('x')));
    EXPECT_EQ(field(QStringLiteral("status") + QStringLiteral(" || length(last_error)"),
                    QStringLiteral("b1")),
              QStringLiteral("retry500"));
    // A batch that is already syncing still counts as queued, and its local snapshot must stay in
    // the retained cache paths while it is unfinished.
    EXPECT_EQ(m_store->queuedReviewEventBatches().size(), 1);
    EXPECT_TRUE(m_store->retainedCachePaths().contains(QStringLiteral("/cache/log")));
}

TEST_F(MkCloudOperationStoreResolutionTest, ReleasingAHeldSaveSetsTheLocalGenerationOnce)
{
    queueSave(QStringLiteral("s1"), QStringLiteral("a.md"), QStringLiteral("r1"), false);
    // Plants a marker so that finding "s1" afterwards is the work of the release and not of the
    // earlier enqueue.
    exec(QStringLiteral("UPDATE cloud_source_snapshots SET local_generation_id = 'before';"));
    m_store->releaseHeldDocumentMutation(QStringLiteral("s1"));
    EXPECT_EQ(cachedField(QStringLiteral("local_generation_id"), QStringLiteral("a.md")), QStringLiteral("s1"));
    EXPECT_EQ(field(QStringLiteral("held"), QStringLiteral("s1")), QStringLiteral("0"));

    exec(QStringLiteral("UPDATE cloud_source_snapshots SET local_generation_id = 'later';"));
    // s1 is no longer held, so a second release and a discard both do nothing. Without that guard,
    // the release would overwrite "later" with "s1" and the discard would drop a save that is due
    // to be sent.
    m_store->releaseHeldDocumentMutation(QStringLiteral("s1"));
    m_store->discardHeldDocumentMutation(QStringLiteral("s1"));
    EXPECT_EQ(cachedField(QStringLiteral("local_generation_id"), QStringLiteral("a.md")), QStringLiteral("later"));
    EXPECT_EQ(field(QStringLiteral("status"), QStringLiteral("s1")), QStringLiteral("pending"));

    queueSave(QStringLiteral("s2"), QStringLiteral("a.md"), QStringLiteral("r1"), false);
    // The same guard in the other direction: once discarded, s2 cannot be brought back by a
    // release, and it never becomes the local generation.
    m_store->discardHeldDocumentMutation(QStringLiteral("s2"));
    m_store->releaseHeldDocumentMutation(QStringLiteral("s2"));
    EXPECT_EQ(field(QStringLiteral("status || held"), QStringLiteral("s2")), QStringLiteral("discarded0"));
    EXPECT_EQ(cachedField(QStringLiteral("local_generation_id"), QStringLiteral("a.md")), QStringLiteral("later"));
}

// Resolving must end in a final status. The four listed here describe unfinished work and are
// refused by both resolve functions; synced and discarded are accepted further down.
TEST_F(MkCloudOperationStoreResolutionTest, ResolutionsSettleThePathAndRefuseOtherStatuses)
{
    queueSave(QStringLiteral("s1"), QStringLiteral("a.md"), QStringLiteral("r1"));
    queueSave(QStringLiteral("s2"), QStringLiteral("a.md"), QStringLiteral("r1"));
    for (const MkCloudOperationStatus status :
         {MkCloudOperationStatus::pending, MkCloudOperationStatus::conflict,
          MkCloudOperationStatus::retry, MkCloudOperationStatus::syncing}) {
        try {
            m_store->resolveDocumentMutations(QStringLiteral("a.md"), snapshot(QStringLiteral("a.md"), QStringLiteral("r3")), status);
            ADD_FAILURE() << "no error";
        } catch (const MkArgumentException &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("status")));
            EXPECT_TRUE(error.message().contains(QStringLiteral("must resolve the operation")));
        }
        EXPECT_THROW(m_store->resolveRemoteDeletedMutations(QStringLiteral("a.md"), status, std::nullopt),
                     MkArgumentException);
    }
    // The refused calls changed nothing: the save is still pending after all four rounds.
    EXPECT_EQ(field(QStringLiteral("status"), QStringLiteral("s2")), QStringLiteral("pending"));

    // One call settles the whole path, so both s1 and s2 become synced and nothing is pending.
    const MkCloudSourceSnapshot kept = m_store->resolveDocumentMutations(
        QStringLiteral("a.md"), snapshot(QStringLiteral("a.md"), QStringLiteral("r3")),
        MkCloudOperationStatus::synced);
    EXPECT_FALSE(kept.hasPendingMutations);
    EXPECT_EQ(column(QStringLiteral("SELECT status FROM cloud_operations ORDER BY id;")),
              (QStringList {QStringLiteral("synced"), QStringLiteral("synced")}));
    // The newest save, s2, becomes both the local and the acknowledged generation, with etag r3.
    // Joining with || yields NULL if a part is NULL, so this also shows that all three are set.
    EXPECT_EQ(cachedField(QStringLiteral("local_generation_id || acknowledged_generation_id || etag"),
                          QStringLiteral("a.md")),
              QStringLiteral("s2s2r3"));

    // A remote deletion settles ratings too; without a snapshot no cached row is left.
    queueSave(QStringLiteral("d1"), QStringLiteral("d.md"), QStringLiteral("r1"));
    queueRating(QStringLiteral("c1"), QStringLiteral("d.md"));
    EXPECT_FALSE(m_store->resolveRemoteDeletedMutations(QStringLiteral("d.md"),
                                                       MkCloudOperationStatus::discarded, std::nullopt)
                     .has_value());
    EXPECT_EQ(cachedField(QStringLiteral("count(*)"), QStringLiteral("d.md")), QStringLiteral("0"));
    EXPECT_EQ(field(QStringLiteral("status"), QStringLiteral("c1")), QStringLiteral("discarded"));

    queueSave(QStringLiteral("e1"), QStringLiteral("e.md"), QStringLiteral("r1"));
    const std::optional<MkCloudSourceSnapshot> restored = m_store->resolveRemoteDeletedMutations(
        QStringLiteral("e.md"), MkCloudOperationStatus::discarded, snapshot(QStringLiteral("e.md"), QStringLiteral("r7")));
    ASSERT_TRUE(restored.has_value());
    // With a snapshot the cached row survives at r7, but the discarded e1 is no longer its local
    // generation. ifnull is needed because a NULL part would make the whole joined string NULL.
    EXPECT_EQ(cachedField(QStringLiteral("etag || ifnull(local_generation_id, 'none')"), QStringLiteral("e.md")),
              QStringLiteral("r7none"));
}

// Resolving the rating discards it and brings a snapshot at r4, yet s1 is still queued on r1. The
// cached row therefore keeps r1 and stays marked as pending.
TEST_F(MkCloudOperationStoreResolutionTest, AResolvedRatingKeepsTheSaveChainsEtag)
{
    queueSave(QStringLiteral("s1"), QStringLiteral("cards.md"), QStringLiteral("r1"));
    queueRating(QStringLiteral("c1"), QStringLiteral("cards.md"));
    m_store->markCardMutationConflict(QStringLiteral("c1"), false);
    const MkCloudSourceSnapshot saved = m_store->resolveCardMutation(
        QStringLiteral("c1"), snapshot(QStringLiteral("cards.md"), QStringLiteral("r4")));
    EXPECT_EQ(saved.eTag, QStringLiteral("r1"));
    EXPECT_TRUE(saved.hasPendingMutations);
    EXPECT_EQ(field(QStringLiteral("status"), QStringLiteral("c1")), QStringLiteral("discarded"));
}

// Rows are considered from the most recently accessed to the oldest, and a row is kept while it
// fits both the byte and the entry limit. Protected and busy paths stay regardless and use up
// neither.
TEST_F(MkCloudOperationStoreResolutionTest, PruningForgetsTheLeastRecentlyUsedUnprotectedRows)
{
    // name, bytes, accessed second; newest first is e, d, c, b, a.
    const QList<std::tuple<QString, int, int>> rows {
        {QStringLiteral("a"), 10, 1}, {QStringLiteral("b"), 10, 2}, {QStringLiteral("c"), 500, 3},
        {QStringLiteral("d"), 10, 4}, {QStringLiteral("e"), 10, 5}};
    // Each prune deletes rows, so the full set is rebuilt before every case. Sizes come from
    // byte_length alone; the /c/ files are not created.
    const auto reset = [&] {
        exec(QStringLiteral("DELETE FROM cloud_source_snapshots;"));
        for (const auto &[name, bytes, second] : rows) {
            exec(QStringLiteral("INSERT INTO cloud_source_snapshots (remote_path, item_id, item_name, "
                                "cache_path, byte_length, updated_at, accessed_at) VALUES ('%1', "
                                "'%1', '%1', '/c/%1', %2, '', '%3');")
                     .arg(name)
                     .arg(bytes)
                     .arg(atText(second)));
        }
    };
    struct Case
    {
        const char *name;
        qint64 bytes;
        qint64 entries;
        QSet<QString> protectedPaths;
        QStringList kept;
    };
    // With 45 bytes, e and d use 20, c with 500 does not fit and is skipped, then b and a bring
    // the total to 40: one oversized row does not end the walk. With e and a protected and one
    // entry allowed, d takes that entry and b and c go.
    const QList<Case> cases {
        {"one entry", 1'000'000, 1, {}, {QStringLiteral("e")}},
        {"too large to fit", 45, 10, {}, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e")}},
        {"protected uses no limit", 1'000'000, 1, {QStringLiteral("e"), QStringLiteral("a")},
         {QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e")}},
    };
    for (const Case &check : cases) {
        reset();
        m_store->pruneIdleSourceSnapshots(check.bytes, check.entries, check.protectedPaths);
        EXPECT_EQ(column(QStringLiteral("SELECT remote_path FROM cloud_source_snapshots ORDER BY remote_path;")),
                  check.kept)
            << check.name;
    }
    // A path with unresolved work is busy, however large.
    reset();
    exec(QStringLiteral("INSERT INTO cloud_item_operations (id, workspace_id, kind, remote_path, "
                        "parent_remote_path, parent_item_id, destination_name, status, created_at) "
                        "VALUES ('m', 'w', 'rename', 'c', '', '', 'c', 'retry', '');"));
    // With one byte allowed, not even a 10-byte row fits, so c survives only because of its
    // unfinished rename in retry.
    m_store->pruneIdleSourceSnapshots(1, 1, {});
    EXPECT_EQ(column(QStringLiteral("SELECT remote_path FROM cloud_source_snapshots;")),
              QStringList {QStringLiteral("c")});

    // Zero is refused for either limit. With both at zero the message names maximumEntries, so
    // that limit is checked first.
    EXPECT_THROW(m_store->pruneIdleSourceSnapshots(1, 0, {}), MkArgumentException);
    try {
        m_store->pruneIdleSourceSnapshots(0, 0, {});
        ADD_FAILURE() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("maximumEntries")));
    }
    try {
        m_store->pruneIdleSourceSnapshots(0, 5, {});
        ADD_FAILURE() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("maximumBytes")));
    }
}

// The limit counts completed rows of both operation tables together: the loop puts 1,024 in each,
// and "oldest" makes 2,049.
TEST_F(MkCloudOperationStoreResolutionTest, CompactionKeepsTheNewest2048CompletedRows)
{
    // The oldest has a millisecond time that, compared as text, would sort after the others.
    exec(QStringLiteral("BEGIN;"));
    // As text, "01.000Z" sorts after "01.000001Z" because "Z" is greater than a digit. Comparing
    // the strings directly would take r0 for the oldest row.
    insertCompleted(QStringLiteral("cloud_item_operations"), QStringLiteral("oldest"),
                    QStringLiteral("2025-03-01T12:00:01.000Z"));
    for (int index = 0; index < 2048; ++index) {
        insertCompleted(index % 2 == 0 ? QStringLiteral("cloud_operations") : QStringLiteral("cloud_item_operations"),
                        QStringLiteral("r%1").arg(index),
                        QStringLiteral("2025-03-01T12:00:01.%1Z").arg(index + 1, 6, 10, QLatin1Char('0')));
    }
    exec(QStringLiteral("COMMIT;"));
    exec(QStringLiteral("INSERT INTO cloud_item_operations (id, workspace_id, kind, remote_path, "
                        "parent_remote_path, parent_item_id, destination_name, dependency_id, "
                        "status, created_at) VALUES ('waiting', 'w', 'rename', 'p', '', '', 'n', "
                        "'oldest', 'pending', '');"));
    // One row is over the limit, but the pending "waiting" depends on "oldest", so that row must
    // stay and nothing is deleted in its place.
    EXPECT_EQ(m_store->compactCompletedOperations(), 0);
    exec(QStringLiteral("UPDATE cloud_item_operations SET status = 'discarded' WHERE id = 'waiting';"));
    // Now 2,050 completed: the two oldest go ("waiting" has the earliest time of all).
    EXPECT_EQ(m_store->compactCompletedOperations(), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_item_operations WHERE id IN "
                                   "('oldest', 'waiting');")),
              QStringLiteral("0"));
    // With exactly 2,048 rows left, another run finds nothing to do.
    EXPECT_EQ(m_store->compactCompletedOperations(), 0);
}

TEST_F(MkCloudOperationStoreResolutionTest, CompactionOf2049RowsDeletesExactlyTheOldest)
{
    exec(QStringLiteral("BEGIN;"));
    for (int index = 0; index < 2049; ++index) {
        // Ids are padded to four digits so that their text order follows their age; unpadded, r10
        // would sort before r2 and min(id) would not point to the oldest remaining row.
        insertCompleted(QStringLiteral("cloud_operations"), QStringLiteral("r%1").arg(index, 4, 10, QLatin1Char('0')),
                        QStringLiteral("2025-03-01T12:00:01.%1Z").arg(index, 6, 10, QLatin1Char('0')));
    }
    exec(QStringLiteral("COMMIT;"));
    EXPECT_EQ(m_store->compactCompletedOperations(), 1);
    // r0000 was the single surplus row, so r0001 is now the lowest id.
    EXPECT_EQ(value(QStringLiteral("SELECT min(id) FROM cloud_operations;")), QStringLiteral("r0001"));
}

TEST_F(MkCloudOperationStoreResolutionTest, PurgeEmptiesEveryTableAndKeepsThem)
{
    queueSave(QStringLiteral("s1"), QStringLiteral("a.md"), QStringLiteral("r1"));
    queueRating(QStringLiteral("c1"), QStringLiteral("cards.md"));
    m_store->setRuntimeState(QStringLiteral("k"), QStringLiteral("v"));
    exec(QStringLiteral("INSERT INTO cloud_ignored_remote_items VALUES ('x');"));
    // An INSERT without a column list has to give a value for every column in table order, so a
    // change to such a table's columns must be followed here.
    exec(QStringLiteral("INSERT INTO cloud_io_leases VALUES ('w', 'l', 'o', 1, 'z', 'k');"));
    exec(QStringLiteral("INSERT INTO cloud_directory_entries (remote_path, parent_remote_path, item_id, "
                        "item_name, is_folder) VALUES ('a.md', '', 'i', 'a.md', 0);"));
    exec(QStringLiteral("INSERT INTO cloud_directory_snapshots VALUES ('', 'z');"));
    exec(QStringLiteral("INSERT INTO cloud_review_event_staging VALUES ('e', 's', '{}', 'z');"));
    exec(QStringLiteral("INSERT INTO cloud_review_event_operations (id, workspace_id, remote_path, "
                        "item_name, local_snapshot_path, status, created_at) VALUES "
                        "('b', 'w', 'g', 'g', '', 'pending', '');"));
    exec(QStringLiteral("INSERT INTO cloud_item_operations (id, workspace_id, kind, remote_path, "
                        "parent_remote_path, parent_item_id, destination_name, status, created_at) "
                        "VALUES ('m', 'w', 'rename', 'c', '', '', 'c', 'retry', '');"));
    // No statement above fills cloud_source_snapshots directly; its rows come from the queued save
    // and rating.
    const QStringList tables {
        QStringLiteral("cloud_review_event_staging"), QStringLiteral("cloud_review_event_operations"),
        QStringLiteral("cloud_item_operations"), QStringLiteral("cloud_operations"),
        QStringLiteral("cloud_ignored_remote_items"), QStringLiteral("cloud_io_leases"),
        QStringLiteral("cloud_runtime_state"), QStringLiteral("cloud_directory_entries"),
        QStringLiteral("cloud_directory_snapshots"), QStringLiteral("cloud_source_snapshots")};
    for (const QString &table : tables) {
        // Proves that each table has rows before the purge; otherwise the zero counts afterwards
        // would say nothing.
        ASSERT_NE(value(QStringLiteral("SELECT count(*) FROM %1;").arg(table)), QStringLiteral("0")) << qPrintable(table);
    }
    m_store->purgeWorkspaceData();
    for (const QString &table : tables) {
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM %1;").arg(table)), QStringLiteral("0")) << qPrintable(table);
    }
    // Queueing again shows that the tables still exist and accept work, and the count of one shows
    // that nothing from before the purge remains queued.
    queueSave(QStringLiteral("s2"), QStringLiteral("a.md"), QStringLiteral("r1"));
    EXPECT_EQ(m_store->queuedMutations().size(), 1);
}

} // namespace
