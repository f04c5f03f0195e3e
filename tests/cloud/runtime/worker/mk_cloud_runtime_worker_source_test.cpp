/*
 * Tests the worker commands that bring cloud content into the local cache or keep records of it:
 * acquiring files, listing and scanning folders, importing review-event logs and editing the
 * custom dictionary. A test seeds the in-memory cloud, sends a command and compares the reply, the
 * files on disk and the number of provider calls. The call counts matter because they show whether
 * the cache or the provider answered. A refused command comes back as a reply with an error text,
 * not as an exception. Tests of overlapping work use real delays, so they wait with time limits.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"

#include <QCryptographicHash>
#include <QTest>

namespace {

const QString kSourceRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);

// Computes the lower-case hex digest separately from the worker, so a test can predict the name of
// a cache file.
QString sourceDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class MkCloudRuntimeWorkerSourceTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // Uses the item's name as its remote path, which is right only for items directly under the
    // root. A size left out is sent as a null value, meaning that the caller does not know it.
    QVariantMap acquireCommand(const MkCloudProviderItem &item, const QVariant &eTag,
                               const QVariant &size = QVariant())
    {
        return {{QStringLiteral("type"), QStringLiteral("acquireFile")},
                {QStringLiteral("remotePath"), item.name},
                {QStringLiteral("itemId"), item.id},
                {QStringLiteral("itemName"), item.name},
                {QStringLiteral("eTag"), eTag},
                {QStringLiteral("size"), size}};
    }

    // Takes the command by value, so the caller's map stays unchanged and one base command can
    // serve several variants.
    static QVariantMap with(QVariantMap command, const QString &key, const QVariant &value)
    {
        command.insert(key, value);
        return command;
    }

    MkCloudProviderItem seedFolder(const QString &parentId, const QString &name)
    {
        return m_cloud->seedItem({.parentItemId = parentId, .name = name, .isFolder = true});
    }

    MkCloudProviderItem seedFile(const QString &parentId, const QString &name, const QByteArray &bytes)
    {
        return m_cloud->seedItem({.parentItemId = parentId, .name = name, .bytes = bytes});
    }

    // The type is inserted after the fields, so it wins over a "type" among them.
    QVariantMap scan(const QString &type, const QVariantMap &fields = {})
    {
        QVariantMap command = fields;
        command.insert(QStringLiteral("type"), type);
        return ask(command);
    }

    // Gives an empty text when the reply has no error, so a comparison with an empty text checks
    // for success.
    static QString errorOf(const QVariantMap &reply)
    {
        return reply.value(QStringLiteral("error")).toString();
    }
};

TEST_F(MkCloudRuntimeWorkerSourceTest, APendingSaveAnswersTheLocalCacheWhateverTheRemoteRevision)
{
    QVariantMap values = withSession(configuration());
    // The limit of 64 bytes matters only for large.md below, which reports 65.
    values.insert(QStringLiteral("maximumFileBytes"), 64);
    startCore(values);
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "old");
    // Enqueued and not committed: held, and pending for the path.
    const QVariantMap saved = ask(saveCommand(item, "mine"));
    ASSERT_TRUE(saved.contains(QStringLiteral("operationId"))) << errorOf(saved).toStdString();
    // Puts the saved text into the working copy, so the file can be told apart from the cloud's
    // "old".
    writeBytes(workingCopy(item.name), "mine");

    // The revision differs from the cached one, which would normally call for a download. The
    // pending save takes precedence, since a download would replace text that has not reached the
    // cloud yet.
    const QVariantMap answer = ask(acquireCommand(item, QStringLiteral("another-revision")));
    EXPECT_EQ(answer.value(QStringLiteral("cachePath")), workingCopy(item.name));
    EXPECT_EQ(answer.value(QStringLiteral("hasPendingMutations")), true);
    EXPECT_EQ(callCount(QStringLiteral("loadItem")), 0);

    // Validating still loads the item; the pending cache answers.
    const QVariantMap validated =
        ask(with(acquireCommand(item, QStringLiteral("another-revision")),
                 QStringLiteral("validateRemote"), true));
    EXPECT_EQ(validated.value(QStringLiteral("cachePath")), workingCopy(item.name));
    EXPECT_EQ(callCount(QStringLiteral("loadItem")), 1);
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 0);
    EXPECT_EQ(readBytes(workingCopy(item.name)), "mine");

    // The loaded item must still be a file within the limit.
    const MkCloudProviderItem large = m_cloud->seedItem(
        {.parentItemId = kSourceRoot, .name = QStringLiteral("large.md"), .bytes = "x", .reportedSize = 65});
    const QVariantMap refused =
        ask(with(acquireCommand(large, QVariant()), QStringLiteral("validateRemote"), true));
    EXPECT_EQ(errorOf(refused), "Bad state: The file is too large for the cloud cache.");
    const MkCloudProviderItem folder = seedFolder(kSourceRoot, QStringLiteral("Folder"));
    const QVariantMap notAFile =
        ask(with(acquireCommand(folder, QVariant()), QStringLiteral("validateRemote"), true));
    EXPECT_EQ(errorOf(notAFile), "Bad state: The cloud source is no longer a file.");
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AnEqualRevisionAnswersTheCacheAndAStaleCacheStillNeedsTheItem)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "cached");
    const QString cachePath = workingCopy(item.name);

    // The requested revision equals the cached one, so the file on disk answers without asking the
    // provider.
    const QVariantMap same = ask(acquireCommand(item, *item.eTag));
    EXPECT_EQ(same.value(QStringLiteral("cachePath")), cachePath);
    // A newer revision is asked for, but the caller accepts an older copy of the same item.
    const QVariantMap stale = ask(with(acquireCommand(item, QStringLiteral("newer")),
                                       QStringLiteral("allowStaleCache"), true));
    EXPECT_EQ(stale.value(QStringLiteral("cachePath")), cachePath);
    // Checks both answers above at once: neither may have loaded, downloaded or listed anything.
    for (const QString &member : {QStringLiteral("loadItem"), QStringLiteral("downloadFile"),
                                  QStringLiteral("listChildren")}) {
        EXPECT_EQ(callCount(member), 0) << member.toStdString();
    }

    // Another item at the path is downloaded even with a stale cache allowed.
    MkCloudProviderItem other = seedFile(kSourceRoot, QStringLiteral("other.md"), "other bytes");
    // Renames only this local copy. The cloud still has other.md, while the command now asks for a
    // different item id at the path notes.md.
    other.name = item.name;
    const QVariantMap replaced =
        ask(with(acquireCommand(other, other.eTag.value_or(QString())),
                 QStringLiteral("allowStaleCache"), true));
    // A stale cache may stand in for an older revision of the same item, but not for another item,
    // whose content would be wrong.
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 1);
    EXPECT_EQ(replaced.value(QStringLiteral("itemId")), other.id);
    EXPECT_EQ(readBytes(replaced.value(QStringLiteral("cachePath")).toString()), "other bytes");
}

TEST_F(MkCloudRuntimeWorkerSourceTest, ASizeAtTheLimitIsDownloadedAndOneByteMoreIsRefusedFirst)
{
    QVariantMap values = withSession(configuration());
    values.insert(QStringLiteral("maximumFileBytes"), 8);
    startCore(values);
    const MkCloudProviderItem item = seedFile(kSourceRoot, QStringLiteral("eight.md"), "12345678");

    // Exactly 8 bytes with a limit of 8 is still accepted: the limit is inclusive.
    const QVariantMap atLimit = ask(acquireCommand(item, *item.eTag, 8));
    EXPECT_EQ(readBytes(atLimit.value(QStringLiteral("cachePath")).toString()), "12345678");
    EXPECT_EQ(atLimit.value(QStringLiteral("eTag")), *item.eTag);
    // The name is the digest of item id, a zero character and revision, followed by the file's
    // suffix. The zero character keeps the two parts apart: without it, "a" with "bc" and "ab"
    // with "c" would give the same name.
    const QString expectedName =
        sourceDigest((item.id + QChar(u'\0') + *item.eTag).toUtf8()) + QStringLiteral(".md");
    EXPECT_EQ(QFileInfo(atLimit.value(QStringLiteral("cachePath")).toString()).fileName(), expectedName);
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 1);

    // The other revision keeps the cached file from answering. The stated size of 9 is then enough
    // to refuse, so the download count stays at 1.
    const QVariantMap over = ask(acquireCommand(item, QStringLiteral("other"), 9));
    EXPECT_EQ(errorOf(over), "Bad state: The file is too large for the cloud cache.");
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 1);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, WithoutProviderRevisionsTheCacheIsNamedByDigestAndDownloadsAgain)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = m_cloud->seedItem(
        {.parentItemId = kSourceRoot, .name = QStringLiteral("plain.txt"), .bytes = "text", .withoutETag = true});
    const QVariantMap first = ask(acquireCommand(item, QVariant()));
    // With no revision from the provider, the digest of the downloaded content takes its place in
    // the name, so different content gets a different file.
    const QString name =
        sourceDigest((item.id + QChar(u'\0') + sourceDigest("text")).toUtf8()) + QStringLiteral(".txt");
    EXPECT_EQ(QFileInfo(first.value(QStringLiteral("cachePath")).toString()).fileName(), name);
    // The digest is used for the name only. It must not appear as a revision in the reply or the
    // store, where it could be taken for one the provider knows.
    EXPECT_TRUE(first.value(QStringLiteral("eTag")).isNull());
    EXPECT_FALSE(store().sourceSnapshot(QStringLiteral("plain.txt"))->eTag.has_value());

    (void)ask(acquireCommand(item, QVariant()));
    // Without a revision there is nothing to compare the cache with, so the second request
    // downloads again.
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 2);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, ACacheFileChangedDuringTheDownloadIsNotOverwritten)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("notes.md"), "cached");
    const QString cachePath = workingCopy(item.name);
    // Moves the cloud on past the cached revision, so the request below has something to download.
    mkWaitFor(m_cloud->replaceFileContent("remote", item.eTag, item.id));
    // The delay of 300 ms leaves a gap between the start and the end of the download in which the
    // test can change the file.
    m_cloud->scriptFault(QStringLiteral("downloadFile"), {.delay = std::chrono::milliseconds(300)});

    const QFuture<QVariant> reply = request(acquireCommand(item, QStringLiteral("remote-revision")));
    // The call is counted once the download has begun, so the write below falls inside the gap and
    // not before the worker looked at the file.
    ASSERT_TRUE(QTest::qWaitFor([this] { return callCount(QStringLiteral("downloadFile")) == 1; }, 5000));
    writeBytes(cachePath, "another process");
    ASSERT_TRUE(QTest::qWaitFor([&reply] { return reply.isFinished(); }, 5000));
    EXPECT_EQ(errorOf(reply.result().toMap()).toStdString(),
              "Bad state: The cached cloud document changed during download.");
    // The worker gives up its own download rather than the other writer's bytes.
    EXPECT_EQ(readBytes(cachePath), "another process");
}

TEST_F(MkCloudRuntimeWorkerSourceTest, TheRootListingHidesTheMetadataFolderInAnyCaseButNotAFile)
{
    startCore(withSession(configuration()));
    // The folder and the file below have reserved names that differ only in case. Just the folder
    // is hidden, so both the kind and the case-insensitive name are tested.
    seedFolder(kSourceRoot, QStringLiteral(".MNEMARK"));
    seedFile(kSourceRoot, QStringLiteral(".Mnemark"), "a file");
    const MkCloudProviderItem folder = seedFolder(kSourceRoot, QStringLiteral("Notes"));
    // The name is reserved only at the root, so this folder must appear in the listing of Notes.
    seedFolder(folder.id, QStringLiteral(".mnemark"));

    const QVariantMap root = ask({{QStringLiteral("type"), QStringLiteral("refreshDirectory")},
                                  {QStringLiteral("parentRemotePath"), QString()},
                                  {QStringLiteral("parentItemId"), QString()}});
    const MkCloudDirectorySnapshot listing =
        MkCloudDirectorySnapshot::fromMessage(root.value(QStringLiteral("snapshot")).toMap());
    QStringList names;
    for (const MkCloudDirectoryEntry &entry : listing.entries) {
        names.append(entry.remotePath);
    }
    // The order is checked as well: the folder comes before the file, although "." sorts before
    // "N".
    EXPECT_EQ(names, (QStringList {QStringLiteral("Notes"), QStringLiteral(".Mnemark")}));

    const QVariantMap nested = ask({{QStringLiteral("type"), QStringLiteral("refreshDirectory")},
                                    {QStringLiteral("parentRemotePath"), QStringLiteral("Notes")},
                                    {QStringLiteral("parentItemId"), folder.id}});
    EXPECT_EQ(MkCloudDirectorySnapshot::fromMessage(nested.value(QStringLiteral("snapshot")).toMap())
                  .entries.size(),
              1);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AFolderCreatedOfflineIsWalkedFromTheManifest)
{
    startCore(withSession(configuration()));
    seedFile(kSourceRoot, QStringLiteral("top.md"), "top");
    queueFolderCreateInConflict(QStringLiteral("op1"), QStringLiteral("Offline"));
    // Enters the folder into the root's listing under a local id, since the cloud has not given it
    // one yet.
    store().recordCreatedItem(QString(), kSourceRoot,
                              {.remotePath = QStringLiteral("Offline"),
                               .itemId = QStringLiteral("local:op1"),
                               .itemName = QStringLiteral("Offline"),
                               .isFolder = true});
    // Gives the offline folder a listing of its own with one draft, the only place from which the
    // scan can learn of that file.
    store().replaceDirectorySnapshot(
        {QStringLiteral("Offline"), startTime(),
         {{.remotePath = QStringLiteral("Offline/draft.md"),
           .itemId = QStringLiteral("local:op2"),
           .itemName = QStringLiteral("draft.md")}}},
        QStringLiteral("local:op1"));

    const QVariantMap refused = ask({{QStringLiteral("type"), QStringLiteral("refreshDirectory")},
                                     {QStringLiteral("parentRemotePath"), QStringLiteral("Offline")},
                                     {QStringLiteral("parentItemId"), QString()}});
    // A direct refresh is refused because the cloud has no such folder to list, and an empty
    // answer would wipe out the draft in the manifest.
    EXPECT_EQ(errorOf(refused), "Bad state: The cloud folder is waiting to synchronize.");

    const MkCloudIndexScanResult result =
        MkCloudIndexScanResult::fromMessage(scan(QStringLiteral("scanIndex")));
    QStringList paths;
    for (const MkCloudDirectoryEntry &entry : result.entries) {
        paths.append(entry.remotePath);
    }
    // The scan's order is not the subject here, so the paths are sorted before the comparison.
    paths.sort();
    EXPECT_EQ(paths, (QStringList {QStringLiteral("Offline"), QStringLiteral("Offline/draft.md"),
                                   QStringLiteral("top.md")}));
    EXPECT_TRUE(result.isComplete);
    // The one call lists the root. Offline is walked from the manifest and must not be asked for
    // by its local id.
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 1);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, ACancelOrANewerScanMakesTheRunningScanAnswerWhatItHas)
{
    // Set before the core starts. It slows each call enough for a command to arrive while a scan
    // is running.
    m_cloudLatency = std::chrono::milliseconds(40);
    startCore(withSession(configuration()));
    // Three folders with one file each make the six entries of a complete scan.
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        const MkCloudProviderItem folder = seedFolder(kSourceRoot, name);
        seedFile(folder.id, name + QStringLiteral(".md"), "x");
    }
    const auto waitFor = [](const QFuture<QVariant> &reply) {
        EXPECT_TRUE(QTest::qWaitFor([&reply] { return reply.isFinished(); }, 5000));
        return MkCloudIndexScanResult::fromMessage(reply.result().toMap());
    };

    const QFuture<QVariant> cancelled = request({{QStringLiteral("type"), QStringLiteral("scanIndex")}});
    // 10 ms lie within the 40 ms of the first call, so the root listing is still under way when
    // the cancel arrives.
    QTest::qWait(10);
    m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("cancelIndexScan")}});
    const MkCloudIndexScanResult partial = waitFor(cancelled);
    // A cancelled scan still answers normally with what it has. The caller must look at isComplete
    // before it treats missing entries as deleted.
    EXPECT_FALSE(partial.isComplete);
    EXPECT_LT(partial.entries.size(), 6);

    const QFuture<QVariant> first = request({{QStringLiteral("type"), QStringLiteral("scanIndex")}});
    QTest::qWait(10);
    // A new scan replaces the running one: the first answers incomplete, while the second goes
    // through the whole tree.
    const QFuture<QVariant> second = request({{QStringLiteral("type"), QStringLiteral("scanIndex")}});
    EXPECT_FALSE(waitFor(first).isComplete);
    const MkCloudIndexScanResult complete = waitFor(second);
    EXPECT_TRUE(complete.isComplete);
    EXPECT_EQ(complete.entries.size(), 6);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AListingThatFailedAheadOfItsTurnIsAskedAgainInItsTurn)
{
    startCore(withSession(configuration()));
    // The scan lists folders ahead of their turn. A failure of such an early listing is not final,
    // because the folder is asked for again when its turn comes.
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        const MkCloudProviderItem folder = seedFolder(kSourceRoot, name);
        seedFile(folder.id, name + QStringLiteral(".md"), "x");
    }
    // The third listing is B's, started while A's was under way.
    m_cloud->scriptFault(QStringLiteral("listChildren"),
                         {.kind = MkCloudProviderErrorKind::transient, .afterCalls = 2});
    const MkCloudIndexScanResult result =
        MkCloudIndexScanResult::fromMessage(scan(QStringLiteral("scanIndex")));
    EXPECT_TRUE(result.isComplete);
    EXPECT_EQ(result.entries.size(), 6);
    // The root, A, B and C take four calls, and the second attempt at B is the fifth.
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 5);

    // A listing that fails in its own turn fails the scan.
    m_cloud->scriptFault(QStringLiteral("listChildren"), {.kind = MkCloudProviderErrorKind::other});
    EXPECT_FALSE(errorOf(scan(QStringLiteral("scanIndex"))).isEmpty());
}

TEST_F(MkCloudRuntimeWorkerSourceTest, TheReviewEventScanImportsTheWindowAndCountsFailures)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem metadata = seedFolder(kSourceRoot, QStringLiteral(".mnemark"));
    const MkCloudProviderItem events = seedFolder(metadata.id, QStringLiteral("review-events"));
    const MkCloudProviderItem logs = seedFolder(events.id, QStringLiteral("v2"));
    const QString client = QStringLiteral("c1_0123456789abcdef0123456789abcdef");
    // Today is 2026-03-01: the window starts on 2026-02-10.
    seedFile(logs.id, QStringLiteral("2026-02-09_") + client + QStringLiteral(".jsonl"), "old\n");
    const MkCloudProviderItem inWindow =
        seedFile(logs.id, QStringLiteral("2026-02-10_") + client + QStringLiteral(".jsonl"), "first\n");
    // Lies in the window and becomes the second candidate, the one whose load fails.
    seedFile(logs.id, QStringLiteral("2026-02-28_") + client + QStringLiteral(".jsonl"), "fails\n");
    // A log named for a whole month belongs to the window because February overlaps it.
    const MkCloudProviderItem monthly =
        seedFile(logs.id, QStringLiteral("2026_02_") + client + QStringLiteral(".jsonl"), "month\n");
    // Has the right suffix but no date and client in its name, so it is passed over and not
    // counted as a failure.
    seedFile(logs.id, QStringLiteral("notes.jsonl"), "not a log\n");
    // The second candidate's item cannot be loaded.
    m_cloud->scriptFault(QStringLiteral("loadItem"),
                         {.kind = MkCloudProviderErrorKind::other, .afterCalls = 1});

    const MkCloudReviewEventScanResult result = MkCloudReviewEventScanResult::fromMessage(
        scan(QStringLiteral("scanReviewEventFiles"), {{QStringLiteral("full"), false}}));
    // The first daily log and the monthly log are imported, and the log of 28 February is only
    // counted as failed.
    ASSERT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.failedFileCount, 1);
    EXPECT_EQ(result.files.at(0).itemId, inWindow.id);
    EXPECT_EQ(result.files.at(1).itemId, monthly.id);
    EXPECT_TRUE(result.files.at(0).isClientLog);
    EXPECT_EQ(readBytes(result.files.at(0).cachePath), "first\n");
    EXPECT_TRUE(result.files.at(0).cachePath.endsWith(QStringLiteral(".jsonl")));

    // The scan remembers the review history's folders for the remote-change poll.
    const QVariantMap detection = mkCloudMessageFromJsonText(
        *store().runtimeState(QStringLiteral("review_event_detection_folders_v1")), "state");
    EXPECT_EQ(detection.value(QStringLiteral("metadataFolderItemId")), metadata.id);
    // The stored ids are in sorted order, which need not be the order of the folders in the tree,
    // so the expected list is sorted too.
    QStringList folders {events.id, logs.id};
    folders.sort();
    EXPECT_EQ(detection.value(QStringLiteral("treeFolderItemIds")).toStringList(), folders);

    // The fault must not carry over into the full scan, which expects no failure.
    m_cloud->clearFaults();
    const MkCloudReviewEventScanResult full = MkCloudReviewEventScanResult::fromMessage(
        scan(QStringLiteral("scanReviewEventFiles"), {{QStringLiteral("full"), true}}));
    // The full scan drops the window: the log of 9 February and the one that failed before come
    // in, while notes.jsonl stays out, so five files give four results.
    EXPECT_EQ(full.files.size(), 4);
    EXPECT_EQ(full.failedFileCount, 0);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AWordRacingAnotherWriterAtEveryAttemptFailsAfterFive)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem metadata = seedFolder(kSourceRoot, QStringLiteral(".mnemark"));
    const MkCloudProviderItem dictionaries = seedFolder(metadata.id, QStringLiteral("dictionaries"));
    // The dictionary file starts with the number of words, followed by one word on each line.
    seedFile(dictionaries.id, QStringLiteral("en_US.dic"), "1\nalpha\n");
    const auto addWord = [this](const QString &word) {
        return ask({{QStringLiteral("type"), QStringLiteral("addCustomDictionaryWord")},
                    {QStringLiteral("word"), word}});
    };

    // A stale revision means that someone else wrote in between, and the worker reads the file
    // again and retries. Five such answers use up its attempts.
    m_cloud->scriptFault(QStringLiteral("replaceFileContent"),
                         {.kind = MkCloudProviderErrorKind::staleRevision, .count = 5});
    EXPECT_EQ(errorOf(addWord(QStringLiteral("beta"))),
              "Bad state: The cloud custom dictionary kept changing while it was saved.");
    // Exactly five writes: the worker stops after the fifth attempt instead of trying for ever.
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 5);

    // The word is trimmed and put in lower case before it is stored. The five faults are used up,
    // so this sixth write succeeds.
    const QVariantMap added = addWord(QStringLiteral(" Beta "));
    EXPECT_EQ(added.value(QStringLiteral("words")).toStringList(),
              (QStringList {QStringLiteral("alpha"), QStringLiteral("beta")}));
    // The count in the first line must follow the list, here from 1 to 2.
    EXPECT_EQ(m_cloud->contentOf(m_cloud->itemAtPath(QStringLiteral(".mnemark/dictionaries/en_US.dic"))->id),
              "2\nalpha\nbeta\n");
    // A word already there writes nothing.
    (void)addWord(QStringLiteral("alpha"));
    // The count is still 6: a word already in the list needs no write, so it cannot collide with
    // another writer either.
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 6);
    // The 65 letters are refused with a plain message, without the "Bad state" prefix of the other
    // failures, and before any write.
    EXPECT_EQ(errorOf(addWord(QString(65, QLatin1Char('a')))),
              "This word cannot be added to the dictionary.");
    const QVariantMap loaded = ask({{QStringLiteral("type"), QStringLiteral("loadCustomDictionary")}});
    EXPECT_EQ(loaded.value(QStringLiteral("words")).toStringList(),
              (QStringList {QStringLiteral("alpha"), QStringLiteral("beta")}));
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AFirstWordCreatesTheMetadataFoldersAndTheDictionary)
{
    startCore(withSession(configuration()));
    // Nothing has been seeded, so the worker has to create both folders and the file. The
    // apostrophe shows that a word need not consist of letters alone.
    const QVariantMap added = ask({{QStringLiteral("type"), QStringLiteral("addCustomDictionaryWord")},
                                   {QStringLiteral("word"), QStringLiteral("don't")}});
    EXPECT_EQ(added.value(QStringLiteral("words")).toStringList(), QStringList {QStringLiteral("don't")});
    const std::optional<MkCloudProviderItem> file =
        m_cloud->itemAtPath(QStringLiteral(".mnemark/dictionaries/en_US.dic"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(m_cloud->contentOf(file->id), "1\ndon't\n");
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AnUploadedFileMustLieInsideTheCacheFolder)
{
    startCore(withSession(configuration()));
    const QString inside = QDir(cacheDirectory()).filePath(QStringLiteral("uploaded.md"));
    // Lies beside the cache in a folder of its own. It checks that the place is judged by whole
    // folder names and not by how the path's text begins.
    const QString sibling = QDir(runtimeDirectory()).filePath(QStringLiteral("snapshots-x/uploaded.md"));
    const QString escaping = QDir(runtimeDirectory()).filePath(QStringLiteral("x"));
    // All three files exist, so a refusal below is due to where the file lies and not to a missing
    // file.
    writeBytes(inside, "up");
    writeBytes(sibling, "up");
    writeBytes(escaping, "up");
    const auto record = [this](const QString &cachePath) {
        return ask({{QStringLiteral("type"), QStringLiteral("recordUploadedFile")},
                    {QStringLiteral("remotePath"), QStringLiteral("uploaded.md")},
                    {QStringLiteral("cachePath"), cachePath},
                    {QStringLiteral("itemId"), QStringLiteral("item-9")},
                    {QStringLiteral("itemName"), QStringLiteral("uploaded.md")},
                    {QStringLiteral("eTag"), QStringLiteral("r9")}});
    };
    // The first path begins with the cache folder but leaves it through "..", so it has to be
    // resolved before it is compared.
    for (const QString &outside : {QDir(cacheDirectory()).filePath(QStringLiteral("../x")), sibling}) {
        EXPECT_EQ(errorOf(record(outside)), "Bad state: The uploaded file is outside the cloud cache.")
            << outside.toStdString();
    }
    const QVariantMap recorded = record(inside);
    // The reply holds the cleaned path, not necessarily the text that was sent.
    EXPECT_EQ(recorded.value(QStringLiteral("cachePath")), QDir::cleanPath(inside));
    EXPECT_EQ(store().sourceSnapshot(QStringLiteral("uploaded.md"))->eTag, QStringLiteral("r9"));

    // Moves the record to a new path and name under the same item id.
    const QVariantMap moved = ask({{QStringLiteral("type"), QStringLiteral("moveCachedPath")},
                                   {QStringLiteral("oldRemotePath"), QStringLiteral("uploaded.md")},
                                   {QStringLiteral("newRemotePath"), QStringLiteral("Folder/renamed.md")},
                                   {QStringLiteral("isFolder"), false},
                                   {QStringLiteral("itemId"), QStringLiteral("item-9")},
                                   {QStringLiteral("itemName"), QStringLiteral("renamed.md")}});
    EXPECT_EQ(moved.value(QStringLiteral("snapshot")).toMap().value(QStringLiteral("remotePath")),
              QStringLiteral("Folder/renamed.md"));
    // The record under the old path must go, or one item would be cached under two paths.
    EXPECT_FALSE(store().sourceSnapshot(QStringLiteral("uploaded.md")).has_value());
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AReviewSourcePrefersTheRemoteRevisionOnlineAndTheCacheOffline)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(QStringLiteral("cards.md"), "cached");
    // The command carries no revision, so online the worker has to load the item to learn the
    // current one.
    const QVariantMap command {{QStringLiteral("type"), QStringLiteral("acquireReviewSource")},
                               {QStringLiteral("remotePath"), item.name},
                               {QStringLiteral("itemId"), item.id},
                               {QStringLiteral("itemName"), item.name}};
    // The same revision: loaded, not downloaded.
    EXPECT_EQ(ask(command).value(QStringLiteral("cachePath")), workingCopy(item.name));
    EXPECT_EQ(callCount(QStringLiteral("loadItem")), 1);
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 0);

    // Replaces the content in the cloud alone, so the cached revision is now out of date.
    mkWaitFor(m_cloud->replaceFileContent("newer", item.eTag, item.id));
    const QVariantMap newer = ask(command);
    EXPECT_EQ(readBytes(newer.value(QStringLiteral("cachePath")).toString()), "newer");
    EXPECT_EQ(callCount(QStringLiteral("downloadFile")), 1);

    // Offline the cache answers without the provider.
    Probe::setNetworkAvailable(*m_core, false);
    // The test writes to the in-memory cloud directly, which works even though the worker is
    // offline. The cache now differs from the cloud without the worker knowing.
    mkWaitFor(m_cloud->replaceFileContent("newest", m_cloud->itemAtPath(item.name)->eTag, item.id));
    const QVariantMap offline = ask(command);
    EXPECT_EQ(readBytes(offline.value(QStringLiteral("cachePath")).toString()), "newer");
    // One load for each of the two online requests. The offline request adds none.
    EXPECT_EQ(callCount(QStringLiteral("loadItem")), 2);
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AListingMadeElsewhereMustHoldOnlyTheFoldersOwnChildren)
{
    startCore(withSession(configuration()));
    // The parent is sent with slashes at both ends and read back below as Notes, so it is
    // normalised before it is stored.
    const auto record = [this](const QVariant &entries) {
        return ask({{QStringLiteral("type"), QStringLiteral("recordDirectorySnapshot")},
                    {QStringLiteral("parentRemotePath"), QStringLiteral("/Notes/")},
                    {QStringLiteral("entries"), entries}});
    };
    // Builds an entry whose path and name can contradict each other, which the checks below need.
    const auto entry = [](const QString &path, const QString &name) {
        return QVariant(MkCloudDirectoryEntry {.remotePath = path, .itemId = QStringLiteral("i-") + name,
                                               .itemName = name}
                            .toMessage());
    };
    // The checks go from the outside in: first the list, then the kind of each element, then its
    // path and name.
    EXPECT_EQ(errorOf(record(QStringLiteral("no list"))), "Bad state: The cloud directory snapshot is invalid.");
    EXPECT_EQ(errorOf(record(QVariantList {QStringLiteral("no map")})),
              "Bad state: The cloud directory entry is invalid.");
    EXPECT_EQ(errorOf(record(QVariantList {entry(QStringLiteral("Other/a.md"), QStringLiteral("a.md"))})),
              "Bad state: The cloud directory entry is outside its parent.");
    // The path lies in Notes, but the name contains a separator and does not match the last
    // segment, so the entry is refused as well.
    EXPECT_EQ(errorOf(record(QVariantList {entry(QStringLiteral("Notes/a.md"), QStringLiteral("x\\a.md"))})),
              "Bad state: The cloud directory entry is outside its parent.");
    // Backslashes in the path itself are accepted and stored as slashes, as the entry read back
    // below shows.
    EXPECT_EQ(record(QVariantList {entry(QStringLiteral("Notes\\a.md"), QStringLiteral("a.md"))}),
              (QVariantMap {{QStringLiteral("ok"), true}}));
    const std::optional<MkCloudDirectorySnapshot> listing = store().directorySnapshot(QStringLiteral("Notes"));
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->entries.size(), 1);
    EXPECT_EQ(listing->entries.first().remotePath, QStringLiteral("Notes/a.md"));
}

TEST_F(MkCloudRuntimeWorkerSourceTest, DictionaryMetadataInTheWayOfTheDictionaryFailsTheLoad)
{
    struct Case
    {
        const char *what;
        // A function rather than ready data, because the items can be seeded only after the core
        // of that round has been started.
        std::function<void()> seed;
        QString error;
    };
    // Each failing case puts the wrong kind of item one level deeper: the metadata folder, the
    // dictionaries folder, then the file itself. Three of the names use a different letter case,
    // so the search must find them all the same and not create a second item next to them.
    const QList<Case> cases = {
        {"nothing there", [] {}, QString()},
        {"metadata file",
         [this] { seedFile(kSourceRoot, QStringLiteral(".Mnemark"), "x"); },
         QStringLiteral("Bad state: Reserved workspace metadata is not a folder.")},
        {"dictionaries file",
         [this] {
             const MkCloudProviderItem metadata = seedFolder(kSourceRoot, QStringLiteral(".mnemark"));
             seedFile(metadata.id, QStringLiteral("Dictionaries"), "x");
         },
         QStringLiteral("Bad state: Workspace dictionaries metadata is not a folder.")},
        {"dictionary folder",
         [this] {
             const MkCloudProviderItem metadata = seedFolder(kSourceRoot, QStringLiteral(".mnemark"));
             const MkCloudProviderItem folder = seedFolder(metadata.id, QStringLiteral("dictionaries"));
             seedFolder(folder.id, QStringLiteral("en_us.dic"));
         },
         QStringLiteral("Bad state: The workspace custom dictionary is not a file.")},
    };
    for (const Case &entry : cases) {
        // Ends the core of the previous round, so each case begins with a new one. In the first
        // round no core has been started yet, and TearDown has to cope with that. The framework
        // calls it once more after the last round.
        TearDown();
        m_received.clear();
        // Removes the store and the cache files as well, so that nothing remembered from one case
        // can answer the next.
        ASSERT_TRUE(QDir(runtimeDirectory()).removeRecursively());
        startCore(withSession(configuration()));
        entry.seed();
        const QVariantMap reply = ask({{QStringLiteral("type"), QStringLiteral("loadCustomDictionary")}});
        EXPECT_EQ(errorOf(reply), entry.error) << entry.what;
        if (entry.error.isEmpty()) {
            // A dictionary that does not exist is an empty list and no error.
            EXPECT_EQ(reply.value(QStringLiteral("words")).toStringList(), QStringList()) << entry.what;
        }
    }
}

TEST_F(MkCloudRuntimeWorkerSourceTest, AScanRunsBesideTheSerialChain)
{
    // Makes the scan last long enough for the status request to overtake it.
    m_cloudLatency = std::chrono::milliseconds(100);
    startCore(withSession(configuration()));
    // Sent before the status request. If scans ran in the serial chain, the status would have to
    // wait behind this one.
    const QFuture<QVariant> scanning = request({{QStringLiteral("type"), QStringLiteral("scanIndex")}});
    const QFuture<QVariant> status = request({{QStringLiteral("type"), QStringLiteral("runtimeStatus")}});
    ASSERT_TRUE(QTest::qWaitFor([&status] { return status.isFinished(); }, 5000));
    // The status has been answered while the scan is still running, which is possible only if the
    // two run side by side.
    EXPECT_FALSE(scanning.isFinished());
    ASSERT_TRUE(QTest::qWaitFor([&scanning] { return scanning.isFinished(); }, 5000));
    EXPECT_TRUE(MkCloudIndexScanResult::fromMessage(scanning.result().toMap()).isComplete);
}

} // namespace
