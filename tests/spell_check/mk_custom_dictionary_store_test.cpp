/*
 * Runs the custom dictionary store against real files in a temporary folder, waiting for each
 * coroutine with mkWaitFor. The tests compare both the word set an add returns and the bytes left
 * on disk, since a call may leave the file untouched on purpose. An add reads the file, merges the
 * word and replaces the file only if it still holds what was read. Two tests pass their own
 * replacer to the store, so a rival write can land between that read and the replacement.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "spell_check/mk_custom_dictionary_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a test that
// means "no file" has to ask QFile::exists instead.
QByteArray dictionaryStoreFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper alone, and the calling test runs on. As a plain function it
// can also be called from the replacer coroutines, where the bare return inside ASSERT_TRUE would
// not compile. The file is closed on return, so a read that follows sees all the bytes.
void writeDictionaryStoreFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The lambda is itself a coroutine and reads root from its closure, so the callable has to outlive
// the task it returns.
MkCustomDictionaryStore::RoamingDataRoot dictionaryStoreRoot(const QString &root)
{
    return [root]() -> QCoro::Task<QString> { co_return root; };
}

class MkCustomDictionaryStoreTest : public ::testing::Test
{
protected:
    // Declared before store, whose initializer reads folder.path(); members are built in the order
    // of declaration.
    QTemporaryDir folder;
    MkCustomDictionaryStore store{dictionaryStoreRoot(folder.path())};
    QString deviceFile() { return mkWaitFor(store.deviceDictionaryFile()); }
};

TEST_F(MkCustomDictionaryStoreTest, FilesLiveUnderTheRoamingRootAndTheWorkspace)
{
    EXPECT_EQ(deviceFile(), folder.filePath("dictionaries/en_US.dic"));
    EXPECT_EQ(MkCustomDictionaryStore::workspaceDictionaryFile("/notes"),
              QStringLiteral("/notes/.mnemark/dictionaries/en_US.dic"));
}

TEST_F(MkCustomDictionaryStoreTest, AddingCreatesTheFileAndKeepsItSorted)
{
    // A missing file reads as an empty set and does not throw.
    EXPECT_TRUE(mkWaitFor(store.read(deviceFile())).isEmpty());

    EXPECT_EQ(mkWaitFor(store.addWord(deviceFile(), "Mnemarkish")), QSet<QString>{"mnemarkish"});
    // The first line is the number of words, and each word, lowered to "mnemarkish", ends with a
    // line feed.
    EXPECT_EQ(dictionaryStoreFileBytes(deviceFile()), QByteArray("1\nmnemarkish\n"));
    EXPECT_EQ(mkWaitFor(store.addWord(deviceFile(), "apple")),
              (QSet<QString>{"apple", "mnemarkish"}));
    // "apple" was added last but is written first, and the count goes from 1 to 2.
    EXPECT_EQ(dictionaryStoreFileBytes(deviceFile()), QByteArray("2\napple\nmnemarkish\n"));
    EXPECT_EQ(mkWaitFor(store.read(deviceFile())), (QSet<QString>{"apple", "mnemarkish"}));
}

TEST_F(MkCustomDictionaryStoreTest, AddingToAFileOfAnotherFormWritesItInTheWrittenForm)
{
    // Mixes a CRLF with a bare line feed, carries an affix flag and a capital, and lacks the final
    // line feed. The add reads these as "world" and "hello", so the count becomes 2 + 1 = 3 and
    // the flag is gone from the file.
    writeDictionaryStoreFile(deviceFile(), QByteArray("2\r\nworld/S\nHello"));

    EXPECT_EQ(mkWaitFor(store.addWord(deviceFile(), "apple")), (QSet<QString>{"apple", "hello", "world"}));
    EXPECT_EQ(dictionaryStoreFileBytes(deviceFile()), QByteArray("3\napple\nhello\nworld\n"));
    EXPECT_EQ(mkWaitFor(store.addWord(deviceFile(), "banana")),
              (QSet<QString>{"apple", "banana", "hello", "world"}));
    EXPECT_EQ(dictionaryStoreFileBytes(deviceFile()), QByteArray("4\napple\nbanana\nhello\nworld\n"));
}

TEST_F(MkCustomDictionaryStoreTest, APresentWordKeepsTheFileBytes)
{
    // Affix flags and a missing final line feed would both be lost by a rewrite.
    const QByteArray original("2\nhello/S\nworld");
    writeDictionaryStoreFile(deviceFile(), original);

    // "Hello" is compared in lower case and without flags, so it matches "hello/S" and there is
    // nothing to write.
    EXPECT_EQ(mkWaitFor(store.addWord(deviceFile(), "Hello")), (QSet<QString>{"hello", "world"}));
    EXPECT_EQ(dictionaryStoreFileBytes(deviceFile()), original);
}

TEST_F(MkCustomDictionaryStoreTest, ACorruptFileIsNeverRewritten)
{
    // The count line promises 3 words and 2 follow. The add reads before it writes, so it fails on
    // the same check and "zebra" does not reach the file.
    const QByteArray corrupt("3\nhello\nworld\n");
    writeDictionaryStoreFile(deviceFile(), corrupt);

    EXPECT_THROW(mkWaitFor(store.read(deviceFile())), MkFormatException);
    EXPECT_THROW(mkWaitFor(store.addWord(deviceFile(), "zebra")), MkFormatException);
    EXPECT_EQ(dictionaryStoreFileBytes(deviceFile()), corrupt);
}

TEST_F(MkCustomDictionaryStoreTest, AnInvalidWordTouchesNothing)
{
    try {
        mkWaitFor(store.addWord(deviceFile(), "e-mail"));
        ADD_FAILURE() << "added e-mail";
    } catch (const MkFormatException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("This word cannot be added to the dictionary."));
    }
    // Not even an empty file may be left behind.
    EXPECT_FALSE(QFile::exists(deviceFile()));
}

TEST_F(MkCustomDictionaryStoreTest, AWriterThatLandsFirstIsReadAgainAndKept)
{
    const QString file = deviceFile();
    int replacements = 0;
    MkCustomDictionaryStore racing(
        dictionaryStoreRoot(folder.path()),
        [&](QString path, QByteArray bytes, MkVerifyBeforeReplace verify) -> QCoro::Task<bool> {
            // Only the first replacement meets a rival. The store has read an empty set by then,
            // so its bytes no longer fit the file and the replacement is refused; the second
            // attempt reads "other" and writes both words.
            if (++replacements == 1) {
                writeDictionaryStoreFile(path, "1\nother\n");
            }
            co_return co_await MkSafeFileOperations::instance().replaceBytes(
                path, bytes, std::move(verify));
        });

    EXPECT_EQ(mkWaitFor(racing.addWord(file, "mine")), (QSet<QString>{"mine", "other"}));
    EXPECT_EQ(replacements, 2);
    EXPECT_EQ(dictionaryStoreFileBytes(file), QByteArray("2\nmine\nother\n"));
}

TEST_F(MkCustomDictionaryStoreTest, GivesUpAfterFiveLostRaces)
{
    const QString file = deviceFile();
    int replacements = 0;
    MkCustomDictionaryStore racing(
        dictionaryStoreRoot(folder.path()),
        [&](QString path, QByteArray bytes, MkVerifyBeforeReplace verify) -> QCoro::Task<bool> {
            ++replacements;
            // The word grows by one x per attempt, from "racex" to "racexxxxx". A fixed word would
            // equal what the second attempt had just read, and the add would then succeed.
            writeDictionaryStoreFile(path, "1\nrace" + QByteArray(replacements, 'x') + "\n");
            co_return co_await MkSafeFileOperations::instance().replaceBytes(
                path, bytes, std::move(verify));
        });

    try {
        mkWaitFor(racing.addWord(file, "mine"));
        ADD_FAILURE() << "the add won a race it could not win";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The custom dictionary kept changing while it was being saved."));
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(replacements, MkCustomDictionaryStore::kMaximumAddAttempts);
    // The fifth rival's bytes stay, and "mine" was not forced over them.
    EXPECT_EQ(dictionaryStoreFileBytes(file), QByteArray("1\nracexxxxx\n"));
}

} // namespace
