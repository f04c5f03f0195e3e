/*
 * Derives the text that tells two revisions of an item apart, with fallbacks for items without an
 * ETag.
 */
#include "cloud/providers/s3/s3_item.h"

#include "foundation/mk_text.h"

QString S3Item::revisionToken() const
{
    const QString trimmed = eTag ? mkTrim(*eTag) : QString();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    if (isFolder || key.endsWith(u'/')) {
        return QStringLiteral("s3-folder");
    }
    return QStringLiteral("s3-object:") + QString::number(size.value_or(-1));
}
