/*
 * Runs six provider transports against local HTTP and HTTPS servers and holds them to common rules
 * on status, headers, body caps, redirects, TLS and request coordination. Their differing calls
 * are hidden behind one send function per family, so a test loops over the families and consults
 * two flags where their behaviour differs. A request goes from that function through an optional
 * runner to a transport on a shared network client, and the reply comes back as one common record.
 * Tests that also check error translation pair families and translations by their position in two
 * lists.
 */
#include "cloud/providers/baidu_pan/baidu_pan_http_transport.h"
#include "cloud/providers/dropbox/dropbox_http_transport.h"
#include "cloud/providers/google_drive/google_drive_http_transport.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/onedrive/onedrive_http_transport.h"
#include "cloud/providers/s3/s3_http_transport.h"
#include "cloud/providers/webdav/webdav_http_transport.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One family's reply, whatever its record.
struct TransportFamilyReply
{
    qint64 statusCode = 0;
    QByteArray bodyBytes;
    QMap<QString, QString> headers;
};

// Works for a response type that has these three members, and drops whatever else the provider's
// own record holds.
template <typename Response>
TransportFamilyReply transportFamilyReply(const Response &response)
{
    return {response.statusCode, response.bodyBytes, response.headers};
}

using TransportFamilySend = std::function<QCoro::Task<TransportFamilyReply>(
    QUrl, QByteArray, QMap<QString, QString>, qint64, std::optional<QByteArray>)>;

// The two flags choose which expectations apply to a family; they describe its transport and do
// not configure it.
struct TransportFamily
{
    QString name;
    // When this is false, the transport hands a 302 back as the reply, and the caller sees its
    // Location header.
    bool followsRedirects = true;
    // Dropbox sends every request as POST.
    bool alwaysPost = false;
    TransportFamilySend send;
};

// Serves the families whose transports take the method and the body as well, so that they need no
// lambda of their own.
template <typename Transport>
TransportFamilySend genericTransportFamilySend(std::shared_ptr<Transport> transport)
{
    // The parameters are taken by value, so the coroutine frame keeps them across a suspension.
    // The captured transport lives in the lambda object instead, so the returned function has to
    // outlive each task it starts.
    return [transport](QUrl uri, QByteArray method, QMap<QString, QString> headers, qint64 cap,
                       std::optional<QByteArray> body) -> QCoro::Task<TransportFamilyReply> {
        co_return transportFamilyReply(co_await transport->send(uri, method, headers, cap, body));
    };
}

// The six families over one client, each behind `wrap` (plain or coordinated).
QList<TransportFamily> transportFamilies(const std::shared_ptr<QNetworkAccessManager> &client,
                                         const std::optional<MkCloudProviderRequestRunner> &runner)
{
    auto oneDrivePlain = std::make_shared<OneDriveIoHttpTransport>(client);
    // Two pointers are kept because the coordinated wrapper takes the plain transport in both of
    // its roles, while the family below sees only the base type, wrapped or not.
    std::shared_ptr<OneDriveBinaryHttpTransport> oneDrive = oneDrivePlain;
    if (runner) {
        oneDrive = std::make_shared<CoordinatedOneDriveHttpTransport>(oneDrivePlain, oneDrivePlain,
                                                                      *runner);
    }
    // The coordinate functions accept the optional runner as it is, so these families need no
    // branch like the one for OneDrive.
    auto dropbox =
        coordinateDropboxTransport(std::make_shared<DropboxIoHttpTransport>(client), runner);
    // The order of this list is part of its contract: transportFamilyTranslations repeats it, and
    // tests match the two by index.
    QList<TransportFamily> families;
    // The unnamed parameters are ignored: this family always downloads, whatever method or body a
    // test passes.
    families.append({QStringLiteral("OneDrive get"), true, false,
                     [oneDrive](QUrl uri, QByteArray, QMap<QString, QString> headers, qint64 cap,
                                std::optional<QByteArray>) -> QCoro::Task<TransportFamilyReply> {
                         co_return transportFamilyReply(co_await oneDrive->get(uri, headers, cap));
                     }});
    families.append({QStringLiteral("Dropbox"), true, true,
                     [dropbox](QUrl uri, QByteArray, QMap<QString, QString> headers, qint64 cap,
                               std::optional<QByteArray> body) -> QCoro::Task<TransportFamilyReply> {
                         co_return transportFamilyReply(
                             co_await dropbox->send(uri, headers, cap, body));
                     }});
    families.append({QStringLiteral("Google Drive"), true, false,
                     genericTransportFamilySend(coordinateGoogleDriveTransport(
                         std::make_shared<GoogleDriveIoHttpTransport>(client), runner))});
    families.append({QStringLiteral("Baidu Pan"), true, false,
                     genericTransportFamilySend(coordinateBaiduPanTransport(
                         std::make_shared<BaiduPanIoHttpTransport>(client), runner))});
    families.append({QStringLiteral("S3"), false, false,
                     genericTransportFamilySend(coordinateS3Transport(
                         std::make_shared<S3IoHttpTransport>(client), runner))});
    families.append({QStringLiteral("WebDAV"), false, false,
                     genericTransportFamilySend(coordinateWebDavTransport(
                         std::make_shared<WebDavIoHttpTransport>(client), runner))});
    return families;
}

// Counts the requests it lets through.
MkCloudProviderRequestRunner countingTransportRunner(std::shared_ptr<int> count)
{
    // The counter is held through a shared_ptr, so copies of the runner add to the same number and
    // the fixture can read it.
    return MkCloudProviderRequestRunner(
        [count](MkCloudProviderRequestRunner::Request request) -> QCoro::Task<void> {
            // Counting before the wait includes requests that go on to fail. Awaiting the request
            // is what carries it out; without that the transport would have no reply to give.
            ++*count;
            co_await request();
        });
}

QString transportFailureText(QCoro::Task<TransportFamilyReply> task)
{
    // The provider exception is caught first because its code belongs in the text, giving for
    // example "... [response_too_large]", or " []" when it has none. Other MkException types give
    // their bare message.
    try {
        mkWaitFor(std::move(task));
    } catch (const MkCloudProviderException &error) {
        return error.message() + QStringLiteral(" [") + error.code().value_or(QString())
               + QStringLiteral("]");
    } catch (const MkException &error) {
        return error.message();
    }
    // A distinct text for success makes a comparison with an expected failure message fail
    // readably.
    return QStringLiteral("no failure");
}

QByteArray chunkedTransportResponse(const QByteArray &body)
{
    // The body goes out as a single chunk with its length in hexadecimal, 401 for 1025 bytes,
    // followed by the closing zero chunk. There is no Content-Length, so a client can notice an
    // oversized body only while reading it.
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
           + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// The parameter chooses between plain transports (false) and transports behind a counting runner
// (true). GoogleTest builds a new fixture for each test, so servers, routes and the run count do
// not carry over.
class MkProviderHttpTransportTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Left empty, the optional makes transportFamilies build the families without
        // coordination.
        std::optional<MkCloudProviderRequestRunner> runner;
        if (GetParam()) {
            runner = countingTransportRunner(m_runs);
        }
        m_families = transportFamilies(m_client, runner);
    }

    TransportFamilyReply get(const TransportFamily &family, const QString &path, qint64 cap = 1024,
                             QMap<QString, QString> headers = {})
    {
        // Blocks until the task is done, so the request is already in the server's record when a
        // test looks there.
        return mkWaitFor(family.send(m_server.url(path), QByteArrayLiteral("GET"),
                                     std::move(headers), cap, std::nullopt));
    }

    std::shared_ptr<QNetworkAccessManager> m_client = mkNewProviderHttpClient();
    std::shared_ptr<int> m_runs = std::make_shared<int>(0);
    MkLocalHttpServer m_server;
    QList<TransportFamily> m_families;
};

TEST_P(MkProviderHttpTransportTest, ErrorStatusesAreRepliesWithTheirBodiesAndJoinedHeaders)
{
    m_server.route(QStringLiteral("/missing"),
                   MkLocalHttpServer::response(404, "gone", "X-Repeat: a\r\nX-Repeat: b\r\n"));
    m_server.route(QStringLiteral("/broken"), MkLocalHttpServer::response(500, "oops"));
    for (const TransportFamily &family : m_families) {
        SCOPED_TRACE(family.name.toStdString());
        const TransportFamilyReply missing = get(family, QStringLiteral("/missing"));
        EXPECT_EQ(missing.statusCode, 404);
        EXPECT_EQ(missing.bodyBytes, QByteArray("gone"));
        // Qt 6.4 joins repeated fields with ", " before any reply code sees them.
        EXPECT_EQ(missing.headers.value(QStringLiteral("x-repeat")), QStringLiteral("a, b"));
        const TransportFamilyReply broken = get(family, QStringLiteral("/broken"));
        EXPECT_EQ(broken.statusCode, 500);
        EXPECT_EQ(broken.bodyBytes, QByteArray("oops"));
        // The last recorded request is the one for /broken, since the families run one after
        // another.
        EXPECT_EQ(m_server.requests().last().method,
                  family.alwaysPost ? QByteArray("POST") : QByteArray("GET"));
        // Qt adds its own Accept-Encoding and unpacks the reply unless the request sets that
        // header, so asking for identity keeps the body as the server sent it.
        EXPECT_EQ(m_server.requests().last().header("Accept-Encoding"), QByteArray("identity"));
    }
    // Every request went through the runner when there is one.
    EXPECT_EQ(*m_runs, GetParam() ? 2 * m_families.size() : 0);
}

TEST_P(MkProviderHttpTransportTest, TheCapHoldsForDeclaredAndChunkedBodies)
{
    // The two sizes sit on either side of the cap: 1024 bytes must pass and 1025 must fail.
    const QByteArray full(1024, 'x');
    const QByteArray over(1025, 'x');
    m_server.route(QStringLiteral("/declared-over"), MkLocalHttpServer::response(200, over));
    m_server.route(QStringLiteral("/chunked-over"), chunkedTransportResponse(over));
    m_server.route(QStringLiteral("/exact"), MkLocalHttpServer::response(200, full));
    m_server.route(QStringLiteral("/chunked-exact"), chunkedTransportResponse(full));
    m_server.route(QStringLiteral("/empty"), MkLocalHttpServer::response(200, QByteArray()));
    m_server.route(QStringLiteral("/one"), MkLocalHttpServer::response(200, "1"));
    const QString tooLarge =
        QStringLiteral("The cloud response exceeds the allowed size of 1024 bytes. [response_too_large]");
    for (const TransportFamily &family : m_families) {
        SCOPED_TRACE(family.name.toStdString());
        // Returns the task unawaited, so that a check can wait for either the reply or the text of
        // the failure.
        const auto fetch = [&](const QString &path, qint64 cap) {
            return family.send(m_server.url(path), QByteArrayLiteral("GET"), {}, cap, std::nullopt);
        };
        EXPECT_EQ(transportFailureText(fetch(QStringLiteral("/declared-over"), 1024)), tooLarge);
        EXPECT_EQ(transportFailureText(fetch(QStringLiteral("/chunked-over"), 1024)), tooLarge);
        EXPECT_EQ(mkWaitFor(fetch(QStringLiteral("/exact"), 1024)).bodyBytes, full);
        EXPECT_EQ(mkWaitFor(fetch(QStringLiteral("/chunked-exact"), 1024)).bodyBytes, full);
        // A cap of 0 is a real limit and does not mean unlimited: an empty body passes and a
        // single byte is refused.
        EXPECT_EQ(mkWaitFor(fetch(QStringLiteral("/empty"), 0)).bodyBytes, QByteArray());
        EXPECT_EQ(transportFailureText(fetch(QStringLiteral("/one"), 0)),
                  QStringLiteral("The cloud response exceeds the allowed size of 0 bytes. [response_too_large]"));
    }
}

TEST_P(MkProviderHttpTransportTest, AnEmptyBodyGoesOutWithAZeroLength)
{
    m_server.route(QStringLiteral("/put"), MkLocalHttpServer::response(201, QByteArray()));
    for (const TransportFamily &family : m_families) {
        if (family.name == QLatin1String("OneDrive get")) {
            continue; // A download has no body.
        }
        SCOPED_TRACE(family.name.toStdString());
        // QByteArray() fills the optional, so this is a body of zero bytes rather than no body.
        // Without an explicit length the server could not tell that an empty upload was meant.
        const TransportFamilyReply reply =
            mkWaitFor(family.send(m_server.url(QStringLiteral("/put")), QByteArrayLiteral("PUT"),
                                  {}, 1024, QByteArray()));
        EXPECT_EQ(reply.statusCode, 201);
        EXPECT_EQ(m_server.requests().last().header("Content-Length"), QByteArray("0"));
    }
}

TEST_P(MkProviderHttpTransportTest, RedirectsAreKeptOrFollowedWithoutLeakingTheCredential)
{
    // A second server listens on a port of its own, which makes it another origin even on the same
    // host.
    MkLocalHttpServer other;
    other.route(QStringLiteral("/target"), MkLocalHttpServer::response(200, "there"));
    m_server.route(QStringLiteral("/away"),
                   MkLocalHttpServer::response(
                       302, QByteArray(),
                       "Location: " + other.url(QStringLiteral("/target")).toEncoded() + "\r\n"));
    // The target is relative, so a client that follows it has to resolve it against the address it
    // has just requested.
    m_server.route(QStringLiteral("/near"),
                   MkLocalHttpServer::response(302, QByteArray(), "Location: /here\r\n"));
    m_server.route(QStringLiteral("/here"), MkLocalHttpServer::response(200, "here"));
    // Ten hops end at /hop10; eleven fail.
    for (int hop = 0; hop <= 11; ++hop) {
        m_server.route(QStringLiteral("/hop%1").arg(hop),
                       MkLocalHttpServer::response(
                           302, QByteArray(), "Location: /hop" + QByteArray::number(hop + 1) + "\r\n"));
    }
    // This has to come after the loop, because it replaces the redirect registered there for
    // /hop10. From /hop0 a client then follows ten redirects and gets "ten".
    m_server.route(QStringLiteral("/hop10"), MkLocalHttpServer::response(200, "ten"));
    // One extra redirect in front of /hop0 brings the chain to eleven.
    m_server.route(QStringLiteral("/long0"), MkLocalHttpServer::response(302, QByteArray(),
                                                                         "Location: /hop0\r\n"));
    const QMap<QString, QString> token {{QStringLiteral("Authorization"), QStringLiteral("Bearer T")}};

    for (const TransportFamily &family : m_families) {
        SCOPED_TRACE(family.name.toStdString());
        // `other` serves all the families in turn, so the check needs the growth in its requests
        // and not the total.
        const int otherBefore = other.requests().size();
        const TransportFamilyReply away = get(family, QStringLiteral("/away"), 1024, token);
        const TransportFamilyReply near = get(family, QStringLiteral("/near"), 1024, token);
        if (!family.followsRedirects) {
            EXPECT_EQ(away.statusCode, 302);
            EXPECT_EQ(away.headers.value(QStringLiteral("location")),
                      other.url(QStringLiteral("/target")).toString());
            EXPECT_EQ(near.statusCode, 302);
            // An unchanged count shows that the transport did not contact the target on its own.
            EXPECT_EQ(other.requests().size(), otherBefore);
            continue;
        }
        EXPECT_EQ(away.bodyBytes, QByteArray("there"));
        // ASSERT stops the test here, because last() on an empty list would be invalid.
        ASSERT_EQ(other.requests().size(), otherBefore + 1);
        EXPECT_FALSE(other.requests().last().hasHeader("Authorization"));
        EXPECT_EQ(near.bodyBytes, QByteArray("here"));
        // This reads the request for /here, which the redirect from /near led to. It must be
        // checked before the /hop0 call below adds requests without a token.
        EXPECT_EQ(m_server.requests().last().header("Authorization"), QByteArray("Bearer T"));
        EXPECT_EQ(get(family, QStringLiteral("/hop0")).bodyBytes, QByteArray("ten"));
        EXPECT_EQ(transportFailureText(family.send(m_server.url(QStringLiteral("/long0")),
                                                   QByteArrayLiteral("GET"), {}, 1024,
                                                   std::nullopt)),
                  QStringLiteral("The cloud provider redirected too many times."));
    }
}

// Bool() supplies false and true, so each TEST_P of the fixture runs once with plain and once with
// coordinated transports.
INSTANTIATE_TEST_SUITE_P(PlainAndCoordinated, MkProviderHttpTransportTest, ::testing::Bool());

TEST(MkProviderHttpRedirectTest, AHopKeepsTheCredentialOnlyWithinTheOriginAndNeverDowngrades)
{
    // A POST with a credential, a content header and a body shows for each kind of redirect which
    // parts survive.
    const MkCloudHttpRedirect post {QUrl(QStringLiteral("https://api.example.test/upload")),
                                    QByteArrayLiteral("POST"),
                                    {{QStringLiteral("Authorization"), QStringLiteral("Bearer T")},
                                     {QStringLiteral("Content-Type"), QStringLiteral("text/plain")}},
                                    QByteArray("body")};
    const auto hop = [&](int status, const QString &location) {
        return mkCloudHttpRedirect(post, status, location);
    };
    // Nullopt means that there is nothing to follow: either the status is no redirect, even with a
    // location at hand, or the location is empty.
    EXPECT_FALSE(hop(200, QStringLiteral("/x")));
    EXPECT_FALSE(hop(302, QString()));

    const std::optional<MkCloudHttpRedirect> seeOther = hop(303, QStringLiteral("/done?id=1"));
    ASSERT_TRUE(seeOther);
    EXPECT_EQ(seeOther->uri, QUrl(QStringLiteral("https://api.example.test/done?id=1")));
    // A 303 turns the POST into a GET, so the body goes, and with it the Content-Type that
    // described it. The credential stays because the target has the same origin.
    EXPECT_EQ(seeOther->method, QByteArray("GET"));
    EXPECT_FALSE(seeOther->body);
    EXPECT_TRUE(seeOther->headers.contains(QStringLiteral("Authorization")));
    EXPECT_FALSE(seeOther->headers.contains(QStringLiteral("Content-Type")));

    const std::optional<MkCloudHttpRedirect> temporary =
        hop(307, QStringLiteral("https://files.example.test/blob"));
    ASSERT_TRUE(temporary);
    // A 307 repeats the request with its method and body even on another host; only the credential
    // is withheld there.
    EXPECT_EQ(temporary->method, QByteArray("POST"));
    EXPECT_EQ(temporary->body, QByteArray("body"));
    EXPECT_FALSE(temporary->headers.contains(QStringLiteral("Authorization")));
    // Another port is another origin, a spelled-out default port is not.
    EXPECT_FALSE(hop(302, QStringLiteral("https://api.example.test:8443/x"))
                     ->headers.contains(QStringLiteral("Authorization")));
    // Host names are compared without regard to case, so API.example.test is still the same
    // origin.
    EXPECT_TRUE(hop(302, QStringLiteral("https://API.example.test:443/x"))
                    ->headers.contains(QStringLiteral("Authorization")));

    // A refused target throws instead of giving nullopt, which would pass for a reply with no
    // redirect. The first address differs from the original only in its scheme and path, so the
    // same host does not excuse the step down to http.
    for (const QString &refused : {QStringLiteral("http://api.example.test/x"),
                                   QStringLiteral("ftp://api.example.test/x")}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_THROW(hop(302, refused), MkCloudHttpTransportException);
    }
}

TEST(MkProviderHttpBodyTextTest, OneDriveRefusesMalformedUtf8WhereDropboxReplacesIt)
{
    MkLocalHttpServer server;
    // The bytes 0xff and 0xfe cannot occur anywhere in valid UTF-8.
    const QByteArray malformed("ok \xff\xfe end");
    server.route(QStringLiteral("/text"), MkLocalHttpServer::response(200, malformed));
    const std::shared_ptr<QNetworkAccessManager> client = mkNewProviderHttpClient();
    OneDriveIoHttpTransport oneDrive(client);
    // This send delivers the body as text, so bytes that do not decode fail the request itself.
    EXPECT_THROW(mkWaitFor(oneDrive.send(server.url(QStringLiteral("/text")),
                                         QByteArrayLiteral("GET"), {}, std::nullopt)),
                 MkFormatException);
    // The valid body shows that the refusal is about malformed bytes and not about text beyond
    // ASCII: c3 bc is "ü" and c3 9f is "ß".
    server.route(QStringLiteral("/fine"), MkLocalHttpServer::response(200, "gr\xc3\xbc\xc3\x9f"));
    EXPECT_EQ(mkWaitFor(oneDrive.send(server.url(QStringLiteral("/fine")), QByteArrayLiteral("GET"),
                                      {}, std::nullopt))
                  .bodyText,
              QStringLiteral("grüß"));

    DropboxIoHttpTransport dropbox(client);
    const DropboxHttpResponse reply =
        mkWaitFor(dropbox.send(server.url(QStringLiteral("/text")), {}, 1024, std::nullopt));
    // The Dropbox reply keeps the raw bytes and decodes them in text(), where each of the two bad
    // bytes becomes one U+FFFD.
    EXPECT_EQ(reply.bodyBytes, malformed);
    EXPECT_EQ(reply.text(), QStringLiteral("ok \uFFFD\uFFFD end"));
}

// The translations of the six families, in the order of transportFamilies.
QList<const MkCloudErrorTranslation *> transportFamilyTranslations()
{
    // Tests that use this list compare its size with the families first, which catches a missing
    // entry but not a swapped pair; a change of order has to be made in both lists.
    return {&mkOneDriveErrorTranslation(), &mkDropboxErrorTranslation(),
            &mkGoogleDriveErrorTranslation(), &mkBaiduPanErrorTranslation(),
            &mkS3ErrorTranslation(), &mkWebDavErrorTranslation()};
}

TEST(MkProviderHttpsTransportTest, EveryFamilySpeaksTlsOnlyToAServerItTrusts)
{
    MkLocalHttpServer server(MkLocalHttpServer::Scheme::https);
    server.route(QStringLiteral("/secure?code=C3"), MkLocalHttpServer::response(200, "sealed"));
    // The query value C3 is a marker that the error text is searched for further down.
    const QUrl url = server.url(QStringLiteral("/secure?code=C3"));
    const QMap<QString, QString> token {{QStringLiteral("Authorization"), QStringLiteral("Bearer T")}};
    const QList<const MkCloudErrorTranslation *> translations = transportFamilyTranslations();

    // Untrusted first, on a client of its own: nothing is ignored, the handshake fails, and the
    // translated failure is transient and quotes no query.
    const QList<TransportFamily> untrusted = transportFamilies(mkNewProviderHttpClient(), {});
    ASSERT_EQ(untrusted.size(), translations.size());
    for (qsizetype index = 0; index < untrusted.size(); ++index) {
        SCOPED_TRACE(untrusted.at(index).name.toStdString());
        const TransportFamilySend send = untrusted.at(index).send;
        // This lambda is no coroutine; it passes on the task that `send` returns. It holds its own
        // copy of `send`, whose captures must stay alive while that task runs.
        std::function<QCoro::Task<TransportFamilyReply>()> body = [send, url, token] {
            return send(url, QByteArrayLiteral("GET"), token, 1024, std::nullopt);
        };
        try {
            mkWaitFor(mkTranslateCloudErrors<TransportFamilyReply>(*translations.at(index), body));
            ADD_FAILURE() << "an untrusted certificate was accepted";
        } catch (const MkCloudProviderException &error) {
            EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::transient);
            // The connection failed before there was an HTTP reply, so there is no status to
            // report.
            EXPECT_FALSE(error.statusCode());
            EXPECT_FALSE(error.message().contains(QLatin1String("C3"))) << error.message().toStdString();
        }
    }
    // No request was recorded although handshakes failed, so the Authorization header did not
    // reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_GT(server.handshakeFailures(), 0);

    // The code does not mention this object again, but it has to stay in scope: the requests below
    // must succeed against the server that was refused above. The client for them is created after
    // it, so nothing is carried over from the failed handshakes.
    const MkLocalTlsTrust trust;
    for (const TransportFamily &family :
         transportFamilies(mkNewProviderHttpClient(), countingTransportRunner(std::make_shared<int>(0)))) {
        SCOPED_TRACE(family.name.toStdString());
        const TransportFamilyReply reply =
            mkWaitFor(family.send(url, QByteArrayLiteral("GET"), token, 1024, std::nullopt));
        EXPECT_EQ(reply.statusCode, 200);
        EXPECT_EQ(reply.bodyBytes, QByteArray("sealed"));
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests().last().path, QByteArray("/secure?code=C3"));
        EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer T"));
    }
    // One request per family is the whole total, which confirms again that the untrusted round
    // added none.
    EXPECT_EQ(server.requests().size(), untrusted.size());
}

TEST(MkProviderHttpsTransportTest, TlsRedirectsKeepTheCredentialOnItsHostAndNeverDowngrade)
{
    // The trust comes before the servers and the client, since this test is about redirects and
    // its handshakes have to succeed.
    const MkLocalTlsTrust trust;
    MkLocalHttpServer origin(MkLocalHttpServer::Scheme::https);
    MkLocalHttpServer elsewhere(MkLocalHttpServer::Scheme::https);
    // Without a scheme argument the server speaks plain http, which makes it the target for the
    // downgrade.
    MkLocalHttpServer plain;
    elsewhere.route(QStringLiteral("/target"), MkLocalHttpServer::response(200, "elsewhere"));
    plain.route(QStringLiteral("/plain"), MkLocalHttpServer::response(200, "plain"));
    const auto redirectTo = [](const QUrl &location) {
        return MkLocalHttpServer::response(302, QByteArray(),
                                           "Location: " + location.toEncoded() + "\r\n");
    };
    // Another host name on another port: the credential must not travel.
    origin.route(QStringLiteral("/cross"),
                 redirectTo(elsewhere.url(QStringLiteral("/target"), QStringLiteral("localhost"))));
    origin.route(QStringLiteral("/same"), redirectTo(origin.url(QStringLiteral("/here"))));
    origin.route(QStringLiteral("/here"), MkLocalHttpServer::response(200, "here"));
    origin.route(QStringLiteral("/down"), redirectTo(plain.url(QStringLiteral("/plain"))));
    const QMap<QString, QString> token {{QStringLiteral("Authorization"), QStringLiteral("Bearer T")}};

    for (const TransportFamily &family : transportFamilies(mkNewProviderHttpClient(), {})) {
        SCOPED_TRACE(family.name.toStdString());
        const auto fetch = [&](const QString &path) {
            return family.send(origin.url(path), QByteArrayLiteral("GET"), token, 1024, std::nullopt);
        };
        if (!family.followsRedirects) {
            // A family that does not follow redirects meets no downgrade: it returns the 302 with
            // the http address in Location and contacts nobody.
            const TransportFamilyReply down = mkWaitFor(fetch(QStringLiteral("/down")));
            EXPECT_EQ(down.statusCode, 302);
            EXPECT_EQ(down.headers.value(QStringLiteral("location")),
                      plain.url(QStringLiteral("/plain")).toString());
            continue;
        }
        const int elsewhereBefore = int(elsewhere.requests().size());
        EXPECT_EQ(mkWaitFor(fetch(QStringLiteral("/cross"))).bodyBytes, QByteArray("elsewhere"));
        ASSERT_EQ(elsewhere.requests().size(), elsewhereBefore + 1);
        EXPECT_FALSE(elsewhere.requests().last().hasHeader("Authorization"));
        EXPECT_EQ(mkWaitFor(fetch(QStringLiteral("/same"))).bodyBytes, QByteArray("here"));
        // The last request on `origin` is the one for /here, reached from /same without leaving
        // the origin, so the token is still on it.
        EXPECT_EQ(origin.requests().last().header("Authorization"), QByteArray("Bearer T"));
        EXPECT_EQ(transportFailureText(fetch(QStringLiteral("/down"))),
                  QStringLiteral("The cloud provider redirected from https to plain http."));
    }
    // Checked once after the loop, this covers every family: none of them sent anything over plain
    // http.
    EXPECT_EQ(plain.requestCount(), 0);
}

TEST(MkProviderHttpCoordinationTest, ARefusingRunnerSendsNothingAndItsFailurePassesTranslation)
{
    MkLocalHttpServer server;
    server.route(QStringLiteral("/x"), MkLocalHttpServer::response(200, "x"));
    // This runner throws without touching the request it is given, so a transport that still
    // reached the server would have gone around it.
    const MkCloudProviderRequestRunner refusing(
        [](MkCloudProviderRequestRunner::Request) -> QCoro::Task<void> {
            throw MkCloudProviderException(
                QStringLiteral("The cloud provider request budget is temporarily paused."),
                MkCloudProviderErrorKind::rateLimited, std::nullopt, std::nullopt, 12s);
            // Although it is not reached, this statement makes the lambda a coroutine. Without it
            // the exception would be thrown by the call itself instead of coming out when the task
            // is awaited.
            co_return;
        });
    const QList<TransportFamily> families =
        transportFamilies(mkNewProviderHttpClient(), refusing);
    const QList<const MkCloudErrorTranslation *> translations = transportFamilyTranslations();
    ASSERT_EQ(families.size(), translations.size());
    for (qsizetype index = 0; index < families.size(); ++index) {
        SCOPED_TRACE(families.at(index).name.toStdString());
        const TransportFamilySend send = families.at(index).send;
        const QUrl url = server.url(QStringLiteral("/x"));
        std::function<QCoro::Task<TransportFamilyReply>()> body = [send, url] {
            return send(url, QByteArrayLiteral("GET"), {}, 1024, std::nullopt);
        };
        try {
            mkWaitFor(mkTranslateCloudErrors<TransportFamilyReply>(*translations.at(index), body));
            ADD_FAILURE() << "the runner let the request through";
        } catch (const MkCloudProviderException &error) {
            // Message, kind and the wait of 12 s, compared as 12000 ms, must all come through,
            // because a caller needs them to pause for the right time.
            EXPECT_EQ(error.message(),
                      QStringLiteral("The cloud provider request budget is temporarily paused."));
            EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
            EXPECT_EQ(error.retryAfter(), std::optional<std::chrono::milliseconds>(12s));
            EXPECT_FALSE(error.statusCode());
            EXPECT_FALSE(error.code());
        }
    }
    // A count of zero shows that the refusal took effect before any connection carried a request.
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
