/*
 * Tests how the workspace actions of an open cloud workspace drive its worker, against a fake
 * runtime that records what it is asked. The cases cover the set of open files handed to the
 * worker, the sync status shown for the active document, search refresh and rebuild when they
 * cannot succeed, and the order of teardown. Most cases bring workspace w1 up first, then change
 * one thing through the actions and compare the fake's records, the shown messages or the shown
 * status. Coroutines and queued signals run on the event loop, so a test waits for a task or
 * settles events before it checks a result.
 */
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "editor/doc_type/mk_doc_types.h"
#include "search/mk_search_log_capture.h"
#include "support/mk_cloud_actions_with_panes_fixture.h"

namespace {

class MkCloudWorkspaceLifecycleTest : public CloudActionsWithPanesTest
{
protected:
    // Answers every status read with a promise of its own, released by the test.
    void answerStatusReadsByHand(MkFakeCloudRuntimeClient &fake)
    {
        // The paths are taken by value because the coroutine suspends below: by-value parameters
        // live in its frame until the test answers.
        fake.setDocumentSyncStatus([this](QString remotePath, QString itemId) -> QCoro::Task<MkCloudDocumentSyncStatus> {
            auto answer = std::make_shared<QPromise<MkCloudDocumentSyncStatus>>();
            answer->start();
            // Appended before the first suspension, so the list order is the order of the requests
            // and a test can pick an answer by index.
            pendingAnswers.append({remotePath, answer});
            const QFuture<MkCloudDocumentSyncStatus> answered = answer->future();
            MkCloudDocumentSyncStatus status = co_await answered;
            // Filled in from the request after the answer arrives, so a test supplies just a state
            // and the status still names the document that was asked about.
            status.remotePath = remotePath;
            status.itemId = itemId;
            co_return status;
        });
    }
    static MkCloudDocumentSyncStatus statusOf(MkCloudDocumentSyncState state)
    {
        MkCloudDocumentSyncStatus status;
        status.workspaceId = QStringLiteral("w1");
        status.state = state;
        return status;
    }
    // Waits until the read is answered, so it does not suit reads held back by
    // answerStatusReadsByHand: those tests keep the task and answer it later.
    void refresh(bool force = false) { mkWaitFor(actions->refreshActiveDocumentSyncStatus(force)); }
    std::optional<MkCloudDocumentSyncStatus> shownStatus() const { return actions->activeDocumentSyncStatus(); }

    QList<std::pair<QString, std::shared_ptr<QPromise<MkCloudDocumentSyncStatus>>>> pendingAnswers;
};

TEST_F(MkCloudWorkspaceLifecycleTest, TheWorkerGetsOpenNotesAndTheirResourcesUntilThePaneLeaves)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    MkDocumentPaneController &pane = openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# A\n");
    // Neither path is open itself. They are tied to this pane, and the next expectations show them
    // joined to the open paths.
    actions->setResourceRemotePaths(pane, {QStringLiteral("Notes/img.png"), QStringLiteral("Notes/b.md")});

    actions->setOpenFileWorkingSet({QStringLiteral("Notes/a.md")});
    // One open path plus two resources gives a set of three, though the call above named just
    // Notes/a.md.
    EXPECT_EQ(runtime.fake().openFileWorkingSets().last(),
              (QSet<QString> {QStringLiteral("Notes/a.md"), QStringLiteral("Notes/img.png"),
                              QStringLiteral("Notes/b.md")}));

    // The pane's last cloud note makes way for a local file.
    const QString local = folder.filePath(QStringLiteral("local.md"));
    ASSERT_TRUE(mkWriteTestFile(local, "local\n"));
    mkWaitFor(pane.openSourceFileAtPath(local, MkDocTypes::markdown()));
    actions->setOpenFileWorkingSet({});
    // The resources must go with the note: an empty set here shows that img.png and b.md did not
    // stay behind once the pane held a local file.
    EXPECT_EQ(runtime.fake().openFileWorkingSets().last(), QSet<QString> {});
    EXPECT_EQ(actions->openFileWorkingSetWithResources(), QSet<QString> {});
}

TEST_F(MkCloudWorkspaceLifecycleTest, OnlyTheLastDocumentsStatusIsShownWhenPanesSwitchQuickly)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    MkDocumentPaneController &first = openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# A\n");
    active = &makePane();
    MkDocumentPaneController &second = openW1Note(QStringLiteral("Notes/b.md"), QStringLiteral("i2"), "# B\n");
    // Installed after both notes are open, so reads caused by opening them do not take up places
    // in pendingAnswers.
    answerStatusReadsByHand(runtime.fake());
    QList<std::optional<MkCloudDocumentSyncStatus>> assigned;
    // Listens only while the test body runs.
    QObject listening;
    // The listening object is declared after the list, so it is destroyed first and the connection
    // ends before the list it writes to is gone.
    QObject::connect(&actions->activeDocumentSyncStatusNotifier(), &MkCloudNotifier::changed, &listening,
                     [&] { assigned.append(actions->activeDocumentSyncStatus()); });

    active = &first;
    // The tasks are kept rather than waited for, since waiting would block on an answer that comes
    // further down. Each runs up to its pending read before the next switch.
    const QCoro::Task<void> a = actions->refreshActiveDocumentSyncStatus();
    active = &second;
    const QCoro::Task<void> b = actions->refreshActiveDocumentSyncStatus();
    active = &first;
    const QCoro::Task<void> again = actions->refreshActiveDocumentSyncStatus();
    // Three requests for two documents: index 0 is a.md, 1 is b.md and 2 is a.md again. The return
    // to a.md asks anew although its first read is still open.
    ASSERT_EQ(pendingAnswers.size(), 3);
    // Answered out of order: the latest request's answer first.
    pendingAnswers[2].second->addResult(statusOf(MkCloudDocumentSyncState::queued));
    pendingAnswers[2].second->finish();
    pendingAnswers[1].second->addResult(statusOf(MkCloudDocumentSyncState::syncing));
    pendingAnswers[1].second->finish();
    // This late answer is for a.md, the document on show, so comparing paths alone would let it
    // replace the newer one. It must be dropped because a later request was made.
    pendingAnswers[0].second->addResult(statusOf(MkCloudDocumentSyncState::synchronized));
    pendingAnswers[0].second->finish();
    mkSettleEvents();

    ASSERT_TRUE(shownStatus());
    EXPECT_EQ(shownStatus()->remotePath, QStringLiteral("Notes/a.md"));
    EXPECT_EQ(shownStatus()->state, MkCloudDocumentSyncState::queued);
    // Notifications that carry no status are left out of the count, since a switch may clear the
    // old status before the new one is known.
    const auto shownStates = std::count_if(assigned.cbegin(), assigned.cend(),
                                           [](const auto &status) { return status.has_value(); });
    // One value, from the third request; the two overtaken answers were not shown even briefly.
    EXPECT_EQ(shownStates, 1);
}

TEST_F(MkCloudWorkspaceLifecycleTest, AnUnforcedRefreshOfTheShownDocumentAsksNothingAndAnEventReadsAgain)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# A\n");
    runtime.fake().setDocumentSyncStatus([](QString remotePath, QString itemId) -> QCoro::Task<MkCloudDocumentSyncStatus> {
        MkCloudDocumentSyncStatus status;
        status.workspaceId = QStringLiteral("w1");
        status.remotePath = remotePath;
        status.itemId = itemId;
        status.state = MkCloudDocumentSyncState::synchronized;
        co_return status;
    });
    refresh(true);
    // Taken as a baseline because opening the note may already have read the status.
    const int reads = runtime.fake().requestCount(QStringLiteral("documentSyncStatus"));
    ASSERT_TRUE(shownStatus());

    refresh();
    EXPECT_EQ(runtime.fake().requestCount(QStringLiteral("documentSyncStatus")), reads);

    // A status event means the shown state may be out of date, so it causes exactly one new read
    // even though the document has not changed.
    emitEvent(eventOf(MkCloudRuntimeEventKind::status));
    mkSettleEvents();
    EXPECT_EQ(runtime.fake().requestCount(QStringLiteral("documentSyncStatus")), reads + 1);
}

TEST_F(MkCloudWorkspaceLifecycleTest, AStatusThatCannotBeReadIsUnavailable)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# A\n");
    runtime.fake().setDocumentSyncStatus([](QString, QString) -> QCoro::Task<MkCloudDocumentSyncStatus> {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("worker busy"));
        // Not reached, but a co_return makes the lambda a coroutine, so the exception surfaces
        // when the task is awaited and not at the call.
        co_return MkCloudDocumentSyncStatus {};
    });

    refresh(true);
    ASSERT_TRUE(shownStatus());
    EXPECT_EQ(shownStatus()->state, MkCloudDocumentSyncState::unavailable);
    EXPECT_EQ(shownStatus()->message, QStringLiteral("The document cloud status could not be read."));
    EXPECT_EQ(shownStatus()->remotePath, QStringLiteral("Notes/a.md"));

    // With the runtime closed there is nothing to ask, which is a second way to become
    // unavailable, with its own message. The item id still comes from the open note.
    mkWaitFor(actions->closeCloudRuntime());
    refresh(true);
    ASSERT_TRUE(shownStatus());
    EXPECT_EQ(shownStatus()->state, MkCloudDocumentSyncState::unavailable);
    EXPECT_EQ(shownStatus()->message, QStringLiteral("The cloud runtime is not available."));
    EXPECT_EQ(shownStatus()->itemId, QStringLiteral("i1"));
}

TEST_F(MkCloudWorkspaceLifecycleTest, RefreshAndRebuildWhileNotConnectedAskToReconnect)
{
    build();
    listEmptyFolders();
    // Marks w1 as active without activating it, so there is a workspace to name but no worker to
    // serve it.
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));

    mkWaitFor(actions->refreshSearchIndex());
    mkWaitFor(actions->rebuildSearchIndex());

    EXPECT_EQ(messages, (QStringList {QStringLiteral("Reconnect WebDAV before refreshing cloud search."),
                                      QStringLiteral("Reconnect WebDAV before rebuilding cloud search.")}));
    // Asking for a refresh or rebuild must not start a worker by itself.
    EXPECT_TRUE(spawned.isEmpty());
}

TEST_F(MkCloudWorkspaceLifecycleTest, AFailingRebuildIsLoggedAndShown)
{
    index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    build();
    listEmptyFolders();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    // The small coroutine wraps the QFuture in a task that mkWaitFor can drive. The future is a
    // parameter, so the frame holds its own copy.
    mkWaitFor([](QFuture<void> activation) -> QCoro::Task<void> { co_await activation; }(
        actions->activateWorkspace(workspace(QStringLiteral("w1")))));
    ASSERT_EQ(actions->controller().status(), MkCloudWorkspaceStatus::ready);
    // The first index pass has to end before the index is disposed below, otherwise it could still
    // be using the file that the test replaces.
    const QFuture<void> pass = actions->localIndexController().currentPass();
    mkWaitFor([](QFuture<void> running) -> QCoro::Task<void> { co_await running; }(pass));
    // The index file is no database any more when the rebuild opens it.
    index->dispose();
    // SQLite keeps its write-ahead log and shared memory in these side files, so they are removed
    // with the database they belonged to.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(root.filePath(QStringLiteral("index.sqlite") + suffix));
    }
    // A run of 4096 x bytes lacks the SQLite header, so the file exists but cannot be read as a
    // database.
    ASSERT_TRUE(mkWriteTestFile(root.filePath(QStringLiteral("index.sqlite")), QByteArray(4096, 'x')));
    // Started after the setup, so it captures what the rebuild logs.
    SearchLogCapture capture;

    mkWaitFor(actions->rebuildSearchIndex());

    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not rebuild cloud search index.")});
    const QList<ParsedLogEntry> errors = capture.errors();
    const bool logged = std::any_of(errors.cbegin(), errors.cend(), [](const ParsedLogEntry &entry) {
        return entry.message == QStringLiteral("Could not rebuild cloud search index")
            && entry.area == QStringLiteral("cloud index") && entry.details == QStringLiteral("workspace=w1");
    });
    EXPECT_TRUE(logged);
}

TEST_F(MkCloudWorkspaceLifecycleTest, DisposeRunsItsStepsInOrderAndLeavesNoWorker)
{
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    // Makes the session restore fail, which leaves a retry waiting: dispose then has a timer to
    // cancel as well as a worker to close.
    restoreFailure = QStringLiteral("server unreachable");
    build();
    listEmptyFolders();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    mkWaitFor([](QFuture<void> activation) -> QCoro::Task<void> { co_await activation; }(
        actions->activateWorkspace(workspace(QStringLiteral("w1")))));
    mkSettleEvents();
    ASSERT_TRUE(actions->hasSessionRestoreRetry());
    ASSERT_EQ(spawned.size(), 1);
    // A reference to the fixture's own call list, so the registry's entry and those added below
    // land in one sequence.
    QStringList &steps = recording().calls;
    steps.clear();
    connectivity.onCancel = [&] {
        // Records whether the retry was still pending when the monitor was cancelled. The plain
        // "monitor" expected below shows that it had been dropped first.
        steps.append(actions->hasSessionRestoreRetry() ? QStringLiteral("monitor:retrying")
                                                       : QStringLiteral("monitor"));
    };
    lastRuntime().onClose = [&](MkFakeCloudRuntimeHandle &) { steps.append(QStringLiteral("close")); };
    const QList<std::pair<const char *, MkCloudNotifier *>> notifiers = {
        {"cloudStateRevision", &actions->cloudStateRevision()},
        {"syncStatus", &actions->syncStatus()},
        {"activeDocumentSyncStatus", &actions->activeDocumentSyncStatusNotifier()},
        {"folderClipboard", &actions->folderClipboard()},
        {"authorizedWorkspaceIds", &actions->authorizedWorkspaceIds()},
        {"openingItems", &actions->openingItems()},
    };
    for (const auto &[name, notifier] : notifiers) {
        // The name is copied into the lambda, because the signal fires after this loop is over.
        // The order of the steps comes from the signals, not from the list above.
        QObject::connect(notifier, &MkCloudNotifier::disposed, [&steps, name = QString::fromLatin1(name)] {
            steps.append(name);
        });
    }

    mkWaitFor(actions->dispose());

    // The worker closes before the notifiers go, so whatever its closing reports still finds them
    // alive.
    EXPECT_EQ(steps, (QStringList {QStringLiteral("registry:disposed"), QStringLiteral("monitor"),
                                   QStringLiteral("close"), QStringLiteral("cloudStateRevision"),
                                   QStringLiteral("syncStatus"), QStringLiteral("activeDocumentSyncStatus"),
                                   QStringLiteral("folderClipboard"), QStringLiteral("authorizedWorkspaceIds"),
                                   QStringLiteral("openingItems")}));
    EXPECT_EQ(ledgers.first()->closeCount, 1);
    EXPECT_FALSE(actions->activeCloudRuntime());
    EXPECT_EQ(timers.activeTimerCount(), 0);
    const int restores = restoreCount;
    // Moves the fake clock past the point where a surviving retry could fire; unchanged restore
    // and spawn counts show that none did.
    timers.advance(std::chrono::minutes(5));
    mkSettleEvents();
    EXPECT_EQ(restoreCount, restores);
    EXPECT_EQ(spawned.size(), 1);
}

} // namespace
