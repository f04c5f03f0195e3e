#pragma once

#include <QString>
#include <QVariantMap>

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

// Decoded from the sync worker's message: a missing text reads as empty, a missing or unknown
// state as unavailable, a missing or null optional text as none. A value of the wrong type raises
// MkFormatException.
struct MkCloudDocumentSyncStatus
{
    static MkCloudDocumentSyncStatus fromMessage(const QVariantMap &message);
    // Every key, with null for an absent optional text.
    QVariantMap toMessage() const;

    QString workspaceId;
    QString remotePath;
    QString itemId;
    MkCloudDocumentSyncState state = MkCloudDocumentSyncState::unavailable;
    std::optional<QString> localGenerationId;
    std::optional<QString> acknowledgedGenerationId;
    std::optional<QString> message;

    bool operator==(const MkCloudDocumentSyncStatus &) const = default;
};
