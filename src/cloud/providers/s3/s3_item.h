#pragma once

#include "foundation/mk_time.h"

#include <QString>

#include <optional>

// One object or folder of an S3 bucket as the service reads it. Folders are keys ending in "/",
// with or without a marker object of their own.
struct S3Item
{
    // The full object key, prefix included; the item id.
    QString key {};
    QString name {};
    bool isFolder = false;
    // As received, quotes included, trimmed; none when empty.
    std::optional<QString> eTag {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> modifiedAt {};
    // Only HEAD replies carry one.
    std::optional<QString> contentType {};

    // The ETag when there is one; else "s3-folder" for a folder key, else "s3-object:" and the
    // content length (-1 when unknown).
    QString revisionToken() const;

    bool operator==(const S3Item &) const = default;
};
