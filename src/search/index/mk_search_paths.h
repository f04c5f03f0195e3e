#pragma once

#include "foundation/mk_paths.h"

#include <QString>

// Paths as the search index keeps them: relative to the workspace root, "/" between segments.

// The rules for paths below `rootDirectory`: Windows rules for a root written with a drive
// letter ("C:\…", as a cloud workspace's logical root is on every host), else `rules`.
const MkPathRules &searchPathRulesForRoot(const QString &rootDirectory,
                                          const MkPathRules &rules = MkPathRules::host());

// The path relative to the root with every "\" turned into "/" ("." for the root itself).
// Raises MkArgumentException for a path outside the root: stored as "../…", such a row would
// later be joined to the root and name a file elsewhere.
QString relativeSearchPath(const QString &path, const QString &rootDirectory,
                           const MkPathRules &rules = MkPathRules::host());
// The folder of `path` relative to the root, "" when that folder is the root itself.
QString parentSearchPath(const QString &path, const QString &rootDirectory,
                         const MkPathRules &rules = MkPathRules::host());
// `name` when `parent` is empty, else parent + "/" + name.
QString joinSearchPath(const QString &parent, const QString &name);
// Removes the "[[[" and "]]]" match markers of a full-text snippet.
QString stripSearchSnippetMarkers(const QString &text);
// "srs_heading_backfill_v2:" + the normalised root; the case is kept.
QString srsHeadingBackfillKey(const QString &rootDirectory,
                              const MkPathRules &rules = MkPathRules::host());
