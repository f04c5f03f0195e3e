#pragma once

#include "foundation/mk_paths.h"
#include "platform/file_replacement/mk_file_replacement_platform.h"

#include <QtGlobal>

// How a refused ReplaceFileW is reported.
inline const QString kMkWindowsReplacementFailureMessage =
    QStringLiteral("Could not replace file while preserving Windows metadata");

// ReplaceFileW's error codes for a file that another program holds open or locked.
inline constexpr int kMkWindowsSharingViolation = 32;
inline constexpr int kMkWindowsLockViolation = 33;

// The extended ("\\?\") form of a Windows path, so that long paths reach ReplaceFileW unchanged:
// "/" becomes "\", paths already in "\\?\" or "\\.\" form stay, UNC paths become "\\?\UNC\...".
QString mkExtendedWindowsPath(const QString &path,
                              const MkPathRules &rules = MkPathRules(MkPathStyle::windows));

#ifdef Q_OS_WIN
// Replacement by ReplaceFileW, which keeps the replaced file's attributes and security.
class MkWindowsFileReplacement : public MkFileReplacementPlatform
{
public:
    std::optional<MkFileReplacementFailure>
    replace(const QString &replacedPath, const QString &replacementPath) const override;
    bool isSharingViolation(int code) const override;
};
#endif
