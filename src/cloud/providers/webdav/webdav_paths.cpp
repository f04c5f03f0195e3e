/*
 * Compares, keys and names WebDAV URLs by their parts rather than by their raw text, so an omitted
 * default port or a percent-encoded letter makes no difference. The root check rests on the
 * decoded segments, which are refused as a whole when one of them could lead elsewhere. The root
 * check and the resource key share one port rule, so they agree on what counts as the same server.
 */
#include "cloud/providers/webdav/webdav_paths.h"

namespace {

int effectivePort(const QUrl &uri)
{
    return uri.port(uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                            : 80);
}

// Splits first and decodes afterwards: "a%2Fb" stays one segment and becomes "a/b", which
// mkWebDavDecodedSegments can then refuse. Decoding first would turn it into two ordinary
// segments.
QStringList decodedSegmentsUnchecked(const QUrl &uri)
{
    QStringList segments;
    const QStringList encoded = uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    for (const QString &segment : encoded) {
        if (!segment.isEmpty()) {
            segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
        }
    }
    return segments;
}

} // namespace

std::optional<QStringList> mkWebDavDecodedSegments(const QUrl &uri)
{
    QStringList segments = decodedSegmentsUnchecked(uri);
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char('/')) || segment.contains(QLatin1Char('\\'))) {
            return std::nullopt;
        }
    }
    return segments;
}

bool mkWebDavWithinRoot(const QUrl &root, const QUrl &uri)
{
    const std::optional<QStringList> rootSegments = mkWebDavDecodedSegments(root);
    return rootSegments && mkWebDavWithinRoot(root, *rootSegments, uri);
}

bool mkWebDavWithinRoot(const QUrl &root, const QStringList &rootSegments, const QUrl &uri)
{
    if (!uri.isValid() || uri.scheme().compare(root.scheme(), Qt::CaseInsensitive) != 0
        || uri.host().compare(root.host(), Qt::CaseInsensitive) != 0
        || effectivePort(uri) != effectivePort(root)) {
        return false;
    }
    const std::optional<QStringList> segments = mkWebDavDecodedSegments(uri);
    // A path with fewer segments than the root cannot lie below it, and this check also keeps
    // at(index) in range below.
    if (!segments || segments->size() < rootSegments.size()) {
        return false;
    }
    // With the root "/dav/files", "/dav/files/a" and the root itself pass, while "/dav/files2"
    // fails on its second segment, where a plain text prefix would match.
    for (qsizetype index = 0; index < rootSegments.size(); ++index) {
        if (segments->at(index) != rootSegments.at(index)) {
            return false;
        }
    }
    return true;
}

QString mkWebDavResourceKey(const QUrl &uri)
{
    QString path = uri.path(QUrl::FullyDecoded);
    if (path.isEmpty()) {
        path = QStringLiteral("/");
    } else if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return uri.scheme().toLower() + QStringLiteral("://") + uri.host().toLower() + QLatin1Char(':')
        + QString::number(effectivePort(uri)) + path;
}

QUrl mkWebDavCollectionUri(const QUrl &uri)
{
    const QString path = uri.path(QUrl::FullyEncoded);
    if (path.endsWith(QLatin1Char('/'))) {
        return uri;
    }
    QUrl collection = uri;
    // The path is already encoded, and StrictMode takes it so; the default mode would encode "%20"
    // again as "%2520".
    collection.setPath(path + QLatin1Char('/'), QUrl::StrictMode);
    return collection;
}

QString mkWebDavNameFromUri(const QUrl &uri)
{
    // Only the last non-empty segment is decoded.
    const QString path = uri.path(QUrl::FullyEncoded);
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    if (end == 0) {
        return uri.host();
    }
    // For "/a/b/" the loop leaves end at 4, the search from 3 finds the "/" at 2, and start 3
    // yields "b".
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return QUrl::fromPercentEncoding(QStringView(path).mid(start, end - start).toUtf8());
}
