/*
 * Chooses the way files are replaced at compile time, by target system, and hands out one shared
 * immutable instance.
 */
#include "platform/mk_file_replacement_platform.h"

#include "platform/mk_rename_file_replacement.h"
#include "platform/mk_windows_file_replacement.h"

const MkFileReplacementPlatform &MkFileReplacementPlatform::system()
{
#ifdef Q_OS_WIN
    static const MkWindowsFileReplacement platform;
#else
    static const MkRenameFileReplacement platform;
#endif
    return platform;
}
