#pragma once

#include "cloud/review_events/mk_cloud_review_event_store.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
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
    QCoro::Task<QList<MkConnectivityKind>> check() override;
    std::unique_ptr<MkConnectivitySubscription> subscribe(ChangeCallback onChange, ErrorCallback) override;
    // A new reading, delivered to the subscriber.
    void report(QList<MkConnectivityKind> reading);

    QList<MkConnectivityKind> kinds {MkConnectivityKind::wifi};
    // Runs when the subscription is cancelled.
    std::function<void()> onCancel;

private:
    ChangeCallback m_onChange;
};

// No metadata (null) gives the workspace empty ones.
MkCloudWorkspaceConfig cloudActionsTestWorkspace(const QString &id, const QString &provider,
                                                 MkJson metadata = nullptr);

// The cloud workspace actions over a view model with the workspaces "w1" (WebDAV) and "w2"
// (Dropbox), a local data root in a temporary folder, manual time, fake provider modules whose
// credentials live in memory, and a spawner that hands out fake workers after the real mailbox
// let them in.
class CloudActionsTest : public ::testing::Test
{
protected:
    CloudActionsTest();
    ~CloudActionsTest() override;

    void SetUp() override;
    void TearDown() override;

    QString localRoot() const;

    // Credentials are kept under "<provider>/<workspace id>"; restore answers a fresh session.
    MkCloudProviderModule fakeModule(const QString &id, const QString &displayName,
                                     MkCloudWorkerSettings settings, int defaultInterval);
    MkCloudProviderRegistry fakeRegistry();

    void build();

    QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>> spawn(QVariantMap settings, QString workspaceId);

    // Lists every folder as empty, as the folder loading would over an empty cloud.
    void listEmptyFolders();

    // Makes the workspace active and signed in here.
    void activate(const QString &workspaceId, bool authorized = true);
    MkCloudWorkspaceConfig workspace(const QString &id) const;
    MkCloudProviderSession session(std::optional<QString> refreshToken = QStringLiteral("refresh-1")) const;
    MkFakeCloudRuntimeHandle &lastRuntime() { return *spawned.last(); }

    // The shared mailbox of "w1": its authorization state and its events' texts in order.
    QString mailboxPath();
    std::optional<MkCloudRuntimeAuthorizationState> sharedState();
    QStringList mailboxEventTexts();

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
