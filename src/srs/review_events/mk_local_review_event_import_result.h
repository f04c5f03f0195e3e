#pragma once

#include "srs/review_events/mk_srs_review_event.h"

#include <QList>
#include <QSet>
#include <QString>

// Which review-event files a scan reads: only the recent ones (the logs and inbox files of the
// automatic window, never an archive) or every review-event file of the root.
enum class MkReviewEventScanScope { automatic, full };

// What a scan found that the index had not seen.
struct MkLocalReviewEventImportResult
{
    // The canonical union of the unseen events.
    QList<SrsReviewEvent> events;
    // Every content id met, the known ones skipped by name included.
    QSet<QString> contentIds;
    // Files listed for the scope, and those of them that could not be read.
    int discoveredFileCount = 0;
    int failedFileCount = 0;
};
