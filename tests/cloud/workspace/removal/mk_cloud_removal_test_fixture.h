#pragma once

#include "cloud/mk_cloud_file_cache.h"
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/store/mk_cloud_pending_operations.h"
#include "config/mk_app_config.h"
#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "cloud/workspace/support/mk_cloud_actions_test_fixture.h"
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"
#include "support/mk_test_paths.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPromise>
#include <QTest>
#include <QWidget>

#include <memory>

// A registry store whose loads are counted and can be held until the test lets them go.
class RemovalGatedRegistryStore : public MkCloudWorkspaceStore
{
public:
    using MkCloudWorkspaceStore::MkCloudWorkspaceStore;

    QCoro::Task<MkCloudWorkspaceRegistry> load() override;

    int loads = 0;
    std::shared_ptr<QPromise<void>> gate;
};

// A second process of the program, run from mk_cloud_peer: started, its first line read, and
// ended when the test ends unless it ended itself.
class RemovalPeerProcess
{
public:
    RemovalPeerProcess(const QString &root, const QStringList &arguments);
    ~RemovalPeerProcess() { leave(); }

    // Closes its input; it leaves as its command says.
    bool leave();
    bool waitForExit() { return m_process.waitForFinished(10000); }
    qint64 processId() const { return m_process.processId(); }

    bool started = false;
    QString firstLine;

private:
    QProcess m_process;
};

// The cloud workspace actions over the real registry file, configuration, mailboxes, operation
// stores, cache and search-index folders below a temporary folder, with dialogs on an offscreen
// page. The WebDAV module counts its credential deletions, which a test can hold.
class CloudRemovalTest : public CloudActionsTest
{
protected:
    // The visible dialog of that object name, waited for up to 5 s.
    QDialog *shownDialog(const QString &name);

    void SetUp() override;
    void TearDown() override;

    static MkCloudWorkspaceConfig notesWorkspace(const QString &id, const QString &provider = QStringLiteral("webdav"),
                                                 const QString &account = QString());

    // The registry file, and the view model listing the same workspaces.
    void seedRegistry(const QList<MkCloudWorkspaceConfig> &listed, std::optional<QString> lastActive);
    MkCloudWorkspaceRegistry storedRegistry() { return mkWaitFor(configStoreLessLoad()); }
    QStringList storedIds();
    QStringList modelIds() const;
    void seedLocalWorkspaces(const QList<MkWorkspaceConfig> &local, std::optional<QString> lastActive);

    QString runtimeDirectory(const QString &workspaceId);
    QString mailboxOf(const QString &workspaceId);
    std::optional<MkCloudRuntimeWorkspaceState> rowOf(const QString &workspaceId);

    // A removal committed by a remover that is gone: claimed and committed with a lease that
    // already ran out, and completed too when `completed`.
    void seedAbandonedRemoval(const QString &workspaceId, bool completed = false,
                              const QString &clientProcessId = QStringLiteral("999999"));

    // What the workspace leaves on this device: outbox rows, a cached listing, the snapshots
    // folder, a cache entry, its search index folder and its stored credential.
    void seedLocalData(const QString &workspaceId, int pendingOperations = 0);
    void addPendingOperations(const QString &workspaceId, int count);
    // Rows left in the operation store's ten tables.
    qint64 operationStoreRows(const QString &workspaceId);
    qint64 coordinationRows(const QString &workspaceId);
    QString cacheEntryMetadata(const QString &workspaceId) const;
    QString indexFolder(const QString &workspaceId) const;
    static void writeFile(const QString &path, const QByteArray &bytes);

    // Lets queued work and timers due within `duration` run.
    void advance(std::chrono::milliseconds duration);

    std::unique_ptr<QWidget> page;
    std::unique_ptr<MkAppConfigStore> configStore;
    std::unique_ptr<RemovalGatedRegistryStore> store;
    MkFakeDirectoryWatchPlatform watch;
    QStringList deletedIndexes;
    bool indexDeletionFailure = false;
    int credentialDeletes = 0;
    std::function<void()> onCredentialDelete;
    std::shared_ptr<QPromise<void>> credentialDeleteGate;
    int documentCloses = 0;
    bool closeDocuments = true;
    std::function<void()> onCloseDocuments;

private:
    // The file as it is, past the gate and the counter of the store under test.
    QCoro::Task<MkCloudWorkspaceRegistry> configStoreLessLoad();

    int m_operationCounter = 0;
};
