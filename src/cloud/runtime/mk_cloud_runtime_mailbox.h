#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

enum class MkCloudRuntimeAuthorizationStatus {
    authorizing,
    authorized,
    revoking,
    revoked,
};

template <>
struct MkCloudEnumNames<MkCloudRuntimeAuthorizationStatus>
{
    static constexpr std::array<std::pair<MkCloudRuntimeAuthorizationStatus, const char *>, 4>
        names = {{
            {MkCloudRuntimeAuthorizationStatus::authorizing, "authorizing"},
            {MkCloudRuntimeAuthorizationStatus::authorized, "authorized"},
            {MkCloudRuntimeAuthorizationStatus::revoking, "revoking"},
            {MkCloudRuntimeAuthorizationStatus::revoked, "revoked"},
        }};
};

enum class MkCloudRuntimeWorkspaceStatus {
    preparingRemoval,
    removing,
    removed,
};

template <>
struct MkCloudEnumNames<MkCloudRuntimeWorkspaceStatus>
{
    static constexpr std::array<std::pair<MkCloudRuntimeWorkspaceStatus, const char *>, 3> names = {{
        {MkCloudRuntimeWorkspaceStatus::preparingRemoval, "preparingRemoval"},
        {MkCloudRuntimeWorkspaceStatus::removing, "removing"},
        {MkCloudRuntimeWorkspaceStatus::removed, "removed"},
    }};
};

enum class MkCloudWorkspaceRemovalClaimStatus {
    acquired,
    inUse,
    removalInProgress,
    alreadyRemoved,
};

template <>
struct MkCloudEnumNames<MkCloudWorkspaceRemovalClaimStatus>
{
    static constexpr std::array<std::pair<MkCloudWorkspaceRemovalClaimStatus, const char *>, 4>
        names = {{
            {MkCloudWorkspaceRemovalClaimStatus::acquired, "acquired"},
            {MkCloudWorkspaceRemovalClaimStatus::inUse, "inUse"},
            {MkCloudWorkspaceRemovalClaimStatus::removalInProgress, "removalInProgress"},
            {MkCloudWorkspaceRemovalClaimStatus::alreadyRemoved, "alreadyRemoved"},
        }};
};

// One event of the shared log with its place in it.
struct MkCloudRuntimeMailboxEvent
{
    qint64 sequence = 0;
    QVariantMap message {};

    bool operator==(const MkCloudRuntimeMailboxEvent &) const = default;
};

struct MkCloudRuntimeAuthorizationState
{
    qint64 generation = 0;
    MkCloudRuntimeAuthorizationStatus status = MkCloudRuntimeAuthorizationStatus::authorized;
    QString sourceInstanceId {};

    bool operator==(const MkCloudRuntimeAuthorizationState &) const = default;
};

// The row that blocks new clients while a workspace is being removed or has been removed.
struct MkCloudRuntimeWorkspaceState
{
    qint64 generation = 0;
    MkCloudRuntimeWorkspaceStatus status = MkCloudRuntimeWorkspaceStatus::preparingRemoval;
    QString sourceInstanceId {};
    // None once a removal has finished.
    std::optional<MkDateTime> leaseExpiresAt {};

    bool operator==(const MkCloudRuntimeWorkspaceState &) const = default;
};

struct MkCloudWorkspaceRemovalClaim
{
    MkCloudWorkspaceRemovalClaimStatus status = MkCloudWorkspaceRemovalClaimStatus::inUse;
    // The row after the call.
    std::optional<MkCloudRuntimeWorkspaceState> state {};
};

// A shared client refused because the workspace is being removed or has been removed.
class MkCloudRuntimeWorkspaceUnavailableException : public MkException
{
public:
    explicit MkCloudRuntimeWorkspaceUnavailableException(MkCloudRuntimeWorkspaceStatus status);

    MkCloudRuntimeWorkspaceStatus status() const { return m_status; }

private:
    MkCloudRuntimeWorkspaceStatus m_status;
};

// Where the processes working on one cloud workspace meet, in its operations.sqlite: the shared
// event log, the registry of live interface clients with the paths they need cached, the
// account's authorization state and the removal claim. Every user has its own connection; used
// synchronously from one thread. SQLite failures reach the caller as MkSqliteException.
class MkCloudRuntimeMailbox
{
public:
    static constexpr qsizetype kRetainedEventCount = 2048;
    static constexpr std::chrono::seconds kClientStaleAfter {30};
    static constexpr std::chrono::seconds kRemovalLeaseDuration {30};

    // Opens the connection, creates and migrates the tables and, for an id starting with
    // "client:", registers the client; a refused registration closes the connection again and
    // raises MkCloudRuntimeWorkspaceUnavailableException.
    static std::unique_ptr<MkCloudRuntimeMailbox> open(const QString &clientId,
                                                       const QString &databasePath,
                                                       const MkClock &clock = MkClock::system());
    MkCloudRuntimeMailbox(const MkCloudRuntimeMailbox &) = delete;
    MkCloudRuntimeMailbox &operator=(const MkCloudRuntimeMailbox &) = delete;

    const QString &clientId() const { return m_clientId; }
    void close();

    // The event log keeps its newest 2,048 events.
    void appendEvent(const QVariantMap &event);
    // The events in order, in one transaction.
    void appendEvents(const QList<QVariantMap> &events);
    // The events as the log keeps them, one JSON text each.
    static QStringList eventTexts(const QList<QVariantMap> &events);
    // The event texts into the log of the connection's file, with the trim, inside a transaction
    // its caller holds: events recorded together with the change they report.
    static void insertEventTexts(MkSqliteDatabase &database, const QStringList &texts,
                                 const QString &createdAt);
    // The events in order, within the transaction that `database` (a connection to the same
    // operations.sqlite) has open, so they commit with that transaction's other changes.
    static void appendEventsWithin(MkSqliteDatabase &database, const QList<QVariantMap> &events,
                                   const MkClock &clock);
    // An event whose keys keep the order given, for events that other windows read as written.
    void appendOrderedEvent(const MkJson &event);
    // 0 for an empty log.
    qint64 latestEventSequence();
    // Ascending; rows whose JSON is not a map are skipped.
    QList<MkCloudRuntimeMailboxEvent> eventsAfter(qint64 sequence);

    // Shared clients only; a client whose row is gone stays gone.
    void touchClient();
    void removeClient();
    void setReviewWorkingPaths(const QStringList &paths);
    void setOpenFileWorkingPaths(const QStringList &paths);
    // Deletes stale clients first; the union over every live client.
    QSet<QString> activeReviewWorkingPaths();
    QSet<QString> activeOpenFileWorkingPaths();
    // Both unions in one transaction.
    QSet<QString> activeReviewAndOpenFileWorkingPaths();
    // Deletes stale clients first; the ids of the live ones.
    QSet<QString> liveClientIds();

    std::optional<MkCloudRuntimeAuthorizationState> authorizationState();
    MkCloudRuntimeAuthorizationState
    recordAuthorizationState(const QString &sourceInstanceId,
                             MkCloudRuntimeAuthorizationStatus status);

    // The removal claim. The compare-and-set steps are true only when exactly one row changed
    // for that generation and owner.
    std::optional<MkCloudRuntimeWorkspaceState> workspaceState();
    MkCloudWorkspaceRemovalClaim beginWorkspaceRemoval(const QString &processId,
                                                       const QString &sourceInstanceId);
    bool renewWorkspaceRemoval(qint64 generation, const QString &sourceInstanceId);
    bool commitWorkspaceRemoval(qint64 generation, const QString &sourceInstanceId);
    bool cancelWorkspaceRemoval(qint64 generation, const QString &sourceInstanceId);
    bool completeWorkspaceRemoval(qint64 generation, const QString &sourceInstanceId);
    bool finishWorkspaceRemoval(qint64 generation, const QString &sourceInstanceId);
    bool purgeRemovedWorkspaceCoordinationData(qint64 generation, const QString &sourceInstanceId);
    // Registers a shared client for a workspace being added again; false while another process
    // holds a live claim or a removal is under way. MkArgumentException for an id that does not
    // start with "client:".
    bool beginWorkspaceRegistration(const QString &registrationClientId);

private:
    MkCloudRuntimeMailbox(QString clientId, const MkClock &clock);

    bool isSharedClient() const;
    void appendEventTexts(const QStringList &texts);
    void createTables();
    void migrateAuthorizationStatus();
    void registerSharedClient();
    void deleteStaleClients();
    void upsertClient(const QString &clientId);
    void writeWorkingPaths(const QString &column, const QStringList &paths);
    QSet<QString> activeWorkingPaths(const QStringList &columns);
    void writeWorkspaceState(const MkCloudRuntimeWorkspaceState &state);
    // Runs an UPDATE or DELETE whose ?1 is the generation and ?2 the owner; ?3 is now when used.
    bool compareAndSet(const QString &sql, qint64 generation, const QString &sourceInstanceId);
    bool leaseIsLive(const MkCloudRuntimeWorkspaceState &state) const;
    QString nowText() const;

    QString m_clientId;
    const MkClock &m_clock;
    MkSqliteDatabase m_database;
};
