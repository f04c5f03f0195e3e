/*
 * Lets several processes share one cloud account's request limits through rows in a common SQLite
 * file. open() binds the object to that file and to a scope, an id derived from provider, account
 * and endpoint. A request takes a permit row, reusing an idle one or inserting a new one after the
 * cooldown, slot and budget checks, and a HeldRow renews that row on a timer until it is released.
 * Refresh leases are renewed the same way but allow one holder per scope. A row abandoned by its
 * holder lapses at its expiry time.
 */
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_cloud_shared_database.h"
#include "logging/mk_app_log_catch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QUrl>

#include <QCoroFuture>

#ifndef MK_CAPPED_WEBDAV_HOST
#define MK_CAPPED_WEBDAV_HOST "dav.jianguoyun.com"
#endif

namespace {

// One row per scope holds both the cooldown and the contention mark. Their writers update separate
// columns on conflict, so recording one leaves the other as it was.
const char *const kCreateScopes =
    "CREATE TABLE IF NOT EXISTS cloud_provider_scopes (scope_id TEXT PRIMARY KEY, "
    "blocked_until TEXT, block_reason TEXT, updated_at TEXT NOT NULL, contended_until TEXT);";
const char *const kCreateRequestWindows =
    "CREATE TABLE IF NOT EXISTS cloud_provider_request_windows (scope_id TEXT NOT NULL, "
    "request_class TEXT NOT NULL, window_started_at TEXT NOT NULL, "
    "request_count INTEGER NOT NULL, PRIMARY KEY(scope_id, request_class));";
// Each row is one occupied slot. Expiry times are compared as text in SQL, so they must keep a
// form whose alphabetical order is their time order.
const char *const kCreateRequestLeases =
    "CREATE TABLE IF NOT EXISTS cloud_provider_request_leases (scope_id TEXT NOT NULL, "
    "permit_id TEXT PRIMARY KEY, owner_instance_id TEXT NOT NULL, request_class TEXT NOT NULL, "
    "expires_at TEXT NOT NULL, created_at TEXT NOT NULL);";
const char *const kCreateRequestLeasesIndex =
    "CREATE INDEX IF NOT EXISTS idx_cloud_provider_request_leases_scope "
    "ON cloud_provider_request_leases(scope_id, expires_at);";
const char *const kCreateScanSchedules =
    "CREATE TABLE IF NOT EXISTS cloud_provider_scan_schedules (workspace_id TEXT NOT NULL, "
    "scan_kind TEXT NOT NULL, next_allowed_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "PRIMARY KEY(workspace_id, scan_kind));";
// scope_id alone is the primary key, which limits a scope to one refresh lease: a second insert
// conflicts whichever instance tries it.
const char *const kCreateRefreshLeases =
    "CREATE TABLE IF NOT EXISTS cloud_provider_refresh_leases (scope_id TEXT PRIMARY KEY, "
    "lease_id TEXT NOT NULL, owner_instance_id TEXT NOT NULL, expires_at TEXT NOT NULL, "
    "created_at TEXT NOT NULL);";

const QString kRequestCoordinatorLogArea = QStringLiteral("cloud");
// SQL parameters cannot stand for table or column names, so renewHeldRow and deleteHeldRow paste
// these in as text. They must match the tables created above.
const QString kPermitTable = QStringLiteral("cloud_provider_request_leases");
const QString kPermitIdColumn = QStringLiteral("permit_id");
const QString kRefreshTable = QStringLiteral("cloud_provider_refresh_leases");
const QString kRefreshIdColumn = QStringLiteral("lease_id");

// The first of `keys` whose value is non-empty text.
std::optional<QString> firstPresentText(const QVariantMap &configuration,
                                        std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant value = configuration.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
            return value.toString();
        }
    }
    return std::nullopt;
}

// Rounds up, so a wait of this length does not end before `to`: 1,500 microseconds give 2 ms. A
// time already past gives 0.
std::chrono::milliseconds millisecondsUntil(const MkDateTime &from, const MkDateTime &to)
{
    const qint64 microseconds = to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch();
    return std::chrono::milliseconds(std::max<qint64>(0, (microseconds + 999) / 1000));
}

} // namespace

QString mkCloudCappedWebDavHost()
{
    return QString::fromLatin1(MK_CAPPED_WEBDAV_HOST).toLower();
}

// Both values must be set and the limit positive, so a limit of zero means no budget, not a ban on
// requests.
bool MkCloudProviderRequestPolicy::hasBudget() const
{
    return requestsPerWindow && requestWindow && *requestsPerWindow > 0;
}

MkCloudProviderRequestPolicy MkCloudProviderRequestPolicy::fromConfiguration(
    const QVariantMap &configuration, const QString &providerId, const QString &cappedHost)
{
    const bool twoByDefault =
        providerId == QLatin1String("baidu_pan") || providerId == QLatin1String("webdav");
    MkCloudProviderRequestPolicy policy;
    const std::optional<qint64> configured = mkCloudMessageInteger(
        configuration.value(QStringLiteral("maximumConcurrentProviderRequests")));
    // Clamped before the narrowing to int. A configured 0 becomes 1; without a usable setting the
    // value is 2 for baidu_pan and webdav and 3 for other ids.
    policy.maximumConcurrentRequests =
        int(std::clamp<qint64>(configured.value_or(twoByDefault ? 2 : 3), 1, 1'000'000));
    const QString host =
        QUrl(configuration.value(QStringLiteral("serverUrl")).toString()).host().toLower();
    // The empty check keeps an unset server URL from matching an empty cappedHost. 600 requests in
    // 1,800 seconds average one every three seconds, though a burst may use them up sooner.
    if (providerId == QLatin1String("webdav") && !host.isEmpty() && host == cappedHost.toLower()) {
        policy.requestsPerWindow = 600;
        policy.requestWindow = std::chrono::seconds(1800);
    }
    return policy;
}

// Keeps one database row alive while its work runs. The single-shot timer is re-armed only after a
// successful renewal, so one failure, whether false or an exception, ends renewing for good. The
// callback captures this, so the object must stay at its address.
MkCloudProviderRequestCoordinator::HeldRow::HeldRow(MkCloudProviderRequestCoordinator &owner,
                                                    std::function<bool()> renew,
                                                    std::function<void()> remove)
    : m_renew(std::move(renew)), m_remove(std::move(remove))
{
    const std::chrono::milliseconds period = owner.m_timings.renewalPeriod;
    m_timer = owner.m_timers.createSingleShotTimer([this, period] {
        bool renewed = false;
        try {
            renewed = m_renew();
        } catch (...) {
            // Not reported: the work goes on, and its row may expire and be taken over.
        }
        if (renewed) {
            m_timer->start(period);
        }
    });
    m_timer->start(period);
}

// A request or refresh whose coroutine was dropped unfinished gives its row up too.
MkCloudProviderRequestCoordinator::HeldRow::~HeldRow()
{
    // After an explicit release(), running m_remove again could park the same permit as idle
    // twice.
    if (!m_released) {
        release();
    }
}

void MkCloudProviderRequestCoordinator::HeldRow::release()
{
    // Set before the removal, so the destructor does not repeat a failed one. Cancelling the timer
    // next stops renewals before the row is deleted or parked as idle.
    m_released = true;
    m_timer->cancel();
    // A row left behind expires with its lifetime, so a failure here must not replace the
    // work's own result.
    mkCatchAndLog(kRequestCoordinatorLogArea, QStringLiteral("Could not release a provider coordination row"),
                  m_remove);
}

MkCloudProviderRequestCoordinator::MkCloudProviderRequestCoordinator(
    const MkClock &clock, const MkTimerFactory &timers, MkCloudProviderCoordinatorTimings timings)
    : m_clock(clock), m_timers(timers), m_timings(timings)
{
}

MkCloudProviderRequestCoordinator::~MkCloudProviderRequestCoordinator()
{
    // Rows left behind would keep other processes out until they expire.
    close();
}

// Processes share limits when they use the same database file and compute the same scope, so key
// order and separators must agree between them. The result is the provider id, a colon and 64 hex
// digits. Workspaces with the same accountId and endpoint share a scope, since workspaceId is used
// only when the three keys before it have no text.
QString MkCloudProviderRequestCoordinator::scopeId(const QVariantMap &configuration,
                                                   const QString &providerId)
{
    const std::optional<QString> account =
        firstPresentText(configuration, {"accountId", "driveId", "bucket", "workspaceId"});
    if (!account) {
        throw MkArgumentException::invalidValue(QStringLiteral("workspaceId"), QString(),
                                                QStringLiteral("is required"));
    }
    const QString endpoint =
        firstPresentText(configuration, {"serverUrl", "endpointUrl", "graphBase", "apiBase"})
            .value_or(QString());
    // Without the NUL separators, account "ab" with endpoint "c" would give the same key as "a"
    // with "bc".
    const QString key = providerId + QChar(u'\0') + *account + QChar(u'\0') + endpoint;
    return providerId + QLatin1Char(':')
           + QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::unique_ptr<MkCloudProviderRequestCoordinator>
MkCloudProviderRequestCoordinator::fromConfiguration(const QVariantMap &configuration,
                                                     const QString &instanceId,
                                                     const QString &providerId,
                                                     const MkClock &clock,
                                                     const MkTimerFactory &timers,
                                                     MkCloudProviderCoordinatorTimings timings)
{
    QString path = configuration.value(QStringLiteral("providerCoordinationDatabasePath")).toString();
    // An explicit path wins over the runtime directory. Processes that are to respect each other's
    // limits must resolve to the same file.
    if (path.isEmpty()) {
        const QString runtimeDirectory =
            configuration.value(QStringLiteral("runtimeDirectory")).toString();
        if (runtimeDirectory.isEmpty()) {
            throw MkArgumentException::invalidValue(QStringLiteral("runtimeDirectory"), QString(),
                                                    QStringLiteral("is required"));
        }
        path = QDir(runtimeDirectory).filePath(QStringLiteral("provider-coordination.sqlite"));
    }
    auto coordinator =
        std::make_unique<MkCloudProviderRequestCoordinator>(clock, timers, timings);
    coordinator->open(path, instanceId, scopeId(configuration, providerId));
    return coordinator;
}

void MkCloudProviderRequestCoordinator::open(const QString &databasePath,
                                             const QString &instanceId, const QString &scopeId)
{
    m_counter = 0;
    m_instanceId = instanceId;
    m_scopeId = scopeId;
    QDir().mkpath(QFileInfo(databasePath).absolutePath());
    m_database = mkCloudOpenSharedDatabase(databasePath);
    for (const char *sql : {kCreateScopes, kCreateRequestWindows, kCreateRequestLeases,
                            kCreateRequestLeasesIndex, kCreateScanSchedules, kCreateRefreshLeases}) {
        m_database.exec(QString::fromLatin1(sql));
    }
    // A file from before the contention mark; in a transaction, so two openers add it once.
    mkCloudInImmediateTransaction(m_database, [this] {
        mkCloudEnsureColumn(m_database, QStringLiteral("cloud_provider_scopes"),
                            QStringLiteral("contended_until"), QStringLiteral("TEXT"));
    });
}

// Idle permits are deleted while the database is still open, since their rows would otherwise fill
// slots until expiry. Rows held by running work are not touched: a HeldRow released after this
// point fails in database(), and its row is left to expire.
void MkCloudProviderRequestCoordinator::close()
{
    if (m_database.isOpen()) {
        mkCatchAndLog(kRequestCoordinatorLogArea,
                      QStringLiteral("Could not release lingering provider permits"),
                      [this] { releaseIdlePermits(true); });
    }
    m_idlePermits.clear();
    m_idleTimer.reset();
    m_database.close();
}

// A call before open() or after close() stops here with an exception instead of reaching SQLite.
MkSqliteDatabase &MkCloudProviderRequestCoordinator::database()
{
    if (!m_database.isOpen()) {
        throw MkStateException(QStringLiteral("The provider request coordinator is not open."));
    }
    return m_database;
}

// Gives ids such as "w1:1700000000000000:0" for a permit of instance w1. The counter keeps two ids
// of the same microsecond apart; across processes the ids differ only if the instance ids do.
QString MkCloudProviderRequestCoordinator::nextRowId(const QString &infix, const MkDateTime &now)
{
    return m_instanceId + infix + QString::number(now.microsecondsSinceEpoch()) + QLatin1Char(':')
           + QString::number(m_counter++);
}

// Checks cooldown, slots and budget in that order and then inserts the permit, all in one
// immediate transaction, so no other process can take the last slot between the count and the
// insert. A denial is returned as a value, which takeRequestPermit turns into an exception.
// Because the budget comes last, a request refused for lack of a slot uses none of it.
MkCloudProviderPermitDecision MkCloudProviderRequestCoordinator::tryAcquirePermit(
    const MkDateTime &now, const MkCloudProviderRequestPolicy &policy)
{
    MkSqliteDatabase &db = database();
    const MkDateTime utcNow = now.toUtc();
    const QString nowText = mkCloudUtcText(utcNow);
    using Denied = MkCloudProviderPermitDecision::Denied;
    MkCloudProviderPermitDecision decision {Denied {}};
    mkCloudInImmediateTransactionIf(db, [&] {
        // Sweeps expired permits of every scope, not just this one. The slot count further down
        // has no expiry condition and depends on this having run first.
        MkSqliteStatement expired = db.prepare(
            QStringLiteral("DELETE FROM cloud_provider_request_leases WHERE expires_at <= ?1;"));
        expired.bindText(1, nowText);
        expired.run();

        MkSqliteStatement cooldown = db.prepare(QStringLiteral(
            "SELECT blocked_until FROM cloud_provider_scopes WHERE scope_id = ?1;"));
        cooldown.bindText(1, m_scopeId);
        if (cooldown.step() && !cooldown.isNull(0)) {
            const MkDateTime end = mkCloudUtcTimeFromText(cooldown.columnText(0));
            // An end equal to the current time no longer blocks. A cooldown that has run out stays
            // stored here; blockedUntil() clears it.
            if (end > utcNow) {
                decision.outcome = Denied {MkCloudProviderPermitDenial::cooldown, end};
                return false;
            }
        }

        MkSqliteStatement active = db.prepare(QStringLiteral(
            "SELECT COUNT(*) FROM cloud_provider_request_leases WHERE scope_id = ?1;"));
        active.bindText(1, m_scopeId);
        active.step();
        // Idle permits still have their rows and count as taken: with a maximum of 3, two running
        // requests and one lingering permit leave no slot.
        if (active.columnInt64(0) >= policy.effectiveMaximumConcurrentRequests()) {
            decision.outcome = Denied {MkCloudProviderPermitDenial::concurrency,
                                       mkCloudUtcTimeAfter(utcNow, kConcurrencyRetryDelay)};
            // While someone waits for a slot, holders give their permits back at once.
            MkSqliteStatement mark = db.prepare(QStringLiteral(
                "INSERT INTO cloud_provider_scopes (scope_id, updated_at, contended_until) "
                "VALUES (?1, ?2, ?3) ON CONFLICT(scope_id) DO UPDATE SET "
                "contended_until = excluded.contended_until, updated_at = excluded.updated_at;"));
            mark.bindText(1, m_scopeId);
            mark.bindText(2, nowText);
            mark.bindText(3, mkCloudUtcText(mkCloudUtcTimeAfter(utcNow, kContentionMark)));
            mark.run();
            // Returning true commits although the permit is refused; the mark has to be stored for
            // the other holders to see it.
            return true;
        }

        // The window is fixed, not sliding: it opens with the first counted request after the
        // previous one ended. With 600 per 1,800 seconds and a start at 12:00, the 600th request
        // raises the count from 599 to 600, the next is refused until 12:30, and the first one
        // from then on opens a new window with count 1.
        if (policy.hasBudget()) {
            MkDateTime windowStart = utcNow;
            qint64 count = 0;
            MkSqliteStatement window = db.prepare(QStringLiteral(
                "SELECT window_started_at, request_count FROM cloud_provider_request_windows "
                "WHERE scope_id = ?1 AND request_class = 'all';"));
            window.bindText(1, m_scopeId);
            if (window.step()) {
                const MkDateTime started = mkCloudUtcTimeFromText(window.columnText(0));
                if (mkCloudUtcTimeAfter(started, *policy.requestWindow) > utcNow) {
                    windowStart = started;
                    count = window.columnInt64(1);
                }
            }
            const MkDateTime windowEnd = mkCloudUtcTimeAfter(windowStart, *policy.requestWindow);
            if (count >= *policy.requestsPerWindow) {
                decision.outcome = Denied {MkCloudProviderPermitDenial::requestBudget, windowEnd};
                return false;
            }
            MkSqliteStatement store = db.prepare(QStringLiteral(
                "INSERT INTO cloud_provider_request_windows (scope_id, request_class, "
                "window_started_at, request_count) VALUES (?1, 'all', ?2, ?3) "
                "ON CONFLICT(scope_id, request_class) DO UPDATE SET "
                "window_started_at = excluded.window_started_at, "
                "request_count = excluded.request_count;"));
            store.bindText(1, m_scopeId);
            store.bindText(2, mkCloudUtcText(windowStart));
            // Counted when the permit is granted and not taken back on release, so a request that
            // later fails has still used its share.
            store.bindInt64(3, count + 1);
            store.run();
        }

        const MkCloudProviderRequestPermit permit {m_scopeId, nextRowId(QStringLiteral(":"), utcNow),
                                                   m_instanceId};
        MkSqliteStatement insert = db.prepare(QStringLiteral(
            "INSERT INTO cloud_provider_request_leases (scope_id, permit_id, owner_instance_id, "
            "request_class, expires_at, created_at) VALUES (?1, ?2, ?3, 'transport', ?4, ?5);"));
        insert.bindText(1, permit.scopeId);
        insert.bindText(2, permit.permitId);
        insert.bindText(3, permit.ownerInstanceId);
        insert.bindText(4, mkCloudUtcText(mkCloudUtcTimeAfter(utcNow, m_timings.leaseLifetime)));
        insert.bindText(5, nowText);
        insert.run();
        decision.outcome = permit;
        return true;
    });
    return decision;
}

// `table` and `idColumn` are the fixed names of the permit or refresh lease tables.
bool MkCloudProviderRequestCoordinator::renewHeldRow(const QString &table, const QString &idColumn,
                                                     const QString &scopeId, const QString &id,
                                                     const QString &ownerInstanceId)
{
    MkSqliteDatabase &db = database();
    const MkDateTime now = m_clock.now();
    // The condition on the old expiry refuses to revive a row that has run out, even one still in
    // the table. The id and owner conditions keep a former refresh holder from extending the lease
    // of whoever took over the scope.
    MkSqliteStatement update = db.prepare(
        QStringLiteral("UPDATE %1 SET expires_at = ?4 WHERE scope_id = ?1 AND %2 = ?2 "
                       "AND owner_instance_id = ?3 AND expires_at > ?5;")
            .arg(table, idColumn));
    update.bindText(1, scopeId);
    update.bindText(2, id);
    update.bindText(3, ownerInstanceId);
    update.bindText(4, mkCloudUtcText(mkCloudUtcTimeAfter(now, m_timings.leaseLifetime)));
    update.bindText(5, mkCloudUtcText(now));
    update.run();
    // Zero changed rows means the row has expired, was swept or belongs to another holder.
    return db.changes() == 1;
}

// Matches row id and owner as well as scope, so a late release by a former refresh holder cannot
// delete its successor's lease. Expiry is not checked, and a row already gone is no error.
void MkCloudProviderRequestCoordinator::deleteHeldRow(const QString &table, const QString &idColumn,
                                                      const QString &scopeId, const QString &id,
                                                      const QString &ownerInstanceId)
{
    MkSqliteStatement remove = database().prepare(
        QStringLiteral("DELETE FROM %1 WHERE scope_id = ?1 AND %2 = ?2 AND owner_instance_id = ?3;")
            .arg(table, idColumn));
    remove.bindText(1, scopeId);
    remove.bindText(2, id);
    remove.bindText(3, ownerInstanceId);
    remove.run();
}

// False means the permit is lost: HeldRow stops its timer, and takeIdlePermit drops the permit and
// tries the next one.
bool MkCloudProviderRequestCoordinator::renewPermit(const MkCloudProviderRequestPermit &permit)
{
    return renewHeldRow(kPermitTable, kPermitIdColumn, permit.scopeId, permit.permitId,
                        permit.ownerInstanceId);
}

void MkCloudProviderRequestCoordinator::releasePermit(const MkCloudProviderRequestPermit &permit)
{
    deleteHeldRow(kPermitTable, kPermitIdColumn, permit.scopeId, permit.permitId,
                  permit.ownerInstanceId);
}

// Turns a denial into an exception and does not return. A missing slot becomes a transient error,
// while cooldown and spent budget both become rateLimited. Without an end time the retry delay is
// one second.
void MkCloudProviderRequestCoordinator::raiseDenial(const MkCloudProviderPermitDecision::Denied &denied,
                                                    const MkDateTime &now)
{
    const MkDateTime until = denied.blockedUntil.value_or(now.addSeconds(1));
    const std::chrono::milliseconds retryAfter = millisecondsUntil(now, until);
    if (denied.denial == MkCloudProviderPermitDenial::concurrency) {
        throw MkCloudProviderException(
            QStringLiteral("Another Mnemark instance is using the provider request slots."),
            MkCloudProviderErrorKind::transient, std::nullopt, std::nullopt, retryAfter);
    }
    throw MkCloudProviderException(
        QStringLiteral("The cloud provider request budget is temporarily paused."),
        MkCloudProviderErrorKind::rateLimited, std::nullopt, std::nullopt, retryAfter);
}

// Prefers an idle permit of this instance, which saves inserting a row, and otherwise acquires a
// new one. The caller must keep the HeldRow for the whole request, because destroying it gives the
// permit back.
std::unique_ptr<MkCloudProviderRequestCoordinator::HeldRow>
MkCloudProviderRequestCoordinator::takeRequestPermit(const MkCloudProviderRequestPolicy &policy)
{
    const MkDateTime now = m_clock.now().toUtc();
    // A budget counts every request, so its permits are taken and deleted each time.
    const bool lingers = !policy.hasBudget() && m_timings.idlePermitLinger.count() > 0;
    if (lingers) {
        if (const std::optional<MkCloudProviderRequestPermit> idle = takeIdlePermit(now)) {
            return holdPermit(*idle, true);
        }
    }
    const MkCloudProviderPermitDecision decision = tryAcquirePermit(now, policy);
    if (const auto *denied = decision.denied()) {
        raiseDenial(*denied, now);
    }
    return holdPermit(*decision.permit(), lingers);
}

// Both callbacks copy the permit but capture this, so a HeldRow must be gone before its
// coordinator is destroyed. Whether the permit may linger is fixed here, when it is taken, not
// when it is released.
std::unique_ptr<MkCloudProviderRequestCoordinator::HeldRow>
MkCloudProviderRequestCoordinator::holdPermit(const MkCloudProviderRequestPermit &permit, bool lingers)
{
    return std::make_unique<HeldRow>(
        *this, [this, permit] { return renewPermit(permit); },
        [this, permit, lingers] { giveBackPermit(permit, lingers); });
}

// Hands out an idle permit whose row is still valid, or nothing when a new one must be acquired.
// It checks the cooldown itself, because a reused permit bypasses tryAcquirePermit, and throws
// when the scope is blocked.
std::optional<MkCloudProviderRequestPermit>
MkCloudProviderRequestCoordinator::takeIdlePermit(const MkDateTime &now)
{
    if (m_idlePermits.isEmpty()) {
        return std::nullopt;
    }
    MkSqliteDatabase &db = database();
    const QString nowText = mkCloudUtcText(now);
    {
        MkSqliteStatement scope = db.prepare(QStringLiteral(
            "SELECT blocked_until, contended_until FROM cloud_provider_scopes WHERE scope_id = ?1;"));
        scope.bindText(1, m_scopeId);
        if (scope.step()) {
            if (!scope.isNull(0)) {
                const MkDateTime end = mkCloudUtcTimeFromText(scope.columnText(0));
                if (end > now) {
                    raiseDenial({MkCloudProviderPermitDenial::cooldown, end}, now);
                }
            }
            if (!scope.isNull(1) && mkCloudUtcTimeFromText(scope.columnText(1)) > now) {
                // Ends the read before releaseIdlePermits opens its write transaction on the same
                // connection. After giving up its idle permits, this instance asks for a slot like
                // the others.
                scope = MkSqliteStatement();
                releaseIdlePermits(true);
                return std::nullopt;
            }
        }
    }
    while (!m_idlePermits.isEmpty()) {
        // The newest, so that permits this instance no longer needs age out.
        const MkCloudProviderRequestPermit permit = m_idlePermits.takeLast().permit;
        // Stays empty when the row is gone or expired, and the loop moves on to the next permit.
        // With, say, a lifetime of 90 s and a renewal period of 30 s, a permit with more than 60 s
        // left is reused without a write; one with 20 s left is renewed first, or it would expire
        // before its HeldRow's first renewal.
        std::optional<MkDateTime> expiresAt;
        {
            MkSqliteStatement live = db.prepare(QStringLiteral(
                "SELECT expires_at FROM cloud_provider_request_leases WHERE scope_id = ?1 "
                "AND permit_id = ?2 AND owner_instance_id = ?3 AND expires_at > ?4;"));
            live.bindText(1, permit.scopeId);
            live.bindText(2, permit.permitId);
            live.bindText(3, permit.ownerInstanceId);
            live.bindText(4, nowText);
            if (live.step()) {
                expiresAt = mkCloudUtcTimeFromText(live.columnText(0));
            }
        }
        // The holder renews only after a full period, so a permit handed on from request to
        // request gets the life a fresh one has before that.
        if (expiresAt
            && (*expiresAt > mkCloudUtcTimeAfter(now, m_timings.leaseLifetime - m_timings.renewalPeriod)
                || renewPermit(permit))) {
            return permit;
        }
        // Expired and perhaps swept by another process: it is no longer ours.
    }
    return std::nullopt;
}

// Parking a permit keeps its database row, so it still fills a slot but the next request can reuse
// it. It is deleted at once when it may not linger or when a request is waiting for a slot. With
// the database closed, releasePermit throws and HeldRow::release deals with the failure.
void MkCloudProviderRequestCoordinator::giveBackPermit(const MkCloudProviderRequestPermit &permit,
                                                       bool lingers)
{
    if (!lingers || !m_database.isOpen() || isContended()) {
        releasePermit(permit);
        return;
    }
    // Appending with the monotonic time keeps the list ordered from oldest to newest, which
    // releaseIdlePermits needs to stop at the first permit not yet due. Nothing renews a parked
    // permit, so its expiry keeps approaching.
    m_idlePermits.append({permit, m_clock.monotonicMicroseconds()});
    if (!m_idleTimer) {
        m_idleTimer = m_timers.createSingleShotTimer([this] {
            mkCatchAndLog(kRequestCoordinatorLogArea,
                          QStringLiteral("Could not release lingering provider permits"),
                          [this] { releaseIdlePermits(false); });
        });
    }
    // A running timer was set for an older permit, and restarting it would postpone that one's
    // release. If the older one has been reused meanwhile, the timer fires early and
    // releaseIdlePermits re-arms it for the time left.
    if (!m_idleTimer->isActive()) {
        m_idleTimer->start(m_timings.idlePermitLinger);
    }
}

// The mark is not cleared but lapses by time. It does not record who set it, so a refusal of this
// very instance also makes its finished requests give their permits back at once.
bool MkCloudProviderRequestCoordinator::isContended()
{
    MkSqliteStatement select = database().prepare(QStringLiteral(
        "SELECT contended_until FROM cloud_provider_scopes WHERE scope_id = ?1;"));
    select.bindText(1, m_scopeId);
    return select.step() && !select.isNull(0)
           && mkCloudUtcTimeFromText(select.columnText(0)) > m_clock.now().toUtc();
}

// Releases parked permits that have been idle for the linger time, or the whole list when
// `everything` is set. The monotonic clock keeps system time changes from releasing them early or
// late.
void MkCloudProviderRequestCoordinator::releaseIdlePermits(bool everything)
{
    const qint64 linger =
        std::chrono::duration_cast<std::chrono::microseconds>(m_timings.idlePermitLinger).count();
    const qint64 now = m_clock.monotonicMicroseconds();
    QList<MkCloudProviderRequestPermit> due;
    while (!m_idlePermits.isEmpty()
           && (everything || m_idlePermits.first().idleSinceMicroseconds + linger <= now)) {
        due.append(m_idlePermits.takeFirst().permit);
    }
    // Re-armed before the deletes, so a failing transaction does not leave the rest without a
    // timer. With a linger of 2 s and permits parked at 0 s and 1.5 s, a run at 2 s releases the
    // first and starts the timer with 1,500 ms for the second.
    if (!m_idlePermits.isEmpty() && m_idleTimer) {
        const qint64 left = m_idlePermits.first().idleSinceMicroseconds + linger - now;
        m_idleTimer->start(std::chrono::milliseconds(std::max<qint64>((left + 999) / 1000, 1)));
    }
    if (due.isEmpty()) {
        return;
    }
    // Several lanes' permits in one commit.
    mkCloudInImmediateTransaction(database(), [&] {
        // These permits have already left the list, so after a failure they are not handed out
        // again and their rows expire.
        for (const MkCloudProviderRequestPermit &permit : std::as_const(due)) {
            releasePermit(permit);
        }
    });
}

// Tells when the cooldown ends and clears one that has run out, so this query can also write.
// Without an argument it measures against the coordinator's clock.
std::optional<MkDateTime>
MkCloudProviderRequestCoordinator::blockedUntil(const std::optional<MkDateTime> &now)
{
    MkSqliteDatabase &db = database();
    const MkDateTime at = now.value_or(m_clock.now()).toUtc();
    MkSqliteStatement select = db.prepare(
        QStringLiteral("SELECT blocked_until FROM cloud_provider_scopes WHERE scope_id = ?1;"));
    select.bindText(1, m_scopeId);
    if (!select.step() || select.isNull(0)) {
        return std::nullopt;
    }
    // Kept as the raw text, because the UPDATE below matches blocked_until as a string and a time
    // converted and written again might differ in form.
    const QString stored = select.columnText(0);
    select = MkSqliteStatement();
    const MkDateTime end = mkCloudUtcTimeFromText(stored);
    if (end > at) {
        return end;
    }
    // Only the cooldown read here: another process may have set a new one meanwhile.
    MkSqliteStatement clear = db.prepare(QStringLiteral(
        "UPDATE cloud_provider_scopes SET blocked_until = NULL, block_reason = NULL, "
        "updated_at = ?3 WHERE scope_id = ?1 AND blocked_until = ?2;"));
    clear.bindText(1, m_scopeId);
    clear.bindText(2, stored);
    clear.bindText(3, mkCloudUtcText(at));
    clear.run();
    return std::nullopt;
}

// Starts or extends the cooldown of the whole scope, so the other processes stop too. A negative
// delay counts as zero and one second is added, so even a limit without a delay blocks for a
// second.
void MkCloudProviderRequestCoordinator::recordRateLimit(const QString &reason,
                                                        std::chrono::milliseconds retryAfter)
{
    MkSqliteDatabase &db = database();
    const MkDateTime now = m_clock.now().toUtc();
    MkDateTime end = mkCloudUtcTimeAfter(
        now, std::max(retryAfter, std::chrono::milliseconds(0)) + std::chrono::seconds(1));
    mkCloudInImmediateTransaction(db, [&] {
        {
            MkSqliteStatement select = db.prepare(QStringLiteral(
                "SELECT blocked_until FROM cloud_provider_scopes WHERE scope_id = ?1;"));
            select.bindText(1, m_scopeId);
            if (select.step() && !select.isNull(0)) {
                // A stored later end wins: if it is 12:00:30 and a 5-second limit arrives at
                // 12:00:00, the new end would be 12:00:06, so 12:00:30 stays. The reason text is
                // still replaced by the newer one.
                end = std::max(end, mkCloudUtcTimeFromText(select.columnText(0)));
            }
        }
        MkSqliteStatement upsert = db.prepare(QStringLiteral(
            "INSERT INTO cloud_provider_scopes (scope_id, blocked_until, block_reason, updated_at) "
            "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(scope_id) DO UPDATE SET "
            "blocked_until = excluded.blocked_until, block_reason = excluded.block_reason, "
            "updated_at = excluded.updated_at;"));
        upsert.bindText(1, m_scopeId);
        upsert.bindText(2, mkCloudUtcText(end));
        upsert.bindText(3, reason);
        upsert.bindText(4, mkCloudUtcText(now));
        upsert.run();
    });
}

// Books the next scan before the current one runs: true means the caller may scan now, and the
// interval counts from this moment even if the scan fails. With 15 minutes, a booking at 12:00
// refuses 12:10, accepts 12:15 and moves the limit to 12:30. The transaction lets just one of two
// processes asking together win.
bool MkCloudProviderRequestCoordinator::tryReserveScan(std::chrono::milliseconds interval,
                                                       const QString &scanKind,
                                                       const QString &workspaceKey)
{
    MkSqliteDatabase &db = database();
    const MkDateTime now = m_clock.now().toUtc();
    return mkCloudInImmediateTransactionIf(db, [&] {
        {
            MkSqliteStatement select = db.prepare(QStringLiteral(
                "SELECT next_allowed_at FROM cloud_provider_scan_schedules "
                "WHERE workspace_id = ?1 AND scan_kind = ?2;"));
            select.bindText(1, workspaceKey);
            select.bindText(2, scanKind);
            if (select.step() && mkCloudUtcTimeFromText(select.columnText(0)) > now) {
                return false;
            }
        }
        MkSqliteStatement upsert = db.prepare(QStringLiteral(
            "INSERT INTO cloud_provider_scan_schedules (workspace_id, scan_kind, next_allowed_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(workspace_id, scan_kind) DO UPDATE "
            "SET next_allowed_at = excluded.next_allowed_at, updated_at = excluded.updated_at;"));
        upsert.bindText(1, workspaceKey);
        upsert.bindText(2, scanKind);
        upsert.bindText(3, mkCloudUtcText(mkCloudUtcTimeAfter(now, interval)));
        upsert.bindText(4, mkCloudUtcText(now));
        upsert.run();
        return true;
    });
}

// Writes nothing, so expired permits are filtered out by condition instead of being swept. The
// queries do not share a transaction, and another process may change values between them.
MkCloudProviderRequestDiagnostics MkCloudProviderRequestCoordinator::diagnostics(
    const MkDateTime &now, const MkCloudProviderRequestPolicy &policy, const QString &scanKind,
    const QString &workspaceKey)
{
    MkSqliteDatabase &db = database();
    const MkDateTime utcNow = now.toUtc();
    MkCloudProviderRequestDiagnostics result;
    result.maximumConcurrentRequests = policy.effectiveMaximumConcurrentRequests();
    result.requestsPerWindow = policy.requestsPerWindow;
    {
        MkSqliteStatement active = db.prepare(QStringLiteral(
            "SELECT COUNT(*) FROM cloud_provider_request_leases WHERE scope_id = ?1 "
            "AND expires_at > ?2;"));
        active.bindText(1, m_scopeId);
        active.bindText(2, mkCloudUtcText(utcNow));
        active.step();
        result.activePermits = active.columnInt64(0);
    }
    if (policy.hasBudget()) {
        // With a budget but no open window, the count is zero and no end time is set.
        result.windowRequestCount = 0;
        MkSqliteStatement window = db.prepare(QStringLiteral(
            "SELECT window_started_at, request_count FROM cloud_provider_request_windows "
            "WHERE scope_id = ?1 AND request_class = 'all';"));
        window.bindText(1, m_scopeId);
        if (window.step()) {
            const MkDateTime end = mkCloudUtcTimeAfter(mkCloudUtcTimeFromText(window.columnText(0)),
                                                       *policy.requestWindow);
            if (end > utcNow) {
                result.windowRequestCount = window.columnInt64(1);
                result.windowEndsAt = end;
            }
        }
    }
    MkSqliteStatement schedule = db.prepare(QStringLiteral(
        "SELECT next_allowed_at FROM cloud_provider_scan_schedules WHERE workspace_id = ?1 "
        "AND scan_kind = ?2;"));
    schedule.bindText(1, workspaceKey);
    schedule.bindText(2, scanKind);
    if (schedule.step()) {
        // May lie in the past, which means that a scan is allowed now.
        result.nextScanAllowedAt = mkCloudUtcTimeFromText(schedule.columnText(0));
    }
    return result;
}

// Makes one attempt and does not wait. This scope's lease is deleted if expired, then the insert
// either succeeds or hits the primary key. An instance that already holds the lease is refused as
// well, since the conflict is on the scope and not the owner.
std::optional<MkCloudProviderRefreshLease> MkCloudProviderRequestCoordinator::tryAcquireRefreshLease()
{
    MkSqliteDatabase &db = database();
    const MkDateTime now = m_clock.now().toUtc();
    const QString nowText = mkCloudUtcText(now);
    std::optional<MkCloudProviderRefreshLease> lease;
    mkCloudInImmediateTransactionIf(db, [&] {
        MkSqliteStatement expired = db.prepare(QStringLiteral(
            "DELETE FROM cloud_provider_refresh_leases WHERE scope_id = ?1 AND expires_at <= ?2;"));
        expired.bindText(1, m_scopeId);
        expired.bindText(2, nowText);
        expired.run();
        const MkCloudProviderRefreshLease candidate {
            m_scopeId, nextRowId(QStringLiteral(":refresh:"), now), m_instanceId};
        MkSqliteStatement insert = db.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO cloud_provider_refresh_leases (scope_id, lease_id, "
            "owner_instance_id, expires_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5);"));
        insert.bindText(1, candidate.scopeId);
        insert.bindText(2, candidate.leaseId);
        insert.bindText(3, candidate.ownerInstanceId);
        insert.bindText(4, mkCloudUtcText(mkCloudUtcTimeAfter(now, m_timings.leaseLifetime)));
        insert.bindText(5, nowText);
        insert.run();
        // INSERT OR IGNORE reports no error on a conflict, so the number of changed rows tells
        // whether the lease was won.
        if (db.changes() != 1) {
            return false;
        }
        lease = candidate;
        return true;
    });
    return lease;
}

bool MkCloudProviderRequestCoordinator::renewRefreshLease(const MkCloudProviderRefreshLease &lease)
{
    return renewHeldRow(kRefreshTable, kRefreshIdColumn, lease.scopeId, lease.leaseId,
                        lease.ownerInstanceId);
}

// Deletes the lease without lingering, so a waiting process can win it at its next attempt.
void MkCloudProviderRequestCoordinator::releaseRefreshLease(const MkCloudProviderRefreshLease &lease)
{
    deleteHeldRow(kRefreshTable, kRefreshIdColumn, lease.scopeId, lease.leaseId,
                  lease.ownerInstanceId);
}

// Suspends the coroutine for the delay without blocking the thread. The timer is a local, so it
// lives in the coroutine frame until the future finishes. QPromise cannot be copied, so the
// callback and the coroutine share it by pointer.
QCoro::Task<void> MkCloudProviderRequestCoordinator::wait(std::chrono::milliseconds delay)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const std::unique_ptr<MkSingleShotTimer> timer =
        m_timers.createSingleShotTimer([promise] { promise->finish(); });
    timer->start(delay);
    co_await future;
}

// Polls for the refresh lease until refreshWait has run out, then throws. At least one attempt is
// made even with a wait of zero, and the returned HeldRow renews the lease until it is released.
QCoro::Task<std::unique_ptr<MkCloudProviderRequestCoordinator::HeldRow>>
MkCloudProviderRequestCoordinator::takeRefreshLease(std::function<void()> onWaiting)
{
    const qint64 deadline =
        m_clock.monotonicMicroseconds()
        + std::chrono::duration_cast<std::chrono::microseconds>(m_timings.refreshWait).count();
    bool waited = false;
    while (true) {
        if (const std::optional<MkCloudProviderRefreshLease> lease = tryAcquireRefreshLease()) {
            const MkCloudProviderRefreshLease held = *lease;
            co_return std::make_unique<HeldRow>(
                *this, [this, held] { return renewRefreshLease(held); },
                [this, held] { releaseRefreshLease(held); });
        }
        // Called at most once, after the first failed attempt, and not at all when the lease is
        // won at once.
        if (!waited && onWaiting) {
            onWaiting();
        }
        waited = true;
        const qint64 left = deadline - m_clock.monotonicMicroseconds();
        if (left <= 0) {
            throw MkCloudProviderRefreshLeaseUnavailable();
        }
        // The last step is cut to the time left and rounded up, so one more attempt follows at the
        // deadline: with 120 ms left and a longer retry step, it waits 120 ms, tries again and
        // throws if refused.
        const std::chrono::milliseconds step =
            std::min(kRefreshRetryStep, std::chrono::milliseconds((left + 999) / 1000));
        co_await wait(step);
    }
}
