/*
 * Checks that the operation store keeps folder listings, cached-file rows and queued operations in
 * step when paths are listed, moved, removed or recorded. The fixture's helpers build entries and
 * operations from a path, pass them to `m_store`, and the tests read the result back through the
 * store or straight from its tables by SQL. Helper-made item ids are "id-" plus the path, so an
 * expected id can be worked out by hand. Times come from `m_clock`, which stands still unless a
 * test advances it. The last test takes one document through the sync states that these same rows
 * produce.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include "foundation/mk_sqlite_exception.h"

namespace {

class MkCloudOperationStoreManifestTest : public MkCloudOperationStoreTestBase
{
protected:
    // Size, revision and modification time stay unset, and a test that needs them fills them in.
    // For `a/x.md` the id becomes `id-a/x.md` and the name `x.md`.
    static MkCloudDirectoryEntry entry(const QString &path, bool isFolder = false)
    {
        MkCloudDirectoryEntry entry;
        entry.remotePath = path;
        entry.itemId = QStringLiteral("id-") + path;
        entry.itemName = path.section(QLatin1Char('/'), -1);
        entry.isFolder = isFolder;
        return entry;
    }

    // The folder of `a/b/x.md` is `a/b`. A path without a slash lies in the root, whose listing is
    // kept under the empty path.
    static QString folderOf(const QString &path)
    {
        return path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 0, -2) : QString();
    }

    // Records the entry of `path` in its folder, whose item id is "id-" and the folder's path.
    std::optional<MkCloudSourceSnapshot> record(MkCloudItemTransferKind kind, const QString &source,
                                                const MkCloudDirectoryEntry &item)
    {
        // An item in the root has an empty folder path, so its parent id comes out as a bare
        // `id-`.
        const QString folder = folderOf(item.remotePath);
        return m_store->recordTransferredItem(kind, source, folder, QStringLiteral("id-") + folder,
                                              item);
    }

    // Replaces the whole listing of one folder, as a fresh answer from the cloud would. The parent
    // id follows the same pattern as in `record()`, because tests compare it after an entry has
    // changed folders.
    void list(const QString &folder, const QList<MkCloudDirectoryEntry> &entries)
    {
        m_store->replaceDirectorySnapshot({folder, m_clock.now(), entries},
                                          QStringLiteral("id-") + folder);
    }

    // A cached-file row whose cache file exists.
    void cache(const QString &path)
    {
        // Slashes become underscores so that the file name has no folder part: `a/x.md` is written
        // as `a_x.md`. The content is five bytes long, which is the number the length repair test
        // expects to find.
        const QString file = writeFile(QString(path).replace(QLatin1Char('/'), QLatin1Char('_')),
                                       QByteArrayLiteral("bytes"));
        m_store->saveSourceSnapshot({path, QStringLiteral("id-") + path,
                                     path.section(QLatin1Char('/'), -1), file, std::nullopt,
                                     false});
    }

    // `path` is the place the item has after the operation, and `source` is the entry it had
    // before. Without a `source` the operation carries no identity of an existing item.
    MkCloudPendingItemOperation itemOperation(const QString &id, MkCloudItemMutationKind kind,
                                              const QString &path,
                                              std::optional<MkCloudDirectoryEntry> source,
                                              MkCloudItemOperationStatus status =
                                                  MkCloudItemOperationStatus::pending)
    {
        MkCloudPendingItemOperation operation;
        operation.id = id;
        operation.workspaceId = QStringLiteral("w");
        operation.kind = kind;
        operation.remotePath = path;
        operation.source = std::move(source);
        operation.parentItemId = QStringLiteral("root");
        operation.destinationName = path.section(QLatin1Char('/'), -1);
        operation.status = status;
        operation.createdAt = m_clock.now();
        return operation;
    }

    // `localSnapshotPath` merely names a file after the save's id; this helper writes nothing
    // there. The base revision stays unset.
    MkCloudPendingDocumentMutation save(const QString &id, const QString &path,
                                        const QString &itemId)
    {
        MkCloudPendingDocumentMutation mutation;
        mutation.id = id;
        mutation.workspaceId = QStringLiteral("w");
        mutation.remotePath = path;
        mutation.itemId = itemId;
        mutation.itemName = path;
        mutation.localSnapshotPath = filePath(id);
        return mutation;
    }

    // Gives the paths in the order in which the store returns them, so a comparison checks the
    // sorting as well.
    QStringList listedPaths(const QString &folder)
    {
        QStringList paths;
        const std::optional<MkCloudDirectorySnapshot> snapshot = m_store->directorySnapshot(folder);
        if (!snapshot) {
            // A folder that was never listed must not look like one that is listed and empty, so
            // it yields a marker that matches no real path.
            return {QStringLiteral("<not listed>")};
        }
        for (const MkCloudDirectoryEntry &listed : snapshot->entries) {
            paths.append(listed.remotePath);
        }
        return paths;
    }

    // Every row of the path-holding tables, for "nothing changed" checks.
    QStringList everyRow()
    {
        QStringList rows;
        for (const char *table : {"cloud_source_snapshots", "cloud_directory_entries",
                                  "cloud_directory_snapshots", "cloud_operations",
                                  "cloud_item_operations"}) {
            // A table name cannot be a bound parameter in SQLite, so it is put into the text.
            // Sorting by the first column keeps two dumps comparable even if rows were rewritten
            // in another physical order.
            MkSqliteStatement select = database().prepare(
                QStringLiteral("SELECT * FROM %1 ORDER BY 1;").arg(QLatin1String(table)));
            while (select.step()) {
                QStringList values;
                for (int index = 0; index < select.columnCount(); ++index) {
                    values.append(select.columnText(index));
                }
                rows.append(values.join('|'));
            }
        }
        return rows;
    }
};

TEST_F(MkCloudOperationStoreManifestTest, ListingsShowFoldersFirstThenNamesWithoutCase)
{
    // No listing and an empty listing are different answers: the first gives no snapshot, the
    // second a snapshot without entries that still carries its time.
    EXPECT_FALSE(m_store->directorySnapshot(QStringLiteral("never")).has_value());
    list(QStringLiteral("empty"), {});
    const std::optional<MkCloudDirectorySnapshot> empty =
        m_store->directorySnapshot(QStringLiteral("empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries.isEmpty());
    EXPECT_EQ(empty->recordedAt, m_clock.now());

    MkCloudDirectoryEntry folder = entry(QStringLiteral("A"), true);
    MkCloudDirectoryEntry b = entry(QStringLiteral("b.md"));
    b.size = 12;
    b.eTag = QStringLiteral("r1");
    b.lastModifiedAt = at(7, 250);
    // The entries go in as b.md, A, a.md and must come out as A, a.md, b.md. `b` has its size,
    // revision and time set so that comparing the whole entry below shows that those fields
    // survive storage.
    list(QString(), {b, folder, entry(QStringLiteral("a.md"))});
    EXPECT_EQ(listedPaths(QString()), QStringList({"A", "a.md", "b.md"}));
    EXPECT_EQ(m_store->directoryEntry(QStringLiteral("b.md")), b);
    EXPECT_EQ(m_store->directoryItemId(QStringLiteral("A")), "id-A");
    // A file has no directory item id: b.md is in the listing, yet the answer is empty, while the
    // folder A gives its id.
    EXPECT_FALSE(m_store->directoryItemId(QStringLiteral("b.md")).has_value());
    EXPECT_EQ(m_store->directoryParentItemId(QStringLiteral("b.md")), "id-");
    EXPECT_EQ(m_store->directoryEntryForItemId(QStringLiteral("id-A"))->remotePath, "A");
}

TEST_F(MkCloudOperationStoreManifestTest, AvailabilityFollowsOperationsAndCachedFiles)
{
    list(QString(), {entry(QStringLiteral("conflict.md")), entry(QStringLiteral("pending.md")),
                     entry(QStringLiteral("cached.md")), entry(QStringLiteral("gone.md")),
                     entry(QStringLiteral("remote.md"))});
    // The operation has no source, so the entry is matched by the operation's target path, and the
    // operation's status is what turns it into a conflict.
    m_store->enqueueItemOperation(itemOperation(
        QStringLiteral("op"), MkCloudItemMutationKind::rename, QStringLiteral("conflict.md"),
        std::nullopt, MkCloudItemOperationStatus::conflict));
    m_store->enqueueDocumentMutation(
        save(QStringLiteral("s"), QStringLiteral("pending.md"), QStringLiteral("id-pending.md")));
    cache(QStringLiteral("cached.md"));
    cache(QStringLiteral("gone.md"));
    // The row stays while its file goes, so gone.md must fall back to cloudOnly. A cached-file row
    // by itself does not make an entry count as cached.
    QFile::remove(m_store->sourceSnapshot(QStringLiteral("gone.md"))->cachePath);

    QStringList availability;
    const MkCloudDirectorySnapshot root = *m_store->directorySnapshot(QString());
    for (const MkCloudDirectoryEntry &listed : root.entries) {
        availability.append(listed.itemName + QLatin1Char('=') + toCode(listed.availability));
    }
    EXPECT_EQ(availability, QStringList({"cached.md=cached", "conflict.md=conflict",
                                         "gone.md=cloudOnly", "pending.md=pending",
                                         "remote.md=cloudOnly"}));
}

TEST_F(MkCloudOperationStoreManifestTest, ReplacingAListingKeepsLocalItemOperations)
{
    list(QString(), {entry(QStringLiteral("x.md")), entry(QStringLiteral("gone.md")),
                     entry(QStringLiteral("old"), true)});
    list(QStringLiteral("old"), {entry(QStringLiteral("old/z.md"))});
    cache(QStringLiteral("gone.md"));
    // The local rename of x.md to y.md: the manifest already shows y.md.
    record(MkCloudItemTransferKind::move, QStringLiteral("x.md"), entry(QStringLiteral("y.md")));
    m_store->enqueueItemOperation(itemOperation(QStringLiteral("rename"),
                                                MkCloudItemMutationKind::rename,
                                                QStringLiteral("y.md"), entry(QStringLiteral("x.md"))));

    // This listing still describes the state before the local rename. x.md is left out because the
    // waiting rename has it as its source, y.md is kept because it is that rename's target, and
    // new.md is taken over as listed.
    list(QString(), {entry(QStringLiteral("x.md")), entry(QStringLiteral("new.md"))});
    EXPECT_EQ(listedPaths(QString()), QStringList({"new.md", "y.md"}));
    // The folder `old` is missing from the new root listing, so its own listing and the entry
    // below it must go as well.
    EXPECT_FALSE(m_store->directorySnapshot(QStringLiteral("old")).has_value());
    EXPECT_FALSE(m_store->directoryEntry(QStringLiteral("old/z.md")).has_value());
    // Dropping out of a listing does not delete the cached-file row, so the local copy can still
    // be found.
    EXPECT_TRUE(m_store->sourceSnapshot(QStringLiteral("gone.md")).has_value());
}

TEST_F(MkCloudOperationStoreManifestTest, MovesAndRemovalsMatchPathsExactly)
{
    // `ab.md` and `a.md` begin with the same letter as the folder `a` but lie outside it. A prefix
    // match without the slash would move them too.
    list(QString(), {entry(QStringLiteral("a"), true), entry(QStringLiteral("ab.md")),
                     entry(QStringLiteral("a.md"))});
    list(QStringLiteral("a"), {entry(QStringLiteral("a/x.md"))});
    for (const char *path : {"a/x.md", "ab.md", "a.md"}) {
        cache(QString::fromLatin1(path));
    }
    m_store->enqueueDocumentMutation(
        save(QStringLiteral("s"), QStringLiteral("a/x.md"), QStringLiteral("id-a/x.md")));
    // A path two levels below `a` shows that the rewrite swaps the leading folder and keeps the
    // whole rest.
    m_store->enqueueItemOperation(itemOperation(QStringLiteral("c"),
                                                MkCloudItemMutationKind::createFile,
                                                QStringLiteral("a/x.md/child"), std::nullopt));

    // A file root touches only itself.
    m_store->moveRemotePath(QStringLiteral("a"), QStringLiteral("f"), false, QStringLiteral("id-f"),
                            QStringLiteral("f"), std::nullopt);
    EXPECT_TRUE(m_store->directoryEntry(QStringLiteral("a/x.md")).has_value());
    // Puts the entry back under `a`, so that the folder move that follows starts from the original
    // path.
    m_store->moveRemotePath(QStringLiteral("f"), QStringLiteral("a"), false, QStringLiteral("id-a"),
                            QStringLiteral("a"), std::nullopt);

    // With the folder flag set, everything below goes along: `a/x.md` becomes `b/x.md` and
    // `a/x.md/child` becomes `b/x.md/child`, in the cached files, both operation tables and the
    // listings.
    const std::optional<MkCloudSourceSnapshot> moved = m_store->moveRemotePath(
        QStringLiteral("a"), QStringLiteral("b"), true, QStringLiteral("id-b"),
        QStringLiteral("b"), QStringLiteral("r2"));
    EXPECT_FALSE(moved.has_value()); // the folder itself has no cached file
    EXPECT_EQ(column(QStringLiteral("SELECT remote_path FROM cloud_source_snapshots ORDER BY 1;")),
              QStringList({"a.md", "ab.md", "b/x.md"}));
    EXPECT_EQ(value(QStringLiteral("SELECT remote_path FROM cloud_operations;")), "b/x.md");
    EXPECT_EQ(value(QStringLiteral("SELECT remote_path FROM cloud_item_operations;")),
              "b/x.md/child");
    EXPECT_EQ(listedPaths(QStringLiteral("b")), QStringList({"b/x.md"}));
    EXPECT_FALSE(m_store->directorySnapshot(QStringLiteral("a")).has_value());
    // The entry at the root of the move takes its new id and revision from the arguments, unlike
    // the entries below it, which only change their paths.
    const std::optional<MkCloudDirectoryEntry> folder = m_store->directoryEntry(QStringLiteral("b"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->itemId, "id-b");
    EXPECT_EQ(folder->eTag, "r2");

    // Underscores are no wildcards, and case counts.
    list(QString(), {entry(QStringLiteral("a_b"), true), entry(QStringLiteral("aXb"), true),
                     entry(QStringLiteral("A_b"), true)});
    for (const char *folderName : {"a_b", "aXb", "A_b"}) {
        const QString name = QString::fromLatin1(folderName);
        list(name, {entry(name + QStringLiteral("/n.md"))});
        cache(name + QStringLiteral("/n.md"));
    }
    // In a SQLite LIKE pattern `_` matches any one character and ASCII case is ignored by default,
    // so `a_b/%` would also match `aXb/n.md` and `A_b/n.md`. Both neighbours must survive this
    // removal.
    m_store->removeRemotePath(QStringLiteral("a_b"), true);
    EXPECT_FALSE(m_store->directorySnapshot(QStringLiteral("a_b")).has_value());
    EXPECT_FALSE(m_store->sourceSnapshot(QStringLiteral("a_b/n.md")).has_value());
    EXPECT_EQ(listedPaths(QStringLiteral("aXb")), QStringList({"aXb/n.md"}));
    EXPECT_EQ(listedPaths(QStringLiteral("A_b")), QStringList({"A_b/n.md"}));
    EXPECT_TRUE(m_store->sourceSnapshot(QStringLiteral("aXb/n.md")).has_value());
}

TEST_F(MkCloudOperationStoreManifestTest, AMovedEntryKeepsItsParentUntilTheTransferIsRecorded)
{
    list(QStringLiteral("a"), {entry(QStringLiteral("a/x.md"))});
    cache(QStringLiteral("a/x.md"));
    // The move rewrites the path and identity of the entry but leaves it in the listing of its old
    // folder, so `a` lists `c/x.md` for the time being.
    const std::optional<MkCloudSourceSnapshot> moved = m_store->moveRemotePath(
        QStringLiteral("a/x.md"), QStringLiteral("c/x.md"), false, QStringLiteral("id-new"),
        QStringLiteral("x.md"), QStringLiteral("r3"));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->remotePath, "c/x.md");
    EXPECT_EQ(moved->itemId, "id-new");
    EXPECT_EQ(moved->eTag, "r3");
    EXPECT_EQ(listedPaths(QStringLiteral("a")), QStringList({"c/x.md"}));

    MkCloudDirectoryEntry item = entry(QStringLiteral("c/x.md"));
    // The id has to be the one given by the move, since `entry()` would have made it `id-c/x.md`.
    item.itemId = QStringLiteral("id-new");
    record(MkCloudItemTransferKind::copy, QString(), item);
    // Recording puts the entry under `c` and takes it away from `a`. The listing of `a` still
    // exists and is empty; a missing one would return the marker and fail here.
    EXPECT_TRUE(listedPaths(QStringLiteral("a")).isEmpty());
    EXPECT_EQ(listedPaths(QStringLiteral("c")), QStringList({"c/x.md"}));
    EXPECT_EQ(m_store->directoryParentItemId(QStringLiteral("c/x.md")), "id-c");
}

TEST_F(MkCloudOperationStoreManifestTest, AMoveOntoAnOccupiedPathFailsAndChangesNothing)
{
    list(QString(), {entry(QStringLiteral("a.md")), entry(QStringLiteral("b.md"))});
    cache(QStringLiteral("a.md"));
    m_store->enqueueDocumentMutation(
        save(QStringLiteral("s"), QStringLiteral("a.md"), QStringLiteral("id-a.md")));
    // Only the manifest holds b.md, so the cached-file row and the save would move first.
    const QStringList before = everyRow();
    try {
        m_store->moveRemotePath(QStringLiteral("a.md"), QStringLiteral("b.md"), false,
                                QStringLiteral("id"), QStringLiteral("b.md"), std::nullopt);
        FAIL() << "the move should fail";
    } catch (const MkSqliteException &error) {
        // The primary code is the low byte of SQLite's extended code, so the check also holds for
        // a primary key clash, where the extended code is 1555 = 6 * 256 + 19.
        EXPECT_EQ(error.primaryCode(), 19); // SQLITE_CONSTRAINT
    }
    // One transaction must cover all the tables: a row moved before the clash has to be back at
    // its old path.
    EXPECT_EQ(everyRow(), before);
}

TEST_F(MkCloudOperationStoreManifestTest, SourceSnapshotRepairsAnUnknownLengthWhileTheFileExists)
{
    cache(QStringLiteral("a.md"));
    cache(QStringLiteral("b.md"));
    // Zero stands for a length that is not known. The statement has no WHERE clause, so both rows
    // lose their length.
    exec(QStringLiteral("UPDATE cloud_source_snapshots SET byte_length = 0;"));
    QFile::remove(filePath(QStringLiteral("b.md")));

    // Moves the clock away from the moment the rows were saved, so the access time checked at the
    // end cannot be the one from saving.
    m_clock.advanceMilliseconds(5);
    EXPECT_TRUE(m_store->sourceSnapshot(QStringLiteral("a.md")).has_value());
    const std::optional<MkCloudSourceSnapshot> gone = m_store->sourceSnapshot(QStringLiteral("b.md"));
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->hasPendingMutations);
    // The result is sorted by length and not by path: a.md was measured again and holds 5, while
    // b.md has no file to measure and keeps 0.
    EXPECT_EQ(column(QStringLiteral("SELECT byte_length FROM cloud_source_snapshots ORDER BY 1;")),
              QStringList({"0", "5"}));

    m_store->touchSourceSnapshot(QStringLiteral("a.md"));
    EXPECT_EQ(value(QStringLiteral(
                  "SELECT accessed_at FROM cloud_source_snapshots WHERE remote_path = 'a.md';")),
              mkCloudUtcText(m_clock.now()));
}

TEST_F(MkCloudOperationStoreManifestTest, RecordingACreatedItemListsAnUnlistedFolder)
{
    EXPECT_FALSE(m_store->directorySnapshot(QStringLiteral("new")).has_value());
    // The folder has no listing to add to, so recording the item has to start one, dated with the
    // current time.
    m_store->recordCreatedItem(QStringLiteral("new"), QStringLiteral("id-new"),
                               entry(QStringLiteral("new/n.md")));
    EXPECT_EQ(listedPaths(QStringLiteral("new")), QStringList({"new/n.md"}));
    EXPECT_EQ(m_store->directorySnapshot(QStringLiteral("new"))->recordedAt, m_clock.now());
}

TEST_F(MkCloudOperationStoreManifestTest, DocumentSyncStatusFollowsTheNewestOperations)
{
    const QString path = QStringLiteral("n.md");
    const QString itemId = QStringLiteral("id-n.md");
    // Asks the store again on each call, so every expectation sees the rows as they are at that
    // point.
    const auto status = [&] { return m_store->documentSyncStatus(QStringLiteral("w"), path, itemId); };
    // Writes to every cached row, which is enough here because the test keeps a single one.
    const auto setGenerations = [&](const QString &local, const QString &acknowledged) {
        exec(QStringLiteral("UPDATE cloud_source_snapshots SET local_generation_id = '%1', "
                            "acknowledged_generation_id = '%2';")
                 .arg(local, acknowledged));
    };

    // No cached row, then a cached row of another item.
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::unavailable);
    // The row has the right path but belongs to the item `other`, so it is no baseline for this
    // item and the state stays unavailable.
    m_store->saveSourceSnapshot({path, QStringLiteral("other"), path, filePath(path), std::nullopt,
                                 false});
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::unavailable);
    EXPECT_EQ(status().message, "No verified local cloud baseline is available.");
    EXPECT_FALSE(status().localGenerationId.has_value());

    // Saving under the same path again replaces the row, now with the matching item. Local and
    // acknowledged generations that differ, with no operation to account for the gap, count as an
    // incomplete checkpoint.
    m_store->saveSourceSnapshot({path, itemId, path, filePath(path), std::nullopt, false});
    setGenerations(QStringLiteral("g1"), QStringLiteral("g2"));
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::unavailable);
    EXPECT_EQ(status().message, "The cloud generation checkpoint is incomplete.");

    // Only a held save: not counted.
    setGenerations(QStringLiteral("g1"), QStringLiteral("g1"));
    m_store->enqueueDocumentMutation(save(QStringLiteral("held"), path, itemId));
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::synchronized);
    EXPECT_FALSE(status().message.has_value());
    EXPECT_EQ(status().localGenerationId, "g1");

    // A pending and a conflicting save: the conflict wins, with its error text.
    m_store->enqueueDocumentMutation(save(QStringLiteral("p"), path, itemId));
    m_store->enqueueDocumentMutation(save(QStringLiteral("c"), path, itemId));
    exec(QStringLiteral("UPDATE cloud_operations SET held = 0 WHERE id IN ('p', 'c');"));
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::queued);
    exec(QStringLiteral("UPDATE cloud_operations SET status = 'conflict', "
                        "last_error = 'Changed in the cloud.' WHERE id = 'c';"));
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::conflicted);
    EXPECT_EQ(status().message, "Changed in the cloud.");
    // `p` is still pending at this point, so the answer `retrying` shows that the state is taken
    // from `c`.
    exec(QStringLiteral("UPDATE cloud_operations SET status = 'retry', last_error = NULL "
                        "WHERE id = 'c';"));
    EXPECT_EQ(status().state, MkCloudDocumentSyncState::retrying);
}

} // namespace
