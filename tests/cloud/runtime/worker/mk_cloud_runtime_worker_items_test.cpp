/*
 * Checks how the cloud worker creates, moves and deletes items, with and without a provider
 * session, against an in-memory cloud. A test sends command maps through ask() and then compares
 * the reply, the worker's local store and the cloud's own contents. A core started with
 * configuration() alone is offline, so its changes are queued in the store until goOnline()
 * attaches a session and runs the queue. Tests that need both states seed data online, call
 * closeCore() and start again offline, because the store and the cloud survive the restart. A
 * competing change has to reach the cloud after the local one is queued and before goOnline(), or
 * there is no conflict to observe.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"

#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"

namespace {

// The provider's root id as a QString, so that it can serve as a default argument and go straight
// into command maps.
const QString kItemsRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);

// Adds the item commands to the sync fixture. The helpers send the same maps a client would send,
// so replies come back as maps too, and a test parses them with a receipt's fromMessage() or reads
// them with errorOf().
class MkCloudRuntimeWorkerItemsTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // The cloud outlives the worker's restarts between online and offline.
    void SetUp() override
    {
        MkCloudRuntimeWorkerSyncTestBase::SetUp();
        m_cloudStatePath = m_directory.filePath(QStringLiteral("cloud.sqlite"));
    }

    // Builds the command without sending it, so that a test can replace a field first. A folder
    // has no "bytes" key at all, whereas an empty file still carries one with an empty list.
    QVariantMap createCommand(const QString &parentPath, const QString &parentItemId,
                              const QString &name, bool isFolder, const QByteArray &bytes = {})
    {
        QVariantMap command {{QStringLiteral("type"), QStringLiteral("createItem")},
                             {QStringLiteral("parentRemotePath"), parentPath},
                             {QStringLiteral("parentItemId"), parentItemId},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("isFolder"), isFolder}};
        if (!isFolder) {
            command.insert(QStringLiteral("bytes"), byteList(bytes));
        }
        return command;
    }

    // Sends the create and returns the raw reply, which is either a receipt or a map with an
    // "error" key. The defaults describe the root, whose path is empty while its id is not. A
    // caller that passes another parent has to give both the path and the id.
    QVariantMap create(const QString &name, bool isFolder = false, const QByteArray &bytes = {},
                       const QString &parentPath = {}, const QString &parentItemId = kItemsRoot)
    {
        return ask(createCommand(parentPath, parentItemId, name, isFolder, bytes));
    }

    // The path comes from the caller because it is not taken from the item. The eTag is the one
    // the item had when it was fetched, so an entry built from an old item stands for an outdated
    // view of the cloud; the changed-item tests depend on that.
    static MkCloudDirectoryEntry entryOf(const QString &path, const MkCloudProviderItem &item)
    {
        MkCloudDirectoryEntry entry;
        entry.remotePath = path;
        entry.itemId = item.id;
        entry.itemName = item.name;
        entry.isFolder = item.isFolder;
        entry.eTag = item.eTag;
        return entry;
    }

    // The whole entry travels as the source, so the caller decides by the item it passes whether
    // the delete is based on the current or an outdated version.
    QVariantMap remove(const MkCloudDirectoryEntry &entry)
    {
        return ask({{QStringLiteral("type"), QStringLiteral("deleteItem")},
                    {QStringLiteral("source"), entry.toMessage()}});
    }

    // The kind is "move" or "copy". A rename has no kind of its own here: it is a "move" that
    // keeps the parent and changes only the destination name.
    QVariantMap transfer(const QString &kind, const MkCloudDirectoryEntry &entry,
                         const QString &parentPath, const QString &parentItemId, const QString &name)
    {
        return ask({{QStringLiteral("type"), QStringLiteral("transferItem")},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("source"), entry.toMessage()},
                    {QStringLiteral("destinationParentRemotePath"), parentPath},
                    {QStringLiteral("destinationParentItemId"), parentItemId},
                    {QStringLiteral("destinationName"), name}});
    }

    // The expiry is reckoned from startTime(), not from the real clock. 86,400 seconds is 24
    // hours, far beyond the 61-second steps by which these tests move time.
    QVariantMap attachCommand() const
    {
        return {{QStringLiteral("type"), QStringLiteral("attachProviderSession")},
                {QStringLiteral("configuration"),
                 QVariantMap {{QStringLiteral("accessToken"), QStringLiteral("token-1")},
                              {QStringLiteral("expiresAt"),
                               startTime().addSeconds(86'400).toIso8601String()}}}};
    }

    // Brings an offline worker online and lets its outbox drain.
    void goOnline()
    {
        // The reply must be exactly {ok: true}; an extra key would fail the comparison as well.
        // The check is not fatal, so the queue is run even after a mismatch.
        EXPECT_EQ(ask(attachCommand()), (QVariantMap {{QStringLiteral("ok"), true}}));
        runUntilIdle();
    }

    // Reads the stored record, which stays available after the operation is synced or discarded,
    // so final states can be checked too.
    std::optional<MkCloudPendingItemOperation> itemOperation(const QString &id)
    {
        return store().itemOperation(id);
    }

    QVariantMap resolveItem(const QString &id, const QString &resolution)
    {
        return ask({{QStringLiteral("type"), QStringLiteral("resolveItemMutationConflict")},
                    {QStringLiteral("operationId"), id},
                    {QStringLiteral("resolution"), resolution}});
    }

    // Looks in the worker's own listing, not in the cloud. Tests use the empty result as proof
    // that a path has gone from the listing.
    std::optional<MkCloudDirectoryEntry> listed(const QString &path)
    {
        return store().directoryEntry(path);
    }

    // Another device's change, made while this worker is offline.
    MkInMemoryCloudProvider &elsewhere()
    {
        // The session goes straight to the provider and no message is sent to the worker, which
        // therefore stays offline until goOnline(). The separate token keeps this session distinct
        // from the worker's "token-1".
        m_cloud->attachSession({QStringLiteral("token-2"), startTime().addSeconds(86'400)});
        return *m_cloud;
    }

    // A reply without an error gives an empty string, so comparing with an expected message also
    // fails when a command unexpectedly succeeds.
    static QString errorOf(const QVariantMap &reply)
    {
        return reply.value(QStringLiteral("error")).toString();
    }
};

// Covers three kinds of refusal: an unusable name, a path inside the reserved metadata folder, and
// a folder moved beneath itself. Each must be decided from the command alone, before a provider
// call or a queue entry is made.
TEST_F(MkCloudRuntimeWorkerItemsTest, InvalidAndReservedDestinationsAreRefusedBeforeTheProvider)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem folder = m_cloud->seedItem({.parentItemId = kItemsRoot, .name = QStringLiteral("Projects"), .isFolder = true});
    const MkCloudProviderItem inner = m_cloud->seedItem({.parentItemId = folder.id, .name = QStringLiteral("Inner"), .isFolder = true});
    struct Case
    {
        QVariantMap reply;
        const char *error;
    };
    // The commands are sent while this list is being built, in the order written; the loop below
    // only compares replies. The spellings ".MnEmArK" and ".Mnemark" show that the reserved name
    // is matched regardless of case. The reserved delete carries the id of the ordinary "Projects"
    // folder, so it is the path that gets it refused.
    const QList<Case> cases {
        {create(QStringLiteral("a/b")), "Bad state: The cloud item destination is invalid."},
        {create(QString()), "Bad state: The cloud item destination is invalid."},
        {create(QStringLiteral("x.md"), false, "x", QStringLiteral(".MnEmArK"), QStringLiteral("meta")),
         "Bad state: Reserved workspace metadata cannot be created."},
        {remove(entryOf(QStringLiteral(".mnemark/review-events"), folder)),
         "Bad state: Reserved workspace metadata cannot be deleted."},
        {transfer(QStringLiteral("move"), entryOf(QStringLiteral("Projects"), folder),
                  QStringLiteral(".Mnemark"), QStringLiteral("meta"), QStringLiteral("Projects")),
         "Bad state: Reserved workspace metadata cannot be transferred."},
        {transfer(QStringLiteral("move"), entryOf(QStringLiteral("Projects"), folder),
                  QStringLiteral("Projects/Inner"), inner.id, QStringLiteral("Projects")),
         "Bad state: A folder cannot be transferred into itself."},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(errorOf(testCase.reply), testCase.error);
    }
    // The worker is online here, so a command that slipped through would show up as a provider
    // call.
    EXPECT_EQ(callCount(QStringLiteral("createFile")), 0);
    EXPECT_EQ(callCount(QStringLiteral("moveItem")), 0);
    EXPECT_EQ(callCount(QStringLiteral("deleteItem")), 0);
    // The queue is checked as well, since a refused command must not be kept for later either.
    EXPECT_TRUE(store().queuedItemOperations().isEmpty());
}

TEST_F(MkCloudRuntimeWorkerItemsTest, AnOfflineCreateIsListedAtOnceWithAProvisionalIdAndItsContent)
{
    // No session is given, so the create below can only be queued.
    startCore(configuration());
    const MkCloudItemMutationReceipt receipt =
        MkCloudItemMutationReceipt::fromMessage(create(QStringLiteral("new.md"), false, "hello"));
    EXPECT_TRUE(receipt.isPending);
    // The cloud has not issued an id yet, so the receipt carries a local one, recognisable by its
    // "local:" prefix.
    EXPECT_TRUE(receipt.change.itemId.startsWith(QLatin1String("local:")));
    ASSERT_TRUE(receipt.cachedSource);
    // The content must be readable from the cache before any upload, so that a new file can be
    // opened while offline.
    EXPECT_EQ(readBytes(receipt.cachedSource->cachePath), "hello");
    const std::optional<MkCloudDirectoryEntry> entry = listed(QStringLiteral("new.md"));
    ASSERT_TRUE(entry);
    // Receipt and listing have to agree on the provisional id, because later commands name the
    // item by it.
    EXPECT_EQ(entry->itemId, receipt.change.itemId);
    EXPECT_EQ(entry->availability, MkCloudFileAvailability::pending);
    const QList<MkCloudPendingItemOperation> queued = store().queuedItemOperations();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().kind, MkCloudItemMutationKind::createFile);
    EXPECT_EQ(queued.first().status, MkCloudItemOperationStatus::pending);
    EXPECT_EQ(queued.first().id, receipt.operationId);
    EXPECT_EQ(statusMessages().last(), "offline");

    // Once online the create reaches the cloud and the provider's id replaces the local one.
    goOnline();
    const std::optional<MkCloudProviderItem> created = m_cloud->itemAtPath(QStringLiteral("new.md"));
    ASSERT_TRUE(created);
    EXPECT_EQ(m_cloud->contentOf(created->id), "hello");
    // Both the listing and the source snapshot must switch to the provider's id. If either kept
    // the "local:" id, a later change based on it would name an item the cloud does not know.
    EXPECT_EQ(listed(QStringLiteral("new.md"))->itemId, created->id);
    EXPECT_EQ(store().sourceSnapshot(QStringLiteral("new.md"))->itemId, created->id);
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

TEST_F(MkCloudRuntimeWorkerItemsTest, CreatedContentArrivesAsAByteStringOrAsAListOfBytes)
{
    startCore(withSession(configuration()));
    QVariantMap command = createCommand(QString(), kItemsRoot, QStringLiteral("string.md"), false);
    // Replaces the byte list that createCommand() put there, since inserting under an existing key
    // overwrites its value.
    command.insert(QStringLiteral("bytes"), QByteArray("from the runtime client"));
    EXPECT_FALSE(ask(command).contains(QStringLiteral("error")));
    // Only the low eight bits of an integer count, and other elements are left out.
    command = createCommand(QString(), kItemsRoot, QStringLiteral("list.md"), false);
    // 0x141 keeps only its low byte 0x41, which is "A"; the string "x" is dropped rather than
    // converted; 0x42 is "B". The file therefore holds the two bytes "AB".
    command.insert(QStringLiteral("bytes"), QVariantList {qlonglong(0x141), QStringLiteral("x"), qlonglong(0x42)});
    EXPECT_FALSE(ask(command).contains(QStringLiteral("error")));
    EXPECT_EQ(m_cloud->contentOf(m_cloud->itemAtPath(QStringLiteral("string.md"))->id), "from the runtime client");
    EXPECT_EQ(m_cloud->contentOf(m_cloud->itemAtPath(QStringLiteral("list.md"))->id), "AB");
}

TEST_F(MkCloudRuntimeWorkerItemsTest, OfflineACopyIsRefusedWhileAMoveIsQueuedAndListedAtItsDestination)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem folder =
        m_cloud->seedItem({.parentItemId = kItemsRoot, .name = QStringLiteral("Archive"), .isFolder = true});
    const MkCloudProviderItem file = cloudFile(QStringLiteral("plan.md"), "plan");
    // Seeding changes only the cloud. The entries are also recorded in the store so that the
    // worker can list them once it is offline.
    store().recordCreatedItem(QString(), kItemsRoot, entryOf(QStringLiteral("Archive"), folder));
    store().recordCreatedItem(QString(), kItemsRoot, entryOf(QStringLiteral("plan.md"), file));
    // Restarting without a session is how the test goes offline; the recorded entries are still in
    // the store afterwards.
    closeCore();
    startCore(configuration());

    const MkCloudDirectoryEntry source = entryOf(QStringLiteral("plan.md"), file);
    // The copy is tried first, while the source is still listed at its old path, so the refusal is
    // due to being offline and not to a missing source.
    EXPECT_EQ(errorOf(transfer(QStringLiteral("copy"), source, QStringLiteral("Archive"), folder.id,
                               QStringLiteral("plan.md"))),
              "Bad state: A cloud item cannot be copied while the workspace is offline.");
    const MkCloudItemTransferReceipt moved = MkCloudItemTransferReceipt::fromMessage(transfer(
        QStringLiteral("move"), source, QStringLiteral("Archive"), folder.id, QStringLiteral("plan.md")));
    EXPECT_TRUE(moved.isPending);
    EXPECT_EQ(moved.change.oldRemotePath, "plan.md");
    // The listing shows the outcome at once: the old path disappears and the new one appears
    // although the cloud has not changed yet.
    EXPECT_FALSE(listed(QStringLiteral("plan.md")));
    ASSERT_TRUE(listed(QStringLiteral("Archive/plan.md")));
    const QList<MkCloudPendingItemOperation> queued = store().queuedItemOperations();
    ASSERT_EQ(queued.size(), 1);
    // A queued move is stored under the rename kind even when, as here, the folder changes and the
    // name stays the same.
    EXPECT_EQ(queued.first().kind, MkCloudItemMutationKind::rename);

    goOnline();
    // The unchanged id shows that the item itself was moved, not created anew and deleted at its
    // old place.
    EXPECT_EQ(m_cloud->itemAtPath(QStringLiteral("Archive/plan.md"))->id, file.id);
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

TEST_F(MkCloudRuntimeWorkerItemsTest, AnOnlineDeleteOfAChangedItemFailsAndDeletesNothing)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem file = cloudFile(QStringLiteral("plan.md"), "plan");
    // Gives the cloud's item a new version while "file" keeps the old eTag, so the delete below is
    // based on an outdated view.
    mkWaitFor(m_cloud->replaceFileContent("theirs", file.eTag, file.id));
    EXPECT_EQ(errorOf(remove(entryOf(QStringLiteral("plan.md"), file))),
              "Bad state: The cloud item changed before deletion.");
    EXPECT_TRUE(m_cloud->itemAtPath(QStringLiteral("plan.md")));
    // The refusal has to come from the worker's own comparison; the provider's delete is not even
    // attempted.
    EXPECT_EQ(callCount(QStringLiteral("deleteItem")), 0);
}

TEST_F(MkCloudRuntimeWorkerItemsTest, APollThatFellDueDuringACreateRunsRightAfterIt)
{
    QVariantMap values = withSession(configuration());
    // A short interval of 60 seconds lets one clock step make the poll due.
    values.insert(QStringLiteral("deltaPollingIntervalSeconds"), 60);
    startCore(values);
    runUntilIdle();
    // Runs once with a successful create and once with a failing one, because a failed create must
    // not hold back the overdue poll.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        if (fails) {
            m_cloud->scriptFault(QStringLiteral("createFile"),
                                 {.kind = MkCloudProviderErrorKind::other});
        }
        // The interval passes while the worker is busy elsewhere: the poll is due.
        m_clock.advanceMicroseconds(61'000'000);
        // The call log keeps growing across both rounds, so the check needs the count from just
        // before this create.
        const qsizetype before = m_cloud->calledMembers().count(QStringLiteral("loadChanges"));
        const QVariantMap reply = create(fails ? QStringLiteral("b.md") : QStringLiteral("a.md"), false, "x");
        EXPECT_EQ(reply.contains(QStringLiteral("error")), fails);
        ASSERT_TRUE(Probe::pollTimerArmed(*m_core));
        // One millisecond is enough only if the timer was armed for the overdue poll. Had it been
        // set for a fresh 60-second interval, no loadChanges call would follow.
        m_timers.advance(std::chrono::milliseconds(1));
        settle();
        EXPECT_EQ(m_cloud->calledMembers().count(QStringLiteral("loadChanges")), before + 1);
    }
}

TEST_F(MkCloudRuntimeWorkerItemsTest, DeletesEndTheQueuedSavesOfTheDeletedFiles)
{
    startCore(withSession(configuration()));
    // Online: the file's save waits in retry when the user deletes the file.
    const MkCloudProviderItem file = cloudFile(QStringLiteral("plan.md"), "plan");
    // The large count keeps the fault alive through the retries, so the save is still waiting when
    // the delete arrives.
    m_cloud->scriptFault(QStringLiteral("replaceFileContent"),
                         {.kind = MkCloudProviderErrorKind::transient, .count = 1000});
    const QString saveId = save(file, "mine");
    runUntilIdle(3);
    ASSERT_EQ(statusOf(saveId), MkCloudOperationStatus::retry);
    m_cloud->clearFaults();
    // Read afresh so that the delete carries the cloud's present eTag and is not refused as a
    // change made elsewhere.
    const MkCloudProviderItem current = *m_cloud->itemAtPath(QStringLiteral("plan.md"));
    const QVariantMap deleted = remove(entryOf(QStringLiteral("plan.md"), current));
    EXPECT_FALSE(deleted.contains(QStringLiteral("error"))) << errorOf(deleted).toStdString();
    runUntilIdle();
    // The count covers saves as well as item operations, so zero means the waiting save ended with
    // the file instead of being retried against a deleted item.
    EXPECT_EQ(store().unresolvedOperationCount(), 0);

    // Offline: a folder is deleted over a file with a queued save.
    const MkCloudProviderItem folder =
        m_cloud->seedItem({.parentItemId = kItemsRoot, .name = QStringLiteral("Notes"), .isFolder = true});
    const MkCloudProviderItem inner =
        m_cloud->seedItem({.parentItemId = folder.id, .name = QStringLiteral("inner.md"), .bytes = "in"});
    const QString cachePath = QDir(cacheDirectory()).filePath(QStringLiteral("inner-copy.md"));
    // The snapshot below points to this file, which gives the offline save a cached base to work
    // from.
    writeBytes(cachePath, "in");
    store().recordCreatedItem(QString(), kItemsRoot, entryOf(QStringLiteral("Notes"), folder));
    store().saveSourceSnapshot({QStringLiteral("Notes/inner.md"), inner.id, QStringLiteral("inner.md"),
                                cachePath, inner.eTag, false});
    closeCore();
    startCore(configuration());
    // A save takes two steps: enqueueing returns an operation id, and commitDocumentSave has to
    // name that id.
    const QVariantMap answer = ask({{QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
                                    {QStringLiteral("remotePath"), QStringLiteral("Notes/inner.md")},
                                    {QStringLiteral("itemId"), inner.id},
                                    {QStringLiteral("itemName"), QStringLiteral("inner.md")},
                                    {QStringLiteral("bytes"), byteList("changed")}});
    ASSERT_TRUE(answer.contains(QStringLiteral("operationId")));
    ask({{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
         {QStringLiteral("operationId"), answer.value(QStringLiteral("operationId"))}});
    // The delete names only "Notes", while the save belongs to "Notes/inner.md". Ending the save
    // therefore has to take in paths beneath the deleted folder.
    EXPECT_FALSE(remove(entryOf(QStringLiteral("Notes"), folder)).contains(QStringLiteral("error")));
    goOnline();
    EXPECT_FALSE(m_cloud->itemAtPath(QStringLiteral("Notes")));
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

// The save is queued first and the folder second, so the order seen at the provider cannot be mere
// queueing order.
TEST_F(MkCloudRuntimeWorkerItemsTest, QueuedItemOperationsRunBeforeQueuedSaves)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem file = cloudFile(QStringLiteral("plan.md"), "plan");
    closeCore();
    startCore(configuration());
    save(file, "mine");
    create(QStringLiteral("Later"), true);
    goOnline();
    const QStringList members = m_cloud->calledMembers();
    const qsizetype folder = members.indexOf(QStringLiteral("createFolder"));
    const qsizetype upload = members.indexOf(QStringLiteral("replaceFileContent"));
    // indexOf() gives -1 for a call that was not made. Without these two checks a missing
    // createFolder would satisfy the comparison below, as -1 is less than any valid index.
    ASSERT_GE(folder, 0);
    ASSERT_GE(upload, 0);
    EXPECT_LT(folder, upload);
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

TEST_F(MkCloudRuntimeWorkerItemsTest, OfflineCreatesWhoseNameWasTakenAreRenamedAroundIt)
{
    startCore(configuration());
    const QString first = MkCloudItemMutationReceipt::fromMessage(create(QStringLiteral("Notes.md"), false, "mine"))
                              .operationId.value_or(QString());
    create(QStringLiteral("v1.2"), true);
    // The taken names differ from the local ones only in case, "notes.md" against "Notes.md" and
    // "V1.2" against "v1.2", and must still count as taken.
    m_cloud->seedItem({.parentItemId = kItemsRoot, .name = QStringLiteral("notes.md"), .bytes = "theirs"});
    m_cloud->seedItem({.parentItemId = kItemsRoot, .name = QStringLiteral("V1.2"), .isFolder = true});
    goOnline();
    // For a file the suffix goes before the extension. The folder "v1.2" gets it after the whole
    // name, because the ".2" of a folder is not treated as an extension.
    EXPECT_EQ(m_cloud->contentOf(m_cloud->itemAtPath(QStringLiteral("Notes (offline conflict).md"))->id), "mine");
    EXPECT_TRUE(m_cloud->itemAtPath(QStringLiteral("v1.2 (offline conflict)")));
    EXPECT_TRUE(listed(QStringLiteral("Notes (offline conflict).md")));
    // The stored operation must follow the rename too, or it would go on naming a path that
    // belongs to the other item.
    EXPECT_EQ(itemOperation(first)->remotePath, "Notes (offline conflict).md");
    // Other remoteChanges events may arrive as well, so the test looks for the message among them
    // without relying on position.
    bool reported = false;
    for (const QVariantMap &event : eventsOfKind(QStringLiteral("remoteChanges"))) {
        reported = reported
                   || event.value(QStringLiteral("message"))
                          == QLatin1String("An offline-created item was renamed to avoid a conflict.");
    }
    EXPECT_TRUE(reported);

    // With the first choice taken too, the counter starts at 2.
    closeCore();
    startCore(configuration());
    create(QStringLiteral("Notes.md"), false, "again");
    goOnline();
    EXPECT_EQ(m_cloud->contentOf(m_cloud->itemAtPath(QStringLiteral("Notes (offline conflict 2).md"))->id),
              "again");
    EXPECT_EQ(store().unresolvedOperationCount(), 0);
}

// A create that another operation depends on is not renamed around a clash. It either takes over
// the existing item, if the bytes match, or stops as a conflict and holds back its dependent.
TEST_F(MkCloudRuntimeWorkerItemsTest, ACreateWithDependentsAdoptsATwinOfTheSameBytesOnly)
{
    for (const bool sameBytes : {true, false}) {
        SCOPED_TRACE(sameBytes);
        m_received.clear();
        startCore(configuration());
        // Store and cloud persist between the rounds, so each round uses its own month to keep
        // clear of the items of the other.
        const QString month = sameBytes ? QStringLiteral("2025-03") : QStringLiteral("2025-04");
        const MkCloudItemMutationReceipt note = MkCloudItemMutationReceipt::fromMessage(
            create(month + QStringLiteral(" log.md"), false, "month"));
        // Built by hand and put straight into the store, because the createItem command used here
        // has no field for a dependency.
        MkCloudPendingItemOperation folder;
        folder.id = QStringLiteral("dependent-") + QString::number(sameBytes);
        folder.workspaceId = QStringLiteral("w1");
        folder.kind = MkCloudItemMutationKind::createFolder;
        folder.remotePath = month;
        folder.parentItemId = kItemsRoot;
        folder.destinationName = folder.remotePath;
        folder.source = MkCloudDirectoryEntry {.remotePath = folder.remotePath,
                                               .itemId = QStringLiteral("local:") + folder.id,
                                               .itemName = folder.remotePath,
                                               .isFolder = true};
        folder.createdAt = startTime();
        // This link is what makes the note a required name: the folder may run only after the
        // note's create is synced.
        folder.dependencyId = note.operationId;
        store().enqueueItemOperation(folder);
        // The twin's name differs from the queued one only in case in both rounds, so the bytes
        // alone decide the outcome.
        if (sameBytes) {
            m_cloud->seedItem({.parentItemId = kItemsRoot, .name = month + QStringLiteral(" LOG.md"), .bytes = "month"});
        } else {
            m_cloud->seedItem({.parentItemId = kItemsRoot, .name = month + QStringLiteral(" log.MD"), .bytes = "other"});
        }
        goOnline();
        const std::optional<MkCloudPendingItemOperation> create = itemOperation(*note.operationId);
        ASSERT_TRUE(create);
        if (sameBytes) {
            EXPECT_EQ(create->status, MkCloudItemOperationStatus::synced);
            const QString twin = m_cloud->itemAtPath(month + QStringLiteral(" LOG.md"))->id;
            // The snapshot keeps the local spelling "2025-03 log.md" but refers to the twin's id,
            // so later saves go to the item that already exists.
            EXPECT_EQ(store().sourceSnapshot(month + QStringLiteral(" log.md"))->itemId, twin);
            // One attempt met the taken name, and adopting the twin took no second create under
            // another name.
            EXPECT_EQ(callCount(QStringLiteral("createFile")), 1);
            EXPECT_EQ(itemOperation(folder.id)->status, MkCloudItemOperationStatus::synced);
            EXPECT_TRUE(m_cloud->itemAtPath(folder.remotePath));
        } else {
            EXPECT_EQ(create->status, MkCloudItemOperationStatus::conflict);
            EXPECT_EQ(create->lastError,
                      "Bad state: A required archive name already exists with different content or type.");
            // The dependent is neither failed nor run; it waits for as long as the conflict is
            // unresolved.
            EXPECT_EQ(itemOperation(folder.id)->status, MkCloudItemOperationStatus::pending);
        }
        closeCore();
        m_core.reset();
    }
}

TEST_F(MkCloudRuntimeWorkerItemsTest, ARenameOfARemotelyDeletedItemIsAConflictThatUseCloudDrops)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem file = cloudFile(QStringLiteral("plan.md"), "plan");
    store().recordCreatedItem(QString(), kItemsRoot, entryOf(QStringLiteral("plan.md"), file));
    closeCore();
    startCore(configuration());
    // Same parent and a new name, so this is a plain rename, queued because the worker is offline.
    const QString id = MkCloudItemTransferReceipt::fromMessage(
                           transfer(QStringLiteral("move"), entryOf(QStringLiteral("plan.md"), file),
                                    QString(), kItemsRoot, QStringLiteral("renamed.md")))
                           .operationId.value_or(QString());
    mkWaitFor(elsewhere().deleteItem(file.eTag, file.id));
    goOnline();
    ASSERT_EQ(itemOperation(id)->status, MkCloudItemOperationStatus::conflict);
    // There is no item left to rename, so keepLocal is refused. The conflict must stay open
    // afterwards, leaving useCloud still possible.
    EXPECT_EQ(errorOf(resolveItem(id, QStringLiteral("keepLocal"))),
              "Bad state: The cloud item was deleted and cannot apply this local change.");
    EXPECT_EQ(itemOperation(id)->status, MkCloudItemOperationStatus::conflict);
    const MkCloudItemConflictResolutionReceipt dropped =
        MkCloudItemConflictResolutionReceipt::fromMessage(resolveItem(id, QStringLiteral("useCloud")));
    // Accepting the cloud's side means accepting the deletion: it is reported as a change, and the
    // entry that had been listed under the new name is removed.
    ASSERT_EQ(dropped.changes.size(), 1);
    EXPECT_EQ(dropped.changes.first().kind, MkCloudRemoteChangeKind::deleted);
    EXPECT_FALSE(listed(QStringLiteral("renamed.md")));
    EXPECT_EQ(itemOperation(id)->status, MkCloudItemOperationStatus::discarded);
    // A discarded operation is no longer a conflict, so a repeated answer is refused instead of
    // being applied twice.
    EXPECT_EQ(errorOf(resolveItem(id, QStringLiteral("useCloud"))),
              "Bad state: The cloud item conflict no longer exists.");
}

TEST_F(MkCloudRuntimeWorkerItemsTest, ADeleteOfAnItemChangedElsewhereIsAConflictThatUseCloudRestores)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem file = cloudFile(QStringLiteral("plan.md"), "plan");
    store().recordCreatedItem(QString(), kItemsRoot, entryOf(QStringLiteral("plan.md"), file));
    closeCore();
    startCore(configuration());
    const QString id = MkCloudItemMutationReceipt::fromMessage(remove(entryOf(QStringLiteral("plan.md"), file)))
                           .operationId.value_or(QString());
    // The queued delete hides the file locally at once, which is why useCloud later has to bring
    // it back.
    EXPECT_FALSE(listed(QStringLiteral("plan.md")));
    // The new eTag is kept to show below that the restored entry describes the changed version and
    // not the one the delete was based on.
    const MkCloudProviderItem changed =
        mkWaitFor(elsewhere().replaceFileContent("theirs", file.eTag, file.id));
    goOnline();
    ASSERT_EQ(itemOperation(id)->status, MkCloudItemOperationStatus::conflict);
    const MkCloudItemConflictResolutionReceipt restored =
        MkCloudItemConflictResolutionReceipt::fromMessage(resolveItem(id, QStringLiteral("useCloud")));
    ASSERT_EQ(restored.changes.size(), 1);
    // Reported as an upsert, since the path had already left the listing and has to be entered
    // again.
    EXPECT_EQ(restored.changes.first().kind, MkCloudRemoteChangeKind::upserted);
    EXPECT_EQ(restored.changes.first().eTag, changed.eTag);
    ASSERT_TRUE(listed(QStringLiteral("plan.md")));
    EXPECT_EQ(listed(QStringLiteral("plan.md"))->eTag, changed.eTag);
    EXPECT_EQ(m_cloud->contentOf(file.id), "theirs");
}

// Separates failures worth repeating from those that are not: a time-out or a closed connection
// may pass by itself, a failed TLS handshake is put to the user.
TEST_F(MkCloudRuntimeWorkerItemsTest, ATimeOutIsRetriedAndARefusedCertificateIsAConflict)
{
    struct Case
    {
        const char *what;
        MkInMemoryCloudFault fault;
        // How the failure is classified, not where the operation ends: a case marked retry is
        // expected to finish as synced.
        MkCloudItemOperationStatus status;
    };
    const QList<Case> cases {
        {"time-out", {.timeout = true}, MkCloudItemOperationStatus::retry},
        {"reset socket",
         {.transportError = QNetworkReply::RemoteHostClosedError},
         MkCloudItemOperationStatus::retry},
        {"TLS", {.transportError = QNetworkReply::SslHandshakeFailedError},
         MkCloudItemOperationStatus::conflict},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Drops the events of earlier rounds. Otherwise the retryScheduled event of the time-out
        // round would still be found in the TLS round, which expects none.
        m_received.clear();
        startCore(configuration());
        // The label doubles as the file name, giving "time-out.md" and so on, so a round does not
        // clash with files created by earlier ones.
        const QString name = QString::fromLatin1(testCase.what) + QStringLiteral(".md");
        const QString id = MkCloudItemMutationReceipt::fromMessage(create(name, false, "x"))
                               .operationId.value_or(QString());
        // Scripted before goOnline(), so that the first upload attempt meets the fault.
        m_cloud->scriptFault(QStringLiteral("createFile"), testCase.fault);
        goOnline();
        const bool retried = testCase.status == MkCloudItemOperationStatus::retry;
        EXPECT_EQ(eventsOfKind(QStringLiteral("retryScheduled")).isEmpty(), !retried);
        // A retried create gets through on its next attempt; the other waits for the user.
        EXPECT_EQ(itemOperation(id)->status,
                  retried ? MkCloudItemOperationStatus::synced : MkCloudItemOperationStatus::conflict);
        closeCore();
        m_core.reset();
    }
}

} // namespace
