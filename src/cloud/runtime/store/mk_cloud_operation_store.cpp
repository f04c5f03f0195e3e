/*
 * Keeps the schema, the connection and the transaction rules of the cloud operation database.
 * open() connects, creates tables and indexes, adds columns that older files lack and then fills
 * in generation ids, so it has to run before the other database calls. Frequently used statements
 * are cached for the life of a connection and dropped before it is replaced or closed. The
 * transaction methods share one flag, which lets inTransaction join an open transaction while the
 * other two refuse to nest.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_cloud_shared_database.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_statement.h"

namespace {

// Creation order matters only for readers of the schema; each runs on its own, outside any
// transaction, so a second opener sees every earlier step done.
const char *const kCreateSourceSnapshots =
    "CREATE TABLE IF NOT EXISTS cloud_source_snapshots ("
    "remote_path TEXT PRIMARY KEY, item_id TEXT NOT NULL, item_name TEXT NOT NULL, etag TEXT, "
    "cache_path TEXT NOT NULL, byte_length INTEGER NOT NULL DEFAULT 0, "
    "updated_at TEXT NOT NULL, accessed_at TEXT NOT NULL DEFAULT '', local_generation_id TEXT, "
    "acknowledged_generation_id TEXT);";
// Holds one row per listed folder; the items themselves are in cloud_directory_entries and refer
// to the folder by parent_remote_path, without a foreign key, so the two tables must be kept in
// step by their writers.
const char *const kCreateDirectorySnapshots =
    "CREATE TABLE IF NOT EXISTS cloud_directory_snapshots ("
    "parent_remote_path TEXT PRIMARY KEY, recorded_at TEXT NOT NULL);";
const char *const kCreateDirectoryEntries =
    "CREATE TABLE IF NOT EXISTS cloud_directory_entries ("
    "remote_path TEXT PRIMARY KEY, parent_remote_path TEXT NOT NULL, parent_item_id TEXT, "
    "item_id TEXT NOT NULL, item_name TEXT NOT NULL, is_folder INTEGER NOT NULL, etag TEXT, "
    "web_url TEXT, byte_length INTEGER, modified_at TEXT);";
// Serves reads of one folder's items ordered by is_folder and then name without a separate sort;
// with is_folder stored as 0 or 1, files come before folders in that order.
const char *const kCreateDirectoryEntriesParentIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_directory_entries_parent "
    "ON cloud_directory_entries(parent_remote_path, is_folder, item_name);";
// Not unique: two paths may hold the same item_id, so a lookup by id can return more than one row.
const char *const kCreateDirectoryEntriesItemIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_directory_entries_item "
    "ON cloud_directory_entries(item_id);";
const char *const kCreateRuntimeState =
    "CREATE TABLE IF NOT EXISTS cloud_runtime_state ("
    "state_key TEXT PRIMARY KEY, state_value TEXT NOT NULL);";
// The composite key allows at most one lease row for a lane of a workspace, so a second owner has
// to replace or update the row instead of adding its own.
const char *const kCreateIoLeases =
    "CREATE TABLE IF NOT EXISTS cloud_io_leases ("
    "workspace_id TEXT NOT NULL, lane_id TEXT NOT NULL, owner_instance_id TEXT NOT NULL, "
    "generation INTEGER NOT NULL, expires_at TEXT NOT NULL, operation_kind TEXT NOT NULL, "
    "PRIMARY KEY(workspace_id, lane_id));";
const char *const kCreateIgnoredRemoteItems =
    "CREATE TABLE IF NOT EXISTS cloud_ignored_remote_items (item_id TEXT PRIMARY KEY);";
const char *const kCreateOperations =
    "CREATE TABLE IF NOT EXISTS cloud_operations ("
    "id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, kind TEXT NOT NULL, "
    "remote_path TEXT NOT NULL, item_id TEXT NOT NULL, item_name TEXT NOT NULL, "
    "origin_instance_id TEXT, base_etag TEXT, expected_json TEXT NOT NULL, "
    "updated_json TEXT NOT NULL, reviewed_at TEXT NOT NULL, rating INTEGER NOT NULL, "
    "local_snapshot_path TEXT NOT NULL, status TEXT NOT NULL, "
    "held INTEGER NOT NULL DEFAULT 0, remote_deleted INTEGER NOT NULL DEFAULT 0, "
    "remote_card_missing INTEGER NOT NULL DEFAULT 0, attempt_count INTEGER NOT NULL DEFAULT 0, "
    "last_error TEXT, created_at TEXT NOT NULL);";
// Status comes first so that a search for one status finds its rows already in creation order; the
// indexes on the other two operation tables have the same shape.
const char *const kCreateOperationsIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_operations_pending "
    "ON cloud_operations(status, created_at);";
const char *const kCreateItemOperations =
    "CREATE TABLE IF NOT EXISTS cloud_item_operations ("
    "id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, kind TEXT NOT NULL, "
    "remote_path TEXT NOT NULL, source_json TEXT, parent_remote_path TEXT NOT NULL, "
    "parent_item_id TEXT NOT NULL, destination_name TEXT NOT NULL, local_snapshot_path TEXT, "
    "dependency_id TEXT, origin_instance_id TEXT, status TEXT NOT NULL, "
    "attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, created_at TEXT NOT NULL);";
const char *const kCreateItemOperationsIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_item_operations_pending "
    "ON cloud_item_operations(status, created_at);";
const char *const kCreateReviewEventOperations =
    "CREATE TABLE IF NOT EXISTS cloud_review_event_operations ("
    "id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, remote_path TEXT NOT NULL, "
    "item_name TEXT NOT NULL, local_snapshot_path TEXT NOT NULL, status TEXT NOT NULL, "
    "attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, created_at TEXT NOT NULL);";
const char *const kCreateReviewEventOperationsIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_review_event_operations_pending "
    "ON cloud_review_event_operations(status, created_at);";
const char *const kCreateReviewEventStaging =
    "CREATE TABLE IF NOT EXISTS cloud_review_event_staging ("
    "id TEXT PRIMARY KEY, session_key TEXT NOT NULL, event_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL);";
// The trailing id gives events of one session with equal created_at a stable order.
const char *const kCreateReviewEventStagingIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_review_event_staging_session "
    "ON cloud_review_event_staging(session_key, created_at, id);";

} // namespace

MkCloudOperationStore::MkCloudOperationStore(const MkClock &clock) : m_clock(clock) {}

// Safe to repeat on the same file, since the CREATE statements skip what exists. That also means
// they never alter an old table: a new column needs both its place in the CREATE text and an
// ensureColumn call here.
void MkCloudOperationStore::open(const QString &path)
{
    // Statements of an earlier connection go with it.
    for (std::optional<MkSqliteStatement> &statement : m_cachedStatements) {
        // This is the reset of the optional, which destroys the statement. It has to happen before
        // m_database is assigned, as a prepared statement belongs to the connection that made it.
        statement.reset();
    }
    m_database = mkCloudOpenSharedDatabase(path);

    const auto create = [this](const char *sql) { m_database.exec(QString::fromLatin1(sql)); };
    const QString sourceSnapshots = QStringLiteral("cloud_source_snapshots");
    create(kCreateSourceSnapshots);
    // Each ensureColumn call follows the creation of its table. An index on an added column would
    // have to come after that call, or creating it would fail on an older file.
    ensureColumn(sourceSnapshots, QStringLiteral("local_generation_id"), QStringLiteral("TEXT"));
    ensureColumn(sourceSnapshots, QStringLiteral("acknowledged_generation_id"),
                 QStringLiteral("TEXT"));
    // SQLite adds a NOT NULL column to an existing table just when it has a non-null default,
    // which is why these definitions carry one and the nullable ids above do not.
    ensureColumn(sourceSnapshots, QStringLiteral("byte_length"),
                 QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    ensureColumn(sourceSnapshots, QStringLiteral("accessed_at"),
                 QStringLiteral("TEXT NOT NULL DEFAULT ''"));
    create(kCreateDirectorySnapshots);
    create(kCreateDirectoryEntries);
    ensureColumn(QStringLiteral("cloud_directory_entries"), QStringLiteral("parent_item_id"),
                 QStringLiteral("TEXT"));
    create(kCreateDirectoryEntriesParentIndex);
    create(kCreateDirectoryEntriesItemIndex);
    create(kCreateRuntimeState);
    create(kCreateIoLeases);
    create(kCreateIgnoredRemoteItems);
    const QString operations = QStringLiteral("cloud_operations");
    create(kCreateOperations);
    ensureColumn(operations, QStringLiteral("origin_instance_id"), QStringLiteral("TEXT"));
    for (const char *flag : {"held", "remote_deleted", "remote_card_missing"}) {
        ensureColumn(operations, QString::fromLatin1(flag),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    }
    create(kCreateOperationsIndex);
    const QString itemOperations = QStringLiteral("cloud_item_operations");
    create(kCreateItemOperations);
    ensureColumn(itemOperations, QStringLiteral("dependency_id"), QStringLiteral("TEXT"));
    ensureColumn(itemOperations, QStringLiteral("origin_instance_id"), QStringLiteral("TEXT"));
    create(kCreateItemOperationsIndex);
    create(kCreateReviewEventOperations);
    create(kCreateReviewEventOperationsIndex);
    create(kCreateReviewEventStaging);
    create(kCreateReviewEventStagingIndex);
    // Runs last because it reads two operation tables and writes cloud_source_snapshots, whose
    // local_generation_id column may have been added a moment ago.
    backfillDocumentGenerationCheckpoints();
}

void MkCloudOperationStore::close()
{
    // SQLite cannot fully close a connection while prepared statements on it remain, so the cache
    // is emptied first.
    for (std::optional<MkSqliteStatement> &statement : m_cachedStatements) {
        statement.reset();
    }
    m_database.close();
}

// Lends the cached statement of a slot to the callback. The SQL text is used just when the
// statement is prepared, so a slot must always be given the same text. The callback must not ask
// for its own slot again, as the inner call would rewind the statement it is using.
void MkCloudOperationStore::withCachedStatement(
    CachedStatement which, const char *sql,
    const std::function<void(MkSqliteStatement &statement)> &use)
{
    std::optional<MkSqliteStatement> &cached = m_cachedStatements.at(static_cast<size_t>(which));
    // Prepared on first use, and anew while the database reports itself cancelled; the old
    // statement is destroyed before its successor is made.
    if (!cached || m_database.isCancelled()) {
        cached.reset();
        cached = m_database.prepare(QString::fromLatin1(sql));
    }
    // Rewinds the statement when the callback returns or throws. A SELECT left in the middle of
    // its rows would keep its read transaction open.
    struct ResetAfter
    {
        MkSqliteStatement &statement;
        ~ResetAfter() { statement.reset(); }
    } resetAfter {*cached};
    // Calls reset on the statement, not on the optional: it rewinds the query and keeps it
    // prepared.
    cached->reset();
    use(*cached);
}

// Only the fixed table and column names of open() reach this, so splicing them is safe.
void MkCloudOperationStore::ensureColumn(const QString &table, const QString &column,
                                         const QString &definition)
{
    mkCloudEnsureColumn(m_database, table, column, definition);
}

// Cached files from before generation checkpoints take the newest unresolved local content
// operation of their path as their local generation.
void MkCloudOperationStore::backfillDocumentGenerationCheckpoints()
{
    QStringList paths;
    {
        // The paths are collected first and the statement ends with this block, so the updates
        // below do not change a table that is still being read.
        MkSqliteStatement select = m_database.prepare(QStringLiteral(
            "SELECT remote_path FROM cloud_source_snapshots WHERE local_generation_id IS NULL;"));
        while (select.step()) {
            paths.append(select.columnText(0));
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    // Both tables are searched with one bound path. The newest created_at wins and the greater id
    // breaks a tie: of "a" at 10:00, "b" at 10:05 and "c" at 10:05, "c" is chosen. Held document
    // operations do not count, nor do rows in a status outside the four listed.
    MkSqliteStatement candidate = m_database.prepare(QStringLiteral(
        "SELECT id FROM ("
        "SELECT id, created_at FROM cloud_operations WHERE remote_path = ?1 "
        "AND kind = 'documentReplace' AND held = 0 "
        "AND status IN ('pending', 'syncing', 'retry', 'conflict') "
        "UNION ALL "
        "SELECT id, created_at FROM cloud_item_operations WHERE remote_path = ?1 "
        "AND kind = 'createFile' AND status IN ('pending', 'syncing', 'retry', 'conflict')) "
        "ORDER BY created_at DESC, id DESC LIMIT 1;"));
    // The NULL test is repeated because no transaction opened here spans the read and the write: a
    // generation id stored in between by another connection is kept.
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_source_snapshots SET local_generation_id = ?2 "
                       "WHERE remote_path = ?1 AND local_generation_id IS NULL;"));
    for (const QString &path : paths) {
        candidate.reset();
        candidate.bindText(1, path);
        // A path without such an operation keeps its NULL and is looked up again at the next
        // open().
        if (!candidate.step()) {
            continue;
        }
        const QString id = candidate.columnText(0);
        // Ends the read before the write; the id was copied into a QString above, so it outlives
        // the row.
        candidate.reset();
        update.reset();
        update.bindText(1, path);
        update.bindText(2, id);
        update.run();
    }
}

// The form for methods that may be called alone or from a larger unit of work. Inside an open
// transaction the body simply runs, so its writes stand or fall with the outer one, and an
// exception must reach the outer call for the whole to be undone.
void MkCloudOperationStore::inTransaction(const std::function<void()> &body)
{
    if (m_inTransaction) {
        body();
        return;
    }
    inOneTransaction([&body](MkSqliteDatabase &) { body(); });
}

// Refuses to nest, so a caller knows that its writes are committed when this returns rather than
// waiting for an outer transaction.
void MkCloudOperationStore::inOneTransaction(const std::function<void(MkSqliteDatabase &)> &body)
{
    if (m_inTransaction) {
        throw MkStateException(QStringLiteral("A cloud store transaction is already open."));
    }
    // Sets the flag for the length of the call and clears it on an exception too; otherwise one
    // failed body would block later transactions. It is declared before the transaction runs, so
    // the flag falls after that has ended.
    struct Open
    {
        bool &flag;
        explicit Open(bool &f) : flag(f) { flag = true; }
        ~Open() { flag = false; }
    } open(m_inTransaction);
    mkCloudInImmediateTransaction(m_database, [&] { body(m_database); });
}

// For writes whose loss is bearable: in WAL mode a power failure may drop the latest commits made
// this way, but it does not corrupt the database.
void MkCloudOperationStore::inOneUnflushedTransaction(
    const std::function<void(MkSqliteDatabase &)> &body)
{
    // Tested here as well as in inOneTransaction, because the synchronous level must not be
    // touched while a transaction is open.
    if (m_inTransaction) {
        throw MkStateException(QStringLiteral("A cloud store transaction is already open."));
    }
    qint64 level = 2;
    {
        MkSqliteStatement current = m_database.prepare(QStringLiteral("PRAGMA synchronous;"));
        if (current.step()) {
            level = current.columnInt64(0);
        }
    }
    // In WAL mode NORMAL leaves out only the commit's flush; the level is set outside any
    // transaction, as SQLite requires, and restored whatever the body does.
    m_database.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    // Built after the level was lowered and destroyed after inOneTransaction has returned or
    // thrown, so the old level is set again outside the transaction. An exception leaving a
    // destructor would end the program, hence the catch.
    struct Restore
    {
        MkSqliteDatabase &database;
        qint64 level;
        ~Restore()
        {
            try {
                database.exec(QStringLiteral("PRAGMA synchronous = %1;").arg(level));
            } catch (...) {
                // Cannot fail for a valid level outside a transaction.
            }
        }
    } restore {m_database, level};
    inOneTransaction(body);
}

// Times are stored as TEXT and created_at is sorted as text, so writers should take their times
// from one such form; mixed formats would break the newest-first choice above.
QString MkCloudOperationStore::nowText() const
{
    return mkCloudUtcText(m_clock.now());
}
