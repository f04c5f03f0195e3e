/*
 * Turns one Drive file reply into a flat record and answers questions about its kind and revision
 * from that record alone. Absent text members become empty strings where the field is plain text
 * and none where it is optional, so later code can tell "not sent" only for the optional ones. The
 * kind tests look at nothing but the MIME type, and the revision comes from whichever identifying
 * field the reply carried.
 */
#include "cloud/providers/google_drive/google_drive_item.h"

#include "cloud/providers/mk_cloud_provider_json.h"
#include "foundation/mk_type_exception.h"

namespace {

const char *const kGoogleDriveShortcutMimeType = "application/vnd.google-apps.shortcut";
const char *const kGoogleDriveNativePrefix = "application/vnd.google-apps.";

// "version" and "size" come as text or as a number, depending on the reply.
std::optional<QString> googleDriveScalarText(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get_ref<const std::string &>());
    }
    // Unsigned values go through quint64 so that numbers above 9223372036854775807 keep their
    // digits; negative ones need the signed branch.
    if (found->is_number_integer()) {
        return found->is_number_unsigned() ? QString::number(found->get<quint64>())
                                           : QString::number(found->get<qint64>());
    }
    // A fractional number keeps its JSON spelling: 12.0 becomes "12.0".
    if (found->is_number_float()) {
        return QString::fromStdString(found->dump());
    }
    throw MkTypeException(QStringLiteral("The provider reply member \"%1\" is not text or a number.")
                              .arg(QString::fromUtf8(key)));
}

} // namespace

GoogleDriveItem GoogleDriveItem::fromJson(const MkJson &object, std::optional<QString> eTag)
{
    GoogleDriveItem item;
    item.id = mkCloudJsonText(object, "id").value_or(QString());
    item.name = mkCloudJsonText(object, "name").value_or(QString());
    item.mimeType = mkCloudJsonText(object, "mimeType").value_or(QString());
    if (const MkJson *parents = mkCloudJsonArray(object, "parents")) {
        for (const MkJson &parent : *parents) {
            // Elements that are not text are skipped without failing the whole item.
            if (parent.is_string()) {
                item.parents.append(QString::fromStdString(parent.get_ref<const std::string &>()));
            }
        }
    }
    item.eTag = std::move(eTag);
    item.version = googleDriveScalarText(object, "version");
    item.headRevisionId = mkCloudJsonText(object, "headRevisionId");
    item.md5Checksum = mkCloudJsonText(object, "md5Checksum");
    if (const std::optional<QString> size = googleDriveScalarText(object, "size")) {
        bool ok = false;
        const qint64 value = size->toLongLong(&ok, 10);
        // Text that is not a whole decimal number, or that overflows 64 bits, leaves the size
        // none: "12" gives 12, "12.0" gives none.
        if (ok) {
            item.size = value;
        }
    }
    if (const std::optional<QString> modified = mkCloudJsonText(object, "modifiedTime")) {
        item.modifiedTime = MkDateTime::parseIso8601(*modified);
    }
    item.webViewLink = mkCloudJsonText(object, "webViewLink");
    item.driveId = mkCloudJsonText(object, "driveId");
    item.resourceKey = mkCloudJsonText(object, "resourceKey");
    item.trashed = mkCloudJsonBool(object, "trashed").value_or(false);
    return item;
}

bool GoogleDriveItem::isFolder() const
{
    return mimeType == QLatin1String(kGoogleDriveFolderMimeType);
}

bool GoogleDriveItem::isShortcut() const
{
    return mimeType == QLatin1String(kGoogleDriveShortcutMimeType);
}

bool GoogleDriveItem::isNativeGoogleFile() const
{
    // Folder and shortcut types begin with the same prefix, so both must be ruled out by name.
    return mimeType.startsWith(QLatin1String(kGoogleDriveNativePrefix)) && !isFolder()
        && !isShortcut();
}

std::optional<QString> GoogleDriveItem::driveRevision() const
{
    // The result does not say which field it came from, so revisions compare meaningfully only
    // when both readings had the same first field present.
    if (version) {
        return version;
    }
    if (headRevisionId) {
        return headRevisionId;
    }
    if (md5Checksum) {
        return md5Checksum;
    }
    return eTag;
}
