/*
 * Turns paths into the extended Windows form and, on Windows, passes them to ReplaceFileW. The
 * path function is compiled on every platform.
 */
#include "platform/file_replacement/mk_windows_file_replacement.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString mkExtendedWindowsPath(const QString &path, const MkPathRules &rules)
{
    QString backslashed = path;
    backslashed.replace(u'/', u'\\');
    if (backslashed.startsWith(QLatin1String("\\\\?\\"))
        || backslashed.startsWith(QLatin1String("\\\\.\\"))) {
        return backslashed;
    }
    // The extended prefix switches off Windows' own path parsing, so the path has to be absolute
    // before the prefix goes on.
    const QString absolute = rules.absolute(backslashed);
    if (absolute.startsWith(QLatin1String("\\\\"))) {
        // The two leading backslashes give way to the prefix: "\\server\share\a.txt" becomes
        // "\\?\UNC\server\share\a.txt".
        return QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2);
    }
    return QStringLiteral("\\\\?\\") + absolute;
}

#ifdef Q_OS_WIN
std::optional<MkFileReplacementFailure>
MkWindowsFileReplacement::replace(const QString &replacedPath,
                                  const QString &replacementPath) const
{
    const QString replaced = mkExtendedWindowsPath(replacedPath);
    const QString replacement = mkExtendedWindowsPath(replacementPath);
    // Read and dropped so that nothing before this call is mistaken for its error.
    static_cast<void>(GetLastError());
    // The null third argument means that no backup of the replaced file is kept.
    if (ReplaceFileW(reinterpret_cast<LPCWSTR>(replaced.utf16()),
                     reinterpret_cast<LPCWSTR>(replacement.utf16()), nullptr, 0, nullptr,
                     nullptr)) {
        return std::nullopt;
    }
    // Read before anything else runs, since another system call could overwrite the error.
    const int code = static_cast<int>(GetLastError());
    return MkFileReplacementFailure {
        code, QStringLiteral("ReplaceFileW failed (error %1)").arg(code),
        kMkWindowsReplacementFailureMessage};
}

bool MkWindowsFileReplacement::isSharingViolation(int code) const
{
    return code == kMkWindowsSharingViolation || code == kMkWindowsLockViolation;
}
#endif
