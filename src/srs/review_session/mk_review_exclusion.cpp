/*
 * Decides whether a note is kept out of review by bringing its path and the listed paths to one
 * slash form before comparing them as text.
 */
#include "srs/review_session/mk_review_exclusion.h"

QString normalizeReviewExclusionPath(const QString &path)
{
    QString unified = path;
    unified.replace(u'\\', u'/');
    return unified.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

bool isReviewFileExcluded(const QString &filePath, const QStringList &excludedFilePaths,
                          const QStringList &excludedFolderPaths)
{
    const QString normalized = normalizeReviewExclusionPath(filePath);
    for (const QString &excluded : excludedFilePaths) {
        if (normalizeReviewExclusionPath(excluded) == normalized) {
            return true;
        }
    }
    for (const QString &folder : excludedFolderPaths) {
        const QString prefix = normalizeReviewExclusionPath(folder);
        // The added slash limits the match to whole folder names: "notes" covers "notes/a.md" but
        // not "notes2/a.md".
        if (!prefix.isEmpty() && normalized.startsWith(prefix + u'/')) {
            return true;
        }
    }
    return false;
}
