#pragma once

#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "editor/note_editor/mk_started_task.h"
#include "mk_cloud_actions_test_fixture.h"

#include <QByteArray>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <QCoroFuture>

#include <memory>
#include <optional>

// The actions over a running fake worker of "w1" whose tree the test fills in `tree` before the
// worker starts; every opened cached file is recorded (an open can be held until released).
class CloudBrowsingTest : public CloudActionsTest
{
protected:
    void SetUp() override;

    std::function<QCoro::Task<void>(MkCloudCachedFile)> opener(QList<MkCloudCachedFile> &into);
    void holdOpens();
    void releaseOpens();

    // Builds the actions, makes the workspace active and signed in, and starts its worker.
    MkFakeCloudRuntimeClient &start(const QString &workspaceId = QStringLiteral("w1"),
                                    bool authorized = true);
    // The controller lists the workspace's root through the actions.
    void attach(const QString &workspaceId = QStringLiteral("w1"));
    MkCloudWorkspaceController &controller() { return actions->controller(); }
    QString controllerPath() { return MkCloudWorkspaceController::remotePathOf(controller().locations()); }
    QStringList controllerNames();
    MkDateTime secondsAgo(int seconds) const { return clock.now().addSeconds(-seconds); }
    static MkCloudProviderItem fileItem(const QString &id, const QString &name);

    std::function<void(MkFakeCloudRuntimeClient &)> tree;
    std::function<void(MkCloudWorkspaceActionsDependencies &)> moreDependencies;
    std::shared_ptr<QPromise<void>> openGate;
    QList<MkCloudCachedFile> opened;
    QList<MkCloudCachedFile> openedInNewTab;
    QList<MkCloudCachedFile> openedInSplitView;
    int filesPanelShown = 0;
};
