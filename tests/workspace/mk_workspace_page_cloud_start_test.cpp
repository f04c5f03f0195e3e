// A cloud start of the workspace page as the program builds it: the registry's last active
// workspace becomes the active one, its activation waits for the first frame and the window
// then follows the registry file. Credentials live in memory, the WebDAV server is a loopback
// stand-in and the sync worker is a fake.

#include "cloud/mk_cloud_secure_credential_store.h"
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/support/mk_fake_cloud_runtime_handle.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "foundation/mk_json.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "support/mk_local_http_server.h"
#include "srs/dialogs/mk_review_history_maintenance_dialog.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_page_fixture.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace {

// Fills the base fixture's `services` before the page exists, so a test calls storeCloudStart()
// first, then create(), then completeFirstFrame(). The server and the credentials belong to this
// class and are destroyed before the base class is, which is why the tests call destroyPage() in
// their own bodies, while both still exist.
class MkWorkspacePageCloudStartTest : public MkWorkspacePageFixture
{
protected:
    MkWorkspacePageCloudStartTest()
    {
        // Every request is answered as the WebDAV root folder, which is all a restore reads.
        server.respondWith([](const MkLocalHttpRequest &request) {
            return MkLocalHttpServer::response(
                207, "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>"
                         + request.path
                         + "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>"
                           "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                           "</d:propstat></d:response></d:multistatus>",
                "Content-Type: application/xml\r\n");
        });
        services.cloudCredentialStorage = &credentials;
        // Takes the place of starting a sync worker. Each call records its workspace id, so the
        // list shows both which workspaces were started and how often.
        services.spawnCloudRuntime = [this](QVariantMap settings, MkCloudWorkerEntry,
                                            QString workspaceId)
            -> QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>> {
            spawnedWorkspaces.append(workspaceId);
            const QString directory = settings.value(QStringLiteral("runtimeDirectory")).toString();
            // An EXPECT, because a failing ASSERT runs a plain `return`, which a coroutine does
            // not allow.
            EXPECT_TRUE(QDir().mkpath(directory));
            auto runtime = std::make_unique<MkFakeCloudRuntimeHandle>(
                workspaceId, directory, QStringLiteral("instance:fake:") + workspaceId);
            // Ownership moves to the caller on the next line. This raw pointer serves the tests
            // while the page keeps the runtime and must not be read after destroyPage().
            spawned = runtime.get();
            co_return runtime;
        };
    }

    // Derives a distinct configuration from the id: "c2" gives the name "Notes c2" and the account
    // "account-c2". The server address travels in the metadata and points at the loopback server,
    // so the server object must already be listening when this runs.
    MkCloudWorkspaceConfig cloudWorkspace(const QString &id) const
    {
        MkJson metadata = MkJson::object();
        metadata["serverUrl"] = mkJsonFromString(server.url(QStringLiteral("/dav/")).toString());
        return MkCloudWorkspaceConfig(id, QStringLiteral("webdav"), QStringLiteral("Notes ") + id,
                                      QStringLiteral("me"), QStringLiteral("account-") + id,
                                      QStringLiteral("root"), QStringLiteral("/Notes"), {},
                                      std::move(metadata));
    }

    // The registry holds c1 and c2, c2 last active and signed in, and the window starts in it.
    void storeCloudStart()
    {
        MkAppConfigStore configStore(configLocations());
        MkCloudWorkspaceStore cloudStore(configStore);
        // The callback gets the current registry and returns a changed copy; the second argument
        // of copyWith is the id of the last active workspace.
        mkWaitFor(cloudStore.update([&](const MkCloudWorkspaceRegistry &registry) {
            return registry.copyWith(QList<MkCloudWorkspaceConfig> {cloudWorkspace(QStringLiteral("c1")),
                                                                    cloudWorkspace(QStringLiteral("c2"))},
                                     std::optional<QString>(QStringLiteral("c2")));
        }));
        // Writes into the same in-memory storage that the page is given through `services`, so the
        // page finds the sign-in there. The token is filed under the provider and the workspace
        // id, and just c2 gets one. For WebDAV it is the encoded user name and password.
        MkCloudSecureCredentialStore signIns(credentials, [](MkNativePlugin) -> QCoro::Task<void> { co_return; });
        mkWaitFor(signIns.writeRefreshToken(QStringLiteral("webdav"),
                                            WebDavApiService::encodeCredential(QStringLiteral("me"),
                                                                               QStringLiteral("app-password")),
                                            QStringLiteral("c2")));
        MkAppConfig::Changes changes;
        // The registry names the workspace, but the kind of start comes from the application
        // configuration, so both have to be stored before create().
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::cloud;
        storeConfig(changes);
    }

    static ReviewHistoryMaintenanceDialog *shownMaintenanceDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // The cast skips windows of other classes. The visibility check skips a dialog that
            // was closed but still exists, since it stays among the top-level widgets until it is
            // deleted.
            if (auto *dialog = qobject_cast<ReviewHistoryMaintenanceDialog *>(widget); dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    MkLocalHttpServer server;
    MkInMemoryCredentialStorage credentials;
    QStringList spawnedWorkspaces;
    MkFakeCloudRuntimeHandle *spawned = nullptr;
};

TEST_F(MkWorkspacePageCloudStartTest, TheLastActiveCloudWorkspaceIsActivatedAfterTheFirstFrameAndTheRegistryObserved)
{
    storeCloudStart();
    create();
    MkCloudWorkspaceActions *actions = page->bindings().cloudWorkspaceActions;
    QStringList requested;
    // Connected after create() and before the first frame. The lambda writes to a local list by
    // reference, so the page has to be destroyed before the test returns.
    QObject::connect(actions, &MkCloudWorkspaceActions::backgroundActivationRequested,
                     [&](const QString &id) { requested.append(id); });
    // Runs the event loop for a while so that work queued during construction gets its chance to
    // show; checking right after create() would prove little.
    QTest::qWait(50);
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_TRUE(spawnedWorkspaces.isEmpty()) << "no worker before the first frame";
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(actions->isObservingRegistry());

    completeFirstFrame();
    // A non-null runtime marks the end of the activation, so the checks below read a finished
    // state.
    ASSERT_TRUE(waitUntil([&] { return actions->activeCloudRuntime() != nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(requested, QStringList {QStringLiteral("c2")});
    EXPECT_EQ(spawnedWorkspaces, QStringList {QStringLiteral("c2")});
    ASSERT_NE(spawned, nullptr);
    // The same object, not merely an equal one: the actions expose the client of the very runtime
    // that the spawn hook returned.
    EXPECT_EQ(actions->activeCloudRuntime(), &spawned->client());
    EXPECT_EQ(page->viewModel().activeCloudWorkspaceId(), QStringLiteral("c2"));
    EXPECT_EQ(page->viewModel().cloudWorkspaces().size(), 2);
    // Observation of the registry may begin after the runtime is there, so it gets a wait of its
    // own.
    EXPECT_TRUE(waitUntil([&] { return actions->isObservingRegistry(); }, std::chrono::seconds(5)));
    settle();
    destroyPage();
    // Counted once more after teardown: neither settling nor destroying the page may start a
    // second worker.
    EXPECT_EQ(spawnedWorkspaces.size(), 1);
}

TEST_F(MkWorkspacePageCloudStartTest, TheReviewHistoryRefreshImportsEveryDevicesWholeCloudHistory)
{
    storeCloudStart();
    create();
    completeFirstFrame();
    MkCloudWorkspaceActions *actions = page->bindings().cloudWorkspaceActions;
    ASSERT_TRUE(waitUntil([&] { return actions->activeReviewEventStore() != nullptr; }, std::chrono::seconds(10)));
    ASSERT_NE(spawned, nullptr);
    // The automatic import after attaching takes the last 20 days only.
    ASSERT_TRUE(waitUntil([&] { return !spawned->fake().reviewEventScanScopes().isEmpty(); },
                          std::chrono::seconds(10)));
    // The list has one entry per scan, false for the limited import and true for a full one.
    // Checking it here gives the later comparison a known start: {false} has to grow to {false,
    // true}.
    EXPECT_EQ(spawned->fake().reviewEventScanScopes(), QList<bool> {false});

    // The task is kept instead of awaited, because the test has to click inside the dialog while
    // it is still pending. It is awaited after accept() has closed the dialog.
    QCoro::Task<void> shown = page->settingsController().showReviewHistoryMaintenance();
    ASSERT_TRUE(waitUntil([] { return shownMaintenanceDialog() != nullptr; }, std::chrono::seconds(5)));
    ReviewHistoryMaintenanceDialog *dialog = shownMaintenanceDialog();
    QPushButton *refresh = nullptr;
    // The button is found by its visible label, so a changed caption ends at the assertion below
    // instead of in a null dereference.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Refresh")) {
            refresh = button;
        }
    }
    ASSERT_NE(refresh, nullptr);
    refresh->click();

    EXPECT_TRUE(waitUntil([&] { return spawned->fake().reviewEventScanScopes() == QList<bool> {false, true}; },
                          std::chrono::seconds(10)))
        << "a full scan of the cloud's review-event logs";
    dialog->accept();
    mkWaitFor(std::move(shown));
    settle();
    destroyPage();
}

} // namespace
