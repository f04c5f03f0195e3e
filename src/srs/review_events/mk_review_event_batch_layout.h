#pragma once

#include "foundation/mk_time.h"

#include <QString>

class MkReviewEventBatch;

// How batches are named by date and time.
class MkReviewEventBatchLayout
{
public:
    MkReviewEventBatchLayout() = delete;

    // YYYY-MM-DD from the fields of `time` in its own zone (no conversion).
    static QString calendarDate(const MkDateTime &time);
    // "<HHMMSSmmm of createdAt in UTC>-<batch id>.json": the name of a version-1 inbox file and
    // of a batch file exchanged with cloud storage.
    static QString batchFileName(const MkReviewEventBatch &batch);
};
