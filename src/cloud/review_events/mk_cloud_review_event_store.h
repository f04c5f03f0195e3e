#pragma once

#include <QCoroTask>

class SearchIndex;

// What one import of a cloud workspace's review-event files did.
struct MkCloudReviewEventImportResult
{
    // Every matching file, imported before or not.
    int filesConsidered = 0;
    int filesImported = 0;
    int reviewEventsImported = 0;
    int filesFailed = 0;

    bool operator==(const MkCloudReviewEventImportResult &) const = default;
};

// Reads the review-event files that a cloud workspace's devices keep and records their events
// in the workspace's search index, remembering which files it has imported.
class MkCloudReviewEventStore
{
public:
    virtual ~MkCloudReviewEventStore() = default;

    // Every review-event file of the workspace.
    virtual QCoro::Task<MkCloudReviewEventImportResult> importAll(SearchIndex &index) = 0;
    // Only the recent files: those of the automatic window.
    virtual QCoro::Task<MkCloudReviewEventImportResult> importUnseen(SearchIndex &index) = 0;
};
