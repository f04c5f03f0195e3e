#pragma once

// What one import of a cloud workspace's review-event files did.
struct MkCloudReviewEventImportResult
{
    // Files the scan found, including those it failed to deliver.
    int fileCount = 0;
    // Files whose events were recorded in this run.
    int importedFileCount = 0;
    int eventCount = 0;
    // Files that failed, in the scan or in this run.
    int failedFileCount = 0;

    bool operator==(const MkCloudReviewEventImportResult &) const = default;
};
