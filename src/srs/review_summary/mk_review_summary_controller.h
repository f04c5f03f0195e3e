#pragma once

#include "search/cards/mk_srs_card_index_store.h"
#include "search/review/mk_review_summary_range.h"
#include "search/review/mk_srs_review_summary.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Loads the review statistics of the active workspace for a range: every card file of its
// search index that is not excluded from review. It keeps nothing of its own; every call reads
// afresh, on the calling thread.
class ReviewSummaryController
{
public:
    struct Dependencies
    {
        // The search controller's card files and summary query; empty ones give the empty
        // summary, as a workspace without an index has.
        std::function<QList<SrsCardFileStat>()> loadCardFiles;
        std::function<SrsReviewSummary(ReviewSummaryRange range, const QSet<QString> &filePaths)>
            loadReviewSummary;
        // The active local workspace's excluded notes and folders; empty without one.
        std::function<QStringList()> excludedFilePaths;
        std::function<QStringList()> excludedFolderPaths;
    };

    explicit ReviewSummaryController(Dependencies dependencies);
    virtual ~ReviewSummaryController() = default;

    virtual SrsReviewSummary loadSummary(ReviewSummaryRange range) const;

private:
    Dependencies m_dependencies;
};
