#pragma once

#include "foundation/mk_exceptions.h"

#include <QString>

// The persisted formats whose versions the program checks, in this order.
enum class MkStorageFormat { appConfig, startupConfig, cloudWorkspaceRegistry, searchIndex };

QString mkStorageFormatName(MkStorageFormat format);

struct MkStorageFormatVersion
{
    int current = 0;
    int minimumSupported = 0;
    // The version of a stored document that has no version field.
    int assumedWhenMissing = 0;

    bool supports(qint64 version) const
    {
        return version >= minimumSupported && version <= current;
    }
    bool operator==(const MkStorageFormatVersion &) const = default;
};

class MkStorageFormatVersions
{
public:
    static MkStorageFormatVersion lookup(MkStorageFormat format);
    // Raises MkUnsupportedStorageFormatVersionException unless the version is supported.
    static void require(MkStorageFormat format, qint64 version);
};

// A stored document whose format version this program cannot read.
class MkUnsupportedStorageFormatVersionException : public MkException
{
public:
    MkUnsupportedStorageFormatVersionException(MkStorageFormat format, qint64 foundVersion);

    MkStorageFormat format() const { return m_format; }
    qint64 foundVersion() const { return m_foundVersion; }
    MkStorageFormatVersion supported() const { return m_supported; }

private:
    MkStorageFormat m_format;
    qint64 m_foundVersion;
    MkStorageFormatVersion m_supported;
};

class MkPackageVersion
{
public:
    // The version text of the about dialog; fixed whatever it is given.
    static QString display(const QString &version = {}, const QString &buildNumber = {});
};
