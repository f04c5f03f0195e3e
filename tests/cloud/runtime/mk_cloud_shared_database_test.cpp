#include "cloud/runtime/mk_cloud_shared_database.h"
#include "foundation/mk_sqlite_database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

// Another process in the middle of a write must make an opener wait, not fail: the first
// statement of an open that runs without a busy timeout fails at once with "database is locked".
TEST(MkCloudSharedDatabaseTest, AnOpenWaitsForAWriterInsteadOfFailing)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("shared.sqlite"));
    MkSqliteDatabase writer(path);
    writer.exec(QStringLiteral("CREATE TABLE t (x INTEGER);"));
    writer.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    writer.exec(QStringLiteral("INSERT INTO t VALUES (1);"));

    std::future<QString> opened = std::async(std::launch::async, [&path] {
        MkSqliteDatabase database = mkCloudOpenSharedDatabase(path);
        MkSqliteStatement mode = database.prepare(QStringLiteral("PRAGMA journal_mode;"));
        return mode.step() ? mode.columnText(0) : QString();
    });
    // Long enough for an opener without a wait to have failed already.
    EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    writer.exec(QStringLiteral("COMMIT;"));

    EXPECT_EQ(opened.get(), QStringLiteral("wal"));
}
