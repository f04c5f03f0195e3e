/*
 * Hands out the replacement implementation chosen at compile time, as one shared instance built on
 * first use.
 */
#include "platform/file_replacement/mk_file_replacement_platform.h"

#include "platform/file_replacement/mk_rename_file_replacement.h"
#include "platform/file_replacement/mk_windows_file_replacement.h"

const MkFileReplacementPlatform &MkFileReplacementPlatform::system()
{
#ifdef Q_OS_WIN
    static const MkWindowsFileReplacement platform;
#else
    static const MkRenameFileReplacement platform;
#endif
    return platform;
}
