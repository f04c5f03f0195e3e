#pragma once

#include "platform/file_replacement/mk_file_replacement_platform.h"

// Replacement by rename(2): atomic on POSIX file systems, and open handles of other programs do
// not stand in its way, so no failure is a sharing violation.
class MkRenameFileReplacement : public MkFileReplacementPlatform
{
public:
    std::optional<MkFileReplacementFailure>
    replace(const QString &replacedPath, const QString &replacementPath) const override;
    bool isSharingViolation(int code) const override;
};
