/*
 * Checks sign-in, transfers, conditional writes, revisions and change polls with real requests,
 * repeating the tests for each server kind. A test builds a RealWebDav, which signs in, makes a
 * fresh folder and attaches the session to an adapter. Calls then go through the adapter or, where
 * the server's own answer matters, straight to the service with the same session. The servers are
 * shared between tests, so unique folder names keep their data apart. Tests that depend on a
 * settled revision sleep past the write second first. The provider contract suite is fed by a
 * separate opener, which leaves the root it made in a static string.
 */
#include "cloud/providers/webdav/webdav_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "support/mk_cloud_provider_contract.h"
#include "support/mk_test_paths.h"
#include "support/mk_webdav_test_servers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

// The WebDAV service and adapter against Apache's mod_dav, rclone's WebDAV server and nginx's DAV
// modules on loopback. Each test works in a folder of its own below the served one.

namespace {

using Kind = MkWebDavTestServer::Kind;

const QString kDavUser = QString::fromLatin1(MkWebDavTestServer::kUser);
const QString kDavPassword = QString::fromLatin1(MkWebDavTestServer::kPassword);

// The result is null when the server is not installed: SetUp turns that into a skip, openOnServer
// into an exception. Callers do not own the server.
MkWebDavTestServer *sharedServer(Kind kind)
{
    return MkWebDavTestServer::shared(kind, mkTestBinaryPath(QStringLiteral("webdav-test-servers")));
}

// The process id separates test programs that run side by side, and the counter separates the
// folders within one of them. The third folder made by process 4711 with the prefix "tree" is
// "tree-4711-3" if no other prefix was used in between; the counter is shared by all prefixes.
QString uniqueFolderName(const char *prefix)
{
    static std::atomic<int> counter {0};
    return QStringLiteral("%1-%2-%3")
        .arg(QString::fromLatin1(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

// Apache marks an ETag weak while the file's time lies within the last second.
void waitPastTheWriteSecond()
{
    // A full second plus 100 ms of margin. A shorter sleep could end within the same second as the
    // write and leave Apache's ETag weak.
    QThread::msleep(1100);
}

WebDavSession signIn(const WebDavApiService &service)
{
    return mkWaitFor(service.connect(kDavUser, kDavPassword));
}

// Made through the server, since rclone does not see folders made behind its back at once.
QString makeWorkspaceFolder(const WebDavApiService &service, const WebDavSession &session,
                            const char *prefix)
{
    // The returned id is the folder's URL and ends in a slash, which callers rely on when they
    // append a child's name directly to it.
    return mkWaitFor(service.createFolder(session, uniqueFolderName(prefix),
                                          service.serverUri().toString(QUrl::FullyEncoded)))
        .id();
}

// Members are initialised in the order they are declared, and each needs the ones before it: the
// session comes from the service, the root folder from both, and the adapter from the service and
// the root. Moving a declaration up would use a member that is not built yet.
struct RealWebDav
{
    RealWebDav(MkWebDavTestServer &server, const char *prefix, const MkClock &clock)
        : service(std::make_shared<const WebDavApiService>(server.url())),
          session(signIn(*service)), rootId(makeWorkspaceFolder(*service, session, prefix)),
          adapter(service, MkWebDavWorkspaceConfig {rootId}, clock)
    {
        // The session ends an hour after the test clock's time, not the real time. The tests that
        // use this struct do not move that clock, so their sleeps bring the end no nearer.
        adapter.attachSession({session.authorization, clock.now().addSeconds(3600)});
    }

    std::shared_ptr<const WebDavApiService> service;
    WebDavSession session;
    QString rootId;
    WebDavCloudProviderApi adapter;
};

// Runs the call and hands back a copy of its adapter exception for the test to inspect. If nothing
// is thrown the test is marked as failed but goes on, with a placeholder of kind other and an
// empty message. Exceptions of other types pass through.
MkCloudProviderException webDavProviderFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MkCloudProviderException &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return MkCloudProviderException(QString(), MkCloudProviderErrorKind::other);
}

// The same for calls made straight to the service, whose exceptions carry an HTTP status and a
// code string instead of the adapter's error kind.
WebDavApiException serviceFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const WebDavApiException &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return WebDavApiException(QString());
}

// Without the reserved folder, where uploads to servers that do not enforce If-Match are staged.
QStringList webDavNamesOf(const QList<MkCloudProviderItem> &items)
{
    QStringList names;
    for (const MkCloudProviderItem &item : items) {
        if (item.name != QLatin1String(".mnemark")) {
            names.append(item.name);
        }
    }
    // Servers may list a folder in any order, so the names are sorted and expected lists have to
    // be written in sorted order too: "#1.md" comes before "#x".
    names.sort();
    return names;
}

class WebDavRealServerTest : public testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests can use m_server without
        // a null check.
        m_server = sharedServer(GetParam());
        if (!m_server) {
            GTEST_SKIP() << "the WebDAV server is not installed; run scripts/setup";
        }
    }

    bool isApache() const { return GetParam() == Kind::apache; }
    bool isNginx() const { return GetParam() == Kind::nginx; }

    MkManualClock m_clock {*MkDateTime::utc(2025, 3, 1, 9)};
    MkWebDavTestServer *m_server = nullptr;
};

TEST_P(WebDavRealServerTest, SignInTrimsTheUserAndRestoresFromTheCredential)
{
    const WebDavApiService service(m_server->url());
    const WebDavSession session =
        mkWaitFor(service.connect(QStringLiteral(" alice "), kDavPassword));
    // The user was given with blanks on both sides, yet the header must equal the one built from
    // the bare name.
    EXPECT_EQ(session.authorization, WebDavApiService::basicAuthorization(kDavUser, kDavPassword));
    // Basic authentication has no end date of its own, so the session carries one in the far
    // future.
    EXPECT_EQ(session.expiresAt, MkDateTime::utc(9999, 12, 31));
    EXPECT_EQ(mkWaitFor(service.restoreSession(session.credential)), session);
    EXPECT_EQ(mkWaitFor(service.loadIdentity(session)).displayName, kDavUser);

    const WebDavApiException wrong =
        serviceFailure([&] { mkWaitFor(service.connect(kDavUser, QStringLiteral("wrong"))); });
    EXPECT_EQ(wrong.code(), QStringLiteral("invalid_credentials"));
    EXPECT_EQ(wrong.statusCode(), 401);
    EXPECT_TRUE(wrong.message().startsWith(QLatin1String("The WebDAV list request failed")));
    EXPECT_TRUE(wrong.message().endsWith(QLatin1String(" (401).")));
    // Servers answer with pages of several lines; the message has to stay on one.
    EXPECT_FALSE(wrong.message().contains(QLatin1Char('\n')));
    if (isApache()) {
        // Apache's page, on one line and cut.
        EXPECT_TRUE(wrong.message().startsWith(QLatin1String(
            "The WebDAV list request failed: <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" ")));
        EXPECT_TRUE(wrong.message().endsWith(QChar(0x2026) + QStringLiteral(" (401).")));
        // The page is cut to 240 characters and one ellipsis is added. With the 32 characters
        // before it and the 7 of " (401)." the whole message is 280 characters long.
        EXPECT_EQ(wrong.message().size(),
                  QStringLiteral("The WebDAV list request failed: ").size() + 240 + 1
                      + QStringLiteral(" (401).").size());
    }

    // This session still has a minute to run by the test clock but holds a wrong password. The
    // failure therefore has to come from the server's 401 and not from a check of the expiry time.
    RealWebDav webDav(*m_server, "signin", m_clock);
    webDav.adapter.attachSession(
        {WebDavApiService::basicAuthorization(kDavUser, QStringLiteral("wrong")),
         m_clock.now().addSeconds(60)});
    EXPECT_EQ(webDavProviderFailure([&] { mkWaitFor(webDav.adapter.listChildren(webDav.rootId)); }).kind(),
              MkCloudProviderErrorKind::authenticationRequired);
}

// The names hold characters that need escaping in a URL: a blank, a letter outside ASCII, "#",
// which would start a fragment, and "%", which would start an escape. They are used for nested
// folders as well as files, so a name escaped twice or not at all breaks the path at some level.
TEST_P(WebDavRealServerTest, ATreeOfAwkwardNamesIsListedAndDownloadedByteForByte)
{
    RealWebDav webDav(*m_server, "tree", m_clock);
    WebDavCloudProviderApi &adapter = webDav.adapter;
    const MkCloudProviderItem top = mkWaitFor(adapter.createFolder(QStringLiteral("a b"), webDav.rootId));
    const MkCloudProviderItem middle = mkWaitFor(adapter.createFolder(QStringLiteral("\u00fc"), top.id));
    const MkCloudProviderItem bottom = mkWaitFor(adapter.createFolder(QStringLiteral("#x"), middle.id));
    EXPECT_TRUE(top.isFolder);
    QHash<QString, QByteArray> contents;
    QByteArray binary;
    // All 256 byte values, including zero, so that a text conversion or a stop at the first null
    // byte would show.
    for (int value = 0; value < 256; ++value) {
        binary.append(char(value));
    }
    const QList<std::pair<QString, QString>> files = {
        {QStringLiteral("a b.md"), webDav.rootId}, {QStringLiteral("\u00fc.md"), top.id},
        {QStringLiteral("#1.md"), middle.id}, {QStringLiteral("50%.md"), bottom.id}};
    for (const auto &[name, parent] : files) {
        // The name at the front makes each body different, so a download that returns the wrong
        // file is noticed. The line break checks that CRLF is left alone. For "a b.md" this gives
        // 6 + 2 + 256 = 264 bytes.
        const QByteArray bytes = name.toUtf8() + "\r\n" + binary;
        const MkCloudProviderItem file = mkWaitFor(
            adapter.createFile(bytes, QStringLiteral("text/markdown"), name, parent));
        EXPECT_EQ(file.name, name);
        EXPECT_EQ(file.size, bytes.size());
        // rclone reports the type it derives from the name, with a character set.
        EXPECT_TRUE(file.mimeType->startsWith(QLatin1String("text/markdown"))) << file.mimeType->toStdString();
        // Keyed by the id the adapter returned, so the downloads below also prove that these ids
        // can be used as they are.
        contents.insert(file.id, bytes);
    }
    EXPECT_EQ(webDavNamesOf(mkWaitFor(adapter.listChildren(webDav.rootId))),
              QStringList({QStringLiteral("a b"), QStringLiteral("a b.md")}));
    EXPECT_EQ(webDavNamesOf(mkWaitFor(adapter.listChildren(top.id))),
              QStringList({QStringLiteral("\u00fc"), QStringLiteral("\u00fc.md")}));
    EXPECT_EQ(webDavNamesOf(mkWaitFor(adapter.listChildren(middle.id))),
              QStringList({QStringLiteral("#1.md"), QStringLiteral("#x")}));
    const QList<MkCloudProviderItem> deepest = mkWaitFor(adapter.listChildren(bottom.id));
    ASSERT_EQ(deepest.size(), 1);
    EXPECT_EQ(deepest[0].name, QStringLiteral("50%.md"));
    // On disk under the names as given.
    EXPECT_TRUE(QFile::exists(m_server->dataPath(
        QUrl(webDav.rootId).path(QUrl::FullyDecoded).mid(1) + QStringLiteral("a b/\u00fc/#x/50%.md"))));
    // The size limit is inclusive: a file of 264 bytes downloads with a limit of 264 and is
    // refused with a limit of 263.
    for (auto entry = contents.cbegin(); entry != contents.cend(); ++entry) {
        EXPECT_EQ(mkWaitFor(adapter.downloadFile(entry.key(), entry.value().size())), entry.value());
        const MkCloudProviderException tooLarge = webDavProviderFailure(
            [&] { mkWaitFor(adapter.downloadFile(entry.key(), entry.value().size() - 1)); });
        EXPECT_EQ(tooLarge.kind(), MkCloudProviderErrorKind::responseTooLarge);
    }
}

// Bodies of a megabyte and more go over a connection of their own, not through the client.
TEST_P(WebDavRealServerTest, LargeFilesAreWrittenWholeAndARefusedWriteKeepsTheirBytes)
{
    RealWebDav webDav(*m_server, "large", m_clock);
    // The pattern repeats every 251 bytes, as 7 and 251 share no factor. That length does not
    // divide block sizes that are powers of two, so a block lost, repeated or written at the wrong
    // place changes the bytes. With seed 1 the body starts 1, 8, 15.
    const auto bodyOf = [](qsizetype size, int seed) {
        QByteArray body(size, '\0');
        for (qsizetype index = 0; index < size; ++index) {
            body[index] = char((index * 7 + seed) % 251);
        }
        return body;
    };
    // 3145733 bytes, five more than a whole number of megabytes, so the last piece is a short one.
    const QByteArray first = bodyOf(3 * 1024 * 1024 + 5, 1);
    const WebDavItem created = mkWaitFor(webDav.service->createFile(
        webDav.session, first, QStringLiteral("application/octet-stream"), QStringLiteral("big.bin"),
        webDav.rootId));
    EXPECT_EQ(created.contentLength, qint64(first.size()));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of content on a failure.
    EXPECT_TRUE(mkWaitFor(webDav.service->downloadFile(webDav.session, created.id(), first.size()))
                == first);

    // Refused before or while the body is read: the answer still comes back.
    const WebDavSession wrong {WebDavApiService::basicAuthorization(kDavUser, QStringLiteral("wrong")),
                               webDav.session.expiresAt, QString()};
    // At 2097152 bytes this body is shorter than the first, so a write that left the old tail in
    // place would show in the length and the content checked at the end.
    const QByteArray second = bodyOf(2 * 1024 * 1024, 2);
    const WebDavApiException unauthorized = serviceFailure([&] {
        mkWaitFor(webDav.service->replaceFileContent(wrong, second, QStringLiteral("text/plain"),
                                                     created.eTag.value_or(QString()), created.id()));
    });
    EXPECT_EQ(unauthorized.statusCode(), 401);
    // Only Apache is relied on to check If-Match itself. The tag "0-0" is well formed and strong
    // but is not the one the file has.
    if (isApache()) {
        const WebDavApiException stale = serviceFailure([&] {
            mkWaitFor(webDav.service->replaceFileContent(webDav.session, second,
                                                         QStringLiteral("text/plain"),
                                                         QStringLiteral("\"0-0\""), created.id()));
        });
        EXPECT_EQ(stale.statusCode(), 412);
        EXPECT_EQ(stale.code(), QStringLiteral("stale_revision"));
    }
    EXPECT_TRUE(mkWaitFor(webDav.service->downloadFile(webDav.session, created.id(), first.size()))
                == first);

    waitPastTheWriteSecond();
    const std::optional<QString> strong =
        mkWaitFor(webDav.service->loadItem(webDav.session, created.id())).strongETag();
    // After the pause a strong tag is required from Apache and rclone, while nginx must give none.
    // A server that changes its behaviour here would make the write below test something else.
    ASSERT_EQ(strong.has_value(), !isNginx());
    // Where there is no strong tag, "*" is sent, which in If-Match stands for any existing file
    // and so accepts whatever revision is there.
    const WebDavItem replaced = mkWaitFor(webDav.service->replaceFileContent(
        webDav.session, second, QStringLiteral("text/plain"), strong.value_or(QStringLiteral("*")),
        created.id()));
    EXPECT_EQ(replaced.contentLength, qint64(second.size()));
    EXPECT_TRUE(mkWaitFor(webDav.service->downloadFile(webDav.session, created.id(), second.size()))
                == second);
}

TEST_P(WebDavRealServerTest, ConditionalWritesKeepTheFileWhenTheyAreRefused)
{
    RealWebDav webDav(*m_server, "writes", m_clock);
    WebDavCloudProviderApi &adapter = webDav.adapter;
    const MkCloudProviderItem file = mkWaitFor(
        adapter.createFile("one", QStringLiteral("text/plain"), QStringLiteral("n.md"), webDav.rootId));
    const MkCloudProviderItem folder = mkWaitFor(adapter.createFolder(QStringLiteral("f"), webDav.rootId));
    // Creating must not overwrite: a second file or folder of the same name is a conflict, and the
    // download below shows that the first file's bytes are still there.
    EXPECT_EQ(webDavProviderFailure([&] {
                  mkWaitFor(adapter.createFile("two", QStringLiteral("text/plain"),
                                               QStringLiteral("n.md"), webDav.rootId));
              }).kind(),
              MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(webDavProviderFailure([&] {
                  mkWaitFor(adapter.createFolder(QStringLiteral("f"), webDav.rootId));
              }).kind(),
              MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(mkWaitFor(adapter.downloadFile(file.id, 100)), QByteArray("one"));

    // Apache's ETag of a file written within the last second is weak, and nginx gives none: the
    // write is then staged and renamed over the file once the revision has been checked.
    waitPastTheWriteSecond();
    const MkCloudProviderItem replaced = mkWaitFor(adapter.replaceFileContent("two", file.eTag, file.id));
    // The write has to give a new revision; the stale case below depends on the old tag no longer
    // naming the file.
    EXPECT_NE(replaced.eTag, file.eTag);
    EXPECT_EQ(replaced.size, 3);

    // The same tag that was accepted a moment ago. Its message is expected from each server alike,
    // also from nginx, which has no ETag to compare.
    const MkCloudProviderException stale =
        webDavProviderFailure([&] { mkWaitFor(adapter.replaceFileContent("three", file.eTag, file.id)); });
    EXPECT_EQ(stale.kind(), MkCloudProviderErrorKind::staleRevision);
    EXPECT_EQ(stale.message(), QStringLiteral("The WebDAV item changed before the operation."));
    if (isApache()) {
        // Straight to the service, the server's own precondition refuses it.
        const WebDavApiException refused = serviceFailure([&] {
            mkWaitFor(webDav.service->replaceFileContent(webDav.session, "three",
                                                         QStringLiteral("text/plain"),
                                                         QStringLiteral("\"0-0\""), file.id));
        });
        EXPECT_EQ(refused.statusCode(), 412);
        EXPECT_EQ(refused.code(), QStringLiteral("stale_revision"));
    }
    // Holds the second content, so neither of the refused writes got through.
    EXPECT_EQ(mkWaitFor(adapter.downloadFile(file.id, 100)), QByteArray("two"));

    // Refused because the target is a folder, and reported as unsupported rather than as a stale
    // revision. The folder stays usable: further down it receives a file and is copied.
    const MkCloudProviderException folderReplace = webDavProviderFailure(
        [&] { mkWaitFor(adapter.replaceFileContent("x", folder.eTag, folder.id)); });
    EXPECT_EQ(folderReplace.message(), QStringLiteral("A WebDAV folder cannot be replaced with file content."));
    EXPECT_EQ(folderReplace.kind(), MkCloudProviderErrorKind::unsupported);

    // A move onto a taken name: with an expected ETag the server's 412 reads as a stale
    // revision, without one as a name conflict.
    const MkCloudProviderItem other = mkWaitFor(
        adapter.createFile("o", QStringLiteral("text/plain"), QStringLiteral("o.md"), webDav.rootId));
    waitPastTheWriteSecond();
    const std::optional<QString> strong =
        mkWaitFor(webDav.service->loadItem(webDav.session, file.id)).strongETag();
    // Checked before the moves because the Apache case passes this tag on; without one it would
    // repeat the case that has no ETag.
    ASSERT_EQ(strong.has_value(), !isNginx());
    if (isApache()) {
        const WebDavApiException withETag = serviceFailure([&] {
            mkWaitFor(webDav.service->moveItem(webDav.session, webDav.rootId, strong, false, file.id,
                                               QStringLiteral("o.md")));
        });
        EXPECT_EQ(withETag.code(), QStringLiteral("stale_revision"));
    }
    // Without an ETag the taken name is the one condition that can fail, so this case holds for
    // each server kind.
    const WebDavApiException withoutETag = serviceFailure([&] {
        mkWaitFor(webDav.service->moveItem(webDav.session, webDav.rootId, std::nullopt, false,
                                           file.id, QStringLiteral("o.md")));
    });
    EXPECT_EQ(withoutETag.code(), QStringLiteral("name_conflict"));
    // A refused move must neither replace the file that has the name nor lose the one that was to
    // be moved.
    EXPECT_EQ(mkWaitFor(adapter.downloadFile(other.id, 100)), QByteArray("o"));
    EXPECT_EQ(mkWaitFor(adapter.downloadFile(file.id, 100)), QByteArray("two"));

    // A folder's copy holds its tree.
    mkWaitFor(adapter.createFile("inner", QStringLiteral("text/plain"), QStringLiteral("i.md"), folder.id));
    const MkCloudProviderItem copy = mkWaitFor(adapter.copyItem(webDav.rootId, folder.id, QStringLiteral("g")));
    EXPECT_TRUE(copy.isFolder);
    const QList<MkCloudProviderItem> copied = mkWaitFor(adapter.listChildren(copy.id));
    // Exactly one child is expected, and the test has to stop otherwise because the next line
    // indexes it.
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(mkWaitFor(adapter.downloadFile(copied[0].id, 100)), QByteArray("inner"));

    // From here on the adapter has no session, so this has to stay behind the last adapter call
    // that is meant to succeed.
    adapter.detachSession();
    // The calls are stored as functions and run by the loop below, so that a failure in one is
    // reported with its name and the others are still tried. They refer to local variables and
    // must not outlive this test.
    const QList<std::pair<const char *, std::function<void()>>> calls = {
        {"list", [&] { mkWaitFor(adapter.listChildren(webDav.rootId)); }},
        {"load", [&] { mkWaitFor(adapter.loadItem(file.id)); }},
        {"download", [&] { mkWaitFor(adapter.downloadFile(file.id, 100)); }},
        {"delete", [&] { mkWaitFor(adapter.deleteItem(std::nullopt, file.id)); }},
        {"changes", [&] { mkWaitFor(adapter.loadChanges(true, webDav.rootId, std::nullopt)); }},
        {"reach", [&] { mkWaitFor(adapter.checkReachability()); }},
    };
    for (const auto &[name, call] : calls) {
        const MkCloudProviderException expired = webDavProviderFailure(call);
        EXPECT_EQ(expired.message(), QStringLiteral("The WebDAV session has expired.")) << name;
        EXPECT_EQ(expired.kind(), MkCloudProviderErrorKind::authenticationRequired) << name;
    }
    // Looked up on disk, since the adapter can no longer be asked. It shows that the delete call
    // above, which had no ETag to hold it back, did not reach the file.
    EXPECT_TRUE(QFile::exists(
        m_server->dataPath(QUrl(webDav.rootId).path(QUrl::FullyDecoded).mid(1) + QStringLiteral("n.md"))));
}

// Apache's ETag of a file written within the last second is weak and the same tag strong a
// moment later: the revision the worker keeps from a create or an upload must still name the
// file once the second has passed, or its rename, move or delete reads as a conflict.
TEST_P(WebDavRealServerTest, AWrittenFileKeepsItsRevisionOnceTheWriteSecondHasPassed)
{
    RealWebDav webDav(*m_server, "settle", m_clock);
    WebDavCloudProviderApi &adapter = webDav.adapter;
    const MkCloudProviderItem created = mkWaitFor(
        adapter.createFile("one", QStringLiteral("text/markdown"), QStringLiteral("draft.md"), webDav.rootId));
    // Taken at once, without a pause, so that the cursor can hold the revision as it was within
    // the write second. The poll after the pause must not report it as changed.
    const MkCloudProviderChangeBatch before = mkWaitFor(adapter.loadChanges(true, webDav.rootId, std::nullopt));
    waitPastTheWriteSecond();
    EXPECT_EQ(mkWaitFor(adapter.loadItem(created.id)).eTag, created.eTag);
    QList<MkCloudProviderItem> listed = mkWaitFor(adapter.listChildren(webDav.rootId));
    // The reserved folder can appear in the listing and would upset the count of one.
    listed.removeIf([](const MkCloudProviderItem &item) { return item.name == QLatin1String(".mnemark"); });
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].eTag, created.eTag);
    EXPECT_TRUE(mkWaitFor(adapter.loadChanges(false, webDav.rootId, before.cursor)).changes.isEmpty());

    // Uses the tag from the create, although the second has passed since and Apache now calls it
    // strong.
    const MkCloudProviderItem saved = mkWaitFor(adapter.replaceFileContent("two", created.eTag, created.id));
    waitPastTheWriteSecond();
    EXPECT_EQ(mkWaitFor(adapter.loadItem(created.id)).eTag, saved.eTag);
    // The tag comes from an upload whose write second has also passed by now, so the move succeeds
    // only if the kept revision still names the file.
    const MkCloudProviderItem renamed =
        mkWaitFor(adapter.moveItem(webDav.rootId, saved.eTag, created.id, QStringLiteral("first draft.md")));
    EXPECT_EQ(renamed.name, QStringLiteral("first draft.md"));
    EXPECT_EQ(mkWaitFor(adapter.downloadFile(renamed.id, 100)), QByteArray("two"));
}

// Each poll compares the folder with the cursor of an earlier poll, so the cursors have to be
// handed on in order: first, quiet, added, changed, gone. Using an older one would report changes
// again that were already seen.
TEST_P(WebDavRealServerTest, SnapshotPollsReportWhatChangedRemotely)
{
    RealWebDav webDav(*m_server, "polls", m_clock);
    WebDavCloudProviderApi &adapter = webDav.adapter;
    const MkCloudProviderItem kept = mkWaitFor(
        adapter.createFile("k", QStringLiteral("text/plain"), QStringLiteral("k.md"), webDav.rootId));
    waitPastTheWriteSecond();
    // Without a cursor there is nothing to compare with, so the poll sets the baseline and reports
    // no changes, although k.md is already there.
    const MkCloudProviderChangeBatch first = mkWaitFor(adapter.loadChanges(false, webDav.rootId, std::nullopt));
    EXPECT_TRUE(first.changes.isEmpty());
    EXPECT_TRUE(first.cursor.startsWith(QLatin1String("webdav1:")));
    const MkCloudProviderChangeBatch quiet = mkWaitFor(adapter.loadChanges(false, webDav.rootId, first.cursor));
    EXPECT_TRUE(quiet.changes.isEmpty());
    // With nothing changed the cursor has to come back the same, character for character.
    EXPECT_EQ(quiet.cursor, first.cursor);

    // Written behind the adapter's back, as another device would.
    const MkCloudProviderItem folder = mkWaitFor(adapter.createFolder(QStringLiteral("new"), webDav.rootId));
    const MkCloudProviderItem file = mkWaitFor(
        adapter.createFile("f", QStringLiteral("text/plain"), QStringLiteral("f.md"), folder.id));
    waitPastTheWriteSecond();
    const MkCloudProviderChangeBatch added = mkWaitFor(adapter.loadChanges(false, webDav.rootId, quiet.cursor));
    ASSERT_EQ(added.changes.size(), 2);
    // The order matters to whoever applies the batch: the new folder comes before the file in it,
    // so the parent is known when its child arrives. Paths are relative to the workspace root.
    EXPECT_EQ(added.changes[0].itemId, folder.id);
    EXPECT_TRUE(added.changes[0].isFolder);
    EXPECT_EQ(added.changes[0].parentItemId, webDav.rootId);
    EXPECT_EQ(added.changes[0].path, QStringLiteral("new"));
    EXPECT_EQ(added.changes[1].itemId, file.id);
    EXPECT_EQ(added.changes[1].parentItemId, folder.id);
    EXPECT_EQ(added.changes[1].path, QStringLiteral("new/f.md"));
    EXPECT_EQ(added.changes[1].size, 1);
    EXPECT_FALSE(added.changes[1].deleted);

    // The file is loaded again to get its present revision for the write, and to have a tag that
    // the reported change must differ from.
    const MkCloudProviderItem current = mkWaitFor(adapter.loadItem(kept.id));
    const MkCloudProviderItem edited = mkWaitFor(adapter.replaceFileContent("kk", current.eTag, kept.id));
    waitPastTheWriteSecond();
    // Loaded after the pause, as the poll is, so both see the revision in its settled form.
    const MkCloudProviderItem settled = mkWaitFor(adapter.loadItem(kept.id));
    const MkCloudProviderChangeBatch changed = mkWaitFor(adapter.loadChanges(false, webDav.rootId, added.cursor));
    ASSERT_EQ(changed.changes.size(), 1);
    EXPECT_EQ(changed.changes[0].itemId, kept.id);
    EXPECT_EQ(changed.changes[0].eTag, settled.eTag);
    EXPECT_NE(changed.changes[0].eTag, current.eTag);
    EXPECT_EQ(changed.changes[0].size, 2);
    (void)edited;

    // The tag dates from when the file was created, several pauses ago, and must still be accepted
    // for the delete.
    mkWaitFor(adapter.deleteItem(file.eTag, file.id));
    const MkCloudProviderChangeBatch gone = mkWaitFor(adapter.loadChanges(false, webDav.rootId, changed.cursor));
    // The folder's own revision may move with its content; the file is gone either way.
    ASSERT_FALSE(gone.changes.isEmpty());
    // The deletion comes last in the batch. The file is gone from the server, so its name and path
    // have to come from what an earlier poll recorded.
    const MkCloudProviderChange &deleted = gone.changes.last();
    EXPECT_TRUE(deleted.deleted);
    EXPECT_EQ(deleted.itemId, file.id);
    EXPECT_EQ(deleted.name, QStringLiteral("f.md"));
    EXPECT_EQ(deleted.path, QStringLiteral("new/f.md"));
    EXPECT_FALSE(deleted.isFolder);
    // Whatever comes before the deletion may only concern the parent folder. With a single change
    // in the batch the loop does not run.
    for (qsizetype index = 0; index + 1 < gone.changes.size(); ++index) {
        EXPECT_EQ(gone.changes[index].itemId, folder.id);
    }
}

// The server's name becomes the suffix of the test names, where GoogleTest accepts only ASCII
// letters and digits reliably, so nameOf has to return such names.
INSTANTIATE_TEST_SUITE_P(Servers, WebDavRealServerTest, testing::ValuesIn(MkWebDavTestServer::allKinds()),
                         [](const testing::TestParamInfo<Kind> &info) {
                             return std::string(MkWebDavTestServer::nameOf(info.param));
                         });

// Carries the root from openOnServer to the contract suite's openedRoot function. It holds only
// the latest one: opening a second provider replaces the value, and before the first opening it is
// empty.
QString &lastContractRoot()
{
    static QString root;
    return root;
}

std::unique_ptr<MkCloudProviderApi> openOnServer(Kind kind, MkManualClock &clock)
{
    MkWebDavTestServer *server = sharedServer(kind);
    if (!server) {
        // GTEST_SKIP returns without a value and cannot be used in a function that returns a
        // pointer, so a server that is not installed ends in an exception here.
        throw MkStateException(QStringLiteral("The WebDAV test server is not installed."));
    }
    auto service = std::make_shared<const WebDavApiService>(server->url());
    const WebDavSession session = signIn(*service);
    // Stored before the rest of the setup, which builds the reserved folders' addresses and the
    // adapter's configuration from it.
    lastContractRoot() = makeWorkspaceFolder(*service, session, "contract");
    // As a workspace holds them after its first staged upload, so that they are no change of a
    // test's own.
    mkWaitFor(service->ensureFolder(session, lastContractRoot() + QStringLiteral(".mnemark/")));
    // The parent has to be made first, because WebDAV refuses to create a folder whose parent does
    // not exist.
    mkWaitFor(service->ensureFolder(session, lastContractRoot() + QStringLiteral(".mnemark/uploads/")));
    // The adapter shares ownership of the service, which therefore outlives the local pointer once
    // this function returns.
    auto adapter = std::make_unique<WebDavCloudProviderApi>(
        service, MkWebDavWorkspaceConfig {lastContractRoot()}, clock);
    adapter->attachSession({session.authorization, clock.now().addSeconds(3600)});
    return adapter;
}

MkCloudProviderContractSubject webDavContractSubject(Kind kind)
{
    MkCloudProviderContractSubject subject;
    subject.name = std::string("WebDav") + MkWebDavTestServer::nameOf(kind);
    // The kind is captured by value, as the function is called long after this one has returned.
    subject.open = [kind](MkManualClock &clock) { return openOnServer(kind, clock); };
    // An ETag is optional for these calls: the test of conditional writes sends a move without one
    // and gets a name conflict, not a complaint about the missing tag.
    subject.missingETagRefusesMoveAndDelete = false;
    subject.namesFoldCase = false;
    // Both servers give times in whole seconds; Apache's ETag is weak within the write's second.
    subject.settleWrites = [] { waitPastTheWriteSecond(); };
    // Reads the string when called and not when the subject is built, so it gives the right root
    // only after open has run.
    subject.openedRoot = [] { return lastContractRoot(); };
    return subject;
}

} // namespace

// The kinds are listed by hand here, unlike in the suite above, so a new kind has to be added as
// well. Building the subjects contacts no server; that happens when a contract test calls open.
INSTANTIATE_TEST_SUITE_P(WebDav, MkCloudProviderContractTest,
                         testing::Values(webDavContractSubject(Kind::apache),
                                         webDavContractSubject(Kind::rclone),
                                         webDavContractSubject(Kind::nginx)),
                         mkCloudProviderContractName);
