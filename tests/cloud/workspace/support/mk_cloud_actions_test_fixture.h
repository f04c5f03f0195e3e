#pragma once

#include "cloud/review_events/mk_cloud_review_event_store.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/mk_platform_exception.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_statement.h"
#include "mk_fake_cloud_runtime_handle.h"
#include "search/index/mk_search_index.h"
#include "workspace/mk_workspace_view_model.h"

#include <QCoroFuture>
#include <QDir>
#include <QHash>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Connectivity the test changes by hand: a Wi-Fi connection until told otherwise.
class CloudActionsTestConnectivity : public MkConnectivitySource
{
public:
    QCoro::Task<QList<MkConnectivityKind>> check() override
    {
        const QList<MkConnectivityKind> reading = kinds;
        co_return reading;
    }
    std::unique_ptr<MkConnectivitySubscription> subscribe(ChangeCallback onChange, ErrorCallback) override
    {
        m_onChange = std::move(onChange);
        struct Subscription : MkConnectivitySubscription
        {
            explicit Subscription(CloudActionsTestConnectivity &owner) : owner(owner) {}
            QCoro::Task<void> cancel() override
            {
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
    // A new reading, delivered to the subscriber.
    void report(QList<MkConnectivityKind> reading)
    {
        kinds = std::move(reading);
        if (m_onChange) {
            m_onChange(kinds);
        }
    }

    QList<MkConnectivityKind> kinds {MkConnectivityKind::wifi};
    // Runs when the subscription is cancelled.
    std::function<void()> onCancel;

private:
    ChangeCallback m_onChange;
};

inline MkCloudWorkspaceConfig cloudActionsTestWorkspace(const QString &id, const QString &provider,
                                                        MkJson metadata = MkJson::object())
{
    return MkCloudWorkspaceConfig(id, provider, QStringLiteral("Notes ") + id,
                                  QStringLiteral("someone"), QStringLiteral("account-") + id,
                                  QStringLiteral("root-") + id, QStringLiteral("/Notes"), {},
                                  std::move(metadata));
}

// The cloud workspace actions over a view model with the workspaces "w1" (WebDAV) and "w2"
// (Dropbox), a local data root in a temporary folder, manual time, fake provider modules whose
// credentials live in memory, and a spawner that hands out fake workers after the real mailbox
// let them in.
class CloudActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("cache")));
        model.setCloudWorkspaces(std::nullopt, workspaces);
    }
    void TearDown() override
    {
        if (actions) {
            mkWaitFor(actions->dispose());
        }
        actions.reset();
    }

    QString localRoot() const { return root.filePath(QStringLiteral("local")); }

    // Credentials are kept under "<provider>/<workspace id>"; restore answers a fresh session.
    MkCloudProviderModule fakeModule(const QString &id, const QString &displayName,
                                     MkCloudWorkerSettings settings, int defaultInterval)
    {
        MkCloudProviderModule module;
        module.id = id;
        module.displayName = displayName;
        module.isConfigured = [] { return true; };
        module.restoreSession = [this](MkCloudWorkspaceConfig,
                                       QString credential) -> QCoro::Task<MkCloudProviderSession> {
            ++restoreCount;
            trail.append(QStringLiteral("restore"));
            if (restoreGate) {
                const QFuture<void> released = restoreGate->future();
                co_await released;
            }
            if (restoreFailure) {
                throw MkStateException(*restoreFailure);
            }
            co_return MkCloudProviderSession {QStringLiteral("restored"), clock.now().addSeconds(3600),
                                              credential};
        };
        module.readCredential =
            [this, id](MkCloudWorkspaceConfig workspace) -> QCoro::Task<std::optional<QString>> {
            const QString key = id + QLatin1Char('/') + workspace.id();
            co_return credentials.contains(key) ? std::optional<QString>(credentials.value(key))
                                                : std::nullopt;
        };
        module.writeCredential = [this, id](MkCloudWorkspaceConfig workspace,
                                            QString credential) -> QCoro::Task<void> {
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
        module.isRevoked = [this](std::exception_ptr) { return restoreFailureRevokes; };
        module.errorMessage = [](std::exception_ptr) { return std::optional<QString>(); };
        return module;
    }
    MkCloudProviderRegistry fakeRegistry()
    {
        MkCloudWorkerSettings webDav {{QStringLiteral("accountId"), QStringLiteral("acct")},
                                       {QStringLiteral("serverUrl"),
                                        QStringLiteral("https://dav.example/remote.php/dav/files/me/")},
                                       {QStringLiteral("clientId"), QString()}};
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

    void build()
    {
        MkCloudWorkspaceActionsDependencies dependencies;
        dependencies.workspaceViewModel = &model;
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        dependencies.onIndexContentChanged = [this] { ++indexChangedCount; };
        dependencies.openWorkspaceIndex =
            [this](QString) -> QCoro::Task<std::shared_ptr<SearchIndex>> {
            ++indexOpenCount;
            // A copy: GCC 12 moves from a member named in co_return.
            std::shared_ptr<SearchIndex> opened = index;
            co_return opened;
        };
        dependencies.providerRegistry = [this] { return fakeRegistry(); };
        dependencies.spawnRuntime = [this](QVariantMap settings, MkCloudWorkerEntry,
                                           QString workspaceId) {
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
        if (customizeDependencies) {
            customizeDependencies(dependencies);
        }
        actions = makeActions ? makeActions(std::move(dependencies))
                              : std::make_unique<MkCloudWorkspaceActions>(std::move(dependencies));
    }

    QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>> spawn(QVariantMap settings, QString workspaceId)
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
            MkCloudRuntimeMailbox::open(QStringLiteral("client:fake:") + workspaceId,
                                        QDir(directory).filePath(QStringLiteral("operations.sqlite")))
                ->removeClient();
        } catch (const MkCloudRuntimeWorkspaceUnavailableException &refused) {
            throw MkCloudWorkspaceUnavailableException(
                refused.status() == MkCloudRuntimeWorkspaceStatus::removing
                    ? QStringLiteral("This cloud workspace is currently being removed.")
                    : QStringLiteral("This cloud workspace has been removed from Mnemark."));
        }
        auto runtime = std::make_unique<MkFakeCloudRuntimeHandle>(
            workspaceId, root.filePath(QStringLiteral("cache")),
            QStringLiteral("instance:fake:") + QString::number(spawned.size() + 1));
        if (prepareRuntime) {
            prepareRuntime(*runtime);
        }
        spawned.append(runtime.get());
        ledgers.append(runtime->ledger());
        co_return runtime;
    }

    // Lists every folder as empty, as the folder loading would over an empty cloud.
    void listEmptyFolders()
    {
        actions->controller().setDirectoryLoader(
            [](MkCloudWorkspaceConfig, MkCloudProviderSession, QString, QString,
               bool) -> QCoro::Task<QList<MkCloudProviderItem>> { co_return QList<MkCloudProviderItem> {}; });
    }

    // Makes the workspace active and signed in here.
    void activate(const QString &workspaceId, bool authorized = true)
    {
        model.setActiveCloudWorkspaceId(workspaceId);
        if (authorized) {
            mkWaitFor(actions->applyInteractiveAuthorization(workspace(workspaceId), session()));
        }
    }
    MkCloudWorkspaceConfig workspace(const QString &id) const
    {
        for (const MkCloudWorkspaceConfig &candidate : workspaces) {
            if (candidate.id() == id) {
                return candidate;
            }
        }
        return workspaces.first();
    }
    MkCloudProviderSession session(std::optional<QString> refreshToken = QStringLiteral("refresh-1")) const
    {
        return MkCloudProviderSession {QStringLiteral("access-1"), clock.now().addSeconds(3600),
                                       std::move(refreshToken)};
    }
    MkFakeCloudRuntimeHandle &lastRuntime() { return *spawned.last(); }

    // The shared mailbox of "w1": its authorization state and its events' texts in order.
    QString mailboxPath()
    {
        return QDir(mkWaitFor(actions->cloudRuntimeDirectory(QStringLiteral("w1"))))
            .filePath(QStringLiteral("operations.sqlite"));
    }
    std::optional<MkCloudRuntimeAuthorizationState> sharedState()
    {
        return mkWaitFor(actions->readSharedAuthorizationState(workspace(QStringLiteral("w1"))));
    }
    QStringList mailboxEventTexts()
    {
        MkSqliteDatabase database(mailboxPath());
        MkSqliteStatement select =
            database.prepare(QStringLiteral("SELECT event_json FROM cloud_runtime_events ORDER BY sequence;"));
        QStringList texts;
        while (select.step()) {
            texts.append(select.columnText(0));
        }
        return texts;
    }

    QTemporaryDir root;
    MkManualClock clock {MkClock::system().now()};
    MkManualTimerFactory timers {clock};
    CloudActionsTestConnectivity connectivity;
    MkWorkspaceViewModel model {clock};
    QList<MkCloudWorkspaceConfig> workspaces {
        cloudActionsTestWorkspace(QStringLiteral("w1"), QStringLiteral("webdav")),
        cloudActionsTestWorkspace(QStringLiteral("w2"), QStringLiteral("dropbox"))};
    std::optional<QPair<QString, QVariant>> webDavExtraSetting;
    std::unique_ptr<MkCloudWorkspaceActions> actions;
    std::shared_ptr<SearchIndex> index;

    // Fake modules' state.
    QHash<QString, QString> credentials;
    std::optional<QString> credentialWriteFailure;
    // Runs inside every credential write, before it lands.
    std::function<void()> onCredentialWrite;
    int restoreCount = 0;
    // While set, renewals wait for it.
    std::shared_ptr<QPromise<void>> restoreGate;
    std::optional<QString> restoreFailure;
    // Whether the module counts a failed renewal as a revoked credential.
    bool restoreFailureRevokes = false;

    // Builds the actions; none: the class itself.
    std::function<std::unique_ptr<MkCloudWorkspaceActions>(MkCloudWorkspaceActionsDependencies)>
        makeActions;
    // "spawn" and "restore" in the order the worker starts and the sessions are renewed.
    QStringList trail;
    int indexOpenCount = 0;

    // The spawner's.
    QList<QVariantMap> spawnedSettings;
    QList<MkFakeCloudRuntimeHandle *> spawned;
    QList<std::shared_ptr<MkFakeCloudRuntimeLedger>> ledgers;
    std::shared_ptr<QPromise<void>> spawnGate;
    std::optional<QString> spawnFailure;
    std::function<void(MkFakeCloudRuntimeHandle &)> prepareRuntime;
    // Runs on the dependencies last, before the actions are made.
    std::function<void(MkCloudWorkspaceActionsDependencies &)> customizeDependencies;

    QStringList messages;
    int indexChangedCount = 0;
};
