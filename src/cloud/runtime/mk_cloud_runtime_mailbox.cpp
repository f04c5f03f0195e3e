/*
 * Keeps the state that Mnemark instances share about one cloud workspace in a SQLite database: an
 * event log, the clients in use with their paths, the authorization state and a claim on removing
 * the workspace. Events go in as JSON text and are read back by ascending sequence, so a reader
 * asks for what follows the last one it saw. Client rows count only while their time stays recent;
 * reads of them delete the stale ones first. A removal runs begin, commit, complete, then purge
 * and finish, and the later steps must present the generation and owner that begin recorded.
 * Checks that a write depends on share its transaction or its SQL statement, so two processes
 * cannot both act on the same old state.
 */
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_cloud_shared_database.h"
#include "foundation/mk_json.h"

#include <algorithm>

namespace {

// AUTOINCREMENT keeps SQLite from reusing a sequence after its row is deleted, so a position a
// reader holds stays valid across trims and purges.
const char *const kCreateEvents =
    "CREATE TABLE IF NOT EXISTS cloud_runtime_events ("
    "sequence INTEGER PRIMARY KEY AUTOINCREMENT, event_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL);";
// The defaults let upsertClient insert a row with just an id and a time; such a client starts with
// no paths.
const char *const kCreateClients =
    "CREATE TABLE IF NOT EXISTS cloud_runtime_clients ("
    "client_id TEXT PRIMARY KEY, review_paths_json TEXT NOT NULL DEFAULT '[]', "
    "open_paths_json TEXT NOT NULL DEFAULT '[]', updated_at TEXT NOT NULL);";
// The CHECK allows a single row, so a write replaces the state rather than adding to it.
// is_authorized repeats what status says and, being NOT NULL, must be filled by each insert.
const char *const kCreateAuthorizationState =
    "CREATE TABLE IF NOT EXISTS cloud_runtime_authorization_state ("
    "singleton_id INTEGER PRIMARY KEY CHECK(singleton_id = 1), generation INTEGER NOT NULL, "
    "is_authorized INTEGER NOT NULL, status TEXT NOT NULL, source_instance_id TEXT NOT NULL, "
    "changed_at TEXT NOT NULL);";
// No row means that no removal is claimed. A NULL lease_expires_at means that nobody holds the
// claim any longer, whatever the status.
const char *const kCreateWorkspaceState =
    "CREATE TABLE IF NOT EXISTS cloud_runtime_workspace_state ("
    "singleton_id INTEGER PRIMARY KEY CHECK(singleton_id = 1), generation INTEGER NOT NULL, "
    "status TEXT NOT NULL, source_instance_id TEXT NOT NULL, changed_at TEXT NOT NULL, "
    "lease_expires_at TEXT);";

// Ids with this prefix own a row in cloud_runtime_clients. For other ids, registration on opening,
// touching, removing and path writes are skipped.
const QString kSharedClientPrefix = QStringLiteral("client:");
const QString kReviewPathsColumn = QStringLiteral("review_paths_json");
const QString kOpenPathsColumn = QStringLiteral("open_paths_json");

QString unavailableText(MkCloudRuntimeWorkspaceStatus status)
{
    switch (status) {
    case MkCloudRuntimeWorkspaceStatus::removed:
        return QStringLiteral("This cloud workspace has been removed from Mnemark.");
    case MkCloudRuntimeWorkspaceStatus::removing:
        return QStringLiteral("This cloud workspace is being removed in another Mnemark instance.");
    case MkCloudRuntimeWorkspaceStatus::preparingRemoval:
        break;
    }
    // Reached for preparingRemoval by the break above; with no default case, a compiler can warn
    // when a new status is left out.
    return QStringLiteral("Another Mnemark instance is preparing to remove this cloud workspace.");
}

// Compare-and-set conditions: ?1 generation, ?2 owner.
constexpr auto kClaimHolder = "generation = ?1 AND source_instance_id = ?2";

} // namespace

MkCloudRuntimeWorkspaceUnavailableException::MkCloudRuntimeWorkspaceUnavailableException(
    MkCloudRuntimeWorkspaceStatus status)
    : MkException(unavailableText(status)), m_status(status)
{
}

MkCloudRuntimeMailbox::MkCloudRuntimeMailbox(QString clientId, const MkClock &clock)
    : m_clientId(std::move(clientId)), m_clock(clock)
{
}

// The tables must exist before the migration inspects one and before registration reads the
// workspace state. Any failure closes the database and reaches the caller, so a mailbox that is
// returned is ready for use.
std::unique_ptr<MkCloudRuntimeMailbox> MkCloudRuntimeMailbox::open(const QString &clientId,
                                                                   const QString &databasePath,
                                                                   const MkClock &clock)
{
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox(new MkCloudRuntimeMailbox(clientId, clock));
    mailbox->m_database = mkCloudOpenSharedDatabase(databasePath);
    try {
        mailbox->createTables();
        mailbox->migrateAuthorizationStatus();
        // Only a shared client is turned away from a workspace under removal; other ids can open
        // the mailbox in any state.
        if (mailbox->isSharedClient()) {
            mailbox->registerSharedClient();
        }
    } catch (...) {
        mailbox->close();
        throw;
    }
    return mailbox;
}

void MkCloudRuntimeMailbox::close()
{
    m_database.close();
}

bool MkCloudRuntimeMailbox::isSharedClient() const
{
    return m_clientId.startsWith(kSharedClientPrefix);
}

void MkCloudRuntimeMailbox::createTables()
{
    // IF NOT EXISTS leaves an existing table as it is, so adding a column to the SQL above does
    // not reach older files; that takes a step like migrateAuthorizationStatus.
    for (const char *sql : {kCreateEvents, kCreateClients, kCreateAuthorizationState,
                            kCreateWorkspaceState}) {
        m_database.exec(QString::fromLatin1(sql));
    }
}

// Rows of a table from before the status column say only whether the account was authorized.
void MkCloudRuntimeMailbox::migrateAuthorizationStatus()
{
    const QString table = QStringLiteral("cloud_runtime_authorization_state");
    const QString column = QStringLiteral("status");
    // The check and the change share a transaction, so when two processes open an old file
    // together, the second finds the column and returns instead of failing on a duplicate ALTER.
    mkCloudInImmediateTransaction(m_database, [&] {
        if (mkCloudTableHasColumn(m_database, table, column)) {
            return;
        }
        // Added without NOT NULL, because SQLite refuses a new NOT NULL column that has no
        // default; the UPDATE then fills the existing row, turning is_authorized 1 into
        // 'authorized' and 0 into 'revoked'.
        m_database.exec(QStringLiteral("ALTER TABLE cloud_runtime_authorization_state "
                                       "ADD COLUMN status TEXT;"));
        m_database.exec(QStringLiteral(
            "UPDATE cloud_runtime_authorization_state SET status = "
            "CASE WHEN is_authorized = 1 THEN 'authorized' ELSE 'revoked' END;"));
    });
}

QString MkCloudRuntimeMailbox::nowText() const
{
    return mkCloudUtcText(m_clock.now());
}

bool MkCloudRuntimeMailbox::leaseIsLive(const MkCloudRuntimeWorkspaceState &state) const
{
    // A lease that ends exactly now has already lapsed, and a state without an end has no live
    // lease.
    return state.leaseExpiresAt && *state.leaseExpiresAt > m_clock.now();
}

void MkCloudRuntimeMailbox::registerSharedClient()
{
    // Checking the claim and adding the client in one transaction settles a race with
    // beginWorkspaceRemoval: either the removal counts this client, or this client sees the claim.
    mkCloudInImmediateTransaction(m_database, [&] {
        if (const std::optional<MkCloudRuntimeWorkspaceState> state = workspaceState()) {
            // Only a preparation whose lease has lapsed may be swept aside, since nothing was
            // committed under it. With removing or removed the client is refused even after the
            // lease ends.
            if (state->status != MkCloudRuntimeWorkspaceStatus::preparingRemoval
                || leaseIsLive(*state)) {
                throw MkCloudRuntimeWorkspaceUnavailableException(state->status);
            }
            m_database.exec(QStringLiteral("DELETE FROM cloud_runtime_workspace_state;"));
        }
        deleteStaleClients();
        upsertClient(m_clientId);
    });
}

// Treats a client whose time is older than kClientStaleAfter as gone, which covers processes that
// ended without removeClient. SQLite compares the times as text, so the format of mkCloudUtcText
// must sort in time order.
void MkCloudRuntimeMailbox::deleteStaleClients()
{
    MkSqliteStatement remove = m_database.prepare(
        QStringLiteral("DELETE FROM cloud_runtime_clients WHERE updated_at < ?1;"));
    remove.bindText(1, mkCloudUtcText(mkCloudUtcTimeAfter(m_clock.now(), -kClientStaleAfter)));
    remove.run();
}

void MkCloudRuntimeMailbox::upsertClient(const QString &clientId)
{
    // On a conflict only the time changes, so a client that registers again keeps the paths stored
    // in its row.
    MkSqliteStatement upsert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_runtime_clients (client_id, updated_at) VALUES (?1, ?2) "
        "ON CONFLICT(client_id) DO UPDATE SET updated_at = excluded.updated_at;"));
    upsert.bindText(1, clientId);
    upsert.bindText(2, nowText());
    upsert.run();
}

void MkCloudRuntimeMailbox::appendEvent(const QVariantMap &event)
{
    appendEvents({event});
}

// Writes the JSON directly instead of going through a QVariantMap, which would sort the keys.
void MkCloudRuntimeMailbox::appendOrderedEvent(const MkJson &event)
{
    appendEventTexts({QString::fromUtf8(mkJsonCompact(event))});
}

QStringList MkCloudRuntimeMailbox::eventTexts(const QList<QVariantMap> &events)
{
    QStringList texts;
    texts.reserve(events.size());
    for (const QVariantMap &event : events) {
        texts.append(mkCloudMessageJsonText(event));
    }
    return texts;
}

// The events are turned into text before the transaction starts, so a failure there writes nothing
// and no lock is held meanwhile.
void MkCloudRuntimeMailbox::appendEvents(const QList<QVariantMap> &events)
{
    appendEventTexts(eventTexts(events));
}

void MkCloudRuntimeMailbox::appendEventTexts(const QStringList &texts)
{
    // One commit for the events and the trim: each commit waits for the disk.
    mkCloudInImmediateTransaction(m_database,
                                  [&] { insertEventTexts(m_database, texts, nowText()); });
}

// Opens no transaction of its own and writes through the given connection, so a caller can commit
// events together with its other changes. The database must already have the cloud_runtime_events
// table.
void MkCloudRuntimeMailbox::appendEventsWithin(MkSqliteDatabase &database,
                                               const QList<QVariantMap> &events,
                                               const MkClock &clock)
{
    insertEventTexts(database, eventTexts(events), mkCloudUtcText(clock.now()));
}

void MkCloudRuntimeMailbox::insertEventTexts(MkSqliteDatabase &database, const QStringList &texts,
                                             const QString &createdAt)
{
    MkSqliteStatement insert = database.prepare(QStringLiteral(
        "INSERT INTO cloud_runtime_events (event_json, created_at) VALUES (?1, ?2);"));
    for (const QString &json : texts) {
        // The statement is reused for the whole batch, and SQLite rejects new bindings on a
        // statement that has run until it is reset.
        insert.reset();
        insert.bindText(1, json);
        insert.bindText(2, createdAt);
        insert.run();
    }
    // Keeps the newest sequences by number: with a limit of 100 and a newest sequence of 250, rows
    // up to 150 go and 151 to 250 stay. On an empty table MAX is NULL, the comparison matches
    // nothing and no row is deleted. A reader that falls further behind gets only what is left.
    MkSqliteStatement trim = database.prepare(
        QStringLiteral("DELETE FROM cloud_runtime_events WHERE sequence <= "
                       "(SELECT MAX(sequence) FROM cloud_runtime_events) - ?1;"));
    trim.bindInt64(1, kRetainedEventCount);
    trim.run();
}

// Gives 0 when the table is empty, also after a purge. Sequences start at 1, so eventsAfter(0)
// returns all the events kept.
qint64 MkCloudRuntimeMailbox::latestEventSequence()
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT COALESCE(MAX(sequence), 0) FROM cloud_runtime_events;"));
    select.step();
    return select.columnInt64(0);
}

// Sorted so that the caller can pass the last sequence it received to the next call. A row skipped
// as unreadable leaves a gap and is read again until a later event moves the caller past it.
QList<MkCloudRuntimeMailboxEvent> MkCloudRuntimeMailbox::eventsAfter(qint64 sequence)
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT sequence, event_json FROM cloud_runtime_events "
                       "WHERE sequence > ?1 ORDER BY sequence;"));
    select.bindInt64(1, sequence);
    QList<MkCloudRuntimeMailboxEvent> events;
    while (select.step()) {
        try {
            events.append({select.columnInt64(0),
                           mkCloudMessageFromJsonText(select.columnText(1),
                                                      QStringLiteral("Runtime event"))});
        } catch (const MkFormatException &) {
            // Not a map: no reader could use it, and it must not hide the events after it.
        }
    }
    return events;
}

// Must be called more often than kClientStaleAfter, or another process may delete the row. This is
// a plain UPDATE, so it does not bring a deleted row back; registration does.
void MkCloudRuntimeMailbox::touchClient()
{
    if (!isSharedClient()) {
        return;
    }
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_runtime_clients SET updated_at = ?2 WHERE client_id = ?1;"));
    update.bindText(1, m_clientId);
    update.bindText(2, nowText());
    update.run();
}

// Takes the client's paths out of the active sets and stops it from blocking a removal at once,
// rather than after the stale period.
void MkCloudRuntimeMailbox::removeClient()
{
    if (!isSharedClient()) {
        return;
    }
    MkSqliteStatement remove =
        m_database.prepare(QStringLiteral("DELETE FROM cloud_runtime_clients WHERE client_id = ?1;"));
    remove.bindText(1, m_clientId);
    remove.run();
}

void MkCloudRuntimeMailbox::setReviewWorkingPaths(const QStringList &paths)
{
    writeWorkingPaths(kReviewPathsColumn, paths);
}

void MkCloudRuntimeMailbox::setOpenFileWorkingPaths(const QStringList &paths)
{
    writeWorkingPaths(kOpenPathsColumn, paths);
}

// `column` is one of the two fixed column names.
void MkCloudRuntimeMailbox::writeWorkingPaths(const QString &column, const QStringList &paths)
{
    if (!isSharedClient()) {
        return;
    }
    // The list replaces the stored one, so an empty list clears it.
    QStringList unique = paths;
    // QString orders by UTF-16 code units.
    std::sort(unique.begin(), unique.end());
    // std::unique drops only neighbouring duplicates and therefore needs the sort: b, a, b becomes
    // a, b, b and then a, b.
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // SQL cannot bind a column name, so it is put into the text; the paths themselves are bound.
    // Writing paths also renews the client's time, as touchClient does.
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_runtime_clients SET %1 = ?2, updated_at = ?3 "
                       "WHERE client_id = ?1;")
            .arg(column));
    update.bindText(1, m_clientId);
    update.bindText(2, QString::fromUtf8(mkJsonCompact(mkJsonFromStringList(unique))));
    update.bindText(3, nowText());
    update.run();
}

QSet<QString> MkCloudRuntimeMailbox::activeReviewWorkingPaths()
{
    return activeWorkingPaths({kReviewPathsColumn});
}

QSet<QString> MkCloudRuntimeMailbox::activeOpenFileWorkingPaths()
{
    return activeWorkingPaths({kOpenPathsColumn});
}

QSet<QString> MkCloudRuntimeMailbox::activeReviewAndOpenFileWorkingPaths()
{
    return activeWorkingPaths({kReviewPathsColumn, kOpenPathsColumn});
}

QSet<QString> MkCloudRuntimeMailbox::liveClientIds()
{
    QSet<QString> ids;
    // A write transaction although this is a read, because the stale rows are deleted first so
    // that none of them is listed.
    mkCloudInImmediateTransaction(m_database, [&] {
        deleteStaleClients();
        MkSqliteStatement select =
            m_database.prepare(QStringLiteral("SELECT client_id FROM cloud_runtime_clients;"));
        while (select.step()) {
            ids.insert(select.columnText(0));
        }
    });
    return ids;
}

// Merges the paths of all live clients, this one included, over the given columns. A path held by
// several clients or in both columns appears once.
QSet<QString> MkCloudRuntimeMailbox::activeWorkingPaths(const QStringList &columns)
{
    QSet<QString> paths;
    mkCloudInImmediateTransaction(m_database, [&] {
        deleteStaleClients();
        for (const QString &column : columns) {
            MkSqliteStatement select = m_database.prepare(
                QStringLiteral("SELECT %1 FROM cloud_runtime_clients;").arg(column));
            while (select.step()) {
                MkJson list;
                try {
                    list = mkJsonParse(select.columnText(0));
                } catch (const MkFormatException &) {
                    // One client's unreadable list is passed over so that it does not hide the
                    // paths of the others; elements that are not strings are skipped likewise.
                    continue;
                }
                if (!list.is_array()) {
                    continue;
                }
                for (const MkJson &element : list) {
                    if (const std::optional<QString> path = mkJsonAsString(element)) {
                        paths.insert(*path);
                    }
                }
            }
        }
    });
    return paths;
}

// Empty until a state has been recorded, and again after purgeRemovedWorkspaceCoordinationData.
std::optional<MkCloudRuntimeAuthorizationState> MkCloudRuntimeMailbox::authorizationState()
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT generation, status, source_instance_id, changed_at "
                       "FROM cloud_runtime_authorization_state WHERE singleton_id = 1;"));
    if (!select.step()) {
        return std::nullopt;
    }
    (void)mkCloudUtcTimeFromText(select.columnText(3));
    return MkCloudRuntimeAuthorizationState {
        select.columnInt64(0),
        mkCloudStoredEnum<MkCloudRuntimeAuthorizationStatus>(select.columnText(1),
                                                        "authorization status"),
        select.columnText(2)};
}

MkCloudRuntimeAuthorizationState MkCloudRuntimeMailbox::recordAuthorizationState(
    const QString &sourceInstanceId, MkCloudRuntimeAuthorizationStatus status)
{
    MkCloudRuntimeAuthorizationState written {0, status, sourceInstanceId};
    // Reading the old generation and writing the next in one transaction gives two instances that
    // record at the same moment different numbers. The first record gets 1, the one after it 2,
    // even if the status is unchanged.
    mkCloudInImmediateTransaction(m_database, [&] {
        {
            // The inner block ends this statement before the row it read is replaced.
            MkSqliteStatement select = m_database.prepare(QStringLiteral(
                "SELECT generation FROM cloud_runtime_authorization_state WHERE singleton_id = 1;"));
            written.generation = (select.step() ? select.columnInt64(0) : 0) + 1;
        }
        MkSqliteStatement replace = m_database.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO cloud_runtime_authorization_state (singleton_id, generation, "
            "is_authorized, status, source_instance_id, changed_at) "
            "VALUES (1, ?1, ?2, ?3, ?4, ?5);"));
        replace.bindInt64(1, written.generation);
        replace.bindInt64(2, status == MkCloudRuntimeAuthorizationStatus::authorized ? 1 : 0);
        replace.bindText(3, toCode(status));
        replace.bindText(4, sourceInstanceId);
        replace.bindText(5, nowText());
        replace.run();
    });
    return written;
}

std::optional<MkCloudRuntimeWorkspaceState> MkCloudRuntimeMailbox::workspaceState()
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT generation, status, source_instance_id, changed_at, lease_expires_at "
        "FROM cloud_runtime_workspace_state WHERE singleton_id = 1;"));
    if (!select.step()) {
        return std::nullopt;
    }
    (void)mkCloudUtcTimeFromText(select.columnText(3));
    MkCloudRuntimeWorkspaceState state {
        select.columnInt64(0),
        mkCloudStoredEnum<MkCloudRuntimeWorkspaceStatus>(select.columnText(1), "workspace status"),
        select.columnText(2),
        std::nullopt};
    if (!select.isNull(4)) {
        state.leaseExpiresAt = mkCloudUtcTimeFromText(select.columnText(4));
    }
    return state;
}

// Replaces the whole row, so the caller must pass each field it wants kept; a state without a
// lease end clears the stored one. The read of the old state and this write belong in one
// transaction, as in beginWorkspaceRemoval.
void MkCloudRuntimeMailbox::writeWorkspaceState(const MkCloudRuntimeWorkspaceState &state)
{
    MkSqliteStatement replace = m_database.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO cloud_runtime_workspace_state (singleton_id, generation, status, "
        "source_instance_id, changed_at, lease_expires_at) VALUES (1, ?1, ?2, ?3, ?4, ?5);"));
    replace.bindInt64(1, state.generation);
    replace.bindText(2, toCode(state.status));
    replace.bindText(3, state.sourceInstanceId);
    replace.bindText(4, nowText());
    if (state.leaseExpiresAt) {
        replace.bindText(5, mkCloudUtcText(*state.leaseExpiresAt));
    } else {
        replace.bindNull(5);
    }
    replace.run();
}

MkCloudWorkspaceRemovalClaim MkCloudRuntimeMailbox::beginWorkspaceRemoval(
    const QString &processId, const QString &sourceInstanceId)
{
    MkCloudWorkspaceRemovalClaim claim;
    mkCloudInImmediateTransaction(m_database, [&] {
        // Done before the count below, so that a client that vanished does not keep the workspace
        // in use.
        deleteStaleClients();
        // An instance may claim again over its own live lease; another instance's claim blocks
        // only while its lease is live.
        const std::optional<MkCloudRuntimeWorkspaceState> current = workspaceState();
        const bool heldByAnother = current && current->sourceInstanceId != sourceInstanceId
                                   && leaseIsLive(*current);
        // The higher generation shuts out the previous claim: if the row held 4, the new claim is
        // 5, and a renewal that still presents 4 changes nothing and returns false.
        MkCloudRuntimeWorkspaceState next {current ? current->generation + 1 : 1,
                                           MkCloudRuntimeWorkspaceStatus::preparingRemoval,
                                           sourceInstanceId,
                                           mkCloudUtcTimeAfter(m_clock.now(),
                                                               kRemovalLeaseDuration)};
        if (heldByAnother) {
            claim = {MkCloudWorkspaceRemovalClaimStatus::removalInProgress, current};
            return;
        }
        // Comes before the client count, so clean-up after a finished removal can be claimed again
        // even while client rows remain. The status stays removed and only the owner, generation
        // and lease change.
        if (current && current->status == MkCloudRuntimeWorkspaceStatus::removed) {
            next.status = MkCloudRuntimeWorkspaceStatus::removed;
            writeWorkspaceState(next);
            claim = {MkCloudWorkspaceRemovalClaimStatus::alreadyRemoved, workspaceState()};
            return;
        }
        // The remover's own windows do not keep the workspace in use.
        MkSqliteStatement others = m_database.prepare(QStringLiteral(
            "SELECT COUNT(*) FROM cloud_runtime_clients WHERE client_id NOT LIKE ?1;"));
        // For process id 12 the pattern is client:12:%, which leaves out client:12:a but counts
        // client:7:a. The colon after the id keeps process 1 from matching client:12:a.
        others.bindText(1, kSharedClientPrefix + processId + QStringLiteral(":%"));
        others.step();
        if (others.columnInt64(0) > 0) {
            claim = {MkCloudWorkspaceRemovalClaimStatus::inUse, current};
            return;
        }
        // A committed removal that is taken over stays committed; going back to preparingRemoval
        // would let cancelWorkspaceRemoval undo it halfway.
        if (current && current->status == MkCloudRuntimeWorkspaceStatus::removing) {
            next.status = MkCloudRuntimeWorkspaceStatus::removing;
        }
        writeWorkspaceState(next);
        claim = {MkCloudWorkspaceRemovalClaimStatus::acquired, workspaceState()};
    });
    return claim;
}

// The %1 in `sql` becomes the generation and owner condition, and the caller adds the statuses it
// accepts. The test and the change are a single statement, so nothing can come between them. False
// means that the row is gone, has another claim or is in another status.
bool MkCloudRuntimeMailbox::compareAndSet(const QString &sql, qint64 generation,
                                          const QString &sourceInstanceId)
{
    MkSqliteStatement statement = m_database.prepare(sql.arg(QLatin1String(kClaimHolder)));
    statement.bindInt64(1, generation);
    statement.bindText(2, sourceInstanceId);
    // SQLite gives index 0 for a parameter the statement does not contain, so ?3 (now) and ?4 (new
    // lease end) are bound only where the SQL uses them.
    if (statement.parameterIndex("?3") != 0) {
        statement.bindText(3, nowText());
    }
    if (statement.parameterIndex("?4") != 0) {
        statement.bindText(4, mkCloudUtcText(mkCloudUtcTimeAfter(m_clock.now(),
                                                                 kRemovalLeaseDuration)));
    }
    statement.run();
    return m_database.changes() == 1;
}

// Accepts removed as well, so the claim can be held through the clean-up that follows
// completeWorkspaceRemoval. A lapsed lease can still be renewed as long as nobody has replaced or
// deleted the claim.
bool MkCloudRuntimeMailbox::renewWorkspaceRemoval(qint64 generation,
                                                  const QString &sourceInstanceId)
{
    return compareAndSet(QStringLiteral("UPDATE cloud_runtime_workspace_state SET changed_at = ?3, "
                                        "lease_expires_at = ?4 WHERE %1 AND status IN "
                                        "('preparingRemoval', 'removing', 'removed');"),
                         generation, sourceInstanceId);
}

// After this the removal cannot be cancelled, and new clients are refused even once the lease
// lapses. The lease end is not moved, so renewals have to go on.
bool MkCloudRuntimeMailbox::commitWorkspaceRemoval(qint64 generation,
                                                   const QString &sourceInstanceId)
{
    return compareAndSet(QStringLiteral("UPDATE cloud_runtime_workspace_state SET "
                                        "status = 'removing', changed_at = ?3 "
                                        "WHERE %1 AND status = 'preparingRemoval';"),
                         generation, sourceInstanceId);
}

// Deletes the row, so clients can register again at once and the next claim starts from generation
// 1.
bool MkCloudRuntimeMailbox::cancelWorkspaceRemoval(qint64 generation,
                                                   const QString &sourceInstanceId)
{
    return compareAndSet(QStringLiteral("DELETE FROM cloud_runtime_workspace_state "
                                        "WHERE %1 AND status = 'preparingRemoval';"),
                         generation, sourceInstanceId);
}

// Works only from removing, so a preparation that was not committed cannot be marked removed, and
// a second call returns false.
bool MkCloudRuntimeMailbox::completeWorkspaceRemoval(qint64 generation,
                                                     const QString &sourceInstanceId)
{
    return compareAndSet(QStringLiteral("UPDATE cloud_runtime_workspace_state SET "
                                        "status = 'removed', changed_at = ?3 "
                                        "WHERE %1 AND status = 'removing';"),
                         generation, sourceInstanceId);
}

// Gives up the lease but keeps the removed status: registerSharedClient still refuses, while
// beginWorkspaceRegistration may now clear the row and start the workspace anew.
bool MkCloudRuntimeMailbox::finishWorkspaceRemoval(qint64 generation,
                                                   const QString &sourceInstanceId)
{
    return compareAndSet(QStringLiteral("UPDATE cloud_runtime_workspace_state SET "
                                        "changed_at = ?3, lease_expires_at = NULL "
                                        "WHERE %1 AND status = 'removed';"),
                         generation, sourceInstanceId);
}

bool MkCloudRuntimeMailbox::purgeRemovedWorkspaceCoordinationData(qint64 generation,
                                                                  const QString &sourceInstanceId)
{
    bool purged = false;
    mkCloudInImmediateTransaction(m_database, [&] {
        // Checked inside the transaction that deletes: if the workspace has been registered anew,
        // its claim row is gone and the new client's data is left alone.
        const std::optional<MkCloudRuntimeWorkspaceState> current = workspaceState();
        if (!current || current->status != MkCloudRuntimeWorkspaceStatus::removed
            || current->generation != generation || current->sourceInstanceId != sourceInstanceId) {
            return;
        }
        // The workspace state row is kept, so other instances still find the workspace removed.
        m_database.exec(QStringLiteral("DELETE FROM cloud_runtime_events;"
                                       "DELETE FROM cloud_runtime_clients;"
                                       "DELETE FROM cloud_runtime_authorization_state;"));
        purged = true;
    });
    return purged;
}

// Unlike registerSharedClient, this can reopen a removed workspace, and it reports a refusal as
// false instead of throwing. It registers the given id rather than the mailbox's own, so a mailbox
// opened under another id can make the reservation.
bool MkCloudRuntimeMailbox::beginWorkspaceRegistration(const QString &registrationClientId)
{
    if (!registrationClientId.startsWith(kSharedClientPrefix)) {
        throw MkArgumentException::invalidValue(
            QStringLiteral("registrationClientId"), registrationClientId,
            QStringLiteral("A shared runtime client ID is required."));
    }
    bool registered = false;
    mkCloudInImmediateTransaction(m_database, [&] {
        const std::optional<MkCloudRuntimeWorkspaceState> current = workspaceState();
        // A live lease refuses in any status. Without one, removing still refuses because the
        // removal is unfinished, while a lapsed preparation or a finished removal is cleared
        // below.
        if (current
            && (leaseIsLive(*current) || current->status == MkCloudRuntimeWorkspaceStatus::removing)) {
            return;
        }
        if (current) {
            m_database.exec(QStringLiteral("DELETE FROM cloud_runtime_workspace_state;"));
        }
        deleteStaleClients();
        // From here beginWorkspaceRemoval by another process reports the workspace in use, until
        // this row is removed or goes stale.
        upsertClient(registrationClientId);
        registered = true;
    });
    return registered;
}
