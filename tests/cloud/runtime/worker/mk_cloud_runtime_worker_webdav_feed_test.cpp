/*
 * Starts a real worker core with a WebDAV provider and checks that its change feed survives
 * entries whose display names cannot become paths. The fixture creates a folder of its own on the
 * server, and the folder's id becomes the worker's root. In each round the test writes one badly
 * named folder and one good file, moves manual time by a polling interval and waits for a new
 * remoteChanges event. The server answers in real time while the worker's timers run on m_timers,
 * so waits have to drive both. The stored cursor, the directory entries and the captured log then
 * show what was kept and what was dropped.
 */
#include "cloud/providers/webdav/webdav_cloud_provider_api.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"
#include "foundation/mk_async.h"
#include "search/mk_search_log_capture.h"
#include "support/mk_test_paths.h"
#include "support/mk_webdav_test_servers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

// The remote-change feed of the real worker over Apache's WebDAV server on loopback: an entry
// that no workspace path can hold is skipped and the feed goes on. rclone keeps no display names
// of its own, so only Apache can name an item so.

namespace {

using Kind = MkWebDavTestServer::Kind;
using std::chrono::seconds;

class MkCloudRuntimeWorkerWebDavFeedTest : public MkCloudRuntimeWorkerSyncTestBase,
                                           public ::testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        MkCloudRuntimeWorkerSyncTestBase::SetUp();
        // The CTest fixture's servers when they run, else this test's own.
        m_server = MkWebDavTestServer::attach(GetParam(),
                                              mkTestBinaryPath(QStringLiteral("webdav-test-servers")));
        if (!m_server) {
            m_server = MkWebDavTestServer::start(GetParam());
        }
        // A fatal failure here ends SetUp and keeps the test body from running, but TearDown still
        // runs, with m_rootId empty.
        ASSERT_TRUE(m_server);
        m_service = std::make_shared<const WebDavApiService>(m_server->url());
        // The session's authorization string is used twice later: as the header of the raw
        // PROPPATCH and as the access token the worker attaches with.
        m_session = mkWaitFor(m_service->connect(QString::fromLatin1(MkWebDavTestServer::kUser),
                                                 QString::fromLatin1(MkWebDavTestServer::kPassword)));
        // An attached server can be shared with other tests, so the process id and the time in
        // milliseconds keep this run's folder apart from theirs.
        const QString folder = QStringLiteral("feed-%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QDateTime::currentMSecsSinceEpoch());
        m_rootId = mkWaitFor(m_service->createFolder(m_session, folder,
                                                     m_service->serverUri().toString(QUrl::FullyEncoded)))
                       .id();
    }

    void TearDown() override
    {
        MkCloudRuntimeWorkerSyncTestBase::TearDown();
        // The id is empty when SetUp stopped early, and then m_service may be null as well.
        if (!m_rootId.isEmpty()) {
            mkWaitFor(m_service->deleteItem(m_session, std::nullopt, m_rootId));
        }
    }

    // Another client names the item as it likes: its display name is a property like others.
    void setDisplayName(const QString &itemId, const QString &name)
    {
        QNetworkAccessManager network;
        // An item id is the item's encoded address, so it serves directly as the request target
        // and must not be encoded again.
        QNetworkRequest request(QUrl::fromEncoded(itemId.toUtf8()));
        request.setRawHeader("Authorization", m_session.authorization.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/xml"));
        // Escaping keeps the body well-formed XML for a name with & or <, while slashes,
        // backslashes and dots pass through unchanged.
        const QByteArray body = "<?xml version=\"1.0\"?><d:propertyupdate xmlns:d=\"DAV:\"><d:set><d:prop>"
                                "<d:displayname>"
                                + name.toHtmlEscaped().toUtf8()
                                + "</d:displayname></d:prop></d:set></d:propertyupdate>";
        // The local manager owns the reply, so it is freed even when the next assertion returns
        // early.
        QNetworkReply *reply = network.sendCustomRequest(request, "PROPPATCH", body);
        ASSERT_TRUE(waitFor([reply] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 207);
        reply->deleteLater();
    }

    // Real time for the servers' answers, and a little of the worker's manual time beside it.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        // A full wait takes about 20 s of real time (1000 times 20 ms) and 50 s of manual time
        // (1000 times 50 ms), which is less than the 60 s polling interval.
        for (int round = 0; round < 1000; ++round) {
            if (condition()) {
                return true;
            }
            QTest::qWait(20);
            m_timers.advance(std::chrono::milliseconds(50));
        }
        // The last advance may have fulfilled the condition after its last check in the loop.
        return condition();
    }

    std::unique_ptr<MkWebDavTestServer> m_server;
    // Shared with the provider inside the worker, so the test and the worker reach the server
    // through the same service.
    std::shared_ptr<const WebDavApiService> m_service;
    WebDavSession m_session;
    QString m_rootId;
};

TEST_P(MkCloudRuntimeWorkerWebDavFeedTest, AFolderWhoseNameNoPathCanHoldIsSkippedAndTheFeedMovesOn)
{
    QVariantMap values = configuration(QStringLiteral("webdav"));
    values.insert(QStringLiteral("rootItemId"), m_rootId);
    // Must match the 60 seconds by which each round advances the timers, or no poll would fall due
    // on that step.
    values.insert(QStringLiteral("deltaPollingIntervalSeconds"), 60);
    startCoreWith(values,
                  std::make_unique<WebDavCloudProviderApi>(m_service, MkWebDavWorkspaceConfig {m_rootId},
                                                           m_clock),
                  QStringLiteral("webdav"));
    const QFuture<QVariant> attached = request(
        {{QStringLiteral("type"), QStringLiteral("attachProviderSession")},
         {QStringLiteral("configuration"),
          QVariantMap {{QStringLiteral("accessToken"), m_session.authorization},
                       {QStringLiteral("expiresAt"), startTime().addSeconds(86'400).toIso8601String()}}}});
    ASSERT_TRUE(waitFor([&] { return attached.isFinished(); }));
    ASSERT_EQ(attached.result().toMap(), (QVariantMap {{QStringLiteral("ok"), true}}));
    const QString cursorKey = Probe::provider(*m_core).changeCursorStateKey();
    // Attaching already stores a cursor, which is the baseline the first round compares with.
    std::optional<QString> stored = store().runtimeState(cursorKey);
    ASSERT_TRUE(stored.has_value());

    // Each round: one folder that another client gave a name no workspace path can hold, with
    // a file in it, and one good file; the feed moves on past each.
    const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("a/b"), QStringLiteral("its name holds \"/\"")},
        {QStringLiteral("a\\b"), QStringLiteral("its name holds \"\\\"")},
        {QStringLiteral("."), QStringLiteral("its name is \".\"")},
        {QStringLiteral(".."), QStringLiteral("its name is \"..\"")},
    };
    // Capturing starts after the attach, so errors logged before the rounds are not counted.
    SearchLogCapture log;
    for (qsizetype round = 0; round < names.size(); ++round) {
        const auto &[name, reason] = names.at(round);
        SCOPED_TRACE(reason.toStdString());
        // The folder is created under a plain name such as bad-0 and only its display name changes
        // afterwards, so its address stays usable for the file put inside.
        const WebDavItem folder = mkWaitFor(
            m_service->createFolder(m_session, QStringLiteral("bad-%1").arg(round), m_rootId));
        setDisplayName(folder.id(), name);
        mkWaitFor(m_service->createFile(m_session, "inside", QStringLiteral("text/markdown"),
                                        QStringLiteral("inside.md"), folder.id()));
        const WebDavItem good = mkWaitFor(m_service->createFile(
            m_session, "good", QStringLiteral("text/markdown"),
            QStringLiteral("good-%1.md").arg(round), m_rootId));
        // Counted before time moves, so that only an event of this round can end the wait. All
        // writes are finished by now, so one poll can find them together.
        const qsizetype published = eventsOfKind(QStringLiteral("remoteChanges")).size();
        m_timers.advance(seconds(60));
        ASSERT_TRUE(waitFor([&] { return eventsOfKind(QStringLiteral("remoteChanges")).size() > published; }))
            << statusMessages().join(QStringLiteral(" | ")).toStdString();
        // The cursor has to move although an entry was skipped, otherwise the next poll would meet
        // the same entry again.
        EXPECT_NE(store().runtimeState(cursorKey), stored);
        stored = store().runtimeState(cursorKey);
        const QList<MkCloudRemoteChange> changes =
            MkCloudRuntimeEvent::fromMessage(eventsOfKind(QStringLiteral("remoteChanges")).last()).remoteChanges;
        // Three items were created, but neither the bad folder nor the file inside it may be
        // reported.
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes.first().itemId, good.id());
        EXPECT_FALSE(store().directoryEntryForItemId(folder.id()).has_value());
    }
    // Four rounds leave four entries, the good files alone.
    EXPECT_EQ(store().directorySnapshot(QString())->entries.size(), names.size());
    const QList<ParsedLogEntry> errors = log.errors();
    // One error for each round means that the file inside a skipped folder logs nothing of its
    // own.
    ASSERT_EQ(errors.size(), names.size());
    for (qsizetype round = 0; round < names.size(); ++round) {
        EXPECT_EQ(errors.at(round).message, QStringLiteral("A remote change was skipped: ") + names.at(round).second);
        EXPECT_TRUE(errors.at(round).details.value_or(QString()).startsWith(QLatin1String("provider webdav, path ")));
    }
}

// The name generator returns a fixed text, which works for a single parameter; a second kind would
// need a name of its own, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(Servers, MkCloudRuntimeWorkerWebDavFeedTest,
                         ::testing::Values(Kind::apache),
                         [](const ::testing::TestParamInfo<Kind> &) { return std::string("Apache"); });

} // namespace
