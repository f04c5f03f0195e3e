/*
 * Sets up real spell checking for tests by pointing a fake asset store at two dictionary files on
 * disk, loading a service from them and wrapping that service for a document view model.
 */
#pragma once

#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_async.h"
#include "platform/app/mk_app_assets.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <memory>

// The system's US English Hunspell dictionary (hunspell-en-us) as the application's spell
// checker, already loaded, for tests that want real misspellings and suggestions.
inline std::shared_ptr<MkAssetSpellCheckService> mkInstalledSpellCheckService()
{
    // Static, so it outlives this call along with the returned service; later calls share it.
    static MkNativeSpellCheckBridge bridge;
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setFile(MkAssetSpellCheckService::affixAssetPath(),
                    QStringLiteral("/usr/share/hunspell/en_US.aff"));
    assets->setFile(MkAssetSpellCheckService::dictionaryAssetPath(),
                    QStringLiteral("/usr/share/hunspell/en_US.dic"));
    auto service = std::make_shared<MkAssetSpellCheckService>(nullptr, assets, bridge);
    mkWaitFor(service->initialize());
    return service;
}

inline MkDocumentSpellChecker mkInstalledSpellChecker()
{
    std::shared_ptr<MkAssetSpellCheckService> service = mkInstalledSpellCheckService();
    // The lambda holds its own reference, so the service stays alive for as long as the callback
    // does.
    return {service, [service]() { return service->initialize(); }};
}
