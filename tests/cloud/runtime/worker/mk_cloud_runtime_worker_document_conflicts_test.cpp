/*
 * Tests how a user's choice settles conflicts between local changes and the cloud, for document
 * saves and for card ratings. The fixture puts a note into the cloud and the store, has a save
 * refused as stale, and then sends a resolution: saveBoth, keepLocal or useCloud for documents,
 * keepCloud or keepRating for cards. Each outcome is checked in the cloud content, the receipt and
 * the operations left in the store. Many tests change the cloud between the conflict and its
 * resolution, because the worker must decide on the state it finds then and not on the one it
 * recorded.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"

#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "foundation/mk_sqlite_database.h"

namespace {

const QString kConflictsRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
// The card line holds just an id and a table setting. A schedule with model, due, at and state is
// what a later test adds to the same line.
const QByteArray kConflictsCardNote("Intro\n\n[Q](mk:card:id=lqu5m2o0,table=hide)\nAnswer\n");

class MkCloudRuntimeWorkerDocumentConflictsTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // Notes/Plan.md in the cloud and in the cache.
    MkCloudProviderItem plan(const QByteArray &bytes)
    {
        // The folder comes first, because the file needs its id as parent. The id is kept in the
        // fixture for tests that delete the folder or add files beside the note.
        m_notes = m_cloud->seedItem({.parentItemId = kConflictsRoot, .name = QStringLiteral("Notes"), .isFolder = true});
        const MkCloudProviderItem item =
            m_cloud->seedItem({.parentItemId = m_notes.id, .name = QStringLiteral("Plan.md"), .bytes = bytes});
        // The cached source is a separate file from the working copy, so a local edit does not
        // overwrite the version that the save started from.
        const QString cachePath = QDir(cacheDirectory()).filePath(QStringLiteral("plan-copy.md"));
        writeBytes(cachePath, bytes);
        // The snapshot records the eTag together with the bytes, which gives a later save its base
        // revision.
        store().saveSourceSnapshot({kPlan, item.id, item.name, cachePath, item.eTag, false});
        return item;
    }

    // A save of Notes/Plan.md that the cloud refuses as stale: a conflict.
    QString conflictingSave(const MkCloudProviderItem &item, const QByteArray &bytes)
    {
        // The fault has to be in place before the save is committed, since the upload may run as
        // soon as the worker is driven. No second writer is needed for the conflict.
        m_cloud->scriptFault(QStringLiteral("replaceFileContent"),
                             {.kind = MkCloudProviderErrorKind::staleRevision});
        const QVariantMap answer = ask({{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                                        {QStringLiteral("remotePath"), kPlan},
                                        {QStringLiteral("itemId"), item.id},
                                        {QStringLiteral("itemName"), item.name},
                                        {QStringLiteral("bytes"), byteList(bytes)}});
        const QString id = answer.value(QStringLiteral("operationId")).toString();
        // A save takes two steps. Enqueueing returns the operation id, then the working copy is
        // written, and the commit names that id to say that the local write is done.
        writeBytes(workingCopy(kPlan), bytes);
        ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")}, {QStringLiteral("operationId"), id}});
        runUntilIdle();
        // Callers rely on the conflict being there; a failure here explains the errors that would
        // follow in the resolution.
        EXPECT_EQ(statusOf(id), MkCloudOperationStatus::conflict);
        return id;
    }

    void markRemoteDeleted(const QString &id)
    {
        // The flag is set directly in the table through a connection of its own, so a test can
        // start from a known deletion without having the worker discover it.
        MkSqliteDatabase database(databasePath());
        MkSqliteStatement update =
            database.prepare(QStringLiteral("UPDATE cloud_operations SET remote_deleted = 1 WHERE id = ?1;"));
        update.bindText(1, id);
        update.run();
    }

    QVariantMap resolve(const QString &id, const QString &resolution)
    {
        return ask({{QStringLiteral("type"), QStringLiteral("resolveDocumentConflict")},
                    {QStringLiteral("operationId"), id},
                    {QStringLiteral("resolution"), resolution}});
    }

    QVariantMap resolveCard(const QString &id, const QString &resolution)
    {
        return ask({{QStringLiteral("type"), QStringLiteral("resolveCardRatingConflict")},
                    {QStringLiteral("operationId"), id},
                    {QStringLiteral("resolution"), resolution}});
    }

    static QString copyName(const QString &id)
    {
        QString letters;
        for (const QChar character : id) {
            // The limit of 128 keeps ASCII letters and digits only. An id such as "a-1b2-c3d4e5"
            // becomes "a1b2c3d4e5", and its first eight characters give "Plan (local conflict
            // a1b2c3d4).md".
            if (character.unicode() < 128 && character.isLetterOrNumber()) {
                letters.append(character);
            }
        }
        return QStringLiteral("Plan (local conflict ") + letters.left(8) + QStringLiteral(").md");
    }

    QByteArray cloudBytes(const QString &path)
    {
        const std::optional<MkCloudProviderItem> item = m_cloud->itemAtPath(path);
        // The marker differs from the empty content of an existing file, so a deleted file cannot
        // pass for an empty one.
        return item ? m_cloud->contentOf(item->id) : QByteArray("<missing>");
    }

    static QString errorOf(const QVariantMap &reply) { return reply.value(QStringLiteral("error")).toString(); }

    const QString kPlan = QStringLiteral("Notes/Plan.md");
    MkCloudProviderItem m_notes;
};

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, SaveBothKeepsTheCloudVersionAndUploadsACopyOnce)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    const QString id = conflictingSave(item, "local");
    // The scripted fault refused the save without another version being there. This write supplies
    // one, so that "cloud" and "local" can be told apart afterwards.
    mkWaitFor(m_cloud->replaceFileContent("cloud", m_cloud->itemAtPath(kPlan)->eTag, item.id));
    // The copy lands but its answer is lost: the first resolution fails after creating it.
    m_cloud->scriptFault(QStringLiteral("createFile"),
                         {.kind = MkCloudProviderErrorKind::transient,
                          .phase = MkInMemoryCloudFaultPhase::afterCommit});
    EXPECT_FALSE(errorOf(resolve(id, QStringLiteral("saveBoth"))).isEmpty());
    // The second attempt meets the copy that the first one left under the same name, which depends
    // on the operation id alone. Its bytes are equal, so it is taken as the finished copy.
    const MkCloudConflictResolutionReceipt receipt =
        MkCloudConflictResolutionReceipt::fromMessage(resolve(id, QStringLiteral("saveBoth")));
    const QString copyPath = QStringLiteral("Notes/") + copyName(id);
    ASSERT_TRUE(receipt.localCopy);
    EXPECT_EQ(receipt.localCopy->remotePath, copyPath);
    EXPECT_EQ(readBytes(receipt.localCopy->cachePath), "local");
    EXPECT_EQ(cloudBytes(copyPath), "local");
    EXPECT_EQ(cloudBytes(kPlan), "cloud");
    ASSERT_TRUE(receipt.original);
    EXPECT_EQ(readBytes(receipt.original->cachePath), "cloud");
    int copies = 0;
    for (const MkCloudProviderItem &cloudItem : m_cloud->allItems()) {
        copies += cloudItem.name.contains(QLatin1String("local conflict")) ? 1 : 0;
    }
    // The name alone would not show a duplicate stored under another name, so all items with the
    // conflict wording are counted.
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, ACopyNameHeldByOtherBytesIsRefused)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    const QString id = conflictingSave(item, "local");
    // The name is the one saveBoth will choose, but the bytes differ. Accepting the file as the
    // copy would lose the local version, so the worker has to refuse.
    m_cloud->seedItem({.parentItemId = m_notes.id, .name = copyName(id), .bytes = "someone else's"});
    EXPECT_EQ(errorOf(resolve(id, QStringLiteral("saveBoth"))),
              "Bad state: The conflict-copy name is already in use.");
    // The refusal leaves the conflict open, so the user can still choose another resolution.
    EXPECT_EQ(statusOf(id), MkCloudOperationStatus::conflict);
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, KeepLocalAfterARemoteDeletionRestoresFoldersAndFile)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    const QString id = conflictingSave(item, "local");
    markRemoteDeleted(id);
    // Deleting the folder rather than the file means that keepLocal has to create Notes again
    // before it can put Plan.md into it.
    mkWaitFor(m_cloud->deleteItem(m_cloud->itemAtPath(QStringLiteral("Notes"))->eTag, m_notes.id));
    const MkCloudConflictResolutionReceipt receipt =
        MkCloudConflictResolutionReceipt::fromMessage(resolve(id, QStringLiteral("keepLocal")));
    EXPECT_TRUE(receipt.remoteDeleted);
    EXPECT_EQ(cloudBytes(kPlan), "local");
    ASSERT_TRUE(receipt.original);
    // The restored file is a new cloud item, so the receipt has to carry the id found at the path
    // now and not the one the save was queued with.
    EXPECT_EQ(receipt.original->itemId, m_cloud->itemAtPath(kPlan)->id);
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

// The parameter is the resolution's name, so each choice runs as a test of its own with a new
// fixture.
class MkCloudRuntimeWorkerLateDeletionTest : public MkCloudRuntimeWorkerDocumentConflictsTest,
                                             public ::testing::WithParamInterface<const char *>
{
};

// The cloud file is deleted after its conflict was recorded, without the worker hearing of it:
// every resolution still goes through, as one of a deleted file.
TEST_P(MkCloudRuntimeWorkerLateDeletionTest, ResolvesAsADeletion)
{
    const QString resolution = QString::fromLatin1(GetParam());
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    const QString id = conflictingSave(item, "local");
    // In contrast to the tests that call markRemoteDeleted, the stored conflict still says that
    // the file exists. The worker learns of the deletion while it resolves.
    mkWaitFor(m_cloud->deleteItem(m_cloud->itemAtPath(kPlan)->eTag, item.id));
    const QVariantMap reply = resolve(id, resolution);
    ASSERT_TRUE(errorOf(reply).isEmpty()) << errorOf(reply).toStdString();
    const MkCloudConflictResolutionReceipt receipt = MkCloudConflictResolutionReceipt::fromMessage(reply);
    EXPECT_TRUE(receipt.remoteDeleted);
    EXPECT_EQ(receipt.localCopy.has_value(), resolution == u"saveBoth");
    if (receipt.localCopy) {
        EXPECT_EQ(cloudBytes(QStringLiteral("Notes/") + copyName(id)), "local");
    }
    // Only keepLocal puts the file back at its path. With saveBoth the local bytes live on in the
    // copy alone, and with useCloud the deletion stands.
    EXPECT_EQ(cloudBytes(kPlan), resolution == u"keepLocal" ? QByteArray("local") : QByteArray("<missing>"));
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, MkCloudRuntimeWorkerLateDeletionTest,
                         ::testing::Values("saveBoth", "keepLocal", "useCloud"));

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, ASaveOfAFileGoneFromTheCloudWaitsAsARemoteDeletion)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    // The file is gone before the save is queued, so the upload fails without any scripted fault.
    mkWaitFor(m_cloud->deleteItem(m_cloud->itemAtPath(kPlan)->eTag, item.id));
    const QVariantMap answer = ask({{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                                    {QStringLiteral("remotePath"), kPlan},
                                    {QStringLiteral("itemId"), item.id},
                                    {QStringLiteral("itemName"), item.name},
                                    {QStringLiteral("bytes"), byteList("local")}});
    const QString id = answer.value(QStringLiteral("operationId")).toString();
    writeBytes(workingCopy(kPlan), "local");
    ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")}, {QStringLiteral("operationId"), id}});
    runUntilIdle();
    // Not retried for ever: the user decides.
    EXPECT_EQ(statusOf(id), MkCloudOperationStatus::conflict);
    // An ASSERT is needed, because calling first() on an empty list in the next line is not
    // allowed.
    ASSERT_EQ(store().documentConflicts().size(), 1);
    EXPECT_TRUE(store().documentConflicts().first().remoteDeleted);
    EXPECT_FALSE(resolve(id, QStringLiteral("keepLocal")).contains(QStringLiteral("error")));
    EXPECT_EQ(cloudBytes(kPlan), "local");
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, ARestoreOverADifferentFileNamesTheProvider)
{
    const QList<std::pair<QString, QString>> cases {
        {QStringLiteral("dropbox"), QStringLiteral("Bad state: A different Dropbox file now exists at the original path.")},
        {QStringLiteral("s3"), QStringLiteral("Bad state: A different cloud file now exists at the original path.")},
    };
    for (const auto &[provider, message] : cases) {
        SCOPED_TRACE(provider.toStdString());
        // Each provider starts from an empty runtime directory. The core is closed and released
        // before the directory is removed, so that it no longer holds files there.
        closeCore();
        m_core.reset();
        QDir(runtimeDirectory()).removeRecursively();
        startCore(withSession(configuration(provider)));
        const MkCloudProviderItem item = plan("base");
        const QString id = conflictingSave(item, "local");
        markRemoteDeleted(id);
        mkWaitFor(m_cloud->deleteItem(m_cloud->itemAtPath(kPlan)->eTag, item.id));
        // Same path and name but a new item. Restoring the local version would overwrite a file
        // that the save never knew, so keepLocal has to fail and the conflict has to stay.
        m_cloud->seedItem({.parentItemId = m_notes.id, .name = QStringLiteral("Plan.md"), .bytes = "new"});
        EXPECT_EQ(errorOf(resolve(id, QStringLiteral("keepLocal"))), message);
        EXPECT_EQ(statusOf(id), MkCloudOperationStatus::conflict);
    }
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, UseCloudAfterARemoteDeletionLeavesNothingBehind)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    const QString id = conflictingSave(item, "local");
    markRemoteDeleted(id);
    mkWaitFor(m_cloud->deleteItem(m_cloud->itemAtPath(kPlan)->eTag, item.id));
    const MkCloudConflictResolutionReceipt receipt =
        MkCloudConflictResolutionReceipt::fromMessage(resolve(id, QStringLiteral("useCloud")));
    // With the file gone from the cloud there is no original to hand back, and the cached snapshot
    // has to go too, or the note would still seem to exist.
    EXPECT_FALSE(receipt.original);
    EXPECT_FALSE(m_cloud->itemAtPath(kPlan));
    EXPECT_FALSE(store().sourceSnapshot(kPlan));
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, ASyntheticConflictNamesItsCopyFromItsPrefix)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    MkCloudPendingDocumentMutation synthetic;
    // The copy's name takes the first eight letters and digits of the id. The hyphen is skipped,
    // so "remote-conflict:" gives "remoteco" before the item's own id is reached.
    synthetic.id = QStringLiteral("remote-conflict:") + item.id;
    synthetic.workspaceId = QStringLiteral("w1");
    synthetic.remotePath = kPlan;
    synthetic.itemId = item.id;
    synthetic.itemName = item.name;
    synthetic.baseEtag = item.eTag;
    synthetic.localSnapshotPath = workingCopy(kPlan);
    synthetic.status = MkCloudOperationStatus::conflict;
    store().enqueueDocumentMutation(synthetic);
    // The row is put into the store directly, without a save or an upload, and this call records
    // the reason for the conflict.
    store().markConflict(synthetic.id, QStringLiteral("changed in the cloud"));
    const MkCloudConflictResolutionReceipt receipt =
        MkCloudConflictResolutionReceipt::fromMessage(resolve(synthetic.id, QStringLiteral("saveBoth")));
    ASSERT_TRUE(receipt.localCopy);
    EXPECT_EQ(receipt.localCopy->remotePath, "Notes/Plan (local conflict remoteco).md");
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, ResolvingTheNewestOfTwoSavesEndsBoth)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = plan("base");
    // Without a network neither save is uploaded, so both are queued for the same file before the
    // first one is tried.
    Probe::setNetworkAvailable(*m_core, false);
    QStringList ids;
    for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
        const QVariantMap answer = ask({{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                                        {QStringLiteral("remotePath"), kPlan},
                                        {QStringLiteral("itemId"), item.id},
                                        {QStringLiteral("itemName"), item.name},
                                        {QStringLiteral("bytes"), byteList(bytes)}});
        ids.append(answer.value(QStringLiteral("operationId")).toString());
        writeBytes(workingCopy(kPlan), bytes);
        ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
             {QStringLiteral("operationId"), ids.last()}});
        // Moving the clock on by one millisecond gives the second save a later time, so which one
        // is the newest is not left to chance.
        m_clock.advanceMicroseconds(1'000);
    }
    // Two refusals are prepared, enough for one upload attempt of each save.
    m_cloud->scriptFault(QStringLiteral("replaceFileContent"),
                         {.kind = MkCloudProviderErrorKind::staleRevision, .count = 2});
    Probe::setNetworkAvailable(*m_core, true);
    runUntilIdle();
    ASSERT_EQ(statusOf(ids.first()), MkCloudOperationStatus::conflict);
    // The conflict listed first has to be the later save, since its bytes are the ones the user
    // last wrote.
    const QString newest = store().documentConflicts().first().id;
    EXPECT_EQ(newest, ids.last());
    const QVariantMap reply = resolve(newest, QStringLiteral("keepLocal"));
    ASSERT_FALSE(reply.contains(QStringLiteral("error"))) << errorOf(reply).toStdString();
    EXPECT_EQ(cloudBytes(kPlan), "second");
    // No status means that the operation is gone from the store. The older save must not remain,
    // or it could be uploaded after the newer one.
    EXPECT_EQ(statusOf(ids.first()), std::nullopt);
    EXPECT_EQ(statusOf(ids.last()), std::nullopt);
    EXPECT_EQ(errorOf(resolve(newest, QStringLiteral("keepLocal"))),
              "Bad state: This cloud conflict has already been resolved.");
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, KeepCloudLeavesAWorkingCopyWithAQueuedSaveAlone)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("cards.md"), kConflictsCardNote);
    // The edit keeps the card and adds text below it, so the local note differs both from the
    // rated version and from the cloud's.
    const QByteArray edited = kConflictsCardNote + "\nMore\n";
    rateWhileOffline(kConflictsCardNote, [&] {
        // A local save of the note waits behind the rating, and the card goes in the cloud.
        save(item, edited);
        mkWaitFor(m_cloud->replaceFileContent("Intro only\n", m_cloud->itemAtPath(QStringLiteral("cards.md"))->eTag,
                                              item.id));
    });
    const QList<MkCloudPendingCardMutation> conflicts = store().cardRatingConflicts();
    ASSERT_EQ(conflicts.size(), 1);
    EXPECT_TRUE(conflicts.first().remoteCardMissing);
    // Read before the resolution, so that the comparison below shows whether keepCloud touched the
    // file that the queued save still needs.
    const QByteArray before = readBytes(workingCopy(QStringLiteral("cards.md")));
    const MkCloudCardRatingConflictResolutionReceipt receipt =
        MkCloudCardRatingConflictResolutionReceipt::fromMessage(
            resolveCard(conflicts.first().id, QStringLiteral("keepCloud")));
    // The working copy keeps its text, so there is nothing new to index, and the cloud note has no
    // card left to report.
    EXPECT_FALSE(receipt.refreshLocalIndex);
    EXPECT_FALSE(receipt.card);
    EXPECT_EQ(readBytes(workingCopy(QStringLiteral("cards.md"))), before);
    EXPECT_TRUE(store().cardRatingConflicts().isEmpty());
    EXPECT_EQ(errorOf(resolveCard(conflicts.first().id, QStringLiteral("keepCloud"))),
              "Bad state: This card conflict has already been resolved.");
}

TEST_F(MkCloudRuntimeWorkerDocumentConflictsTest, KeepRatingUploadsNothingWhenTheCloudHoldsTheSchedule)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("cards.md"), kConflictsCardNote);
    // This schedule is neither the empty one that the rating started from nor the rated one, so
    // the rating meets a card changed by someone else and becomes a conflict.
    const QByteArray editedSchedule =
        "Intro\n\n[Q](mk:card:id=lqu5m2o0,model=1.3,due=2026-05-04T09:30:00.000Z,"
        "at=2026-02-01T09:30:00.000Z,state=3:0:3,table=hide)\nAnswer\n";
    rateWhileOffline(kConflictsCardNote, [&] {
        mkWaitFor(m_cloud->replaceFileContent(editedSchedule, m_cloud->itemAtPath(QStringLiteral("cards.md"))->eTag,
                                              item.id));
    });
    const QList<MkCloudPendingCardMutation> conflicts = store().cardRatingConflicts();
    ASSERT_EQ(conflicts.size(), 1);
    // Meanwhile the rated schedule reached the cloud another way.
    mkWaitFor(m_cloud->replaceFileContent(m_ratedNote, m_cloud->itemAtPath(QStringLiteral("cards.md"))->eTag,
                                          item.id));
    // Counted after the write above, so any upload made by the resolution itself would raise the
    // number.
    const qsizetype writes = m_cloud->writeLog().size();
    const QVariantMap reply = resolveCard(conflicts.first().id, QStringLiteral("keepRating"));
    ASSERT_FALSE(reply.contains(QStringLiteral("error"))) << errorOf(reply).toStdString();
    const MkCloudCardRatingConflictResolutionReceipt receipt =
        MkCloudCardRatingConflictResolutionReceipt::fromMessage(reply);
    // The cloud already holds the rated schedule, so keepRating has nothing to send. The conflict
    // ends all the same, and the receipt still asks for the local index to be refreshed.
    EXPECT_EQ(m_cloud->writeLog().size(), writes);
    EXPECT_EQ(receipt.snapshot.remotePath, "cards.md");
    EXPECT_TRUE(receipt.refreshLocalIndex);
    EXPECT_TRUE(store().cardRatingConflicts().isEmpty());
}

} // namespace
