/*
 * Checks spelling against a Hunspell dictionary that is loaded asynchronously, and answers from a
 * small built-in table for as long as that dictionary is null. `initialize` starts one load, which
 * writes its result into a state object owned jointly with the service. The query methods look at
 * that state on every call, so they change over by themselves once the load is done. Words of the
 * custom dictionary are accepted whichever source answers.
 */
#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"

#include "editor/mk_editor/spell_check/mk_demo_spell_check_service.h"
#include "foundation/mk_shared_future.h"
#include "platform/app/mk_app_assets.h"
#include "spell_check/mk_custom_dictionary_controller.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <QCoroFuture>

namespace {

const MkSpellCheckService &fallback()
{
    return MkDemoSpellCheckService::instance();
}

} // namespace

const QString &MkAssetSpellCheckService::affixAssetPath()
{
    static const QString path = QStringLiteral("assets/spell_check/en_US.aff");
    return path;
}

const QString &MkAssetSpellCheckService::dictionaryAssetPath()
{
    static const QString path = QStringLiteral("assets/spell_check/en_US.dic");
    return path;
}

MkAssetSpellCheckService::MkAssetSpellCheckService(MkCustomDictionaryController *customDictionary)
    : MkAssetSpellCheckService(customDictionary, MkAppAssets::bundle(),
                               MkNativeSpellCheckBridge::instance())
{
}

MkAssetSpellCheckService::MkAssetSpellCheckService(MkCustomDictionaryController *customDictionary,
                                                   std::shared_ptr<const MkAppAssets> assets,
                                                   MkNativeSpellCheckBridge &bridge)
    : m_customDictionary(customDictionary), m_assets(std::move(assets)), m_bridge(bridge)
{
}

QCoro::Task<void> MkAssetSpellCheckService::initialize()
{
    // The future is stored before anything is awaited, so a second call made during the load joins
    // it. It is never cleared, so a failed load is not retried by this service.
    if (!m_loading) {
        // The lambda captures the shared state and assets, not `this`, so the load can finish
        // after the service is gone. The bridge is captured as a plain address and must outlive
        // the load.
        m_loading = mkStartShared<void>(
            [state = m_state, assets = m_assets, bridge = &m_bridge,
             customDictionary = m_customDictionary]() -> QCoro::Task<void> {
                // The custom words are requested before the engine is awaited, so neither load has
                // to wait for the other to begin.
                std::optional<QFuture<void>> customLoad;
                if (customDictionary) {
                    customLoad = customDictionary->ensureLoaded();
                }
                bool ready = false;
                try {
                    co_await bridge->ensureNativeLibraryInitialized();
                    ready = true;
                } catch (...) {
                    // Not an error to the user: the fallback table stays.
                }
                // Awaited even when the engine did not start, because the fallback path consults
                // the custom words too.
                if (customLoad) {
                    co_await *customLoad;
                }
                if (!ready) {
                    co_return;
                }
                // Hunspell reads the installed files in place; every document of the run gets
                // the same dictionary.
                const QString affixPath = assets->localFile(affixAssetPath());
                const QString dictionaryPath = assets->localFile(dictionaryAssetPath());
                state->dictionary =
                    co_await bridge->sharedSpellCheckDictionary(affixPath, dictionaryPath);
            });
    }
    // A local copy keeps the awaited future alive in the coroutine frame, even if the service and
    // its member are destroyed meanwhile.
    const QFuture<void> loading = *m_loading;
    co_await loading;
}

bool MkAssetSpellCheckService::customDictionaryContains(const QString &word) const
{
    // The QPointer turns null when the controller is destroyed; from then on no word counts as
    // custom.
    return m_customDictionary && m_customDictionary->contains(word);
}

QList<MkSpellCheckRange> MkAssetSpellCheckService::check(const QString &text) const
{
    QList<MkSpellCheckRange> ranges;
    if (m_state->dictionary.isNull()) {
        // Custom words are accepted by the fallback too, as they are by isCorrect.
        for (const MkSpellCheckRange &range : fallback().check(text)) {
            // `mid` takes a length, not an end: a range from 4 to 7 reads three characters
            // starting at 4.
            const qsizetype start = range.range().contentStart();
            if (!customDictionaryContains(text.mid(start, range.range().contentEnd() - start))) {
                ranges.append(range);
            }
        }
        return ranges;
    }
    for (const NativeSpellCheckRange &native : m_bridge.checkSpelling(m_state->dictionary, text)) {
        const QString word = text.mid(native.start(), native.end() - native.start());
        if (customDictionaryContains(word)) {
            continue;
        }
        // The native range is captured by value because the suggestions are asked for only when
        // somebody reads them, long after the loop variable is gone.
        ranges.append(MkSpellCheckRange(DocumentTextRange(native.start(), native.end()),
                                        [native] { return native.suggestions(); }));
    }
    return ranges;
}

QStringList MkAssetSpellCheckService::suggestionsFor(const QString &word) const
{
    // A custom word counts as correct, so it gets no suggestions even if the dictionary or the
    // table would offer some.
    if (customDictionaryContains(word)) {
        return {};
    }
    if (m_state->dictionary.isNull()) {
        return fallback().suggestionsFor(word);
    }
    return m_bridge.suggestSpelling(m_state->dictionary, word);
}

bool MkAssetSpellCheckService::isCorrect(const QString &word) const
{
    if (customDictionaryContains(word)) {
        return true;
    }
    if (m_state->dictionary.isNull()) {
        return fallback().isCorrect(word);
    }
    // The word is checked as a text of its own and is correct when no range in it is marked.
    return m_bridge.checkSpelling(m_state->dictionary, word).isEmpty();
}
