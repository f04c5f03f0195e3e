#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The records of remote files and folders as they travel between the sync worker and the
// interface: cached working copies, manifest entries, folder listings, remote changes and scan
// results. Each decodes with fromMessage (MkFormatException on a required field missing or a
// value of the wrong type) and encodes every key with toMessage, null for an absent value.

// The local working copy of one remote file in the worker's cache.
struct MkCloudSourceSnapshot
{
    static MkCloudSourceSnapshot fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString remotePath {};
    QString itemId {};
    QString itemName {};
    // Absolute path of the cache file.
    QString cachePath {};
    // The provider revision that the cache file holds.
    std::optional<QString> eTag {};
    // Unresolved local changes exist for the path.
    bool hasPendingMutations = false;

    bool operator==(const MkCloudSourceSnapshot &) const = default;
};

enum class MkCloudFileAvailability {
    cloudOnly,
    cached,
    pending,
    conflict,
};

template <>
struct MkCloudEnumNames<MkCloudFileAvailability>
{
    static constexpr std::array<std::pair<MkCloudFileAvailability, const char *>, 4> names = {{
        {MkCloudFileAvailability::cloudOnly, "cloudOnly"},
        {MkCloudFileAvailability::cached, "cached"},
        {MkCloudFileAvailability::pending, "pending"},
        {MkCloudFileAvailability::conflict, "conflict"},
    }};
};

// One item of the worker's manifest as folder listings show it.
struct MkCloudDirectoryEntry
{
    static MkCloudDirectoryEntry fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString remotePath {};
    QString itemId {};
    QString itemName {};
    bool isFolder = false;
    std::optional<QString> eTag {};
    std::optional<QString> webUrl {};
    std::optional<qint64> size {};
    // Decoded leniently: text that does not parse gives none.
    std::optional<MkDateTime> lastModifiedAt {};
    // A missing or unknown name decodes as cloudOnly.
    MkCloudFileAvailability availability = MkCloudFileAvailability::cloudOnly;

    bool operator==(const MkCloudDirectoryEntry &) const = default;
};

// The listing of one folder; the root's parent path is the empty text.
struct MkCloudDirectorySnapshot
{
    static MkCloudDirectorySnapshot fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString parentRemotePath {};
    // Required valid ISO-8601 text, held in UTC.
    MkDateTime recordedAt {};
    QList<MkCloudDirectoryEntry> entries {};

    bool operator==(const MkCloudDirectorySnapshot &) const = default;
};

enum class MkCloudRemoteChangeKind {
    upserted,
    deleted,
};

template <>
struct MkCloudEnumNames<MkCloudRemoteChangeKind>
{
    static constexpr std::array<std::pair<MkCloudRemoteChangeKind, const char *>, 2> names = {{
        {MkCloudRemoteChangeKind::upserted, "upserted"},
        {MkCloudRemoteChangeKind::deleted, "deleted"},
    }};
};

// One change of the remote tree as the worker reports it.
struct MkCloudRemoteChange
{
    static MkCloudRemoteChange fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    // A missing or unknown name decodes as upserted.
    MkCloudRemoteChangeKind kind = MkCloudRemoteChangeKind::upserted;
    // The path after the change.
    QString remotePath {};
    // The path before a move or rename.
    std::optional<QString> oldRemotePath {};
    std::optional<QString> oldItemId {};
    QString itemId {};
    QString itemName {};
    bool isFolder = false;
    std::optional<QString> eTag {};
    std::optional<QString> webUrl {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> lastModifiedAt {};

    bool operator==(const MkCloudRemoteChange &) const = default;
};

struct MkCloudIndexScanResult
{
    static MkCloudIndexScanResult fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QList<MkCloudDirectoryEntry> entries {};
    // The scan ran to its end without being made stale by a newer scan, a cancel or a close.
    bool isComplete = false;

    bool operator==(const MkCloudIndexScanResult &) const = default;
};

struct MkCloudReviewEventFileSnapshot
{
    static MkCloudReviewEventFileSnapshot fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QString itemId {};
    QString itemName {};
    std::optional<QString> revisionToken {};
    QString cachePath {};
    // A per-device daily review log rather than an uploaded batch file.
    bool isClientLog = false;

    bool operator==(const MkCloudReviewEventFileSnapshot &) const = default;
};

struct MkCloudReviewEventScanResult
{
    static MkCloudReviewEventScanResult fromMessage(const QVariantMap &message);
    QVariantMap toMessage() const;

    QList<MkCloudReviewEventFileSnapshot> files {};
    // A missing value decodes as 0.
    qint64 failedFileCount = 0;

    bool operator==(const MkCloudReviewEventScanResult &) const = default;
};
