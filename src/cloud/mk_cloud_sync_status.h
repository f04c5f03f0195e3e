#pragma once

#include <QString>

#include <optional>

// One cloud document's synchronisation state as the interface shows it.
enum class MkCloudDocumentSyncState {
    synchronized,
    queued,
    syncing,
    retrying,
    conflicted,
    unavailable,
};

QString toCode(MkCloudDocumentSyncState state);
// Any code that names no state reads as unavailable.
MkCloudDocumentSyncState mkCloudDocumentSyncStateFromCode(const QString &code);

struct MkCloudDocumentSyncStatus
{
    QString workspaceId;
    QString remotePath;
    QString itemId;
    MkCloudDocumentSyncState state = MkCloudDocumentSyncState::unavailable;
    std::optional<QString> localGenerationId;
    std::optional<QString> acknowledgedGenerationId;
    std::optional<QString> message;

    bool operator==(const MkCloudDocumentSyncStatus &) const = default;
};
