#pragma once

#include "foundation/mk_json.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QString>

#include <optional>

// One metadata entry of a Dropbox reply.
struct DropboxItem
{
    QString id {};
    QString name {};
    bool isFolder = false;
    bool isDeleted = false;
    QString pathLower {};
    QString pathDisplay {};
    std::optional<QString> rev {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> serverModified {};

    // Members of another JSON type raise MkTypeException.
    static DropboxItem fromJson(const MkJson &object);
    // The last non-empty piece between "/"; empty when there is none.
    static QString lastPathSegment(const QString &path);

    bool operator==(const DropboxItem &) const = default;
};

// The entries of every page of one listing, in reply order, and the last cursor given.
struct DropboxListResult
{
    QList<DropboxItem> entries {};
    QString cursor {};
};

