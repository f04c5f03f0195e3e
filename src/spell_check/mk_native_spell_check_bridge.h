#pragma once

#include "spell_check/mk_native_spell_check_range.h"
#include "spell_check/mk_spell_check_engine.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPair>

#include <QCoroTask>

#include <memory>
#include <optional>

// The program's way to the spell-check engine. The engine is initialised once per run and every
// caller shares that outcome, a failure included; until it has succeeded, the dictionary
// operations refuse at once without reaching the engine. Interface thread only, except the
// dictionary build, which runs on a worker.
class MkNativeSpellCheckBridge
{
public:
    explicit MkNativeSpellCheckBridge(
        std::shared_ptr<MkSpellCheckEngine> engine = MkSpellCheckEngine::hunspell());

    MkNativeSpellCheckBridge(const MkNativeSpellCheckBridge &) = delete;
    MkNativeSpellCheckBridge &operator=(const MkNativeSpellCheckBridge &) = delete;

    // The process-wide bridge over Hunspell, created on first use.
    static MkNativeSpellCheckBridge &instance();

    static const QString &notInitializedMessage();

    // The first call initialises; later calls give the same outcome without trying again.
    QCoro::Task<void> ensureNativeLibraryInitialized();
    bool isInitialized() const { return m_initialized; }

    // Builds a dictionary of its own from a Hunspell affix and dictionary file, read in place.
    QCoro::Task<NativeSpellCheckDictionary> createSpellCheckDictionary(QString affixPath,
                                                                      QString dictionaryPath);
    // The one dictionary of these files for the rest of the run: the first call builds it, later
    // and overlapping calls get the same one. A failed build is kept by nobody, so the next call
    // tries again.
    QCoro::Task<NativeSpellCheckDictionary> sharedSpellCheckDictionary(QString affixPath,
                                                                      QString dictionaryPath);
    // The misspelled words of the text: runs of letters, joined by inner apostrophes (U+0027,
    // U+2019); words touching a digit are not checked.
    QList<NativeSpellCheckRange> checkSpelling(const NativeSpellCheckDictionary &dictionary,
                                               const QString &text) const;
    QStringList suggestSpelling(const NativeSpellCheckDictionary &dictionary,
                                const QString &word) const;

private:
    void requireInitialized() const;

    std::shared_ptr<MkSpellCheckEngine> m_engine;
    std::optional<QFuture<void>> m_initialization;
    // Keyed by the affix and dictionary paths: one entry per language.
    QHash<QPair<QString, QString>, QFuture<NativeSpellCheckDictionary>> m_sharedDictionaries;
    bool m_initialized = false;
};
