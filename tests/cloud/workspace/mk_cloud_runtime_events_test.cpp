/*
 * Drives a started workspace w1 with runtime events, remote changes, network reports and an
 * application resume, and checks what the window makes of them: sync status, open panes, recent
 * documents and the calls noted in recording(). A test starts w1 first, then takes its baseline
 * (status, revision or request counts), then emits, so that work done by the start is not mistaken
 * for the reaction. Status tuples read connected, pending, conflicts, retrying. Reactions run
 * partly in queued work, so mkSettleEvents or a timed wait comes before checks that depend on it,
 * above all before checks that something did not happen.
 */
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "support/mk_cloud_actions_with_panes_fixture.h"

#include <QGuiApplication>

namespace {

class MkCloudRuntimeEventsTest : public CloudActionsWithPanesTest
{
};

TEST_F(MkCloudRuntimeEventsTest, EventsGiveTheSyncStatus)
{
    using Kind = MkCloudRuntimeEventKind;
    // The tuples have the order in which statusBecomes takes its arguments. Comparing the whole
    // tuple also catches an event that changes a field it should leave alone.
    struct Case
    {
        const char *name;
        std::tuple<bool, int, int, bool> before;
        MkCloudRuntimeEvent event;
        std::tuple<bool, int, int, bool> after;
    };
    // Starting from 2 pending and 1 conflict, this event must end at 4 and 1. Events that carry no
    // counts leave the 2 and 1 standing.
    MkCloudRuntimeEvent counted = eventOf(Kind::synchronized);
    counted.pendingCount = 4;
    counted.conflictCount = 1;
    // The counts of 9 differ from every starting value, so they would show at once if an event of
    // w2 leaked into the status of w1.
    MkCloudRuntimeEvent elsewhere = eventOf(Kind::status, QStringLiteral("connected"));
    elsewhere.workspaceId = QStringLiteral("w2");
    elsewhere.pendingCount = 9;
    elsewhere.conflictCount = 9;
    // Text and field contradict each other here: the message says connected, the field says false,
    // and the expected result is offline.
    MkCloudRuntimeEvent disconnectedDespiteMessage = eventOf(Kind::status, QStringLiteral("connected"));
    disconnectedDespiteMessage.isConnected = false;
    // The message text decides the connection only while isConnected is unset: "offline" gives
    // false, "connected" gives true, and "idle" keeps what was there. Retrying is set by
    // retryScheduled even with an empty message and cleared by synchronized, while conflict and
    // authenticationRequired leave it as it was.
    const QList<Case> cases = {
        {"offline without isConnected", {true, 2, 1, false}, eventOf(Kind::status, QStringLiteral("offline")), {false, 2, 1, false}},
        {"connected", {false, 2, 1, false}, eventOf(Kind::status, QStringLiteral("connected")), {true, 2, 1, false}},
        {"another message keeps connected", {true, 2, 1, false}, eventOf(Kind::status, QStringLiteral("idle")), {true, 2, 1, false}},
        {"another message keeps offline", {false, 2, 1, false}, eventOf(Kind::status, QStringLiteral("idle")), {false, 2, 1, false}},
        {"isConnected wins over the message", {true, 2, 1, false}, disconnectedDespiteMessage, {false, 2, 1, false}},
        {"counts replace", {true, 2, 1, false}, counted, {true, 4, 1, false}},
        {"retry with an empty message", {true, 2, 1, false}, eventOf(Kind::retryScheduled, QString()), {true, 2, 1, true}},
        {"synchronized clears retrying", {true, 2, 1, true}, eventOf(Kind::synchronized), {true, 2, 1, false}},
        {"a conflict keeps retrying", {true, 2, 1, true}, eventOf(Kind::conflict), {true, 2, 1, true}},
        {"authentication required", {true, 2, 1, true}, eventOf(Kind::authenticationRequired), {false, 2, 1, true}},
        {"another workspace's event", {true, 2, 1, false}, elsewhere, {true, 2, 1, false}},
    };
    // One runtime serves all rows, so each row has to put its own starting status in place before
    // it emits.
    startW1();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto [connected, pending, conflicts, retrying] = test.before;
        statusBecomes(connected, pending, conflicts, retrying);
        // Stops the test if the starting status did not take, because the result of the event
        // could then be a leftover of the row before.
        ASSERT_EQ(status(), test.before);
        // Read after the starting status is set, so that only the event under test can move it.
        const qint64 revision = actions->cloudStateRevision().value();

        emitEvent(test.event);

        EXPECT_EQ(status(), test.after);
        // An equal status cannot tell an ignored event from one that wrote the same values again.
        // The unmoved revision shows that the event of w2 was dropped.
        if (test.event.workspaceId == QStringLiteral("w2")) {
            EXPECT_EQ(actions->cloudStateRevision().value(), revision);
        }
    }
}

TEST_F(MkCloudRuntimeEventsTest, AConflictOfAnotherWindowsOperationOpensNothingHere)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    struct Case
    {
        const char *name;
        // Empty means that the event names no origin. Such a conflict is handled here, just like
        // one that names this window's own runtime.
        std::optional<QString> origin;
        bool handled;
    };
    const QList<Case> cases = {
        {"another window's runtime", QStringLiteral("instance:other"), false},
        {"this window's runtime", runtime.instanceId(), true},
        {"no origin", std::nullopt, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The recording adds up over the rows, so the entries of the previous row must go first.
        recording().calls.clear();
        MkCloudRuntimeEvent event = eventOf(MkCloudRuntimeEventKind::conflict);
        // The row's name doubles as the event id, so an entry such as "conflict:no origin" can
        // come from this row alone.
        event.eventId = QString::fromLatin1(test.name);
        event.operationOriginInstanceId = test.origin;

        emitEvent(event);

        // The whole list is compared, so a row that is not handled must leave no recorded call of
        // another kind either.
        EXPECT_EQ(recording().calls, test.handled ? QStringList {QStringLiteral("conflict:") + event.eventId.value()}
                                                 : QStringList {});
    }
}

TEST_F(MkCloudRuntimeEventsTest, OnlyAnotherWindowsSignInStartsARestore)
{
    startW1();
    // With a stored credential a restore is possible, so the count of 0 below is due to the
    // event's source and not to a lack of credentials.
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    MkCloudRuntimeEvent own = eventOf(MkCloudRuntimeEventKind::authorizationAvailable);
    own.sourceInstanceId = actions->authorizationEventSourceInstanceId();

    emitEvent(own);
    // A restore would start in queued work. Without settling first, the count of 0 could be read
    // too early.
    mkSettleEvents();
    EXPECT_EQ(restoreCount, 0);
    EXPECT_FALSE(actions->syncStatus().value().isRetrying());

    // The copy differs from the first event in its source id alone, so that id decides whether a
    // restore starts.
    MkCloudRuntimeEvent peer = own;
    peer.sourceInstanceId = QStringLiteral("authorization:1:other");
    emitEvent(peer);
    // The restore is counted before its session is necessarily in place, so both are awaited
    // together, for at most five seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return restoreCount == 1 && actions->activeSession(); }, 5000));
}

TEST_F(MkCloudRuntimeEventsTest, APeersRevocationDropsTheSessionWhileTheWorkerKeepsRunning)
{
    // The index has to exist before the restore, because local indexing starts only with one, and
    // this test needs it running to see it stop.
    index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
    credentials.insert(QStringLiteral("webdav/w1"), QStringLiteral("refresh-1"));
    build();
    listEmptyFolders();
    model.setActiveCloudWorkspaceId(QStringLiteral("w1"));
    // Turns the future into a task that mkWaitFor can drive. The future is passed as a parameter
    // because a coroutine keeps its parameters in its own frame, while a capture would live in the
    // temporary lambda object.
    ASSERT_EQ(mkWaitFor([](QFuture<MkCloudWorkspaceActions::SessionRestoreOutcome> restore)
                            -> QCoro::Task<MkCloudWorkspaceActions::SessionRestoreOutcome> {
                  co_return co_await restore;
              }(actions->restoreSession(workspace(QStringLiteral("w1"))))),
              MkCloudWorkspaceActions::SessionRestoreOutcome::restored);
    ASSERT_EQ(actions->localIndexController().activeWorkspaceId(), QStringLiteral("w1"));
    // Connected with nonzero counts, so that the reset to (false, 0, 0, false) is visible in each
    // of the first three fields.
    statusBecomes(true, 3, 1, false);
    MkCloudRuntimeEvent revoked = eventOf(MkCloudRuntimeEventKind::authorizationRevoked,
                                          QStringLiteral("authorization revoked"));
    revoked.sourceInstanceId = QStringLiteral("authorization:1:other");
    revoked.isConnected = false;

    emitEvent(revoked);
    EXPECT_TRUE(QTest::qWaitFor([this] {
        return actions->controller().status() == MkCloudWorkspaceStatus::disconnected;
    }, 5000));
    // The disconnected status does not prove that the follow-up work is over, so the queue is
    // drained before requests and stores are checked.
    mkSettleEvents();

    EXPECT_FALSE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
    EXPECT_FALSE(actions->activeSession());
    EXPECT_FALSE(actions->activeReviewEventStore());
    // The worker is told once to drop its provider session, but its ledger records no close and
    // the runtime stays active: losing the authorization is not the same as closing the workspace.
    EXPECT_EQ(lastRuntime().fake().requestCount(QStringLiteral("detachProviderSession")), 1);
    EXPECT_EQ(ledgers.first()->closeCount, 0);
    EXPECT_TRUE(actions->activeCloudRuntime());
    EXPECT_FALSE(actions->localIndexController().activeWorkspaceId());
    EXPECT_EQ(status(), std::make_tuple(false, 0, 0, false));
    index->dispose();
}

TEST_F(MkCloudRuntimeEventsTest, RemoteChangesFollowTheRecentDocumentsAndPersistThemOnce)
{
    // Three recent documents, one for each kind of change below: i1 is renamed, i2 gets a new id
    // and i3 is deleted.
    workspaces[0] = MkCloudWorkspaceConfig(
        QStringLiteral("w1"), QStringLiteral("webdav"), QStringLiteral("Notes w1"), QStringLiteral("someone"),
        QStringLiteral("account-w1"), QStringLiteral("root-w1"), QStringLiteral("/Notes"),
        {MkCloudRecentDocument(QStringLiteral("i1"), QStringLiteral("Notes/a.md"), QStringLiteral("a.md")),
         MkCloudRecentDocument(QStringLiteral("i2"), QStringLiteral("Notes/b.md"), QStringLiteral("b.md")),
         MkCloudRecentDocument(QStringLiteral("i3"), QStringLiteral("Notes/c.md"), QStringLiteral("c.md"))},
        MkJson::object());
    // The model needs the new list before startW1, so that w1 is already running with these recent
    // documents when the changes arrive.
    model.setCloudWorkspaces(std::nullopt, workspaces);
    startW1();
    // A move keeps the id and gives both paths, so the entry can be found by i1 or by its old
    // path.
    MkCloudRemoteChange renamed;
    renamed.remotePath = QStringLiteral("Archive/renamed.md");
    renamed.oldRemotePath = QStringLiteral("Notes/a.md");
    renamed.itemId = QStringLiteral("i1");
    renamed.itemName = QStringLiteral("renamed.md");
    // Here the path stays and the id changes, which is why the old id is given as well.
    MkCloudRemoteChange newId;
    newId.remotePath = QStringLiteral("Notes/b.md");
    newId.oldItemId = QStringLiteral("i2");
    newId.itemId = QStringLiteral("i2-new");
    newId.itemName = QStringLiteral("b.md");
    MkCloudRemoteChange deleted;
    deleted.kind = MkCloudRemoteChangeKind::deleted;
    deleted.remotePath = QStringLiteral("Notes/c.md");
    deleted.itemId = QStringLiteral("i3");

    // Applied as one batch, so that saving once per batch (1 call) can be told from saving once
    // per change (3 calls).
    applyChanges({renamed, newId, deleted});

    // The surviving entries keep their order and stay in place: i1 with its new path and name,
    // then i2-new. The entry of i3 is gone.
    EXPECT_EQ(model.activeCloudWorkspace()->recentDocuments(),
              (QList<MkCloudRecentDocument> {
                  MkCloudRecentDocument(QStringLiteral("i1"), QStringLiteral("Archive/renamed.md"),
                                        QStringLiteral("renamed.md")),
                  MkCloudRecentDocument(QStringLiteral("i2-new"), QStringLiteral("Notes/b.md"),
                                        QStringLiteral("b.md"))}));
    EXPECT_EQ(recording().calls.count(QStringLiteral("persistRecent:w1")), 1);
}

TEST_F(MkCloudRuntimeEventsTest, ACleanOpenPaneReloadsAndADirtyOneKeepsItsEdits)
{
    startW1();
    MkDocumentPaneController &pane = openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");

    // Path and id are unchanged, only the content is new. The recent documents therefore have
    // nothing to follow, and no persistRecent call is expected.
    changeRemotely(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# Two\n");
    EXPECT_EQ(textOf(pane), QStringLiteral("# Two"));
    EXPECT_FALSE(pane.isDirty());
    EXPECT_TRUE(recording().calls.filter(QStringLiteral("persistRecent")).isEmpty());

    // From here on the pane is dirty, and the next remote version must not replace its text.
    mkTypeAtNoteStart(pane, QStringLiteral("mine "));
    // Taken from the pane after typing, so the check does not depend on where exactly the helper
    // puts the text.
    const QString edited = textOf(pane);
    changeRemotely(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# Three\n");
    EXPECT_EQ(textOf(pane), edited);
    EXPECT_TRUE(pane.isDirty());
}

TEST_F(MkCloudRuntimeEventsTest, ADirtyPaneBelowAFolderRenamedRemotelyKeepsItsEditsAndFollowsThePath)
{
    startW1();
    MkDocumentPaneController &pane = openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# One\n");
    // Copied before the rename, to show that the pane goes on using the same local file while its
    // remote path moves.
    const QString cachePath = *pane.filePath();
    mkTypeAtNoteStart(pane, QStringLiteral("mine "));
    const QString edited = textOf(pane);
    // The change names the folder alone, not the note in it. The note's new path has to be derived
    // by swapping the leading folder: Notes/a.md becomes Archive/a.md.
    MkCloudRemoteChange folder;
    folder.remotePath = QStringLiteral("Archive");
    folder.oldRemotePath = QStringLiteral("Notes");
    folder.itemId = QStringLiteral("f1");
    folder.itemName = QStringLiteral("Archive");
    folder.isFolder = true;

    applyChanges({folder});

    EXPECT_EQ(textOf(pane), edited);
    EXPECT_TRUE(pane.isDirty());
    EXPECT_EQ(pane.filePath(), cachePath);
    // The reference must exist before the next line reads through it.
    ASSERT_TRUE(open->referenceForController(pane));
    EXPECT_EQ(open->referenceForController(pane)->remotePath, QStringLiteral("Archive/a.md"));
}

TEST_F(MkCloudRuntimeEventsTest, ACleanPaneWithAPendingConflictKeepsTheLocalVersion)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    MkDocumentPaneController &pane = openW1Note(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# Local\n");
    // Registered before the change arrives, for the same path and id as the open note. A clean
    // pane would otherwise reload.
    runtime.fake().setDocumentConflicts({MkCloudDocumentConflict {QStringLiteral("op-1"), QStringLiteral("Notes/a.md"),
                                                                  QStringLiteral("i1"), QStringLiteral("a.md"), false}});

    changeRemotely(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# Cloud\n");

    EXPECT_EQ(textOf(pane), QStringLiteral("# Local"));
    // No resolve request means that no side was chosen on the user's behalf, and no acquire
    // request means that the cloud version was not even fetched. The recorded pendingConflicts
    // call shows that the change was noticed and not simply lost.
    EXPECT_EQ(runtime.fake().requestCount(QStringLiteral("resolveDocumentConflict")), 0);
    EXPECT_EQ(runtime.fake().requestCount(QStringLiteral("acquireFile")), 0);
    EXPECT_TRUE(recording().calls.contains(QStringLiteral("pendingConflicts")));
}

TEST_F(MkCloudRuntimeEventsTest, LosingTheNetworkTwiceSendsOneMessageAndTheStatusFollows)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    mkSettleEvents();
    statusBecomes(true, 2, 0, false);
    // The start reports the network too, so the later checks skip these entries with
    // mid(before.size()).
    const QList<bool> before = runtime.fake().networkAvailability();

    // A loss counts once it has lasted for the debounce time. The second round repeats a state the
    // worker already knows and must add no message.
    connectivity.report({MkConnectivityKind::none});
    timers.advance(MkNetworkConnectivityMonitor::kOfflineDebounce);
    connectivity.report({MkConnectivityKind::none});
    timers.advance(MkNetworkConnectivityMonitor::kOfflineDebounce);
    mkSettleEvents();

    EXPECT_EQ(runtime.fake().networkAvailability().mid(before.size()), QList<bool> {false});
    EXPECT_EQ(status(), std::make_tuple(false, 2, 0, false));

    // No timer is advanced here: the return of the network is passed on without a debounce.
    connectivity.report({MkConnectivityKind::wifi});
    mkSettleEvents();
    EXPECT_EQ(runtime.fake().networkAvailability().mid(before.size()), (QList<bool> {false, true}));
    // The network being back does not make the worker connected. The status shows retrying, and
    // the 2 pending changes are kept through both steps.
    EXPECT_EQ(status(), std::make_tuple(false, 2, 0, true));
}

// A worker that was asked for the provider while offline has forgotten its session and waits
// for a new one: once the network is back the window hands it the session it holds, and only then.
TEST_F(MkCloudRuntimeEventsTest, TheNetworkComingBackHandsTheWorkerTheSessionAgain)
{
    MkFakeCloudRuntimeHandle &runtime = startW1();
    mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, session(),
                                                workspace(QStringLiteral("w1"))));
    mkSettleEvents();
    // Attaching may take more than one request, so the later checks count from this baseline and
    // not from a fixed number.
    const int attached = runtime.fake().requestCount(QStringLiteral("attachProviderSession"));
    ASSERT_GE(attached, 1);

    connectivity.report({MkConnectivityKind::none});
    timers.advance(MkNetworkConnectivityMonitor::kOfflineDebounce);
    mkSettleEvents();
    // Going offline must not send the session.
    EXPECT_EQ(runtime.fake().requestCount(QStringLiteral("attachProviderSession")), attached);

    connectivity.report({MkConnectivityKind::wifi});
    mkSettleEvents();
    EXPECT_EQ(runtime.fake().networkAvailability().last(), true);
    EXPECT_EQ(runtime.fake().requestCount(QStringLiteral("attachProviderSession")), attached + 1);
}

TEST_F(MkCloudRuntimeEventsTest, AResumeReadsTheMailboxThenRefreshesTheRegistryObservation)
{
    // Set before startW1, because the dependencies are read when the actions are built.
    // observeApplicationState lets the resume signal emitted below reach them.
    customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
        dependencies.documentOpenController = open.get();
        dependencies.connectivityPlatform->observeApplicationState = true;
    };
    startW1();
    mkSettleEvents();
    const int pollsBefore = ledgers.first()->mailboxPolls;
    // Stays at -1 if the refresh never runs, which no poll count can equal.
    int pollsAtRefresh = -1;
    // Notes the poll count at the moment of the refresh. That proves the order: one poll more than
    // before means that the mailbox was read first.
    recording().onRegistryRefresh = [&] { pollsAtRefresh = ledgers.first()->mailboxPolls; };

    // Emitted by hand on the application object, so the test needs no real window to lose and
    // regain focus.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    mkSettleEvents();

    EXPECT_EQ(recording().calls.count(QStringLiteral("registryRefresh")), 1);
    EXPECT_EQ(pollsAtRefresh, pollsBefore + 1);
}

} // namespace
