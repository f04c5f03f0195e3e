#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The host of the hosted WebDAV service that caps request budgets and listing sizes, in lower
// case; a build setting.
QString mkCloudCappedWebDavHost();

// How many provider requests of one account may run at once and start within a window.
struct MkCloudProviderRequestPolicy
{
    // Treated as at least 1.
    int maximumConcurrentRequests = 1;
    std::optional<qint64> requestsPerWindow {};
    std::optional<std::chrono::milliseconds> requestWindow {};

    int effectiveMaximumConcurrentRequests() const { return std::max(1, maximumConcurrentRequests); }
    // Both present and a positive count.
    bool hasBudget() const;

    // From a worker's configuration: "maximumConcurrentProviderRequests", else 2 for Baidu Pan
    // and WebDAV and 3 for the others; 600 requests per 1,800 s for WebDAV at `cappedHost`.
    static MkCloudProviderRequestPolicy fromConfiguration(const QVariantMap &configuration,
                                                          const QString &providerId,
                                                          const QString &cappedHost =
                                                              mkCloudCappedWebDavHost());

    bool operator==(const MkCloudProviderRequestPolicy &) const = default;
};

struct MkCloudProviderRequestPermit
{
    QString scopeId;
    QString permitId;
    QString ownerInstanceId;

    bool operator==(const MkCloudProviderRequestPermit &) const = default;
};

enum class MkCloudProviderPermitDenial {
    cooldown,
    requestBudget,
    concurrency,
};

struct MkCloudProviderPermitDecision
{
    struct Denied
    {
        MkCloudProviderPermitDenial denial = MkCloudProviderPermitDenial::concurrency;
        // From when asking again can succeed.
        std::optional<MkDateTime> blockedUntil {};
    };

    std::variant<MkCloudProviderRequestPermit, Denied> outcome;

    const MkCloudProviderRequestPermit *permit() const
    {
        return std::get_if<MkCloudProviderRequestPermit>(&outcome);
    }
    const Denied *denied() const { return std::get_if<Denied>(&outcome); }
};

struct MkCloudProviderRefreshLease
{
    QString scopeId;
    QString leaseId;
    QString ownerInstanceId;

    bool operator==(const MkCloudProviderRefreshLease &) const = default;
};

class MkCloudProviderRefreshLeaseUnavailable : public MkException
{
public:
    MkCloudProviderRefreshLeaseUnavailable()
        : MkException(
              QStringLiteral("Another Mnemark instance is refreshing this cloud account."))
    {
    }
};

struct MkCloudProviderRequestDiagnostics
{
    qint64 activePermits = 0;
    int maximumConcurrentRequests = 1;
    // Absent without a budget.
    std::optional<qint64> windowRequestCount {};
    std::optional<qint64> requestsPerWindow {};
    std::optional<MkDateTime> windowEndsAt {};
    std::optional<MkDateTime> nextScanAllowedAt {};

    bool operator==(const MkCloudProviderRequestDiagnostics &) const = default;
};

// Lifetimes and periods of the coordinator's rows; tests and soaks pass seconds.
struct MkCloudProviderCoordinatorTimings
{
    // A permit or refresh lease not renewed for this long is free for others.
    std::chrono::milliseconds leaseLifetime {std::chrono::seconds(120)};
    std::chrono::milliseconds renewalPeriod {std::chrono::seconds(30)};
    // How long runRefresh waits for another process's refresh.
    std::chrono::milliseconds refreshWait {std::chrono::seconds(30)};
    // How long a permit that a request gave back stays with this instance for its next request
    // before its row is deleted; zero deletes it at once. A busy instance's requests then start
    // and end without a commit each.
    std::chrono::milliseconds idlePermitLinger {std::chrono::milliseconds(100)};
};

// Keeps every process that talks to one provider account at one endpoint within shared limits:
// concurrent requests, a request budget per window, the cooldown after a rate limit, how often
// a workspace's change scan runs, and one token refresh at a time. All of it lives in one
// machine-wide SQLite file. Used from one thread; SQLite failures reach the caller as
// MkSqliteException. A permit that runRequest gave back lingers (idlePermitLinger) and is handed
// to this instance's next request without a budget; other processes count it as in use until
// its row is deleted, so the limits hold. A request refused for want of a slot marks the scope
// contended (kContentionMark), and until then permits are deleted as soon as they are given back.
class MkCloudProviderRequestCoordinator
{
public:
    static constexpr std::chrono::milliseconds kConcurrencyRetryDelay {250};
    static constexpr std::chrono::milliseconds kRefreshRetryStep {250};
    // How long a request refused for want of a slot stops permits being handed on: longer than
    // a worker's longest back-off, so that its next try still finds the slots given back.
    static constexpr std::chrono::seconds kContentionMark {60};

    explicit MkCloudProviderRequestCoordinator(const MkClock &clock = MkClock::system(),
                                               const MkTimerFactory &timers = MkTimerFactory::system(),
                                               MkCloudProviderCoordinatorTimings timings = {});
    ~MkCloudProviderRequestCoordinator();
    MkCloudProviderRequestCoordinator(const MkCloudProviderRequestCoordinator &) = delete;
    MkCloudProviderRequestCoordinator &operator=(const MkCloudProviderRequestCoordinator &) = delete;

    // "<provider id>:" and the SHA-256 of the provider id, the account key and the endpoint.
    // MkArgumentException when the configuration has no "workspaceId".
    static QString scopeId(const QVariantMap &configuration, const QString &providerId);
    // The file is "providerCoordinationDatabasePath", else "provider-coordination.sqlite" in
    // "runtimeDirectory".
    static std::unique_ptr<MkCloudProviderRequestCoordinator>
    fromConfiguration(const QVariantMap &configuration, const QString &instanceId,
                      const QString &providerId, const MkClock &clock = MkClock::system(),
                      const MkTimerFactory &timers = MkTimerFactory::system(),
                      MkCloudProviderCoordinatorTimings timings = {});

    // Creates the file's folders and tables as needed.
    void open(const QString &databasePath, const QString &instanceId, const QString &scopeId);
    // Deletes the rows of lingering permits first.
    void close();

    const QString &scopeId() const { return m_scopeId; }
    const QString &instanceId() const { return m_instanceId; }

    MkCloudProviderPermitDecision tryAcquirePermit(const MkDateTime &now,
                                                   const MkCloudProviderRequestPolicy &policy);
    bool renewPermit(const MkCloudProviderRequestPermit &permit);
    void releasePermit(const MkCloudProviderRequestPermit &permit);

    // Runs `request` under a permit that is renewed while it runs and released however it ends.
    // A denial raises MkCloudProviderException: transient for concurrency, rateLimited for a
    // cooldown or budget, with the time left as retryAfter.
    template <typename T>
    QCoro::Task<T> runRequest(MkCloudProviderRequestPolicy policy,
                              std::function<QCoro::Task<T>()> request);

    // The scope's cooldown end when it lies after `now` (default: the current time); an elapsed
    // one is cleared.
    std::optional<MkDateTime> blockedUntil(const std::optional<MkDateTime> &now = std::nullopt);
    // Extends the scope's cooldown to now + retryAfter + 1 s; never shortens it.
    void recordRateLimit(const QString &reason, std::chrono::milliseconds retryAfter);
    // True for at most one caller per interval for one workspace and scan kind.
    bool tryReserveScan(std::chrono::milliseconds interval, const QString &scanKind,
                        const QString &workspaceKey);
    MkCloudProviderRequestDiagnostics diagnostics(const MkDateTime &now,
                                                  const MkCloudProviderRequestPolicy &policy,
                                                  const QString &scanKind,
                                                  const QString &workspaceKey);

    // Runs `refresh` while holding the scope's refresh lease, waiting for another process's
    // refresh for at most the refresh wait (`onWaiting` is called once, before the first wait);
    // then MkCloudProviderRefreshLeaseUnavailable, and `refresh` is not run.
    template <typename T>
    QCoro::Task<T> runRefresh(std::function<QCoro::Task<T>()> refresh,
                              std::function<void()> onWaiting = {});

private:
    // A permit or refresh lease held while its work runs: renewed periodically until the first
    // renewal that fails, and deleted by `release` (or when destroyed).
    class HeldRow
    {
    public:
        HeldRow(MkCloudProviderRequestCoordinator &owner, std::function<bool()> renew,
                std::function<void()> remove);
        ~HeldRow();
        HeldRow(const HeldRow &) = delete;
        HeldRow &operator=(const HeldRow &) = delete;
        void release();

    private:
        std::function<bool()> m_renew;
        std::function<void()> m_remove;
        std::unique_ptr<MkSingleShotTimer> m_timer;
        bool m_released = false;
    };

    // A permit given back by a request and not yet deleted, with when it was given back.
    struct IdlePermit
    {
        MkCloudProviderRequestPermit permit;
        qint64 idleSinceMicroseconds = 0;
    };

    std::unique_ptr<HeldRow> takeRequestPermit(const MkCloudProviderRequestPolicy &policy);
    std::unique_ptr<HeldRow> holdPermit(const MkCloudProviderRequestPermit &permit, bool lingers);
    // The newest lingering permit whose row is still live, none when there is none; raises the
    // cooldown's denial as a fresh permit would.
    std::optional<MkCloudProviderRequestPermit> takeIdlePermit(const MkDateTime &now);
    void giveBackPermit(const MkCloudProviderRequestPermit &permit, bool lingers);
    // Whether a request was refused a slot within the contention mark.
    bool isContended();
    // Deletes the rows of lingering permits given back at least the linger ago (all of them with
    // `everything`) in one transaction.
    void releaseIdlePermits(bool everything);
    [[noreturn]] static void raiseDenial(const MkCloudProviderPermitDecision::Denied &denied,
                                         const MkDateTime &now);
    QCoro::Task<std::unique_ptr<HeldRow>> takeRefreshLease(std::function<void()> onWaiting);
    std::optional<MkCloudProviderRefreshLease> tryAcquireRefreshLease();
    bool renewRefreshLease(const MkCloudProviderRefreshLease &lease);
    void releaseRefreshLease(const MkCloudProviderRefreshLease &lease);
    // Permits and refresh leases alike: the row of that scope, id and owner.
    bool renewHeldRow(const QString &table, const QString &idColumn, const QString &scopeId,
                      const QString &id, const QString &ownerInstanceId);
    void deleteHeldRow(const QString &table, const QString &idColumn, const QString &scopeId,
                       const QString &id, const QString &ownerInstanceId);
    QCoro::Task<void> wait(std::chrono::milliseconds delay);
    QString nextRowId(const QString &infix, const MkDateTime &now);
    MkSqliteDatabase &database();

    // Runs `work`, then releases `held`; the work's result or failure comes out unchanged.
    template <typename T>
    static QCoro::Task<T> runHolding(std::unique_ptr<HeldRow> held,
                                     std::function<QCoro::Task<T>()> work);

    const MkClock &m_clock;
    const MkTimerFactory &m_timers;
    MkCloudProviderCoordinatorTimings m_timings;
    QString m_scopeId;
    QString m_instanceId;
    MkSqliteDatabase m_database;
    qint64 m_counter = 0;
    // Oldest first.
    QList<IdlePermit> m_idlePermits;
    std::unique_ptr<MkSingleShotTimer> m_idleTimer;
};

template <typename T>
QCoro::Task<T> MkCloudProviderRequestCoordinator::runHolding(std::unique_ptr<HeldRow> held,
                                                             std::function<QCoro::Task<T>()> work)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await work();
        } catch (...) {
            failure = std::current_exception();
        }
        held->release();
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await work());
        } catch (...) {
            failure = std::current_exception();
        }
        held->release();
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return std::move(*result);
    }
}

template <typename T>
QCoro::Task<T> MkCloudProviderRequestCoordinator::runRequest(MkCloudProviderRequestPolicy policy,
                                                             std::function<QCoro::Task<T>()> request)
{
    std::unique_ptr<HeldRow> held = takeRequestPermit(policy);
    co_return co_await runHolding<T>(std::move(held), std::move(request));
}

template <typename T>
QCoro::Task<T> MkCloudProviderRequestCoordinator::runRefresh(std::function<QCoro::Task<T>()> refresh,
                                                             std::function<void()> onWaiting)
{
    std::unique_ptr<HeldRow> held = co_await takeRefreshLease(std::move(onWaiting));
    co_return co_await runHolding<T>(std::move(held), std::move(refresh));
}
