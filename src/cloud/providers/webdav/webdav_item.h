#pragma once

#include "foundation/mk_time.h"

#include <QString>
#include <QUrl>

#include <optional>

// One resource of a WebDAV multistatus reply.
struct WebDavItem
{
    // Resolved against the request; a collection's path ends with "/".
    QUrl uri {};
    QString name {};
    bool isCollection = false;
    // As the server wrote it, trimmed: quotes and a weak "W/" prefix kept.
    std::optional<QString> eTag {};
    std::optional<qint64> contentLength {};
    std::optional<MkDateTime> modifiedAt {};
    std::optional<QString> contentType {};

    // The URI's text: the item id everywhere in the cloud code.
    QString id() const;
    // The ETag without a weak "W/" prefix; without one, "metadata:<folder|file>:<length>:<ms>".
    QString revisionToken() const;
    // The ETag unless it is weak: the only validator a conditional write may send.
    std::optional<QString> strongETag() const;

    bool operator==(const WebDavItem &) const = default;
};
