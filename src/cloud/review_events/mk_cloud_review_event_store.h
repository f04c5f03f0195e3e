#pragma once

#include "cloud/review_events/mk_cloud_review_event_import_result.h"

#include <QString>

#include <QCoroTask>

class SearchIndex;

// Reads the review-event files that a cloud workspace's devices keep and records their events
// in the workspace's search index, remembering which files it has imported.
class MkCloudReviewEventStore
{
public:
    virtual ~MkCloudReviewEventStore() = default;

    // The workspace whose files this store reads.
    virtual const QString &workspaceId() const = 0;
    // Every review-event file of the workspace, whole.
    virtual QCoro::Task<MkCloudReviewEventImportResult> importAll(SearchIndex &index) = 0;
    // The files not imported at their current revision, with only the batches of the automatic
    // window.
    virtual QCoro::Task<MkCloudReviewEventImportResult> importUnseen(SearchIndex &index) = 0;
};
