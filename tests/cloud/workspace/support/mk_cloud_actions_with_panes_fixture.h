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
    QCoro::Task<void> handleCloudConflict(MkCloudRuntimeEvent event) override;
    QCoro::Task<void> showPendingDocumentConflicts() override;
    QCoro::Task<void> persistRecentDocuments(QString workspaceId) override;
    QCoro::Task<void> disposeRegistryObservation() override;
    QCoro::Task<void> refreshCloudWorkspaceRegistryObservation() override;
};

// The cloud workspace actions over the fake worker and real panes whose cloud notes the open
// controller tracks.
class CloudActionsWithPanesTest : public MkCloudDocumentTestFixtureOver<CloudActionsTest>
{
protected:
    void SetUp() override;

    CloudRecordingActions &recording() { return static_cast<CloudRecordingActions &>(*actions); }

    // Builds, signs "w1" in and starts its worker.
    MkFakeCloudRuntimeHandle &startW1();
    void emitEvent(MkCloudRuntimeEvent event);
    static MkCloudRuntimeEvent eventOf(MkCloudRuntimeEventKind kind, std::optional<QString> message = std::nullopt);
    // Sets the status to the four values through a status event.
    void statusBecomes(bool connected, qint64 pending, qint64 conflicts, bool retrying);
    static std::tuple<bool, int, int, bool> tupleOf(const MkCloudSyncStatus &status);
    std::tuple<bool, int, int, bool> status() const { return tupleOf(actions->syncStatus().value()); }

    // A note of "w1" opened clean from the worker's cache.
    MkDocumentPaneController &openW1Note(const QString &remotePath, const QString &itemId,
                                         const QByteArray &bytes);
    // The server's copy changed: the worker downloaded it and reports the change.
    void changeRemotely(const QString &remotePath, const QString &itemId, const QByteArray &bytes);
    void applyChanges(const QList<MkCloudRemoteChange> &changes);
};
