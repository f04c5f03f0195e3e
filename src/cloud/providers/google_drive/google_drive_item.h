#pragma once

#include "foundation/mk_json.h"
#include "foundation/mk_time.h"

#include <QString>
#include <QStringList>

#include <optional>

// One Drive file resource as the Drive v3 API describes it.
struct GoogleDriveItem
{
    QString id {};
    QString name {};
    QString mimeType {};
    QStringList parents {};
    // The reply's "etag" header for single-resource replies; none in listings.
    std::optional<QString> eTag {};
    std::optional<QString> version {};
    std::optional<QString> headRevisionId {};
    std::optional<QString> md5Checksum {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> modifiedTime {};
    std::optional<QString> webViewLink {};
    std::optional<QString> driveId {};
    std::optional<QString> resourceKey {};
    // In the trash: Drive still serves and overwrites it, but it has left the folders it was in.
    bool trashed = false;

    // A member of the wrong type raises MkTypeException.
    static GoogleDriveItem fromJson(const MkJson &object, std::optional<QString> eTag = {});

    bool isFolder() const;
    bool isShortcut() const;
    // Docs, Sheets, Slides and the other formats that live only inside Drive.
    bool isNativeGoogleFile() const;
    // The first present of version, head revision, MD5 checksum and reply ETag; an empty text
    // counts as present.
    std::optional<QString> driveRevision() const;

    bool operator==(const GoogleDriveItem &) const = default;
};

inline constexpr const char *kGoogleDriveFolderMimeType = "application/vnd.google-apps.folder";
