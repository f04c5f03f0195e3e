/*
 * Checks that a store keeps its committed steps when the process using it is killed. The parent
 * test seeds a folder, a document and a cached file, then starts one child process after another
 * on the same directory. Each child repeats rounds of store calls and writes a journal line after
 * the call it reports, until the parent kills it. The parent then compares the database with the
 * whole journal, so the steps of earlier children are checked again after each kill. The database
 * file, the journal and a ready file per run are all that the two sides share.
 */
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The folder that remote change pages keep renaming, and the document inside it.
const QString kFolderItem = QStringLiteral("folder");
const QString kDocumentItem = QStringLiteral("doc");

// Keeps the item id, parent and etag fixed, so applying a second entry with another name is a
// rename of the same folder, not a new one.
MkCloudDirectoryDeltaEntry folderNamed(const QString &name)
{
    MkCloudDirectoryDeltaEntry entry;
    entry.itemId = kFolderItem;
    entry.parentItemId = QStringLiteral("root");
    entry.name = name;
    entry.isFolder = true;
    entry.eTag = QStringLiteral("f");
    return entry;
}

// Appends one line per committed step; a kill may cut the last line short.
class Journal
{
public:
    // Append mode keeps the lines of earlier children, which the parent counts and checks again
    // after later kills.
    explicit Journal(const QString &path) : m_file(path)
    {
        EXPECT_TRUE(m_file.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    void write(const QString &step, const QString &id)
    {
        m_file.write((step + QLatin1Char(' ') + id + QLatin1Char('\n')).toUtf8());
        // Hands the line from QFile's own buffer to the system, where it outlives the killed
        // process. Without the flush a finished step could be missing and the parent's line count
        // would lag behind.
        m_file.flush();
    }

private:
    QFile m_file;
};

// The worker's round of a save, forever: enqueue, release, synchronize or conflict and
// resolve, compact, and a remote page that renames the folder holding the document.
TEST(MkCloudOperationStoreCrashTest, DISABLED_ChildLoops)
{
    // The parent passes both values through the environment. The directory must be set, or the
    // test stops before it opens a store.
    const QString directory = qEnvironmentVariable("MK_OPERATION_STORE_DIRECTORY");
    const QString run = qEnvironmentVariable("MK_OPERATION_STORE_RUN");
    ASSERT_FALSE(directory.isEmpty());
    MkCloudOperationStore store;
    store.open(directory + QStringLiteral("/operations.sqlite"));
    Journal journal(directory + QStringLiteral("/journal"));
    // Created after the store has opened, so its presence tells the parent that startup is over.
    // The run number in the name keeps a file left by an earlier child from answering for this
    // one.
    QFile ready(directory + QStringLiteral("/ready-") + run);
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    // As a worker starts: a save the last process held but never released is dropped (this child
    // keeps no working copy to compare it with), so a later resolution cannot settle it.
    for (const MkCloudPendingDocumentMutation &held : store.heldDocumentMutations()) {
        store.discardHeldDocumentMutation(held.id);
    }
    for (int index = 0;; ++index) {
        // The path is read back from the store in each round, because an earlier child may have
        // been killed with the folder named either "one" or "two".
        const QString folder = store.directoryEntryForItemId(kFolderItem)->remotePath;
        MkCloudPendingDocumentMutation save;
        // The second round of run 3 gets the id "3-1". The run number keeps ids apart between
        // children, whose index starts at 0 again.
        save.id = QStringLiteral("%1-%2").arg(run).arg(index);
        save.workspaceId = QStringLiteral("w");
        save.remotePath = folder + QStringLiteral("/a.md");
        save.itemId = kDocumentItem;
        save.itemName = QStringLiteral("a.md");
        save.baseEtag = QStringLiteral("r");
        save.localSnapshotPath = directory + QStringLiteral("/cache-a");
        store.enqueueDocumentMutation(save);
        // Each line is written after its store call has returned, so a line proves the step, while
        // a kill between the two leaves a step without a line. The parent's checks must therefore
        // accept a row that is further on than its last line.
        journal.write(QStringLiteral("enqueued"), save.id);
        store.releaseHeldDocumentMutation(save.id);
        journal.write(QStringLiteral("released"), save.id);
        // Even rounds write four lines (enqueued, released, synced, moved) and odd rounds five, as
        // a conflict and its resolution replace the synchronization.
        if (index % 2 == 0) {
            store.markSynchronized(save.localSnapshotPath, QStringLiteral("r"), save);
            journal.write(QStringLiteral("synced"), save.id);
        } else {
            store.markConflict(save.id, QStringLiteral("stale"));
            journal.write(QStringLiteral("conflict"), save.id);
            // The resolution goes by path, not by the id of this save.
            store.resolveDocumentMutations(save.remotePath,
                                           {save.remotePath, kDocumentItem, save.itemName,
                                            save.localSnapshotPath, QStringLiteral("r"), false},
                                           MkCloudOperationStatus::synced);
            journal.write(QStringLiteral("resolved"), save.id);
        }
        store.compactCompletedOperations();
        const QString renamed = folder == QLatin1String("one") ? QStringLiteral("two")
                                                               : QStringLiteral("one");
        store.applyDirectoryDelta({folderNamed(renamed)}, {}, QStringLiteral("root"),
                                  QStringLiteral("w"));
        // This line holds a folder name in place of an operation id. The parent does not look it
        // up, but it counts towards the number of lines before a kill.
        journal.write(QStringLiteral("moved"), renamed);
    }
}

class MkCloudOperationStoreCrashParentTest : public MkCloudOperationStoreTestBase
{
protected:
    // The whole lines the children have written to the journal so far.
    qsizetype journalLines() const
    {
        // A journal that cannot be opened, as before the first child has created it, counts as 0
        // lines. Counting newlines leaves out a last line that was cut short.
        QFile journal(filePath(QStringLiteral("journal")));
        return journal.open(QIODevice::ReadOnly) ? journal.readAll().count('\n') : 0;
    }

    // True when every path of the query lies under "one/" (or is "one"), or every one under "two".
    void expectWhollyUnderOneFolder(const QString &sql, const char *what)
    {
        int underOne = 0;
        int underTwo = 0;
        for (const QString &path : column(sql)) {
            underOne += mkCloudPathIsAffected(path, QStringLiteral("one"), true) ? 1 : 0;
            underTwo += mkCloudPathIsAffected(path, QStringLiteral("two"), true) ? 1 : 0;
        }
        // A rename that was half applied would leave paths under both names, making both counters
        // positive.
        EXPECT_TRUE(underOne == 0 || underTwo == 0) << what << ": " << underOne << " / " << underTwo;
        // An empty result would pass the check above without proving anything, so at least one
        // path has to lie under one of the folders.
        EXPECT_GT(underOne + underTwo, 0) << what;
    }

    // Compares the whole journal with the database as the killed child left it, then checks that
    // the folder's rename reached all tables together.
    void checkAfterKill()
    {
        EXPECT_EQ(value(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM cloud_operations WHERE held = 1 "
                                       "AND status = 'synced';")),
                  QStringLiteral("0"));
        QFile journal(filePath(QStringLiteral("journal")));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        for (const QByteArray &line : journal.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // The piece after the last newline is empty and splits into one part, so it is skipped
            // here.
            if (parts.size() != 2) {
                continue;
            }
            const QString step = QString::fromUtf8(parts[0]);
            const QString id = QString::fromUtf8(parts[1]);
            // Joins status and held flag into one word: a synchronized, released operation reads
            // "synced0", and one still held ends in "1".
            const QString row = value(
                QStringLiteral("SELECT status || held FROM cloud_operations WHERE id = '%1';").arg(id));
            if (step == QLatin1String("enqueued")) {
                // Only the row's existence can be asked for: the save may have moved on since, or
                // have been discarded by the next child because it was still held.
                EXPECT_NE(row, QStringLiteral("<none>")) << qPrintable(id);
            } else if (step == QLatin1String("released")) {
                // A released save must survive the next child's discarding of held ones. The
                // ending "0" also rules out a missing row.
                EXPECT_TRUE(row.endsWith(QLatin1Char('0')) && row != QLatin1String("discarded0"))
                    << qPrintable(id) << qPrintable(row);
            } else if (step == QLatin1String("synced") || step == QLatin1String("resolved")) {
                EXPECT_EQ(row, QStringLiteral("synced0")) << qPrintable(id);
            } else if (step == QLatin1String("conflict")) {
                // "synced0" is right too, since the resolution may have been committed just before
                // the kill stopped its journal line.
                EXPECT_TRUE(row == QLatin1String("conflict0") || row == QLatin1String("synced0"))
                    << qPrintable(id) << qPrintable(row);
            }
        }
        expectWhollyUnderOneFolder(
            QStringLiteral("SELECT remote_path FROM cloud_directory_entries;"), "entries");
        expectWhollyUnderOneFolder(
            QStringLiteral("SELECT remote_path FROM cloud_source_snapshots;"), "cached files");
        // The union with the directory entries ties the operations to the folder name the entries
        // use now. It also keeps the result from being empty when no operation is unresolved.
        expectWhollyUnderOneFolder(QStringLiteral("SELECT remote_path FROM cloud_operations WHERE "
                                                  "status IN ('pending', 'syncing', 'retry', "
                                                  "'conflict') UNION SELECT remote_path FROM "
                                                  "cloud_directory_entries;"),
                                   "unresolved operations");
    }
};

TEST_F(MkCloudOperationStoreCrashParentTest, KilledAtRandomTheStoreKeepsEveryCommittedStep)
{
    MkCloudDirectoryDeltaEntry document;
    document.itemId = kDocumentItem;
    document.parentItemId = kFolderItem;
    document.name = QStringLiteral("a.md");
    document.eTag = QStringLiteral("r");
    m_store->applyDirectoryDelta({folderNamed(QStringLiteral("one")), document}, {},
                                 QStringLiteral("root"), QStringLiteral("w"));
    // The child's saves name this same file, "cache-a", as their local snapshot.
    m_store->saveSourceSnapshot({QStringLiteral("one/a.md"), kDocumentItem, QStringLiteral("a.md"),
                                 writeFile(QStringLiteral("cache-a"), QByteArrayLiteral("a")),
                                 QStringLiteral("r"), false});

    constexpr int kKills = 20;
    // The draw is 0 to 60 lines on top of those already there: with 100 lines and a draw of 25 the
    // kill comes at 125. Two rounds write nine lines, so 60 lines are about 13 rounds.
    for (int run = 0; run < kKills; ++run) {
        // Each child is killed after a random number of its journal lines (none: while it starts),
        // so how much it commits depends on that number, not on how busy the machine is.
        const qsizetype killAfter =
            journalLines() + QRandomGenerator::global()->bounded(0, 61);
        QProcess child;
        mkStartStoreChild(child, QStringLiteral("MkCloudOperationStoreCrashTest.DISABLED_ChildLoops"),
                          m_directory.path(),
                          {{QStringLiteral("MK_OPERATION_STORE_RUN"), QString::number(run)}});
        ASSERT_TRUE(child.waitForStarted(10000));
        const QString ready = filePath(QStringLiteral("ready-%1").arg(run));
        // The wait also ends when the child exits, so an early death fails at the next assertion
        // instead of after the full 30 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ready) || child.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(child.state(), QProcess::Running) << "the child ended on its own";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return journalLines() >= killAfter || child.state() == QProcess::NotRunning; },
            60000));
        ASSERT_EQ(child.state(), QProcess::Running) << "the child ended on its own";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        // Confirms that the kill ended the child, and not a normal return just before it.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        checkAfterKill();
        // Stops at the first bad state, before another child changes the database.
        if (HasFailure()) {
            return;
        }
    }
    // More rows than kills shows that the children got through real work, as a series killed
    // during startup would leave few or none.
    EXPECT_GT(value(QStringLiteral("SELECT count(*) FROM cloud_operations;")).toInt(), kKills);
}

} // namespace
