/*
 * Exercises the SQLite wrapper on real files in a temporary folder that belongs to one test.
 * Values go in through exec or through a prepared statement whose parameters are counted from 1,
 * and come back through step and column getters counted from 0. Where locks, interrupts or
 * concurrent commits matter, a test opens a second connection to the same file or starts a thread.
 * Two tests pin down SQLite's own full-text, upsert, JSON and LIKE behaviour, and the last two
 * cover cancelled connections and leased statements. Failures arrive as MkSqliteException with
 * SQLite's result codes.
 */
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_exception.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The values of SQLITE_BUSY and SQLITE_INTERRUPT.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteInterrupt = 9;

class SqliteTest : public testing::Test
{
protected:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    // Returns the first column of the first row. The placeholder keeps a missing row apart from an
    // empty text. The statement is local, so it is gone before the caller's next use of the
    // connection.
    static QString text(MkSqliteDatabase &database, const QString &sql)
    {
        MkSqliteStatement statement = database.prepare(sql);
        return statement.step() ? statement.columnText(0) : QStringLiteral("<no row>");
    }

    // Here a result without a row fails the test, which suits the count queries it is used for.
    static std::int64_t integer(MkSqliteDatabase &database, const QString &sql)
    {
        MkSqliteStatement statement = database.prepare(sql);
        EXPECT_TRUE(statement.step());
        return statement.columnInt64(0);
    }

private:
    // Lives as long as the fixture and so outlasts the databases that a test body declares; the
    // folder is removed after they are gone.
    QTemporaryDir m_folder;
};

TEST_F(SqliteTest, BoundValuesRoundTripAndNeverBecomeStatementText)
{
    MkSqliteDatabase database(path("a.db"));
    database.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n)");
    MkSqliteStatement insert = database.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)");
    // Spliced into the SQL, this text would close the literal and drop the table. Bound as a
    // parameter it is plain data, and its last character lies outside the basic plane, so it also
    // checks surrogate pairs.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; -- \u00e9\u4e2d\U0001F600");
    // The smallest 64-bit value would be damaged by a detour through int or double.
    insert.bindInt64(1, std::numeric_limits<std::int64_t>::min());
    insert.bindDouble(2, 2.5);
    insert.bindText(3, hostile);
    // The length is given because the bytes begin with a null, where a C string would end.
    insert.bindBlob(4, QByteArray("\0\1\2", 3));
    insert.bindNull(5);
    insert.run();
    EXPECT_EQ(database.changes(), 1);
    EXPECT_EQ(database.lastInsertRowId(), 1);

    MkSqliteStatement select = database.prepare("SELECT i, r, s, b, n FROM t");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnType(0), MkSqliteColumnType::integer);
    EXPECT_EQ(select.columnInt64(0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(select.columnType(1), MkSqliteColumnType::real);
    EXPECT_EQ(select.columnDouble(1), 2.5);
    EXPECT_EQ(select.columnType(2), MkSqliteColumnType::text);
    EXPECT_EQ(select.columnText(2), hostile);
    EXPECT_EQ(select.columnBlob(3), QByteArray("\0\1\2", 3));
    EXPECT_TRUE(select.isNull(4));
    EXPECT_FALSE(select.step());
}

TEST_F(SqliteTest, NullStringBindsAsEmptyTextAndResetClearsBindings)
{
    MkSqliteDatabase database(path("a.db"));
    MkSqliteStatement statement = database.prepare("SELECT typeof(?1), length(?1)");
    // A null QString is still text of length 0. SQL NULL has to be asked for with bindNull.
    statement.bindText(1, QString());
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnText(0), QStringLiteral("text"));
    EXPECT_EQ(statement.columnInt64(1), 0);
    // sqlite3_reset alone keeps the bindings. The wrapper clears them as well, so the second run
    // sees NULL where the empty text was, and a forgotten bind cannot reuse an old value.
    statement.reset();
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnText(0), QStringLiteral("null"));
}

TEST_F(SqliteTest, Utf8ColumnsAreTheStoredBytes)
{
    MkSqliteDatabase database(path("a.db"));
    MkSqliteStatement statement = database.prepare("SELECT ?1, NULL, 7");
    statement.bindText(1, QStringLiteral("f\u00fcr"));
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnUtf8(0), QByteArrayView("f\xc3\xbcr"));
    // A NULL column reads as empty, so isNull is needed to tell it from an empty text. The integer
    // 7 in the next column is converted to its text form.
    EXPECT_TRUE(statement.columnUtf8(1).isEmpty());
    EXPECT_EQ(statement.columnUtf8(2), QByteArrayView("7"));
}

TEST_F(SqliteTest, NamedParametersAreFound)
{
    MkSqliteDatabase database(path("a.db"));
    MkSqliteStatement statement = database.prepare("SELECT :first || :second");
    // Named parameters are numbered from 1 in the order they appear, which leaves 0 free to mean
    // that the name is unknown.
    EXPECT_EQ(statement.parameterIndex(":second"), 2);
    EXPECT_EQ(statement.parameterIndex(":missing"), 0);
    statement.bindText(statement.parameterIndex(":first"), "a");
    statement.bindText(statement.parameterIndex(":second"), "b");
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnText(0), QStringLiteral("ab"));
}

TEST_F(SqliteTest, SelectAllNamesTheTablesColumns)
{
    MkSqliteDatabase database(path("a.db"));
    database.exec("CREATE TABLE t (card_id TEXT, \"r\u00e9sum\u00e9\" INTEGER)");
    MkSqliteStatement statement = database.prepare("SELECT * FROM t");
    // The names come from the prepared statement itself: nothing has been stepped and the table is
    // empty.
    ASSERT_EQ(statement.columnCount(), 2);
    EXPECT_EQ(statement.columnName(0), QStringLiteral("card_id"));
    EXPECT_EQ(statement.columnName(1), QStringLiteral("r\u00e9sum\u00e9"));
}

TEST_F(SqliteTest, ErrorsCarryTheLibrarysMessageAndCodes)
{
    MkSqliteDatabase database(path("a.db"));
    database.exec("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    try {
        // The column is looked up while the statement is prepared, so the error comes before any
        // run. Code 1 is SQLITE_ERROR.
        database.prepare("SELECT nothing FROM t");
        FAIL() << "prepared a statement over a missing column";
    } catch (const MkSqliteException &error) {
        EXPECT_EQ(error.primaryCode(), 1);
        EXPECT_TRUE(error.message().contains(QStringLiteral("nothing"))) << error.what();
    }
    database.exec("INSERT INTO t VALUES (1)");
    // Preparing succeeds, since the duplicate key is found only when the row is written.
    MkSqliteStatement duplicate = database.prepare("INSERT INTO t VALUES (1)");
    try {
        duplicate.run();
        FAIL() << "inserted a duplicate key";
    } catch (const MkSqliteException &error) {
        EXPECT_EQ(error.primaryCode(), 19);                    // SQLITE_CONSTRAINT
        // An extended code keeps the primary code in its low byte: 19 + 6 * 256 = 1555, and 1555 &
        // 0xff is 19 again.
        EXPECT_EQ(error.extendedCode(), 19 | (6 << 8));        // ..._PRIMARYKEY
    }
}

TEST_F(SqliteTest, ReadOnlyConnectionRefusesWritesAndMissingFiles)
{
    { MkSqliteDatabase(path("a.db")).exec("CREATE TABLE t (x)"); }
    // The file was created in the block above, whose connection has ended. Read-only mode does not
    // create files, so the missing one already throws in the constructor.
    MkSqliteDatabase readOnly(path("a.db"), MkSqliteDatabase::OpenMode::readOnly);
    EXPECT_THROW(readOnly.exec("INSERT INTO t VALUES (1)"), MkSqliteException);
    EXPECT_THROW(MkSqliteDatabase(path("missing.db"), MkSqliteDatabase::OpenMode::readOnly),
                 MkSqliteException);
}

TEST_F(SqliteTest, ClosedConnectionRefusesWork)
{
    MkSqliteDatabase database(path("a.db"));
    database.close();
    // Closing twice is allowed and changes nothing.
    database.close();
    EXPECT_FALSE(database.isOpen());
    EXPECT_THROW(database.exec("SELECT 1"), MkSqliteException);
    database.interrupt(); // nothing to stop, no crash
}

TEST_F(SqliteTest, WriteLockOfAnotherConnectionIsBusy)
{
    MkSqliteDatabase first(path("a.db"));
    first.exec("CREATE TABLE t (x)");
    MkSqliteDatabase second(path("a.db"));
    // IMMEDIATE takes the write lock at once instead of at the first write, and the open
    // transaction holds it until COMMIT.
    first.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)");
    try {
        second.exec("INSERT INTO t VALUES (2)");
        FAIL() << "wrote past another connection's lock";
    } catch (const MkSqliteException &error) {
        EXPECT_EQ(error.primaryCode(), kSqliteBusy);
    }
    first.exec("COMMIT");
    // The same statement succeeds once the lock is free, so the busy error left the second
    // connection usable.
    second.exec("INSERT INTO t VALUES (2)");
    EXPECT_EQ(integer(second, "SELECT count(*) FROM t"), 2);
}

TEST_F(SqliteTest, AWaitForAnotherConnectionsLockEndsWhenItIsFreedOrFailsAfterTheTimeout)
{
    using namespace std::chrono_literals;
    MkSqliteDatabase holder(path("a.db"));
    holder.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x)");
    MkSqliteDatabase waiter(path("a.db"));

    waiter.setBusyTimeout(200ms);
    holder.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)");
    const auto start = std::chrono::steady_clock::now();
    try {
        waiter.exec("INSERT INTO t VALUES (2)");
        FAIL() << "wrote past another connection's lock";
    } catch (const MkSqliteException &error) {
        EXPECT_EQ(error.primaryCode(), kSqliteBusy);
    }
    // Shows that the error came after the full wait and not on the first attempt. No upper bound
    // is checked, as a loaded machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    // Freed while the waiter waits: its write goes in after the holder's.
    waiter.setBusyTimeout(60s);
    // The holder's connection is used by this thread alone until the join, while the main thread
    // works on the waiter.
    std::thread committer([&] {
        std::this_thread::sleep_for(100ms);
        holder.exec("COMMIT");
    });
    // Blocks for about 100 ms until the commit, far below the 60 s timeout.
    EXPECT_NO_THROW(waiter.exec("INSERT INTO t VALUES (2)"));
    committer.join();
    EXPECT_EQ(text(waiter, "SELECT group_concat(x) FROM t"), QStringLiteral("1,2"));

    // With a timeout of zero the busy error comes without waiting.
    waiter.setBusyTimeout(0ms);
    holder.exec("BEGIN IMMEDIATE");
    EXPECT_THROW(waiter.exec("INSERT INTO t VALUES (3)"), MkSqliteException);
    holder.exec("COMMIT");
}

TEST_F(SqliteTest, InterruptFromAnotherThreadStopsTheStatementAndRollsBack)
{
    MkSqliteDatabase database(path("a.db"));
    database.exec("CREATE TABLE t (x)");
    database.exec("BEGIN");
    database.exec("INSERT INTO t VALUES (1)");
    // Prepared before the interrupts start: one that lands while a statement is still parsed
    // fails only that statement and leaves the transaction open.
    MkSqliteStatement endless =
        database.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                         "INSERT INTO t SELECT i FROM n LIMIT 1000000000000");
    // An interrupt stops only statements that are running at that moment. A single call made
    // before run() had begun would be lost, so the thread repeats it every 5 ms.
    std::atomic<bool> done = false;
    std::thread interrupter([&] {
        while (!done.load()) {
            database.interrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Stays 0 if the statement ends without an exception, which then fails the comparison with
    // kSqliteInterrupt.
    int code = 0;
    try {
        // Runs for minutes unless stopped.
        endless.run();
    } catch (const MkSqliteException &error) {
        code = error.primaryCode();
    }
    // Set before the join, or the thread would loop forever. The join in turn comes before the
    // next statements, which an interrupt could otherwise hit.
    done = true;
    interrupter.join();
    EXPECT_EQ(code, kSqliteInterrupt);
    // An interrupted statement inside a transaction rolls the whole transaction back: there is
    // nothing left to commit, and the row inserted before it is gone.
    EXPECT_THROW(database.exec("COMMIT"), MkSqliteException);
    EXPECT_EQ(integer(database, "SELECT count(*) FROM t"), 0);
}

TEST_F(SqliteTest, BackupDuringCommitsIsConsistent)
{
    MkSqliteDatabase database(path("a.db"));
    database.exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x TEXT)");
    std::atomic<bool> done = false;
    // The writer has a connection of its own, so its commits compete with the backup as those of
    // another process would.
    std::thread writer([&] {
        MkSqliteDatabase other(path("a.db"));
        // Waits for a lock instead of throwing: an exception that left the thread function would
        // end the whole process.
        other.setBusyTimeout(std::chrono::seconds(5));
        MkSqliteStatement insert = other.prepare("INSERT INTO t VALUES (?1)");
        for (int row = 0; row < 2000 && !done.load(); ++row) {
            // Rows of 200 characters make the file grow over many pages during the copy. The
            // letter repeats after 26 rows, so row 27 is filled with 'b'.
            insert.bindText(1, QString(200, QChar(u'a' + row % 26)));
            insert.run();
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            insert.reset();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // How many rows the copy holds depends on timing. What counts is that it passes SQLite's
    // integrity check.
    database.backupTo(path("copy.db"));
    done = true;
    writer.join();
    MkSqliteDatabase copy(path("copy.db"), MkSqliteDatabase::OpenMode::readOnly);
    EXPECT_EQ(text(copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_GE(integer(copy, "SELECT count(*) FROM t"), 0);
}

// Behaviour of the linked SQLite that the search index relies on; a build that differs fails
// here rather than in the field.
TEST_F(SqliteTest, FullTextSearchBehavesAsTheIndexExpects)
{
    MkSqliteDatabase database(path("a.db"));
    // An UNINDEXED column is stored and returned but cannot be searched.
    database.exec("CREATE VIRTUAL TABLE docs USING fts5(path, title, body, tag UNINDEXED)");
    MkSqliteStatement insert = database.prepare("INSERT INTO docs VALUES (?1, ?2, ?3, ?4)");
    const QList<QStringList> rows{
        {"Projects/2024/plan.md", "Plan", "café budget budget budget", "keep"},
        {"notes/mail.md", "Mail", "send the e-mail later", "keep"},
        {"notes/other.md", "Other", "budget once and more words here to dilute it", "keep"},
    };
    for (const QStringList &row : rows) {
        for (int column = 0; column < 4; ++column) {
            insert.bindText(column + 1, row[column]);
        }
        insert.run();
        insert.reset();
    }
    struct Case
    {
        const char *query;
        QStringList paths;
    };
    // The default tokenizer strips accents, so "cafe" finds "café", and it splits at punctuation:
    // "e-mail" is stored as "e" and "mail", which "email" does not match. "projects_2024" is split
    // the same way into two neighbouring words and finds "Projects/2024", while "projects2024"
    // stays one word. "budget" stands in two bodies but in no title, so the title filter finds
    // nothing.
    const QList<Case> cases{
        {"cafe", {"Projects/2024/plan.md"}},
        {"{title}:(pla*)", {"Projects/2024/plan.md"}},
        {"{title}:(budget)", {}},
        {"{tag}:(keep)", {}},
        {"projects_2024", {"Projects/2024/plan.md"}},
        {"projects2024", {}},
        {"email", {}},
        {"budget", {"Projects/2024/plan.md", "notes/other.md"}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.query);
        QStringList found;
        try {
            // bm25 gives better matches lower numbers, so ascending order puts the best first:
            // three hits in a short body come before one hit in a longer one.
            MkSqliteStatement query = database.prepare(
                "SELECT path FROM docs WHERE docs MATCH ?1 ORDER BY bm25(docs)");
            query.bindText(1, QString::fromUtf8(testCase.query));
            while (query.step()) {
                found.append(query.columnText(0));
            }
        } catch (const MkSqliteException &error) {
            // A filter on an unindexed column is refused; it never matches.
            EXPECT_TRUE(testCase.paths.isEmpty()) << error.what();
        }
        // Compared after the try block, so a refused query and one without matches both have to
        // leave the list empty.
        EXPECT_EQ(found, testCase.paths);
    }
    // Column 2 is the body. Without a MATCH there is nothing to put in brackets, and its five
    // words fit the limit of eight, so the text comes back without an ellipsis.
    MkSqliteStatement snippet = database.prepare(
        "SELECT snippet(docs, 2, '[', ']', '…', 8) FROM docs WHERE path = ?1");
    snippet.bindText(1, "notes/mail.md");
    ASSERT_TRUE(snippet.step());
    EXPECT_EQ(snippet.columnText(0), QStringLiteral("send the e-mail later"));
}

TEST_F(SqliteTest, StatementFormsTheIndexUsesWork)
{
    MkSqliteDatabase database(path("a.db"));
    database.exec("CREATE TABLE e (id TEXT, at TEXT, v INTEGER, PRIMARY KEY (id, at));"
                  "CREATE TABLE k (id TEXT)");
    MkSqliteStatement upsert = database.prepare(
        "INSERT INTO e VALUES (?1, ?2, ?3) ON CONFLICT(id, at) DO UPDATE SET v = excluded.v");
    // The second pass meets the existing key (a, t) and updates it. `excluded.v` is the value that
    // could not be inserted, so one row with v = 2 remains and the text reads "1:2".
    for (int value : {1, 2}) {
        upsert.bindText(1, "a");
        upsert.bindText(2, "t");
        upsert.bindInt64(3, value);
        upsert.run();
        upsert.reset();
    }
    EXPECT_EQ(text(database, "SELECT count(*) || ':' || max(v) FROM e"), QStringLiteral("1:2"));

    database.exec("INSERT INTO e VALUES ('b', 't', 1); INSERT INTO k VALUES ('a')");
    // The alias lets the inner query refer to the row being deleted. 'b' has no partner in k and
    // goes; 'a' stays.
    database.exec("DELETE FROM e AS x WHERE NOT EXISTS (SELECT 1 FROM k WHERE k.id = x.id)");
    EXPECT_EQ(text(database, "SELECT group_concat(id) FROM e"), QStringLiteral("a"));

    MkSqliteStatement each = database.prepare("SELECT group_concat(value, '|') FROM json_each(?1)");
    each.bindText(1, "[\"x\",\"y\"]");
    ASSERT_TRUE(each.step());
    EXPECT_EQ(each.columnText(0), QStringLiteral("x|y"));

    // An unescaped underscore matches any one character, so "axb/x" would match as well. With the
    // escape only a real underscore does.
    MkSqliteStatement like = database.prepare("SELECT ?1 LIKE 'a\\_b/%' ESCAPE '\\'");
    for (const auto &[value, matches] : {std::pair{"axb/x", 0}, std::pair{"a_b/x", 1}}) {
        like.bindText(1, value);
        ASSERT_TRUE(like.step());
        EXPECT_EQ(like.columnInt64(0), matches) << value;
        like.reset();
    }
}

TEST_F(SqliteTest, ACancelledConnectionRollsBackAndBeginsNothingElse)
{
    MkSqliteDatabase database(path(QStringLiteral("cancel.sqlite")));
    database.exec(QStringLiteral("CREATE TABLE t (v INTEGER);"));
    database.exec(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));
    // Called with a transaction open and its row not yet committed. Unlike an interrupt, a cancel
    // also applies to statements that start later.
    database.cancel();
    EXPECT_TRUE(database.isCancelled());
    // Gives 0 when the statement went through, which is how ROLLBACK is recognised below.
    const auto primaryCodeOf = [&database](const QString &sql) {
        try {
            database.exec(sql);
        } catch (const MkSqliteException &error) {
            return error.primaryCode();
        }
        return 0;
    };
    EXPECT_EQ(primaryCodeOf(QStringLiteral("COMMIT;")), kSqliteInterrupt);
    EXPECT_EQ(primaryCodeOf(QStringLiteral("BEGIN IMMEDIATE;")), kSqliteInterrupt);
    EXPECT_THROW(database.prepare(QStringLiteral("SELECT 1;")), MkSqliteException);
    // ROLLBACK is let through so that the open transaction can still be ended.
    EXPECT_EQ(primaryCodeOf(QStringLiteral("ROLLBACK;")), 0);
    database.close();

    // A fresh connection sees what reached the file, and the refused COMMIT must have left no row
    // there.
    MkSqliteDatabase reopened(path(QStringLiteral("cancel.sqlite")));
    EXPECT_EQ(integer(reopened, QStringLiteral("SELECT COUNT(*) FROM t;")), 0);
}

} // namespace

TEST_F(SqliteTest, AKeptStatementIsPreparedOnceAndResetWhenItsLeaseEnds)
{
    MkSqliteDatabase database(path("kept.db"));
    database.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    const QString select = QStringLiteral("SELECT x FROM t WHERE x >= ?1 ORDER BY x");
    {
        MkSqliteStatementLease first = database.prepareKept(select);
        // The rows 2 and 3 qualify, but only the first is read, so the statement is still in the
        // middle of its result when the lease ends.
        first->bindInt64(1, 2);
        ASSERT_TRUE(first->step());
        EXPECT_EQ(first->columnInt64(0), 2);
    }
    // The read stopped at a row; its lease's end let go of the file, so another connection
    // can write at once.
    MkSqliteDatabase other(path("kept.db"));
    EXPECT_NO_THROW(other.exec("INSERT INTO t VALUES (4);"));
    {
        // The same statement again, from its first row, its binding cleared (NULL matches none).
        MkSqliteStatementLease again = database.prepareKept(select);
        EXPECT_FALSE(again->step());
    }
    {
        // A use of the text inside another one gets a statement of its own.
        MkSqliteStatementLease outer = database.prepareKept(select);
        outer->bindInt64(1, 0);
        QList<std::int64_t> seen;
        // The limit of 10 ends the loop if the inner lease ever shared the outer statement: its
        // bind and reset would restart the outer read again and again.
        while (seen.size() < 10 && outer->step()) {
            seen.append(outer->columnInt64(0));
            MkSqliteStatementLease inner = database.prepareKept(select);
            inner->bindInt64(1, 3);
            ASSERT_TRUE(inner->step());
            EXPECT_EQ(inner->columnInt64(0), 3);
        }
        // The 4 was written by the other connection. The outer read passes each row once,
        // undisturbed by the inner ones.
        EXPECT_EQ(seen, (QList<std::int64_t>{1, 2, 3, 4}));
    }
    database.close();
    // A text that was kept before is refused as well: no kept statement can be leased from a
    // closed connection.
    EXPECT_THROW(database.prepareKept(select), MkSqliteException);
}
