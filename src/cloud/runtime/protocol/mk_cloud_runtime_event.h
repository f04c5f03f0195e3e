#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

enum class MkCloudRuntimeEventKind {
    synchronized,
    conflict,
    retryScheduled,
    authenticationRequired,
    authorizationRevoked,
    authorizationAvailable,
    remoteChanges,
    reviewHistoryChanged,
    status,
};

template <>
struct MkCloudEnumNames<MkCloudRuntimeEventKind>
{
    static constexpr std::array<std::pair<MkCloudRuntimeEventKind, const char *>, 9> names = {{
        {MkCloudRuntimeEventKind::synchronized, "synchronized"},
        {MkCloudRuntimeEventKind::conflict, "conflict"},
        {MkCloudRuntimeEventKind::retryScheduled, "retryScheduled"},
        {MkCloudRuntimeEventKind::authenticationRequired, "authenticationRequired"},
        {MkCloudRuntimeEventKind::authorizationRevoked, "authorizationRevoked"},
        {MkCloudRuntimeEventKind::authorizationAvailable, "authorizationAvailable"},
        {MkCloudRuntimeEventKind::remoteChanges, "remoteChanges"},
        {MkCloudRuntimeEventKind::reviewHistoryChanged, "reviewHistoryChanged"},
        {MkCloudRuntimeEventKind::status, "status"},
    }};
};

// One event of a worker, or one that the interface side derives from the shared authorization
// state. The worker's maps may also carry operationId and remotePath, which are checked to be
// text or null and not kept.
struct MkCloudRuntimeEvent
{
    static MkCloudRuntimeEvent fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    // A missing or unknown name decodes as status.
    MkCloudRuntimeEventKind kind = MkCloudRuntimeEventKind::status;
    QString workspaceId {};
    // Unique per event.
    std::optional<QString> eventId {};
    std::optional<QString> sourceInstanceId {};
    std::optional<QString> operationOriginInstanceId {};
    // A value that is not a map decodes as none.
    std::optional<MkCloudSourceSnapshot> snapshot {};
    QList<MkCloudRemoteChange> remoteChanges {};
    // As given: true, false or none, not by the strict boolean rule.
    std::optional<bool> isConnected {};
    std::optional<QString> message {};
    // Unresolved outbox operations, and those in conflict.
    std::optional<qint64> pendingCount {};
    std::optional<qint64> conflictCount {};

    bool operator==(const MkCloudRuntimeEvent &) const = default;
};
