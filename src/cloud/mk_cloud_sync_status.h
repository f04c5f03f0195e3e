#pragma once

#include "cloud/mk_cloud_enum_codes.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The summary of the active cloud workspace's synchronisation that the interface shows. It has no
// value equality on purpose: every report replaces it, and every replacement notifies.
class MkCloudSyncStatus
{
public:
    MkCloudSyncStatus() = default;
    MkCloudSyncStatus(bool isConnected, int pendingCount, int conflictCount, bool isRetrying)
        : m_isConnected(isConnected),
          m_pendingCount(pendingCount),
          m_conflictCount(conflictCount),
          m_isRetrying(isRetrying)
    {
    }

    // The sync worker reports a working connection to the provider.
    bool isConnected() const { return m_isConnected; }
    // Outbox operations not yet synchronised.
    int pendingCount() const { return m_pendingCount; }
    // Conflicts waiting for the user.
    int conflictCount() const { return m_conflictCount; }
    // A retry is scheduled, or a reconnection will be attempted while not connected.
    bool isRetrying() const { return m_isRetrying; }

private:
    bool m_isConnected = false;
    int m_pendingCount = 0;
    int m_conflictCount = 0;
    bool m_isRetrying = false;
};

// One cloud document's synchronisation state as the interface shows it.
enum class MkCloudDocumentSyncState {
    synchronized,
    queued,
    syncing,
    retrying,
    conflicted,
    unavailable,
};

template <>
struct MkCloudEnumNames<MkCloudDocumentSyncState>
{
    static constexpr std::array<std::pair<MkCloudDocumentSyncState, const char *>, 6> names = {{
        {MkCloudDocumentSyncState::synchronized, "synchronized"},
        {MkCloudDocumentSyncState::queued, "queued"},
        {MkCloudDocumentSyncState::syncing, "syncing"},
        {MkCloudDocumentSyncState::retrying, "retrying"},
        {MkCloudDocumentSyncState::conflicted, "conflicted"},
        {MkCloudDocumentSyncState::unavailable, "unavailable"},
    }};
};

// Any code that names no state reads as unavailable.
MkCloudDocumentSyncState mkCloudDocumentSyncStateFromCode(const QString &code);

// Decoded from the sync worker's message: a missing text reads as empty, a missing or unknown
// state as unavailable, a missing or null optional text as none. A value of the wrong type raises
// MkFormatException.
struct MkCloudDocumentSyncStatus
{
    static MkCloudDocumentSyncStatus fromMessage(const QVariantMap &message);
    // Every key, with null for an absent optional text.
    QVariantMap toMessage() const;

    QString workspaceId {};
    QString remotePath {};
    QString itemId {};
    MkCloudDocumentSyncState state = MkCloudDocumentSyncState::unavailable;
    std::optional<QString> localGenerationId {};
    std::optional<QString> acknowledgedGenerationId {};
    std::optional<QString> message {};

    bool operator==(const MkCloudDocumentSyncStatus &) const = default;
};

// The status of a queued content operation (a document save, a card rating) in the operation
// store. Pending, syncing, retry and conflict count as unresolved. Stored by name and read
// strictly: an unknown name is an error, never a default.
enum class MkCloudOperationStatus {
    pending,
    syncing,
    retry,
    conflict,
    synced,
    discarded,
};

// The same six statuses, for item operations (creates, renames, moves, deletes).
enum class MkCloudItemOperationStatus {
    pending,
    syncing,
    retry,
    conflict,
    synced,
    discarded,
};

// Review-event batches are never discarded.
enum class MkCloudReviewEventOperationStatus {
    pending,
    syncing,
    retry,
    conflict,
    synced,
};

// Content and item operations name their six statuses alike.
template <typename Status>
inline constexpr std::array<std::pair<Status, const char *>, 6> kMkCloudOperationStatusNames = {{
    {Status::pending, "pending"},
    {Status::syncing, "syncing"},
    {Status::retry, "retry"},
    {Status::conflict, "conflict"},
    {Status::synced, "synced"},
    {Status::discarded, "discarded"},
}};

template <>
struct MkCloudEnumNames<MkCloudOperationStatus>
{
    static constexpr auto names = kMkCloudOperationStatusNames<MkCloudOperationStatus>;
};

template <>
struct MkCloudEnumNames<MkCloudItemOperationStatus>
{
    static constexpr auto names = kMkCloudOperationStatusNames<MkCloudItemOperationStatus>;
};

template <>
struct MkCloudEnumNames<MkCloudReviewEventOperationStatus>
{
    static constexpr std::array<std::pair<MkCloudReviewEventOperationStatus, const char *>, 5>
        names = {{
            {MkCloudReviewEventOperationStatus::pending, "pending"},
            {MkCloudReviewEventOperationStatus::syncing, "syncing"},
            {MkCloudReviewEventOperationStatus::retry, "retry"},
            {MkCloudReviewEventOperationStatus::conflict, "conflict"},
            {MkCloudReviewEventOperationStatus::synced, "synced"},
        }};
};

// The status of that exact name; MkFormatException for any other text.
MkCloudOperationStatus mkCloudOperationStatusFromCode(const QString &code);
MkCloudItemOperationStatus mkCloudItemOperationStatusFromCode(const QString &code);
MkCloudReviewEventOperationStatus mkCloudReviewEventOperationStatusFromCode(const QString &code);

// Pending, syncing, retry and conflict.
bool isUnresolved(MkCloudOperationStatus status);
bool isUnresolved(MkCloudItemOperationStatus status);
bool isUnresolved(MkCloudReviewEventOperationStatus status);
