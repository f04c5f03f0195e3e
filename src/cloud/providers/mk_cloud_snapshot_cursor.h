#pragma once

#include "foundation/mk_insertion_ordered_map.h"

#include <QList>
#include <QString>

// The change cursor of the providers without a change feed: the previous full listing reduced to
// id, revision token and folder flag, as compact JSON, gzip-compressed and in unpadded base64url
// behind the provider's prefix.

struct MkCloudSnapshotEntry
{
    QString revisionToken {};
    bool isFolder = false;

    bool operator==(const MkCloudSnapshotEntry &) const = default;
};

// Item id to entry, in listing order.
using MkCloudSnapshot = MkInsertionOrderedMap<MkCloudSnapshotEntry>;

struct MkCloudSnapshotFormat
{
    // "bpan1:", "s3snapshot1:" or "webdav1:".
    QString prefix;
    // "The S3 change cursor is invalid." and the like.
    QString invalidMessage;
};

// A cursor inflating past this reads as damaged.
inline constexpr qint64 kMkCloudSnapshotMaximumBytes = 256LL * 1024 * 1024;

QString mkEncodeCloudSnapshot(const MkCloudSnapshotFormat &format, const MkCloudSnapshot &snapshot);

// MkFormatException for a missing prefix, bad base64url, damaged gzip data, invalid UTF-8 or
// JSON, or a document without an "items" object; MkTypeException for an "r" that is not text.
// Members of "items" that are not objects are skipped.
MkCloudSnapshot mkDecodeCloudSnapshot(const MkCloudSnapshotFormat &format, const QString &cursor);

struct MkCloudSnapshotChange
{
    QString itemId;
    // The new entry for a present change, the old one for a gone item.
    MkCloudSnapshotEntry entry;
    bool gone = false;

    bool operator==(const MkCloudSnapshotChange &) const = default;
};

// The items new or changed (another token, or the folder flag flipped) in the new snapshot's
// order, then the items gone in the old snapshot's order.
QList<MkCloudSnapshotChange> mkCompareCloudSnapshots(const MkCloudSnapshot &before,
                                                     const MkCloudSnapshot &after);
