/*
 * Applies pages of remote directory changes to a store and checks what they do to its entries,
 * cached files and queued operations. The fixture builds page entries in short form, applies them
 * under a fixed root and workspace, and reads the results back both from the returned changes and
 * by SQL from the tables. Most tests first apply a page to set up known items, then add cached
 * copies or queued saves, and apply a second page whose effect is checked. The cases cover the
 * order of entries in a page, the reserved folder, moves, deletions, conflicts, unusable names,
 * failure part way and repetition.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_exception.h"

namespace {

// Entries built here share the etag "e1" unless a test says otherwise, so listing an item again
// with the same fields is no change, and "e2" stands for a remote edit.
class MkCloudOperationStoreDeltaTest : public MkCloudOperationStoreTestBase
{
protected:
    // The parent is optional because an entry without one and an entry with an empty one are
    // treated differently by the store.
    static MkCloudDirectoryDeltaEntry item(const QString &itemId,
                                           const std::optional<QString> &parentItemId,
                                           const QString &name, bool isFolder = false,
                                           const QString &eTag = QStringLiteral("e1"))
    {
        MkCloudDirectoryDeltaEntry entry;
        entry.itemId = itemId;
        entry.parentItemId = parentItemId;
        entry.name = name;
        entry.isFolder = isFolder;
        entry.eTag = eTag;
        return entry;
    }
    static MkCloudDirectoryDeltaEntry folder(const QString &itemId, const QString &parentItemId,
                                             const QString &name)
    {
        return item(itemId, parentItemId, name, true);
    }
    // A deletion carries just the id, so the store has to find the path, and whatever lies below
    // it, from its own rows.
    static MkCloudDirectoryDeltaEntry gone(const QString &itemId)
    {
        MkCloudDirectoryDeltaEntry entry;
        entry.itemId = itemId;
        entry.deleted = true;
        return entry;
    }

    // Entries whose parent is "root" land at the top level. The open set holds remote paths, not
    // item ids, and stands for the documents open at that moment.
    MkCloudDirectoryDeltaApplyResult apply(const QList<MkCloudDirectoryDeltaEntry> &entries,
                                           const QSet<QString> &open = {})
    {
        return m_store->applyDirectoryDelta(entries, open, QStringLiteral("root"),
                                            QStringLiteral("w"));
    }

    // "kind path [<- old]" of every change.
    static QStringList describe(const MkCloudDirectoryDeltaApplyResult &result)
    {
        // A moved file reads "+ papers/b.md <- papers/a.md" and a deletion "- old.md". Any kind
        // other than deleted gets the plus sign.
        QStringList lines;
        for (const MkCloudRemoteChange &change : result.changes) {
            QString line = (change.kind == MkCloudRemoteChangeKind::deleted ? QStringLiteral("- ")
                                                                            : QStringLiteral("+ "))
                           + change.remotePath;
            if (change.oldRemotePath) {
                line += QStringLiteral(" <- ") + *change.oldRemotePath;
            }
            // Each test that describes its result also checks here that no change names a replaced
            // item.
            EXPECT_FALSE(change.oldItemId.has_value());
            lines.append(line);
        }
        return lines;
    }

    // Sorted by path, so a test can compare the whole list whatever order the rows were written
    // in.
    QStringList entryPaths()
    {
        return column(QStringLiteral("SELECT remote_path FROM cloud_directory_entries "
                                     "ORDER BY remote_path;"));
    }
    QStringList cachedPaths()
    {
        return column(QStringLiteral("SELECT remote_path FROM cloud_source_snapshots "
                                     "ORDER BY remote_path;"));
    }

    // A cached copy of `path` at revision `eTag` whose file exists.
    void cache(const QString &path, const QString &itemId, const QString &eTag = QStringLiteral("e1"))
    {
        // Slashes become underscores to keep the files in one flat folder: "docs/a.md" is stored
        // as "docs_a.md".
        const QString file = writeFile(QString(path).replace(QLatin1Char('/'), QLatin1Char('_')),
                                       QByteArrayLiteral("bytes"));
        // The last section of the path is the item name, "a.md" for "docs/a.md". The etag decides
        // whether a later page finds this copy current.
        m_store->saveSourceSnapshot({path, itemId, path.section(QLatin1Char('/'), -1), file, eTag,
                                     false});
    }

    // Queues a save based on revision "e1", the one that item() gives by default, so a page
    // listing the item at "e2" has changed it underneath the save. The local file is named after
    // the operation id.
    void queueSave(const QString &id, const QString &path, const QString &itemId)
    {
        MkCloudPendingDocumentMutation mutation;
        mutation.id = id;
        mutation.workspaceId = QStringLiteral("w");
        mutation.remotePath = path;
        mutation.itemId = itemId;
        mutation.itemName = path.section(QLatin1Char('/'), -1);
        mutation.baseEtag = QStringLiteral("e1");
        mutation.localSnapshotPath = writeFile(id, QByteArrayLiteral("local"));
        m_store->enqueueDocumentMutation(mutation);
    }
};

// The root's own parent, "up", is unknown here, yet it must not be reported as unresolved, because
// that would hold back deletions for a page that is complete.
TEST_F(MkCloudOperationStoreDeltaTest, TheRootAndEntriesWithoutIdLeaveNoTrace)
{
    const MkCloudDirectoryDeltaApplyResult result =
        apply({folder(QStringLiteral("root"), QStringLiteral("up"), QStringLiteral("top")),
               item(QString(), QStringLiteral("root"), QStringLiteral("x.md"))});
    EXPECT_TRUE(result.changes.isEmpty());
    EXPECT_TRUE(result.unresolvedParentItemIds.isEmpty());
    EXPECT_TRUE(entryPaths().isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_ignored_remote_items;")),
              QStringLiteral("0"));
}

TEST_F(MkCloudOperationStoreDeltaTest, TheReservedFolderAndItsContentsAreIgnoredInAnyOrder)
{
    // The manifest held the reserved folder from before; the page lists its contents first.
    apply({folder(QStringLiteral("docs"), QStringLiteral("root"), QStringLiteral("docs"))});
    // Written by SQL because applying a page would ignore these rows instead of storing them.
    exec(QStringLiteral("INSERT INTO cloud_directory_entries (remote_path, parent_remote_path, "
                        "parent_item_id, item_id, item_name, is_folder) VALUES "
                        "('.mnemark', '', 'root', 'meta', '.mnemark', 1), "
                        "('.mnemark/old.json', '.mnemark', 'meta', 'old', 'old.json', 0);"));
    // The chain runs log, sub, meta, with the deepest item first. Whether log is to be ignored is
    // known only once meta, the last entry, has been read.
    const MkCloudDirectoryDeltaApplyResult result =
        apply({item(QStringLiteral("log"), QStringLiteral("sub"), QStringLiteral("log.json")),
               folder(QStringLiteral("sub"), QStringLiteral("meta"), QStringLiteral("reviews")),
               folder(QStringLiteral("meta"), QStringLiteral("root"), QStringLiteral(".mnemark"))});
    // The old folder leaves as one change; old.json, which lay below it, is not reported
    // separately.
    EXPECT_EQ(describe(result), QStringList {QStringLiteral("- .mnemark")});
    EXPECT_TRUE(result.unresolvedParentItemIds.isEmpty());
    EXPECT_EQ(entryPaths(), QStringList {QStringLiteral("docs")});
    // The ids on the page are remembered as ignored so that later entries below them can be
    // recognized. The item "old" was not on the page and is not among them.
    EXPECT_EQ(column(QStringLiteral("SELECT item_id FROM cloud_ignored_remote_items "
                                    "ORDER BY item_id;")),
              (QStringList {QStringLiteral("log"), QStringLiteral("meta"), QStringLiteral("sub")}));

    // A later deletion of one of them only forgets its id.
    EXPECT_TRUE(apply({gone(QStringLiteral("sub"))}).changes.isEmpty());
    EXPECT_EQ(column(QStringLiteral("SELECT item_id FROM cloud_ignored_remote_items "
                                    "ORDER BY item_id;")),
              (QStringList {QStringLiteral("log"), QStringLiteral("meta")}));
}

// ".MNEMARK" directly under the root is ignored despite its case, while ".mnemark" inside docs is
// an ordinary folder.
TEST_F(MkCloudOperationStoreDeltaTest, TheReservedNameCountsOnlyAtTheRootInAnyCase)
{
    const MkCloudDirectoryDeltaApplyResult result =
        apply({folder(QStringLiteral("upper"), QStringLiteral("root"), QStringLiteral(".MNEMARK")),
               folder(QStringLiteral("docs"), QStringLiteral("root"), QStringLiteral("docs")),
               folder(QStringLiteral("nested"), QStringLiteral("docs"), QStringLiteral(".mnemark"))});
    EXPECT_EQ(describe(result),
              (QStringList {QStringLiteral("+ docs"), QStringLiteral("+ docs/.mnemark")}));
    EXPECT_EQ(column(QStringLiteral("SELECT item_id FROM cloud_ignored_remote_items;")),
              QStringList {QStringLiteral("upper")});
}

// The page lists file, inner folder, outer folder, so nothing but its last entry can be placed at
// first sight.
TEST_F(MkCloudOperationStoreDeltaTest, ChildrenListedBeforeTheirNewFoldersArePlacedInOneCall)
{
    const MkCloudDirectoryDeltaApplyResult result =
        apply({item(QStringLiteral("f"), QStringLiteral("inner"), QStringLiteral("a.md")),
               folder(QStringLiteral("inner"), QStringLiteral("outer"), QStringLiteral("inner")),
               folder(QStringLiteral("outer"), QStringLiteral("root"), QStringLiteral("notes"))});
    EXPECT_TRUE(result.unresolvedParentItemIds.isEmpty());
    // Changes come out with parents before children, the reverse of the page, so a reader can
    // apply them in sequence.
    EXPECT_EQ(describe(result), (QStringList {QStringLiteral("+ notes"),
                                              QStringLiteral("+ notes/inner"),
                                              QStringLiteral("+ notes/inner/a.md")}));
    EXPECT_EQ(value(QStringLiteral("SELECT parent_remote_path || '|' || parent_item_id FROM "
                                   "cloud_directory_entries WHERE item_id = 'f';")),
              QStringLiteral("notes/inner|inner"));
    // The empty path is the root. The root and both new folders have a snapshot row, although no
    // page listed a folder by itself.
    EXPECT_EQ(column(QStringLiteral("SELECT parent_remote_path FROM cloud_directory_snapshots "
                                    "ORDER BY parent_remote_path;")),
              (QStringList {QString(), QStringLiteral("notes"), QStringLiteral("notes/inner")}));
}

// A missing parent may mean that the page does not tell the whole story, so its deletions wait
// while its additions are still applied.
TEST_F(MkCloudOperationStoreDeltaTest, AnUnplacedEntryHoldsBackThePagesDeletions)
{
    apply({item(QStringLiteral("old"), QStringLiteral("root"), QStringLiteral("old.md"))});
    struct Case
    {
        const char *name;
        MkCloudDirectoryDeltaEntry stuck;
        QSet<QString> unresolved;
    };
    // The second case reports no unresolved parent, as there is no id to name, but it holds back
    // the deletion just as the others do.
    const QList<Case> cases {
        {"unknown parent", item(QStringLiteral("x"), QStringLiteral("ghost"), QStringLiteral("x.md")),
         {QStringLiteral("ghost")}},
        {"no parent", item(QStringLiteral("y"), std::nullopt, QStringLiteral("y.md")), {}},
        // Only an absent parent adds nothing; an empty one is reported as it is.
        {"empty parent", item(QStringLiteral("z"), QString(), QStringLiteral("z.md")), {QString()}},
    };
    // The cases share one store: "old" has to survive all three rounds, and "new", added in the
    // first, is listed again unchanged.
    for (const Case &check : cases) {
        const MkCloudDirectoryDeltaApplyResult result =
            apply({check.stuck, gone(QStringLiteral("old")),
                   item(QStringLiteral("new"), QStringLiteral("root"), QStringLiteral("new.md"))});
        EXPECT_EQ(result.unresolvedParentItemIds, check.unresolved) << check.name;
        EXPECT_EQ(entryPaths(), (QStringList {QStringLiteral("new.md"), QStringLiteral("old.md")}))
            << check.name;
    }
    // The same deletion takes effect once it comes in a page without an unplaced entry.
    const MkCloudDirectoryDeltaApplyResult complete = apply({gone(QStringLiteral("old"))});
    EXPECT_EQ(describe(complete), QStringList {QStringLiteral("- old.md")});
    EXPECT_EQ(entryPaths(), QStringList {QStringLiteral("new.md")});
}

TEST_F(MkCloudOperationStoreDeltaTest, OnlyRealChangesAreReportedAndMovesCarryTheSubtree)
{
    // Kept as a variable so that the test can send the same entry again and then alter one field
    // at a time.
    MkCloudDirectoryDeltaEntry file = item(QStringLiteral("f"), QStringLiteral("d"),
                                           QStringLiteral("a.md"));
    file.size = 12;
    file.modifiedAt = at(3);
    file.webUrl = QStringLiteral("https://example.invalid/a");
    apply({folder(QStringLiteral("d"), QStringLiteral("root"), QStringLiteral("docs")), file});
    cache(QStringLiteral("docs/a.md"), QStringLiteral("f"));

    // An entry equal in all its fields is no change, and the cached copy stays in place.
    EXPECT_TRUE(apply({file}).changes.isEmpty());
    EXPECT_EQ(cachedPaths(), QStringList {QStringLiteral("docs/a.md")});

    // The etag is still "e1", so the new size alone is enough for the entry to be reported.
    file.size = 13;
    EXPECT_EQ(describe(apply({file})), QStringList {QStringLiteral("+ docs/a.md")});

    // A renamed folder moves its entries and cached files; the moved row takes the entry's etag,
    // so the file counts as current.
    file.eTag = QStringLiteral("e2");
    const MkCloudDirectoryDeltaApplyResult moved =
        apply({folder(QStringLiteral("d"), QStringLiteral("root"), QStringLiteral("papers")),
               item(QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("b.md"),
                    false, QStringLiteral("e2"))});
    // The file's old path is "papers/a.md", not "docs/a.md": the folder's move has already carried
    // the file along when its own rename is applied.
    EXPECT_EQ(describe(moved), (QStringList {QStringLiteral("+ papers <- docs"),
                                             QStringLiteral("+ papers/b.md <- papers/a.md")}));
    EXPECT_EQ(entryPaths(), (QStringList {QStringLiteral("papers"), QStringLiteral("papers/b.md")}));
    // The cached row follows both moves, from "docs/a.md" through "papers/a.md" to "papers/b.md".
    EXPECT_EQ(cachedPaths(), QStringList {QStringLiteral("papers/b.md")});
    EXPECT_EQ(value(QStringLiteral("SELECT etag FROM cloud_source_snapshots;")),
              QStringLiteral("e2"));
}

// Five files differ in one respect each: a has a queued save, b is open, c is neither, d is open
// but unchanged, and e has a cached copy that belongs to another item.
TEST_F(MkCloudOperationStoreDeltaTest, ARemoteEditOfAQueuedSaveIsAConflictAndOfAnOpenFileIsNone)
{
    apply({item(QStringLiteral("a"), QStringLiteral("root"), QStringLiteral("a.md")),
           item(QStringLiteral("b"), QStringLiteral("root"), QStringLiteral("b.md")),
           item(QStringLiteral("c"), QStringLiteral("root"), QStringLiteral("c.md")),
           item(QStringLiteral("d"), QStringLiteral("root"), QStringLiteral("d.md")),
           item(QStringLiteral("e"), QStringLiteral("root"), QStringLiteral("e.md"))});
    for (const char *name : {"a", "b", "c", "d"}) {
        cache(QStringLiteral("%1.md").arg(QLatin1String(name)), QLatin1String(name));
    }
    // The path matches but the item id does not, so the edit of item e must leave this copy alone.
    cache(QStringLiteral("e.md"), QStringLiteral("another-item"));
    queueSave(QStringLiteral("save-a"), QStringLiteral("a.md"), QStringLiteral("a"));
    m_clock.advanceMicroseconds(1'234'567);

    const auto edited = [](const char *name) {
        return item(QLatin1String(name), QStringLiteral("root"),
                    QStringLiteral("%1.md").arg(QLatin1String(name)), false, QStringLiteral("e2"));
    };
    const MkCloudDirectoryDeltaApplyResult result =
        apply({edited("a"), edited("b"), edited("c"),
               item(QStringLiteral("d"), QStringLiteral("root"), QStringLiteral("d.md"), false,
                    QStringLiteral("e1")),
               edited("e")},
              {QStringLiteral("b.md"), QStringLiteral("d.md")});
    // a, b, c and e changed their etag; d is listed at "e1" as before and is not reported.
    EXPECT_EQ(result.changes.size(), 4);

    // The queued save itself becomes the conflict. The final 0 says that the document still exists
    // remotely, unlike after a deletion.
    EXPECT_EQ(value(QStringLiteral("SELECT status || '|' || last_error || '|' || remote_deleted "
                                   "FROM cloud_operations WHERE id = 'save-a';")),
              QStringLiteral("conflict|The document changed in cloud storage before the local "
                             "save was uploaded.|0"));
    // b was only open: nothing of this device's is lost by taking the new revision, so no
    // conflict offers to upload the copy it was opened at over the other device's edit.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_operations;")), QStringLiteral("1"));
    // The cached row keeps "e1", the revision its bytes belong to, even though the entry has moved
    // on to "e2".
    EXPECT_EQ(value(QStringLiteral("SELECT etag FROM cloud_source_snapshots WHERE remote_path = 'b.md';")),
              QStringLiteral("e1"));
    // c was neither open nor queued; d was current; e's cached copy is another item's.
    EXPECT_EQ(cachedPaths(), (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md"),
                                           QStringLiteral("d.md"), QStringLiteral("e.md")}));

}

// The item id is the text "%1%2". Chained QString::arg calls would replace such markers inside an
// id already inserted, so the id has to come through unaltered.
TEST_F(MkCloudOperationStoreDeltaTest, TheSyntheticConflictIdKeepsAnItemIdThatLooksLikeAPlaceholder)
{
    // A queued rating is a local version with no save to turn into the conflict, so a remote
    // deletion of its open note meets it as a conflict of its own.
    const QString itemId = QStringLiteral("%1%2");
    apply({item(itemId, QStringLiteral("root"), QStringLiteral("a.md"))});
    cache(QStringLiteral("a.md"), itemId);
    // The rating is put in by SQL as a pending operation on the same path and item as the cached
    // note.
    exec(QStringLiteral("INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, item_id, "
                        "item_name, expected_json, updated_json, reviewed_at, rating, "
                        "local_snapshot_path, status, created_at) VALUES ('rating', 'w', "
                        "'cardRating', 'a.md', '%1%2', 'a.md', '{}', '{}', '', 3, '', 'pending', '');"));
    apply({gone(itemId)}, {QStringLiteral("a.md")});
    // The expected id is the prefix, the item id and the time in microseconds, taken from the
    // test's clock so that the value can be predicted.
    EXPECT_EQ(value(QStringLiteral("SELECT id FROM cloud_operations WHERE kind = 'documentReplace';")),
              QStringLiteral("remote-conflict:%1%2:") + QString::number(m_clock.now().microsecondsSinceEpoch()));
}

// The page names just the folder, so the fate of each file below it follows from the store's own
// rows, the open set and the queue.
TEST_F(MkCloudOperationStoreDeltaTest, AFolderDeletedUnderOpenOrQueuedFilesKeepsTheirCopiesAndConflictsOnlyTheQueued)
{
    // "docs2.md" begins with the same letters as the folder "docs" but lies beside it. A plain
    // prefix match without the slash would delete it too.
    apply({folder(QStringLiteral("d"), QStringLiteral("root"), QStringLiteral("docs")),
           item(QStringLiteral("open"), QStringLiteral("d"), QStringLiteral("open.md")),
           item(QStringLiteral("saved"), QStringLiteral("d"), QStringLiteral("saved.md")),
           item(QStringLiteral("idle"), QStringLiteral("d"), QStringLiteral("idle.md")),
           item(QStringLiteral("out"), QStringLiteral("root"), QStringLiteral("docs2.md"))});
    cache(QStringLiteral("docs/open.md"), QStringLiteral("open"));
    cache(QStringLiteral("docs/saved.md"), QStringLiteral("saved"));
    cache(QStringLiteral("docs/idle.md"), QStringLiteral("idle"));
    cache(QStringLiteral("docs2.md"), QStringLiteral("out"));
    queueSave(QStringLiteral("save-saved"), QStringLiteral("docs/saved.md"), QStringLiteral("saved"));

    const MkCloudDirectoryDeltaApplyResult result =
        apply({gone(QStringLiteral("d"))}, {QStringLiteral("docs/open.md")});
    // One change for the folder stands for everything below it.
    EXPECT_EQ(describe(result), QStringList {QStringLiteral("- docs")});
    EXPECT_EQ(entryPaths(), QStringList {QStringLiteral("docs2.md")});
    // The copy of docs/idle.md is gone, as it was neither open nor queued. The other two copies
    // outlive their directory entries.
    EXPECT_EQ(cachedPaths(), (QStringList {QStringLiteral("docs/open.md"), QStringLiteral("docs/saved.md"),
                                           QStringLiteral("docs2.md")}));
    // Only the queued save is a local version to restore; the open file was only read.
    EXPECT_EQ(column(QStringLiteral("SELECT remote_path || '|' || remote_deleted || '|' || last_error "
                                    "FROM cloud_operations WHERE status = 'conflict';")),
              QStringList {QStringLiteral("docs/saved.md|1|The cloud document was deleted while this "
                                          "device retained a local version.")});
}

// With no local version to keep, the deletion leaves no conflict behind: the operations table
// stays empty.
TEST_F(MkCloudOperationStoreDeltaTest, AFileDeletedWithNothingOpenOrQueuedGoesWithItsCachedCopy)
{
    apply({item(QStringLiteral("a"), QStringLiteral("root"), QStringLiteral("a.md"))});
    cache(QStringLiteral("a.md"), QStringLiteral("a"));
    EXPECT_EQ(describe(apply({gone(QStringLiteral("a"))})), QStringList {QStringLiteral("- a.md")});
    EXPECT_TRUE(entryPaths().isEmpty());
    EXPECT_TRUE(cachedPaths().isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_operations;")), QStringLiteral("0"));
}

// Five kinds of name that cannot be one part of a path. Each is given to a folder with a child,
// next to a good file that must still arrive.
TEST_F(MkCloudOperationStoreDeltaTest, AnEntryNoPathCanHoldIsSkippedWithWhatLiesBelowIt)
{
    struct Case
    {
        // The reason is the exact text the store is expected to return for the skipped entry.
        QString name;
        QString reason;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("its name is empty")},
        {QStringLiteral("."), QStringLiteral("its name is \".\"")},
        {QStringLiteral(".."), QStringLiteral("its name is \"..\"")},
        {QStringLiteral("a/b"), QStringLiteral("its name holds \"/\"")},
        {QStringLiteral("a\\b"), QStringLiteral("its name holds \"\\\"")},
    };
    apply({folder(QStringLiteral("n"), QStringLiteral("root"), QStringLiteral("notes"))});
    int index = 0;
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.reason.toStdString());
        // The index makes fresh ids for each case, "bad1" with "good1" and so on, since the store
        // remembers the ids of earlier cases.
        const QString bad = QStringLiteral("bad%1").arg(++index);
        const QString good = QStringLiteral("good%1").arg(index);
        // The child comes first; the page's other entries go on.
        const QList<MkCloudDirectoryDeltaEntry> page {
            item(bad + QStringLiteral("-child"), bad, QStringLiteral("inside.md")),
            folder(bad, QStringLiteral("n"), entry.name),
            item(good, QStringLiteral("n"), good + QStringLiteral(".md")),
        };
        const MkCloudDirectoryDeltaApplyResult applied = apply(page);
        EXPECT_EQ(describe(applied), QStringList {QStringLiteral("+ notes/") + good + QStringLiteral(".md")});
        // The child's parent was on the page and was skipped, so it is not unknown. Reporting it
        // as unresolved would hold back the deletions of such pages.
        EXPECT_TRUE(applied.unresolvedParentItemIds.isEmpty());
        // Just the folder itself is listed, under the path it would have had, such as "notes/a/b";
        // its child is left out.
        EXPECT_EQ(applied.skipped,
                  (QList<MkCloudSkippedDeltaEntry> {
                      {bad, QStringLiteral("notes/") + entry.name, entry.reason}}));
        // Reported once; a later page below the skipped folder is skipped too.
        const MkCloudDirectoryDeltaApplyResult again = apply(page);
        // The same page again brings no news: the good file is unchanged, and the skipped folder
        // is not reported a second time.
        EXPECT_TRUE(again.changes.isEmpty());
        EXPECT_TRUE(again.skipped.isEmpty());
        const MkCloudDirectoryDeltaApplyResult later =
            apply({item(bad + QStringLiteral("-later"), bad, QStringLiteral("later.md"))});
        EXPECT_TRUE(later.changes.isEmpty());
        EXPECT_TRUE(later.unresolvedParentItemIds.isEmpty());
    }
    // The folder notes and one good file for each of the five cases make six entries.
    EXPECT_EQ(entryPaths().size(), 1 + cases.size());
}

// A known folder whose new name holds a slash is taken out like a deleted one, with its contents,
// and must be able to return later.
TEST_F(MkCloudOperationStoreDeltaTest, AKnownItemGivenABadNameLeavesAndComesBackWithAGoodOne)
{
    apply({folder(QStringLiteral("n"), QStringLiteral("root"), QStringLiteral("notes")),
           item(QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("a.md"))});
    const MkCloudDirectoryDeltaApplyResult renamed =
        apply({folder(QStringLiteral("n"), QStringLiteral("root"), QStringLiteral("2024/25"))});
    EXPECT_EQ(describe(renamed), QStringList {QStringLiteral("- notes")});
    // The skip is reported in addition to the deletion, so the result also tells why the folder
    // went.
    EXPECT_EQ(renamed.skipped.size(), 1);
    EXPECT_TRUE(entryPaths().isEmpty());

    // The child comes before the folder that regains a usable name, so it can be placed only after
    // the folder has stopped being skipped.
    const MkCloudDirectoryDeltaApplyResult back =
        apply({item(QStringLiteral("b"), QStringLiteral("n"), QStringLiteral("b.md")),
               folder(QStringLiteral("n"), QStringLiteral("root"), QStringLiteral("2024-25"))});
    EXPECT_EQ(describe(back),
              (QStringList {QStringLiteral("+ 2024-25"), QStringLiteral("+ 2024-25/b.md")}));
    // A later page can place c under the folder's id alone, which shows that the id is no longer
    // treated as skipped.
    EXPECT_TRUE(apply({item(QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("c.md"))})
                    .unresolvedParentItemIds.isEmpty());
    // The earlier a.md is absent, because no page has listed it since the folder was taken out.
    EXPECT_EQ(entryPaths(), (QStringList {QStringLiteral("2024-25"), QStringLiteral("2024-25/b.md"),
                                          QStringLiteral("2024-25/c.md")}));
}

TEST_F(MkCloudOperationStoreDeltaTest, APageThatFailsPartWayLeavesNothingApplied)
{
    apply({item(QStringLiteral("a"), QStringLiteral("root"), QStringLiteral("a.md")),
           item(QStringLiteral("b"), QStringLiteral("root"), QStringLiteral("b.md"))});
    // The second entry moves b onto the path that a still holds.
    const QList<MkCloudDirectoryDeltaEntry> page {
        item(QStringLiteral("c"), QStringLiteral("root"), QStringLiteral("c.md")),
        item(QStringLiteral("b"), QStringLiteral("root"), QStringLiteral("a.md")),
    };
    // Item a is not on the page, so nothing frees its path, and the clash surfaces as a database
    // error from the call.
    EXPECT_THROW(apply(page), MkSqliteException);
    // c.md came before the failing entry and could have been placed by itself. Its absence shows
    // that the whole page is undone.
    EXPECT_EQ(entryPaths(), (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md")}));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_directory_snapshots;")),
              QStringLiteral("1"));
}

// The page mixes a child before its folder, the reserved folder and a deletion, so that each of
// these is also tried a second time.
TEST_F(MkCloudOperationStoreDeltaTest, ARepeatedPageChangesNothing)
{
    apply({item(QStringLiteral("x"), QStringLiteral("root"), QStringLiteral("x.md"))});
    const QList<MkCloudDirectoryDeltaEntry> page {
        item(QStringLiteral("f"), QStringLiteral("n"), QStringLiteral("a.md")),
        folder(QStringLiteral("n"), QStringLiteral("root"), QStringLiteral("notes")),
        folder(QStringLiteral("m"), QStringLiteral("root"), QStringLiteral(".mnemark")),
        gone(QStringLiteral("x")),
    };
    // The three changes are notes, notes/a.md and the deletion of x.md; the reserved folder adds
    // none.
    EXPECT_EQ(apply(page).changes.size(), 3);
    // The second time, x is already unknown and its deletion has nothing left to remove, so a page
    // received twice does no harm.
    EXPECT_TRUE(apply(page).changes.isEmpty());
    EXPECT_EQ(entryPaths(), (QStringList {QStringLiteral("notes"), QStringLiteral("notes/a.md")}));
}

} // namespace
