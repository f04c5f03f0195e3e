/*
 * Supplies a hand-driven connectivity source and a fixture that puts the cloud workspace actions
 * together from fakes. A test sets the fixture's switches and calls build(), which wires callbacks
 * that point back into the fixture; the actions then call them to restore sessions, reach
 * credentials and spawn workers. Most switches are read when a callback runs, so they can still be
 * changed after build(), whereas customizeDependencies and makeActions are used only during it.
 * Because the callbacks hold the fixture itself, TearDown disposes of the actions while its
 * members are still alive.
 */
#include "mk_cloud_actions_test_fixture.h"

#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_statement.h"
#include "platform/mk_platform_exception.h"

#include <QCoroFuture>
#include <QDir>

QCoro::Task<QList<MkConnectivityKind>> CloudActionsTestConnectivity::check()
{
    // The returned value comes from a copy, so kinds keeps its reading for later checks.
    const QList<MkConnectivityKind> reading = kinds;
    co_return reading;
}

// Holds a single subscriber: a second subscription replaces the first callback. The error callback
// is dropped, so this source never reports an error.
std::unique_ptr<MkConnectivitySubscription> CloudActionsTestConnectivity::subscribe(ChangeCallback onChange,
                                                                                    ErrorCallback)
{
    m_onChange = std::move(onChange);
    struct Subscription : MkConnectivitySubscription
    {
        // Keeps a reference to the source, which must outlive the subscription.
        explicit Subscription(CloudActionsTestConnectivity &owner) : owner(owner) {}
        QCoro::Task<void> cancel() override
        {
            // Cleared before onCancel runs, so a reading reported from that hook reaches nobody.
            // Destroying the subscription without cancelling it leaves the callback in place.
            owner.m_onChange = nullptr;
            if (owner.onCancel) {
                owner.onCancel();
            }
            co_return;
        }
        CloudActionsTestConnectivity &owner;
    };
    return std::make_unique<Subscription>(*this);
}

void CloudActionsTestConnectivity::report(QList<MkConnectivityKind> reading)
{
    // Stored before the callback runs, so a check() made from inside it sees the new reading.
    // Without a subscriber only the stored reading changes.
    kinds = std::move(reading);
    if (m_onChange) {
        m_onChange(kinds);
    }
}

// Derives the distinguishing fields from the id: "w1" gets the name "Notes w1", the account
// "account-w1" and the root "root-w1". Different ids therefore mean different accounts.
MkCloudWorkspaceConfig cloudActionsTestWorkspace(const QString &id, const QString &provider, MkJson metadata)
{
    return MkCloudWorkspaceConfig(id, provider, QStringLiteral("Notes ") + id,
                                  QStringLiteral("someone"), QStringLiteral("account-") + id,
                                  QStringLiteral("root-") + id, QStringLiteral("/Notes"), {},
                                  std::move(metadata));
}

CloudActionsTest::CloudActionsTest() = default;

CloudActionsTest::~CloudActionsTest() = default;

// Puts the workspaces into the view model with none active. The actions are not made here, so a
// test can set its switches before it calls build().
void CloudActionsTest::SetUp()
{
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("cache")));
    model.setCloudWorkspaces(std::nullopt, workspaces);
}

// Disposal is awaited before the object is destroyed. A test may already have disposed of and
// reset the actions itself, hence the check.
void CloudActionsTest::TearDown()
{
    if (actions) {
        mkWaitFor(actions->dispose());
    }
    actions.reset();
}

QString CloudActionsTest::localRoot() const
{
    return root.filePath(QStringLiteral("local"));
}

MkCloudProviderModule CloudActionsTest::fakeModule(const QString &id, const QString &displayName,
                                                   MkCloudWorkerSettings settings, int defaultInterval)
{
    MkCloudProviderModule module;
    module.id = id;
    module.displayName = displayName;
    module.isConfigured = [] { return true; };
    module.restoreSession = [this](MkCloudWorkspaceConfig,
                                   QString credential) -> QCoro::Task<MkCloudProviderSession> {
        // Counted before the gate, so a test can see that a renewal has started while it is still
        // held.
        ++restoreCount;
        trail.append(QStringLiteral("restore"));
        if (restoreGate) {
            const QFuture<void> released = restoreGate->future();
            co_await released;
        }
        // Looked at after the gate, so a test can still decide the outcome while the renewal
        // waits.
        if (restoreFailure) {
            throw MkStateException(*restoreFailure);
        }
        co_return MkCloudProviderSession {QStringLiteral("restored"), clock.now().addSeconds(3600),
                                          credential};
    };
    module.readCredential =
        [this, id](MkCloudWorkspaceConfig workspace) -> QCoro::Task<std::optional<QString>> {
        // The provider is part of the key, as in "webdav/w1". A missing entry gives no value,
        // which differs from a stored empty credential.
        const QString key = id + QLatin1Char('/') + workspace.id();
        co_return credentials.contains(key) ? std::optional<QString>(credentials.value(key))
                                            : std::nullopt;
    };
    module.writeCredential = [this, id](MkCloudWorkspaceConfig workspace,
                                        QString credential) -> QCoro::Task<void> {
        // The hook comes first, so it can still make this same write fail. A failing write leaves
        // the stored credential as it was.
        if (onCredentialWrite) {
            onCredentialWrite();
        }
        if (credentialWriteFailure) {
            throw MkPlatformException(QStringLiteral("write"), *credentialWriteFailure);
        }
        credentials.insert(id + QLatin1Char('/') + workspace.id(), credential);
        co_return;
    };
    module.deleteCredential = [this, id](MkCloudWorkspaceConfig workspace) -> QCoro::Task<void> {
        credentials.remove(id + QLatin1Char('/') + workspace.id());
        co_return;
    };
    module.workerSettings = [settings](const MkCloudWorkspaceConfig &) { return settings; };
    module.defaultSyncIntervalSeconds = [defaultInterval](const MkCloudWorkspaceConfig &) {
        return defaultInterval;
    };
    // The exception is ignored; one switch answers for every failure.
    module.isRevoked = [this](std::exception_ptr) { return restoreFailureRevokes; };
    module.errorMessage = [](std::exception_ptr) { return std::optional<QString>(); };
    return module;
}

MkCloudProviderRegistry CloudActionsTest::fakeRegistry()
{
    MkCloudWorkerSettings webDav {{QStringLiteral("accountId"), QStringLiteral("acct")},
                                   {QStringLiteral("serverUrl"),
                                    QStringLiteral("https://dav.example/remote.php/dav/files/me/")},
                                   {QStringLiteral("clientId"), QString()}};
    // The registry is made anew on each request, so a setting added after build() shows up the
    // next time it is asked for.
    if (webDavExtraSetting) {
        webDav.append(*webDavExtraSetting);
    }
    return MkCloudProviderRegistry(
        {fakeModule(QStringLiteral("webdav"), QStringLiteral("WebDAV"), webDav, 600),
         fakeModule(QStringLiteral("dropbox"), QStringLiteral("Dropbox"),
                    {{QStringLiteral("accountId"), QStringLiteral("dbid:1")},
                     {QStringLiteral("clientId"), QStringLiteral("app")}},
                    30)});
}

void CloudActionsTest::build()
{
    MkCloudWorkspaceActionsDependencies dependencies;
    dependencies.workspaceViewModel = &model;
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    dependencies.onIndexContentChanged = [this] { ++indexChangedCount; };
    dependencies.openWorkspaceIndex = [this](QString) -> QCoro::Task<std::shared_ptr<SearchIndex>> {
        ++indexOpenCount;
        // A copy: GCC 12 moves from a member named in co_return.
        std::shared_ptr<SearchIndex> opened = index;
        co_return opened;
    };
    dependencies.providerRegistry = [this] { return fakeRegistry(); };
    // The worker entry is dropped: spawn() returns a fake handle and runs no worker code.
    dependencies.spawnRuntime = [this](QVariantMap settings, MkCloudWorkerEntry, QString workspaceId) {
        return spawn(std::move(settings), std::move(workspaceId));
    };
    dependencies.localDataRoot = [this]() -> QCoro::Task<QString> { co_return localRoot(); };
    dependencies.clock = &clock;
    dependencies.timers = &timers;
    MkNetworkConnectivityMonitor::Platform platform;
    platform.source = &connectivity;
    platform.ensureReady = []() -> QCoro::Task<void> { co_return; };
    platform.timers = &timers;
    platform.log = [](const QString &, const QString &) {};
    platform.observeApplicationState = false;
    dependencies.connectivityPlatform = platform;
    // Last, so the hook can replace any dependency set above.
    if (customizeDependencies) {
        customizeDependencies(dependencies);
    }
    actions = makeActions ? makeActions(std::move(dependencies))
                          : std::make_unique<MkCloudWorkspaceActions>(std::move(dependencies));
}

// Stands in for starting a worker. The settings and the trail entry are recorded before the gate
// and the failure, so attempts that are held or fail are visible too.
QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>> CloudActionsTest::spawn(QVariantMap settings,
                                                                          QString workspaceId)
{
    spawnedSettings.append(settings);
    trail.append(QStringLiteral("spawn"));
    if (spawnGate) {
        const QFuture<void> released = spawnGate->future();
        co_await released;
    }
    if (spawnFailure) {
        throw MkStateException(*spawnFailure);
    }
    const QString directory = settings.value(QStringLiteral("runtimeDirectory")).toString();
    EXPECT_TRUE(QDir().mkpath(directory));
    try {
        // Joins the real mailbox as a client only to learn whether the workspace admits one, and
        // leaves at once so that no client stays registered. A refusal becomes the exception that
        // carries the user's text: one for a removal under way, another for any other refusing
        // status.
        MkCloudRuntimeMailbox::open(QStringLiteral("client:fake:") + workspaceId,
                                    QDir(directory).filePath(QStringLiteral("operations.sqlite")))
            ->removeClient();
    } catch (const MkCloudRuntimeWorkspaceUnavailableException &refused) {
        throw MkCloudWorkspaceUnavailableException(
            refused.status() == MkCloudRuntimeWorkspaceStatus::removing
                ? QStringLiteral("This cloud workspace is currently being removed.")
                : QStringLiteral("This cloud workspace has been removed from Mnemark."));
    }
    // Numbered by the workers handed out so far: the first is "instance:fake:1", and refused
    // attempts use up no number.
    auto runtime = std::make_unique<MkFakeCloudRuntimeHandle>(
        workspaceId, root.filePath(QStringLiteral("cache")),
        QStringLiteral("instance:fake:") + QString::number(spawned.size() + 1));
    if (prepareRuntime) {
        prepareRuntime(*runtime);
    }
    // Ownership goes to the caller, so this pointer is valid only while the caller keeps the
    // handle. The ledger is shared and can still be read after that.
    spawned.append(runtime.get());
    ledgers.append(runtime->ledger());
    co_return runtime;
}

void CloudActionsTest::listEmptyFolders()
{
    actions->controller().setDirectoryLoader(
        [](MkCloudWorkspaceConfig, MkCloudProviderSession, QString, QString,
           bool) -> QCoro::Task<QList<MkCloudProviderItem>> { co_return QList<MkCloudProviderItem> {}; });
}

// Without authorization the workspace is only marked active in the view model. Signing in goes
// through the actions and so needs build() first.
void CloudActionsTest::activate(const QString &workspaceId, bool authorized)
{
    model.setActiveCloudWorkspaceId(workspaceId);
    if (authorized) {
        mkWaitFor(actions->applyInteractiveAuthorization(workspace(workspaceId), session()));
    }
}

MkCloudWorkspaceConfig CloudActionsTest::workspace(const QString &id) const
{
    for (const MkCloudWorkspaceConfig &candidate : workspaces) {
        if (candidate.id() == id) {
            return candidate;
        }
    }
    // An unknown id gives the first workspace instead of a failure, so the list must not be empty.
    return workspaces.first();
}

MkCloudProviderSession CloudActionsTest::session(std::optional<QString> refreshToken) const
{
    // Expires 3600 seconds after the manual clock's present time, so only advancing that clock
    // ages it. Its "access-1" token tells it apart from a "restored" session.
    return MkCloudProviderSession {QStringLiteral("access-1"), clock.now().addSeconds(3600),
                                   std::move(refreshToken)};
}

QString CloudActionsTest::mailboxPath()
{
    // The same file name that spawn() opens in the runtime directory.
    return QDir(mkWaitFor(actions->cloudRuntimeDirectory(QStringLiteral("w1"))))
        .filePath(QStringLiteral("operations.sqlite"));
}

std::optional<MkCloudRuntimeAuthorizationState> CloudActionsTest::sharedState()
{
    return mkWaitFor(actions->readSharedAuthorizationState(workspace(QStringLiteral("w1"))));
}

QStringList CloudActionsTest::mailboxEventTexts()
{
    // Reads the table over a connection of its own, which closes when the function returns.
    MkSqliteDatabase database(mailboxPath());
    MkSqliteStatement select =
        database.prepare(QStringLiteral("SELECT event_json FROM cloud_runtime_events ORDER BY sequence;"));
    QStringList texts;
    while (select.step()) {
        texts.append(select.columnText(0));
    }
    return texts;
}
