/*
 * Guards an adapter runs around listings and writes, plus the choice of a MIME type from a file
 * name. The two guards return normally when all is well and otherwise throw with an error kind
 * that callers can act on.
 */
#include "cloud/providers/mk_cloud_provider_checks.h"

#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QSet>

void mkRejectAmbiguousCloudNames(const QString &providerName, const QStringList &names)
{
    QSet<QString> seen;
    seen.reserve(names.size());
    for (const QString &name : names) {
        // Only the comparison is folded; the message keeps the stored spelling. For "a.md",
        // "b.md", "A.md" the third name fails and is shown as "A.md".
        const QString folded = name.toLower();
        if (seen.contains(folded)) {
            throw MkCloudProviderException(
                QStringLiteral("%1 contains duplicate sibling names (%2).").arg(providerName, name),
                MkCloudProviderErrorKind::nameConflict);
        }
        seen.insert(folded);
    }
}

void mkRequireExpectedCloudRevision(const QString &providerId,
                                    const std::optional<QString> &revision,
                                    const QString &expected)
{
    // An item without a revision never matches, even when the expected text is empty.
    if (revision == expected) {
        return;
    }
    // The WebDAV text also serves every id not tested below.
    QString message = QStringLiteral("The WebDAV item changed before the operation.");
    if (providerId == QLatin1String("google_drive")) {
        message = QStringLiteral("The Google Drive item changed before the operation.");
    } else if (providerId == QLatin1String("baidu_pan")) {
        message = QStringLiteral("The Baidu Pan item changed before the operation.");
    } else if (providerId == QLatin1String("s3")) {
        message = QStringLiteral("The S3 object changed before the operation.");
    }
    throw MkCloudProviderException(message, MkCloudProviderErrorKind::staleRevision);
}

QString mkCloudMimeTypeForName(const QString &name)
{
    const QString folded = name.toLower();
    if (folded.endsWith(QLatin1String(".md")) || folded.endsWith(QLatin1String(".markdown"))) {
        return QStringLiteral("text/markdown");
    }
    if (folded.endsWith(QLatin1String(".txt"))) {
        return QStringLiteral("text/plain");
    }
    return QStringLiteral("application/octet-stream");
}
