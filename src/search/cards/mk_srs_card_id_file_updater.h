#pragma once

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "foundation/mk_paths.h"
#include "search/cards/mk_srs_card_id_markdown_updater.h"
#include "search/cards/mk_srs_card_id_plan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct SrsCardIdFileUpdateResult
{
    // Workspace-relative paths of the rewritten files, in processing order.
    QStringList changedPaths;
    // The new ids written into all files.
    MkOrderedIdSet appliedIds;
};

// Writes a plan's id changes into the notes on disk, each note with all of its planned changes
// or not at all, verified before the replacement, and re-indexes every rewritten note.
class SrsCardIdFileUpdater
{
public:
    // Re-reads a note from disk into the index: its absolute path and the workspace root.
    using Reindex = std::function<void(const QString &path, const QString &rootDirectory)>;
    // Replaces a file's text when the check still holds right before the replacement; false when
    // it refused. MkSafeFileOperations::replaceStringSync by default.
    using Replace = std::function<bool(const QString &file, const QString &text,
                                       const MkVerifyBeforeReplaceSync &verify)>;

    static constexpr int kAttempts = 3;

    SrsCardIdFileUpdater(SrsCardIdMarkdownUpdater markdown, Reindex reindex,
                         Replace replace = {}, const MkPathRules &rules = MkPathRules::host());

    // Files in the order of the plan. A stored path that is absolute, has a drive letter or a
    // ".." segment, or lands outside the root is never read or written: a damaged or foreign
    // index must not make an id change rewrite files elsewhere. An error of one file (including
    // "The card source kept changing while IDs were updated" after three changed checks) ends
    // the work; files written before it stay written and indexed.
    SrsCardIdFileUpdateResult
    apply(const MkInsertionOrderedMap<QList<SrsCardIdChange>> &changesByPath,
          const QString &rootDirectory) const;

private:
    MkOrderedIdSet applyToFile(const QList<SrsCardIdChange> &changes, const QString &relativePath,
                               const QString &rootDirectory) const;

    SrsCardIdMarkdownUpdater m_markdown;
    Reindex m_reindex;
    Replace m_replace;
    const MkPathRules &m_rules;
};
