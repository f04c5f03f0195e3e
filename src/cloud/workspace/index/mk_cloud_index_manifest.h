#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "foundation/mk_time.h"

#include <QHash>
#include <QString>

#include <optional>

// One remote item as the cloud index last projected it into the search index. Used by the
// cloud index controller only; its tests read it directly.
struct CloudManifestEntry
{
    // Empty when unknown, never none.
    QString itemId;
    std::optional<QString> eTag;
    // UTC, ISO-8601 with milliseconds (microseconds when non-zero) and "Z".
    std::optional<QString> modifiedAt;
    // As the provider or worker reported it, not the bytes read.
    std::optional<qint64> size;
    bool isFolder = false;
    bool indexedContent = false;

    static CloudManifestEntry fromItem(const MkCloudProviderItem &item, bool indexedContent);
    // Whether the item is unchanged since this entry: the eTag decides when the item has one,
    // else the modification time and the size.
    bool matches(const MkCloudProviderItem &item) const;

    bool operator==(const CloudManifestEntry &) const = default;
};

// Remote path to entry, in the order the entries were recorded.
using CloudManifest = MkInsertionOrderedMap<CloudManifestEntry>;

// The stored form of a modification time.
std::optional<QString> cloudManifestTimeText(const std::optional<MkDateTime> &time);
// The stored value; anything not in the format reads as an empty manifest.
CloudManifest decodeCloudManifest(const QString &stored);
QString encodeCloudManifest(const CloudManifest &manifest);

// Encodes manifests again and again, as a pass does every twenty changes, keeping the text of
// each path's entry until that entry changes, so a save costs little more than joining texts.
class CloudManifestEncoder
{
public:
    QString encode(const CloudManifest &manifest);
    void clear() { m_entries.clear(); }

private:
    struct EncodedEntry
    {
        CloudManifestEntry entry;
        QString text;
    };
    QHash<QString, EncodedEntry> m_entries;
};
