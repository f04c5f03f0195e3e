#include "cloud/providers/webdav/webdav_item.h"

#include "foundation/mk_text.h"

namespace {

// Whole milliseconds, rounded down also before 1970.
qint64 floorMilliseconds(const MkDateTime &time)
{
    const qint64 microseconds = time.microsecondsSinceEpoch();
    return microseconds >= 0 ? microseconds / 1000 : -((-microseconds + 999) / 1000);
}

} // namespace

QString WebDavItem::id() const
{
    return uri.toString(QUrl::FullyEncoded);
}

QString WebDavItem::revisionToken() const
{
    const QString trimmed = mkTrim(eTag.value_or(QString()));
    if (!trimmed.isEmpty()) {
        // Apache marks the ETag of a file written within the last second weak and the same tag
        // strong a moment later: both name one version, so a revision kept from a write still
        // matches once the second has passed.
        return trimmed.startsWith(QLatin1String("W/")) ? trimmed.mid(2) : trimmed;
    }
    return QStringLiteral("metadata:") + (isCollection ? QStringLiteral("folder") : QStringLiteral("file"))
        + QLatin1Char(':') + (contentLength ? QString::number(*contentLength) : QString())
        + QLatin1Char(':')
        + (modifiedAt ? QString::number(floorMilliseconds(*modifiedAt)) : QString());
}

std::optional<QString> WebDavItem::strongETag() const
{
    const QString trimmed = mkTrim(eTag.value_or(QString()));
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("W/"))) {
        return std::nullopt;
    }
    return trimmed;
}
