#pragma once

#include "editor/mk_editor/spell_check/mk_spell_check_service.h"
#include "spell_check/mk_native_spell_check_dictionary.h"

#include <QFuture>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>

class MkAppAssets;
class MkCustomDictionaryController;
class MkNativeSpellCheckBridge;

// The spell checker of one document view model: the US English Hunspell dictionary of the
// application's assets once it is loaded (one for the whole run, shared with every other
// document), the built-in fallback table before that and for good when the engine cannot start
// or the load fails. Words of the custom dictionaries are always accepted.
class MkAssetSpellCheckService : public MkSpellCheckService
{
public:
    static const QString &affixAssetPath();
    static const QString &dictionaryAssetPath();

    explicit MkAssetSpellCheckService(MkCustomDictionaryController *customDictionary = nullptr);
    MkAssetSpellCheckService(MkCustomDictionaryController *customDictionary,
                             std::shared_ptr<const MkAppAssets> assets,
                             MkNativeSpellCheckBridge &bridge);

    // Loads once; every call awaits the same load. Fails when an asset is missing or the
    // dictionary cannot be built (the fallback then stays); an engine that cannot start is no
    // failure.
    QCoro::Task<void> initialize();
    bool hasDictionary() const { return !m_state->dictionary.isNull(); }

    QList<MkSpellCheckRange> check(const QString &text) const override;
    QStringList suggestionsFor(const QString &word) const override;
    bool isCorrect(const QString &word) const override;
    bool customDictionaryContains(const QString &word) const;

private:
    // Shared with the load, which may still run when the service is gone.
    struct State
    {
        NativeSpellCheckDictionary dictionary;
    };

    QPointer<MkCustomDictionaryController> m_customDictionary;
    std::shared_ptr<const MkAppAssets> m_assets;
    MkNativeSpellCheckBridge &m_bridge;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::optional<QFuture<void>> m_loading;
};
