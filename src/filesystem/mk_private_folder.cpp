/*
 * Creates a folder when its name is free, then opens whatever stands there and checks owner and
 * mode through the descriptor, whether or not it was just made.
 */
#include "filesystem/mk_private_folder.h"

#include "foundation/mk_exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void mkEnsurePrivateFolder(const QString &folder, const QString &what)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    // lstat sees a link itself, even a dangling one, so nothing is created through it and the open
    // below refuses it.
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT) {
            throw MkFileSystemException::fromErrno(QStringLiteral("Could not inspect ") + what,
                                                   folder, errno);
        }
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent != folder && !QFileInfo::exists(parent)) {
            if (!QDir().mkpath(parent)) {
                throw MkFileSystemException(QStringLiteral("Could not create ") + what, parent);
            }
        }
        // Another process may have made it since the lstat; the checks below judge that folder
        // too.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            throw MkFileSystemException::fromErrno(QStringLiteral("Could not create ") + what,
                                                   folder, errno);
        }
    }
    QString refusal = what + QStringLiteral(" is not a private folder of this user");
    refusal[0] = refusal[0].toUpper();
    // Opened without following a link, so the checks and the narrowing apply to this very folder.
    const int descriptor = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        throw MkFileSystemException::fromErrno(refusal, folder, errno);
    }
    const bool owned = ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)
                       && info.st_uid == ::geteuid();
    // Mode 0750 leaves 050 under the mask and needs the fchmod, 0700 leaves 0 and does not; a
    // folder of another user never gets that far.
    const bool isPrivate = owned
                           && ((info.st_mode & 077) == 0 || ::fchmod(descriptor, 0700) == 0);
    ::close(descriptor);
    if (!isPrivate) {
        throw MkFileSystemException(refusal, folder);
    }
}
