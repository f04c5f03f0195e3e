#include "cloud/providers/mk_cloud_snapshot_cursor.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_gzip.h"
#include "foundation/mk_json.h"
#include "foundation/mk_type_exception.h"

#include <QStringDecoder>

QString mkEncodeCloudSnapshot(const MkCloudSnapshotFormat &format, const MkCloudSnapshot &snapshot)
{
    MkJson items = MkJson::object();
    for (const auto &[id, entry] : snapshot) {
        MkJson item = MkJson::object();
        item["r"] = entry.revisionToken.toStdString();
        item["d"] = entry.isFolder;
        items[id.toStdString()] = std::move(item);
    }
    MkJson document = MkJson::object();
    document["v"] = 1;
    document["items"] = std::move(items);
    const QByteArray compressed = mkGzipCompress(mkJsonCompact(document), 6);
    return format.prefix
           + QString::fromLatin1(compressed.toBase64(QByteArray::Base64UrlEncoding
                                                     | QByteArray::OmitTrailingEquals));
}

MkCloudSnapshot mkDecodeCloudSnapshot(const MkCloudSnapshotFormat &format, const QString &cursor)
{
    if (!cursor.startsWith(format.prefix)) {
        throw MkFormatException(format.invalidMessage);
    }
    QByteArray encoded = cursor.mid(format.prefix.size()).toLatin1();
    if (encoded.size() % 4 == 1) {
        throw MkFormatException(QStringLiteral("The change cursor is not valid base64url."));
    }
    while (encoded.size() % 4 != 0) {
        encoded += '=';
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw MkFormatException(QStringLiteral("The change cursor is not valid base64url."));
    }
    const QByteArray json = mkGzipDecompress(*decoded, kMkCloudSnapshotMaximumBytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString checked = utf8.decode(json);
    if (utf8.hasError()) {
        throw MkFormatException(QStringLiteral("The change cursor is not valid UTF-8."));
    }
    const MkJson document = mkJsonParse(json, QStringLiteral("change cursor"));
    const MkJson *items = document.is_object() ? mkJsonObject(document, "items") : nullptr;
    if (!items) {
        throw MkFormatException(format.invalidMessage);
    }
    MkCloudSnapshot snapshot;
    for (const auto &[id, value] : items->items()) {
        if (!value.is_object()) {
            continue;
        }
        MkCloudSnapshotEntry entry;
        if (const auto revision = value.find("r"); revision != value.end()) {
            if (!revision->is_string()) {
                throw MkTypeException(
                    QStringLiteral("The change cursor holds a revision that is not text."));
            }
            entry.revisionToken = QString::fromStdString(revision->get<std::string>());
        }
        const auto folder = value.find("d");
        entry.isFolder = folder != value.end() && folder->is_boolean() && folder->get<bool>();
        snapshot.insertOrAssign(QString::fromStdString(id), std::move(entry));
    }
    return snapshot;
}

QList<MkCloudSnapshotChange> mkCompareCloudSnapshots(const MkCloudSnapshot &before,
                                                     const MkCloudSnapshot &after)
{
    QList<MkCloudSnapshotChange> changes;
    for (const auto &[id, entry] : after) {
        const MkCloudSnapshotEntry *old = before.find(id);
        if (!old || *old != entry) {
            changes.append({id, entry, false});
        }
    }
    for (const auto &[id, entry] : before) {
        if (!after.contains(id)) {
            changes.append({id, entry, true});
        }
    }
    return changes;
}
