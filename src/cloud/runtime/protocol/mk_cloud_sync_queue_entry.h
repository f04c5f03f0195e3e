#pragma once

#include "cloud/mk_cloud_enum_codes.h"

#include <QString>
#include <QVariantMap>

#include <optional>

enum class MkCloudSyncQueueEntryKind {
    createFile,
    createFolder,
    rename,
    remove,
    reviewEventBatch,
    documentSave,
    cardRating,
};

template <>
struct MkCloudEnumNames<MkCloudSyncQueueEntryKind>
{
    // `delete` is a keyword in C++; the value keeps its name on the wire.
    static constexpr std::array<std::pair<MkCloudSyncQueueEntryKind, const char *>, 7> names = {{
        {MkCloudSyncQueueEntryKind::createFile, "createFile"},
        {MkCloudSyncQueueEntryKind::createFolder, "createFolder"},
        {MkCloudSyncQueueEntryKind::rename, "rename"},
        {MkCloudSyncQueueEntryKind::remove, "delete"},
        {MkCloudSyncQueueEntryKind::reviewEventBatch, "reviewEventBatch"},
        {MkCloudSyncQueueEntryKind::documentSave, "documentSave"},
        {MkCloudSyncQueueEntryKind::cardRating, "cardRating"},
    }};
};

enum class MkCloudSyncQueueEntryState {
    pending,
    syncing,
    retry,
    conflict,
};

template <>
struct MkCloudEnumNames<MkCloudSyncQueueEntryState>
{
    static constexpr std::array<std::pair<MkCloudSyncQueueEntryState, const char *>, 4> names = {{
        {MkCloudSyncQueueEntryState::pending, "pending"},
        {MkCloudSyncQueueEntryState::syncing, "syncing"},
        {MkCloudSyncQueueEntryState::retry, "retry"},
        {MkCloudSyncQueueEntryState::conflict, "conflict"},
    }};
};

// One row of the sync queue that the interface shows. Kind and state have no default: a
// missing or unknown name raises MkFormatException.
struct MkCloudSyncQueueEntry
{
    static MkCloudSyncQueueEntry fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString id {};
    MkCloudSyncQueueEntryKind kind = MkCloudSyncQueueEntryKind::documentSave;
    MkCloudSyncQueueEntryState state = MkCloudSyncQueueEntryState::pending;
    QString remotePath {};
    QString itemName {};
    std::optional<QString> message {};

    bool operator==(const MkCloudSyncQueueEntry &) const = default;
};
