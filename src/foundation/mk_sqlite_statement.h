#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

enum class MkSqliteColumnType
{
    integer,
    real,
    text,
    blob,
    null,
};

// One prepared statement of a connection; finalised when destroyed. Parameters are numbered
// from 1 as in SQL ("?1"), columns from 0. Values always go in through the bind calls: the
// statement text holds only the program's own names and numbers.
class MkSqliteStatement
{
public:
    MkSqliteStatement() = default;
    MkSqliteStatement(sqlite3 *connection, sqlite3_stmt *statement);
    ~MkSqliteStatement();

    MkSqliteStatement(MkSqliteStatement &&other) noexcept;
    MkSqliteStatement &operator=(MkSqliteStatement &&other) noexcept;
    MkSqliteStatement(const MkSqliteStatement &) = delete;
    MkSqliteStatement &operator=(const MkSqliteStatement &) = delete;

    void bindNull(int index);
    void bindInt64(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, const QString &value);
    void bindBlob(int index, const QByteArray &value);
    // The number of a named parameter (":name", "@name", "$name"), or 0 when there is none.
    int parameterIndex(const char *name) const;

    // Runs to the next row: true when a row is ready, false when the statement is done.
    bool step();
    // Steps until done, for statements that give no rows.
    void run();
    // Back to before the first step; bindings are cleared too.
    void reset();

    int columnCount() const;
    // The name of a result column as the statement gives it ("SELECT *" gives the table's).
    QString columnName(int column) const;
    MkSqliteColumnType columnType(int column) const;
    bool isNull(int column) const { return columnType(column) == MkSqliteColumnType::null; }
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    // The column's text as SQLite stores it (UTF-8), without a copy; valid until the next step,
    // reset or column call on this column.
    QByteArrayView columnUtf8(int column) const;
    QByteArray columnBlob(int column) const;

private:
    void check(int resultCode) const;

    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};
