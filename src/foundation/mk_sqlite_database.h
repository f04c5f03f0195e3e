#pragma once

#include "foundation/mk_sqlite_statement.h"

#include <QString>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

// A statement kept prepared by its connection, lent out for one use: when the lease ends the
// statement is reset and its bindings cleared, so that a read that stopped at a row holds no
// snapshot or lock afterwards.
class MkSqliteStatementLease
{
public:
    MkSqliteStatementLease(MkSqliteStatement &kept, bool &busy);
    explicit MkSqliteStatementLease(MkSqliteStatement own);
    ~MkSqliteStatementLease();

    MkSqliteStatementLease(const MkSqliteStatementLease &) = delete;
    MkSqliteStatementLease &operator=(const MkSqliteStatementLease &) = delete;

    MkSqliteStatement &operator*() { return *m_statement; }
    MkSqliteStatement *operator->() { return m_statement; }

private:
    std::optional<MkSqliteStatement> m_own;
    MkSqliteStatement *m_statement = nullptr;
    bool *m_busy = nullptr;
};

// One SQLite connection. A connection belongs to the thread that uses it; only `interrupt` may
// be called from another thread, while the connection is open.
class MkSqliteDatabase
{
public:
    enum class OpenMode
    {
        readWriteCreate,
        readOnly,
    };

    MkSqliteDatabase() = default;
    // Opens or creates the file; throws MkSqliteException when it cannot.
    explicit MkSqliteDatabase(const QString &path, OpenMode mode = OpenMode::readWriteCreate);
    ~MkSqliteDatabase();

    MkSqliteDatabase(MkSqliteDatabase &&other) noexcept;
    MkSqliteDatabase &operator=(MkSqliteDatabase &&other) noexcept;
    MkSqliteDatabase(const MkSqliteDatabase &) = delete;
    MkSqliteDatabase &operator=(const MkSqliteDatabase &) = delete;

    bool isOpen() const { return m_connection.load() != nullptr; }
    // Runs statements of fixed text (no values), one after another.
    void exec(const QString &sql);
    MkSqliteStatement prepare(const QString &sql);
    // The statement of this text prepared once for the connection's life and lent for one use:
    // for statements a bulk write runs once per row, where preparing costs as much as running.
    // A text already lent out is prepared afresh for the nested use.
    MkSqliteStatementLease prepareKept(const QString &sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::int64_t lastInsertRowId() const;
    // How long a statement waits for another connection's lock before failing with SQLITE_BUSY;
    // zero (the default) fails at once.
    void setBusyTimeout(std::chrono::milliseconds timeout);
    // Stops the statement running on this connection with SQLITE_INTERRUPT; safe from any
    // thread while the connection is open.
    void interrupt();
    // Stops the connection for good, from any thread while it is open: the running statement is
    // interrupted, and every later statement fails with SQLITE_INTERRUPT except "ROLLBACK;", so
    // a stopped worker never begins another transaction while it unwinds.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Copies the whole database into `path` (replaced) as one consistent snapshot.
    void backupTo(const QString &path);
    // Closes; statements of this connection must be gone first. Idempotent.
    void close();

private:
    sqlite3 *requireOpen() const;

    void requireNotCancelled(const QString &sql) const;

    struct KeptStatement
    {
        MkSqliteStatement statement;
        bool busy = false;
    };

    std::atomic<sqlite3 *> m_connection = nullptr;
    std::atomic<bool> m_cancelled = false;
    std::unordered_map<QString, std::unique_ptr<KeptStatement>> m_kept;
};

// Runs `body` in the transaction the caller has begun and commits it; on any failure rolls
// back and raises the body's (or the commit's) error.
void mkCommitOrRollBack(MkSqliteDatabase &database, const std::function<void()> &body);
