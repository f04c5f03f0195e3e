#include "config/mk_unsupported_version_backup.h"

#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "persistence/mk_persisted_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// Whether `file` still holds exactly the text it was rebuilt from; a file that vanished or can
// no longer be read counts as changed.
QCoro::Task<bool> fileStillHolds(QString file, QString expectedText)
{
    if (!QFileInfo(file).isFile()) {
        co_return false;
    }
    QByteArray bytes;
    try {
        bytes = mkReadPersistedFile(file, QStringLiteral("Stored file"),
                                    QStringLiteral("Could not read file"));
    } catch (const MkException &) {
        co_return false;
    }
    co_return QString::fromUtf8(bytes) == expectedText;
}

} // namespace

QString mkUnsupportedVersionBackupPath(const QString &file, qint64 foundVersion,
                                       const MkClock &clock)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString name = QStringLiteral("%1.unsupported-v%2.%3_%4.bak")
                             .arg(rules.fileName(file))
                             .arg(foundVersion)
                             .arg(QCoreApplication::applicationPid())
                             .arg(clock.now().microsecondsSinceEpoch());
    return rules.join(rules.parent(file), name);
}

QCoro::Task<QString> mkReplaceWithUnsupportedVersionBackup(
    const MkSafeFileOperations &files, QString file, QByteArray originalBytes,
    qint64 foundVersion, QString rebuiltText, QString changedMessage, const MkClock &clock)
{
    const QString backup = mkUnsupportedVersionBackupPath(file, foundVersion, clock);
    // The backup holds the same settings as the file, so nobody may read it who could not read
    // the file; it is never readable by others, whatever the umask allows.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFileDevice::Permissions permissions = QFile::permissions(file) & ownerOnly;
    permissions = permissions == QFileDevice::Permissions()
                      ? ownerOnly
                      : permissions | QFileDevice::ReadOwner;
    co_await files.replaceBytes(backup, originalBytes, {}, permissions);
    const QString originalText = QString::fromUtf8(originalBytes);
    MkVerifyBeforeReplace unchanged = [file, originalText]() {
        return fileStillHolds(file, originalText);
    };
    const bool replaced = co_await files.replaceString(file, rebuiltText, std::move(unchanged));
    if (!replaced) {
        throw MkFileSystemException(changedMessage, file);
    }
    co_return backup;
}
