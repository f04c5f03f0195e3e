/*
 * Wraps one SQLite connection and turns its error codes into MkSqliteException. SQL runs through
 * exec, or through statements from prepare and prepareKept, after a check that the connection is
 * open and not cancelled. Kept statements are stored by their SQL text and lent out through
 * leases, which mark them busy while in use. The connection pointer and the cancelled flag are
 * atomic, so that interrupt and cancel can act while another thread runs a statement; other work
 * stays on one thread at a time.
 */
#include "foundation/mk_sqlite_database.h"

#include "foundation/mk_sqlite_exception.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace {

// SQLite keeps the code and message of the latest call only, so this must run before anything else
// uses the connection.
[[noreturn]] void throwConnectionError(sqlite3 *connection, int resultCode)
{
    const int code = connection ? sqlite3_extended_errcode(connection) : resultCode;
    const char *message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(resultCode);
    throw MkSqliteException(QString::fromUtf8(message), code);
}

// The busy handler of `setBusyTimeout`: the timeout in milliseconds is its context. SQLite's own
// handler tries only every 100 ms after its first few tries, so another process that writes in a
// loop holds the lock at nearly every try and the wait fails while that writer is still busy;
// this one tries every millisecond. One wait runs on one thread at a time, as a connection
// belongs to one thread, so the wait's start is the thread's.
int sqliteWaitWhileBusy(void *timeoutMilliseconds, int attempts)
{
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the attempts of one wait from 0, so 0 marks a new wait and restarts the clock.
    // Returning 1 makes SQLite try again; returning 0 ends the wait, and the blocked call fails
    // with SQLITE_BUSY.
    if (attempts == 0) {
        since = now;
    } else if (now - since
               >= std::chrono::milliseconds(reinterpret_cast<std::intptr_t>(timeoutMilliseconds))) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

} // namespace

MkSqliteDatabase::MkSqliteDatabase(const QString &path, OpenMode mode)
{
    const int flags = (mode == OpenMode::readOnly ? SQLITE_OPEN_READONLY
                                                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    sqlite3 *connection = nullptr;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &connection, flags, nullptr);
    // A failed open usually still gives a handle, which holds the message and has to be closed.
    // The text is copied first, as closing frees it. The destructor does not run when a
    // constructor throws, so the handle is closed here.
    if (result != SQLITE_OK) {
        const QString message = connection ? QString::fromUtf8(sqlite3_errmsg(connection))
                                           : QString::fromUtf8(sqlite3_errstr(result));
        const int code = connection ? sqlite3_extended_errcode(connection) : result;
        sqlite3_close_v2(connection);
        throw MkSqliteException(message + QStringLiteral(": ") + path, code);
    }
    sqlite3_extended_result_codes(connection, 1);
    m_connection.store(connection);
}

MkSqliteDatabase::~MkSqliteDatabase()
{
    close();
}

// The source is left closed, not cancelled, and further SQL on it throws.
MkSqliteDatabase::MkSqliteDatabase(MkSqliteDatabase &&other) noexcept
    : m_connection(other.m_connection.exchange(nullptr)),
      m_cancelled(other.m_cancelled.exchange(false)),
      m_kept(std::move(other.m_kept))
{
}

MkSqliteDatabase &MkSqliteDatabase::operator=(MkSqliteDatabase &&other) noexcept
{
    if (this != &other) {
        close();
        m_connection.store(other.m_connection.exchange(nullptr));
        m_cancelled.store(other.m_cancelled.exchange(false));
        m_kept = std::move(other.m_kept);
    }
    return *this;
}

sqlite3 *MkSqliteDatabase::requireOpen() const
{
    sqlite3 *connection = m_connection.load();
    if (!connection) {
        throw MkSqliteException(QStringLiteral("The database is closed."), SQLITE_MISUSE);
    }
    return connection;
}

void MkSqliteDatabase::requireNotCancelled(const QString &sql) const
{
    // A rollback stays allowed after cancel(), so an open transaction can still be undone. The
    // text must be "ROLLBACK;" with its semicolon; case and outer spaces do not matter.
    if (m_cancelled.load() && sql.trimmed().compare(QLatin1String("ROLLBACK;"), Qt::CaseInsensitive) != 0) {
        throw MkSqliteException(QStringLiteral("The connection was stopped."), SQLITE_INTERRUPT);
    }
}

void MkSqliteDatabase::exec(const QString &sql)
{
    sqlite3 *connection = requireOpen();
    requireNotCancelled(sql);
    const int result = sqlite3_exec(connection, sql.toUtf8().constData(), nullptr, nullptr,
                                    nullptr);
    if (result != SQLITE_OK) {
        throwConnectionError(connection, result);
    }
}

MkSqliteStatement MkSqliteDatabase::prepare(const QString &sql)
{
    sqlite3 *connection = requireOpen();
    requireNotCancelled(sql);
    sqlite3_stmt *statement = nullptr;
    // The length is in bytes: the 9 characters of "SELECT 1;" are passed as 18. Only the first
    // statement of the text is compiled, since the tail is not asked for.
    const int result = sqlite3_prepare16_v2(connection, sql.utf16(),
                                            int(sql.size() * qsizetype(sizeof(char16_t))),
                                            &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        throwConnectionError(connection, result);
    }
    return MkSqliteStatement(connection, statement);
}

MkSqliteStatementLease MkSqliteDatabase::prepareKept(const QString &sql)
{
    // Checked here as well because a statement that is already kept does not pass through
    // prepare().
    requireNotCancelled(sql);
    auto found = m_kept.find(sql);
    if (found == m_kept.end()) {
        // Held by pointer so that the statement and its busy mark keep their addresses while other
        // entries are added; a lease refers to both.
        auto kept = std::make_unique<KeptStatement>(KeptStatement{prepare(sql), false});
        found = m_kept.emplace(sql, std::move(kept)).first;
    }
    // The same SQL can be needed again while its first lease is alive, as in nested queries.
    // Sharing the statement would disturb the outer use, so the inner one gets its own.
    if (found->second->busy) {
        return MkSqliteStatementLease(prepare(sql));
    }
    return MkSqliteStatementLease(found->second->statement, found->second->busy);
}

MkSqliteStatementLease::MkSqliteStatementLease(MkSqliteStatement &kept, bool &busy)
    : m_statement(&kept), m_busy(&busy)
{
    busy = true;
}

// m_statement points into m_own, so m_own must be declared first in the class: members are
// initialised in the order of declaration.
MkSqliteStatementLease::MkSqliteStatementLease(MkSqliteStatement own)
    : m_own(std::move(own)), m_statement(&*m_own)
{
}

MkSqliteStatementLease::~MkSqliteStatementLease()
{
    // Reset comes before the mark is cleared, so the next lease finds the statement ready. A lease
    // with its own statement has no mark to clear.
    m_statement->reset();
    if (m_busy) {
        *m_busy = false;
    }
}

std::int64_t MkSqliteDatabase::changes() const
{
    return sqlite3_changes64(requireOpen());
}

std::int64_t MkSqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(requireOpen());
}

void MkSqliteDatabase::setBusyTimeout(std::chrono::milliseconds timeout)
{
    // A connection has one busy handler, and a new one replaces it. Zero or less removes it, so a
    // locked database fails at once. The timeout travels as the pointer's value and is never
    // dereferenced.
    sqlite3 *connection = requireOpen();
    const int result = timeout.count() > 0
        ? sqlite3_busy_handler(connection, &sqliteWaitWhileBusy,
                               reinterpret_cast<void *>(std::intptr_t(timeout.count())))
        : sqlite3_busy_handler(connection, nullptr, nullptr);
    if (result != SQLITE_OK) {
        throwConnectionError(connection, result);
    }
}

void MkSqliteDatabase::interrupt()
{
    if (sqlite3 *connection = m_connection.load()) {
        sqlite3_interrupt(connection);
    }
}

void MkSqliteDatabase::cancel()
{
    // The flag is set first. In the other order, a call made between the two steps could pass
    // requireNotCancelled() and run without being interrupted.
    m_cancelled.store(true);
    interrupt();
}

void MkSqliteDatabase::backupTo(const QString &path)
{
    sqlite3 *source = requireOpen();
    sqlite3 *destination = nullptr;
    int result = sqlite3_open_v2(path.toUtf8().constData(), &destination,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
    if (result != SQLITE_OK) {
        const QString message = destination ? QString::fromUtf8(sqlite3_errmsg(destination))
                                            : QString::fromUtf8(sqlite3_errstr(result));
        const int code = destination ? sqlite3_extended_errcode(destination) : result;
        sqlite3_close_v2(destination);
        throw MkSqliteException(message + QStringLiteral(": ") + path, code);
    }
    // The errors of the backup's start are stored in the destination connection, so they are read
    // from there before it is closed.
    sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(destination));
        const int code = sqlite3_extended_errcode(destination);
        sqlite3_close_v2(destination);
        throw MkSqliteException(message, code);
    }
    // All pages in one step: the copy is then one consistent read of the source. A writer
    // holding its lock delays the step, for about five seconds at the most.
    constexpr int kBusyAttempts = 1000;
    int busyAttempts = 0;
    do {
        result = sqlite3_backup_step(backup, -1);
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            // At the last attempt the result is still the busy code, so the check after the loop
            // throws.
            if (++busyAttempts == kBusyAttempts) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } while (result == SQLITE_OK || result == SQLITE_BUSY || result == SQLITE_LOCKED);
    // The backup must be finished before its destination is closed. The step's result is kept for
    // the check below, whose message comes from the code alone because the connection is gone by
    // then.
    sqlite3_backup_finish(backup);
    sqlite3_close_v2(destination);
    if (result != SQLITE_DONE) {
        throw MkSqliteException(QString::fromUtf8(sqlite3_errstr(result)), result);
    }
}

// A lease on a kept statement must be gone before this runs, since it refers to an entry that is
// destroyed here. Closing twice does nothing more.
void MkSqliteDatabase::close()
{
    // Kept statements are finalised first, so that the connection closes now.
    m_kept.clear();
    if (sqlite3 *connection = m_connection.exchange(nullptr)) {
        // close_v2 defers the close until remaining statements are finalised, never leaks.
        sqlite3_close_v2(connection);
    }
}

// The caller must have begun the transaction. A failed COMMIT is handled like a failed body, as it
// can leave the transaction open; after cancel() the COMMIT is refused and the rollback still goes
// through.
void mkCommitOrRollBack(MkSqliteDatabase &database, const std::function<void()> &body)
{
    try {
        body();
        database.exec(QStringLiteral("COMMIT;"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            database.exec(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // The first error is the one the caller needs.
        }
        std::rethrow_exception(error);
    }
}
