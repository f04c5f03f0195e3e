/*
 * Builds the pair of folder lookups from which the store derives its two candidate file paths: the
 * real folders are asked for on each call, while the fixed ones are captured once and returned
 * unchanged.
 */
#include "config/mk_app_config_locations.h"

#include "persistence/mk_app_storage_paths.h"

#include <QCoreApplication>

MkAppConfigLocations MkAppConfigLocations::system()
{
    return MkAppConfigLocations{
        [] { return QCoreApplication::applicationDirPath(); },
        [] { return MkAppStoragePaths::roamingDataRootSync(); },
    };
}

MkAppConfigLocations MkAppConfigLocations::fixed(QString executableFolder,
                                                 QString userConfigDirectory)
{
    return MkAppConfigLocations{
        [executableFolder = std::move(executableFolder)] { return executableFolder; },
        [userConfigDirectory = std::move(userConfigDirectory)] { return userConfigDirectory; },
    };
}
