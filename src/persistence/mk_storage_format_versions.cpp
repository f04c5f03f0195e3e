/*
 * Holds the version ranges of the persisted formats and turns a version outside its range into an
 * exception. require() looks the format up, asks the entry whether it supports the number and
 * throws if not; the exception looks the same entry up again for its message and its supported
 * range.
 */
#include "persistence/mk_storage_format_versions.h"

QString mkStorageFormatName(MkStorageFormat format)
{
    switch (format) {
    case MkStorageFormat::appConfig:
        return QStringLiteral("appConfig");
    case MkStorageFormat::startupConfig:
        return QStringLiteral("startupConfig");
    case MkStorageFormat::cloudWorkspaceRegistry:
        return QStringLiteral("cloudWorkspaceRegistry");
    case MkStorageFormat::searchIndex:
        return QStringLiteral("searchIndex");
    }
    return {};
}

// Each entry lists current, minimum supported and assumed-when-missing. With {3, 2, 1} for
// appConfig, versions 2 and 3 pass require(), while 1, the number assumed for a document without a
// version field, is refused.
MkStorageFormatVersion MkStorageFormatVersions::lookup(MkStorageFormat format)
{
    switch (format) {
    case MkStorageFormat::appConfig:
        return {3, 2, 1};
    case MkStorageFormat::startupConfig:
        return {1, 1, 1};
    case MkStorageFormat::cloudWorkspaceRegistry:
        return {2, 2, 1};
    case MkStorageFormat::searchIndex:
        return {22, 14, 14};
    }
    // A value outside the enum gets 0, 0, 0, a range that supports version 0 alone.
    return {};
}

void MkStorageFormatVersions::require(MkStorageFormat format, qint64 version)
{
    if (!lookup(format).supports(version)) {
        throw MkUnsupportedStorageFormatVersionException(format, version);
    }
}

MkUnsupportedStorageFormatVersionException::MkUnsupportedStorageFormatVersionException(
    MkStorageFormat format, qint64 foundVersion)
    : MkException(QStringLiteral("Unsupported %1 storage format version %2; this app supports "
                                 "versions %3-%4.")
                      .arg(mkStorageFormatName(format))
                      .arg(foundVersion)
                      .arg(MkStorageFormatVersions::lookup(format).minimumSupported)
                      .arg(MkStorageFormatVersions::lookup(format).current)),
      m_format(format), m_foundVersion(foundVersion),
      m_supported(MkStorageFormatVersions::lookup(format))
{
}

QString MkPackageVersion::display(const QString &, const QString &)
{
    return QStringLiteral("0.6.0+7");
}
