#pragma once

#include <QStringList>

// What one compaction did. For the daily logs: logs deleted, months merged into monthly logs,
// events in the deleted logs, and the batch ids the monthly logs now hold. For the inbox: files
// deleted, archives written, distinct events archived, the archive ids written and the batch ids
// of the deleted files. Files that could not be read or merged count as failed and stay.
struct MkReviewEventCompactionResult
{
    int compactedFileCount = 0;
    int writtenFileCount = 0;
    int compactedEventCount = 0;
    int failedFileCount = 0;
    // Sets in the order found.
    QStringList writtenContentIds;
    QStringList removedContentIds;

    // The counts added and the sets united, this result's ids first.
    MkReviewEventCompactionResult mergedWith(const MkReviewEventCompactionResult &other) const;
    bool operator==(const MkReviewEventCompactionResult &) const = default;
};
