/*
 * Exercises the spell check bridge at two levels. With the fake engine, the tests read its
 * counters to show how often the bridge initializes, builds, asks for suggestions and frees; with
 * the default engine, they check real words and suggestions. Initialization has to succeed before
 * a dictionary can be built or used. A dictionary is then built from an affix and a word file, and
 * its handle is passed back to the bridge for checking.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "spell_check/mk_fake_spell_check_engine.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// SET names the encoding of both files, which is why the helper writes them with toUtf8. TRY lists
// the letters Hunspell tries when it looks for suggestions.
const QString kAffix = QStringLiteral("SET UTF-8\nTRY esianrtolcdugmphbyfvkwzxjq'\n");
// The leading 6 must match the number of words. "don't" has the straight apostrophe and the
// accented word a non-ASCII letter, and the checks below rely on both.
const QString kWords = QStringLiteral("6\nhello\nworld\nthe\nreceive\ndon't\ncaf\u00E9\n");

// An affix and a dictionary file in a folder of their own, removed with it.
class DictionaryFiles
{
public:
    // m_folder is built before this body runs, although it is declared at the end of the class, so
    // both paths are usable here.
    DictionaryFiles(const QString &affix, const QString &words)
    {
        write(affixPath(), affix);
        write(dictionaryPath(), words);
    }

    QString affixPath() const { return m_folder.filePath("en_US.aff"); }
    QString dictionaryPath() const { return m_folder.filePath("en_US.dic"); }

private:
    static void write(const QString &path, const QString &text)
    {
        QFile file(path);
        // The && skips the write when the open failed, and the path is printed with the failure.
        // The file is closed when write returns, so a later build reads the full text.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0)
            << path.toStdString();
    }

    QTemporaryDir m_folder;
};

// Callers may pass a temporary DictionaryFiles. It lives until mkWaitFor has returned the finished
// dictionary and then takes its folder with it, so a built dictionary must not go back to its
// files.
NativeSpellCheckDictionary build(MkNativeSpellCheckBridge &bridge, const DictionaryFiles &files)
{
    return mkWaitFor(bridge.createSpellCheckDictionary(files.affixPath(), files.dictionaryPath()));
}

// Offsets count UTF-16 units and the end is exclusive: a range from 0 to 3 over "teh the teh"
// gives "teh".
QStringList words(const QString &text, const QList<NativeSpellCheckRange> &ranges)
{
    QStringList result;
    for (const auto &range : ranges) {
        result.append(text.mid(range.start(), range.end() - range.start()));
    }
    return result;
}

TEST(MkNativeSpellCheckBridgeTest, DictionaryOperationsRefuseBeforeInitialization)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    MkNativeSpellCheckBridge bridge(engine);
    const NativeSpellCheckDictionary dictionary;

    EXPECT_THROW(bridge.checkSpelling(dictionary, "teh"), MkStateException);
    EXPECT_THROW(bridge.suggestSpelling(dictionary, "teh"), MkStateException);
    // The files exist, so the refusals below can only come from the missing initialization.
    const DictionaryFiles files(kAffix, kWords);
    EXPECT_THROW(build(bridge, files), MkStateException);
    EXPECT_THROW(
        mkWaitFor(bridge.sharedSpellCheckDictionary(files.affixPath(), files.dictionaryPath())),
        MkStateException);
    // The counters stay at zero because the bridge refuses before it calls the engine.
    EXPECT_EQ(engine->counts().initializations, 0);
    EXPECT_EQ(engine->counts().dictionaries, 0);
    EXPECT_EQ(engine->counts().spellCalls, 0);
}

TEST(MkNativeSpellCheckBridgeTest, FailedInitializationIsSharedAndNeverRetried)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    engine->failInitialization();
    MkNativeSpellCheckBridge bridge(engine);

    EXPECT_THROW(mkWaitFor(bridge.ensureNativeLibraryInitialized()), MkStateException);
    EXPECT_THROW(mkWaitFor(bridge.ensureNativeLibraryInitialized()), MkStateException);

    // Both calls threw, yet the engine was asked once: the second caller gets the outcome of the
    // first. A shared dictionary build behaves differently and may be repeated after a failure.
    EXPECT_EQ(engine->counts().initializations, 1);
    EXPECT_FALSE(bridge.isInitialized());
    EXPECT_THROW(bridge.checkSpelling(NativeSpellCheckDictionary(), "x"), MkStateException);
}

TEST(MkNativeSpellCheckBridgeTest, HunspellChecksWordsWithUtf16OffsetsAndSuggests)
{
    // Without an engine argument the bridge uses its default one, so the words below are really
    // checked.
    MkNativeSpellCheckBridge bridge;
    mkWaitFor(bridge.ensureNativeLibraryInitialized());
    const NativeSpellCheckDictionary dictionary = build(bridge, DictionaryFiles(kAffix, kWords));

    // A word after a character outside the BMP, curly and straight apostrophes, a word glued to
    // digits, and a correct accented word.
    const QString text = QStringLiteral("\U0001F600 hello wrold, don\u2019t dont 3rd caf\u00E9 teh");
    const QList<NativeSpellCheckRange> ranges = bridge.checkSpelling(dictionary, text);

    // The curly apostrophe is accepted although the word list holds the straight one, and "3rd" is
    // passed over because its letters are glued to a digit. "dont" is reported, as only "don't" is
    // listed.
    EXPECT_EQ(words(text, ranges), (QStringList{"wrold", "dont", "teh"}));
    // The emoji takes two UTF-16 units, so "wrold" starts at 9; counted in whole characters it
    // would be 8.
    EXPECT_EQ(ranges.first().start(), text.indexOf("wrold"));
    EXPECT_TRUE(ranges.first().suggestions().contains("world"));
    EXPECT_TRUE(bridge.suggestSpelling(dictionary, "recieve").contains("receive"));
    EXPECT_TRUE(bridge.checkSpelling(dictionary, "").isEmpty());
}

TEST(MkNativeSpellCheckBridgeTest, SuggestionsAreAskedWhenReadAndOncePerWord)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    engine->setSuggestions("teh", {"the"});
    MkNativeSpellCheckBridge bridge(engine);
    mkWaitFor(bridge.ensureNativeLibraryInitialized());
    const NativeSpellCheckDictionary dictionary = build(bridge, DictionaryFiles(kAffix, kWords));

    const QList<NativeSpellCheckRange> ranges = bridge.checkSpelling(dictionary, "teh the teh");
    ASSERT_EQ(ranges.size(), 2);
    // Checking finds both misspelled words without asking for suggestions, which keeps a check of
    // a long text from paying for words nobody looks at.
    EXPECT_EQ(engine->counts().suggestCalls, 0);

    EXPECT_EQ(ranges[0].suggestions(), QStringList{"the"});
    EXPECT_EQ(ranges[1].suggestions(), QStringList{"the"});
    EXPECT_EQ(bridge.suggestSpelling(dictionary, "teh"), QStringList{"the"});
    // The first read of suggestions asks the engine. The second range and the direct call for the
    // same word are answered from that result, so the count stays at 1.
    EXPECT_EQ(engine->counts().suggestCalls, 1);
}

TEST(MkNativeSpellCheckBridgeTest, DictionaryIsFreedWithItsLastHandle)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    MkNativeSpellCheckBridge bridge(engine);
    mkWaitFor(bridge.ensureNativeLibraryInitialized());
    // Held in an optional so that the test can drop each handle at a chosen moment. Copying the
    // handle adds an owner, not a second dictionary, hence the live count of 1.
    std::optional<NativeSpellCheckDictionary> dictionary =
        build(bridge, DictionaryFiles(kAffix, kWords));
    std::optional<NativeSpellCheckDictionary> copy = dictionary;
    ASSERT_EQ(engine->counts().liveDictionaries, 1);

    dictionary.reset();
    EXPECT_EQ(engine->counts().liveDictionaries, 1);
    // The copy still works after the first handle is gone.
    EXPECT_TRUE(copy->spell(u"hello"));

    // No event runs in between: nothing left of the build (the worker's result, the awaiter)
    // may hold the dictionary, which for a real language is tens of megabytes.
    copy.reset();
    EXPECT_EQ(engine->counts().liveDictionaries, 0);
}

TEST(MkNativeSpellCheckBridgeTest, RejectedDictionaryTextFailsTheBuild)
{
    MkNativeSpellCheckBridge bridge;
    mkWaitFor(bridge.ensureNativeLibraryInitialized());

    // The word list starts with "hello" where the count belongs, so the build throws and no handle
    // is returned.
    EXPECT_THROW(build(bridge, DictionaryFiles(kAffix, "hello\nworld\n")), MkFormatException);
}

TEST(MkNativeSpellCheckBridgeTest, SharedDictionaryIsBuiltOncePerLanguage)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    MkNativeSpellCheckBridge bridge(engine);
    mkWaitFor(bridge.ensureNativeLibraryInitialized());
    const DictionaryFiles english(kAffix, kWords);
    // Both sets of files are named en_US and differ only in their folder, so a shared dictionary
    // cannot be looked up by file name alone.
    const DictionaryFiles german(kAffix, QStringLiteral("2\nhallo\nwelt\n"));
    // Returns the task without waiting for it, which lets two requests overlap.
    const auto shared = [&bridge](const DictionaryFiles &files) {
        return bridge.sharedSpellCheckDictionary(files.affixPath(), files.dictionaryPath());
    };

    // Overlapping callers join the build that runs.
    QCoro::Task<NativeSpellCheckDictionary> first = shared(english);
    const NativeSpellCheckDictionary second = mkWaitFor(shared(english));
    // The task is moved because a QCoro task cannot be copied. It was requested before the second
    // one, and both end with the single build counted below.
    const NativeSpellCheckDictionary firstResult = mkWaitFor(std::move(first));
    const NativeSpellCheckDictionary later = mkWaitFor(shared(english));
    EXPECT_EQ(engine->counts().dictionaries, 1);

    const NativeSpellCheckDictionary otherLanguage = mkWaitFor(shared(german));
    EXPECT_EQ(engine->counts().dictionaries, 2);
    EXPECT_EQ(engine->counts().liveDictionaries, 2);
    // Loops over pointers so that no further handles are made. "hallo" must fail in each of them,
    // which shows that the German build did not replace the English one.
    for (const NativeSpellCheckDictionary *dictionary : {&firstResult, &second, &later}) {
        EXPECT_TRUE(dictionary->spell(u"hello"));
        EXPECT_FALSE(dictionary->spell(u"hallo"));
    }
    EXPECT_TRUE(otherLanguage.spell(u"hallo"));
}

TEST(MkNativeSpellCheckBridgeTest, FailedSharedBuildIsTriedAgain)
{
    auto engine = std::make_shared<MkFakeSpellCheckEngine>();
    MkNativeSpellCheckBridge bridge(engine);
    mkWaitFor(bridge.ensureNativeLibraryInitialized());
    QTemporaryDir folder;
    const QString affixPath = folder.filePath("en_US.aff");
    const QString dictionaryPath = folder.filePath("en_US.dic");

    // Neither file exists yet, so the first build fails.
    EXPECT_THROW(mkWaitFor(bridge.sharedSpellCheckDictionary(affixPath, dictionaryPath)),
                 MkFormatException);
    QFile file(dictionaryPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kWords.toUtf8());
    // Closed by hand, since the file object lives on to the end of the test and its buffered bytes
    // must be on disk before the next build reads them.
    file.close();
    const NativeSpellCheckDictionary dictionary =
        mkWaitFor(bridge.sharedSpellCheckDictionary(affixPath, dictionaryPath));

    // The failed build counts as well, so 2 means that the failure was not kept and the second
    // request built anew.
    EXPECT_EQ(engine->counts().dictionaries, 2);
    EXPECT_TRUE(dictionary.spell(u"world"));
}

TEST(MkNativeSpellCheckBridgeTest, InstalledUsEnglishDictionaryLoads)
{
    // MK_BINARY_DIR is joined to the literal at compile time, so the test needs the assets in
    // place under the build folder.
    const QString folder = QStringLiteral(MK_BINARY_DIR "/main/assets/spell_check");
    MkNativeSpellCheckBridge bridge;
    mkWaitFor(bridge.ensureNativeLibraryInitialized());
    const NativeSpellCheckDictionary dictionary = mkWaitFor(
        bridge.createSpellCheckDictionary(folder + "/en_US.aff", folder + "/en_US.dic"));

    const QString text = QStringLiteral("The quick brown fox doesn't recieve seperate mail.");
    EXPECT_EQ(words(text, bridge.checkSpelling(dictionary, text)),
              (QStringList{"recieve", "seperate"}));
    // value(0) gives an empty string for an empty list, so a lack of suggestions fails the
    // comparison and does not index out of range.
    EXPECT_EQ(bridge.suggestSpelling(dictionary, "seperate").value(0), "separate");
}

} // namespace
