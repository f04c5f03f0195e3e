#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "foundation/mk_json.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/plugin_registration/mk_native_plugin.h"
#include "search/queries/mk_full_text_search_result.h"
#include "support/mk_cloud_actions_with_panes_fixture.h"
#include "support/mk_test_paths.h"
#include "support/mk_webdav_test_servers.h"

#include <QProcess>
#include <QThread>

#include <algorithm>

// A cloud workspace of the WebDAV provider activated for real: the built-in module with its
// credential in memory, the real runtime and sync worker, against Apache's mod_dav on loopback.
// The discovered case skips; the CTest entry labelled "webdav" runs it beside the servers.

namespace {

const QString kEndToEndUser = QString::fromLatin1(MkWebDavTestServer::kUser);
const QString kEndToEndPassword = QString::fromLatin1(MkWebDavTestServer::kPassword);

class MkCloudWorkspaceEndToEndTest : public CloudActionsWithPanesTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("MK_CLOUD_END_TO_END") != QStringLiteral("1")) {
            GTEST_SKIP() << "runs as the CTest entry CloudWorkspaceEndToEnd";
        }
        CloudActionsWithPanesTest::SetUp();
        server = MkWebDavTestServer::attach(MkWebDavTestServer::Kind::apache,
                                            mkTestBinaryPath(QStringLiteral("webdav-test-servers")));
        if (!server) {
            server = MkWebDavTestServer::start(MkWebDavTestServer::Kind::apache);
        }
        if (!server) {
            GTEST_SKIP() << "Apache is not installed";
        }
    }

    // A folder of its own on the server, with two notes, and the workspace over it.
    MkCloudWorkspaceConfig seedWorkspace(const QString &folderSuffix = QString())
    {
        const WebDavApiService service(server->url());
        const WebDavSession session = mkWaitFor(service.connect(kEndToEndUser, kEndToEndPassword));
        credential = session.credential;
        folderName = QStringLiteral("e2e-%1").arg(QCoreApplication::applicationPid()) + folderSuffix;
        const WebDavItem folder = mkWaitFor(
            service.createFolder(session, folderName, service.serverUri().toString(QUrl::FullyEncoded)));
        put(QStringLiteral("plan.md"), "# Plan\nquarterly zeppelin review\n");
        put(QStringLiteral("log.md"), "# Log\nnothing yet\n");
        MkJson metadata = MkJson::object();
        metadata["serverUrl"] = mkJsonFromString(server->url());
        metadata["syncIntervalSeconds"] = 2;
        return MkCloudWorkspaceConfig(QStringLiteral("webdav-e2e00001"), QStringLiteral("webdav"),
                                      QStringLiteral("Notes"), kEndToEndUser,
                                      mkWaitFor(service.loadIdentity(session)).id, folder.id(),
                                      folderName, {}, std::move(metadata));
    }
    // Writes a file of the workspace folder on the server, as another device would.
    void put(const QString &name, const QByteArray &bytes)
    {
        const QString local = root.filePath(QStringLiteral("upload-") + name);
        ASSERT_TRUE(mkWriteTestFile(local, bytes));
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sf"), QStringLiteral("-u"), kEndToEndUser + u':' + kEndToEndPassword,
                    QStringLiteral("-T"), local, server->url(folderName + u'/' + name)});
        ASSERT_TRUE(curl.waitForFinished(20000));
        ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    }
    // The server's copy of a file of the workspace folder, or none.
    std::optional<QByteArray> serverCopy(const QString &name) const
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sf"), QStringLiteral("-u"), kEndToEndUser + u':' + kEndToEndPassword,
                    server->url(folderName + u'/' + name)});
        if (!curl.waitForFinished(20000) || curl.exitCode() != 0) {
            return std::nullopt;
        }
        return curl.readAllStandardOutput();
    }
    // The real provider module and worker over the seeded workspace, activated as at start-up.
    void activateSeeded(const MkCloudWorkspaceConfig &seeded)
    {
        workspaces = {seeded};
        model.setCloudWorkspaces(seeded.id(), workspaces);
        index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            dependencies.documentOpenController = open.get();
            dependencies.providerRegistry = nullptr;
            dependencies.builtInProviders.emplace(MkCloudBuiltInProviderModules::Environment {
                browser, storage, [](MkNativePlugin) -> QCoro::Task<void> { co_return; }, {}});
            dependencies.spawnRuntime = &MkCloudWorkspaceRuntimeHandle::spawn;
            dependencies.clock = &MkClock::system();
            dependencies.timers = &MkTimerFactory::system();
            dependencies.connectivityPlatform->timers = &MkTimerFactory::system();
        };
        build();
        listEmptyFolders();
        mkWaitFor(actions->providerRegistry().require(QStringLiteral("webdav")).writeCredential(seeded, credential));
        mkWaitFor([](QFuture<void> activation) -> QCoro::Task<void> { co_await activation; }(
            actions->activateWorkspaceInBackground(seeded)));
    }
    // The worker's cached copy of a note of the root, opened clean in the active pane.
    MkCloudCachedFile openFromCache(const MkCloudWorkspaceConfig &seeded, const QString &name)
    {
        MkCloudRuntimeClient *runtime = actions->activeCloudRuntime();
        const MkCloudDirectorySnapshot listing = mkWaitFor(runtime->refreshDirectory(QString(), seeded.rootItemId()));
        const auto entry = std::find_if(listing.entries.cbegin(), listing.entries.cend(),
                                        [&name](const MkCloudDirectoryEntry &candidate) { return candidate.itemName == name; });
        EXPECT_NE(entry, listing.entries.cend());
        if (entry == listing.entries.cend()) {
            return {};
        }
        const MkCloudSourceSnapshot file =
            mkWaitFor(runtime->acquireFile(entry->remotePath, entry->itemId, entry->itemName, entry->eTag, entry->size));
        const MkCloudCachedFile cached {file.cachePath, seeded.id(), seeded.providerAccountId(), file.itemId,
                                        file.itemName, file.remotePath, file.eTag, QStringLiteral("text/markdown")};
        EXPECT_TRUE(mkWaitFor(open->openInActiveTab(cached)));
        return cached;
    }

    std::unique_ptr<MkWebDavTestServer> server;
    QString credential;
    QString folderName;
    MkLoopbackBrowserSignIn browser;
    MkInMemoryCredentialStorage storage;
};

TEST_F(MkCloudWorkspaceEndToEndTest, ASeededWorkspaceActivatesIndexesAndFollowsTheServer)
{
    const MkCloudWorkspaceConfig seeded = seedWorkspace();
    activateSeeded(seeded);

    ASSERT_TRUE(actions->activeSession());
    MkCloudRuntimeClient *runtime = actions->activeCloudRuntime();
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(actions->isWorkspaceAuthorized(seeded.id()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !index->query(QStringLiteral("zeppelin")).isEmpty(); }, 30000));
    const QList<FullTextSearchResult> hits = index->query(QStringLiteral("zeppelin"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_TRUE(hits.first().path().endsWith(QStringLiteral("plan.md")));

    // The note opened clean from the worker's cache follows the server at the next poll.
    const MkCloudDirectorySnapshot listing = mkWaitFor(runtime->refreshDirectory(QString(), seeded.rootItemId()));
    const auto plan = std::find_if(listing.entries.cbegin(), listing.entries.cend(),
                                   [](const MkCloudDirectoryEntry &entry) { return entry.itemName == QStringLiteral("plan.md"); });
    ASSERT_NE(plan, listing.entries.cend());
    const MkCloudSourceSnapshot file =
        mkWaitFor(runtime->acquireFile(plan->remotePath, plan->itemId, plan->itemName, plan->eTag, plan->size));
    ASSERT_TRUE(mkWaitFor(open->openInActiveTab(MkCloudCachedFile {
        file.cachePath, seeded.id(), seeded.providerAccountId(), file.itemId, file.itemName, file.remotePath,
        file.eTag, QStringLiteral("text/markdown")})));
    MkDocumentPaneController &pane = *active;
    EXPECT_EQ(textOf(pane), QStringLiteral("# Plan\nquarterly zeppelin review"));
    // Apache's ETag of a file written within the last second is weak.
    QThread::msleep(1100);

    put(QStringLiteral("plan.md"), "# Plan\nchanged on the server\n");

    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(pane).contains(QStringLiteral("changed on the server")); },
                                30000))
        << textOf(pane).toStdString();
    EXPECT_FALSE(pane.isDirty());
    index->dispose();
}

// Saved through the save controller bound as a window binds it, an open note reaches the server,
// and the upload's new version becomes the pane's base for its next save.
TEST_F(MkCloudWorkspaceEndToEndTest, ASaveOfAnOpenNoteReachesTheServer)
{
    const MkCloudWorkspaceConfig seeded = seedWorkspace(QStringLiteral("-save"));
    // Apache's ETag of a file written within the last second is weak, and a weak one never
    // guards the conditional upload.
    QThread::msleep(1100);
    activateSeeded(seeded);
    ASSERT_NE(actions->activeCloudRuntime(), nullptr);
    // Once both notes are searchable the first pass no longer holds the provider's request slots.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return !index->query(QStringLiteral("zeppelin")).isEmpty() && !index->query(QStringLiteral("nothing")).isEmpty();
    }, 30000));
    MkCloudDocumentSaveController saver(MkCloudDocumentSaveDependencies::of(
        *open, *actions, model, [this](const QString &message) { messages.append(message); }));
    const MkCloudCachedFile file = openFromCache(seeded, QStringLiteral("log.md"));
    ASSERT_FALSE(file.cachePath.isEmpty());
    MkDocumentPaneController &pane = *active;

    mkTypeAtNoteStart(pane, QStringLiteral("typed "));
    const QByteArray bytes = textOf(pane).toUtf8();
    EXPECT_EQ(mkWaitFor(saver.saveIfTracked(pane, pane.captureSaveAttempt())), true);

    EXPECT_FALSE(pane.isDirty());
    EXPECT_EQ(mkReadTestFile(file.cachePath), bytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverCopy(QStringLiteral("log.md")) == bytes; }, 30000))
        << serverCopy(QStringLiteral("log.md")).value_or("(none)").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return open->referenceForController(pane)->eTag != file.eTag; }, 30000));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(mkWaitFor(actions->activeCloudRuntime()->documentConflicts()).isEmpty());
    index->dispose();
}

} // namespace
