// The workspace page's start-up after the first frame: the configuration, the documents the
// platform handed over, the restored signal, the index, the reminders and the cloud bootstrap.

#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "config/mk_app_config_store.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "foundation/mk_async.h"
#include "persistence/mk_app_storage_paths.h"
#include "search/controller/mk_note_search_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_page_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks what the page's start-up does, and what it holds back, on a page built by the shared
// fixture. Each test puts its input in place first (a waiting platform document, a configuration
// file, a cloud registry), then calls create(), and only then lets the first frame complete, since
// start-up work must begin there and nowhere earlier. The restored count, the calls the channel
// recorded and isStartupFinished() show how far start-up came.
class MkWorkspacePageStartupTest : public MkWorkspacePageFixture
{
protected:
    // A document waiting with the platform, readable as text.
    void offerPlatformDocument()
    {
        channel.setPendingOpen(MkAndroidDocumentRequest{QStringLiteral("content://docs/1"),
                                                        QStringLiteral("shared.md"),
                                                        QStringLiteral("text/markdown"), true});
        // The reply has to be set before the page starts, because the document is asked for during
        // start-up and the first test counts exactly one channel call.
        channel.setReply(QStringLiteral("readDocument"),
                         QVariantMap{{QStringLiteral("status"), QStringLiteral("available")},
                                     {QStringLiteral("bytes"), QByteArray("# Shared\n")},
                                     {QStringLiteral("version"), QStringLiteral("v1")}});
    }
};

TEST_F(MkWorkspacePageStartupTest, NothingStartsBeforeTheFirstFrameAndEverythingAfterIt)
{
    offerPlatformDocument();
    create();
    // Runs the event loop for a while, so that work started too early would show up. Without the
    // wait the checks below would pass merely because nothing had had a chance to run.
    QTest::qWait(50);
    EXPECT_FALSE(page->isStartupFinished());
    EXPECT_EQ(restored, 0);
    EXPECT_TRUE(channel.calls().isEmpty());
    EXPECT_FALSE(page->searchController().indexWorkspaceId().has_value());

    completeFirstFrame();
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(page->viewModel().activeLocalWorkspace().has_value());
    // The document handed over at start is open before start-up counts as finished.
    ASSERT_EQ(channel.calls().size(), 1);
    // A platform document is found by its content URI, not by a file path. The check does not
    // poll, so the pane must already exist at this point.
    EXPECT_NE(page->documents().controllerForIdentity(QStringLiteral("content://docs/1")), nullptr);
    // The index, unlike the document, may still be under way when start-up finishes, so it is
    // polled for.
    EXPECT_TRUE(waitUntil([this] { return page->searchController().indexWorkspaceId().has_value(); }));
}

TEST_F(MkWorkspacePageStartupTest, AConfigurationOfANewerFormatLeavesEverythingElseUnstarted)
{
    // The file is written directly and not through MkAppConfigStore, so it can carry schema
    // version 99.
    const QString file =
        QDir(MkAppStoragePaths::roamingDataRootSync()).filePath(QStringLiteral("config.json"));
    ASSERT_TRUE(mkWriteTestFile(file, R"({"schemaVersion": 99, "themeMode": "light"})"));
    offerPlatformDocument();
    std::optional<MkUnsupportedStorageFormatVersionException> shown;
    MkStorageRebuild retry;
    arguments.showStorageFormatError = [&](MkUnsupportedStorageFormatVersionException error,
                                           MkStorageRebuild rebuild) {
        shown = error;
        retry = std::move(rebuild);
    };
    create();
    // Start-up never finishes in this test, so the frame is completed by hand and the reported
    // error is what the test waits for.
    firstFrame->complete();
    ASSERT_TRUE(waitUntil([&] { return shown.has_value(); }));
    // Gives anything that would wrongly go on after the error the time to do so before the checks
    // that nothing did.
    QTest::qWait(50);
    settle();
    EXPECT_EQ(shown->format(), MkStorageFormat::appConfig);
    EXPECT_FALSE(page->isStartupFinished());
    EXPECT_EQ(restored, 0);
    EXPECT_TRUE(channel.calls().isEmpty());
    EXPECT_EQ(page->documents().controllerForIdentity(QStringLiteral("content://docs/1")), nullptr);

    // The retry rebuilds the file the error names.
    ASSERT_TRUE(retry);
    // The rebuild returns the path of a backup, so the unreadable configuration is kept beside the
    // new one.
    const std::optional<QString> backup = mkWaitFor(retry());
    ASSERT_TRUE(backup.has_value());
    EXPECT_TRUE(QFile::exists(*backup));
    // A new store reads the file from disk again, which shows that the rebuild left a
    // configuration that loads.
    EXPECT_NO_THROW(mkWaitFor(MkAppConfigStore(configLocations()).load()));
}

TEST_F(MkWorkspacePageStartupTest, TheCloudBootstrapRunsOnlyWithAnActiveCloudWorkspace)
{
    const MkCloudWorkspaceConfig cloud(QStringLiteral("cloud-1"), QStringLiteral("webdav"),
                                       QStringLiteral("Cloud notes"), QStringLiteral("me"),
                                       QStringLiteral("account"), QStringLiteral("root"),
                                       QStringLiteral("/Notes"));
    // The expected list also sets how long the test polls: its size is the number of requests to
    // wait for.
    struct Case
    {
        const char *name;
        MkStartupWorkspaceKind kind;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"a local start", MkStartupWorkspaceKind::local, {}},
        {"a cloud start", MkStartupWorkspaceKind::cloud, {QStringLiteral("cloud-1")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        MkAppConfigStore configStore(configLocations());
        MkCloudWorkspaceStore cloudStore(configStore);
        // Both cases store cloud-1 as the active entry of the registry, so the startup kind alone
        // decides whether the bootstrap runs.
        mkWaitFor(cloudStore.update([&](const MkCloudWorkspaceRegistry &registry) {
            return registry.copyWith(QList<MkCloudWorkspaceConfig>{cloud},
                                     std::optional<QString>(cloud.id()));
        }));
        MkAppConfig::Changes changes;
        changes.startupWorkspaceKind = test.kind;
        storeConfig(changes);

        create();
        QStringList requested;
        // Connected after create(), when the actions exist, and before the first frame, so no
        // request can be missed.
        QObject::connect(page->bindings().cloudWorkspaceActions,
                         &MkCloudWorkspaceActions::backgroundActivationRequested,
                         [&](const QString &id) { requested.append(id); });
        completeFirstFrame();
        // The bootstrap waits for a frame after start-up.
        waitUntil([&] { return requested.size() >= test.expected.size(); }, std::chrono::seconds(2));
        // The local case expects no request, so the poll above ends at once with 0 >= 0. This wait
        // is what would reveal an unwanted request there, or a second one in the cloud case.
        QTest::qWait(100);
        settle();
        EXPECT_EQ(requested, test.expected)
            << (page->viewModel().activeCloudWorkspace() ? "cloud active" : "no cloud active")
            << " kind " << static_cast<int>(storedConfig().startupWorkspaceKind());
        // Takes the page down before the list that the signal handler writes to goes out of scope,
        // and lets the next case create its own page.
        destroyPage();
    }
}

} // namespace
