/*
 * Keeps one completion time per workspace root as a text value in the index's metadata store.
 * Loading and saving build the key with the same function, so both must be given the same path
 * rules to meet at the same value.
 */
#include "search/sync/mk_workspace_sync_metadata.h"

#include "search/index/mk_search_index_metadata_store.h"

QString WorkspaceSyncMetadata::completionKey(const QString &rootDirectory, const MkPathRules &rules)
{
    return kKeyPrefix + rules.absolute(rootDirectory).toLower();
}

std::optional<MkDateTime> WorkspaceSyncMetadata::loadLastFullSyncAt(SearchIndexMetadataStore &index,
                                                                    const QString &rootDirectory,
                                                                    const MkPathRules &rules)
{
    const std::optional<QString> stored = index.metadataValue(completionKey(rootDirectory, rules));
    if (!stored) {
        return std::nullopt;
    }
    // Text that does not parse gives no time, which the sync policy treats as not fresh.
    return MkDateTime::parseIso8601(*stored);
}

void WorkspaceSyncMetadata::saveLastFullSyncAt(SearchIndexMetadataStore &store,
                                               const QString &rootDirectory, const MkDateTime &time,
                                               const MkPathRules &rules)
{
    store.setMetadataValue(completionKey(rootDirectory, rules), time.toLocal().toIso8601String());
}
