/*
 * Puts a workspace into the state a vanished remover leaves behind, loads the registry and checks
 * every place that held its data: mailbox row, operation store, snapshots, cache entry, search
 * index, credential and registry file. The state comes from a killed peer process or from
 * seedAbandonedRemoval(), which writes the rows directly. Where completion has to wait or fails,
 * the returned registry already omits the workspace while the file still lists it, and a retry is
 * scheduled. Retries run on the fixture's manual timers, so the tests step through them with
 * advance().
 */
#include "mk_cloud_removal_test_fixture.h"

#include "search/mk_search_log_capture.h"

// Removals that another window committed and did not finish, completed by the next window that
// loads the registry, over the real mailbox and operation store.

namespace {

class MkCloudRemovalRecoveryTest : public CloudRemovalTest
{
protected:
    MkCloudWorkspaceRegistry load() { return mkWaitFor(actions->ensureCloudWorkspaceRegistryLoaded()); }
    static QStringList idsOf(const MkCloudWorkspaceRegistry &registry)
    {
        QStringList ids;
        for (const MkCloudWorkspaceConfig &listed : registry.workspaces) {
            ids.append(listed.id());
        }
        return ids;
    }
};

TEST_F(MkCloudRemovalRecoveryTest, ARemovalWhoseRemoverWasKilledIsFinishedByTheNextLoad)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"))},
                 QStringLiteral("w1"));
    seedLocalData(QStringLiteral("w1"));
    seedLocalData(QStringLiteral("w2"));
    // The remover commits and dies at once; its lease then runs out.
    RemovalPeerProcess peer(root.path(), {QStringLiteral("remove"), mailboxOf(QStringLiteral("w1")),
                                          QStringLiteral("commit"), QStringLiteral("kill")});
    ASSERT_TRUE(peer.started);
    EXPECT_EQ(peer.firstLine, QStringLiteral("committed"));
    ASSERT_TRUE(peer.waitForExit());
    // Proves the removal was committed before the process died; without a committed row there
    // would be nothing for the load to finish.
    ASSERT_EQ(rowOf(QStringLiteral("w1"))->status, MkCloudRuntimeWorkspaceStatus::removing);
    clock.advanceMilliseconds(45000);

    const MkCloudWorkspaceRegistry loaded = load();

    EXPECT_EQ(idsOf(loaded), QStringList {QStringLiteral("w2")});
    // The removed w1 was last active and no local workspace is configured, so the first remaining
    // cloud workspace takes its place.
    EXPECT_EQ(loaded.lastActiveWorkspaceId, QStringLiteral("w2"));
    EXPECT_EQ(modelIds(), QStringList {QStringLiteral("w2")});
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w2")});
    EXPECT_EQ(storedRegistry().lastActiveWorkspaceId, QStringLiteral("w2"));
    EXPECT_EQ(credentialDeletes, 1);
    EXPECT_FALSE(credentials.contains(QStringLiteral("webdav/w1")));
    EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), 0);
    EXPECT_EQ(coordinationRows(QStringLiteral("w1")), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(runtimeDirectory(QStringLiteral("w1"))).filePath(QStringLiteral("snapshots"))));
    // The database file outlives the purge because it holds the removed row that is read just
    // below.
    EXPECT_TRUE(QFileInfo::exists(mailboxOf(QStringLiteral("w1"))));
    EXPECT_FALSE(QFileInfo::exists(cacheEntryMetadata(QStringLiteral("w1"))));
    EXPECT_FALSE(QFileInfo::exists(indexFolder(QStringLiteral("w1"))));
    const std::optional<MkCloudRuntimeWorkspaceState> row = rowOf(QStringLiteral("w1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, MkCloudRuntimeWorkspaceStatus::removed);
    EXPECT_FALSE(row->leaseExpiresAt);
    // The other workspace keeps everything.
    EXPECT_GT(operationStoreRows(QStringLiteral("w2")), 0);
    EXPECT_TRUE(QFileInfo::exists(cacheEntryMetadata(QStringLiteral("w2"))));
    EXPECT_TRUE(QFileInfo::exists(indexFolder(QStringLiteral("w2"))));
    EXPECT_TRUE(credentials.contains(QStringLiteral("webdav/w2")));
    EXPECT_FALSE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudRemovalRecoveryTest, ARemovedRowIsTakenOverAndPurgedAgainWithoutASecondRevocation)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"))}, std::nullopt);
    seedLocalData(QStringLiteral("w1"));
    // The completed row with w1 still in the registry file is the state of a remover that stopped
    // after the last mailbox step but before the registry was rewritten.
    seedAbandonedRemoval(QStringLiteral("w1"), true);

    EXPECT_EQ(idsOf(load()), QStringList {QStringLiteral("w2")});

    // A row already marked removed is past the credential step, so only the local purge is
    // repeated and the credential count stays at zero.
    EXPECT_EQ(credentialDeletes, 0);
    EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), 0);
    EXPECT_FALSE(QFileInfo::exists(cacheEntryMetadata(QStringLiteral("w1"))));
    EXPECT_FALSE(QFileInfo::exists(indexFolder(QStringLiteral("w1"))));
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w2")});
    EXPECT_FALSE(rowOf(QStringLiteral("w1"))->leaseExpiresAt);
}

TEST_F(MkCloudRemovalRecoveryTest, ALivePeerClientDelaysTheCompletionUntilItHasGone)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, std::nullopt);
    // The peer holds the mailbox open as a client until its input is closed, which leave() does
    // further down.
    RemovalPeerProcess peer(root.path(), {QStringLiteral("client"), mailboxOf(QStringLiteral("w1"))});
    ASSERT_TRUE(peer.started);
    ASSERT_EQ(peer.firstLine, QStringLiteral("open"));
    // Committed while the peer had it open, as a remover of the peer's own process could.
    seedAbandonedRemoval(QStringLiteral("w1"), false, QString::number(peer.processId()));

    // The caller no longer sees w1 although its data cannot be purged yet; the file keeps it
    // listed so that the removal is not forgotten.
    EXPECT_TRUE(load().workspaces.isEmpty());
    EXPECT_EQ(messages, QStringList {MkCloudWorkspaceActions::kRemovalFinishingElsewhere});
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    EXPECT_TRUE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")); }, 5000));
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    // A retry that finds the client still there stays silent; the user is told once, at the first
    // attempt.
    EXPECT_EQ(messages.size(), 1);

    // leave() returns after the process has exited, so the next retry meets no live client.
    ASSERT_TRUE(peer.leave());
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedIds().isEmpty(); }, 5000));
    EXPECT_FALSE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
    EXPECT_FALSE(rowOf(QStringLiteral("w1"))->leaseExpiresAt);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(MkCloudRemovalRecoveryTest, AClientWhoseHeartbeatIsOlderThanThirtySecondsNoLongerDelaysIt)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, std::nullopt);
    // A client of another process that last beat 21 s ago.
    MkManualClock earlier(clock.now().addSeconds(-21));
    // Opening with the earlier clock stamps the client's heartbeat 21 s in the past, and the
    // record stays after close(), like that of a process that ended without signing off.
    MkCloudRuntimeMailbox::open(QStringLiteral("client:424242:1"), mailboxOf(QStringLiteral("w1")), earlier)->close();
    // The claim is made in the name of the client's own process so that this client does not stand
    // in its way; the helper requires the claim to be acquired.
    seedAbandonedRemoval(QStringLiteral("w1"), false, QStringLiteral("424242"));

    EXPECT_TRUE(load().workspaces.isEmpty());
    EXPECT_EQ(messages, QStringList {MkCloudWorkspaceActions::kRemovalFinishingElsewhere});
    // Retried every 2 s; the first retry after the heartbeat turned 30 s old completes.
    for (int retry = 0; retry < 4; ++retry) {
        // The heartbeat is 23, 25, 27 and 29 s old at these four retries, so each one is put off
        // and schedules the next.
        advance(std::chrono::seconds(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")); }, 5000));
    }
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    // The fifth retry sees a heartbeat 21 + 10 = 31 s old, past the 30 s limit, and goes through.
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedIds().isEmpty(); }, 5000));
    EXPECT_FALSE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(MkCloudRemovalRecoveryTest, ARemovedLastActiveWorkspaceGivesWayToALocalOneElseTheFirstCloudOne)
{
    struct Case
    {
        const char *name;
        QList<MkWorkspaceConfig> local;
        QList<QString> remaining;
        std::optional<QString> expected;
    };
    const MkWorkspaceConfig local(QStringLiteral("l1"), QStringLiteral("Local"), root.path());
    // With a local workspace configured the last active cloud id is cleared, even though w2
    // remains. Without one, the first remaining entry in list order is taken, w2 and not w3. With
    // nothing left the result is nullopt as well.
    const QList<Case> cases {
        {"a local workspace is configured", {local}, {QStringLiteral("w2")}, std::nullopt},
        {"no local workspace", {}, {QStringLiteral("w2"), QStringLiteral("w3")}, QStringLiteral("w2")},
        {"nothing remains", {}, {}, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QList<MkCloudWorkspaceConfig> listed {notesWorkspace(QStringLiteral("w1"))};
        for (const QString &id : testCase.remaining) {
            listed.append(notesWorkspace(id));
        }
        MkAppConfig::Changes changes;
        changes.localWorkspaces = testCase.local;
        const MkAppConfig config = MkAppConfig().copyWith(changes);
        const MkCloudWorkspaceRegistry registry {listed, QStringLiteral("w1")};
        // A static function of its arguments, so these cases need neither build() nor any file.
        const MkCloudWorkspaceRegistry without =
            MkCloudWorkspaceActions::registryWithoutCloudWorkspaces(registry, {QStringLiteral("w1")}, config);
        EXPECT_EQ(idsOf(without), testCase.remaining);
        EXPECT_EQ(without.lastActiveWorkspaceId, testCase.expected);
    }
    // Another last active workspace stays.
    const MkCloudWorkspaceRegistry other {{notesWorkspace(QStringLiteral("w1")), notesWorkspace(QStringLiteral("w2"))},
                                          QStringLiteral("w2")};
    EXPECT_EQ(MkCloudWorkspaceActions::registryWithoutCloudWorkspaces(other, {QStringLiteral("w1")}, MkAppConfig())
                  .lastActiveWorkspaceId,
              QStringLiteral("w2"));
}

TEST_F(MkCloudRemovalRecoveryTest, ARuntimeFolderWithoutItsDatabaseCompletesNothing)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, QStringLiteral("w1"));
    // Creates the folder but no database. The test does not call rowOf(), because opening a
    // mailbox would create the very file whose absence it checks.
    const QString directory = runtimeDirectory(QStringLiteral("w1"));
    writeFile(QDir(directory).filePath(QStringLiteral("snapshots/a/copy.md")), "cached");

    EXPECT_EQ(idsOf(load()), QStringList {QStringLiteral("w1")});
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    // Looking for unfinished removals must not create a database as a side effect, and without one
    // there is no row that could justify deleting the snapshots.
    EXPECT_FALSE(QFileInfo::exists(QDir(directory).filePath(QStringLiteral("operations.sqlite"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(directory).filePath(QStringLiteral("snapshots/a/copy.md"))));
    EXPECT_FALSE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
}

TEST_F(MkCloudRemovalRecoveryTest, ASnapshotsLinkLeadingOutOfTheRuntimeFolderIsRefusedAndDeletesNothing)
{
    build();
    seedRegistry({notesWorkspace(QStringLiteral("w1"))}, std::nullopt);
    seedLocalData(QStringLiteral("w1"));
    const QString directory = runtimeDirectory(QStringLiteral("w1"));
    // The real folder has to go first so that the link can take its name.
    ASSERT_TRUE(QDir(QDir(directory).filePath(QStringLiteral("snapshots"))).removeRecursively());
    const QString outside = root.filePath(QStringLiteral("elsewhere/snapshots"));
    writeFile(QDir(outside).filePath(QStringLiteral("precious.md")), "keep me");
    ASSERT_TRUE(QFile::link(outside, QDir(directory).filePath(QStringLiteral("snapshots"))));
    seedAbandonedRemoval(QStringLiteral("w1"));
    // Counted after the removal is seeded, so any later difference comes from the load alone.
    const qint64 rowsBefore = operationStoreRows(QStringLiteral("w1"));
    SearchLogCapture capture;

    // Left out of the registry all the same, and tried again.
    EXPECT_TRUE(load().workspaces.isEmpty());

    EXPECT_TRUE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("precious.md"))));
    // The unchanged count shows that the link is refused before the operation store is purged, so
    // no half-finished purge is left behind.
    EXPECT_EQ(operationStoreRows(QStringLiteral("w1")), rowsBefore);
    // Staying in the file keeps the workspace known to later attempts.
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("w1")});
    EXPECT_TRUE(actions->hasRemovalRecoveryScheduled(QStringLiteral("w1")));
    bool logged = false;
    for (const ParsedLogEntry &entry : capture.errors()) {
        if (entry.message == QStringLiteral("Could not finish interrupted cloud workspace removal")) {
            // An entry without an error text counts as not logged, since the empty fallback cannot
            // contain the expected reason.
            logged = entry.error.value_or(QString()).contains(MkCloudWorkspaceActions::kInvalidSnapshotDirectory);
        }
    }
    EXPECT_TRUE(logged);
}

} // namespace
