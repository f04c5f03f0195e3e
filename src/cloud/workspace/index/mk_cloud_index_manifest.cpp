#include "cloud/workspace/index/mk_cloud_index_manifest.h"

#include "foundation/mk_json.h"

#include <cmath>
#include <exception>

namespace {

// A field of the wrong type makes the whole manifest unreadable.
class CloudManifestFieldError : public std::exception
{
};

std::optional<QString> cloudManifestOptionalText(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw CloudManifestFieldError();
    }
    return QString::fromStdString(found->get<std::string>());
}

bool cloudManifestFlag(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return false;
    }
    if (!found->is_boolean()) {
        throw CloudManifestFieldError();
    }
    return found->get<bool>();
}

std::optional<qint64> cloudManifestSize(const MkJson &object)
{
    const auto found = object.find("size");
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        return found->get<qint64>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        if (!std::isfinite(value) || std::fabs(value) > 9.0e18) {
            throw CloudManifestFieldError();
        }
        return static_cast<qint64>(std::trunc(value));
    }
    throw CloudManifestFieldError();
}

MkJson cloudManifestNullable(const std::optional<QString> &text)
{
    return text ? MkJson(text->toStdString()) : MkJson(nullptr);
}

} // namespace

std::optional<QString> cloudManifestTimeText(const std::optional<MkDateTime> &time)
{
    if (!time) {
        return std::nullopt;
    }
    return time->toUtc().toIso8601String();
}

CloudManifestEntry CloudManifestEntry::fromItem(const MkCloudProviderItem &item,
                                                bool indexedContent)
{
    return CloudManifestEntry {item.id, item.eTag, cloudManifestTimeText(item.modifiedAt),
                               item.size, item.isFolder, indexedContent};
}

bool CloudManifestEntry::matches(const MkCloudProviderItem &item) const
{
    if (item.id != itemId || item.isFolder != isFolder) {
        return false;
    }
    if (item.eTag && !item.eTag->isEmpty()) {
        return eTag == item.eTag;
    }
    return modifiedAt == cloudManifestTimeText(item.modifiedAt) && size == item.size;
}

CloudManifest decodeCloudManifest(const QString &stored)
{
    if (stored.isEmpty()) {
        return {};
    }
    try {
        const MkJson document = MkJson::parse(stored.toStdString());
        if (!document.is_object()) {
            return {};
        }
        const auto version = document.find("version");
        const auto items = document.find("items");
        if (version == document.end() || !version->is_number() || *version != 1
            || items == document.end() || !items->is_object()) {
            return {};
        }
        CloudManifest manifest;
        for (auto member = items->begin(); member != items->end(); ++member) {
            const MkJson &value = member.value();
            if (!value.is_object()) {
                continue;
            }
            CloudManifestEntry entry;
            entry.itemId = cloudManifestOptionalText(value, "itemId").value_or(QString());
            entry.eTag = cloudManifestOptionalText(value, "eTag");
            entry.modifiedAt = cloudManifestOptionalText(value, "modifiedAt");
            entry.size = cloudManifestSize(value);
            entry.isFolder = cloudManifestFlag(value, "isFolder");
            entry.indexedContent = cloudManifestFlag(value, "indexedContent");
            manifest.insertOrAssign(QString::fromStdString(member.key()), std::move(entry));
        }
        return manifest;
    } catch (const std::exception &) {
        // Unreadable: the next pass re-examines everything.
        return {};
    }
}

QString encodeCloudManifest(const CloudManifest &manifest)
{
    MkJson items = MkJson::object();
    for (const auto &[remotePath, entry] : manifest) {
        MkJson value = MkJson::object();
        value["itemId"] = entry.itemId.toStdString();
        value["eTag"] = cloudManifestNullable(entry.eTag);
        value["modifiedAt"] = cloudManifestNullable(entry.modifiedAt);
        value["size"] = entry.size ? MkJson(*entry.size) : MkJson(nullptr);
        value["isFolder"] = entry.isFolder;
        value["indexedContent"] = entry.indexedContent;
        items[remotePath.toStdString()] = std::move(value);
    }
    MkJson document = MkJson::object();
    document["version"] = 1;
    document["items"] = std::move(items);
    return QString::fromStdString(document.dump());
}
