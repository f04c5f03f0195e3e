#pragma once

#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_async.h"
#include "platform/app/mk_app_assets.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <QFile>

#include <memory>

// The system's US English Hunspell dictionary (hunspell-en-us) as the application's spell
// checker, already loaded, for tests that want real misspellings and suggestions.
inline std::shared_ptr<MkAssetSpellCheckService> mkInstalledSpellCheckService()
{
    static MkNativeSpellCheckBridge bridge;
    const auto readText = [](const char *path) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setText(MkAssetSpellCheckService::affixAssetPath(),
                    readText("/usr/share/hunspell/en_US.aff"));
    assets->setText(MkAssetSpellCheckService::dictionaryAssetPath(),
                    readText("/usr/share/hunspell/en_US.dic"));
    auto service = std::make_shared<MkAssetSpellCheckService>(nullptr, assets, bridge);
    mkWaitFor(service->initialize());
    return service;
}

inline MkDocumentSpellChecker mkInstalledSpellChecker()
{
    std::shared_ptr<MkAssetSpellCheckService> service = mkInstalledSpellCheckService();
    return {service, [service]() { return service->initialize(); }};
}
