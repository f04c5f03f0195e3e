#include "persistence/mk_persisted_file.h"

#include "foundation/mk_exceptions.h"

#include <QFile>

QByteArray mkReadPersistedFile(const QString &path, const QString &what,
                               const QString &readFailureMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(readFailureMessage, path, file.errorString());
    }
    // The size of the open file, so a file swapped in after a check cannot slip past it; a
    // file that grows while it is read is cut at one byte over the cap and refused all the same.
    const qint64 size = file.size();
    if (size > kMkMaxPersistedFileBytes) {
        throw MkFormatException(QStringLiteral("%1 is too large: %2 bytes")
                                    .arg(what, QString::number(size)));
    }
    const QByteArray bytes = file.read(kMkMaxPersistedFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(readFailureMessage, path, file.errorString());
    }
    if (bytes.size() > kMkMaxPersistedFileBytes) {
        throw MkFormatException(QStringLiteral("%1 is too large: more than %2 bytes")
                                    .arg(what, QString::number(kMkMaxPersistedFileBytes)));
    }
    return bytes;
}
