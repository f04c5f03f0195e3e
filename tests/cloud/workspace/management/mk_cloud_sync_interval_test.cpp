/*
 * Runs the action that sets the polling interval of the active cloud workspace and checks what it
 * leaves behind. A test seeds the registry, activates a workspace and attaches its session, which
 * starts a first worker. It then starts the action, answers the dialog and waits for the action's
 * task to finish. The outcome is read from the stored registry, the messages shown, and the
 * records of spawned and closed workers. Those records add up over a test, so a restart shows as
 * one more spawned worker.
 */
#include "mk_cloud_management_test_fixture.h"

#include "cloud/workspace/dialogs/mk_cloud_sync_interval_dialog.h"
#include "search/mk_search_log_capture.h"

// Choosing how often the worker of the active cloud workspace polls, through the dialog, over the
// real registry file.

namespace {

// A registry store whose updates fail while told to.
class SyncIntervalTestStore : public MkCloudWorkspaceStore
{
public:
    using MkCloudWorkspaceStore::MkCloudWorkspaceStore;

    // Throws before the base class is reached, so a failed update leaves the registry as it was.
    // As this is a coroutine, the exception reaches the caller when it awaits the task, not at the
    // call itself.
    QCoro::Task<void> update(Transform transform) override
    {
        if (failUpdates) {
            throw MkFileSystemException(QStringLiteral("Could not write the registry"), appFile());
        }
        co_await MkCloudWorkspaceStore::update(std::move(transform));
    }

    // Read at the start of an update, so a test can switch it on after its setup has finished.
    bool failUpdates = false;
};

class MkCloudSyncIntervalTest : public CloudManagementTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the lines below use its config store and its
        // dependency hook.
        CloudManagementTest::SetUp();
        intervalStore = std::make_unique<SyncIntervalTestStore>(*configStore);
        // Keeps the hook that is already set, so that the new one can extend it. Calling the
        // member from inside the new hook would make it call itself.
        const auto base = customizeDependencies;
        customizeDependencies = [this, base](MkCloudWorkspaceActionsDependencies &dependencies) {
            base(dependencies);
            // Set after the base hook has run, so that this store is the one that stays. The
            // dependencies get a plain pointer and the fixture keeps ownership.
            dependencies.cloudWorkspaceStore = intervalStore.get();
        };
    }
    void TearDown() override
    {
        // The base class is torn down while the store still exists, because the dependencies were
        // given a plain pointer to it.
        CloudManagementTest::TearDown();
        intervalStore.reset();
    }

    // "w1" (WebDAV, default 600 s) and "w2" (Dropbox, default 30 s) with `metadata` on the given
    // one, which is made active, signed in, with its worker running and its session attached.
    void startWith(const QString &id, MkJson metadata = MkJson::object())
    {
        build();
        listEmptyFolders();
        QList<MkCloudWorkspaceConfig> listed {
            cloudActionsTestWorkspace(QStringLiteral("w1"), QStringLiteral("webdav")),
            cloudActionsTestWorkspace(QStringLiteral("w2"), QStringLiteral("dropbox"))};
        // Only the entry with the given id is rebuilt with the metadata, and it keeps its
        // provider. The other one stays as it is, with no saved interval.
        for (MkCloudWorkspaceConfig &config : listed) {
            if (config.id() == id) {
                config = cloudActionsTestWorkspace(id, config.provider(), metadata);
            }
        }
        seedRegistry(listed, id);
        activate(id);
        // Attaching uses the current activation generation, so it must come after the activation.
        mkWaitFor(actions->attachConnectedWorkspace(actions->activationGeneration(), nullptr, session(),
                                                    workspace(id)));
        // One worker with one session is the starting point against which the tests count. A
        // failed assertion here leaves only this helper, not the calling test.
        ASSERT_EQ(spawned.size(), 1);
        ASSERT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
    }
    // Ends one round so that startWith can be called again in the same test. The actions are
    // disposed of before they are destroyed, and the spawn records are cleared because startWith
    // expects exactly one worker.
    void restart()
    {
        mkWaitFor(actions->dispose());
        actions.reset();
        spawned.clear();
        spawnedSettings.clear();
        messages.clear();
    }
    static QStringList optionLabels(const MkCloudSyncIntervalDialog &dialog)
    {
        QStringList labels;
        for (const QAbstractButton *option : dialog.options()) {
            labels.append(option->accessibleName());
        }
        return labels;
    }
    // Returns null when no such dialog is open or it has another type, so callers assert on the
    // result before using it.
    MkCloudSyncIntervalDialog *shownIntervalDialog()
    {
        return qobject_cast<MkCloudSyncIntervalDialog *>(shownDialog(QStringLiteral("cloudSyncInterval")));
    }
    // Opens the dialog, picks the option at `index` and waits for the action to end.
    void choose(qsizetype index)
    {
        // A QCoro task starts running at the call, so the dialog can be looked up before the task
        // is awaited. Awaiting it first would block, as nothing would have answered the dialog.
        QCoro::Task<void> configuring = actions->configureActiveWorkspaceSyncInterval();
        MkCloudSyncIntervalDialog *dialog = shownIntervalDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_LT(index, dialog->options().size());
        dialog->options().at(index)->click();
        mkWaitFor(std::move(configuring));
    }
    // Reads the registry rather than the state held by the actions, so it shows what was really
    // saved. It is empty when no workspace has the id.
    std::optional<MkCloudWorkspaceConfig> stored(const QString &id)
    {
        for (const MkCloudWorkspaceConfig &listed : storedRegistry().workspaces) {
            if (listed.id() == id) {
                return listed;
            }
        }
        return std::nullopt;
    }

    // Must outlive the actions that use it; see TearDown.
    std::unique_ptr<SyncIntervalTestStore> intervalStore;
};

TEST_F(MkCloudSyncIntervalTest, TheChoicesFollowTheProviderDefaultAndTheSavedValue)
{
    // Besides the default and Manual, the list holds the fixed periods that are longer than the
    // provider's default. With 30 s that gives eight entries, while with 600 s only 30 and 60
    // minutes remain.
    const QStringList fromThirtySeconds {
        QStringLiteral("Default (Every 30 seconds)"), QStringLiteral("Every minute"),
        QStringLiteral("Every 2 minutes"), QStringLiteral("Every 5 minutes"), QStringLiteral("Every 10 minutes"),
        QStringLiteral("Every 30 minutes"), QStringLiteral("Every 60 minutes"), QStringLiteral("Manual")};
    const QStringList fromTenMinutes {QStringLiteral("Default (Every 10 minutes)"),
                                      QStringLiteral("Every 30 minutes"), QStringLiteral("Every 60 minutes"),
                                      QStringLiteral("Manual")};
    struct Case
    {
        const char *name;
        QString workspaceId;
        MkJson saved;
        QStringList labels;
        // The position of the option shown as current. Empty means that no option is ticked.
        std::optional<int> ticked;
    };
    // Takes a JSON value rather than a number, so that cases can also save a fraction or a text.
    const auto savedValue = [](MkJson value) {
        MkJson metadata = MkJson::object();
        metadata["syncIntervalSeconds"] = std::move(value);
        return metadata;
    };
    // A saved period that is not among the fixed ones is put right after the default, and the rest
    // move down by one. A saved 90 reads "Every minute" because the label counts whole minutes, so
    // that text stands at 1 and 2 and the tick is at 1. A saved 30 equals the default but is still
    // an explicit value, so neither it nor the default is ticked.
    const QList<Case> cases {
        {"a default of 30 s, nothing saved", QStringLiteral("w2"), MkJson::object(), fromThirtySeconds, 0},
        {"a default of 600 s, nothing saved", QStringLiteral("w1"), MkJson::object(), fromTenMinutes, 0},
        {"a saved 90 with 30 s", QStringLiteral("w2"), savedValue(90),
         QStringList {fromThirtySeconds.first(), QStringLiteral("Every minute")} + fromThirtySeconds.mid(1), 1},
        {"a saved 900 with 600 s", QStringLiteral("w1"), savedValue(900),
         QStringList {fromTenMinutes.first(), QStringLiteral("Every 15 minutes")} + fromTenMinutes.mid(1), 1},
        {"a saved 60 with 30 s is listed once", QStringLiteral("w2"), savedValue(60), fromThirtySeconds, 1},
        {"a saved 30 with 30 s is not listed", QStringLiteral("w2"), savedValue(30), fromThirtySeconds,
         std::nullopt},
        {"a saved 0 is manual", QStringLiteral("w2"), savedValue(0), fromThirtySeconds, 7},
        {"a saved 12.7 counts as 12", QStringLiteral("w2"), savedValue(12.7),
         QStringList {fromThirtySeconds.first(), QStringLiteral("Every 12 seconds")} + fromThirtySeconds.mid(1), 1},
        {"a negative value is the default", QStringLiteral("w2"), savedValue(-5), fromThirtySeconds, 0},
        {"a text is the default", QStringLiteral("w2"), savedValue("90"), fromThirtySeconds, 0},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        startWith(entry.workspaceId, entry.saved);
        QCoro::Task<void> configuring = actions->configureActiveWorkspaceSyncInterval();
        MkCloudSyncIntervalDialog *dialog = shownIntervalDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Synchronization interval"));
        EXPECT_EQ(optionLabels(*dialog), entry.labels);
        EXPECT_EQ(dialog->tickedIndex(), entry.ticked);
        // Counts the visible check marks, so that what is drawn agrees with tickedIndex.
        EXPECT_EQ(dialog->findChildren<QLabel *>(QStringLiteral("check")).size(), entry.ticked ? 1 : 0);
        // Escape cancels: the action still has to finish, with no message and no second worker.
        QTest::keyClick(dialog, Qt::Key_Escape);
        mkWaitFor(std::move(configuring));
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(spawned.size(), 1);
        restart();
    }
}

TEST_F(MkCloudSyncIntervalTest, TheTickedEntryChangesNothingAndShowsNothing)
{
    MkJson metadata = MkJson::object();
    metadata["syncIntervalSeconds"] = 120;
    startWith(QStringLiteral("w2"), metadata);
    // With a default of 30 s, index 2 is "Every 2 minutes", which is the saved 120.
    choose(2);
    EXPECT_TRUE(messages.isEmpty());
    // The fallback of -1 tells a missing key from a stored 0, which means manual.
    EXPECT_EQ(stored(QStringLiteral("w2"))->metadata().value("syncIntervalSeconds", -1), 120);
    EXPECT_EQ(spawned.size(), 1);
    EXPECT_EQ(ledgers.first()->closeCount, 0);
}

TEST_F(MkCloudSyncIntervalTest, AChoiceIsStoredAndTheWorkerRestartsWithItAndTheSession)
{
    MkJson metadata = MkJson::object();
    metadata["syncIntervalSeconds"] = 120;
    metadata["other"] = "kept";
    startWith(QStringLiteral("w2"), metadata);

    // Manual: 0 stored, the restarted worker does not poll.
    choose(7);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Synchronization interval set to Manual.")});
    ASSERT_TRUE(stored(QStringLiteral("w2")));
    EXPECT_EQ(stored(QStringLiteral("w2"))->metadata().value("syncIntervalSeconds", -1), 0);
    EXPECT_EQ(stored(QStringLiteral("w2"))->metadata().value("other", std::string()), "kept");
    ASSERT_TRUE(actions->activeCloudWorkspace());
    // The active workspace held in memory must carry the new value too, not just the registry.
    EXPECT_EQ(actions->activeCloudWorkspace()->metadata().value("syncIntervalSeconds", -1), 0);
    // The first worker and its replacement. The old one must also have been closed once.
    ASSERT_EQ(spawned.size(), 2);
    EXPECT_EQ(ledgers.first()->closeCount, 1);
    // Manual is passed on by leaving the setting out, not by sending a zero.
    EXPECT_FALSE(spawnedSettings.last().contains(QStringLiteral("deltaPollingIntervalSeconds")));
    // The new worker starts without a session, so the action has to attach the existing one again,
    // with its access token.
    ASSERT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
    EXPECT_EQ(lastRuntime().fake().attachedSessions().first().value(QStringLiteral("accessToken")),
              QVariant(QStringLiteral("access-1")));
    EXPECT_EQ(actions->activeCloudRuntime(), &lastRuntime().client());

    // Default: the key goes, the worker polls at the provider's period.
    messages.clear();
    // A saved 0 adds no entry to the list, so index 0 is the default and, in the next step, index
    // 1 is "Every minute".
    choose(0);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Synchronization interval set to Default (Every 30 seconds).")});
    EXPECT_FALSE(stored(QStringLiteral("w2"))->metadata().contains("syncIntervalSeconds"));
    EXPECT_EQ(stored(QStringLiteral("w2"))->metadata().value("other", std::string()), "kept");
    ASSERT_EQ(spawned.size(), 3);
    EXPECT_EQ(spawnedSettings.last().value(QStringLiteral("deltaPollingIntervalSeconds")), QVariant(30));
    EXPECT_EQ(lastRuntime().fake().attachedSessions().size(), 1);

    // A period.
    messages.clear();
    choose(1);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Synchronization interval set to Every minute.")});
    EXPECT_EQ(stored(QStringLiteral("w2"))->metadata().value("syncIntervalSeconds", -1), 60);
    ASSERT_EQ(spawned.size(), 4);
    EXPECT_EQ(spawnedSettings.last().value(QStringLiteral("deltaPollingIntervalSeconds")), QVariant(60));
    EXPECT_EQ(lastRuntime().fake().attachedSessions().size(), 1);
}

TEST_F(MkCloudSyncIntervalTest, TheSavedDefaultValueIsReplacedByTheDefault)
{
    MkJson metadata = MkJson::object();
    metadata["syncIntervalSeconds"] = 30;
    startWith(QStringLiteral("w2"), metadata);
    // The default is not ticked while 30 is saved explicitly, so picking it counts as a change and
    // removes the key, although the period stays at 30 s.
    choose(0);
    EXPECT_FALSE(stored(QStringLiteral("w2"))->metadata().contains("syncIntervalSeconds"));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Synchronization interval set to Default (Every 30 seconds).")});
}

TEST_F(MkCloudSyncIntervalTest, AFailingRegistryUpdateIsLoggedAndShownAndKeepsTheWorker)
{
    startWith(QStringLiteral("w2"));
    // Switched on after the setup, so that the failure hits the saving of the interval.
    intervalStore->failUpdates = true;
    SearchLogCapture capture;
    choose(1);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not save the synchronization interval.")});
    const QList<ParsedLogEntry> errors = capture.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not save cloud synchronization interval"));
    EXPECT_EQ(errors[0].area, QStringLiteral("cloud runtime"));
    EXPECT_EQ(errors[0].details.value_or(QString()), QStringLiteral("workspace=w2"));
    EXPECT_FALSE(stored(QStringLiteral("w2"))->metadata().contains("syncIntervalSeconds"));
    // Saving comes before the restart, so after a failure the first worker is still running and
    // was not closed.
    EXPECT_EQ(spawned.size(), 1);
    EXPECT_EQ(ledgers.first()->closeCount, 0);
}

TEST_F(MkCloudSyncIntervalTest, NothingHappensWithoutAnAuthorizedActiveWorkspace)
{
    build();
    seedRegistry(workspaces, QStringLiteral("w1"));
    // The registry names "w1" as active, but nothing has been activated yet. The wait ends by
    // itself because no dialog opens; an open one would keep the task pending.
    mkWaitFor(actions->configureActiveWorkspaceSyncInterval());
    // Now the workspace is active but not authorized, and the action must again end without a
    // dialog.
    activate(QStringLiteral("w1"), false);
    mkWaitFor(actions->configureActiveWorkspaceSyncInterval());
    EXPECT_FALSE(anyDialogShown(QStringLiteral("cloudSyncInterval")));
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
