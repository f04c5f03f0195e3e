/*
 * Checks how attach() connects the view model's callback slots to the objects that do the work:
 * document, split view, file and cloud actions, page functions and the search operations. Fakes
 * write their calls into one shared log, so a test can compare both the target reached and the
 * order of calls. Gates hold a synchronisation or rebuild open, which lets a test look at the
 * state before and after it completes, while a counter follows the view model's change signal. A
 * slot is usable only after attach(), so each test calls that first. The closing test puts the
 * real classes in place of the fakes.
 */
#include "workspace/mk_workspace_view_model_connector.h"

#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <QCoroFuture>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each fake writes "<its name>.<operation>(<arguments>)" into one shared log.
struct RecordingTarget
{
    QString name;
    // Not owned: it points at the fixture's log. Sharing one list keeps the order of calls across
    // different targets.
    QStringList *log = nullptr;

    // A QCoro task runs from the call onwards, without waiting for a co_await, so the entry is in
    // the log when this returns. The void fakes below rely on that when they drop the task. The
    // body never suspends, so its reference parameters are not used after the caller's strings are
    // gone.
    QCoro::Task<void> record(const QString &operation, const QString &arguments = {}) const
    {
        log->append(name + "." + operation + "(" + arguments + ")");
        co_return;
    }
};

struct FakeDocumentActions : RecordingTarget
{
    // Passes on the task of record() without being a coroutine itself. The path may end with this
    // call because record() has already used it.
    QCoro::Task<void> openPath(QString path) { return record("openPath", path); }
    // Gives a result, which the slot drops.
    QCoro::Task<bool> openSearchBlock(QString path, std::optional<int> blockIndex,
                                      QString searchText)
    {
        // Built before the co_await: GCC 12 mishandles a conditional's temporaries inside it.
        const QString block = blockIndex ? QString::number(*blockIndex) : QString("none");
        // A missing block index is logged as "none", which keeps it distinct from block 0. The
        // call ("/a.md", 3, "word") gives "/a.md,3,word".
        co_await record("openSearchBlock", path + "," + block + "," + searchText);
        co_return true;
    }
};

struct FakeSplitController : RecordingTarget
{
    QCoro::Task<void> openFileInSplitView(QString path)
    {
        return record("openFileInSplitView", path);
    }
};

struct FakeFileActions : RecordingTarget
{
    QCoro::Task<void> openInNewInstance(QString path) { return record("openInNewInstance", path); }
    // The slot is synchronous, so the finished task is dropped. The entry has been written by
    // then.
    void updateFileEntries(QString directory) { record("updateFileEntries", directory); }
    QCoro::Task<void> restoreSaveTemporaryFile(QString path)
    {
        return record("restoreSaveTemporaryFile", path);
    }
    QCoro::Task<void> renamePath(QString path) { return record("renamePath", path); }
    QCoro::Task<void> deletePath(QString path) { return record("deletePath", path); }
    void copyPath(QString path) { record("copyPath", path); }
    void cutPath(QString path) { record("cutPath", path); }
    QCoro::Task<void> pasteIntoDirectory(QString directory)
    {
        return record("pasteIntoDirectory", directory);
    }
    QCoro::Task<void> showInExplorer(QString path) { return record("showInExplorer", path); }
    // The suffix is the only trace of the flag: "/d" is logged as "/d" or as "/d,newTab". It tells
    // the createFile slot from createFileInNewTab, which both end up here.
    QCoro::Task<void> createFile(QString directory, bool openInNewTab)
    {
        return record("createFile", directory + (openInNewTab ? ",newTab" : ""));
    }
    QCoro::Task<void> createFolder(QString directory) { return record("createFolder", directory); }
};

struct FakeCloudActions : RecordingTarget
{
    QCoro::Task<void> openIndexedDocument(QString path,
                                          std::optional<MkIndexedDocumentLocation> location)
    {
        return record("openIndexedDocument",
                      path + (location ? "," + QString::number(location->index) : ""));
    }
    QCoro::Task<void> openIndexedDocumentInNewTab(QString path)
    {
        return record("openIndexedDocumentInNewTab", path);
    }
    QCoro::Task<void> openIndexedDocumentInSplitView(QString path)
    {
        return record("openIndexedDocumentInSplitView", path);
    }
    QCoro::Task<void> openIndexedDirectory(QString path)
    {
        return record("openIndexedDirectory", path);
    }
    QCoro::Task<void> showAddWorkspaceDialog() { return record("showAddWorkspaceDialog"); }
    QCoro::Task<void> showWorkspaceSwitcher() { return record("showWorkspaceSwitcher"); }
    QCoro::Task<void> refreshSearchIndex() { return record("refreshSearchIndex"); }
    QCoro::Task<void> rebuildSearchIndex() { return record("rebuildSearchIndex"); }
};

// Supplies the type names that the connector template takes its targets from, so the same
// connector code runs against the fakes.
struct FakeTargets
{
    using DocumentActions = FakeDocumentActions;
    using FileActions = FakeFileActions;
    using CloudActions = FakeCloudActions;
    using SplitController = FakeSplitController;
};

using FakeConnector = WorkspaceViewModelConnectorOf<FakeTargets>;

// One search operation that the test completes by hand.
struct Gate
{
    // The promise already exists here, because member initialisers run before the constructor
    // body. Starting it makes the future one that is running but not finished.
    Gate() { promise->start(); }
    // Finishing the promise only makes the waiting coroutine ready to go on. Settling the events
    // lets it resume, so a test can check the outcome right after this call.
    void open() const
    {
        promise->finish();
        mkSettleEvents();
    }
    QFuture<void> future() const { return promise->future(); }
    // QPromise can be moved but not copied. Sharing it lets a Gate be copied, and every copy then
    // opens the same operation: the test keeps one while the fake waits on another.
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
};

// The connector is declared last, so the model, the log and the fakes it refers to are built
// before it and destroyed after it. The constructor body then fills in the search operations,
// which is still before a test calls attach().
class WorkspaceViewModelConnectorTest : public testing::Test
{
protected:
    WorkspaceViewModelConnectorTest()
    {
        // A coroutine lambda reaches its captures through the lambda object even after it has been
        // suspended. The stored function must therefore outlive each synchronisation it started,
        // because syncThrows is read after the wait.
        bindings.searchController.syncRoot = [this](QString root,
                                                    WorkspaceSyncReason reason) -> QCoro::Task<void> {
            // Logged before the wait, so a test can see a synchronisation that has started but not
            // finished.
            log.append("search.syncRoot(" + root + "," + toCode(reason) + ")");
            // Each call takes the next gate, in the order of the calls. With none left it
            // completes at once. The local copy keeps the promise alive while the coroutine waits
            // on it.
            if (!syncGates.isEmpty()) {
                const Gate gate = syncGates.takeFirst();
                co_await gate.future();
            }
            // Comes after the gate, so a gated synchronisation can also fail late.
            if (syncThrows) {
                throw MkStateException(QStringLiteral("index is gone"));
            }
        };
        bindings.searchController.rebuildRoot = [this](QString root) -> QCoro::Task<void> {
            log.append("search.rebuildRoot(" + root + ")");
            // Unlike the synchronisation gates this one is not used up: it stays set, so a later
            // rebuild in the same test would wait on it too.
            if (rebuildGate) {
                co_await rebuildGate->future();
            }
        };
        bindings.searchController.invalidateSrsCache = [this] {
            log.append("search.invalidateSrsCache()");
        };
        QObject::connect(&model, &MkWorkspaceViewModel::changed, [this] { ++notifications; });
        // Gives every test an active local workspace at /ws/notes. The counter is reset afterwards
        // so that changes made while setting up are not counted.
        model.setLocalWorkspaces("w", {MkWorkspaceConfig("w", "Notes", "/ws/notes")});
        notifications = 0;
    }

    // Reads and clears in one step, so each expectation covers only the notifications since the
    // previous one.
    int takeNotifications() { return std::exchange(notifications, 0); }

    // The assertion confirms that activating the cloud workspace left no local one active, which
    // the test using this depends on. Its own notifications are discarded as well.
    void activateCloudWorkspace()
    {
        model.setCloudWorkspaces(
            "c", {MkCloudWorkspaceConfig("c", "dropbox", "Cloud", "me", "account", "root", "/c")});
        ASSERT_FALSE(model.activeLocalWorkspace());
        notifications = 0;
    }

    QStringList log;
    MkWorkspaceViewModel model;
    WorkspaceCoreBindings bindings{model, nullptr, {}, nullptr, nullptr};
    FakeDocumentActions documents{{"documents", &log}};
    FakeSplitController split{{"split", &log}};
    FakeFileActions filesA{{"filesA", &log}};
    FakeFileActions filesB{{"filesB", &log}};
    FakeCloudActions cloudA{{"cloudA", &log}};
    FakeCloudActions cloudB{{"cloudB", &log}};
    // The providers given to the connector read these pointers on each call. Changing them after
    // attach() shows which slots ask again and which kept the object they first got.
    FakeFileActions *currentFiles = &filesA;
    FakeCloudActions *currentCloud = &cloudA;
    QList<Gate> syncGates;
    std::optional<Gate> rebuildGate;
    bool syncThrows = false;
    int notifications = 0;
    FakeConnector connector{bindings,
                            documents,
                            [this]() -> FakeFileActions & { return *currentFiles; },
                            [this]() -> FakeCloudActions & { return *currentCloud; },
                            split,
                            [this](const QString &path) { log.append("page.openFileInNewTab(" + path + ")"); },
                            [this]() -> QCoro::Task<void> {
                                log.append("page.closeWorkspace()");
                                co_return;
                            },
                            [this](const QString &id) { log.append("page.scrollToNode(" + id + ")"); }};
};

// Whether a slot is filled is read from its conversion to bool. Where it leads is left to the
// tests that follow.
TEST_F(WorkspaceViewModelConnectorTest, AttachFillsEverySlotButTheThreeOthersOwn)
{
    connector.attach();

    const QList<std::pair<const char *, bool>> slots = {
        {"scrollToNode", bool(model.scrollToNode)},
        {"openPath", bool(model.openPath)},
        {"openFileInNewTab", bool(model.openFileInNewTab)},
        {"openInNewInstance", bool(model.openInNewInstance)},
        {"openFileInSplitView", bool(model.openFileInSplitView)},
        {"openSearchBlock", bool(model.openSearchBlock)},
        {"openIndexedDocument", bool(model.openIndexedDocument)},
        {"openIndexedDocumentInNewTab", bool(model.openIndexedDocumentInNewTab)},
        {"openIndexedDocumentInSplitView", bool(model.openIndexedDocumentInSplitView)},
        {"openIndexedDirectory", bool(model.openIndexedDirectory)},
        {"updateFileEntries", bool(model.updateFileEntries)},
        {"showAddWorkspaceDialog", bool(model.showAddWorkspaceDialog)},
        {"showWorkspaceSwitcher", bool(model.showWorkspaceSwitcher)},
        {"closeWorkspace", bool(model.closeWorkspace)},
        {"refreshSearchRoot", bool(model.refreshSearchRoot)},
        {"refreshCloudSearchIndex", bool(model.refreshCloudSearchIndex)},
        {"rebuildSearchRoot", bool(model.rebuildSearchRoot)},
        {"rebuildCloudSearchIndex", bool(model.rebuildCloudSearchIndex)},
        {"restoreSaveTemporaryFile", bool(model.restoreSaveTemporaryFile)},
        {"renamePath", bool(model.renamePath)},
        {"deletePath", bool(model.deletePath)},
        {"copyPath", bool(model.copyPath)},
        {"cutPath", bool(model.cutPath)},
        {"pasteIntoDirectory", bool(model.pasteIntoDirectory)},
        {"showInExplorer", bool(model.showInExplorer)},
        {"createFile", bool(model.createFile)},
        {"createFileInNewTab", bool(model.createFileInNewTab)},
        {"createFolder", bool(model.createFolder)},
        {"notifyRecallPanelOpened", bool(model.notifyRecallPanelOpened)},
    };
    EXPECT_EQ(slots.size(), 29);
    for (const auto &[name, filled] : slots) {
        EXPECT_TRUE(filled) << name;
    }
    // These must still be empty after attach(), which shows that the connector leaves them to
    // others.
    EXPECT_FALSE(model.openRecentDocument);
    EXPECT_FALSE(model.closeMobilePanel);
    EXPECT_FALSE(model.revealMobileRightPanel);
}

// Calls each slot alone and compares the complete log, so a wrong target, a wrong argument and an
// extra call all fail. The two search root slots are not listed, because each makes more than one
// call; they have tests of their own.
TEST_F(WorkspaceViewModelConnectorTest, EachSlotReachesItsTarget)
{
    connector.attach();
    using Call = std::function<void(MkWorkspaceViewModel &)>;
    struct Case
    {
        const char *slot;
        Call call;
        QString expected;
    };
    // Its index turns up as the ",7" in the expected entry for openIndexedDocument.
    const MkIndexedDocumentLocation line{MkIndexedDocumentLocationKind::line, 7};
    const QList<Case> cases = {
        {"scrollToNode", [](auto &m) { m.scrollToNode("n1"); }, "page.scrollToNode(n1)"},
        {"openFileInNewTab", [](auto &m) { m.openFileInNewTab("/a.md"); },
         "page.openFileInNewTab(/a.md)"},
        {"closeWorkspace", [](auto &m) { mkWaitFor(m.closeWorkspace()); }, "page.closeWorkspace()"},
        {"openPath", [](auto &m) { mkWaitFor(m.openPath("/a.md")); }, "documents.openPath(/a.md)"},
        {"openSearchBlock", [](auto &m) { mkWaitFor(m.openSearchBlock("/a.md", 3, "word")); },
         "documents.openSearchBlock(/a.md,3,word)"},
        {"openFileInSplitView", [](auto &m) { mkWaitFor(m.openFileInSplitView("/a.md")); },
         "split.openFileInSplitView(/a.md)"},
        {"openInNewInstance", [](auto &m) { mkWaitFor(m.openInNewInstance("/a.md")); },
         "filesA.openInNewInstance(/a.md)"},
        {"updateFileEntries", [](auto &m) { m.updateFileEntries("/d"); },
         "filesA.updateFileEntries(/d)"},
        {"restoreSaveTemporaryFile", [](auto &m) { mkWaitFor(m.restoreSaveTemporaryFile("/t")); },
         "filesA.restoreSaveTemporaryFile(/t)"},
        {"renamePath", [](auto &m) { mkWaitFor(m.renamePath("/a.md")); },
         "filesA.renamePath(/a.md)"},
        {"deletePath", [](auto &m) { mkWaitFor(m.deletePath("/a.md")); },
         "filesA.deletePath(/a.md)"},
        {"copyPath", [](auto &m) { m.copyPath("/a.md"); }, "filesA.copyPath(/a.md)"},
        {"cutPath", [](auto &m) { m.cutPath("/a.md"); }, "filesA.cutPath(/a.md)"},
        {"pasteIntoDirectory", [](auto &m) { mkWaitFor(m.pasteIntoDirectory("/d")); },
         "filesA.pasteIntoDirectory(/d)"},
        {"showInExplorer", [](auto &m) { mkWaitFor(m.showInExplorer("/a.md")); },
         "filesA.showInExplorer(/a.md)"},
        {"createFile", [](auto &m) { mkWaitFor(m.createFile("/d")); }, "filesA.createFile(/d)"},
        {"createFileInNewTab", [](auto &m) { mkWaitFor(m.createFileInNewTab("/d")); },
         "filesA.createFile(/d,newTab)"},
        {"createFolder", [](auto &m) { mkWaitFor(m.createFolder("/d")); },
         "filesA.createFolder(/d)"},
        {"openIndexedDocument", [line](auto &m) { mkWaitFor(m.openIndexedDocument("n.md", line)); },
         "cloudA.openIndexedDocument(n.md,7)"},
        {"openIndexedDocument without a location",
         [](auto &m) { mkWaitFor(m.openIndexedDocument("n.md", std::nullopt)); },
         "cloudA.openIndexedDocument(n.md)"},
        {"openIndexedDocumentInNewTab",
         [](auto &m) { mkWaitFor(m.openIndexedDocumentInNewTab("n.md")); },
         "cloudA.openIndexedDocumentInNewTab(n.md)"},
        {"openIndexedDocumentInSplitView",
         [](auto &m) { mkWaitFor(m.openIndexedDocumentInSplitView("n.md")); },
         "cloudA.openIndexedDocumentInSplitView(n.md)"},
        {"openIndexedDirectory", [](auto &m) { mkWaitFor(m.openIndexedDirectory("sub")); },
         "cloudA.openIndexedDirectory(sub)"},
        {"showAddWorkspaceDialog", [](auto &m) { mkWaitFor(m.showAddWorkspaceDialog()); },
         "cloudA.showAddWorkspaceDialog()"},
        {"showWorkspaceSwitcher", [](auto &m) { mkWaitFor(m.showWorkspaceSwitcher()); },
         "cloudA.showWorkspaceSwitcher()"},
        {"refreshCloudSearchIndex", [](auto &m) { mkWaitFor(m.refreshCloudSearchIndex()); },
         "cloudA.refreshSearchIndex()"},
        {"rebuildCloudSearchIndex", [](auto &m) { mkWaitFor(m.rebuildCloudSearchIndex()); },
         "cloudA.rebuildSearchIndex()"},
        {"notifyRecallPanelOpened", [](auto &m) { m.notifyRecallPanelOpened(); },
         "search.invalidateSrsCache()"},
    };
    for (const Case &example : cases) {
        // Without this the entries of earlier cases would remain, and the comparison with a single
        // entry would fail.
        log.clear();
        example.call(model);
        EXPECT_EQ(log, QStringList{example.expected}) << example.slot;
    }
}

// The objects are swapped after attach(), so an entry from filesB or cloudB proves a lookup at
// call time, and one from filesA or cloudA an object kept from attaching.
TEST_F(WorkspaceViewModelConnectorTest, CallTimeSlotsReachTheProvidersObjectsOfTheMoment)
{
    connector.attach();
    currentFiles = &filesB;
    currentCloud = &cloudB;

    // Ends in the same createFile operation as the plain createFile slot below, yet asks its
    // provider again. The log therefore shows filesB for this one and filesA for the other.
    mkWaitFor(model.createFileInNewTab("/d"));
    mkWaitFor(model.openIndexedDocument("n.md", std::nullopt));
    mkWaitFor(model.openIndexedDocumentInNewTab("n.md"));
    mkWaitFor(model.openIndexedDocumentInSplitView("n.md"));
    mkWaitFor(model.openIndexedDirectory("sub"));
    // These were fetched once, when the connector was attached.
    mkWaitFor(model.createFile("/d"));
    mkWaitFor(model.showWorkspaceSwitcher());

    EXPECT_EQ(log, (QStringList{"filesB.createFile(/d,newTab)", "cloudB.openIndexedDocument(n.md)",
                                "cloudB.openIndexedDocumentInNewTab(n.md)",
                                "cloudB.openIndexedDocumentInSplitView(n.md)",
                                "cloudB.openIndexedDirectory(sub)", "filesA.createFile(/d)",
                                "cloudA.showWorkspaceSwitcher()"}));
}

// Nothing may happen at all: no listing, no search operation and no notification. The rebuild slot
// still has to return a task that completes, or the wait on it would not end.
TEST_F(WorkspaceViewModelConnectorTest, SearchRootSlotsDoNothingWhileACloudWorkspaceIsActive)
{
    activateCloudWorkspace();
    connector.attach();

    model.refreshSearchRoot();
    mkWaitFor(model.rebuildSearchRoot());
    mkSettleEvents();

    EXPECT_TRUE(log.isEmpty()) << log.join(" ").toStdString();
    EXPECT_EQ(takeNotifications(), 0);
}

TEST_F(WorkspaceViewModelConnectorTest, RefreshListsTheRootAndRefreshesOnceTheSyncCompletes)
{
    connector.attach();
    // The copy on the next line is needed because the fake removes the gate from the list when the
    // synchronisation starts.
    syncGates = {Gate()};
    const Gate gate = syncGates.first();

    model.refreshSearchRoot(); // returns before the synchronisation finishes

    // The order matters here: the folder is listed first, without waiting for the synchronisation.
    EXPECT_EQ(log, (QStringList{"filesA.updateFileEntries(/ws/notes)",
                                "search.syncRoot(/ws/notes,manualRefresh)"}));
    // The gate is still closed, so no refresh may have been announced yet. The single notification
    // belongs to the completed synchronisation.
    EXPECT_EQ(takeNotifications(), 0);
    gate.open();
    EXPECT_EQ(takeNotifications(), 1);
}

// No gate is set, so both rounds finish during mkSettleEvents(). The first completes normally and
// the second throws out of syncRoot, and each must give exactly one notification.
TEST_F(WorkspaceViewModelConnectorTest, RefreshStillRefreshesAfterASyncThatFailed)
{
    connector.attach();
    // The search controller reports its failure itself and completes; an error that escapes it
    // anyway must not cost the refresh either.
    for (const bool throws : {false, true}) {
        syncThrows = throws;
        model.refreshSearchRoot();
        mkSettleEvents();
        EXPECT_EQ(takeNotifications(), 1) << throws;
    }
}

// Two refreshes in flight are neither merged nor dropped: both start a synchronisation, and each
// one announces its own completion.
TEST_F(WorkspaceViewModelConnectorTest, OverlappingRefreshesEachRefreshOnce)
{
    connector.attach();
    syncGates = {Gate(), Gate()};
    const Gate first = syncGates.at(0);
    const Gate second = syncGates.at(1);

    model.refreshSearchRoot();
    model.refreshSearchRoot();
    EXPECT_EQ(log.count("search.syncRoot(/ws/notes,manualRefresh)"), 2);

    // Opened in reverse order, to show that a refresh depends only on its own synchronisation and
    // not on the one started before it.
    second.open();
    EXPECT_EQ(takeNotifications(), 1);
    first.open();
    EXPECT_EQ(takeNotifications(), 1);
}

// Where the refresh slot returns at once, this one gives the caller a task that stays unfinished
// until the index has been rebuilt.
TEST_F(WorkspaceViewModelConnectorTest, RebuildAwaitsTheRebuildAndThenRefreshes)
{
    connector.attach();
    rebuildGate = Gate();

    // Holds the task without waiting for it, so the test can look at the log and the counter while
    // the rebuild is stopped at its gate.
    MkStartedTask<void> rebuild(model.rebuildSearchRoot());

    EXPECT_EQ(log, (QStringList{"filesA.updateFileEntries(/ws/notes)",
                                "search.rebuildRoot(/ws/notes)"}));
    EXPECT_FALSE(rebuild.done());
    EXPECT_EQ(takeNotifications(), 0);
    rebuildGate->open();
    // The task completes without an error, and the refresh has been announced by the time it is
    // done.
    EXPECT_TRUE(rebuild.done());
    EXPECT_FALSE(rebuild.failed());
    EXPECT_EQ(takeNotifications(), 1);
}

// With no search functions set, refresh and rebuild still list the root and notify once each. Only
// the search step is left out.
TEST_F(WorkspaceViewModelConnectorTest, EmptySearchOperationsActAsWithoutAnIndex)
{
    // Uses the fixture's model, whose own connector is not attached in this test, so the slots
    // come from withoutIndex alone.
    WorkspaceCoreBindings bare{model, nullptr, {}, nullptr, nullptr};
    FakeConnector withoutIndex(bare, documents, [this]() -> FakeFileActions & { return filesA; },
                               [this]() -> FakeCloudActions & { return cloudA; }, split, {}, {}, {});
    withoutIndex.attach();

    model.refreshSearchRoot();
    mkSettleEvents();
    EXPECT_EQ(takeNotifications(), 1);
    mkWaitFor(model.rebuildSearchRoot());
    EXPECT_EQ(takeNotifications(), 1);
    model.notifyRecallPanelOpened();
    // An empty page function leaves its slot harmless.
    model.openFileInNewTab("/a.md");
    // One listing comes from the refresh and one from the rebuild. The recall notification and the
    // new tab call add nothing.
    EXPECT_EQ(log, (QStringList{"filesA.updateFileEntries(/ws/notes)",
                                "filesA.updateFileEntries(/ws/notes)"}));
}

} // namespace

namespace {

// The view model is destroyed while a synchronisation waits at its gate, so the coroutine resumes
// with nothing left to refresh.
TEST_F(WorkspaceViewModelConnectorTest, ASyncThatOutlivesTheViewModelRefreshesNothing)
{
    // Held by pointer so that the test can end its life in the middle of the operation, which the
    // fixture's member model does not allow.
    auto shortLived = std::make_unique<MkWorkspaceViewModel>();
    shortLived->setLocalWorkspaces("w", {MkWorkspaceConfig("w", "Notes", "/ws/notes")});
    // Takes the fixture's search operations along, so this connector's synchronisation uses the
    // same log and the same gates.
    WorkspaceCoreBindings shortBindings{*shortLived, nullptr, bindings.searchController, nullptr,
                                        nullptr};
    FakeConnector shortConnector(shortBindings, documents,
                                 [this]() -> FakeFileActions & { return filesA; },
                                 [this]() -> FakeCloudActions & { return cloudA; }, split, {}, {},
                                 {});
    shortConnector.attach();
    syncGates = {Gate()};
    const Gate gate = syncGates.first();

    shortLived->refreshSearchRoot();
    shortLived.reset();
    gate.open(); // must not reach the destroyed view model

    // Confirms that a synchronisation was really under way. Without it the test would also pass if
    // the refresh had done nothing.
    EXPECT_EQ(log.count("search.syncRoot(/ws/notes,manualRefresh)"), 1);
}

} // namespace

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/support/mk_workspace_harness.h"

namespace {

// Joins the connector to the real action classes, so that their signatures have to fit the slots,
// and follows a few calls through to visible results.
TEST(WorkspaceViewModelConnectorWiringTest, TheProgramsObjectsAreReachedThroughTheSlots)
{
    MkWorkspaceHarness harness;
    const QString note = harness.writeNote("Note.md");
    harness.writeNote("sub/Other.md");
    QStringList synced;
    WorkspaceCoreBindings core{harness.viewModel, &harness.configStore, {}, nullptr, nullptr};
    // The only search operation that is set. It records the folder and completes at once, so no
    // index is needed.
    core.searchController.syncRoot = [&synced](QString path,
                                               WorkspaceSyncReason) -> QCoro::Task<void> {
        synced.append(path);
        co_return;
    };
    WorkspaceFileActionsDependencies fileDependencies;
    fileDependencies.viewModel = &harness.viewModel;
    fileDependencies.configStore = &harness.configStore;
    WorkspaceFileActions fileActions(std::move(fileDependencies));
    // Built without any dependencies, which is enough because the one cloud slot called here finds
    // no active cloud workspace.
    MkCloudWorkspaceActions cloudActions;
    WorkspaceViewModelConnector connector(
        core, *harness.documentActions,
        [&fileActions]() -> WorkspaceFileActions & { return fileActions; },
        [&cloudActions]() -> MkCloudWorkspaceActions & { return cloudActions; }, *harness.split,
        {}, {}, {});
    connector.attach();
    MkWorkspaceViewModel &model = harness.viewModel;

    model.refreshSearchRoot();
    mkSettleEvents();
    EXPECT_EQ(model.currentDirectory(), harness.root());
    // The two entries are Note.md and the folder sub. Other.md lies inside that folder and is not
    // listed with the root.
    EXPECT_EQ(model.fileEntries().size(), 2);
    EXPECT_EQ(synced, QStringList{harness.root()});

    mkWaitFor(model.openPath(note));
    // Checks the path in the active pane, which shows that the call got past the slot and really
    // opened the note.
    EXPECT_EQ(harness.split->activeController()->filePath(), note);
    // Completes at once while no cloud workspace is active.
    mkWaitFor(model.openIndexedDocument("Note.md", std::nullopt));
}

} // namespace
