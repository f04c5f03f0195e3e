/*
 * Checks how changes reach the cloud index outside a full pass: batches of remote changes, and
 * notes saved, items renamed or deleted and folders created in the app. Each test first runs a
 * pass to get a known index and manifest, then calls the controller and waits for it. The
 * scanIndex count shows whether a call also started a new pass. Where the runtime's listing would
 * disagree with the change, setScanComplete(false) keeps a following pass from undoing what the
 * call itself wrote.
 */
#include "support/mk_cloud_index_test_fixture.h"

namespace {

class MkCloudIndexUpdatesTest : public CloudIndexTest
{
protected:
    static MkCloudRemoteChange upsert(const QString &remotePath, const QString &itemId,
                                      std::optional<QString> eTag, bool isFolder = false)
    {
        MkCloudRemoteChange change;
        change.remotePath = remotePath;
        change.itemId = itemId;
        // The last path segment is the name: "F/a.md" gives "a.md", and a path without a slash
        // gives itself.
        change.itemName = remotePath.section(u'/', -1);
        change.isFolder = isFolder;
        change.eTag = std::move(eTag);
        // Five bytes is the length of "alpha" and "bravo", the contents used with these changes,
        // so the size agrees with what the runtime holds.
        change.size = 5;
        return change;
    }
    void apply(QList<MkCloudRemoteChange> changes)
    {
        // The wait covers only the call itself. The settle() after it gives a pass restarted by
        // the change time to run, so that callers can count scans right away.
        mkWaitFor(controller->applyRemoteChanges(std::move(changes), QStringLiteral("w1")));
        settle();
    }
    static MkCloudProviderItem note(const QString &id, std::optional<qint64> size)
    {
        MkCloudProviderItem item;
        item.id = id;
        item.name = QStringLiteral("saved.md");
        item.eTag = QStringLiteral("e-saved");
        item.size = size;
        item.modifiedAt = cloudIndexTestTime(30);
        return item;
    }
};

TEST_F(MkCloudIndexUpdatesTest, RemoteChangesWaitForThePassAndRestartOnlyAfterAFolderMoved)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runPass();
    // The generation and the scan count together show that a plain file change is handled in
    // place, without a new pass. The first scan belongs to runPass() above.
    const qint64 generation = controller->generation();

    runtime->putFile(QStringLiteral("b.md"), QStringLiteral("i2"), "bravo", QStringLiteral("e2"));
    apply({upsert(QStringLiteral("b.md"), QStringLiteral("i2"), QStringLiteral("e2"))});
    EXPECT_EQ(controller->generation(), generation);
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 1);
    EXPECT_EQ(index->query(QStringLiteral("bravo")).size(), 1);
    EXPECT_TRUE(manifest().value(QStringLiteral("b.md")).indexedContent);

    runtime->putFolder(QStringLiteral("New"), QStringLiteral("f1"));
    MkCloudRemoteChange moved = upsert(QStringLiteral("New"), QStringLiteral("f1"), std::nullopt, true);
    // A moved folder brings along a subtree that the change does not list, so here a second scan
    // has to follow. It finds the folder under its new path.
    moved.oldRemotePath = QStringLiteral("Old");
    apply({moved});
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 2);
    EXPECT_TRUE(manifest().value(QStringLiteral("New")).isFolder);
}

TEST_F(MkCloudIndexUpdatesTest, AMovedNoteThatMatchesIsNotDownloadedButTheManifestIsSaved)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("b.md"), QStringLiteral("i2"), "bravo", QStringLiteral("e2"));
    runPass();
    const int acquired = runtime->requestCount(QStringLiteral("acquireFile"));
    const int changed = indexChangedCount;

    // The target b.md is already indexed with the same id and eTag, so there is nothing to fetch.
    // The old path a.md must still vanish from index and manifest, and that alone is reason enough
    // for one save and one change signal.
    MkCloudRemoteChange moved = upsert(QStringLiteral("b.md"), QStringLiteral("i2"), QStringLiteral("e2"));
    moved.oldRemotePath = QStringLiteral("a.md");
    apply({moved});
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), acquired);
    EXPECT_FALSE(manifest().contains(QStringLiteral("a.md")));
    EXPECT_FALSE(isIndexed(QStringLiteral("a.md")));
    EXPECT_EQ(indexChangedCount, changed + 1);
}

TEST_F(MkCloudIndexUpdatesTest, AWorkspaceSwitchMidBatchKeepsIndexWritesAndSavesNothing)
{
    runPass();
    const QString before = manifestText();
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("b.md"), QStringLiteral("i2"), "bravo", QStringLiteral("e2"));
    // The switch happens while b.md, the last change of the batch, is fetched. By then a.md has
    // been written to the index, but the manifest of the batch has not been saved.
    runtime->setOnAcquire([this](const QString &path) {
        if (path == QStringLiteral("b.md")) {
            model.cloud = cloudIndexTestWorkspace(QStringLiteral("w2"));
        }
    });
    // A folder move would normally restart the pass. It is in the batch to show that the restart
    // is dropped too once another workspace is active: the scan count stays at 1.
    MkCloudRemoteChange folderMove = upsert(QStringLiteral("F"), QStringLiteral("f"), std::nullopt, true);
    folderMove.oldRemotePath = QStringLiteral("G");
    apply({upsert(QStringLiteral("a.md"), QStringLiteral("i1"), QStringLiteral("e1")), folderMove,
           upsert(QStringLiteral("b.md"), QStringLiteral("i2"), QStringLiteral("e2"))});
    EXPECT_EQ(index->query(QStringLiteral("alpha")).size(), 1);
    EXPECT_EQ(manifestText(), before);
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 1);
}

TEST_F(MkCloudIndexUpdatesTest, ASavedNoteWithoutSizeIsIndexedWithItsUtf8Length)
{
    runPass();
    // The text has 19 characters but 21 bytes in UTF-8, since ü and ß take two bytes each. A
    // length taken in characters would therefore fail the check below.
    const QString text = QStringLiteral("Grüße aus dem Netz\n");
    const bool collides = mkWaitFor(controller->recordUploadedMarkdown(
        note(QStringLiteral("i9"), std::nullopt), text,
        MkCloudDocumentReference {QStringLiteral("w1"), std::nullopt, QStringLiteral("i9"), {}, QStringLiteral("Notes/saved.md"), std::nullopt, {}, std::nullopt},
        MkCloudUploadIndexing {std::nullopt, false, true}));
    EXPECT_FALSE(collides);
    EXPECT_EQ(index->loadMetadata().value(QStringLiteral("Notes/saved.md")).sizeBytes,
              text.toUtf8().size());
    // The entry is found under the path in the reference, "Notes/saved.md", although the item
    // itself is named only "saved.md". Its size stays empty because the server gave none; the
    // measured length goes to the index alone.
    const CloudManifestEntry entry = manifest().value(QStringLiteral("Notes/saved.md"));
    EXPECT_EQ(entry.size, std::nullopt);
    EXPECT_TRUE(entry.indexedContent);
    EXPECT_EQ(entry.modifiedAt, QStringLiteral("2024-03-05T08:30:10.123Z"));
    // Without restartIndexing no pass follows.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 1);
}

TEST_F(MkCloudIndexUpdatesTest, ASavedNoteSharingACardIdReportsTheCollision)
{
    runtime->putFile(QStringLiteral("a.md"), QStringLiteral("i1"),
                     "[Q](mk:card:id=k1)\n", QStringLiteral("e1"));
    runPass();
    // The saved text uses the card id k1, which a.md already has, and the returned flag must say
    // so. The second indexing field is true here, so a second scan follows, unlike in the test
    // before.
    const bool collides = mkWaitFor(controller->recordUploadedMarkdown(
        note(QStringLiteral("i9"), 30), QStringLiteral("[Other](mk:card:id=k1)\n"),
        MkCloudDocumentReference {QStringLiteral("w1"), std::nullopt, QStringLiteral("i9"), {}, QStringLiteral("saved.md"), std::nullopt, {}, std::nullopt},
        MkCloudUploadIndexing {std::nullopt, true, true}));
    EXPECT_TRUE(collides);
    settle();
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 2);
}

TEST_F(MkCloudIndexUpdatesTest, ASavedNoteUnderAnExcludedFolderIsRemoved)
{
    runtime->putFolder(QStringLiteral("Private"), QStringLiteral("p"));
    runtime->putFile(QStringLiteral("Private/saved.md"), QStringLiteral("i9"), "old", QStringLiteral("e0"));
    runPass();
    ASSERT_TRUE(isIndexed(QStringLiteral("Private/saved.md")));
    // The rule arrives after the note was indexed. Recording the upload must then take the old
    // entry out of both index and manifest instead of updating it, and an excluded note reports no
    // collision.
    rules = {WorkspaceIndexExcludeRule(QStringLiteral("r1"), WorkspaceIndexExcludeRuleType::pathPattern,
                                       QStringLiteral("Private/**"))};
    const bool collides = mkWaitFor(controller->recordUploadedMarkdown(
        note(QStringLiteral("i9"), 3), QStringLiteral("new"),
        MkCloudDocumentReference {QStringLiteral("w1"), std::nullopt, QStringLiteral("i9"), {}, QStringLiteral("Private/saved.md"), std::nullopt, {}, std::nullopt},
        MkCloudUploadIndexing {std::nullopt, false, true}));
    EXPECT_FALSE(collides);
    EXPECT_FALSE(isIndexed(QStringLiteral("Private/saved.md")));
    EXPECT_FALSE(manifest().contains(QStringLiteral("Private/saved.md")));
}

TEST_F(MkCloudIndexUpdatesTest, ARenamedFolderLosesEveryOldPathAndKey)
{
    runtime->putFolder(QStringLiteral("Old"), QStringLiteral("f1"));
    runtime->putFolder(QStringLiteral("Old/Deep"), QStringLiteral("f2"));
    runtime->putFile(QStringLiteral("Old/Deep/a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runtime->putFile(QStringLiteral("Old/b.txt"), QStringLiteral("i2"), "b", QStringLiteral("e2"));
    // "Older.md" begins with the letters of "Old" but does not lie in that folder. It catches a
    // removal that compares plain prefixes and not whole path segments.
    runtime->putFile(QStringLiteral("Older.md"), QStringLiteral("i3"), "c", QStringLiteral("e3"));
    runPass();
    // The worker still lists the old tree, so the restarted pass sees an incomplete listing.
    runtime->setScanComplete(false);
    MkCloudProviderItem folder;
    folder.id = QStringLiteral("f1");
    folder.name = QStringLiteral("New");
    folder.isFolder = true;
    mkWaitFor(controller->recordRenamedItem(folder, QStringLiteral("New"), QStringLiteral("Old"),
                                            QStringLiteral("w1")));
    settle();
    for (const QString &path : {QStringLiteral("Old"), QStringLiteral("Old/Deep"),
                                QStringLiteral("Old/Deep/a.md"), QStringLiteral("Old/b.txt")}) {
        EXPECT_FALSE(isIndexed(path)) << path.toStdString();
        EXPECT_FALSE(manifest().contains(path)) << path.toStdString();
    }
    // The restarted pass changes nothing because its listing is incomplete, so this entry must
    // come from recordRenamedItem itself.
    EXPECT_TRUE(isIndexed(QStringLiteral("New")));
    EXPECT_TRUE(isIndexed(QStringLiteral("Older.md")));
    EXPECT_TRUE(manifest().contains(QStringLiteral("Older.md")));
    EXPECT_EQ(runtime->requestCount(QStringLiteral("scanIndex")), 2);
}

TEST_F(MkCloudIndexUpdatesTest, RecordDeletedItemRemovesOneKeyOnly)
{
    runtime->putFolder(QStringLiteral("F"), QStringLiteral("f1"));
    runtime->putFile(QStringLiteral("F/a.md"), QStringLiteral("i1"), "alpha", QStringLiteral("e1"));
    runPass();
    // The runtime still lists F, so a complete listing could bring the folder back and hide what
    // recordDeletedItem did.
    runtime->setScanComplete(false);
    mkWaitFor(controller->recordDeletedItem(QStringLiteral("F"), QStringLiteral("w1")));
    settle();
    EXPECT_FALSE(isIndexed(QStringLiteral("F")));
    EXPECT_FALSE(manifest().contains(QStringLiteral("F")));
    // The note below the folder stays, because this call removes exactly the path it is given.
    // Callers that delete a folder with its contents cannot rely on it for the subtree.
    EXPECT_TRUE(isIndexed(QStringLiteral("F/a.md")));
    EXPECT_TRUE(manifest().contains(QStringLiteral("F/a.md")));

    // A deleted-change of a folder takes the whole subtree.
    MkCloudRemoteChange deleted = upsert(QStringLiteral("F"), QStringLiteral("f1"), std::nullopt, true);
    deleted.kind = MkCloudRemoteChangeKind::deleted;
    // The entry of F is already gone at this point, so the subtree has to be found by its path and
    // not through the folder's own entry.
    apply({deleted});
    EXPECT_FALSE(isIndexed(QStringLiteral("F/a.md")));
    EXPECT_FALSE(manifest().contains(QStringLiteral("F/a.md")));
}

TEST_F(MkCloudIndexUpdatesTest, ACreatedFolderIsRecordedAndChangesOfOtherWorkspacesAreIgnored)
{
    runPass();
    // The worker's listing does not show the new folder yet.
    runtime->setScanComplete(false);
    MkCloudProviderItem folder;
    folder.id = QStringLiteral("f1");
    folder.name = QStringLiteral("Fresh");
    folder.isFolder = true;
    mkWaitFor(controller->recordCreatedFolder(folder, QStringLiteral("Fresh"), QStringLiteral("w1")));
    settle();
    EXPECT_TRUE(isIndexed(QStringLiteral("Fresh")));

    // Taken after the folder was recorded, so the two calls below, one for another workspace and
    // one with an empty list, are measured on their own. Neither may rewrite the manifest.
    const QString before = manifestText();
    mkWaitFor(controller->applyRemoteChanges(
        {upsert(QStringLiteral("x.txt"), QStringLiteral("x"), QStringLiteral("e"))}, QStringLiteral("w2")));
    mkWaitFor(controller->applyRemoteChanges({}, QStringLiteral("w1")));
    EXPECT_EQ(manifestText(), before);
}

} // namespace
