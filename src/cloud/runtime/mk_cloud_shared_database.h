#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"

#include <QString>

#include <chrono>
#include <functional>

// What every SQLite file that several processes of the program share needs: the operation store
// and mailbox of a workspace, and the machine-wide provider coordination file.

// Opens or creates the file with write-ahead logging and a 5,000 ms wait for another
// connection's lock.
MkSqliteDatabase mkCloudOpenSharedDatabase(const QString &path);

// "BEGIN IMMEDIATE;", the body, then "COMMIT;"; any failure rolls back and is raised again.
void mkCloudInImmediateTransaction(MkSqliteDatabase &database, const std::function<void()> &body);
// The same, committing only when the body answers true and rolling back otherwise; gives the
// body's answer.
bool mkCloudInImmediateTransactionIf(MkSqliteDatabase &database, const std::function<bool()> &body);

// Whether the table has the column, found by listing the table's columns. Only the program's
// own fixed names may be passed: they are spliced into the statement.
bool mkCloudTableHasColumn(MkSqliteDatabase &database, const QString &table,
                           const QString &column);
// Adds the column with its definition when the table lacks it.
void mkCloudEnsureColumn(MkSqliteDatabase &database, const QString &table, const QString &column,
                         const QString &definition);

// Stored time text in UTC; MkFormatException when it does not parse.
MkDateTime mkCloudUtcTimeFromText(const QString &text);
// `now` in UTC moved by `duration` (which may be negative).
MkDateTime mkCloudUtcTimeAfter(const MkDateTime &now, std::chrono::microseconds duration);

// The value of a stored status or kind name; MkStateException "Unknown cloud <what> "<code>"."
// for a name of no value, as stored names are read strictly.
template <MkCloudNamedEnum E>
E mkCloudStoredEnum(const QString &code, const char *what)
{
    if (const std::optional<E> value = mkCloudEnumFromCode<E>(code)) {
        return *value;
    }
    throw MkStateException(
        QStringLiteral("Unknown cloud %1 \"%2\".").arg(QString::fromLatin1(what), code));
}
