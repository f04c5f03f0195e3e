/*
 * Drives the cloud workspace actions with a fake worker and real document panes, while five
 * overridden steps only leave log entries. SetUp selects the recording subclass and hands the
 * actions the open controller; startW1 then builds them and starts the worker whose handle the
 * event and note helpers fetch through lastRuntime(), so it has to run before them. Status and
 * change events both travel from eventOf through emitEvent to the handle's signal. Note helpers
 * write the same bytes to the fake server and the cache, so the two agree.
 */
#include "mk_cloud_actions_with_panes_fixture.h"

QCoro::Task<void> CloudRecordingActions::handleCloudConflict(MkCloudRuntimeEvent event)
{
    // An event with id "7" is logged as "conflict:7", one without an id as plain "conflict:". The
    // base implementation is not called, so nothing but the log entry results.
    calls.append(QStringLiteral("conflict:") + event.eventId.value_or(QString()));
    co_return;
}

QCoro::Task<void> CloudRecordingActions::showPendingDocumentConflicts()
{
    calls.append(QStringLiteral("pendingConflicts"));
    co_return;
}

QCoro::Task<void> CloudRecordingActions::persistRecentDocuments(QString workspaceId)
{
    calls.append(QStringLiteral("persistRecent:") + workspaceId);
    co_return;
}

QCoro::Task<void> CloudRecordingActions::disposeRegistryObservation()
{
    // The disposed state is sampled at the call, so the entry shows whether this step ran before
    // or after the actions were marked disposed.
    calls.append(isDisposed() ? QStringLiteral("registry:disposed") : QStringLiteral("registry"));
    co_return;
}

QCoro::Task<void> CloudRecordingActions::refreshCloudWorkspaceRegistryObservation()
{
    calls.append(QStringLiteral("registryRefresh"));
    // The hook is optional and runs after the entry is appended, so it already finds
    // "registryRefresh" in the log.
    if (onRegistryRefresh) {
        onRegistryRefresh();
    }
    co_return;
}

void CloudActionsWithPanesTest::SetUp()
{
    MkCloudDocumentTestFixtureOver<CloudActionsTest>::SetUp();
    // recording() downcasts without a check, which holds only while the actions come from this
    // factory.
    makeActions = [](MkCloudWorkspaceActionsDependencies dependencies) {
        return std::make_unique<CloudRecordingActions>(std::move(dependencies));
    };
    // The base SetUp has created the open controller by now. The actions get a plain pointer; the
    // fixture keeps ownership.
    customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
        dependencies.documentOpenController = open.get();
    };
}

MkFakeCloudRuntimeHandle &CloudActionsWithPanesTest::startW1()
{
    build();
    listEmptyFolders();
    activate(QStringLiteral("w1"));
    EXPECT_TRUE(mkWaitFor(actions->ensureCloudRuntime(workspace(QStringLiteral("w1")))));
    return lastRuntime();
}

void CloudActionsWithPanesTest::emitEvent(MkCloudRuntimeEvent event)
{
    // Only an empty workspace id is filled in, so a test can still send an event for another
    // workspace.
    if (event.workspaceId.isEmpty()) {
        event.workspaceId = QStringLiteral("w1");
    }
    Q_EMIT lastRuntime().eventReceived(event);
}

MkCloudRuntimeEvent CloudActionsWithPanesTest::eventOf(MkCloudRuntimeEventKind kind,
                                                       std::optional<QString> message)
{
    MkCloudRuntimeEvent event;
    event.kind = kind;
    event.message = std::move(message);
    return event;
}

void CloudActionsWithPanesTest::statusBecomes(bool connected, qint64 pending, qint64 conflicts, bool retrying)
{
    // Retrying has no field of its own here: it travels as the message "retrying", and no message
    // means not retrying.
    MkCloudRuntimeEvent event = eventOf(MkCloudRuntimeEventKind::status,
                                        retrying ? std::optional<QString>(QStringLiteral("retrying"))
                                                 : std::nullopt);
    event.isConnected = connected;
    event.pendingCount = pending;
    event.conflictCount = conflicts;
    emitEvent(event);
}

std::tuple<bool, int, int, bool> CloudActionsWithPanesTest::tupleOf(const MkCloudSyncStatus &status)
{
    return {status.isConnected(), status.pendingCount(), status.conflictCount(), status.isRetrying()};
}

MkDocumentPaneController &CloudActionsWithPanesTest::openW1Note(const QString &remotePath,
                                                                const QString &itemId, const QByteArray &bytes)
{
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    // Server entry and cached file both carry tag "e1" and the same bytes, which is what lets the
    // note open without a difference.
    fake.putFile(remotePath, itemId, bytes, QStringLiteral("e1"));
    fake.writeCachedCopy(remotePath, bytes);
    const MkCloudCachedFile file {fake.cachePathFor(remotePath), QStringLiteral("w1"),
                                  QStringLiteral("account-w1"), itemId,
                                  remotePath.section(u'/', -1), remotePath, QStringLiteral("e1"),
                                  QStringLiteral("text/markdown")};
    EXPECT_TRUE(mkWaitFor(open->openInActiveTab(file)));
    return *active;
}

void CloudActionsWithPanesTest::changeRemotely(const QString &remotePath, const QString &itemId,
                                               const QByteArray &bytes)
{
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    // Tag "e2" differs from the "e1" of openW1Note, marking these bytes as a newer revision.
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

void CloudActionsWithPanesTest::applyChanges(const QList<MkCloudRemoteChange> &changes)
{
    MkCloudRuntimeEvent event = eventOf(MkCloudRuntimeEventKind::remoteChanges);
    event.remoteChanges = changes;
    // Read before the event goes out, or a bump made during the emit would be missed: from
    // revision 4 the wait ends at 6 or more.
    const int revision = int(actions->cloudStateRevision().value());
    emitEvent(event);
    // The handler's own bump, and the one after the changes were applied.
    EXPECT_TRUE(QTest::qWaitFor([&] { return actions->cloudStateRevision().value() >= revision + 2; }, 5000));
    mkSettleEvents();
}
