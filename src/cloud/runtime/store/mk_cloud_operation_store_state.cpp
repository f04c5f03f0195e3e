/*
 * Keeps leases on sync lanes as rows of cloud_io_leases, so that one holder at a time works on a
 * lane, and stores small key-value state in the same database. A lease starts with an acquire, is
 * extended by renewals, checked before relying on it and ended by a release. Later calls find the
 * row by workspace, lane, owner and generation, so a lease that was taken over stops matching.
 * Recovery removes expired leases and puts the operations they left in "syncing" back to "retry".
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_cloud_shared_database.h"
#include "foundation/mk_exceptions.h"

namespace {

// A lease counts as live only while its expiry is later than now, so a duration of 0 would give
// one that has expired the moment it is written.
void requirePositiveLeaseDuration(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0) {
        throw MkArgumentException::invalidValue(QStringLiteral("duration"),
                                                QString::number(duration.count()),
                                                QStringLiteral("must be positive"));
    }
}

MkDateTime leaseExpiryAfter(const MkDateTime &now, std::chrono::milliseconds duration)
{
    return mkCloudUtcTimeAfter(now, duration);
}

// Binds workspace, lane, owner and generation to ?1..?4, the holder's identity.
void bindLeaseHolder(MkSqliteStatement &statement, const MkCloudIoLease &lease)
{
    statement.bindText(1, lease.workspaceId);
    statement.bindText(2, lease.laneId);
    statement.bindText(3, lease.ownerInstanceId);
    statement.bindInt64(4, lease.generation);
}

// Statements built on this condition take their own parameters from ?5 on, because bindLeaseHolder
// fills ?1 to ?4.
constexpr auto kLeaseHolderCondition = "workspace_id = ?1 AND lane_id = ?2 AND owner_instance_id = ?3 "
                                  "AND generation = ?4";

} // namespace

// Gives nothing when the lane has a live lease, even one of the same owner, or when the requested
// operation cannot be claimed. Read, write and claim share one transaction, so the lease and the
// claim are committed together.
std::optional<MkCloudIoLease> MkCloudOperationStore::tryAcquireIoLease(
    std::chrono::milliseconds duration, const QString &laneId, const MkDateTime &now,
    const QString &operationKind, const QString &ownerInstanceId, const QString &workspaceId,
    const std::optional<QString> &claimedContentOperationId)
{
    requirePositiveLeaseDuration(duration);
    const MkDateTime utcNow = now.toUtc();
    const MkDateTime expiry = leaseExpiryAfter(utcNow, duration);
    std::optional<MkCloudIoLease> acquired;
    // Set for both refusals, a live lease and a failed claim; it decides the result even when
    // `acquired` is already filled.
    bool held = false;
    // The transaction runner ignores a failing rollback, so the first failure is the one raised.
    inTransaction([&] {
        qint64 generation = 1;
        {
            // The inner block ends this statement before the same row is written below.
            MkSqliteStatement select = m_database.prepare(QStringLiteral(
                "SELECT generation, expires_at FROM cloud_io_leases "
                "WHERE workspace_id = ?1 AND lane_id = ?2;"));
            select.bindText(1, workspaceId);
            select.bindText(2, laneId);
            if (select.step()) {
                // The comparison is strict: a lease taken at 12:00:00 for 30000 ms is held until
                // just before 12:00:30 and can be taken over at 12:00:30 exactly.
                if (utcTimeFromText(select.columnText(1)) > utcNow) {
                    held = true;
                    return;
                }
                // Taking over an expired row of generation 4 gives 5, so the former holder no
                // longer matches, even if it is the same instance. Without a row the generation
                // stays 1.
                generation = select.columnInt64(0) + 1;
            }
        }
        MkSqliteStatement upsert = m_database.prepare(QStringLiteral(
            "INSERT INTO cloud_io_leases (workspace_id, lane_id, owner_instance_id, generation, "
            "expires_at, operation_kind) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
            "ON CONFLICT(workspace_id, lane_id) DO UPDATE SET "
            "owner_instance_id = excluded.owner_instance_id, generation = excluded.generation, "
            "expires_at = excluded.expires_at, operation_kind = excluded.operation_kind;"));
        acquired = MkCloudIoLease {workspaceId, laneId, ownerInstanceId, generation,
                                   operationKind};
        // The first four values of the insert must keep the order workspace, lane, owner,
        // generation, since the binder is shared with the holder condition.
        bindLeaseHolder(upsert, *acquired);
        upsert.bindText(5, mkCloudUtcText(expiry));
        upsert.bindText(6, operationKind);
        upsert.run();
        // The claim comes after the lease write, so a failed claim has to delete the row again;
        // otherwise the commit would leave the lane blocked until the expiry.
        if (claimedContentOperationId && !tryClaim("cloud_operations", *claimedContentOperationId)) {
            MkSqliteStatement release = m_database.prepare(
                QStringLiteral("DELETE FROM cloud_io_leases WHERE %1;")
                    .arg(QLatin1String(kLeaseHolderCondition)));
            bindLeaseHolder(release, *acquired);
            release.run();
            held = true;
        }
    });
    // A held lane commits an empty transaction, which is as good as rolling it back.
    return held ? std::nullopt : acquired;
}

// Matches the holder but not the expiry, so a lease past its time can still be renewed while its
// row is neither taken over nor removed. The new expiry counts from `now`, not from the old
// expiry.
std::optional<MkCloudIoLease> MkCloudOperationStore::renewIoLease(
    std::chrono::milliseconds duration, const MkCloudIoLease &lease, const MkDateTime &now)
{
    requirePositiveLeaseDuration(duration);
    MkSqliteStatement update = m_database.prepare(
        QStringLiteral("UPDATE cloud_io_leases SET expires_at = ?5 WHERE %1;")
            .arg(QLatin1String(kLeaseHolderCondition)));
    bindLeaseHolder(update, lease);
    update.bindText(5, mkCloudUtcText(leaseExpiryAfter(now, duration)));
    update.run();
    // Workspace and lane identify one row, so the count is 1 for the current holder and 0 once the
    // lease is gone or has another owner or generation.
    if (m_database.changes() != 1) {
        return std::nullopt;
    }
    return lease;
}

bool MkCloudOperationStore::ownsIoLease(const MkCloudIoLease &lease, const MkDateTime &now)
{
    // The expiry is compared as text inside SQLite, which relies on mkCloudUtcText writing times
    // that sort in time order.
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT 1 FROM cloud_io_leases WHERE %1 AND expires_at > ?5 LIMIT 1;")
            .arg(QLatin1String(kLeaseHolderCondition)));
    bindLeaseHolder(select, lease);
    select.bindText(5, mkCloudUtcText(now));
    return select.step();
}

// Deletes nothing when the lease was already taken over, so a late release leaves the new holder's
// row alone.
void MkCloudOperationStore::releaseIoLease(const MkCloudIoLease &lease)
{
    MkSqliteStatement remove = m_database.prepare(
        QStringLiteral("DELETE FROM cloud_io_leases WHERE %1;").arg(QLatin1String(kLeaseHolderCondition)));
    bindLeaseHolder(remove, lease);
    remove.run();
}

void MkCloudOperationStore::recoverExpiredIoOperations(const MkDateTime &now,
                                                       const QString &workspaceId)
{
    inTransaction([&] {
        // This must run first, since the updates below treat any remaining lease row as live. It
        // covers all workspaces, while the updates touch only the given one.
        MkSqliteStatement expired = m_database.prepare(
            QStringLiteral("DELETE FROM cloud_io_leases WHERE expires_at <= ?1;"));
        expired.bindText(1, mkCloudUtcText(now));
        expired.run();
        // The lane of a content operation is its item's when it has one, else its path's.
        const auto retryUnleased = [&](const QString &table, const QString &lane) {
            // The lane expression names the table it reads from, so that inside the subquery it
            // refers to the row being updated and not to the lease.
            MkSqliteStatement update = m_database.prepare(
                QStringLiteral("UPDATE %1 SET status = 'retry' WHERE workspace_id = ?1 "
                               "AND status = 'syncing' AND NOT EXISTS (SELECT 1 FROM "
                               "cloud_io_leases AS lease WHERE lease.workspace_id = ?1 "
                               "AND lease.lane_id = %2);")
                    .arg(table, lane));
            update.bindText(1, workspaceId);
            update.run();
        };
        const QString pathLane = QStringLiteral("'path:' || %1.remote_path");
        retryUnleased(QStringLiteral("cloud_operations"),
                      QStringLiteral("CASE WHEN cloud_operations.item_id = '' "
                                     "THEN 'path:' || cloud_operations.remote_path "
                                     "ELSE 'item:' || cloud_operations.item_id END"));
        for (const char *table : {"cloud_item_operations", "cloud_review_event_operations"}) {
            const QString name = QString::fromLatin1(table);
            retryUnleased(name, pathLane.arg(name));
        }
    });
}

// A missing key gives nothing, which callers can tell apart from a stored empty text.
std::optional<QString> MkCloudOperationStore::runtimeState(const QString &key)
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT state_value FROM cloud_runtime_state WHERE state_key = ?1;"));
    select.bindText(1, key);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.columnText(0);
}

void MkCloudOperationStore::setRuntimeState(const QString &key, const QString &value)
{
    MkSqliteStatement upsert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_runtime_state (state_key, state_value) VALUES (?1, ?2) "
        "ON CONFLICT(state_key) DO UPDATE SET state_value = excluded.state_value;"));
    upsert.bindText(1, key);
    upsert.bindText(2, value);
    upsert.run();
}

// Removing a key that is not there changes nothing and raises no error.
void MkCloudOperationStore::removeRuntimeState(const QString &key)
{
    MkSqliteStatement remove =
        m_database.prepare(QStringLiteral("DELETE FROM cloud_runtime_state WHERE state_key = ?1;"));
    remove.bindText(1, key);
    remove.run();
}
