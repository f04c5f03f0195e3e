/*
 * Lets tests look behind an operation store from three sides: through the store's own connection,
 * through a separate connection opened on a database path, and from a child process running the
 * same test binary. The fixture opens a store in a temporary folder, and its SQL helpers go
 * through the probe to that store's connection. The probe also feeds raw rows to the store's
 * private decoders, so a test can alter a row with SQL and then see how it decodes.
 */
#pragma once

#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Reaches the store's connection and its private decoders.
struct MkCloudOperationStoreProbe
{
    static MkSqliteDatabase &database(MkCloudOperationStore &store) { return store.m_database; }

    static QString messageJson(const QVariantMap &message)
    {
        return MkCloudOperationStore::messageJsonText(message);
    }
    static void bindOptional(MkSqliteStatement &statement, int index,
                             const std::optional<QString> &value)
    {
        MkCloudOperationStore::bindOptional(statement, index, value);
    }

    // The table name is pasted into the SQL because SQLite cannot bind identifiers. There is no
    // ORDER BY, so a test that cares which row is decoded should leave just one in the table.
    template <typename Decoded, typename Decoder>
    static Decoded decodeOne(MkCloudOperationStore &store, const QString &table, Decoder decoder)
    {
        MkSqliteStatement row =
            store.m_database.prepare(QStringLiteral("SELECT * FROM %1 LIMIT 1;").arg(table));
        // Throws instead of asserting, because gtest's fatal assertions cannot be used in a
        // function that returns a value.
        if (!row.step()) {
            throw std::runtime_error("no row");
        }
        return decoder(row);
    }

    // A test can pass another source in `from`, as long as it yields the columns the decoder
    // reads.
    static MkCloudPendingContentMutation operation(MkCloudOperationStore &store,
                                                   const QString &from = QStringLiteral(
                                                       "cloud_operations"))
    {
        return decodeOne<MkCloudPendingContentMutation>(store, from,
                                                        &MkCloudOperationStore::operationFromRow);
    }
    static MkCloudPendingItemOperation itemOperation(MkCloudOperationStore &store)
    {
        return decodeOne<MkCloudPendingItemOperation>(store,
                                                      QStringLiteral("cloud_item_operations"),
                                                      &MkCloudOperationStore::itemOperationFromRow);
    }
    static MkCloudPendingReviewEventBatch reviewEventOperation(MkCloudOperationStore &store)
    {
        return decodeOne<MkCloudPendingReviewEventBatch>(
            store, QStringLiteral("cloud_review_event_operations"),
            &MkCloudOperationStore::reviewEventOperationFromRow);
    }
};

// Runs the disabled test `test` of this binary as a child process working in `directory`
// (MK_OPERATION_STORE_DIRECTORY), with further environment values.
inline void mkStartStoreChild(QProcess &child, const QString &test, const QString &directory,
                              const QList<std::pair<QString, QString>> &environment = {})
{
    QProcessEnvironment values = QProcessEnvironment::systemEnvironment();
    values.insert(QStringLiteral("MK_OPERATION_STORE_DIRECTORY"), directory);
    for (const auto &[name, value] : environment) {
        // Inserted after the directory, so an entry with the same name replaces it, as it does an
        // inherited variable.
        values.insert(name, value);
    }
    child.setProcessEnvironment(values);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Returns without waiting, so the caller waits for the child and checks its exit code. The
    // filter alone would not run a test whose name starts with DISABLED_, hence the first flag.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + test});
}

// The first column of a query's first row, read on a connection of its own: "NULL" for null,
// "<none>" without a row.
inline QString mkSqliteFirstValue(const QString &path, const QString &sql)
{
    // Being a second connection, it sees committed data, not a transaction still open in the
    // store. The timeout lets it wait up to five seconds for a lock held elsewhere.
    MkSqliteDatabase database(path);
    database.setBusyTimeout(std::chrono::milliseconds(5000));
    MkSqliteStatement select = database.prepare(sql);
    if (!select.step()) {
        return QStringLiteral("<none>");
    }
    return select.isNull(0) ? QStringLiteral("NULL") : select.columnText(0);
}

// A store in a temporary folder with a manual clock, and raw SQL on its own connection.
class MkCloudOperationStoreTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // m_store.
        ASSERT_TRUE(m_directory.isValid());
        m_store = std::make_unique<MkCloudOperationStore>(m_clock);
        m_store->open(databasePath());
    }

    QString databasePath() const { return m_directory.filePath(QStringLiteral("operations.sqlite")); }
    QString filePath(const QString &name) const { return m_directory.filePath(name); }

    // A file of `bytes` bytes in the temporary folder.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // Opening for writing empties an existing file of that name. The QFile closes on return,
        // so the bytes are written out before the caller uses the path.
        QFile file(filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    MkSqliteDatabase &database() { return MkCloudOperationStoreProbe::database(*m_store); }
    void exec(const QString &sql) { database().exec(sql); }
    // The first column of every row of a query, as text ("NULL" for null).
    QStringList column(const QString &sql)
    {
        QStringList values;
        MkSqliteStatement select = database().prepare(sql);
        while (select.step()) {
            values.append(select.isNull(0) ? QStringLiteral("NULL") : select.columnText(0));
        }
        return values;
    }
    QString value(const QString &sql)
    {
        // Steps through all rows and keeps the first, so a query whose order matters needs its own
        // ORDER BY.
        const QStringList values = column(sql);
        return values.isEmpty() ? QStringLiteral("<none>") : values.first();
    }

    static MkDateTime at(int second, int millisecond = 0)
    {
        // `second` is a field of the time, not an offset, so keep it within 0 to 59: at(5, 250) is
        // 12:00:05.250 UTC.
        return *MkDateTime::utc(2025, 3, 1, 12, 0, second, millisecond);
    }
    static QString atText(int second) { return mkCloudUtcText(at(second)); }

    // Members are destroyed in reverse order: the store goes first, then the clock it was built
    // with, then the folder holding its database.
    QTemporaryDir m_directory;
    MkManualClock m_clock {at(0)};
    std::unique_ptr<MkCloudOperationStore> m_store;
};
