#pragma once

#include "foundation/mk_json.h"
#include "persistence/mk_storage_format_versions.h"
#include "theme/mk_app_theme_mode.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// What start-up uses of the application configuration store: where its files are (the portable
// file beside the executable decides portable mode for both stores), the theme of a stored
// application configuration with its version check, and the rebuild of an unsupported one.
class MkAppConfigStoreAccess
{
public:
    virtual ~MkAppConfigStoreAccess() = default;

    // "mnemark.config.json" in the executable's folder; touches no file.
    virtual QString appConfigFile() const = 0;
    // "config.json" in the roaming data root; raises the storage-path error when that root
    // cannot be determined.
    virtual QString userConfigFile() const = 0;

    // The theme of the application configuration read from `object`; raises
    // MkUnsupportedStorageFormatVersionException for an unsupported version and the reader's
    // own errors for a document it cannot read.
    virtual MkAppThemeMode themeModeFromJson(const MkJson &object) const = 0;

    // Backs up and rebuilds an application configuration of an unsupported version; the backup's
    // path, or none when there was nothing to rebuild.
    virtual QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error) = 0;
};
