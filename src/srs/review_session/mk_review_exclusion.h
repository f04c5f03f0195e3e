#pragma once

#include <QString>
#include <QStringList>

// The files and folders a user keeps out of review are stored as workspace-relative paths in
// whatever form the user's platform wrote them; these make the forms comparable.

// Back slashes become "/", empty segments go: "\notes\\a.md" and "notes/a.md/" both give
// "notes/a.md".
QString normalizeReviewExclusionPath(const QString &path);

// Whether a note is excluded: it is one of the excluded files (case-sensitive) or lies below one
// of the excluded folders. Every path is normalised first; an empty folder excludes nothing.
bool isReviewFileExcluded(const QString &filePath, const QStringList &excludedFilePaths,
                          const QStringList &excludedFolderPaths);
