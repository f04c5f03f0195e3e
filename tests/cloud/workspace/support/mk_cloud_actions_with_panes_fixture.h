#pragma once

#include "editor/note_editor/mk_started_task.h"
#include "mk_cloud_actions_test_fixture.h"
#include "mk_cloud_document_test_fixture.h"

#include <QTest>

#include <tuple>

extern template class MkCloudDocumentTestFixtureOver<CloudActionsTest>;

// The actions with the calls into the conflict, recent-document and registry parts recorded.
class CloudRecordingActions : public MkCloudWorkspaceActions
{
public:
    using MkCloudWorkspaceActions::MkCloudWorkspaceActions;

    QStringList calls;
    // Read when the registry observation is refreshed: the mailbox polls so far.
    std::function<void()> onRegistryRefresh;

private:
    QCoro::Task<void> handleCloudConflict(MkCloudRuntimeEvent event) override
    {
        calls.append(QStringLiteral("conflict:") + event.eventId.value_or(QString()));
        co_return;
    }
    QCoro::Task<void> showPendingDocumentConflicts() override
    {
        calls.append(QStringLiteral("pendingConflicts"));
        co_return;
    }
    QCoro::Task<void> persistRecentDocuments(QString workspaceId) override
    {
        calls.append(QStringLiteral("persistRecent:") + workspaceId);
        co_return;
    }
    QCoro::Task<void> disposeRegistryObservation() override
    {
        calls.append(isDisposed() ? QStringLiteral("registry:disposed") : QStringLiteral("registry"));
        co_return;
    }
    QCoro::Task<void> refreshCloudWorkspaceRegistryObservation() override
    {
        calls.append(QStringLiteral("registryRefresh"));
        if (onRegistryRefresh) {
            onRegistryRefresh();
        }
        co_return;
    }
};

// The cloud workspace actions over the fake worker and real panes whose cloud notes the open
// controller tracks.
class CloudActionsWithPanesTest : public MkCloudDocumentTestFixtureOver<CloudActionsTest>
{
protected:
    void SetUp() override
    {
        MkCloudDocumentTestFixtureOver<CloudActionsTest>::SetUp();
        makeActions = [](MkCloudWorkspaceActionsDependencies dependencies) {
            return std::make_unique<CloudRecordingActions>(std::move(dependencies));
        };
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.documentOpenController = open.get();
        };
    }

    CloudRecordingActions &recording() { return static_cast<CloudRecordingActions &>(*actions); }

    // Builds, signs "w1" in and starts its worker.
    MkFakeCloudRuntimeHandle &startW1()
    {
        build();
        listEmptyFolders();
        activate(QStringLiteral("w1"));
        EXPECT_TRUE(mkWaitFor(actions->ensureCloudRuntime(workspace(QStringLiteral("w1")))));
        return lastRuntime();
    }
    void emitEvent(MkCloudRuntimeEvent event)
    {
        if (event.workspaceId.isEmpty()) {
            event.workspaceId = QStringLiteral("w1");
        }
        Q_EMIT lastRuntime().eventReceived(event);
    }
    static MkCloudRuntimeEvent eventOf(MkCloudRuntimeEventKind kind, std::optional<QString> message = std::nullopt)
    {
        MkCloudRuntimeEvent event;
        event.kind = kind;
        event.message = std::move(message);
        return event;
    }
    // Sets the status to the four values through a status event.
    void statusBecomes(bool connected, qint64 pending, qint64 conflicts, bool retrying)
    {
        MkCloudRuntimeEvent event = eventOf(MkCloudRuntimeEventKind::status,
                                            retrying ? std::optional<QString>(QStringLiteral("retrying"))
                                                     : std::nullopt);
        event.isConnected = connected;
        event.pendingCount = pending;
        event.conflictCount = conflicts;
        emitEvent(event);
    }
    static std::tuple<bool, int, int, bool> tupleOf(const MkCloudSyncStatus &status)
    {
        return {status.isConnected(), status.pendingCount(), status.conflictCount(), status.isRetrying()};
    }
    std::tuple<bool, int, int, bool> status() const { return tupleOf(actions->syncStatus().value()); }

    // A note of "w1" opened clean from the worker's cache.
    MkDocumentPaneController &openW1Note(const QString &remotePath, const QString &itemId,
                                         const QByteArray &bytes)
    {
        MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
        fake.putFile(remotePath, itemId, bytes, QStringLiteral("e1"));
        fake.writeCachedCopy(remotePath, bytes);
        const MkCloudCachedFile file {fake.cachePathFor(remotePath), QStringLiteral("w1"),
                                      QStringLiteral("account-w1"), itemId,
                                      remotePath.section(u'/', -1), remotePath, QStringLiteral("e1"),
                                      QStringLiteral("text/markdown")};
        EXPECT_TRUE(mkWaitFor(open->openInActiveTab(file)));
        return *active;
    }
    // The server's copy changed: the worker downloaded it and reports the change.
    void changeRemotely(const QString &remotePath, const QString &itemId, const QByteArray &bytes)
    {
        MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
        fake.putFile(remotePath, itemId, bytes, QStringLiteral("e2"));
        fake.writeCachedCopy(remotePath, bytes);
        MkCloudRemoteChange change;
        change.remotePath = remotePath;
        change.itemId = itemId;
        change.itemName = remotePath.section(u'/', -1);
        change.eTag = QStringLiteral("e2");
        change.size = bytes.size();
        applyChanges({change});
    }
    void applyChanges(const QList<MkCloudRemoteChange> &changes)
    {
        MkCloudRuntimeEvent event = eventOf(MkCloudRuntimeEventKind::remoteChanges);
        event.remoteChanges = changes;
        const int revision = int(actions->cloudStateRevision().value());
        emitEvent(event);
        // The handler's own bump, and the one after the changes were applied.
        EXPECT_TRUE(QTest::qWaitFor([&] { return actions->cloudStateRevision().value() >= revision + 2; }, 5000));
        mkSettleEvents();
    }
};
