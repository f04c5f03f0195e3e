#pragma once

#include "foundation/mk_paths.h"
#include "foundation/mk_time.h"

#include <QString>

#include <optional>

class SearchIndexMetadataStore;

// When the last full synchronisation or rebuild of a workspace root completed, kept in the
// index's metadata so that every process that opens the index sees it. A rebuild clears it
// before it starts.
class WorkspaceSyncMetadata
{
public:
    static inline const QString kKeyPrefix = QStringLiteral("workspace_full_sync_completed_at::");

    WorkspaceSyncMetadata() = delete;

    // The prefix followed by the root made absolute, normalised and lower-cased, so two
    // spellings of one root share a key.
    static QString completionKey(const QString &rootDirectory,
                                 const MkPathRules &rules = MkPathRules::host());
    // None when nothing is stored or the value does not parse.
    static std::optional<MkDateTime> loadLastFullSyncAt(SearchIndexMetadataStore &index,
                                                        const QString &rootDirectory,
                                                        const MkPathRules &rules = MkPathRules::host());
    // Stored as local time without a zone designator.
    static void saveLastFullSyncAt(SearchIndexMetadataStore &store, const QString &rootDirectory,
                                   const MkDateTime &time,
                                   const MkPathRules &rules = MkPathRules::host());
};
