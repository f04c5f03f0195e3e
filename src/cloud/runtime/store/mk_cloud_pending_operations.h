#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "cloud/runtime/protocol/mk_cloud_conflict_records.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "foundation/mk_time.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QString>

#include <optional>
#include <variant>

// The queued work of one cloud workspace as the operation store's outbox rows hold it. Each
// record maps one row, field by column.

// What both kinds of content operation (document saves and card ratings) carry.
struct MkCloudPendingMutation
{
    QString id {};
    QString workspaceId {};
    QString remotePath {};
    QString itemId {};
    QString itemName {};
    // The worker instance that queued it.
    std::optional<QString> originInstanceId {};
    // The provider revision the change was made against.
    std::optional<QString> baseEtag {};
    // The local file that holds the bytes to upload, or the cached copy a rating applies to.
    QString localSnapshotPath {};
    MkCloudOperationStatus status = MkCloudOperationStatus::pending;
    qint64 attemptCount = 0;

    bool operator==(const MkCloudPendingMutation &) const = default;
};

// A queued document save.
struct MkCloudPendingDocumentMutation : MkCloudPendingMutation
{
    // The conflict arose because the cloud file was deleted.
    bool remoteDeleted = false;

    bool operator==(const MkCloudPendingDocumentMutation &) const = default;
};

// A queued card rating: the card as the rating found it and the card with its new schedule.
struct MkCloudPendingCardMutation : MkCloudPendingMutation
{
    SrsCard expectedCard {};
    SrsCard updatedCard {};
    MkDateTime reviewedAt {};
    SrsRating rating = SrsRating::good;
    // The card no longer exists in the cloud file.
    bool remoteCardMissing = false;

    bool operator==(const MkCloudPendingCardMutation &) const = default;
};

// One row of cloud_operations, of either kind.
using MkCloudPendingContentMutation =
    std::variant<MkCloudPendingDocumentMutation, MkCloudPendingCardMutation>;

// The id, origin, path and counters that both kinds carry.
inline const MkCloudPendingMutation &mkCloudContentRow(const MkCloudPendingContentMutation &operation)
{
    return std::visit([](const auto &row) -> const MkCloudPendingMutation & { return row; },
                      operation);
}

// A queued create, rename (moves included) or delete.
struct MkCloudPendingItemOperation
{
    QString id {};
    QString workspaceId {};
    MkCloudItemMutationKind kind = MkCloudItemMutationKind::createFile;
    // The path the operation produces or acts on.
    QString remotePath {};
    // The item acted on.
    std::optional<MkCloudDirectoryEntry> source {};
    QString parentRemotePath {};
    QString parentItemId {};
    QString destinationName {};
    // The content of a file created offline.
    std::optional<QString> localSnapshotPath {};
    MkCloudItemOperationStatus status = MkCloudItemOperationStatus::pending;
    qint64 attemptCount = 0;
    std::optional<QString> lastError {};
    MkDateTime createdAt {};
    // A content or item operation that must be synced first.
    std::optional<QString> dependencyId {};
    std::optional<QString> originInstanceId {};

    bool operator==(const MkCloudPendingItemOperation &) const = default;
};

// A queued upload of one review-event batch.
struct MkCloudPendingReviewEventBatch
{
    QString id {};
    QString workspaceId {};
    QString remotePath {};
    QString itemName {};
    // The batch's bytes on disk.
    QString localSnapshotPath {};
    MkCloudReviewEventOperationStatus status = MkCloudReviewEventOperationStatus::pending;
    qint64 attemptCount = 0;
    std::optional<QString> lastError {};
    MkDateTime createdAt {};

    bool operator==(const MkCloudPendingReviewEventBatch &) const = default;
};

// A review event collected for its review session before it becomes part of a batch.
struct MkCloudStagedReviewEvent
{
    // The event's identity.
    QString id {};
    QString sessionKey {};
    SrsReviewEvent event;
};
