/*
 * Narrows the workspace's card files to those not excluded from review and hands their paths with
 * the range to the summary query.
 */
#include "srs/review_summary/mk_review_summary_controller.h"

#include "srs/review_session/mk_review_exclusion.h"

ReviewSummaryController::ReviewSummaryController(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

SrsReviewSummary ReviewSummaryController::loadSummary(ReviewSummaryRange range) const
{
    // Checked first, so no other callback runs without a query. Any other unset callback just
    // counts as an empty list.
    if (!m_dependencies.loadReviewSummary) {
        return {};
    }
    const QList<SrsCardFileStat> files =
        m_dependencies.loadCardFiles ? m_dependencies.loadCardFiles() : QList<SrsCardFileStat>();
    const QStringList excludedFiles =
        m_dependencies.excludedFilePaths ? m_dependencies.excludedFilePaths() : QStringList();
    const QStringList excludedFolders =
        m_dependencies.excludedFolderPaths ? m_dependencies.excludedFolderPaths() : QStringList();
    // A set, so a path listed twice is passed on once.
    QSet<QString> paths;
    for (const SrsCardFileStat &file : files) {
        if (!isReviewFileExcluded(file.filePath, excludedFiles, excludedFolders)) {
            paths.insert(file.filePath);
        }
    }
    return m_dependencies.loadReviewSummary(range, paths);
}
