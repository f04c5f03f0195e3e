#pragma once

#include <QString>

#include <optional>

// Why the platform refused to replace a file: its own error code, the text of the failed call
// and the message under which the caller reports it.
struct MkFileReplacementFailure
{
    int code = 0;
    QString osError;
    QString message;
};

// The platform's one-step replacement of an existing file by another file of the same folder,
// keeping what the platform keeps of the replaced file (on Windows its attributes and security).
// Retrying is left to the caller, which asks whether a failure is worth another attempt.
class MkFileReplacementPlatform
{
public:
    virtual ~MkFileReplacementPlatform() = default;

    // Moves `replacementPath` onto `replacedPath` in one step; none when that worked.
    virtual std::optional<MkFileReplacementFailure>
    replace(const QString &replacedPath, const QString &replacementPath) const = 0;

    // Whether the failure is another program holding the file open, which passes when it closes.
    virtual bool isSharingViolation(int code) const = 0;

    // The implementation for this machine.
    static const MkFileReplacementPlatform &system();
};
