// The Graph delta feed of one folder's subtree, drained page by page to its delta link.

#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_type_exception.h"

#include <QStringList>

#include <cmath>

namespace {

// Graph marks folders and deletions by the presence of an object. An empty object therefore
// counts, while null or a plain value does not.
bool oneDriveDeltaHasObject(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_object();
}

// A link member that is non-empty text; none otherwise.
std::optional<QString> oneDriveDeltaLink(const MkJson &page, const char *key)
{
    const std::optional<QString> link = mkCloudJsonText(page, key);
    if (!link || link->isEmpty()) {
        return std::nullopt;
    }
    return link;
}

} // namespace

OneDriveDeltaEntry OneDriveDeltaEntry::fromJson(const MkJson &object)
{
    OneDriveDeltaEntry entry;
    // A missing id becomes empty text, and loadDelta later drops such an entry. The name may be
    // empty as well, but that does not drop it, because deletions need not carry one.
    entry.id = mkCloudJsonText(object, "id").value_or(QString());
    const auto parent = object.find("parentReference");
    // Stays unset when Graph gives no parent, which keeps "unknown" distinct from an empty id.
    if (parent != object.end() && parent->is_object()) {
        entry.parentId = mkCloudJsonText(*parent, "id");
    }
    entry.name = mkCloudJsonText(object, "name").value_or(QString());
    entry.isFolder = oneDriveDeltaHasObject(object, "folder");
    entry.isDeleted = oneDriveDeltaHasObject(object, "deleted");
    entry.eTag = mkCloudJsonText(object, "eTag");
    entry.webUrl = mkCloudJsonText(object, "webUrl");
    entry.size = mkCloudJsonWholeNumber(object, "size");
    if (const std::optional<QString> modified = mkCloudJsonText(object, "lastModifiedDateTime")) {
        entry.lastModifiedDateTime = MkDateTime::parseIso8601(*modified);
    }
    const auto file = object.find("file");
    if (file != object.end() && file->is_object()) {
        entry.mimeType = mkCloudJsonText(*file, "mimeType");
    }
    return entry;
}

QCoro::Task<OneDriveDeltaResult>
OneDriveGraphService::loadDelta(MkCloudProviderSession session, QString driveId, QString itemId,
                                std::optional<QString> deltaLink, bool latest) const
{
    // One asks to resume from a known position, the other to skip to the present, so both at once
    // have no meaning. Refused before any request.
    if (deltaLink && latest) {
        throw MkArgumentException(QStringLiteral("deltaLink and latest cannot both be supplied."));
    }
    MkCloudListingPages pages(QStringLiteral("OneDrive"));
    QUrl address;
    if (deltaLink) {
        // A resumed feed uses the link as it stands, with its query, so the field selection below
        // applies only to feeds started here.
        address = trustedGraphContinuationUri(*deltaLink);
        pages.follow<OneDriveGraphException>(*deltaLink);
    } else {
        const QUrl base(m_options.graphBase);
        QStringList segments;
        // Splitting drops empty parts, so a trailing slash in the base does no harm. With base
        // path "/v1.0", drive "d1" and item "i1" the result is "/v1.0/drives/d1/items/i1/delta".
        for (const QString &segment :
             base.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            segments.append(mkRfc3986Encode(segment));
        }
        segments << QStringLiteral("drives") << mkRfc3986Encode(driveId) << QStringLiteral("items")
                 << mkRfc3986Encode(itemId) << QStringLiteral("delta");
        address = base;
        address.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')), QUrl::StrictMode);
        // These are the fields OneDriveDeltaEntry::fromJson reads; a field added there has to be
        // requested here too.
        QString query = QStringLiteral(
            "$select=id,name,parentReference,deleted,folder,file,size,lastModifiedDateTime,webUrl,eTag");
        if (latest) {
            // Asks Graph for a cursor at the current state without listing what exists already.
            query += QStringLiteral("&token=latest");
        }
        address.setQuery(query, QUrl::StrictMode);
        address.setFragment(QString());
    }
    OneDriveDeltaResult result;
    for (;;) {
        const MkJson page = co_await getJson(address, session);
        const auto values = page.find("value");
        if (values != page.end() && values->is_array()) {
            for (const MkJson &value : *values) {
                if (!value.is_object()) {
                    continue;
                }
                OneDriveDeltaEntry entry = OneDriveDeltaEntry::fromJson(value);
                if (!entry.id.isEmpty()) {
                    result.entries.append(std::move(entry));
                }
            }
        }
        // The next link wins over a delta link, so the loop goes on while pages remain. It is
        // checked before use because getJson sends the bearer token to it.
        if (const std::optional<QString> next = oneDriveDeltaLink(page, "@odata.nextLink")) {
            address = trustedGraphContinuationUri(*next);
            pages.follow<OneDriveGraphException>(*next);
            continue;
        }
        if (const std::optional<QString> delta = oneDriveDeltaLink(page, "@odata.deltaLink")) {
            // Called only for its exception: a cursor that could not be followed later must not be
            // stored. The text is kept exactly as received.
            trustedGraphContinuationUri(*delta);
            result.deltaLink = *delta;
        }
        break;
    }
    // Without a cursor the next poll would have nowhere to resume, so the entries collected so far
    // are given up with the exception.
    if (result.deltaLink.isEmpty()) {
        throw OneDriveGraphException(QStringLiteral("OneDrive did not return a delta cursor."));
    }
    co_return result;
}
