#pragma once

#include "foundation/mk_json.h"
#include "foundation/mk_time.h"

#include <QString>

#include <optional>

// One file or folder of a Baidu Pan drive as the service reads it. Its normalised path is its id
// in the workspace.
struct BaiduPanItem
{
    // "fs_id" in decimal; empty when the entry has none (the application folder itself).
    QString fsId {};
    QString name {};
    QString path {};
    bool isFolder = false;
    std::optional<QString> md5 {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> modifiedAt {};

    // An entry of a listing or the reply of a create. "path", "server_filename", "filename" and
    // "md5" must be text when present (MkTypeException otherwise); numbers may come as text.
    static BaiduPanItem fromJson(const MkJson &entry);

    // fs_id, md5 and size joined by ":"; without an md5 the modification time in milliseconds
    // follows, so a file with a checksum keeps its token when only its time changes.
    QString revisionToken() const;

    bool operator==(const BaiduPanItem &) const = default;
};

// "\" becomes "/", pieces are trimmed and empty ones dropped; "/" when nothing is left.
QString mkNormalizeBaiduPath(const QString &text);
// The normalised path without its last piece; "/" for a top-level path.
QString mkBaiduParentPath(const QString &path);
// The last piece of the normalised path.
QString mkBaiduPathName(const QString &path);

// How Baidu's replies spell numbers: an integer stays, another number is truncated towards zero,
// text is parsed as a decimal integer with an optional sign; none for anything else.
std::optional<qint64> mkBaiduInteger(const MkJson *value);
// A member read as text: text stays, integers are written in decimal without passing through a
// double; none when missing or null.
std::optional<QString> mkBaiduText(const MkJson &object, const char *key);
