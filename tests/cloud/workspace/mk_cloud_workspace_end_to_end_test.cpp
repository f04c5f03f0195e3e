#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_json.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/plugin_registration/mk_native_plugin.h"
#include "search/queries/mk_full_text_search_result.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "support/mk_cloud_actions_with_panes_fixture.h"
#include "support/mk_test_paths.h"
#include "support/mk_webdav_test_servers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <utility>

// A cloud workspace of the WebDAV provider activated for real: the built-in module with its
// credential in memory, the real runtime and sync worker, against Apache's mod_dav, rclone and
// nginx on loopback. The discovered cases skip; the CTest entry labelled "webdav" runs them beside
// the servers.

namespace {

const QString kEndToEndUser = QString::fromLatin1(MkWebDavTestServer::kUser);
const QString kEndToEndPassword = QString::fromLatin1(MkWebDavTestServer::kPassword);

// The cloud index as the page's search controller reads it.
class EndToEndReviewSearch final : public ReviewCoordinatorSearch
{
public:
    explicit EndToEndReviewSearch(SearchIndex &index) : m_index(index) {}

    QList<SrsCard> loadDueSrsCards() override { return m_index.loadDueSrsCards(); }
    QList<SrsCard> loadAllSrsCards() override { return m_index.loadAllSrsCards(); }
    QList<SrsCardIdCollision> loadSrsCardIdCollisions() override { return m_index.loadSrsCardIdCollisions(); }
    void recordSrsReviewEvent(const SrsReviewEvent &event) override { m_index.recordSrsReviewEvents({event}); }

private:
    SearchIndex &m_index;
};

class MkCloudWorkspaceEndToEndTest : public CloudActionsWithPanesTest,
                                     public testing::WithParamInterface<MkWebDavTestServer::Kind>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("MK_CLOUD_END_TO_END") != QStringLiteral("1")) {
            GTEST_SKIP() << "runs as the CTest entry CloudWorkspaceEndToEnd";
        }
        CloudActionsWithPanesTest::SetUp();
        server = MkWebDavTestServer::shared(GetParam(), mkTestBinaryPath(QStringLiteral("webdav-test-servers")));
        if (!server) {
            GTEST_SKIP() << MkWebDavTestServer::nameOf(GetParam()) << " is not installed";
        }
    }

    // A folder of its own on the server, with the notes (two unless named), and the workspace
    // over it.
    MkCloudWorkspaceConfig seedWorkspace(
        const QString &workspaceId = QStringLiteral("webdav-e2e00001"),
        const QList<std::pair<QString, QByteArray>> &notes = {
            {QStringLiteral("plan.md"), "# Plan\nquarterly zeppelin review\n"},
            {QStringLiteral("log.md"), "# Log\nnothing yet\n"}})
    {
        const WebDavApiService service(server->url());
        const WebDavSession session = mkWaitFor(service.connect(kEndToEndUser, kEndToEndPassword));
        credential = session.credential;
        folderName = QStringLiteral("e2e-%1-%2").arg(QCoreApplication::applicationPid()).arg(workspaceId);
        const WebDavItem folder = mkWaitFor(
            service.createFolder(session, folderName, service.serverUri().toString(QUrl::FullyEncoded)));
        for (const auto &[name, bytes] : notes) {
            if (name.contains(u'/')) {
                makeServerFolder(name.section(u'/', 0, -2));
            }
            put(name, bytes);
        }
        MkJson metadata = MkJson::object();
        metadata["serverUrl"] = mkJsonFromString(server->url());
        metadata["syncIntervalSeconds"] = 2;
        return MkCloudWorkspaceConfig(workspaceId, QStringLiteral("webdav"),
                                      QStringLiteral("Notes"), kEndToEndUser,
                                      mkWaitFor(service.loadIdentity(session)).id, folder.id(),
                                      folderName, {}, std::move(metadata));
    }
    // Writes a file of the workspace folder on the server, as another device would.
    void put(const QString &name, const QByteArray &bytes)
    {
        const QString local = root.filePath(QStringLiteral("upload-") + QString(name).replace(u'/', u'-'));
        ASSERT_TRUE(mkWriteTestFile(local, bytes));
        curl({QStringLiteral("-T"), local, server->url(folderName + u'/' + name)});
    }
    void makeServerFolder(const QString &name)
    {
        curl({QStringLiteral("-X"), QStringLiteral("MKCOL"), server->url(folderName + u'/' + name + u'/')});
    }
    void curl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("curl"),
                      QStringList {QStringLiteral("-sf"), QStringLiteral("-u"),
                                   kEndToEndUser + u':' + kEndToEndPassword}
                          + arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    // The built-in WebDAV module with its credential in memory, the real worker and the
    // system's time, with the panes' open controller.
    void useRealWorker(MkCloudWorkspaceActionsDependencies &dependencies)
    {
        dependencies.documentOpenController = open.get();
        dependencies.providerRegistry = nullptr;
        dependencies.builtInProviders.emplace(MkCloudBuiltInProviderEnvironment {
            browser, storage, [](MkNativePlugin) -> QCoro::Task<void> { co_return; }, {}});
        dependencies.spawnRuntime = &MkCloudWorkspaceRuntimeHandle::spawn;
        dependencies.clock = &MkClock::system();
        dependencies.timers = &MkTimerFactory::system();
        dependencies.connectivityPlatform->timers = &MkTimerFactory::system();
    }
    // Activates the seeded workspace over the real worker.
    void activateSeeded(const MkCloudWorkspaceConfig &seeded)
    {
        workspaces = {seeded};
        model.setCloudWorkspaces(seeded.id(), workspaces);
        index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
        customizeDependencies = [this](MkCloudWorkspaceActionsDependencies &dependencies) {
            useRealWorker(dependencies);
        };
        build();
        // The open notes reach the worker as the page hands them over.
        onPublished = [this](const QSet<QString> &paths) { actions->setOpenFileWorkingSet(paths); };
        listEmptyFolders();
        mkWaitFor(actions->providerRegistry().require(QStringLiteral("webdav")).writeCredential(seeded, credential));

        mkWaitFor([](QFuture<void> activation) -> QCoro::Task<void> { co_await activation; }(
            actions->activateWorkspaceInBackground(seeded)));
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

    MkWebDavTestServer *server = nullptr;
    QString credential;
    QString folderName;
    MkLoopbackBrowserSignIn browser;
    MkInMemoryCredentialStorage storage;
};

TEST_P(MkCloudWorkspaceEndToEndTest, ASeededWorkspaceActivatesIndexesAndFollowsTheServer)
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
    // The note was only opened here: no conflict offers to upload its old copy over the change.
    EXPECT_TRUE(mkWaitFor(runtime->documentConflicts()).isEmpty());
    index->dispose();
}

TEST_P(MkCloudWorkspaceEndToEndTest, FiftyRatingsReachTheServerAsOneLineOfTheDevicesDailyLog)
{
    QByteArray plan = "# Plan\n\n";
    for (int number = 1; number <= 50; ++number) {
        plan += QStringLiteral("[Question %1](mk:card:id=pl%2)\nAnswer %1.\n\n").arg(number).arg(number, 6, 10, QLatin1Char(u'0')).toUtf8();
    }
    const MkCloudWorkspaceConfig seeded =
        seedWorkspace(QStringLiteral("webdav-e2e00002"), {{QStringLiteral("Notes/plan.md"), plan}});
    activateSeeded(seeded);
    ASSERT_NE(actions->activeCloudRuntime(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return index->loadDueSrsCards().size() == 50; }, 30000));
    const QString planPath = index->loadDueSrsCards().first().filePath();
    EXPECT_TRUE(planPath.endsWith(QStringLiteral("Notes/plan.md"))) << planPath.toStdString();

    // The pass records what it indexed once it ends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return actions->localIndexController().indexedItemForPath(planPath).has_value(); }, 30000));
    EndToEndReviewSearch search(*index);
    ReviewSessionViewModel session;
    QStringList messages;
    MkCloudWorkspaceReviewCoordinatorDependencies dependencies;
    dependencies.cloudWorkspaceActions = actions.get();
    dependencies.restoreLocalBindings = [&session] { session.setSourceAdapter(nullptr); };
    dependencies.searchController = &search;
    dependencies.reviewSession = &session;
    dependencies.showMessage = [&messages](const QString &message) { messages.append(message); };
    MkCloudWorkspaceReviewCoordinator coordinator(std::move(dependencies));

    mkWaitFor(coordinator.startReview({planPath}));
    ASSERT_TRUE(coordinator.active());
    for (int rating = 0; rating < 50; ++rating) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.state() == ReviewSessionState::showingFront; }, 30000))
            << "rating " << rating << ", state " << int(session.state()) << ": "
            << messages.join(u'\n').toStdString();
        mkWaitFor(session.revealBack());
        mkWaitFor(session.rate(SrsRating::good));
        ASSERT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    }
    // The 50th rating started the flush; leaving waits for it.
    mkWaitFor(coordinator.exit());
    EXPECT_FALSE(coordinator.active());
    EXPECT_EQ(coordinator.pendingEventCount(), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    // The worker uploads the staged batch to the device's log of the day.
    const QDir logs(server->dataPath(folderName + QStringLiteral("/")
                                     + MkCloudReviewEventLayout::clientLogFolderSegments().join(u'/')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logs.entryList(QDir::Files).isEmpty(); }, 60000))
        << logs.path().toStdString();
    // And the fifty schedules reach plan.md.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mkWaitFor(actions->activeCloudRuntime()->syncQueue()).isEmpty(); },
                                60000));
    const std::optional<QByteArray> rated = serverCopy(QStringLiteral("Notes/plan.md"));
    ASSERT_TRUE(rated.has_value());
    EXPECT_NE(*rated, plan);
    const QStringList names = logs.entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1) << names.join(u' ').toStdString();
    EXPECT_TRUE(MkCloudReviewEventLayout::dailyLogFilePattern().match(names.first()).hasMatch())
        << names.first().toStdString();
    QFile log(logs.filePath(names.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    ASSERT_TRUE(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 1);
    const MkReviewEventBatch batch = MkReviewEventBatch::fromJsonBytes(lines.first());
    EXPECT_TRUE(names.first().startsWith(batch.dailyFolderDate() + u'_')) << names.first().toStdString();
    ASSERT_EQ(batch.events().size(), 50);
    QSet<QString> ids;
    for (const SrsReviewEvent &event : batch.events()) {
        ids.insert(event.id());
        EXPECT_TRUE(event.path().endsWith(QStringLiteral("Notes/plan.md"))) << event.path().toStdString();
    }
    EXPECT_EQ(ids.size(), 50);
    coordinator.dispose();
}

// Saved through the save controller bound as a window binds it, an open note reaches the server,
// and the upload's new version becomes the pane's base for its next save.
TEST_P(MkCloudWorkspaceEndToEndTest, ASaveOfAnOpenNoteReachesTheServer)
{
    const MkCloudWorkspaceConfig seeded = seedWorkspace(QStringLiteral("webdav-e2e00003"));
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

// A note made by New file is renamed from the worker's cached listing, as the folder panel does,
// once Apache's weak ETag of its write second has turned strong: the rename is no conflict.
TEST_P(MkCloudWorkspaceEndToEndTest, ANewNoteIsRenamedAfterItsWriteSecond)
{
    const MkCloudWorkspaceConfig seeded = seedWorkspace(QStringLiteral("webdav-e2e00004"));
    QThread::msleep(1100);
    activateSeeded(seeded);
    MkCloudRuntimeClient *runtime = actions->activeCloudRuntime();
    ASSERT_NE(runtime, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !index->query(QStringLiteral("zeppelin")).isEmpty(); }, 30000));
    const MkCloudItemMutationReceipt created =
        mkWaitFor(runtime->createItem(false, QString(), seeded.rootItemId(), QStringLiteral("draft.md"), "# Draft\n"));
    const std::optional<MkCloudDirectorySnapshot> listing = mkWaitFor(runtime->cachedDirectorySnapshot(QString()));
    ASSERT_TRUE(listing.has_value());
    const auto draft = std::find_if(listing->entries.cbegin(), listing->entries.cend(),
                                    [](const MkCloudDirectoryEntry &entry) { return entry.itemName == QStringLiteral("draft.md"); });
    ASSERT_NE(draft, listing->entries.cend());
    EXPECT_EQ(draft->eTag, created.change.eTag);
    QThread::msleep(1100);

    std::optional<QString> failure;
    try {
        const MkCloudItemTransferReceipt renamed = mkWaitFor(
            runtime->renameItem(*draft, QString(), seeded.rootItemId(), QStringLiteral("first draft.md")));
        EXPECT_EQ(renamed.change.remotePath, QStringLiteral("first draft.md"));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        failure = error.message();
    }
    EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    EXPECT_EQ(serverCopy(QStringLiteral("first%20draft.md")), QByteArray("# Draft\n"));
    EXPECT_FALSE(serverCopy(QStringLiteral("draft.md")).has_value());
    index->dispose();
}

// A todo reminder of a registered workspace that is not the active one: the registry is read,
// the window switches to that workspace over the real worker and opens the note at the line.
TEST_P(MkCloudWorkspaceEndToEndTest, AReminderOfAnotherWorkspaceSwitchesToItAndOpensItsNoteAtTheLine)
{
    const MkCloudWorkspaceConfig reminded = seedWorkspace(
        QStringLiteral("webdav-e2e00005"), {{QStringLiteral("Notes/todo.md"), "# Todo\n\n- [ ] call the zeppelin hangar\n"}});
    const MkCloudWorkspaceConfig seededOther = seedWorkspace(QStringLiteral("webdav-e2e00006"));
    // Of another account: the window holds no session for the reminded workspace's account, so
    // the switch restores its sign-in, which attaches the worker and starts the index.
    const MkCloudWorkspaceConfig other(seededOther.id(), seededOther.provider(), QStringLiteral("Other"),
                                       seededOther.accountName(), QStringLiteral("another-account"),
                                       seededOther.rootItemId(), seededOther.rootPath(), {},
                                       seededOther.metadata());
    MkAppConfigStore configStore(MkAppConfigLocations::fixed(root.filePath(QStringLiteral("program")),
                                                             root.filePath(QStringLiteral("config"))));
    MkCloudWorkspaceStore registry(configStore);
    mkWaitFor(registry.update([&](const MkCloudWorkspaceRegistry &current) {
        return current.copyWith(QList<MkCloudWorkspaceConfig> {reminded, other},
                                std::optional<QString>(reminded.id()));
    }));
    // Each workspace has an index of its own, as the window's search controller keeps them.
    QHash<QString, std::shared_ptr<SearchIndex>> indexes;
    for (const MkCloudWorkspaceConfig &config : {reminded, other}) {
        indexes.insert(config.id(), std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(
                                        root.filePath(config.id() + QStringLiteral(".sqlite")))));
    }
    QList<std::pair<QString, std::optional<MkIndexedDocumentLocation>>> openedAt;
    // The actions go before the registry and the indexes of this test, however it ends.
    const auto disposeActions = qScopeGuard([this] {
        if (actions) {
            mkWaitFor(actions->dispose());
            actions.reset();
        }
    });
    workspaces = {reminded, other};
    model.setCloudWorkspaces(reminded.id(), workspaces);
    customizeDependencies = [&](MkCloudWorkspaceActionsDependencies &dependencies) {
        useRealWorker(dependencies);
        dependencies.cloudWorkspaceStore = &registry;
        dependencies.appConfigStore = &configStore;
        dependencies.openWorkspaceIndex = [&indexes](QString id) -> QCoro::Task<std::shared_ptr<SearchIndex>> {
            std::shared_ptr<SearchIndex> found = indexes.value(id);
            co_return found;
        };
        dependencies.openCachedIndexedDocument =
            [&](MkCloudCachedFile file, std::optional<MkIndexedDocumentLocation> location) -> QCoro::Task<void> {
            openedAt.append({file.workspaceId + u':' + file.remotePath, location});
            co_await open->openInActiveTab(file);
        };
    };
    const auto activated = [this](const MkCloudWorkspaceConfig &config) {
        mkWaitFor([](QFuture<void> activation) -> QCoro::Task<void> { co_await activation; }(
            actions->activateWorkspaceInBackground(config)));
        return QTest::qWaitFor([&] {
            return actions->activeCloudRuntime() && actions->activeCloudRuntime()->workspaceId() == config.id();
        }, 30000);
    };
    // An earlier window in the reminded workspace indexed its note.
    build();
    listEmptyFolders();
    for (const MkCloudWorkspaceConfig &config : {reminded, other}) {
        mkWaitFor(actions->providerRegistry().require(QStringLiteral("webdav")).writeCredential(config, credential));
    }
    ASSERT_TRUE(activated(reminded));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return actions->localIndexController().indexedItemForPath(QStringLiteral("Notes/todo.md")).has_value();
    }, 30000));
    mkWaitFor(actions->dispose());
    actions.reset();
    // This window started in the other workspace.
    model.setCloudWorkspaces(other.id(), workspaces);
    build();
    listEmptyFolders();
    ASSERT_TRUE(activated(other)) << messages.join(u'|').toStdString();

    mkWaitFor(actions->openTodoReminder(QStringLiteral("Notes/todo.md"), 2, reminded.id()));

    EXPECT_EQ(model.activeCloudWorkspaceId(), reminded.id());
    ASSERT_NE(actions->activeCloudRuntime(), nullptr);
    EXPECT_EQ(actions->activeCloudRuntime()->workspaceId(), reminded.id());
    EXPECT_EQ(mkWaitFor(registry.load()).lastActiveWorkspaceId, reminded.id());
    ASSERT_EQ(openedAt.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(openedAt.first().first, reminded.id() + QStringLiteral(":Notes/todo.md"));
    EXPECT_EQ(openedAt.first().second, (MkIndexedDocumentLocation {MkIndexedDocumentLocationKind::line, 2}));
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(textOf(*active).contains(QStringLiteral("call the zeppelin hangar"))) << textOf(*active).toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    for (const std::shared_ptr<SearchIndex> &opened : std::as_const(indexes)) {
        opened->dispose();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, MkCloudWorkspaceEndToEndTest, testing::ValuesIn(MkWebDavTestServer::allKinds()),
                         [](const testing::TestParamInfo<MkWebDavTestServer::Kind> &info) {
                             return std::string(MkWebDavTestServer::nameOf(info.param));
                         });

} // namespace
