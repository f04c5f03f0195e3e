/*
 * Tests the worker command that merges dated daily notes into one note for each month and moves
 * the originals into a month folder. The fixture seeds a daily folder in an in-memory cloud, sends
 * the command and reads the outcome from the receipt, the store's queued operations and the cloud.
 * Several tests first cache the folder and restart without a session, which lets them inspect the
 * queue and its dependencies before goOnline lets it drain. Others cover which dates count, names
 * that are already taken, files open in another process and folders that the command must refuse.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"

#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"

namespace {

const QString kDailyRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);

// A daily folder in the cloud, combined on 10 March 2025.
class MkCloudRuntimeWorkerDailyNotesTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    void SetUp() override
    {
        MkCloudRuntimeWorkerSyncTestBase::SetUp();
        m_cloudStatePath = m_directory.filePath(QStringLiteral("cloud.sqlite"));
        startCore(withSession(configuration()));
        m_daily = m_cloud->seedItem({.parentItemId = kDailyRoot, .name = QStringLiteral("daily"), .isFolder = true});
    }

    MkCloudProviderItem note(const QString &name, const QByteArray &bytes,
                             const std::optional<QString> &folderId = std::nullopt)
    {
        // Without a folder id the note lands directly in the daily folder; the archive tests pass
        // the id of a month folder instead.
        return m_cloud->seedItem({.parentItemId = folderId.value_or(m_daily.id), .name = name, .bytes = bytes});
    }

    QVariantMap combineCommand() const
    {
        // The day is fixed here, so the results do not depend on when the tests run. A note dated
        // 2025-03-10 is left out of the merge, while earlier and later days take part.
        return {{QStringLiteral("type"), QStringLiteral("combineDailyNotes")},
                {QStringLiteral("parentRemotePath"), QStringLiteral("daily")},
                {QStringLiteral("parentItemId"), m_daily.id},
                {QStringLiteral("today"), QStringLiteral("2025-03-10T08:00:00.000Z")}};
    }

    MkCloudDailyNoteCombineReceipt combine()
    {
        const QVariantMap reply = ask(combineCommand());
        // This has to be EXPECT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns a receipt.
        EXPECT_FALSE(reply.contains(QStringLiteral("error")))
            << reply.value(QStringLiteral("error")).toString().toStdString();
        return MkCloudDailyNoteCombineReceipt::fromMessage(reply);
    }

    void refresh(const QString &path, const QString &itemId)
    {
        const QVariantMap reply = ask({{QStringLiteral("type"), QStringLiteral("refreshDirectory")},
                                       {QStringLiteral("parentRemotePath"), path},
                                       {QStringLiteral("parentItemId"), itemId}});
        // A failed ASSERT leaves just this call. An outer refresh further up the recursion goes on
        // with its next entry, although the test is already marked as failed.
        ASSERT_FALSE(reply.contains(QStringLiteral("error")))
            << reply.value(QStringLiteral("error")).toString().toStdString();
        const MkCloudDirectorySnapshot listing =
            MkCloudDirectorySnapshot::fromMessage(reply.value(QStringLiteral("snapshot")).toMap());
        for (const MkCloudDirectoryEntry &entry : listing.entries) {
            if (entry.isFolder) {
                // A subfolder needs its own listing, otherwise the names already taken in a month
                // folder would be unknown offline.
                refresh(entry.remotePath, entry.itemId);
                continue;
            }
            // Listing gives names and eTags; the content is asked for file by file, because an
            // offline combination has to read the text of the notes.
            const QVariantMap acquired = ask({{QStringLiteral("type"), QStringLiteral("acquireFile")},
                                              {QStringLiteral("remotePath"), entry.remotePath},
                                              {QStringLiteral("itemId"), entry.itemId},
                                              {QStringLiteral("itemName"), entry.itemName},
                                              {QStringLiteral("eTag"), entry.eTag.value_or(QString())}});
            ASSERT_FALSE(acquired.contains(QStringLiteral("error")))
                << acquired.value(QStringLiteral("error")).toString().toStdString();
        }
    }

    // The daily folder is listed and cached, and the worker restarts offline, so that what a
    // combination queues stays queued until the test goes online.
    void cacheAndGoOffline()
    {
        refresh(QStringLiteral("daily"), m_daily.id);
        closeCore();
        startCore(configuration());
    }

    void goOnline()
    {
        // The session expires 86,400 seconds, which is one day, after the start time, so it stays
        // valid while the queue drains.
        ask({{QStringLiteral("type"), QStringLiteral("attachProviderSession")},
             {QStringLiteral("configuration"),
              QVariantMap {{QStringLiteral("accessToken"), QStringLiteral("token-1")},
                           {QStringLiteral("expiresAt"), startTime().addSeconds(86'400).toIso8601String()}}}});
        runUntilIdle();
    }

    QList<MkCloudPendingItemOperation> renames()
    {
        QList<MkCloudPendingItemOperation> found;
        for (const MkCloudPendingItemOperation &operation : store().queuedItemOperations()) {
            // Moving a note into its month folder is queued as a rename, so this list holds the
            // archive moves without the month notes and folders that are created.
            if (operation.kind == MkCloudItemMutationKind::rename) {
                found.append(operation);
            }
        }
        return found;
    }

    QString cloudText(const QString &path)
    {
        const std::optional<MkCloudProviderItem> item = m_cloud->itemAtPath(path);
        // The marker keeps a missing file apart from an empty one, and a failed comparison then
        // shows which of the two it was.
        return item ? QString::fromUtf8(m_cloud->contentOf(item->id)) : QStringLiteral("<missing>");
    }

    MkCloudProviderItem m_daily;
};

TEST_F(MkCloudRuntimeWorkerDailyNotesTest, OnlyTodaysNoteGivesZerosAndPublishesNothing)
{
    note(QStringLiteral("2025-03-10 log.md"), "today");
    // Counted after the note is seeded, so that an event sent by the combination itself would
    // change the number.
    const qsizetype events = m_received.size();
    const MkCloudDailyNoteCombineReceipt receipt = combine();
    // A default receipt means no added, failed or archived notes and no target operations.
    EXPECT_EQ(receipt, MkCloudDailyNoteCombineReceipt {});
    EXPECT_EQ(m_received.size(), events);
    EXPECT_TRUE(store().queuedItemOperations().isEmpty());
}

TEST_F(MkCloudRuntimeWorkerDailyNotesTest, OnlyRealDatesAreCombinedMonthByMonthInOrder)
{
    // Of the four notes just this one is dropped, since February has no 30th day. The upper-case
    // "LOG.MD" and the note dated after today both count, which gives the three added notes below.
    note(QStringLiteral("2025-02-30 log.md"), "no such day");
    note(QStringLiteral("2025-03-09 LOG.MD"), "ninth");
    note(QStringLiteral("2025-03-11 log.md"), "tomorrow");
    note(QStringLiteral("2025-02-14 log.md"), "valentine");
    const MkCloudDailyNoteCombineReceipt receipt = combine();
    EXPECT_EQ(receipt.addedCount, 3);
    EXPECT_EQ(receipt.failedCount, 0);
    EXPECT_EQ(receipt.queuedSourceArchiveCount, 3);
    // Three notes fall into two months. February comes first although a March note was seeded
    // before it, so the order follows the months and not the listing.
    ASSERT_EQ(receipt.targetOperationIds.size(), 2);
    EXPECT_EQ(store().itemOperation(receipt.targetOperationIds.at(0))->remotePath, "daily/2025-02 log.md");
    EXPECT_EQ(store().itemOperation(receipt.targetOperationIds.at(1))->remotePath, "daily/2025-03 log.md");
    for (const MkCloudPendingItemOperation &rename : renames()) {
        EXPECT_NE(rename.source->itemName, "2025-02-30 log.md");
    }
}

TEST_F(MkCloudRuntimeWorkerDailyNotesTest, AMissingMonthNoteIsCreatedBeforeItsFolderAndTheMoves)
{
    note(QStringLiteral("2025-03-08 log.md"), "eighth\n");
    note(QStringLiteral("2025-03-09 log.md"), "ninth\n");
    cacheAndGoOffline();
    const MkCloudDailyNoteCombineReceipt receipt = combine();
    ASSERT_EQ(receipt.targetOperationIds.size(), 1);
    const std::optional<MkCloudPendingItemOperation> month =
        store().itemOperation(receipt.targetOperationIds.first());
    ASSERT_TRUE(month);
    // The daily folder has no "2025-03 log.md" yet, so the month note has to be created rather
    // than changed.
    EXPECT_EQ(month->kind, MkCloudItemMutationKind::createFile);
    std::optional<MkCloudPendingItemOperation> folder;
    for (const MkCloudPendingItemOperation &operation : store().queuedItemOperations()) {
        if (operation.kind == MkCloudItemMutationKind::createFolder) {
            folder = operation;
        }
    }
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->remotePath, "daily/2025-03");
    // The queue forms a chain: month note, then folder, then moves. A note thus leaves its place
    // only after its text has reached the month note in the cloud.
    EXPECT_EQ(folder->dependencyId, month->id);
    const QList<MkCloudPendingItemOperation> moves = renames();
    ASSERT_EQ(moves.size(), 2);
    for (const MkCloudPendingItemOperation &move : moves) {
        EXPECT_EQ(move.dependencyId, folder->id);
        // The move ids are built from the folder operation's id, which ties each move to the
        // folder it waits for.
        EXPECT_TRUE(move.id.startsWith(folder->id + QStringLiteral(":archive:")));
        // The folder does not exist in the cloud yet, so the moves point at the item id that its
        // queued creation carries.
        EXPECT_EQ(move.parentItemId, folder->source->itemId);
    }
    // The notes stay listed where they are until their moves have synchronized.
    EXPECT_TRUE(store().directoryEntry(QStringLiteral("daily/2025-03-08 log.md")));

    goOnline();
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
    const QString merged = cloudText(QStringLiteral("daily/2025-03 log.md"));
    EXPECT_TRUE(merged.startsWith(QLatin1String("# March 2025"))) << merged.toStdString();
    EXPECT_LT(merged.indexOf(QLatin1String("## 2025-03-08")), merged.indexOf(QLatin1String("## 2025-03-09")));
    EXPECT_EQ(cloudText(QStringLiteral("daily/2025-03/2025-03-08 log.md")), "eighth\n");
    EXPECT_EQ(cloudText(QStringLiteral("daily/2025-03/2025-03-09 log.md")), "ninth\n");
    // The note has to be gone from its old path, which shows that it was moved and not copied.
    EXPECT_FALSE(m_cloud->itemAtPath(QStringLiteral("daily/2025-03-09 log.md")));
}

TEST_F(MkCloudRuntimeWorkerDailyNotesTest, ArchiveNamesStepPastTakenNamesAlsoWhenTheCloudTakesOneMeanwhile)
{
    const MkCloudProviderItem archive =
        m_cloud->seedItem({.parentItemId = m_daily.id, .name = QStringLiteral("2025-03"), .isFolder = true});
    // With "log.md" and "log_2.md" taken in the archive folder, the next free name for the ninth
    // is "log_3.md".
    note(QStringLiteral("2025-03-09 log.md"), "archived", archive.id);
    note(QStringLiteral("2025-03-09 log_2.md"), "archived again", archive.id);
    note(QStringLiteral("2025-03 log.md"), "# March 2025\n");
    note(QStringLiteral("2025-03-09 log.md"), "ninth\n");
    cacheAndGoOffline();
    // Cleared here so that the status message checked below comes from the combination and not
    // from the listing or the restart.
    m_received.clear();

    const MkCloudDailyNoteCombineReceipt receipt = combine();
    EXPECT_EQ(receipt.addedCount, 1);
    const QList<MkCloudPendingItemOperation> moves = renames();
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first().destinationName, "2025-03-09 log_3.md");
    // The month folder already exists, so no folder creation stands in between and the move waits
    // directly for the month note.
    EXPECT_EQ(moves.first().dependencyId, receipt.targetOperationIds.first());
    // The whole run is queued offline; it ends with a status event without message.
    EXPECT_TRUE(statusMessages().contains(QStringLiteral("null")));

    // The queued move has already settled on "log_3.md". Taking that name in the cloud now forces
    // the worker to choose again while it synchronizes, which ends at "log_4.md" and leaves the
    // other device's file as it is.
    note(QStringLiteral("2025-03-09 log_3.md"), "another device", archive.id);
    m_received.clear();
    goOnline();
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
    EXPECT_EQ(cloudText(QStringLiteral("daily/2025-03/2025-03-09 log_4.md")), "ninth\n");
    EXPECT_EQ(cloudText(QStringLiteral("daily/2025-03/2025-03-09 log_3.md")), "another device");
    EXPECT_TRUE(statusMessages().contains(
        QStringLiteral("A daily-note archive file was renamed to avoid a conflict.")));
    EXPECT_TRUE(cloudText(QStringLiteral("daily/2025-03 log.md")).contains(QLatin1String("## 2025-03-09")));
}

TEST_F(MkCloudRuntimeWorkerDailyNotesTest, NotesOpenInAnotherProcessAreLeftAlone)
{
    note(QStringLiteral("2025-03-08 log.md"), "eighth\n");
    note(QStringLiteral("2025-03-09 log.md"), "ninth\n");
    note(QStringLiteral("2025-04-01 log.md"), "april\n");
    note(QStringLiteral("2025-03 log.md"), "# March 2025\n");
    cacheAndGoOffline();
    // A second mailbox on the same database plays the part of another client, and the paths it
    // declares open are what the worker has to respect.
    const auto window = MkCloudRuntimeMailbox::open(QStringLiteral("client:4242:ui"), databasePath(), m_clock);
    struct Case
    {
        const char *what;
        QString open;
        // Added and failed make three in both cases, one for each daily note: 2 + 1 when a single
        // day is open, 1 + 2 when the March month note is open.
        qint64 added;
        qint64 failed;
        qsizetype months;
    };
    const QList<Case> cases {
        // That day alone fails; the rest of March and April are combined.
        {"a daily note", QStringLiteral("daily/2025-03-09 log.md"), 2, 1, 2},
        // The month note holds every day of March back, April goes ahead.
        {"the month note", QStringLiteral("daily/2025-03 log.md"), 1, 2, 1},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // This replaces the path declared in the previous case, so a single file is open at a
        // time.
        window->setOpenFileWorkingPaths({testCase.open});
        const MkCloudDailyNoteCombineReceipt receipt = combine();
        EXPECT_EQ(receipt.addedCount, testCase.added) << receipt.failedCount;
        EXPECT_EQ(receipt.failedCount, testCase.failed);
        EXPECT_EQ(receipt.targetOperationIds.size(), testCase.months);
        for (const MkCloudPendingItemOperation &rename : renames()) {
            EXPECT_NE(rename.source->remotePath, testCase.open);
        }
        // Discarded again, so that the second case starts from the same folder.
        for (const MkCloudPendingItemOperation &operation : store().queuedItemOperations()) {
            store().markItemOperationResolved(operation.id, MkCloudItemOperationStatus::discarded);
            // A queued move leaves its note listed at the old path, so there is nothing to take
            // back for a rename. The other kinds have their path removed from the store, or the
            // next case would find leftovers of this one.
            if (operation.kind != MkCloudItemMutationKind::rename) {
                store().removeRemotePath(operation.remotePath, operation.kind == MkCloudItemMutationKind::createFolder);
            }
        }
    }
    window->close();
}

TEST_F(MkCloudRuntimeWorkerDailyNotesTest, OnlyTheSynchronizedRootDailyFolderIsCombined)
{
    QVariantMap command = combineCommand();
    // The path is right here, but the id is a local one. The second command has the right id under
    // a nested path. Either mismatch alone is enough to be refused.
    command.insert(QStringLiteral("parentItemId"), QStringLiteral("local:abc"));
    EXPECT_EQ(ask(command).value(QStringLiteral("error")),
              "Bad state: Open the synchronized daily folder first.");
    command.insert(QStringLiteral("parentRemotePath"), QStringLiteral("notes/daily"));
    command.insert(QStringLiteral("parentItemId"), m_daily.id);
    EXPECT_EQ(ask(command).value(QStringLiteral("error")),
              "Bad state: Open the synchronized daily folder first.");
    // This test never lists the daily folder, so after a restart without a session there is no
    // cached listing to work from and the error is a different one.
    closeCore();
    startCore(configuration());
    EXPECT_EQ(ask(combineCommand()).value(QStringLiteral("error")),
              "Bad state: The daily folder is not available offline.");
}

} // namespace
