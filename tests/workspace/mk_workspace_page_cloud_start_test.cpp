// A cloud start of the workspace page as the program builds it: the registry's last active
// workspace becomes the active one, its activation waits for the first frame and the window
// then follows the registry file.

#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/workspace/mk_cloud_workspace_actions.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_page_fixture.h"

#include <QTest>

namespace {

class MkWorkspacePageCloudStartTest : public MkWorkspacePageFixture
{
};

TEST_F(MkWorkspacePageCloudStartTest, TheLastActiveCloudWorkspaceIsActivatedAfterTheFirstFrameAndTheRegistryObserved)
{
    const auto cloudWorkspace = [](const QString &id) {
        return MkCloudWorkspaceConfig(id, QStringLiteral("webdav"), QStringLiteral("Notes ") + id,
                                      QStringLiteral("me"), QStringLiteral("account-") + id,
                                      QStringLiteral("root"), QStringLiteral("/Notes"));
    };
    MkAppConfigStore configStore(configLocations());
    MkCloudWorkspaceStore cloudStore(configStore);
    mkWaitFor(cloudStore.update([&](const MkCloudWorkspaceRegistry &registry) {
        return registry.copyWith(QList<MkCloudWorkspaceConfig> {cloudWorkspace(QStringLiteral("c1")),
                                                                cloudWorkspace(QStringLiteral("c2"))},
                                 std::optional<QString>(QStringLiteral("c2")));
    }));
    MkAppConfig::Changes changes;
    changes.startupWorkspaceKind = MkStartupWorkspaceKind::cloud;
    storeConfig(changes);

    create();
    MkCloudWorkspaceActions *actions = page->bindings().cloudWorkspaceActions;
    QStringList requested;
    QObject::connect(actions, &MkCloudWorkspaceActions::backgroundActivationRequested,
                     [&](const QString &id) { requested.append(id); });
    QTest::qWait(50);
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_FALSE(actions->isObservingRegistry());

    completeFirstFrame();
    ASSERT_TRUE(waitUntil([&] { return !requested.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(requested, QStringList {QStringLiteral("c2")});
    EXPECT_EQ(page->viewModel().activeCloudWorkspaceId(), QStringLiteral("c2"));
    EXPECT_EQ(page->viewModel().cloudWorkspaces().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return actions->isObservingRegistry(); }, std::chrono::seconds(5)));
    settle();
    destroyPage();
}

} // namespace
