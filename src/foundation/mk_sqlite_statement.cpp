/*
 * Wraps one prepared SQLite statement so that failed binds and steps surface as MkSqliteException
 * and the handle is finalised by a single owner. Bind calls send their result code through check,
 * step tells a row from the end, and the column calls read the row that step stopped at. After
 * stepping, a statement must be reset before new values are bound, because SQLite refuses a bind
 * on a statement that has been stepped and not reset.
 */
#include "foundation/mk_sqlite_statement.h"

#include "foundation/mk_sqlite_exception.h"

#include <sqlite3.h>

#include <utility>

namespace {

[[noreturn]] void throwStatementError(sqlite3 *connection, int resultCode)
{
    // The extended code is kept only when its low byte agrees with the result: 517 & 0xFF is 5, so
    // a result of 5 is reported as 517. Without a connection the plain result is all there is.
    const int extended = connection ? sqlite3_extended_errcode(connection) : resultCode;
    // The connection's code belongs to its last call; a code of its own (misuse) wins.
    const int code = (extended & 0xFF) == (resultCode & 0xFF) ? extended : resultCode;
    const char *message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(resultCode);
    // fromUtf8 copies the text, which SQLite owns and may overwrite on the connection's next call.
    throw MkSqliteException(QString::fromUtf8(message), code);
}

} // namespace

MkSqliteStatement::MkSqliteStatement(sqlite3 *connection, sqlite3_stmt *statement)
    : m_connection(connection), m_statement(statement)
{
}

MkSqliteStatement::~MkSqliteStatement()
{
    // Finalising a null handle does nothing, so default-built and moved-from objects can be
    // destroyed like the rest.
    sqlite3_finalize(m_statement);
}

// The source is left null, so that two objects never finalise the same handle.
MkSqliteStatement::MkSqliteStatement(MkSqliteStatement &&other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr))
{
}

MkSqliteStatement &MkSqliteStatement::operator=(MkSqliteStatement &&other) noexcept
{
    // Without this test a self-move would finalise the handle and then keep the dangling pointer.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

// Accepts SQLITE_OK alone. SQLITE_ROW and SQLITE_DONE would throw here, which is why step sorts
// out its own results.
void MkSqliteStatement::check(int resultCode) const
{
    if (resultCode != SQLITE_OK) {
        throwStatementError(m_connection, resultCode);
    }
}

void MkSqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index));
}

void MkSqliteStatement::bindInt64(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
}

void MkSqliteStatement::bindDouble(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value));
}

void MkSqliteStatement::bindText(int index, const QString &value)
{
    // A null QString is still text: bind the empty string, never NULL.
    static const char16_t empty[] = u"";
    // SQLite binds NULL when it is given a null pointer, hence the static empty buffer.
    const void *characters = value.isNull() ? static_cast<const void *>(empty) : value.utf16();
    // The length is in bytes, so "abc" passes 6. SQLITE_TRANSIENT makes SQLite copy the
    // characters, so the string may go away right after the call.
    check(sqlite3_bind_text16(m_statement, index, characters,
                              int(value.size() * qsizetype(sizeof(char16_t))), SQLITE_TRANSIENT));
}

void MkSqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // SQLite copies the bytes here too; the caller need not keep the array alive until the step.
    check(sqlite3_bind_blob64(m_statement, index, value.constData(), sqlite3_uint64(value.size()),
                              SQLITE_TRANSIENT));
}

int MkSqliteStatement::parameterIndex(const char *name) const
{
    return sqlite3_bind_parameter_index(m_statement, name);
}

bool MkSqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // The statement keeps its failure until reset; reset so it can be run again.
    sqlite3_reset(m_statement);
    // Throws the code saved from the step, not the one the reset returned.
    throwStatementError(m_connection, result);
}

void MkSqliteStatement::run()
{
    // Any rows are passed over unread. The statement ends up stepped, with its bindings in place,
    // so call reset before binding again.
    while (step()) {
    }
}

void MkSqliteStatement::reset()
{
    // sqlite3_reset alone keeps the bound values; clearing them makes a parameter that is not
    // bound again read as NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int MkSqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString MkSqliteStatement::columnName(int column) const
{
    const auto *name = static_cast<const char16_t *>(sqlite3_column_name16(m_statement, column));
    return name ? QString::fromUtf16(name) : QString();
}

MkSqliteColumnType MkSqliteStatement::columnType(int column) const
{
    // Ask for the type before a read that converts the value, such as columnText on a number:
    // SQLite leaves the type undefined after a conversion.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return MkSqliteColumnType::integer;
    case SQLITE_FLOAT:
        return MkSqliteColumnType::real;
    case SQLITE_TEXT:
        return MkSqliteColumnType::text;
    case SQLITE_BLOB:
        return MkSqliteColumnType::blob;
    default:
        return MkSqliteColumnType::null;
    }
}

std::int64_t MkSqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double MkSqliteStatement::columnDouble(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString MkSqliteStatement::columnText(int column) const
{
    // The text call comes first because it may convert the value to UTF-16, and the byte count
    // must describe that form: 10 bytes are 5 units. SQL NULL gives a null QString.
    const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(m_statement, column));
    const int bytes = sqlite3_column_bytes16(m_statement, column);
    return text ? QString::fromUtf16(text, bytes / qsizetype(sizeof(char16_t))) : QString();
}

QByteArrayView MkSqliteStatement::columnUtf8(int column) const
{
    // Same order as in columnText: the conversion to UTF-8 first, then its length.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int bytes = sqlite3_column_bytes(m_statement, column);
    return text ? QByteArrayView(text, bytes) : QByteArrayView();
}

QByteArray MkSqliteStatement::columnBlob(int column) const
{
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as an empty array; isNull tells them apart.
    const void *data = sqlite3_column_blob(m_statement, column);
    const int bytes = sqlite3_column_bytes(m_statement, column);
    return data ? QByteArray(static_cast<const char *>(data), bytes) : QByteArray();
}
