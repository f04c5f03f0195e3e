/*
 * Checks how a workspace tree becomes index rows: which entries get one, when an unchanged file is
 * left alone, how changes are grouped into transactions, and what remains after a failure. Most
 * tests write files, run a blocking sync, then read paths, query hits or counts back from the same
 * index. The index reads through a file system whose failures a test can switch on per path
 * between two syncs. One test gives the sync plain callbacks instead of an index, to count the
 * writes in each transaction.
 */
#include "search/sync/mk_workspace_index_sync.h"

#include "bench/support/mk_note_corpus.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "search/index/mk_search_index.h"
#include "search/mk_search_index_test_access.h"
#include "search/mk_search_log_capture.h"
#include "search/sync/mk_workspace_sync_metadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Creates missing parent folders and replaces old content. A failed ASSERT_TRUE leaves only this
// helper: the test is marked as failed, but its body goes on. The file closes on return, so a
// following sync sees its full size.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QDateTime modificationTimeOf(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

void setModificationTime(const QString &path, const QDateTime &time)
{
    // Qt can set a file time only on an open file. ReadWrite does not truncate, so content and
    // size stay as they were.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// The machine's file system with reads that fail for chosen paths.
class FailingFileSystem : public WorkspaceIndexFileSystem
{
public:
    // Entries are matched as whole path strings, spelled as the fixture's file() builds them.
    // While the sets are empty, the class behaves like its base.
    QSet<QString> unreadableStatus;
    QSet<QString> unreadableBytes;
    QSet<QString> unlistable;

    WorkspaceEntryStatus status(const QString &path) const override
    {
        if (unreadableStatus.contains(path)) {
            throw MkFileSystemException(QStringLiteral("Could not read the file status"), path,
                                        QStringLiteral("Permission denied"));
        }
        return WorkspaceIndexFileSystem::status(path);
    }
    QByteArray readAll(const QString &path) const override
    {
        if (unreadableBytes.contains(path)) {
            throw MkFileSystemException(QStringLiteral("Could not read the note"), path,
                                        QStringLiteral("Input/output error"));
        }
        return WorkspaceIndexFileSystem::readAll(path);
    }
    std::unique_ptr<WorkspaceFolderListing> list(const QString &folder) const override
    {
        // A folder that cannot be listed is reported by a null listing, not by an exception as in
        // the two reads above.
        return unlistable.contains(folder) ? nullptr : WorkspaceIndexFileSystem::list(folder);
    }
};

class WorkspaceIndexSyncTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_workspace.isValid());
        ASSERT_TRUE(m_data.isValid());
        // The fixture keeps its own pointer to the file system it hands to the index, so a test
        // can add failing paths after the index is open.
        m_fileSystem = std::make_shared<FailingFileSystem>();
        SearchSyncWorkerOptions options;
        options.fileSystem = m_fileSystem;
        options.progressInterval = 0ms;
        m_index = SearchIndex::openAtPath(databasePath(), {}, MkClock::system(), options);
    }

    QString root() const { return m_workspace.path(); }
    QString file(const QString &relative) const { return root() + u'/' + relative; }
    QString databasePath() const { return m_data.filePath(QStringLiteral("notes_fts.sqlite")); }
    SearchIndex &index() { return *m_index; }

    // A true result means that the sync ran, not that every entry was stored: tests below get true
    // with a refused batch and with unreadable files. Both pointers may be null when a test does
    // not need them.
    bool sync(const QList<WorkspaceIndexExcludeRule> &rules = {}, QList<qint64> *progress = nullptr,
              WorkspaceIndexSyncStats *stats = nullptr)
    {
        return index().syncDirectorySync(
            root(), rules, [progress](qint64 count) { if (progress) progress->append(count); },
            stats);
    }

    // Paths are relative to the root with forward slashes, and folders have rows as well as files.
    QSet<QString> indexedPaths()
    {
        const QStringList keys = index().loadMetadata().keys();
        return QSet<QString>(keys.cbegin(), keys.cend());
    }
    qint64 rowCount(const QString &table)
    {
        // SQL cannot bind a table name as a parameter, so it is joined into the text; pass only
        // fixed names.
        MkSqliteStatement count = SearchIndexWriteAccess::database(index()).prepare(
            QStringLiteral("SELECT COUNT(*) FROM ") + table + u';');
        count.step();
        return count.columnInt64(0);
    }

    // Members are destroyed in reverse order, so the index closes its database before the
    // temporary folders are removed.
    QTemporaryDir m_workspace;
    QTemporaryDir m_data;
    std::shared_ptr<FailingFileSystem> m_fileSystem;
    std::unique_ptr<SearchIndex> m_index;
};

TEST_F(WorkspaceIndexSyncTest, AMissingRootDoesNothing)
{
    // False sets a missing root apart from a sync that found nothing to change, which returns
    // true.
    EXPECT_FALSE(index().syncDirectorySync(root() + QStringLiteral("/missing"), {}));
}

TEST_F(WorkspaceIndexSyncTest, ASecondSyncOfAnUnchangedTreeWritesNothing)
{
    ASSERT_TRUE(mkWriteNoteCorpus(mkGenerateNoteCorpus({40, 7}), root()));
    writeFile(file(QStringLiteral("assets/picture.png")), "png");
    WorkspaceIndexSyncStats first;
    ASSERT_TRUE(sync({}, nullptr, &first));
    // More than 40 because the picture needs a row besides the 40 notes; the markdown count below
    // leaves it out.
    EXPECT_GT(first.writes, 40);
    EXPECT_EQ(index().markdownFileCount(), 40);

    QList<qint64> progress;
    WorkspaceIndexSyncStats second;
    ASSERT_TRUE(sync({}, &progress, &second));
    // No commits at all, so an unchanged tree does not even open an empty batch.
    EXPECT_EQ(second.commits, 0);
    EXPECT_EQ(second.writes, 0);
    EXPECT_EQ(second.removals, 0);
    ASSERT_FALSE(progress.isEmpty());
    // Progress is still reported, but each count is 0: it follows changes, not files visited.
    EXPECT_EQ(QSet<qint64>(progress.cbegin(), progress.cend()), QSet<qint64>{0});
}

TEST_F(WorkspaceIndexSyncTest, TheChangeTestComparesTimeAndSizeOnly)
{
    const QString note = file(QStringLiteral("a.md"));
    writeFile(note, "# Alpha\n\nfirst words\n");
    ASSERT_TRUE(sync());
    // Each rewrite moves the file's time, so the first one is kept to be put back.
    const QDateTime written = modificationTimeOf(note);

    // Same time, same size, other content: not read again.
    writeFile(note, "# Alpha\n\nfrost words\n");
    // "first" and "frost" both have five letters, so with the old time restored the file looks
    // unchanged and the index goes on answering with the old text.
    setModificationTime(note, written);
    ASSERT_TRUE(sync());
    EXPECT_EQ(index().query(QStringLiteral("frost")).size(), 0);
    EXPECT_EQ(index().query(QStringLiteral("first")).size(), 1);

    // Same time, another size: written again.
    writeFile(note, "# Alpha\n\nfrosted words\n");
    // "frosted" is two bytes longer than "frost", so the size alone gives the change away although
    // the time is again the old one.
    setModificationTime(note, written);
    ASSERT_TRUE(sync());
    EXPECT_EQ(index().query(QStringLiteral("frosted")).size(), 1);
    EXPECT_EQ(index().query(QStringLiteral("first")).size(), 0);
}

TEST_F(WorkspaceIndexSyncTest, ChangedFilesAreCommittedTwentyFiveToATransaction)
{
    // Text files directly under the root keep the count simple: one row each, and no folder rows.
    for (int number = 0; number < 60; ++number) {
        writeFile(file(QStringLiteral("f%1.txt").arg(number)), "x");
    }
    QList<int> batches;
    int writesInBatch = 0;
    WorkspaceIndexSyncOperations operations;
    // An empty map makes every file look new, so all 60 are due for writing.
    operations.loadMetadata = [] { return QHash<QString, IndexedNoteMetadata>(); };
    // The counter is reset before the action and recorded after it, which gives one number for
    // each transaction.
    operations.runBulkWrite = [&](const std::function<void()> &action) {
        writesInBatch = 0;
        action();
        batches.append(writesInBatch);
    };
    operations.upsertFileEntry = [&](const QString &, const MkDateTime &, qint64, const QString &) {
        ++writesInBatch;
    };
    // This local hides the fixture's sync() for the rest of the test.
    WorkspaceIndexSync sync(operations, {});
    ASSERT_TRUE(sync.syncDirectorySync(root(), {}));
    // 60 files split into 25, 25 and a last batch of 10, which must be written although it is not
    // full.
    EXPECT_EQ(batches, (QList<int>{25, 25, 10}));
}

TEST_F(WorkspaceIndexSyncTest, AFailedBatchIsLoggedOnceAndWrittenByTheNextSync)
{
    for (int number = 0; number < 30; ++number) {
        // Numbers are padded to two digits, n00 to n29, so the name in the trigger below matches
        // exactly one file.
        writeFile(file(QStringLiteral("n%1.md").arg(number, 2, 10, QChar(u'0'))), "# Note\n");
    }
    MkSqliteDatabase &database = SearchIndexWriteAccess::database(index());
    // The trigger makes a single insert fail. ABORT by itself undoes only that statement, so the
    // loss of the whole batch comes from the transaction around it.
    database.exec(QStringLiteral(
        "CREATE TRIGGER refuse_n07 BEFORE INSERT ON search_entries WHEN NEW.path = 'n07.md' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    qint64 dropped = 0;
    {
        // The capture lives in its own block, so it ends before the second sync.
        SearchLogCapture log;
        ASSERT_TRUE(sync());
        const QList<ParsedLogEntry> errors = log.errors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].message, QStringLiteral("Could not apply workspace search index write batch"));
        EXPECT_EQ(errors[0].area, QStringLiteral("search sync"));
        const QString details = errors[0].details.value_or(QString());
        ASSERT_TRUE(details.startsWith(QStringLiteral("root=") + root())) << details.toStdString();
        // The details read "root=<path> count=<n>"; this takes the part after " count=". Text that
        // is not a number would convert to 0 and fail the check below.
        dropped = details.section(QStringLiteral(" count="), 1).toLongLong();
    }
    // Listing order decides whether the refused note is in the first batch of 25 or the last
    // of 5; the whole batch was rolled back, the rest was written.
    EXPECT_TRUE(dropped == 25 || dropped == 5) << dropped;
    // Either 30 - 25 = 5 or 30 - 5 = 25 rows remain, depending on which batch held the refused
    // note.
    EXPECT_EQ(index().totalFileCount(), 30 - dropped);
    database.exec(QStringLiteral("DROP TRIGGER refuse_n07;"));
    // The dropped files have no rows to compare with, so this sync treats them as new and writes
    // them without any special retry.
    ASSERT_TRUE(sync());
    EXPECT_EQ(index().totalFileCount(), 30);
}

TEST_F(WorkspaceIndexSyncTest, ExcludedReservedAndLinkedEntriesStayOut)
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("o.md")), "# Outside\n");
    writeFile(file(QStringLiteral("keep/k.md")), "# Keep\n");
    writeFile(file(QStringLiteral("archive/deep/x.md")), "# Old\n");
    writeFile(file(QStringLiteral(".mnemark/review-events/v2/a.jsonl")), "{}\n");
    writeFile(file(QStringLiteral(".notes/n.md")), "# Hidden but indexed\n");
    // The link leads to a folder outside the workspace; following it would bring in o.md.
    ASSERT_TRUE(QFile::link(outside.path(), file(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(sync());
    // Neither the link nor anything under .mnemark has a row, while .notes does: a leading dot
    // alone does not keep a folder out.
    EXPECT_EQ(indexedPaths(),
              (QSet<QString>{"keep", "keep/k.md", "archive", "archive/deep", "archive/deep/x.md",
                             ".notes", ".notes/n.md"}));

    // The pattern names the folder, yet the rows of everything beneath it must go too, though they
    // were indexed by the sync before.
    const QList<WorkspaceIndexExcludeRule> rules{
        WorkspaceIndexExcludeRule(QStringLiteral("r"), WorkspaceIndexExcludeRuleType::pathPattern,
                                  QStringLiteral("archive/"))};
    ASSERT_TRUE(sync(rules));
    EXPECT_EQ(indexedPaths(), (QSet<QString>{"keep", "keep/k.md", ".notes", ".notes/n.md"}));
    // "Old" is the heading of the excluded note, so this shows that its searchable text went along
    // with its row.
    EXPECT_EQ(index().query(QStringLiteral("Old")).size(), 0);
}

TEST_F(WorkspaceIndexSyncTest, UnreadableEntriesKeepOrLoseTheirRowsAsTheirFailureSays)
{
    writeFile(file(QStringLiteral("bytes.md")), "# Bytes\n\nkept words\n");
    writeFile(file(QStringLiteral("status.md")), "# Status\n");
    writeFile(file(QStringLiteral("folder/below.md")), "# Below\n");
    writeFile(file(QStringLiteral("folder/sub/deeper.txt")), "x");
    ASSERT_TRUE(sync());
    // Two notes at the top, the folder, below.md, sub and deeper.txt make six.
    ASSERT_EQ(indexedPaths().size(), 6);

    // Every entry changes, so each is read again.
    writeFile(file(QStringLiteral("bytes.md")), "# Bytes\n\nnew words, longer\n");
    writeFile(file(QStringLiteral("status.md")), "# Status, longer\n");
    // The failures start only now, after the first sync, so there are rows to keep or lose.
    m_fileSystem->unreadableBytes.insert(file(QStringLiteral("bytes.md")));
    m_fileSystem->unreadableStatus.insert(file(QStringLiteral("status.md")));
    m_fileSystem->unlistable.insert(file(QStringLiteral("folder")));
    SearchLogCapture log;
    ASSERT_TRUE(sync());
    const QList<ParsedLogEntry> errors = log.errors();
    // Three failures are set up, but only two errors are logged.
    ASSERT_EQ(errors.size(), 2);
    for (const ParsedLogEntry &entry : errors) {
        EXPECT_EQ(entry.message, QStringLiteral("Skipped workspace entry during search index sync"));
        EXPECT_EQ(entry.area, QStringLiteral("search sync"));
        EXPECT_TRUE(entry.details.value_or(QString()).startsWith(QStringLiteral("root=") + root()));
    }
    // A note whose bytes cannot be read keeps its old row, while one whose status cannot be read
    // loses it. The unlistable folder keeps its own row, but the three rows beneath it go.
    EXPECT_EQ(indexedPaths(), (QSet<QString>{"bytes.md", "folder"}));
    // The kept row still answers with the text of the first sync.
    EXPECT_EQ(index().query(QStringLiteral("kept")).size(), 1);
}

TEST_F(WorkspaceIndexSyncTest, ARebuildOfAMissingRootLeavesAnEmptyIndexAndNoCompletion)
{
    writeFile(file(QStringLiteral("a.md")), "# A\n");
    index().rebuildDirectorySync(root(), {});
    ASSERT_EQ(index().totalFileCount(), 1);
    ASSERT_TRUE(WorkspaceSyncMetadata::loadLastFullSyncAt(index(), root()));

    const QString missing = root() + QStringLiteral("/gone");
    // Plants a completion time for the missing root, so that its absence later proves the rebuild
    // cleared it and not merely that none was ever saved.
    WorkspaceSyncMetadata::saveLastFullSyncAt(index(), missing, MkClock::system().now());
    index().rebuildDirectorySync(missing, {});
    EXPECT_EQ(index().totalFileCount(), 0);
    // The full-text table is counted separately, since an empty entry table would not reveal text
    // left behind.
    EXPECT_EQ(rowCount(QStringLiteral("search_entries_fts")), 0);
    EXPECT_FALSE(WorkspaceSyncMetadata::loadLastFullSyncAt(index(), missing));
    // The rebuild emptied the whole index, so a time surviving for the other root would vouch for
    // rows that are gone.
    EXPECT_FALSE(WorkspaceSyncMetadata::loadLastFullSyncAt(index(), root()));
}

TEST_F(WorkspaceIndexSyncTest, SpellingsOfOneWindowsRootShareACompletionKey)
{
    // Passing in the style and the current folder lets Windows path rules be tested on any
    // platform.
    const MkPathRules windows(MkPathStyle::windows, [] { return QStringLiteral("D:\\"); });
    // The spellings differ in letter case and in a trailing "." segment; both must vanish from the
    // key.
    EXPECT_EQ(WorkspaceSyncMetadata::completionKey(QStringLiteral("C:\\Notes"), windows),
              WorkspaceSyncMetadata::completionKey(QStringLiteral("c:\\notes\\."), windows));
    EXPECT_EQ(WorkspaceSyncMetadata::completionKey(QStringLiteral("C:\\Notes"), windows),
              QStringLiteral("workspace_full_sync_completed_at::c:\\notes"));
    const MkDateTime at = *MkDateTime::local(2024, 3, 5, 7, 8, 9, 123);
    WorkspaceSyncMetadata::saveLastFullSyncAt(index(), QStringLiteral("C:\\Notes"), at, windows);
    // The time is stored as local ISO text with milliseconds and no zone offset.
    EXPECT_EQ(index().metadataValue(QStringLiteral("workspace_full_sync_completed_at::c:\\notes")),
              QStringLiteral("2024-03-05T07:08:09.123"));
    // A third spelling, with a forward slash and capitals, must find the value saved under the
    // first.
    EXPECT_EQ(WorkspaceSyncMetadata::loadLastFullSyncAt(index(), QStringLiteral("c:/NOTES"), windows),
              at);
}

TEST_F(WorkspaceIndexSyncTest, SubtreeAndSinglePathUpdates)
{
    writeFile(file(QStringLiteral("d/a.md")), "# A\n");
    writeFile(file(QStringLiteral("d/e/b.txt")), "b");
    writeFile(file(QStringLiteral("skip.txt")), "s");
    // Rows are named from the workspace root, not from the subtree, and skip.txt next to the
    // folder stays unindexed.
    index().syncSubtreeSync(file(QStringLiteral("d")), root(), {});
    EXPECT_EQ(indexedPaths(), (QSet<QString>{"d", "d/a.md", "d/e", "d/e/b.txt"}));

    // A folder that is gone loses its own row only.
    QDir(file(QStringLiteral("d"))).removeRecursively();
    index().syncSubtreeSync(file(QStringLiteral("d")), root(), {});
    EXPECT_EQ(indexedPaths(), (QSet<QString>{"d/a.md", "d/e", "d/e/b.txt"}));

    const QList<WorkspaceIndexExcludeRule> rules{WorkspaceIndexExcludeRule(
        QStringLiteral("r"), WorkspaceIndexExcludeRuleType::fileNameContains, QStringLiteral("skip"))};
    mkWaitFor(index().upsertPath(file(QStringLiteral("skip.txt")), root(), {}));
    EXPECT_TRUE(indexedPaths().contains(QStringLiteral("skip.txt")));
    // The file already has a row from the call before, so a rule that now excludes it must remove
    // that row, not just skip the write.
    mkWaitFor(index().upsertPath(file(QStringLiteral("skip.txt")), root(), rules));
    EXPECT_FALSE(indexedPaths().contains(QStringLiteral("skip.txt")));

    writeFile(file(QStringLiteral("plain.txt")), "# Heading\n\nzebra\n");
    // The name does not end in .md, yet this call indexes the content as a note, so its words can
    // be found.
    mkWaitFor(index().upsertMarkdownFile(file(QStringLiteral("plain.txt")), root(), {}));
    EXPECT_EQ(index().query(QStringLiteral("zebra")).size(), 1);
    writeFile(file(QStringLiteral(".mnemark/x.md")), "# Reserved\n");
    // The reserved folder stays out even when one of its files is named directly.
    mkWaitFor(index().upsertMarkdownFile(file(QStringLiteral(".mnemark/x.md")), root(), {}));
    EXPECT_FALSE(indexedPaths().contains(QStringLiteral(".mnemark/x.md")));
    QFile::remove(file(QStringLiteral("plain.txt")));
    // For a file that no longer exists, the same call removes what was indexed.
    mkWaitFor(index().upsertMarkdownFile(file(QStringLiteral("plain.txt")), root(), {}));
    EXPECT_EQ(index().query(QStringLiteral("zebra")).size(), 0);
}

} // namespace
