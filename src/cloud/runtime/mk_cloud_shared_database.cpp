/*
 * Opens SQLite connections for files shared between processes, and supplies the transaction,
 * schema and time helpers used on them. The conditional transaction runs through the plain one, so
 * both take the write lock up front and share one commit and rollback path. Adding a column relies
 * on the column lookup.
 */
#include "cloud/runtime/mk_cloud_shared_database.h"

#include "foundation/mk_exceptions.h"

MkSqliteDatabase mkCloudOpenSharedDatabase(const QString &path)
{
    MkSqliteDatabase database(path);
    // The wait comes first: switching to WAL takes a lock, and without a busy timeout an opener
    // fails at once with "database is locked" while another process writes.
    database.setBusyTimeout(std::chrono::milliseconds(5000));
    database.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
    return database;
}

void mkCloudInImmediateTransaction(MkSqliteDatabase &database, const std::function<void()> &body)
{
    // Taking the write lock before the body runs keeps other writers from changing what it reads
    // before it writes. SQLite does not nest BEGIN, so the connection must have no transaction
    // open.
    database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    mkCommitOrRollBack(database, body);
}

namespace {

// Thrown to turn a false answer into a rollback; it is caught below, while real failures pass on
// to the caller.
struct MkCloudDeclinedTransaction
{
};

} // namespace

bool mkCloudInImmediateTransactionIf(MkSqliteDatabase &database, const std::function<bool()> &body)
{
    try {
        mkCloudInImmediateTransaction(database, [&] {
            if (!body()) {
                throw MkCloudDeclinedTransaction {};
            }
        });
    } catch (const MkCloudDeclinedTransaction &) {
        return false;
    }
    return true;
}

bool mkCloudTableHasColumn(MkSqliteDatabase &database, const QString &table, const QString &column)
{
    // A missing table yields no rows, so the answer is false.
    MkSqliteStatement info = database.prepare(QStringLiteral("PRAGMA table_info(%1);").arg(table));
    int nameColumn = -1;
    for (int index = 0; index < info.columnCount(); ++index) {
        if (info.columnName(index) == QLatin1String("name")) {
            nameColumn = index;
        }
    }
    while (info.step()) {
        // Case-sensitive, unlike SQLite's own column names, so pass the declared spelling.
        if (info.columnText(nameColumn) == column) {
            return true;
        }
    }
    return false;
}

void mkCloudEnsureColumn(MkSqliteDatabase &database, const QString &table, const QString &column,
                         const QString &definition)
{
    if (!mkCloudTableHasColumn(database, table, column)) {
        database.exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(table, column, definition));
    }
}

MkDateTime mkCloudUtcTimeFromText(const QString &text)
{
    const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(text);
    if (!parsed) {
        throw MkFormatException(QStringLiteral("Invalid stored time \"%1\".").arg(text));
    }
    return parsed->toUtc();
}

MkDateTime mkCloudUtcTimeAfter(const MkDateTime &now, std::chrono::microseconds duration)
{
    // For example, 12:00:00 UTC and 30 seconds add 30,000,000 microseconds, giving 12:00:30.
    return now.toUtc().addMicroseconds(duration.count());
}
