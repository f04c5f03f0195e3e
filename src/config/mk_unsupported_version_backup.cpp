#include "config/mk_unsupported_version_backup.h"

#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// Whether `file` still holds exactly the text it was rebuilt from; a file that vanished or can
// no longer be read counts as changed.
QCoro::Task<bool> fileStillHolds(QString file, QString expectedText)
{
    QFile stored(file);
    if (!QFileInfo(file).isFile() || !stored.open(QIODevice::ReadOnly)) {
        co_return false;
    }
    const QByteArray bytes = stored.readAll();
    if (stored.error() != QFileDevice::NoError) {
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
    co_await files.replaceBytes(backup, originalBytes);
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
