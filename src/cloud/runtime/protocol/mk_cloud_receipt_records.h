#pragma once

#include "cloud/runtime/protocol/mk_cloud_conflict_records.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The replies of the worker's mutating commands. A decoder that fails raises MkFormatException;
// the client reports it as the failure of the operation that asked.

// A create, rename or delete. An unknown kind raises "Unknown cloud mutation kind.", a change
// that is missing or no map "Missing cloud mutation result.".
struct MkCloudItemMutationReceipt
{
    static MkCloudItemMutationReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    MkCloudItemMutationKind kind = MkCloudItemMutationKind::createFile;
    MkCloudRemoteChange change {};
    std::optional<MkCloudSourceSnapshot> cachedSource {};
    // Set when the change was queued.
    std::optional<QString> operationId {};
    // The change waits in the outbox.
    bool isPending = false;

    bool operator==(const MkCloudItemMutationReceipt &) const = default;
};

// A move or copy: "Unknown cloud transfer kind.", "Missing cloud transfer result.".
struct MkCloudItemTransferReceipt
{
    static MkCloudItemTransferReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    MkCloudItemTransferKind kind = MkCloudItemTransferKind::move;
    MkCloudRemoteChange change {};
    std::optional<MkCloudSourceSnapshot> cachedSource {};
    std::optional<QString> operationId {};
    bool isPending = false;

    bool operator==(const MkCloudItemTransferReceipt &) const = default;
};

struct MkCloudConflictResolutionReceipt
{
    static MkCloudConflictResolutionReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    // The resolved file.
    std::optional<MkCloudSourceSnapshot> original {};
    // The saved copy of the local version.
    std::optional<MkCloudSourceSnapshot> localCopy {};
    bool remoteDeleted = false;

    bool operator==(const MkCloudConflictResolutionReceipt &) const = default;
};

struct MkCloudCardRatingConflictResolutionReceipt
{
    static MkCloudCardRatingConflictResolutionReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    MkCloudSourceSnapshot snapshot {};
    std::optional<SrsCard> card {};
    // True unless the value is exactly false.
    bool refreshLocalIndex = true;

    bool operator==(const MkCloudCardRatingConflictResolutionReceipt &) const = default;
};

struct MkCloudItemConflictResolutionReceipt
{
    static MkCloudItemConflictResolutionReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QList<MkCloudRemoteChange> changes {};

    bool operator==(const MkCloudItemConflictResolutionReceipt &) const = default;
};

struct MkCloudDocumentMutationReceipt
{
    static MkCloudDocumentMutationReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString operationId {};
    MkCloudSourceSnapshot snapshot {};
    // The flushed cache file that holds the queued bytes, when the worker names it.
    std::optional<QString> localSnapshotPath {};

    bool operator==(const MkCloudDocumentMutationReceipt &) const = default;
};

// The reply also carries the operation id, which must be text and is not kept.
struct MkCloudCardMutationReceipt
{
    static MkCloudCardMutationReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    MkCloudSourceSnapshot snapshot {};
    SrsCard card {};

    bool operator==(const MkCloudCardMutationReceipt &) const = default;
};

// The archive count is read from the older key queuedSourceDeletionCount when its own key is
// missing, and always written under its own key.
struct MkCloudDailyNoteCombineReceipt
{
    static MkCloudDailyNoteCombineReceipt fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    qint64 addedCount = 0;
    qint64 skippedCount = 0;
    qint64 failedCount = 0;
    qint64 queuedSourceArchiveCount = 0;
    // Elements that are not text are skipped.
    QStringList targetOperationIds {};

    bool operator==(const MkCloudDailyNoteCombineReceipt &) const = default;
};
