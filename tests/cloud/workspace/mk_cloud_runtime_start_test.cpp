/*
 * Follows a worker from its settings through start, attach and detach to close. A start needs a
 * workspace that is both active in the model and authorized; otherwise it ends with a null client
 * and no message. Gates and holds stop a start or an attach halfway, so that a test can switch
 * workspace, advance the timers or begin a new generation in between. Outcomes are read from the
 * returned client, the requests the worker received, the ledgers' close counts, the messages shown
 * and the captured log, so hooks and failures have to be set before the call they affect.
 */
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "search/mk_search_log_capture.h"
#include "support/mk_cloud_actions_test_fixture.h"

namespace {

class MkCloudRuntimeStartTest : public CloudActionsTest
{
protected:
    MkCloudWorkerSettings settingsOf(const MkCloudWorkspaceConfig &config)
    {
        return mkWaitFor(actions->cloudRuntimeSettings(config));
    }
    // Waits for the start to end. Null means that no usable worker came of it, a worker that is
    // already running gives the same pointer again, and an exception from the start reaches the
    // caller.
    MkCloudRuntimeClient *start(const QString &id)
    {
        return mkWaitFor(actions->ensureCloudRuntime(workspace(id)));
    }
};

TEST_F(MkCloudRuntimeStartTest, SettingsOfAWebDavWorkspaceInOrder)
{
    build();
    // The directory name is written out and not computed, so a change in how it is derived from
    // the workspace id fails here instead of quietly pointing w1 at another directory.
    const QString directory = localRoot()
        + QStringLiteral("/cloud_runtime/60c5590f72eef292f9545afc28bf63ca91d2016a0a288f90f9a32f89d3fffcaf");
    // A list of pairs and not a map, because the order is part of what is checked. The cache limit
    // of 2147483648 is one more than a 32-bit int can hold, hence the qint64.
    const MkCloudWorkerSettings expected {
        {QStringLiteral("workspaceId"), QStringLiteral("w1")},
        {QStringLiteral("providerId"), QStringLiteral("webdav")},
        {QStringLiteral("rootItemId"), QStringLiteral("root-w1")},
        {QStringLiteral("rootPath"), QStringLiteral("/Notes")},
        {QStringLiteral("accountId"), QStringLiteral("acct")},
        {QStringLiteral("serverUrl"), QStringLiteral("https://dav.example/remote.php/dav/files/me/")},
        {QStringLiteral("clientId"), QString()},
        {QStringLiteral("runtimeDirectory"), directory},
        {QStringLiteral("providerCoordinationDatabasePath"),
         localRoot() + QStringLiteral("/cloud-provider-coordination.sqlite")},
        {QStringLiteral("maximumCacheBytes"), qint64(2'147'483'648)},
        {QStringLiteral("maximumCacheEntries"), 4096},
        {QStringLiteral("maximumFileBytes"), qint64(67'108'864)},
        {QStringLiteral("deltaPollingIntervalSeconds"), 600},
    };
    const MkCloudWorkerSettings actual = settingsOf(workspace(QStringLiteral("w1")));
    // The loop reads both lists by position, so their sizes have to match first.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype position = 0; position < expected.size(); ++position) {
        SCOPED_TRACE(expected[position].first.toStdString());
        EXPECT_EQ(actual[position].first, expected[position].first);
        // Compared as text, so that an int and a qint64 holding the same number count as equal.
        EXPECT_EQ(actual[position].second.toString(), expected[position].second.toString());
    }
}

TEST_F(MkCloudRuntimeStartTest, SavedSyncIntervalChoosesThePollingInterval)
{
    build();
    struct Case
    {
        const char *name;
        // Empty means that the key is left out of the metadata altogether.
        std::optional<MkJson> value;
        // Empty means that the worker gets no interval setting at all, which is not the same as an
        // interval of 0.
        std::optional<int> interval;
    };
    // Zero is a choice and turns polling off. Negative numbers, text and an absent value fall back
    // to 600. A fraction is cut and not rounded: 90.7 gives 90, not 91.
    const QList<Case> cases = {
        {"manual", MkJson(0), std::nullopt},
        {"minus one", MkJson(-1), 600},
        {"negative", MkJson(-5), 600},
        {"text", MkJson("x"), 600},
        {"none", std::nullopt, 600},
        {"fraction", MkJson(90.7), 90},
        {"whole", MkJson(45), 45},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MkJson metadata = MkJson::object();
        if (testCase.value) {
            metadata["syncIntervalSeconds"] = *testCase.value;
        }
        const MkCloudWorkerSettings settings = settingsOf(
            cloudActionsTestWorkspace(QStringLiteral("w1"), QStringLiteral("webdav"), metadata));
        // Stays empty unless the key is found, so the manual case cannot be confused with an
        // interval of 0.
        std::optional<int> interval;
        for (const QPair<QString, QVariant> &entry : settings) {
            if (entry.first == QStringLiteral("deltaPollingIntervalSeconds")) {
                interval = entry.second.toInt();
            }
        }
        EXPECT_EQ(interval, testCase.interval);
        EXPECT_NE(settings.last().first, testCase.interval ? QString() : QStringLiteral("deltaPollingIntervalSeconds"));
    }
}

TEST_F(MkCloudRuntimeStartTest, ModuleSettingNamedLikeALaterKeyIsReplacedInPlace)
{
    // Set before build. The provider module claims a key that the general settings write later,
    // with a value outside the local root.
    webDavExtraSetting = QPair<QString, QVariant>(QStringLiteral("runtimeDirectory"), QStringLiteral("/elsewhere"));
    build();
    const MkCloudWorkerSettings settings = settingsOf(workspace(QStringLiteral("w1")));
    // The loop does not stop at the first hit, so a second entry with the same key would be
    // counted.
    int found = 0;
    for (qsizetype position = 0; position < settings.size(); ++position) {
        if (settings[position].first == QStringLiteral("runtimeDirectory")) {
            ++found;
            // Counting from 0, this is the place the directory has in the ordinary list, right
            // after clientId. The later value takes over the existing entry, and the local root
            // wins over "/elsewhere".
            EXPECT_EQ(position, 7);
            EXPECT_TRUE(settings[position].second.toString().startsWith(localRoot()));
        }
    }
    EXPECT_EQ(found, 1);
}

TEST_F(MkCloudRuntimeStartTest, UnauthorisedOrInactiveWorkspaceStartsNothing)
{
    build();
    // Active but not authorized: the first of the two conditions fails on its own.
    activate(QStringLiteral("w1"), false);
    EXPECT_EQ(start(QStringLiteral("w1")), nullptr);
    // Now the other way round: w2 is authorized while w1 is still the active workspace.
    actions->setWorkspaceAuthorized(QStringLiteral("w2"), true);
    EXPECT_EQ(start(QStringLiteral("w2")), nullptr);
    // Both refusals are silent. Nothing is spawned and the user sees no message.
    EXPECT_TRUE(spawnedSettings.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudRuntimeStartTest, StartTellsTheWorkerAndRunningOneIsReturnedUntouched)
{
    build();
    activate(QStringLiteral("w1"));
    // Set before the worker exists, so the start itself has to pass the open files on.
    actions->setOpenFileWorkingSet({QStringLiteral("a.md")});
    MkCloudRuntimeClient *runtime = start(QStringLiteral("w1"));
    ASSERT_NE(runtime, nullptr);
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    // A new worker gets the network state, the open files, one status read and one sync request,
    // and its mailbox is polled once.
    EXPECT_EQ(fake.networkAvailability(), QList<bool> {true});
    EXPECT_EQ(fake.requestCount(QStringLiteral("setOpenFileWorkingSet")), 1);
    EXPECT_EQ(fake.requestCount(QStringLiteral("currentStatus")), 1);
    EXPECT_EQ(fake.requestCount(QStringLiteral("requestSync")), 1);
    EXPECT_EQ(ledgers.last()->mailboxPolls, 1);
    EXPECT_EQ(spawnedSettings.last().value(QStringLiteral("workspaceId")).toString(), QStringLiteral("w1"));

    int statusChanges = 0;
    // Connected after the first start, so that only the second call can raise the counter.
    QObject::connect(&actions->syncStatus(), &MkCloudNotifier::changed, [&statusChanges] { ++statusChanges; });
    const qint64 revision = actions->cloudStateRevision().value();
    // Asking again for a running worker returns the same client and repeats none of the start's
    // steps: no spawn, no sync request, no status change and no new revision.
    EXPECT_EQ(start(QStringLiteral("w1")), runtime);
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(actions->cloudStateRevision().value(), revision);
    EXPECT_EQ(spawnedSettings.size(), 1);
    EXPECT_EQ(fake.requestCount(QStringLiteral("requestSync")), 1);
}

TEST_F(MkCloudRuntimeStartTest, SwitchDuringTheSpawnClosesTheNewWorker)
{
    build();
    activate(QStringLiteral("w1"));
    // The spawn waits for this promise, which leaves room to change the active workspace while the
    // start is under way.
    spawnGate = std::make_shared<QPromise<void>>();
    spawnGate->start();
    // Kept as a task and not awaited yet, so the switch to w2 falls between the request and the
    // finished spawn.
    QCoro::Task<MkCloudRuntimeClient *> starting = actions->ensureCloudRuntime(workspace(QStringLiteral("w1")));
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    spawnGate->finish();
    EXPECT_EQ(mkWaitFor(std::move(starting)), nullptr);
    // The worker was really spawned and then closed once. By then w1 is no longer active, so
    // keeping it would leave a worker running for the wrong workspace.
    ASSERT_EQ(ledgers.size(), 1);
    EXPECT_EQ(ledgers[0]->closeCount, 1);
    EXPECT_EQ(actions->activeCloudRuntime(), nullptr);
}

TEST_F(MkCloudRuntimeStartTest, SlowStatusReadIsLoggedAndSyncStillStarts)
{
    build();
    activate(QStringLiteral("w1"));
    // Applied to the new runtime before its status is read, so the read stays unanswered until it
    // is released.
    prepareRuntime = [](MkFakeCloudRuntimeHandle &runtime) { runtime.fake().holdCurrentStatus(); };
    SearchLogCapture capture;
    QCoro::Task<MkCloudRuntimeClient *> starting = actions->ensureCloudRuntime(workspace(QStringLiteral("w1")));
    // Turns the event loop until the worker exists. The limit of 50 turns makes a failed spawn end
    // in the assertion below and not in an endless loop.
    for (int turn = 0; turn < 50 && spawned.isEmpty(); ++turn) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(spawned.size(), 1);
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requestCount(QStringLiteral("requestSync")), 0);
    // The status read may take 2000 ms. At 1999 ms the start is still waiting and has requested no
    // sync; the one millisecond added next ends the wait.
    timers.advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.requestCount(QStringLiteral("requestSync")), 0);
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_NE(mkWaitFor(std::move(starting)), nullptr);
    EXPECT_EQ(fake.requestCount(QStringLiteral("requestSync")), 1);
    // The answer comes after the start has given up on it. It must cause no second log entry,
    // which the count of 1 below checks.
    fake.releaseCurrentStatus();
    QCoreApplication::processEvents();

    const QList<ParsedLogEntry> errors = capture.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not read the cloud worker status"));
    EXPECT_EQ(errors[0].area, QStringLiteral("cloud runtime"));
    EXPECT_EQ(errors[0].details.value_or(QString()), QStringLiteral("workspace=w1"));
}

TEST_F(MkCloudRuntimeStartTest, FailedStatusReadIsLoggedAndSyncStillStarts)
{
    build();
    activate(QStringLiteral("w1"));
    // Here the read fails at once instead of hanging. The start treats both cases alike and goes
    // on to the sync, but this log entry also carries the worker's error text.
    prepareRuntime = [](MkFakeCloudRuntimeHandle &runtime) {
        runtime.fake().failCall(QStringLiteral("currentStatus"), 1, QStringLiteral("The cloud worker returned an invalid status."));
    };
    SearchLogCapture capture;
    ASSERT_NE(start(QStringLiteral("w1")), nullptr);
    EXPECT_EQ(lastRuntime().fake().requestCount(QStringLiteral("requestSync")), 1);
    const QList<ParsedLogEntry> errors = capture.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not read the cloud worker status"));
    EXPECT_EQ(errors[0].error.value_or(QString()), QStringLiteral("The cloud worker returned an invalid status."));
}

TEST_F(MkCloudRuntimeStartTest, SpawnRefusedDuringRemovalShowsTheRefusal)
{
    build();
    activate(QStringLiteral("w1"));
    // Asked from the actions themselves, so the mailbox below opens the same database that the
    // start will consult.
    const QString directory = mkWaitFor(actions->cloudRuntimeDirectory(QStringLiteral("w1")));
    {
        // Plays a second party that is removing the workspace. The block closes its mailbox before
        // the start, and the removal stays recorded in the database.
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox = MkCloudRuntimeMailbox::open(
            QStringLiteral("remover"), QDir(directory).filePath(QStringLiteral("operations.sqlite")));
        const MkCloudWorkspaceRemovalClaim claim =
            mailbox->beginWorkspaceRemoval(QStringLiteral("999999"), QStringLiteral("remover"));
        ASSERT_EQ(claim.status, MkCloudWorkspaceRemovalClaimStatus::acquired);
        // A removal takes two steps, and the commit has to name the generation and the owner of
        // the claim made just before.
        ASSERT_TRUE(mailbox->commitWorkspaceRemoval(claim.state->generation, QStringLiteral("remover")));
        mailbox->close();
    }
    // Created after the removal was prepared, so it captures the log of the start alone.
    SearchLogCapture capture;
    EXPECT_EQ(start(QStringLiteral("w1")), nullptr);
    // A removal in progress is an expected state: the user is told the reason, nothing is logged
    // as an error, and w1 stays authorized.
    EXPECT_EQ(messages, QStringList {QStringLiteral("This cloud workspace is currently being removed.")});
    EXPECT_TRUE(capture.errors().isEmpty());
    EXPECT_TRUE(actions->isWorkspaceAuthorized(QStringLiteral("w1")));
}

TEST_F(MkCloudRuntimeStartTest, OtherSpawnFailureIsLoggedAndShownAsCacheUnavailable)
{
    build();
    activate(QStringLiteral("w1"));
    spawnFailure = QStringLiteral("The cloud workspace worker could not start.");
    SearchLogCapture capture;
    EXPECT_EQ(start(QStringLiteral("w1")), nullptr);
    // The user sees a general message, while the log keeps the worker's own text and the workspace
    // id for diagnosis.
    EXPECT_EQ(messages, QStringList {QStringLiteral("The local cloud cache is unavailable for this session.")});
    const QList<ParsedLogEntry> errors = capture.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not start cloud runtime"));
    EXPECT_EQ(errors[0].details.value_or(QString()), QStringLiteral("workspace=w1"));
    EXPECT_EQ(errors[0].error.value_or(QString()), QStringLiteral("The cloud workspace worker could not start."));
}

TEST_F(MkCloudRuntimeStartTest, UnknownProviderFailsTheStart)
{
    workspaces.append(cloudActionsTestWorkspace(QStringLiteral("w3"), QStringLiteral("box")));
    // Set before build, so the actions know w3 from the beginning.
    model.setCloudWorkspaces(std::nullopt, workspaces);
    build();
    model.setActiveCloudWorkspaceId(QStringLiteral("w3"));
    // Active and authorized are both needed here. Without either, the start would return null
    // before the unknown provider mattered.
    actions->setWorkspaceAuthorized(QStringLiteral("w3"), true);
    // Unlike a failed spawn, an unknown provider is not turned into a message and a null client;
    // the exception reaches the caller. Catching it by hand allows its text to be checked.
    try {
        start(QStringLiteral("w3"));
        ADD_FAILURE() << "no failure";
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unsupported cloud provider: box"));
    }
}

TEST_F(MkCloudRuntimeStartTest, AttachSendsTheSessionAndStartsImportAndIndexOnlyWithAnIndex)
{
    build();
    activate(QStringLiteral("w1"));
    const MkCloudProviderSession attached = session();
    // No start comes before this: attaching starts the worker when there is none yet.
    mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, attached,
                                                workspace(QStringLiteral("w1"))));
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    ASSERT_EQ(fake.attachedSessions().size(), 1);
    const QVariantMap sent = fake.attachedSessions().first();
    // The exact key list shows that the worker gets the access token and its expiry and no other
    // part of the session.
    EXPECT_EQ(sent.keys(), (QStringList {QStringLiteral("accessToken"), QStringLiteral("expiresAt")}));
    EXPECT_EQ(sent.value(QStringLiteral("accessToken")).toString(), QStringLiteral("access-1"));
    EXPECT_EQ(sent.value(QStringLiteral("expiresAt")).toString(), attached.expiresAt.toUtc().toIso8601String());
    // The expiry is sent in UTC. The trailing Z lets the worker read it without knowing the
    // window's time zone.
    EXPECT_TRUE(sent.value(QStringLiteral("expiresAt")).toString().endsWith(u'Z'));
    // The review store opens even without an index; the scan and the import do not start.
    ASSERT_NE(actions->activeReviewEventStore(), nullptr);
    EXPECT_EQ(actions->activeReviewEventStore()->workspaceId(), QStringLiteral("w1"));
    EXPECT_EQ(actions->reviewStoreGeneration(), 1);
    EXPECT_EQ(fake.requestCount(QStringLiteral("scanReviewEventFiles")), 0);
    EXPECT_FALSE(actions->reviewImport().isValid());

    index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
    // The same workspace is attached again, this time with an index. The review store is opened
    // anew, so its generation goes from 1 to 2, and now one scan and an indexing pass begin.
    mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), index, attached,
                                                workspace(QStringLiteral("w1"))));
    EXPECT_EQ(actions->reviewStoreGeneration(), 2);
    // The scan finds nothing, so the automatic import has ended already.
    EXPECT_EQ(fake.reviewEventScanScopes(), QList<bool> {false});
    EXPECT_TRUE(actions->localIndexController().currentPass().isValid());
    // The pass may still be using the index, so it is stopped before the index is disposed.
    actions->localIndexController().stop();
    index->dispose();
}

TEST_F(MkCloudRuntimeStartTest, StaleActivationDetachesAgain)
{
    build();
    activate(QStringLiteral("w1"));
    // Remembered before the switch, because the attach has to carry the number that was current
    // when it was requested.
    const qint64 generation = actions->activationGeneration();
    // The worker is started first, so that its attach request can be held back before the attach
    // begins.
    ASSERT_NE(start(QStringLiteral("w1")), nullptr);
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    fake.holdAttachments();
    QCoro::Task<void> attaching = actions->attachConnectedWorkspace(generation, nullptr, session(),
                                                                    workspace(QStringLiteral("w1")));
    // Makes the remembered generation stale while the request is still with the worker.
    actions->beginActivationGeneration();
    fake.releaseAttachments();
    mkWaitFor(std::move(attaching));
    EXPECT_EQ(fake.requestCount(QStringLiteral("attachProviderSession")), 1);
    // The request had already gone out, so it has to be undone by a detach. Neither the session
    // nor a review store may remain in the window.
    EXPECT_EQ(fake.requestCount(QStringLiteral("detachProviderSession")), 1);
    EXPECT_FALSE(actions->activeSession().has_value());
    EXPECT_EQ(actions->activeReviewEventStore(), nullptr);
}

TEST_F(MkCloudRuntimeStartTest, EventArrivingDuringCloseIsNotApplied)
{
    build();
    activate(QStringLiteral("w1"));
    ASSERT_NE(start(QStringLiteral("w1")), nullptr);
    MkFakeCloudRuntimeHandle &runtime = lastRuntime();
    MkCloudRuntimeEvent status;
    status.workspaceId = QStringLiteral("w1");
    const qint64 before = actions->cloudStateRevision().value();
    // Shows that this event does move the revision by one while the runtime is open; otherwise its
    // lack of effect during the close would prove nothing.
    Q_EMIT runtime.eventReceived(status);
    EXPECT_EQ(actions->cloudStateRevision().value(), before + 1);

    // Sends the same event again from within the close, at the moment when a late one could slip
    // through.
    runtime.onClose = [status](MkFakeCloudRuntimeHandle &closing) { Q_EMIT closing.eventReceived(status); };
    mkWaitFor(actions->closeCloudRuntime());
    // One step for the first event and one for the close itself. Had the late event been applied
    // as well, the revision would be at before + 3.
    EXPECT_EQ(actions->cloudStateRevision().value(), before + 2);
    EXPECT_EQ(ledgers.last()->closeCount, 1);
    EXPECT_EQ(actions->activeCloudRuntime(), nullptr);
    EXPECT_FALSE(actions->syncStatus().value().isConnected());
}

TEST_F(MkCloudRuntimeStartTest, DeactivationForgetsTheSessionAndClosesTheWorker)
{
    build();
    activate(QStringLiteral("w1"));
    mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, session(),
                                                workspace(QStringLiteral("w1"))));
    // Both numbers are read after the attach, which moves the review generation itself.
    const qint64 generation = actions->activationGeneration();
    const qint64 reviewGeneration = actions->reviewStoreGeneration();
    mkWaitFor(actions->deactivateCloudRuntime());
    // The step to the next generation makes an attach that is still under way stale, so it cannot
    // bring the session back afterwards.
    EXPECT_EQ(actions->activationGeneration(), generation + 1);
    // The store is gone, and its generation moves too, so a holder of the old number can tell that
    // it no longer applies.
    EXPECT_EQ(actions->reviewStoreGeneration(), reviewGeneration + 1);
    EXPECT_FALSE(actions->activeSession().has_value());
    EXPECT_EQ(actions->activeReviewEventStore(), nullptr);
    EXPECT_EQ(actions->activeCloudRuntime(), nullptr);
    EXPECT_EQ(ledgers.last()->closeCount, 1);
}

} // namespace
