#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "cloud/runtime/protocol/mk_cloud_sync_queue_entry.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

enum class MkCloudRuntimeRole {
    instance,
};

template <>
struct MkCloudEnumNames<MkCloudRuntimeRole>
{
    static constexpr std::array<std::pair<MkCloudRuntimeRole, const char *>, 1> names = {{
        {MkCloudRuntimeRole::instance, "instance"},
    }};
};

// Active when decoded from a worker; restartingWorker when the client builds the record itself
// while it restarts the worker.
enum class MkCloudRuntimeCoordinationState {
    active,
    restartingWorker,
};

template <>
struct MkCloudEnumNames<MkCloudRuntimeCoordinationState>
{
    static constexpr std::array<std::pair<MkCloudRuntimeCoordinationState, const char *>, 2>
        names = {{
            {MkCloudRuntimeCoordinationState::active, "active"},
            {MkCloudRuntimeCoordinationState::restartingWorker, "restartingWorker"},
        }};
};

// One busy file lane of the worker. The lane map also carries operationId, checked to be text or
// absent and not kept.
struct MkCloudRuntimeLaneDiagnostics
{
    static MkCloudRuntimeLaneDiagnostics fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString laneId {};
    // A missing or unknown name decodes as documentSave.
    MkCloudSyncQueueEntryKind kind = MkCloudSyncQueueEntryKind::documentSave;
    QString remotePath {};
    QString itemName {};

    bool operator==(const MkCloudRuntimeLaneDiagnostics &) const = default;
};

// What the sync-queue view shows about the worker. Built from the worker's message with the
// interface process's id; the three times decode leniently and are held in UTC.
struct MkCloudRuntimeDiagnostics
{
    static MkCloudRuntimeDiagnostics fromWorkerMessage(const QVariantMap &message,
                                                       const QString &processId);
    // The worker's message form: every key, null for an absent value.
    QVariantMap toWorkerMessage(const QString &workspaceId) const;

    QString providerId {};
    MkCloudRuntimeRole role = MkCloudRuntimeRole::instance;
    MkCloudRuntimeCoordinationState coordinationState = MkCloudRuntimeCoordinationState::active;
    QString processId {};
    std::optional<QString> coordinatorProcessId {};
    std::optional<QString> coordinatorGeneration {};
    bool isSynchronizing = false;
    qint64 maximumFileLanes = 0;
    QList<MkCloudRuntimeLaneDiagnostics> activeFileLanes {};
    std::optional<MkDateTime> providerCooldownUntil {};
    qint64 activeProviderRequests = 0;
    qint64 maximumProviderRequests = 0;
    std::optional<qint64> providerRequestBudgetUsed {};
    std::optional<qint64> providerRequestBudgetCapacity {};
    std::optional<MkDateTime> providerRequestBudgetResetAt {};
    bool backgroundScanEnabled = false;
    std::optional<MkDateTime> nextProviderScanAt {};

    bool operator==(const MkCloudRuntimeDiagnostics &) const = default;
};
