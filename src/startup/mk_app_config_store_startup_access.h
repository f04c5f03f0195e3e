#pragma once

#include "startup/mk_app_config_store_access.h"

#include <memory>

class MkAppConfigStore;

// Start-up's view of the program's application configuration store; the store's locations (the
// executable's folder among them) decide portable mode for both files.
class MkAppConfigStoreStartupAccess : public MkAppConfigStoreAccess
{
public:
    explicit MkAppConfigStoreStartupAccess(std::shared_ptr<MkAppConfigStore> store);

    QString appConfigFile() const override;
    QString userConfigFile() const override;
    MkAppThemeMode themeModeFromJson(const MkJson &object) const override;
    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error) override;

private:
    std::shared_ptr<MkAppConfigStore> m_store;
};
