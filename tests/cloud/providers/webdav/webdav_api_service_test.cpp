#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/mk_cloud_snapshot_cursor.h"
#include "cloud/providers/webdav/webdav_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"
#include "webdav_scripted_transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

// The WebDAV service and adapter over replies that real servers do not give on demand.

namespace {

const QString kScriptedRoot = QStringLiteral("http://127.0.0.1:8080/dav/root/");

struct WebDavFailure
{
    QString message;
    std::optional<QString> code;
    std::optional<int> status;
};

WebDavFailure webDavFailureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const WebDavApiException &error) {
        return {error.message(), error.code(), error.statusCode()};
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

MkCloudProviderException providerFailureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MkCloudProviderException &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return MkCloudProviderException(QString(), MkCloudProviderErrorKind::other);
}

WebDavSession scriptedSession()
{
    return WebDavSession {WebDavApiService::basicAuthorization(QStringLiteral("alice"),
                                                               QStringLiteral("pw")),
                          *MkDateTime::utc(9999, 12, 31), QString()};
}

struct ScriptedWebDav
{
    explicit ScriptedWebDav(WebDavScriptedTransport::Answer answer,
                            const QString &root = kScriptedRoot, const QString &cappedHost = {})
        : transport(std::make_shared<WebDavScriptedTransport>(std::move(answer))),
          service(std::make_shared<const WebDavApiService>(root, transport, cappedHost)),
          adapter(service, MkWebDavWorkspaceConfig {root}, clock)
    {
        adapter.attachSession({QStringLiteral("Basic YWxpY2U6cHc="), clock.now().addSeconds(3600)});
    }

    QList<QByteArray> methods() const
    {
        QList<QByteArray> sent;
        for (const WebDavScriptedRequest &request : transport->requests) {
            sent.append(request.method);
        }
        return sent;
    }

    MkManualClock clock {*MkDateTime::utc(2025, 3, 1, 9)};
    std::shared_ptr<WebDavScriptedTransport> transport;
    std::shared_ptr<const WebDavApiService> service;
    WebDavCloudProviderApi adapter;
};

TEST(WebDavApiServiceTest, FolderUrlsAreNormalisedOrRefused)
{
    struct Case
    {
        const char *text;
        const char *normalised;
        const char *code;
    };
    const QList<Case> cases = {
        {"https://dav.example.com/remote.php/dav", "https://dav.example.com/remote.php/dav/", nullptr},
        {"  https://dav.example.com  ", "https://dav.example.com/", nullptr},
        {"https://dav.example.com/a%20b/", "https://dav.example.com/a%20b/", nullptr},
        {"http://127.0.0.1:8123/x", "http://127.0.0.1:8123/x/", nullptr},
        {"http://localhost/x/", "http://localhost/x/", nullptr},
        {"http://dav.example.com/x", nullptr, "insecure_server_url"},
        {"ftp://dav.example.com/x", nullptr, "insecure_server_url"},
        {"https://bob:secret@dav.example.com/", nullptr, "invalid_server_url"},
        {"https://dav.example.com/?a=1", nullptr, "invalid_server_url"},
        {"https://dav.example.com/#top", nullptr, "invalid_server_url"},
        {"dav.example.com/x", nullptr, "invalid_server_url"},
        {"", nullptr, "invalid_server_url"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.text);
        if (testCase.normalised) {
            EXPECT_EQ(WebDavApiService::normalizeServerUri(QString::fromUtf8(testCase.text))
                          .toString(QUrl::FullyEncoded),
                      QString::fromUtf8(testCase.normalised));
        } else {
            const WebDavFailure failure = webDavFailureOf(
                [&] { WebDavApiService::normalizeServerUri(QString::fromUtf8(testCase.text)); });
            EXPECT_EQ(failure.code, QString::fromLatin1(testCase.code));
        }
    }
    EXPECT_EQ(webDavFailureOf([] {
                  WebDavApiService::normalizeServerUri(QStringLiteral("http://dav.example.com/"));
              }).message,
              QStringLiteral("WebDAV requires HTTPS so the app password is not sent in clear text."));
}

TEST(WebDavApiServiceTest, TheIdentityIgnoresHostCaseAndTheDefaultPortOnly)
{
    const auto identityOf = [](const QString &url) {
        const auto transport = std::make_shared<WebDavScriptedTransport>(
            [](const WebDavScriptedRequest &request) {
                return webDavReply(207, webDavMultiStatus(webDavResponseXml(
                                            request.uri.path().toUtf8(), "\"r\"", true)));
            });
        const WebDavApiService service(url, transport);
        return mkWaitFor(service.loadIdentity(scriptedSession()));
    };
    const WebDavIdentity plain = identityOf(QStringLiteral("https://dav.example.com/notes/"));
    EXPECT_EQ(plain.id.size(), 43);
    EXPECT_EQ(plain.displayName, QStringLiteral("alice"));
    EXPECT_EQ(identityOf(QStringLiteral("https://DAV.Example.COM/notes/")).id, plain.id);
    EXPECT_EQ(identityOf(QStringLiteral("https://dav.example.com:443/notes")).id, plain.id);
    EXPECT_NE(identityOf(QStringLiteral("https://dav.example.com:8443/notes/")).id, plain.id);
    EXPECT_NE(identityOf(QStringLiteral("https://dav.example.com/Notes/")).id, plain.id);
}

TEST(WebDavApiServiceTest, StoredCredentialsRoundTripAndDamagedOnesAreRefused)
{
    const QString credential =
        WebDavApiService::encodeCredential(QStringLiteral("ålice"), QStringLiteral("p\"w:1"));
    EXPECT_TRUE(credential.startsWith(QLatin1String("webdav1:")));
    EXPECT_FALSE(credential.contains(QLatin1Char('=')));
    EXPECT_EQ(WebDavApiService::decodeCredential(credential),
              std::make_pair(QStringLiteral("ålice"), QStringLiteral("p\"w:1")));
    const auto encoded = [](const QByteArray &json) {
        return QStringLiteral("webdav1:") + mkBase64UrlUnpadded(json);
    };
    for (const QString &damaged :
         {credential.mid(8), encoded(R"({"v":2,"username":"a","password":"b"})"),
          encoded(R"({"v":1,"username":7,"password":"b"})"), encoded(R"({"v":1,"username":"a"})"),
          encoded("\xff\xfe"), QStringLiteral("webdav1:***")}) {
        SCOPED_TRACE(damaged.toStdString());
        const WebDavFailure failure =
            webDavFailureOf([&] { WebDavApiService::decodeCredential(damaged); });
        EXPECT_EQ(failure.message, QStringLiteral("The saved WebDAV credential is invalid."));
        EXPECT_EQ(failure.code, QStringLiteral("invalid_grant"));
    }
}

TEST(WebDavApiServiceTest, HrefsOutsideTheRootFailTheWholeListing)
{
    for (const QByteArray &href :
         {QByteArray("/dav/other/x.md"), QByteArray("/dav/root/%2e%2e/other/x.md"),
          QByteArray("/dav/root/..%2F..%2Fetc/x"), QByteArray("/dav/root/a%2Fb.md"),
          QByteArray("http://127.0.0.1:9999/dav/root/x.md"), QByteArray("/dav/rootx/a.md")}) {
        SCOPED_TRACE(href.toStdString());
        ScriptedWebDav webDav([&](const WebDavScriptedRequest &) {
            return webDavReply(207, webDavMultiStatus(webDavResponseXml("/dav/root/", "\"r\"", true)
                                                      + webDavResponseXml(href, "\"1\"")));
        });
        const WebDavFailure failure = webDavFailureOf(
            [&] { mkWaitFor(webDav.service->listChildren(scriptedSession(), kScriptedRoot)); });
        EXPECT_EQ(failure.code, QStringLiteral("outside_root"));
        EXPECT_EQ(failure.message,
                  QStringLiteral("The WebDAV server returned an item outside the configured root."));
    }
}

// A name with a backslash, which the workspace reads as a folder separator, is left out of the
// listing, which keeps the rest of the folder.
TEST(WebDavApiServiceTest, AnEntryWhoseNameHoldsABackslashIsSkippedAndTheRestListed)
{
    for (const QByteArray &href : {QByteArray("/dav/root/a%5Cb.md"), QByteArray("/dav/root/a\\b.md"),
                                   QByteArray("/dav/root/%5C"), QByteArray("/dav/root/sub%5C/")}) {
        SCOPED_TRACE(href.toStdString());
        ScriptedWebDav webDav([&](const WebDavScriptedRequest &) {
            return webDavReply(207, webDavMultiStatus(webDavResponseXml("/dav/root/", "\"r\"", true)
                                                      + webDavResponseXml("/dav/root/before.md", "\"1\"")
                                                      + webDavResponseXml(href, "\"2\"")
                                                      + webDavResponseXml("/dav/root/after.md", "\"3\"")));
        });
        const QList<WebDavItem> children =
            mkWaitFor(webDav.service->listChildren(scriptedSession(), kScriptedRoot));
        ASSERT_EQ(children.size(), 2);
        EXPECT_EQ(children[0].name, QStringLiteral("before.md"));
        EXPECT_EQ(children[1].name, QStringLiteral("after.md"));
    }
}

TEST(WebDavApiServiceTest, ListingsDropTheFolderItselfAndSkipResponsesWithoutProperties)
{
    const QString root = QStringLiteral("https://dav.test/dav/root/");
    ScriptedWebDav webDav(
        [](const WebDavScriptedRequest &) {
            // The folder's own entry twice, without its "/" and with the host in capitals; one
            // entry whose only propstat failed; names from the href; another prefix for "DAV:".
            return webDavReply(
                207,
                "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                "<D:response><D:href>/dav/root</D:href><D:propstat><D:prop>"
                "<D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                "<D:response><D:href>https://DAV.TEST/dav/root/</D:href><D:propstat>"
                "<D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                "<D:response><D:href>/dav/root/gone.md</D:href><D:propstat><D:prop>"
                "<D:getetag>\"g\"</D:getetag></D:prop><D:status>HTTP/1.1 404 Not Found"
                "</D:status></D:propstat></D:response>"
                "<D:response><D:href> /dav/root/a%20b.md </D:href><D:propstat><D:prop>"
                "<D:displayname>  </D:displayname><D:getetag> W/\"w\" </D:getetag>"
                "</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat><D:propstat>"
                "<D:prop><D:displayname>  </D:displayname>"
                "<D:getcontentlength>12</D:getcontentlength>"
                "<D:getlastmodified>2025-03-01T09:00:00Z</D:getlastmodified></D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                "<D:response><D:href>/dav/root/sub</D:href><D:propstat><D:prop>"
                "<D:displayname>Shown</D:displayname><D:resourcetype><D:collection/>"
                "</D:resourcetype>"
                "<D:getlastmodified>Sat, 01 Mar 2025 09:00:00 GMT</D:getlastmodified>"
                "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
                "</D:response></D:multistatus>");
        },
        root);
    const QList<WebDavItem> children = mkWaitFor(webDav.service->listChildren(scriptedSession(), root));
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0].name, QStringLiteral("a b.md"));
    EXPECT_EQ(children[0].contentLength, 12);
    EXPECT_FALSE(children[0].eTag.has_value());
    EXPECT_EQ(children[0].modifiedAt, MkDateTime::utc(2025, 3, 1, 9));
    EXPECT_EQ(children[0].revisionToken(), QStringLiteral("metadata:file:12:1740819600000"));
    EXPECT_EQ(children[1].id(), QStringLiteral("https://dav.test/dav/root/sub/"));
    EXPECT_EQ(children[1].name, QStringLiteral("Shown"));
    EXPECT_TRUE(children[1].isCollection);
    // The same instant in both date forms.
    EXPECT_EQ(children[1].modifiedAt, children[0].modifiedAt);
    EXPECT_EQ(children[1].revisionToken(), QStringLiteral("metadata:folder::1740819600000"));
}

TEST(WebDavApiServiceTest, InvalidXmlIsReportedWithTheReadersMessage)
{
    ScriptedWebDav webDav([](const WebDavScriptedRequest &) {
        return webDavReply(207, "<d:multistatus xmlns:d=\"DAV:\"><d:response>");
    });
    const WebDavFailure failure = webDavFailureOf(
        [&] { mkWaitFor(webDav.service->listChildren(scriptedSession(), kScriptedRoot)); });
    EXPECT_EQ(failure.code, QStringLiteral("invalid_xml"));
    EXPECT_TRUE(failure.message.startsWith(
        QLatin1String("The WebDAV server returned invalid XML: ")));
}

TEST(WebDavApiServiceTest, EntitiesInAReplyNeitherInflateNorReadFiles)
{
    // Nested entities that would grow to gigabytes stop at the reader's expansion limit.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY e0 \"lol\">";
    for (int level = 1; level < 10; ++level) {
        bomb += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int copy = 0; copy < 10; ++copy) {
            bomb += "&e" + QByteArray::number(level - 1) + ";";
        }
        bomb += "\">";
    }
    bomb += "]><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/root/a.md</d:href>"
            "<d:propstat><d:prop><d:displayname>&e9;</d:displayname></d:prop>"
            "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
    ScriptedWebDav inflating([&](const WebDavScriptedRequest &) { return webDavReply(207, bomb); });
    const WebDavFailure failure = webDavFailureOf(
        [&] { mkWaitFor(inflating.service->listChildren(scriptedSession(), kScriptedRoot)); });
    EXPECT_EQ(failure.code, QStringLiteral("invalid_xml"));

    // An external entity is left unread: the name comes from the href, not from the file.
    const QString secretPath = QDir::temp().filePath(QStringLiteral("mk-webdav-entity-%1.txt")
                                                         .arg(QCoreApplication::applicationPid()));
    {
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("secret-text");
    }
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE d:multistatus [<!ENTITY ext SYSTEM \"file://"
        + QFile::encodeName(secretPath)
        + "\">]><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dav/root/b.md</d:href>"
          "<d:propstat><d:prop><d:displayname>&ext;</d:displayname></d:prop>"
          "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
    ScriptedWebDav fetching([&](const WebDavScriptedRequest &) { return webDavReply(207, external); });
    const QList<WebDavItem> items =
        mkWaitFor(fetching.service->listChildren(scriptedSession(), kScriptedRoot));
    QFile::remove(secretPath);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].name, QStringLiteral("b.md"));
}

TEST(WebDavApiServiceTest, ATopLevelItemsParentIsTheConfiguredRootText)
{
    const QString root = QStringLiteral("https://Dav.Test/dav/Root/");
    ScriptedWebDav webDav(
        [](const WebDavScriptedRequest &request) {
            if (request.uri.path().endsWith(QLatin1String("/sub/"))) {
                return webDavReply(207, webDavMultiStatus(
                                            webDavResponseXml("/dav/Root/sub/", "\"s\"", true)
                                            + webDavResponseXml("/dav/Root/sub/n%C3%BC.md", "\"n\"")));
            }
            return webDavReply(
                207, webDavMultiStatus(webDavResponseXml("/dav/Root/", "\"r\"", true)
                                       + webDavResponseXml("https://DAV.TEST/dav/Root/sub/",
                                                           "\"s\"", true)));
        },
        root);
    const MkCloudProviderChangeBatch first =
        mkWaitFor(webDav.adapter.loadChanges(true, root, std::nullopt));
    EXPECT_TRUE(first.changes.isEmpty());
    EXPECT_TRUE(first.cursor.startsWith(QLatin1String("webdav1:")));
    const MkCloudSnapshotFormat format {QStringLiteral("webdav1:"), QString()};
    const MkCloudSnapshot empty;
    const MkCloudProviderChangeBatch changes =
        mkWaitFor(webDav.adapter.loadChanges(false, root, mkEncodeCloudSnapshot(format, empty)));
    ASSERT_EQ(changes.changes.size(), 2);
    EXPECT_EQ(changes.changes[0].parentItemId, root);
    EXPECT_EQ(changes.changes[0].path, QStringLiteral("sub"));
    EXPECT_EQ(changes.changes[1].parentItemId, QStringLiteral("https://dav.test/dav/Root/sub/"));
    EXPECT_EQ(changes.changes[1].path, QStringLiteral("sub/n\u00fc.md"));
    EXPECT_EQ(changes.changes[1].name, QStringLiteral("n\u00fc.md"));
    EXPECT_EQ(changes.cursor, first.cursor);
}

// A server that ignores If-Match and gives weak ETags (or none): files in memory by path, each
// write a new weak ETag; `storedBytes` cuts what a PUT keeps, as a server that lost the end of
// the body would.
struct LaxWebDavServer
{
    struct File
    {
        QByteArray bytes;
        int version = 0;
    };

    WebDavHttpResponse answer(const WebDavScriptedRequest &request)
    {
        const QString path = request.uri.path();
        const auto xml = [](const QString &href, const File &file) {
            return "<d:response><d:href>" + href.toUtf8() + "</d:href><d:propstat><d:prop><d:resourcetype/>"
                   "<d:getetag>W/\"" + QByteArray::number(file.version) + "\"</d:getetag><d:getcontentlength>"
                   + QByteArray::number(file.bytes.size()) + "</d:getcontentlength></d:prop>"
                   "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        };
        if (request.method == "PROPFIND") {
            if (path.endsWith(u'/')) {
                return webDavReply(207, webDavMultiStatus(webDavResponseXml(path.toUtf8(), {}, true)));
            }
            return files.contains(path) ? webDavReply(207, webDavMultiStatus(xml(path, files.value(path))))
                                        : webDavReply(404);
        }
        if (request.method == "PUT") {
            const QByteArray body = request.body.value_or(QByteArray());
            files[path] = File {storedBytes ? body.left(*storedBytes) : body, ++lastVersion};
            return webDavReply(201);
        }
        if (request.method == "GET") {
            return files.contains(path) ? webDavReply(200, files.value(path).bytes) : webDavReply(404);
        }
        if (request.method == "MOVE") {
            if (refusesMove) {
                return webDavReply(405);
            }
            const QString destination = QUrl(request.headers.value(QStringLiteral("Destination"))).path();
            if (!files.contains(path)) {
                return webDavReply(404);
            }
            files[destination] = files.take(path);
            // Done, but the answer is lost on the way.
            return webDavReply(loseMoveAnswers ? 502 : 204);
        }
        if (request.method == "DELETE") {
            return files.remove(path) > 0 ? webDavReply(204) : webDavReply(404);
        }
        return webDavReply(201);
    }

    QMap<QString, File> files;
    int lastVersion = 0;
    std::optional<qsizetype> storedBytes;
    bool refusesMove = false;
    bool loseMoveAnswers = false;
};

// Such a server cannot check a version while it writes: the adapter checks it, right before a
// staged and verified upload is renamed over the file, so the file holds its old or its whole
// new content and a change made since is never overwritten.
TEST(WebDavApiServiceTest, AServerThatIgnoresIfMatchGetsStagedVerifiedUploadsRenamedOverTheFile)
{
    LaxWebDavServer server;
    const QString path = QStringLiteral("/dav/root/w.md");
    server.files[path] = {"old", ++server.lastVersion};
    ScriptedWebDav webDav([&](const WebDavScriptedRequest &request) { return server.answer(request); });
    const QString file = kScriptedRoot + QStringLiteral("w.md");
    const MkCloudProviderItem loaded = mkWaitFor(webDav.adapter.loadItem(file));

    const MkCloudProviderItem written = mkWaitFor(webDav.adapter.replaceFileContent("new bytes", loaded.eTag, file));
    EXPECT_EQ(server.files.value(path).bytes, QByteArray("new bytes"));
    EXPECT_EQ(written.size, 9);
    EXPECT_NE(written.eTag, loaded.eTag);
    // Only the note is left: the staged upload became it.
    EXPECT_EQ(server.files.keys(), QStringList {path});
    QList<QByteArray> methods = webDav.methods();
    methods.removeFirst();
    EXPECT_EQ(methods, (QList<QByteArray> {"PROPFIND", "MKCOL", "MKCOL", "PUT", "PROPFIND", "GET", "PROPFIND",
                                           "MOVE", "PROPFIND"}));
    for (const WebDavScriptedRequest &request : webDav.transport->requests) {
        if (request.method == "MOVE") {
            EXPECT_EQ(request.headers.value(QStringLiteral("Destination")), file);
            EXPECT_EQ(request.headers.value(QStringLiteral("Overwrite")), QStringLiteral("T"));
            EXPECT_TRUE(request.uri.path().startsWith(QLatin1String("/dav/root/.mnemark/uploads/")));
        }
    }

    // A stale revision is refused before anything is written.
    EXPECT_EQ(providerFailureOf([&] { mkWaitFor(webDav.adapter.replaceFileContent("lost", loaded.eTag, file)); }).kind(),
              MkCloudProviderErrorKind::staleRevision);
    // A server that keeps part of the body: the note keeps its bytes and the write is retried.
    server.storedBytes = 4;
    const MkCloudProviderException cut =
        providerFailureOf([&] { mkWaitFor(webDav.adapter.replaceFileContent("newer bytes", written.eTag, file)); });
    EXPECT_EQ(cut.kind(), MkCloudProviderErrorKind::transient);
    EXPECT_EQ(server.files.value(path).bytes, QByteArray("new bytes"));
    EXPECT_EQ(server.files.keys(), QStringList {path});

    // A server that also refuses MOVE leaves no safe write, and says what it lacks.
    server.storedBytes.reset();
    server.refusesMove = true;
    const MkCloudProviderException refused =
        providerFailureOf([&] { mkWaitFor(webDav.adapter.replaceFileContent("newer bytes", written.eTag, file)); });
    EXPECT_EQ(refused.kind(), MkCloudProviderErrorKind::unsupported);
    EXPECT_EQ(refused.message(),
              QStringLiteral("This WebDAV server neither checks file versions on upload (If-Match) nor moves "
                             "files (MOVE), so notes cannot be written to it safely. Notes can still be "
                             "opened and read; changes wait on this device."));
    EXPECT_EQ(server.files.value(path).bytes, QByteArray("new bytes"));
    EXPECT_EQ(server.files.keys(), QStringList {path});
    server.refusesMove = false;

    // A move that happened though its answer was lost is a write done, not a failure to retry.
    server.loseMoveAnswers = true;
    const MkCloudProviderItem landed =
        mkWaitFor(webDav.adapter.replaceFileContent("landed", written.eTag, file));
    EXPECT_EQ(server.files.value(path).bytes, QByteArray("landed"));
    EXPECT_EQ(landed.size, 6);
    server.loseMoveAnswers = false;
    const MkCloudProviderItem current = mkWaitFor(webDav.adapter.loadItem(file));

    // Moves and deletes are checked here as well, and send no weak ETag.
    webDav.transport->requests.clear();
    EXPECT_EQ(providerFailureOf([&] {
                  mkWaitFor(webDav.adapter.moveItem(kScriptedRoot, loaded.eTag, file, QStringLiteral("v.md")));
              }).kind(),
              MkCloudProviderErrorKind::staleRevision);
    const MkCloudProviderItem moved =
        mkWaitFor(webDav.adapter.moveItem(kScriptedRoot, current.eTag, file, QStringLiteral("v.md")));
    mkWaitFor(webDav.adapter.deleteItem(moved.eTag, moved.id));
    EXPECT_TRUE(server.files.isEmpty());
    for (const WebDavScriptedRequest &request : webDav.transport->requests) {
        EXPECT_FALSE(request.headers.contains(QStringLiteral("If-Match"))) << request.method.data();
    }
}

// A new note appears whole or not at all: staged, verified, then moved to its name without
// replacing what is there.
TEST(WebDavApiServiceTest, ANewFileOnAServerThatIgnoresIfMatchIsStagedAndNeverReplacesATakenName)
{
    LaxWebDavServer server;
    ScriptedWebDav webDav([&](const WebDavScriptedRequest &request) {
        if (request.method == "MOVE" && request.headers.value(QStringLiteral("Overwrite")) == QLatin1String("F")
            && server.files.contains(QUrl(request.headers.value(QStringLiteral("Destination"))).path())) {
            return webDavReply(412);
        }
        return server.answer(request);
    });
    server.storedBytes = 2;
    EXPECT_EQ(providerFailureOf([&] {
                  mkWaitFor(webDav.adapter.createFile("# New\n", QStringLiteral("text/markdown"),
                                                      QStringLiteral("n.md"), kScriptedRoot));
              }).kind(),
              MkCloudProviderErrorKind::transient);
    EXPECT_TRUE(server.files.isEmpty());
    server.storedBytes.reset();
    const MkCloudProviderItem created = mkWaitFor(
        webDav.adapter.createFile("# New\n", QStringLiteral("text/markdown"), QStringLiteral("n.md"), kScriptedRoot));
    EXPECT_EQ(created.size, 6);
    EXPECT_EQ(server.files.keys(), QStringList {QStringLiteral("/dav/root/n.md")});
    EXPECT_EQ(providerFailureOf([&] {
                  mkWaitFor(webDav.adapter.createFile("other", QStringLiteral("text/markdown"),
                                                      QStringLiteral("n.md"), kScriptedRoot));
              }).kind(),
              MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(server.files.value(QStringLiteral("/dav/root/n.md")).bytes, QByteArray("# New\n"));
    EXPECT_EQ(server.files.size(), 1);
}

// rclone replaces a file by deleting it and renaming another onto its name: a listing in between
// lacks it. It counts as gone only when a look at the file itself does not find it either.
TEST(WebDavApiServiceTest, AFileMissingFromOneListingIsLookedUpBeforeItCountsAsGone)
{
    bool listedOnce = false;
    bool exists = true;
    ScriptedWebDav webDav([&](const WebDavScriptedRequest &request) {
        const QByteArray path = request.uri.path().toUtf8();
        if (request.headers.value(QStringLiteral("Depth")) == QLatin1String("0")) {
            return exists ? webDavReply(207, webDavMultiStatus(webDavResponseXml(path, "\"b\"")))
                          : webDavReply(404);
        }
        QByteArray responses = webDavResponseXml(path, {}, true);
        if (!listedOnce) {
            responses += webDavResponseXml(path + "f.md", "\"a\"");
            listedOnce = true;
        }
        return webDavReply(207, webDavMultiStatus(responses));
    });
    const MkCloudProviderChangeBatch first = mkWaitFor(webDav.adapter.loadChanges(true, kScriptedRoot, std::nullopt));
    const MkCloudProviderChangeBatch replaced =
        mkWaitFor(webDav.adapter.loadChanges(false, kScriptedRoot, first.cursor));
    ASSERT_EQ(replaced.changes.size(), 1);
    EXPECT_FALSE(replaced.changes[0].deleted);
    EXPECT_EQ(replaced.changes[0].eTag, QStringLiteral("\"b\""));
    exists = false;
    const MkCloudProviderChangeBatch gone = mkWaitFor(webDav.adapter.loadChanges(false, kScriptedRoot, replaced.cursor));
    ASSERT_EQ(gone.changes.size(), 1);
    EXPECT_TRUE(gone.changes[0].deleted);
}

TEST(WebDavApiServiceTest, BadNamesFailBeforeAnyRequest)
{
    ScriptedWebDav webDav([](const WebDavScriptedRequest &) { return webDavReply(201); });
    for (const QString &name : {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("."),
                                QStringLiteral("   "), QStringLiteral("a\\b"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        const WebDavFailure failure = webDavFailureOf(
            [&] { mkWaitFor(webDav.service->createFolder(scriptedSession(), name, kScriptedRoot)); });
        EXPECT_EQ(failure.message, QStringLiteral("The WebDAV item name is invalid."));
        EXPECT_EQ(failure.code, QStringLiteral("invalid_name"));
        EXPECT_EQ(webDavFailureOf([&] {
                      mkWaitFor(webDav.service->createFile(scriptedSession(), "x",
                                                           QStringLiteral("text/plain"), name,
                                                           kScriptedRoot));
                  }).code,
                  QStringLiteral("invalid_name"));
    }
    EXPECT_TRUE(webDav.transport->requests.isEmpty());
}

TEST(WebDavApiServiceTest, TheCappedHostRefusesListingsOf750Entries)
{
    const auto listing = [](int count) {
        QByteArray responses = webDavResponseXml("/dav/root/", "\"r\"", true);
        for (int index = 0; index < count; ++index) {
            responses += webDavResponseXml("/dav/root/n" + QByteArray::number(index) + ".md",
                                           "\"" + QByteArray::number(index) + "\"");
        }
        return webDavMultiStatus(responses);
    };
    for (const int count : {749, 750}) {
        const QByteArray body = listing(count);
        ScriptedWebDav capped([&](const WebDavScriptedRequest &) { return webDavReply(207, body); },
                              kScriptedRoot, QStringLiteral("127.0.0.1"));
        ScriptedWebDav other([&](const WebDavScriptedRequest &) { return webDavReply(207, body); },
                             kScriptedRoot, QStringLiteral("dav.example.com"));
        EXPECT_EQ(mkWaitFor(other.adapter.listChildren(kScriptedRoot)).size(), count);
        if (count == 749) {
            EXPECT_EQ(mkWaitFor(capped.adapter.listChildren(kScriptedRoot)).size(), count);
            continue;
        }
        const MkCloudProviderException failure =
            providerFailureOf([&] { mkWaitFor(capped.adapter.listChildren(kScriptedRoot)); });
        EXPECT_EQ(failure.code(), QStringLiteral("listing_truncated"));
        EXPECT_EQ(failure.kind(), MkCloudProviderErrorKind::unsupported);
        EXPECT_EQ(failure.message(),
                  QStringLiteral("This Jianguoyun folder reached its 750-entry WebDAV response "
                                 "limit. Choose a workspace folder with fewer direct children so "
                                 "Mnemark can verify that its listing is complete."));
    }
}

TEST(WebDavApiServiceTest, FailingStatusesCarryTheirMessageCodeAndKind)
{
    struct Case
    {
        const char *name;
        QByteArray response;
        std::function<void(const WebDavApiService &, const QString &)> call;
        QString message;
        std::optional<QString> code;
        MkCloudProviderErrorKind kind;
    };
    const WebDavSession session = scriptedSession();
    const QList<Case> cases = {
        {"redirected list",
         MkLocalHttpServer::response(301, {}, "Location: https://elsewhere.example/\r\n"),
         [&](const WebDavApiService &service, const QString &root) {
             mkWaitFor(service.listChildren(session, root));
         },
         QStringLiteral("The WebDAV server redirected the list request. Enter its final HTTPS "
                        "folder URL."),
         QStringLiteral("redirect"), MkCloudProviderErrorKind::unsupported},
        {"failed delete", MkLocalHttpServer::response(500, "internal\n  error\n"),
         [&](const WebDavApiService &service, const QString &root) {
             mkWaitFor(service.deleteItem(session, std::nullopt, root + QStringLiteral("a.md")));
         },
         QStringLiteral("The WebDAV delete request failed: internal error (500)."), std::nullopt,
         MkCloudProviderErrorKind::transient},
        {"locked", MkLocalHttpServer::response(423, {}, "Retry-After: 7\r\n"),
         [&](const WebDavApiService &service, const QString &root) {
             mkWaitFor(service.deleteItem(session, std::nullopt, root + QStringLiteral("a.md")));
         },
         QStringLiteral("The WebDAV delete request failed (423)."), QStringLiteral("locked"),
         MkCloudProviderErrorKind::transient},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MkLocalHttpServer server;
        const QString root = server.url(QStringLiteral("/dav/")).toString();
        server.route(QStringLiteral("/dav/"), testCase.response);
        server.route(QStringLiteral("/dav/a.md"), testCase.response);
        const WebDavApiService service(root);
        try {
            testCase.call(service, root);
            ADD_FAILURE() << "the call did not fail";
        } catch (const WebDavApiException &error) {
            EXPECT_EQ(error.message(), testCase.message);
            EXPECT_EQ(error.code(), testCase.code);
            const MkCloudProviderException translated = providerFailureOf([&] {
                std::rethrow_exception(mkTranslateCloudFailure(std::current_exception(),
                                                               mkWebDavErrorTranslation()));
            });
            EXPECT_EQ(translated.kind(), testCase.kind);
            EXPECT_EQ(translated.message(), testCase.message);
            // Only the locked reply asks for a delay.
            EXPECT_EQ(translated.retryAfter(),
                      testCase.code == QStringLiteral("locked")
                          ? std::optional<std::chrono::milliseconds>(std::chrono::seconds(7))
                          : std::nullopt);
        }
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Basic YWxpY2U6cHc="));
    }
}

TEST(WebDavApiServiceTest, AFailedUploadOfANewFileKeepsItsStatusAndKind)
{
    struct Case
    {
        int status;
        QByteArray body;
        QString message;
        std::optional<QString> code;
        MkCloudProviderErrorKind kind;
    };
    const QList<Case> cases = {
        {507, "<p>Insufficient\tStorage</p>",
         QStringLiteral("The WebDAV create file request failed: <p>Insufficient Storage</p> (507)."),
         std::nullopt, MkCloudProviderErrorKind::transient},
        // A missing folder above the target, not a taken name.
        {409, "Conflict", QStringLiteral("The WebDAV create file request failed: Conflict (409)."),
         QStringLiteral("not_found"), MkCloudProviderErrorKind::notFound},
        {412, {}, QStringLiteral("The WebDAV create file request failed (412)."),
         QStringLiteral("name_conflict"), MkCloudProviderErrorKind::nameConflict},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.status);
        // A server that enforces If-Match, as the adapter's one probe of it finds.
        ScriptedWebDav webDav([&](const WebDavScriptedRequest &request) {
            if (request.headers.value(QStringLiteral("If-Match")).contains(QLatin1String("mnemark-no-such-version"))) {
                return webDavReply(412);
            }
            return request.method == "PROPFIND" ? webDavReply(404)
                                                : webDavReply(testCase.status, testCase.body);
        });
        const MkCloudProviderException failure = providerFailureOf([&] {
            mkWaitFor(webDav.adapter.createFile("x", QStringLiteral("text/plain"),
                                                QStringLiteral("a.md"), kScriptedRoot));
        });
        EXPECT_EQ(failure.message(), testCase.message);
        EXPECT_EQ(failure.code(), testCase.code);
        EXPECT_EQ(failure.kind(), testCase.kind);
        EXPECT_EQ(failure.statusCode(), testCase.status);
        EXPECT_EQ(webDav.methods(), (QList<QByteArray> {"PUT", "PROPFIND", "PUT"}));
        EXPECT_EQ(webDav.transport->requests[2].headers.value(QStringLiteral("If-None-Match")),
                  QStringLiteral("*"));
    }
    // A name that is taken is never uploaded over, whether or not the server honours
    // If-None-Match.
    ScriptedWebDav taken([](const WebDavScriptedRequest &request) {
        if (request.method == "PUT") {
            return webDavReply(412);
        }
        return webDavReply(207, webDavMultiStatus(webDavResponseXml(request.uri.path().toUtf8(), "\"t\"")));
    });
    const MkCloudProviderException failure = providerFailureOf([&] {
        mkWaitFor(taken.adapter.createFile("x", QStringLiteral("text/plain"), QStringLiteral(" a.md"),
                                           kScriptedRoot));
    });
    EXPECT_EQ(failure.kind(), MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(failure.message(), QStringLiteral("WebDAV already contains an item named \"a.md\"."));
    EXPECT_EQ(taken.methods(), QList<QByteArray>({"PUT", "PROPFIND"}));
}

TEST(WebDavApiServiceTest, DetachingTheSessionStopsEveryOperationBeforeItsRequest)
{
    ScriptedWebDav webDav([](const WebDavScriptedRequest &) { return webDavReply(500); });
    webDav.adapter.detachSession();
    const QString file = kScriptedRoot + QStringLiteral("a.md");
    const QList<std::function<void()>> calls = {
        [&] { mkWaitFor(webDav.adapter.checkReachability()); },
        [&] { mkWaitFor(webDav.adapter.listChildren(kScriptedRoot)); },
        [&] { mkWaitFor(webDav.adapter.createFolder(QStringLiteral("f"), kScriptedRoot)); },
        [&] { mkWaitFor(webDav.adapter.replaceFileContent("x", QStringLiteral("\"e\""), file)); },
        [&] { mkWaitFor(webDav.adapter.moveItem(kScriptedRoot, std::nullopt, file, QStringLiteral("b"))); },
        [&] { mkWaitFor(webDav.adapter.copyItem(kScriptedRoot, file, QStringLiteral("b"))); },
        [&] { mkWaitFor(webDav.adapter.downloadFile(file, 10)); },
        [&] { mkWaitFor(webDav.adapter.loadChanges(false, kScriptedRoot, std::nullopt)); },
    };
    for (const auto &call : calls) {
        const MkCloudProviderException failure = providerFailureOf(call);
        EXPECT_EQ(failure.message(), QStringLiteral("The WebDAV session has expired."));
        EXPECT_EQ(failure.kind(), MkCloudProviderErrorKind::authenticationRequired);
    }
    EXPECT_TRUE(webDav.transport->requests.isEmpty());
}

} // namespace
