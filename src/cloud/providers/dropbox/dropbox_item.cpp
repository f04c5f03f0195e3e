/*
 * Turns one Dropbox metadata object into a DropboxItem and fills gaps from the members that are
 * present. The display path falls back to the lower-case path, and the name to the last piece of
 * the path.
 */
#include "cloud/providers/dropbox/dropbox_item.h"

#include "cloud/providers/mk_cloud_provider_json.h"
#include "foundation/mk_type_exception.h"

#include <QStringList>

#include <cmath>
#include <limits>

DropboxItem DropboxItem::fromJson(const MkJson &object)
{
    DropboxItem item;
    const QString tag = mkCloudJsonText(object, ".tag").value_or(QString());
    item.id = mkCloudJsonText(object, "id").value_or(QString());
    item.isFolder = tag == QLatin1String("folder");
    // Any other tag, or none, leaves both flags false, so such an entry counts as a file.
    item.isDeleted = tag == QLatin1String("deleted");
    item.pathLower = mkCloudJsonText(object, "path_lower").value_or(QString());
    // Needs pathLower to be set already.
    item.pathDisplay = mkCloudJsonText(object, "path_display").value_or(item.pathLower);
    const std::optional<QString> name = mkCloudJsonText(object, "name");
    // Only a missing name falls back: "/Docs/a.txt" then gives "a.txt".
    item.name = name ? *name
                     : lastPathSegment(item.pathDisplay.isEmpty() ? item.pathLower
                                                                  : item.pathDisplay);
    item.rev = mkCloudJsonText(object, "rev");
    item.size = mkCloudJsonWholeNumber(object, "size");
    if (const std::optional<QString> modified = mkCloudJsonText(object, "server_modified")) {
        item.serverModified = MkDateTime::parseIso8601(*modified);
    }
    return item;
}

QString DropboxItem::lastPathSegment(const QString &path)
{
    // Skipping empty parts makes "/a/b/" give "b".
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}
