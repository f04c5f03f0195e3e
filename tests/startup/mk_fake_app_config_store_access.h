#pragma once

#include "foundation/mk_exceptions.h"
#include "startup/mk_app_config_store_access.h"

#include <QDir>
#include <QList>
#include <QString>

#include <functional>

// An application configuration store over two test folders. A stored application configuration
// gives its "themeMode" code (light when absent), and a "schemaVersion" above 3 is unsupported
// as in the real reader. `onThemeRead` runs whenever a theme is read, so tests can act between a
// store's load and its write.
class MkFakeAppConfigStoreAccess : public MkAppConfigStoreAccess
{
public:
    MkFakeAppConfigStoreAccess(QString executableFolder, QString userFolder)
        : m_executableFolder(std::move(executableFolder)), m_userFolder(std::move(userFolder))
    {
    }

    QString appConfigFile() const override
    {
        return QDir(m_executableFolder).filePath(QStringLiteral("mnemark.config.json"));
    }
    QString userConfigFile() const override
    {
        if (userFolderError) {
            throw MkFileSystemException(QStringLiteral("Could not determine the data folder"));
        }
        return QDir(m_userFolder).filePath(QStringLiteral("config.json"));
    }

    MkAppThemeMode themeModeFromJson(const MkJson &object) const override
    {
        if (onThemeRead) {
            onThemeRead();
        }
        const std::optional<qint64> version = mkJsonInteger(object, "schemaVersion");
        if (version && *version > 3) {
            throw MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, *version);
        }
        const std::optional<QString> code = mkJsonString(object, "themeMode");
        return code ? fromCode(*code, MkAppThemeMode::light) : MkAppThemeMode::light;
    }

    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error) override
    {
        rebuiltFormats.append(error.format());
        co_return QString::fromUtf8("app-config-backup");
    }

    bool userFolderError = false;
    std::function<void()> onThemeRead;
    QList<MkStorageFormat> rebuiltFormats;

private:
    QString m_executableFolder;
    QString m_userFolder;
};
