/*
 * Checks that the spell check service answers from a built-in fallback until its dictionary is
 * loaded, and from Hunspell afterwards. The assets supply the dictionary files, the bridge starts
 * the engine and shares one dictionary between services, and an optional controller adds the
 * user's own words. Tests wait for the load to finish and compare the marked words before and
 * after it. Others make the engine or an asset fail, or overlap two loads, to see which answers
 * remain.
 */
#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/app/mk_app_assets.h"
#include "spell_check/mk_custom_dictionary_controller.h"
#include "spell_check/mk_fake_spell_check_engine.h"
#include "spell_check/mk_native_spell_check_bridge.h"
#include "support/mk_scoped_environment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kAffix = QStringLiteral("SET UTF-8\nTRY esianrtolcdugmphbyfvkwzxjq'\n");
// A Hunspell word list begins with its word count, so the 5 goes with the list. "zebra" is left
// out: the fallback accepts it and the dictionary marks it, which tells the tests which of the two
// answered.
const QString kWords = QStringLiteral("5\nthe\nworld\nreceive\nseparate\nnote\n");

QString writtenFile(const QString &path, const QString &text)
{
    QFile file(path);
    // A failed write returns -1, while zero bytes is a success, as the empty file written further
    // down needs.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0)
        << path.toStdString();
    return path;
}

// The fixture dictionary as installed files, written once for the whole test program.
std::shared_ptr<MkFakeAppAssets> fixtureAssets()
{
    // The folder is declared before the paths because they are built from it, and being static it
    // stays on disk between tests. The assets object is new for each call, so its load count
    // starts afresh.
    static QTemporaryDir folder;
    static const QString affixPath = writtenFile(folder.filePath("en_US.aff"), kAffix);
    static const QString dictionaryPath = writtenFile(folder.filePath("en_US.dic"), kWords);
    auto assets = std::make_shared<MkFakeAppAssets>();
    assets->setFile(MkAssetSpellCheckService::affixAssetPath(), affixPath);
    assets->setFile(MkAssetSpellCheckService::dictionaryAssetPath(), dictionaryPath);
    return assets;
}

MkCustomDictionaryStore temporaryStore(const QTemporaryDir &roamingRoot)
{
    // The path is copied into the lambda, so the store does not refer to the folder object. The
    // folder must still outlive the store, since it is removed when that object is destroyed.
    return MkCustomDictionaryStore([root = roamingRoot.path()]() -> QCoro::Task<QString> {
        co_return root;
    });
}

QStringList markedWords(const MkSpellCheckService &service, const QString &text)
{
    QStringList words;
    for (const MkSpellCheckRange &range : service.check(text)) {
        // The range has an end and mid wants a length, hence the subtraction: "teh" at 0 to 3
        // gives a length of 3.
        words.append(text.mid(range.range().contentStart(),
                              range.range().contentEnd() - range.range().contentStart()));
    }
    return words;
}

TEST(MkAssetSpellCheckServiceTest, AnswersFromTheFallbackBeforeLoadingAndFromHunspellAfter)
{
    MkNativeSpellCheckBridge bridge;
    MkAssetSpellCheckService service(nullptr, fixtureAssets(), bridge);
    const QString text = QStringLiteral("teh wrold note zebra");

    // The fallback marks the two misspellings it knows and lets "zebra" pass.
    EXPECT_EQ(markedWords(service, text), (QStringList{"teh", "wrold"}));
    EXPECT_TRUE(service.isCorrect("zebra"));

    mkWaitFor(service.initialize());

    ASSERT_TRUE(service.hasDictionary());
    EXPECT_EQ(markedWords(service, text), (QStringList{"teh", "wrold", "zebra"}));
    EXPECT_FALSE(service.isCorrect("zebra"));
    EXPECT_TRUE(service.isCorrect("note"));
    EXPECT_TRUE(service.suggestionsFor("wrold").contains("world"));
    // Index 1 is "wrold", the second marked word, so a range brings the same suggestion as the
    // direct question above.
    EXPECT_TRUE(service.check(text)[1].suggestions().contains("world"));
}

TEST(MkAssetSpellCheckServiceTest, CustomWordsAreNeverMarkedAndHaveNoSuggestions)
{
    MkNativeSpellCheckBridge bridge;
    // Words go to a temporary roaming root, never the user's.
    QTemporaryDir roamingRoot;
    MkCustomDictionaryController customDictionary({}, {}, {}, {}, {},
                                                  temporaryStore(roamingRoot));
    ASSERT_TRUE(mkWaitFor(customDictionary.addWord("wrold")));
    MkAssetSpellCheckService service(&customDictionary, fixtureAssets(), bridge);

    // The first pass runs against the fallback and the second against the loaded dictionary,
    // because the load comes at the end of the loop body. "Wrold" is accepted too, although the
    // word was added in lower case.
    for (int loaded = 0; loaded < 2; ++loaded) {
        EXPECT_EQ(markedWords(service, "teh wrold Wrold"), QStringList{"teh"}) << loaded;
        EXPECT_TRUE(service.isCorrect("Wrold")) << loaded;
        EXPECT_TRUE(service.suggestionsFor("wrold").isEmpty()) << loaded;
        mkWaitFor(service.initialize());
    }
    EXPECT_TRUE(service.hasDictionary());
}

TEST(MkAssetSpellCheckServiceTest, FailedEngineStartKeepsTheFallbackForGood)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    engine->failInitialization();
    MkNativeSpellCheckBridge bridge(engine);
    const auto assets = fixtureAssets();
    MkAssetSpellCheckService service(nullptr, assets, bridge);

    mkWaitFor(service.initialize());
    mkWaitFor(service.initialize());

    EXPECT_FALSE(service.hasDictionary());
    EXPECT_EQ(markedWords(service, "teh zebra"), QStringList{"teh"});
    // The second call does not start the engine again, and no asset is read for an engine that
    // cannot run.
    EXPECT_EQ(engine->counts().initializations, 1);
    EXPECT_EQ(engine->counts().dictionaries, 0);
    EXPECT_EQ(assets->loadCount(), 0);
    // The service hides the failed start from its callers, while the bridge itself still reports
    // it.
    EXPECT_THROW(mkWaitFor(bridge.ensureNativeLibraryInitialized()), MkStateException);
}

TEST(MkAssetSpellCheckServiceTest, MissingAssetFailsTheLoadAndTheFallbackStays)
{
    MkNativeSpellCheckBridge bridge;
    auto assets = std::make_shared<MkFakeAppAssets>();
    // Just the affix file is registered, so the load fails for want of the word list.
    assets->setFile(MkAssetSpellCheckService::affixAssetPath(),
                    fixtureAssets()->localFile(MkAssetSpellCheckService::affixAssetPath()));
    MkAssetSpellCheckService service(nullptr, assets, bridge);

    EXPECT_THROW(mkWaitFor(service.initialize()), MkFileSystemException);
    // A repeated call throws again, unlike after a failed engine start, where both calls return
    // normally.
    EXPECT_THROW(mkWaitFor(service.initialize()), MkFileSystemException);

    EXPECT_FALSE(service.hasDictionary());
    EXPECT_EQ(markedWords(service, "teh zebra"), QStringList{"teh"});
    EXPECT_EQ(assets->loadCount(), 2);
}

TEST(MkAssetSpellCheckServiceTest, EveryDocumentSharesOneDictionary)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    MkNativeSpellCheckBridge bridge(engine);
    MkAssetSpellCheckService first(nullptr, fixtureAssets(), bridge);
    MkAssetSpellCheckService second(nullptr, fixtureAssets(), bridge);

    // The second starts while the first still loads.
    QCoro::Task<void> firstLoad = first.initialize();
    // The second load is awaited first, so two loads overlap on one bridge. Both must end up with
    // the same dictionary, whichever of them finishes first.
    mkWaitFor(second.initialize());
    mkWaitFor(std::move(firstLoad));
    MkAssetSpellCheckService later(nullptr, fixtureAssets(), bridge);
    mkWaitFor(later.initialize());

    // One dictionary was made in total and one is alive, so none was built twice and then thrown
    // away.
    EXPECT_EQ(engine->counts().dictionaries, 1);
    EXPECT_EQ(engine->counts().liveDictionaries, 1);
    for (const MkAssetSpellCheckService *service : {&first, &second, &later}) {
        ASSERT_TRUE(service->hasDictionary());
        EXPECT_EQ(markedWords(*service, "teh note wrold"), (QStringList{"teh", "wrold"}));
    }
}

TEST(MkAssetSpellCheckServiceTest, LoadsWithoutWritingATemporaryFile)
{
    // Written before the temporary folder goes.
    const auto assets = fixtureAssets();
    // The temporary folder is a file, so any copy of the dictionary would fail the load.
    QTemporaryDir sandbox;
    const QString notAFolder = writtenFile(sandbox.filePath("not-a-folder"), QString());
    const MkScopedEnvironment noTemporaryFolder("TMPDIR", QFile::encodeName(notAFolder));
    // Confirms that the setup works: a temporary folder cannot be made below a plain file, so a
    // load that tried to make one would fail.
    ASSERT_FALSE(QTemporaryDir().isValid());
    MkNativeSpellCheckBridge bridge;
    MkAssetSpellCheckService service(nullptr, assets, bridge);

    mkWaitFor(service.initialize());

    ASSERT_TRUE(service.hasDictionary());
    EXPECT_EQ(markedWords(service, "teh note"), QStringList{"teh"});
}

TEST(MkAssetSpellCheckServiceTest, WordAddedWhileDocumentsAreOpenIsKnownInEvery)
{
    MkNativeSpellCheckBridge bridge;
    QTemporaryDir roamingRoot;
    MkCustomDictionaryController customDictionary({}, {}, {}, {}, {},
                                                  temporaryStore(roamingRoot));
    MkAssetSpellCheckService first(&customDictionary, fixtureAssets(), bridge);
    MkAssetSpellCheckService second(&customDictionary, fixtureAssets(), bridge);
    mkWaitFor(first.initialize());
    mkWaitFor(second.initialize());
    // Shows that the dictionary itself lacks the word, so accepting it later must come from the
    // custom words.
    ASSERT_FALSE(second.isCorrect("zebra"));

    ASSERT_TRUE(mkWaitFor(customDictionary.addWord("zebra")));

    // Neither service is loaded again after the word is added, so both see it through the
    // controller they share.
    EXPECT_TRUE(first.isCorrect("zebra"));
    EXPECT_TRUE(second.isCorrect("zebra"));
    EXPECT_TRUE(markedWords(second, "zebra note").isEmpty());
}

TEST(MkAssetSpellCheckServiceTest, InstalledUsEnglishDictionaryFromTheBundleFolder)
{
    MkNativeSpellCheckBridge bridge;
    // The folder lies below the build directory, so the build must have put the dictionary there
    // before this test runs.
    MkAssetSpellCheckService service(
        nullptr, std::make_shared<MkFolderAppAssets>(QStringLiteral(MK_BINARY_DIR "/main/assets")),
        bridge);

    mkWaitFor(service.initialize());

    ASSERT_TRUE(service.hasDictionary());
    // The full stop is not part of the marked word, and the capital at the start of the sentence
    // does no harm.
    EXPECT_EQ(markedWords(service, "Notes are ordinary Markdown filez."), QStringList{"filez"});
    EXPECT_TRUE(service.isCorrect("doesn't"));
    EXPECT_FALSE(service.isCorrect("Teh"));
}

} // namespace
