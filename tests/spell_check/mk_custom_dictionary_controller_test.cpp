/*
 * Runs the custom dictionary controller against a real device file in a temporary folder and
 * workspace callbacks backed by fixture fields. Loading combines device and workspace words for
 * lookup, and adding sends a word to the chosen destination. The tests set the fields, start a
 * load or an add, wait for it, and then check the words, the change signals, the load counts and
 * the reported save failures. Workspace loads also depend on the active key and on a manual clock
 * that governs retries.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "spell_check/mk_custom_dictionary_controller.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so tests for absence
// use QFile::exists.
QByteArray dictionaryControllerFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void waitForDictionaryLoad(MkCustomDictionaryController &controller)
{
    // The future is passed as a parameter and so lives in the coroutine's frame; a capture would
    // belong to the temporary lambda, which may be gone when the coroutine resumes.
    mkWaitFor([](QFuture<void> loading) -> QCoro::Task<void> {
        co_await loading;
    }(controller.ensureLoaded()));
}

// A controller over a temporary roaming root, whose workspace callbacks read and change the
// fields below.
class MkCustomDictionaryControllerTest : public ::testing::Test
{
protected:
    using WordSet = std::optional<QSet<QString>>;

    // The callbacks read the fixture's fields at call time, so a test can change the key,
    // destination or results after creating the controller. They capture the fixture, so the
    // controller must not outlive it. Two controllers made in one test share the same folder and
    // therefore the same device file.
    std::unique_ptr<MkCustomDictionaryController> makeController()
    {
        const QString root = folder.path();
        return std::make_unique<MkCustomDictionaryController>(
            [this] { return workspaceKey; },
            [this](QString word) -> QCoro::Task<WordSet> {
                // Recorded before the refusal check, so a test can tell a word that was never sent
                // from one that the workspace refused with nullopt.
                addedToWorkspace.append(word);
                if (!workspaceAddResult) {
                    co_return std::nullopt;
                }
                workspaceAddResult->insert(word);
                co_return workspaceAddResult;
            },
            [this] { return destination; },
            [this]() -> QCoro::Task<WordSet> {
                // Counted before the failure check, so a load that throws is still a load.
                ++workspaceLoads;
                if (loadFails) {
                    throw MkFileSystemException(QStringLiteral("Could not read"));
                }
                if (keyDuringLoad) {
                    // Changes the active key while its load is in progress, as if the user had
                    // switched workspaces before the result arrived.
                    workspaceKey = keyDuringLoad;
                }
                co_return workspaceLoadResult;
            },
            [this] { ++saveFailures; },
            MkCustomDictionaryStore([root]() -> QCoro::Task<QString> { co_return root; }), clock);
    }

    QString deviceFile() const { return folder.filePath("dictionaries/en_US.dic"); }

    QTemporaryDir folder;
    MkManualClock clock;
    std::optional<QString> workspaceKey;
    std::optional<QString> keyDuringLoad;
    MkCustomDictionaryDestination destination = MkCustomDictionaryDestination::device;
    WordSet workspaceLoadResult;
    WordSet workspaceAddResult;
    bool loadFails = false;
    int workspaceLoads = 0;
    int saveFailures = 0;
    QStringList addedToWorkspace;
};

TEST_F(MkCustomDictionaryControllerTest, DeviceWordsAreStoredAndContainedInAnyLetterCase)
{
    auto controller = makeController();
    QSignalSpy changes(controller.get(), &MkCustomDictionaryController::changed);
    EXPECT_FALSE(controller->contains("Mnemarkish"));

    EXPECT_TRUE(mkWaitFor(controller->addWord(" Mnemarkish ")));
    EXPECT_TRUE(mkWaitFor(controller->addWord("MNEMARKISH")));
    // An invalid word is refused without being reported as a save failure; the count checked below
    // stays at 0.
    EXPECT_FALSE(mkWaitFor(controller->addWord("e-mail")));

    EXPECT_TRUE(controller->contains("mnemarkish"));
    EXPECT_TRUE(controller->contains("MNEMARKISH"));
    EXPECT_FALSE(controller->contains("mnemarkish's-thing"));
    // Only the first add changes anything: the second normalizes to the same word and the third is
    // refused.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(dictionaryControllerFileBytes(deviceFile()), QByteArray("1\nmnemarkish\n"));
    EXPECT_EQ(saveFailures, 0);

    // A second controller (the next run) reads the words back.
    auto next = makeController();
    waitForDictionaryLoad(*next);
    EXPECT_TRUE(next->contains("mnemarkish"));
}

TEST_F(MkCustomDictionaryControllerTest, WorkspaceDestinationWithoutAWorkspaceFails)
{
    destination = MkCustomDictionaryDestination::workspace;
    auto controller = makeController();

    // With no active key the add fails and is reported once; it does not fall back to the device
    // file.
    EXPECT_FALSE(mkWaitFor(controller->addWord("zettel")));
    EXPECT_EQ(saveFailures, 1);
    EXPECT_TRUE(addedToWorkspace.isEmpty());
    EXPECT_FALSE(QFile::exists(deviceFile()));
}

TEST_F(MkCustomDictionaryControllerTest, WorkspaceDestinationAddsThroughTheWorkspace)
{
    destination = MkCustomDictionaryDestination::workspace;
    workspaceKey = QStringLiteral("local:a:/notes");
    workspaceLoadResult = QSet<QString>{"kept"};
    workspaceAddResult = QSet<QString>{"kept"};
    auto controller = makeController();

    EXPECT_TRUE(mkWaitFor(controller->addWord("Zettel")));
    // The workspace receives the normalized word, not the text as typed.
    EXPECT_EQ(addedToWorkspace, QStringList{"zettel"});
    EXPECT_EQ(controller->workspaceWords(), (QSet<QString>{"kept", "zettel"}));
    EXPECT_TRUE(controller->deviceWords().isEmpty());

    // An empty result now means the workspace refuses the word, which must count as a save
    // failure.
    workspaceAddResult.reset();
    EXPECT_FALSE(mkWaitFor(controller->addWord("other")));
    EXPECT_EQ(saveFailures, 1);
}

TEST_F(MkCustomDictionaryControllerTest, ACorruptDeviceFileFailsTheAddAndStaysUnchanged)
{
    QDir().mkpath(folder.filePath("dictionaries"));
    QFile file(deviceFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "x" is not a valid entry count, so the file cannot be decoded. The add must fail, because
    // writing a new list would destroy content that could not be read.
    file.write("x\nhello\n");
    file.close();
    auto controller = makeController();

    EXPECT_FALSE(mkWaitFor(controller->addWord("zebra")));
    EXPECT_EQ(saveFailures, 1);
    EXPECT_EQ(dictionaryControllerFileBytes(deviceFile()), QByteArray("x\nhello\n"));
}

TEST_F(MkCustomDictionaryControllerTest, RetriesTheWorkspaceOnlyAfterItsDelay)
{
    struct Case
    {
        const char *name;
        bool fails;
        qint64 delayMilliseconds;
    };
    // A workspace that returns nothing is retried after 5 seconds, one that throws after 30. Each
    // round checks one millisecond before the limit, at 4999 or 29999 ms, and then exactly at it.
    for (const Case &testCase : {Case{"unavailable", false, 5'000}, Case{"failed", true, 30'000}}) {
        // The fields are shared by both rounds and the previous one left loaded words behind, so
        // they are set again before the new controller is made.
        workspaceLoads = 0;
        workspaceKey = QStringLiteral("local:a:/notes");
        workspaceLoadResult.reset();
        loadFails = testCase.fails;
        auto controller = makeController();
        waitForDictionaryLoad(*controller);
        EXPECT_EQ(workspaceLoads, 1) << testCase.name;

        clock.advanceMilliseconds(testCase.delayMilliseconds - 1);
        controller->activeWorkspaceChanged();
        EXPECT_EQ(workspaceLoads, 1) << testCase.name;

        loadFails = false;
        workspaceLoadResult = QSet<QString>{"zettel"};
        clock.advanceMilliseconds(1);
        controller->activeWorkspaceChanged();
        waitForDictionaryLoad(*controller);
        EXPECT_EQ(workspaceLoads, 2) << testCase.name;
        EXPECT_TRUE(controller->contains("zettel")) << testCase.name;

        // Loaded words are not read again.
        controller->activeWorkspaceChanged();
        EXPECT_EQ(workspaceLoads, 2) << testCase.name;
    }
}

TEST_F(MkCustomDictionaryControllerTest, AWorkspaceSwitchDropsTheOldWordsAtOnce)
{
    workspaceKey = QStringLiteral("local:a:/a");
    workspaceLoadResult = QSet<QString>{"alpha"};
    auto controller = makeController();
    waitForDictionaryLoad(*controller);
    ASSERT_TRUE(controller->contains("alpha"));
    // Attached after the first load, so only the signals caused by the switch are counted.
    QSignalSpy changes(controller.get(), &MkCustomDictionaryController::changed);

    workspaceKey = QStringLiteral("local:b:/b");
    workspaceLoadResult = QSet<QString>{"beta"};
    controller->activeWorkspaceChanged();
    // Checked before waiting: the old words must go as soon as the key changes, not when the new
    // ones arrive. The two signals counted below are this removal and the later load.
    EXPECT_FALSE(controller->contains("alpha"));
    waitForDictionaryLoad(*controller);
    EXPECT_TRUE(controller->contains("beta"));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(MkCustomDictionaryControllerTest, ALateLoadForAnOldWorkspaceChangesNothing)
{
    workspaceKey = QStringLiteral("local:a:/a");
    keyDuringLoad = QStringLiteral("local:b:/b");
    workspaceLoadResult = QSet<QString>{"alpha"};
    auto controller = makeController();
    waitForDictionaryLoad(*controller);

    // The load began under the first key, but the second was active when it returned, so its words
    // belong to the wrong workspace and are dropped.
    EXPECT_FALSE(controller->contains("alpha"));
    EXPECT_TRUE(controller->workspaceWords().isEmpty());
    EXPECT_EQ(workspaceLoads, 1);
}

TEST_F(MkCustomDictionaryControllerTest, NothingIsReadBeforeTheFirstLoad)
{
    workspaceKey = QStringLiteral("local:a:/a");
    workspaceLoadResult = QSet<QString>{"alpha"};
    auto controller = makeController();

    // A workspace change alone starts no load; the words are first read when a load is requested.
    controller->activeWorkspaceChanged();
    EXPECT_EQ(workspaceLoads, 0);
}

} // namespace
