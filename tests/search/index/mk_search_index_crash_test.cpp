/*
 * Kills a process that keeps rebuilding an index and checks the database it leaves behind. The
 * test starts its own executable again as a child with two environment variables set; the child
 * finds them, opens the index, reports that it is ready and rebuilds until it is killed. After
 * each kill the parent compares the rows present with those of a reference index built without
 * interruption. The next child works on the same database file, so it starts from what the last
 * kill left. A final sync must make the index equal to the reference.
 */
#include "search/index/mk_search_index.h"

#include "bench/support/mk_note_corpus.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_index_schema.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Set in the child process: the database it rebuilds and the workspace it walks.
constexpr const char *kChildDatabaseVariable = "MK_SEARCH_CRASH_DATABASE";
constexpr const char *kChildRootVariable = "MK_SEARCH_CRASH_ROOT";
constexpr const char *kReadyLine = "mk-search-crash-child-ready";
constexpr int kKills = 20;
constexpr qsizetype kNotes = 2000;

[[noreturn]] void rebuildUntilKilled(const QString &databasePath, const QString &root)
{
    std::unique_ptr<SearchIndex> index = SearchIndex::openAtPath(databasePath);
    // Printed after the open, so the parent's delay starts with the rebuilding. Output to a pipe
    // is buffered, and without the flush the parent would go on waiting for this line.
    std::printf("%s\n", kReadyLine);
    std::fflush(stdout);
    for (;;) {
        index->rebuildDirectorySync(root, {});
        std::printf("rebuilt\n");
        std::fflush(stdout);
    }
}

QString firstText(MkSqliteDatabase &database, const QString &sql)
{
    MkSqliteStatement statement = database.prepare(sql);
    return statement.step() ? statement.columnText(0) : QString();
}

// Every note's text, card and todo rows as one text, by path; ids left out.
QHash<QString, QString> noteRows(MkSqliteDatabase &database)
{
    QHash<QString, QString> rows;
    // Column 0 must be the path, which serves as the key; the remaining columns go into the text.
    // The queries sort their rows because the texts are compared as plain strings.
    const auto collect = [&](const QString &sql, const QString &label) {
        MkSqliteStatement statement = database.prepare(sql);
        while (statement.step()) {
            QString &text = rows[statement.columnText(0)];
            text += label;
            for (int column = 1; column < statement.columnCount(); ++column) {
                text += u'|' + statement.columnText(column);
            }
            text += u'\n';
        }
    };
    // The full-text table has no index on its entry id, so its rows are read once and joined
    // here rather than scanned once per entry.
    QHash<qint64, QString> pathsById;
    {
        MkSqliteStatement entries = database.prepare(
            QStringLiteral("SELECT id, path, type, modified_at, size FROM search_entries;"));
        while (entries.step()) {
            const QString path = entries.columnText(1);
            pathsById.insert(entries.columnInt64(0), path);
            rows[path] += QStringLiteral("entry|%1|%2|%3\n")
                              .arg(entries.columnText(2), entries.columnText(3),
                                   entries.columnText(4));
        }
    }
    {
        MkSqliteStatement fts = database.prepare(QStringLiteral(
            "SELECT entry_id, row_kind, block_index, parent_path, entry_name, block_text, "
            "plain_text FROM search_entries_fts ORDER BY entry_id, row_kind, block_index;"));
        while (fts.step()) {
            // A row whose entry is missing is gathered under a key of its own, so it shows up as a
            // difference from the reference instead of being lost.
            QString &text = rows[pathsById.value(fts.columnInt64(0), QStringLiteral("<orphan>"))];
            text += QStringLiteral("text");
            for (int column = 1; column < fts.columnCount(); ++column) {
                text += u'|' + fts.columnText(column);
            }
            text += u'\n';
        }
    }
    collect(QStringLiteral("SELECT file_path, card_id, line_index, front, back, heading, "
                           "due_date, reviewed_at, offset, model, state FROM srs_cards "
                           "ORDER BY file_path, line_index, card_id;"),
            QStringLiteral("card"));
    collect(QStringLiteral("SELECT file_path, line_index, title, details, due_date, "
                           "remind_before_seconds, status FROM todos "
                           "ORDER BY file_path, line_index;"),
            QStringLiteral("todo"));
    return rows;
}

// A rebuild killed at random moments leaves a whole database: every note it holds has exactly
// the rows of an uninterrupted index, and the next full sync completes it.
TEST(SearchIndexCrashTest, ARebuildKilledAtRandomMomentsLeavesAWholeIndex)
{
    // Comes before the setup: the call never returns, so the child makes no workspace and starts
    // no children of its own.
    if (qEnvironmentVariableIsSet(kChildDatabaseVariable)) {
        rebuildUntilKilled(qEnvironmentVariable(kChildDatabaseVariable),
                           qEnvironmentVariable(kChildRootVariable));
    }
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.filePath(QStringLiteral("workspace"));
    ASSERT_TRUE(mkWriteNoteCorpus(mkGenerateNoteCorpus({kNotes, 11}), root));
    QHash<QString, QString> reference;
    {
        const QString referencePath = scratch.filePath(QStringLiteral("reference.sqlite"));
        // The index is a temporary, destroyed at the end of this statement, before the rows are
        // read over a second connection.
        SearchIndex::openAtPath(referencePath)->rebuildDirectorySync(root, {});
        MkSqliteDatabase database(referencePath);
        reference = noteRows(database);
    }
    // Guards the comparisons below against an empty or partial reference. Entries other than notes
    // have keys too, so a complete one is larger than kNotes.
    ASSERT_GT(reference.size(), kNotes);

    const QString databasePath = scratch.filePath(QStringLiteral("notes_fts.sqlite"));
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    // Shown with a failure, so the same delays can be used again; where in a rebuild a kill lands
    // can still vary.
    SCOPED_TRACE(testing::Message() << "random seed " << seed);
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildDatabaseVariable), databasePath);
        environment.insert(QString::fromLatin1(kChildRootVariable), root);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SearchIndexCrashTest.*")});
        ASSERT_TRUE(child.waitForStarted(10'000));
        QByteArray output;
        // Output is gathered because gtest in the child prints lines of its own first, and the
        // ready line may arrive in pieces.
        while (!output.contains(kReadyLine)) {
            ASSERT_TRUE(child.waitForReadyRead(30'000)) << output.toStdString();
            output += child.readAllStandardOutput();
        }
        // Waits 0 to 2499 ms, so a kill can come right after the open or well into the rebuilding.
        QThread::msleep(random.bounded(0, 2500));
        child.kill(); // SIGKILL
        // The child must be gone before the file is opened here, or it could still hold locks and
        // write.
        ASSERT_TRUE(child.waitForFinished(10'000));

        MkSqliteDatabase database(databasePath);
        database.setBusyTimeout(std::chrono::milliseconds(5000));
        EXPECT_EQ(firstText(database, QStringLiteral("PRAGMA integrity_check;")),
                  QStringLiteral("ok"))
            << "kill " << kill;
        // Has the full-text index checked by its own command, in addition to the check of the
        // database file above.
        EXPECT_NO_THROW(database.exec(QStringLiteral(
            "INSERT INTO search_entries_fts(search_entries_fts) VALUES('integrity-check');")))
            << "kill " << kill;
        EXPECT_EQ(firstText(database, QStringLiteral("PRAGMA user_version;")),
                  QString::number(kSearchIndexSchemaVersion));
        const QHash<QString, QString> rows = noteRows(database);
        // Walks the rows found, not the reference, so a note missing after a kill is allowed while
        // a half-written one is not. A path unknown to the reference gets an empty text there and
        // fails as well.
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            EXPECT_EQ(it.value(), reference.value(it.key()))
                << "kill " << kill << ": " << it.key().toStdString();
        }
    }

    std::unique_ptr<SearchIndex> index = SearchIndex::openAtPath(databasePath);
    // Starts from the rows the last kill left and has to add whatever they lack.
    ASSERT_TRUE(index->syncDirectorySync(root, {}));
    index->dispose();
    MkSqliteDatabase database(databasePath);
    // Here a missing note counts as a failure too, unlike in the loop.
    EXPECT_EQ(noteRows(database), reference);
}

} // namespace
