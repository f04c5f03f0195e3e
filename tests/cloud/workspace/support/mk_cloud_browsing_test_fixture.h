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
    void SetUp() override
    {
        CloudActionsTest::SetUp();
        prepareRuntime = [this](MkFakeCloudRuntimeHandle &handle) {
            if (tree) {
                tree(handle.fake());
            }
        };
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.openCachedMarkdownFile = opener(opened);
            dependencies.openCachedMarkdownFileInNewTab = opener(openedInNewTab);
            dependencies.openCachedMarkdownFileInSplitView = opener(openedInSplitView);
            dependencies.showFilesPanel = [this] { ++filesPanelShown; };
            if (moreDependencies) {
                moreDependencies(dependencies);
            }
        };
    }

    std::function<QCoro::Task<void>(MkCloudCachedFile)> opener(QList<MkCloudCachedFile> &into)
    {
        return [this, &into](MkCloudCachedFile file) -> QCoro::Task<void> {
            into.append(file);
            if (std::shared_ptr<QPromise<void>> gate = openGate) {
                const QFuture<void> released = gate->future();
                co_await released;
            }
        };
    }
    void holdOpens()
    {
        openGate = std::make_shared<QPromise<void>>();
        openGate->start();
    }
    void releaseOpens()
    {
        if (std::shared_ptr<QPromise<void>> gate = std::exchange(openGate, nullptr)) {
            gate->finish();
        }
    }

    // Builds the actions, makes the workspace active and signed in, and starts its worker.
    MkFakeCloudRuntimeClient &start(const QString &workspaceId = QStringLiteral("w1"),
                                    bool authorized = true)
    {
        if (!actions) {
            build();
        }
        activate(workspaceId, true);
        EXPECT_NE(mkWaitFor(actions->ensureCloudRuntime(workspace(workspaceId))), nullptr);
        if (!authorized) {
            actions->setWorkspaceAuthorized(workspaceId, false);
        }
        return lastRuntime().fake();
    }
    // The controller lists the workspace's root through the actions.
    void attach(const QString &workspaceId = QStringLiteral("w1"))
    {
        mkWaitFor(actions->controller().attachSession(session(), workspace(workspaceId)));
    }
    MkCloudWorkspaceController &controller() { return actions->controller(); }
    QString controllerPath() { return MkCloudWorkspaceController::remotePathOf(controller().locations()); }
    QStringList controllerNames()
    {
        QStringList names;
        for (const MkCloudProviderItem &item : controller().items()) {
            names.append(item.name);
        }
        return names;
    }
    MkDateTime secondsAgo(int seconds) const { return clock.now().addSeconds(-seconds); }
    static MkCloudProviderItem fileItem(const QString &id, const QString &name)
    {
        MkCloudProviderItem item;
        item.id = id;
        item.name = name;
        return item;
    }

    std::function<void(MkFakeCloudRuntimeClient &)> tree;
    std::function<void(MkCloudWorkspaceActionsDependencies &)> moreDependencies;
    std::shared_ptr<QPromise<void>> openGate;
    QList<MkCloudCachedFile> opened;
    QList<MkCloudCachedFile> openedInNewTab;
    QList<MkCloudCachedFile> openedInSplitView;
    int filesPanelShown = 0;
};
