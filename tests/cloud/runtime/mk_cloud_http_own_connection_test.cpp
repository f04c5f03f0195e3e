#include "cloud/runtime/mk_cloud_http_own_connection.h"

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using State = MkCloudHttpResponseReader::State;

// What the reader failed with: "malformed", "too large", or empty.
std::string readerFailure(const MkCloudHttpResponseReader &reader)
{
    if (!reader.failure()) {
        return {};
    }
    try {
        std::rethrow_exception(reader.failure());
    } catch (const MkCloudProviderException &error) {
        return error.kind() == MkCloudProviderErrorKind::responseTooLarge ? "too large" : "other";
    } catch (const MkCloudHttpTransportException &error) {
        return error.networkError() == QNetworkReply::ProtocolFailure ? "malformed" : "transport";
    } catch (...) {
        return "other";
    }
}

TEST(MkCloudHttpResponseReaderTest, AnswersAreReadWholeHoweverTheyAreFramedOrSplit)
{
    const struct
    {
        const char *name;
        QByteArray raw;
        bool endsWithConnection;
        int status;
        QByteArray body;
        QString field;
        QString value;
    } rows[] = {
        {"declared length", "HTTP/1.1 201 Created\r\nContent-Length: 6\r\nETag: \"v1\"\r\n\r\nstored",
         false, 201, "stored", QStringLiteral("etag"), QStringLiteral("\"v1\"")},
        {"chunked with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\n"
         "X-Trailer: 1\r\n\r\n",
         false, 200, "Wikipedia", QStringLiteral("transfer-encoding"), QStringLiteral("Chunked")},
        {"interim answers skipped, repeated fields joined",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-P: 1\r\n\r\n"
         "HTTP/1.1 204 No Content\r\nX-A: 1\r\nX-A:  2 \r\n\r\n",
         false, 204, "", QStringLiteral("x-a"), QStringLiteral("1, 2")},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", false, 200, "ok",
         QStringLiteral("content-length"), QStringLiteral("2")},
        {"repeated lengths that agree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
         false, 200, "abc", QStringLiteral("content-length"), QStringLiteral("3, 3")},
        {"a status without reason", "HTTP/1.1 201\r\nContent-Length: 0\r\n\r\n", false, 201, "",
         QStringLiteral("content-length"), QStringLiteral("0")},
        {"a body to the end of the connection", "HTTP/1.1 207 Multi-Status\r\nDAV: 1\r\n\r\n<x/>",
         true, 207, "<x/>", QStringLiteral("dav"), QStringLiteral("1")},
        {"bytes after the answer ignored", "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 1\r\n\r\nxJUNK",
         false, 412, "x", QStringLiteral("content-length"), QStringLiteral("1")},
    };
    for (const auto &row : rows) {
        for (const bool byteByByte : {false, true}) {
            MkCloudHttpResponseReader reader(1000);
            if (byteByByte) {
                for (const char c : row.raw) {
                    reader.feed(&c, 1);
                }
            } else {
                reader.feed(row.raw);
            }
            EXPECT_EQ(reader.state(), row.endsWithConnection ? State::body : State::complete)
                << row.name << " " << byteByByte << " " << readerFailure(reader);
            if (row.endsWithConnection) {
                EXPECT_EQ(reader.finishAtEnd(), State::complete) << row.name;
            }
            MkCloudHttpResponseData response = reader.take();
            EXPECT_EQ(response.statusCode, row.status) << row.name;
            EXPECT_EQ(response.bodyBytes, row.body) << row.name << " " << byteByByte;
            EXPECT_EQ(response.headers.value(row.field), row.value) << row.name;
        }
    }
}

TEST(MkCloudHttpResponseReaderTest, MalformedOversizedOrCutAnswersFail)
{
    const QByteArray interims = QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(17);
    const struct
    {
        const char *name;
        QByteArray raw;
        std::string failure; // Empty: the answer stays incomplete at the end of the connection.
    } rows[] = {
        {"another protocol", "HTTP/2 200 OK\r\n\r\n", "malformed"},
        {"no HTTP at all", "ICY 200 OK\r\n\r\n", "malformed"},
        {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", "malformed"},
        {"a status below 100", "HTTP/1.1 099 Low\r\n\r\n", "malformed"},
        {"a folded field", "HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\n\r\n", "malformed"},
        {"a field without colon", "HTTP/1.1 200 OK\r\nBad field\r\n\r\n", "malformed"},
        {"a field name with a space", "HTTP/1.1 200 OK\r\nBad name: 1\r\n\r\n", "malformed"},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         "malformed"},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "malformed"},
        {"a length too long to hold", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
         "malformed"},
        {"an unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "malformed"},
        {"a chunk size that is no number",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "malformed"},
        {"a chunk size past any body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", "malformed"},
        {"a chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", "malformed"},
        {"a chunk line without end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(2000, '0'), "malformed"},
        {"a head past its limit",
         "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70'000, 'a') + "\r\n\r\n", "malformed"},
        {"a head past its limit without line end", "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70'000, 'a'),
         "malformed"},
        {"a switch of protocol", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", "malformed"},
        {"endless interim answers", interims, "malformed"},
        {"a declared body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", "too large"},
        {"a body to the end over the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1001, 'u'),
         "too large"},
        {"chunks over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + QByteArray(1000, 'c')
             + "\r\n1\r\nc\r\n0\r\n\r\n",
         "too large"},
        {"a body cut before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", ""},
        {"chunks cut before the last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         ""},
        {"a head cut", "HTTP/1.1 200 OK\r\nContent-Le", ""},
    };
    for (const auto &row : rows) {
        MkCloudHttpResponseReader reader(1000);
        reader.feed(row.raw);
        reader.finishAtEnd();
        EXPECT_EQ(readerFailure(reader), row.failure) << row.name;
        EXPECT_NE(reader.state(), State::complete) << row.name;
        EXPECT_EQ(reader.state() == State::failed, !row.failure.empty()) << row.name;
    }
}

TEST(MkCloudHttpOwnConnectionHeadTest, TheHeadNamesTheTargetHostAndLengthAndKeepsTheFramingItsOwn)
{
    const struct
    {
        const char *url;
        QByteArray start;
    } rows[] = {
        {"https://Example.com:443/dav/a%20b/50%25.md?x=1#frag",
         "PUT /dav/a%20b/50%25.md?x=1 HTTP/1.1\r\nHost: example.com\r\n"},
        {"https://example.com:8443/f", "PUT /f HTTP/1.1\r\nHost: example.com:8443\r\n"},
        {"http://127.0.0.1:8080/%C3%BC.md", "PUT /%C3%BC.md HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"},
        {"http://[::1]:81", "PUT / HTTP/1.1\r\nHost: [::1]:81\r\n"},
    };
    const QMap<QString, QString> headers {
        {QStringLiteral("Content-Type"), QStringLiteral("text/markdown")},
        {QStringLiteral("Host"), QStringLiteral("elsewhere.example")},
        {QStringLiteral("content-length"), QStringLiteral("1")},
        {QStringLiteral("Transfer-Encoding"), QStringLiteral("chunked")},
        {QStringLiteral("If-Match"), QStringLiteral("\"e1\"")},
    };
    for (const auto &row : rows) {
        const QByteArray head = MkCloudHttpOwnConnection::requestHead(
            QUrl(QString::fromLatin1(row.url)), headers, "PUT", 5);
        EXPECT_EQ(head,
                  row.start
                      + "Content-Length: 5\r\nConnection: close\r\nContent-Type: text/markdown\r\n"
                        "If-Match: \"e1\"\r\n\r\n")
            << row.url;
    }
}

TEST(MkCloudHttpOwnConnectionHeadTest, AFieldThatWouldChangeTheFramingIsRefusedWithoutItsValue)
{
    const QUrl uri(QStringLiteral("http://127.0.0.1:1/f"));
    const struct
    {
        const char *name;
        QMap<QString, QString> headers;
        QByteArray method;
    } rows[] = {
        {"a line break in a value",
         {{QStringLiteral("Authorization"), QStringLiteral("Basic c2VjcmV0\r\nX-Injected: 1")}}, "PUT"},
        {"a bare line feed", {{QStringLiteral("If-Match"), QStringLiteral("\"e\"\nX: 1")}}, "PUT"},
        {"a NUL", {{QStringLiteral("If-Match"), QString(QChar(0))}}, "PUT"},
        {"a space in a name", {{QStringLiteral("Bad Name"), QStringLiteral("1")}}, "PUT"},
        {"a colon in a name", {{QStringLiteral("X:Y"), QStringLiteral("1")}}, "PUT"},
        {"a method with a space", {}, "PUT /other"},
    };
    for (const auto &row : rows) {
        try {
            MkCloudHttpOwnConnection::requestHead(uri, row.headers, row.method, 1);
            ADD_FAILURE() << row.name << ": not refused";
        } catch (const MkArgumentException &error) {
            EXPECT_FALSE(error.message().contains(QStringLiteral("c2VjcmV0"))) << row.name;
        }
    }
}

MkCloudHttpDeadlinePolicy quickOwnConnection()
{
    MkCloudHttpDeadlinePolicy policy;
    policy.connectTimeout = 400ms;
    policy.uploadIdleTimeout = 400ms;
    policy.responseHeadersTimeout = 400ms;
    policy.responseIdleTimeout = 400ms;
    policy.responseTotalTimeout = 1500ms;
    policy.ownConnectionPutBytes = 1;
    return policy;
}

QByteArray patternedBody(qsizetype size)
{
    QByteArray body(size, '\0');
    for (qsizetype index = 0; index < body.size(); ++index) {
        body[index] = char(index % 251);
    }
    return body;
}

// What a failed exchange raised: its kind, message and duration.
struct OwnFailure
{
    std::string kind;
    QString message;
    std::chrono::milliseconds duration {0};
};

OwnFailure ownFailure(QCoro::Task<MkCloudHttpResponseData> task)
{
    try {
        mkWaitFor(std::move(task));
    } catch (const MkTimeoutException &error) {
        return {"timeout", error.message(), error.duration()};
    } catch (const MkCloudProviderException &error) {
        return {error.kind() == MkCloudProviderErrorKind::responseTooLarge ? "too large" : "other",
                error.message()};
    } catch (const MkCloudHttpTransportException &error) {
        return {"transport", error.message()};
    } catch (const MkArgumentException &error) {
        return {"argument", error.message()};
    }
    return {};
}

class MkCloudHttpOwnConnectionTest : public ::testing::Test
{
protected:
    QCoro::Task<MkCloudHttpResponseData> put(const QUrl &url, QByteArray body,
                                             QMap<QString, QString> headers = {},
                                             std::optional<bool> followRedirects = std::nullopt)
    {
        return m_policy.send(m_client, url, std::move(headers), 1000, QByteArrayLiteral("PUT"),
                             std::move(body), followRedirects);
    }
    QCoro::Task<MkCloudHttpResponseData> put(const QString &path, QByteArray body)
    {
        return put(m_server.url(path), std::move(body));
    }

    MkCloudHttpDeadlinePolicy m_policy = quickOwnConnection();
    QNetworkAccessManager m_client;
    MkLocalHttpServer m_server;
};

TEST_F(MkCloudHttpOwnConnectionTest, BodiesOfEverySizeArriveWholeWithTheirHeaders)
{
    m_server.route(QStringLiteral("/put"),
                   MkLocalHttpServer::response(201, "stored", "ETag: \"v2\"\r\nX-A: 1\r\nX-A: 2\r\n"));
    int sent = 0;
    for (const qsizetype size : {qsizetype(1), qsizetype(600'000), qsizetype(3 * 1024 * 1024 + 7)}) {
        const QByteArray body = patternedBody(size);
        const MkCloudHttpResponseData stored = mkWaitFor(
            put(m_server.url(QStringLiteral("/put")), body,
                {{QStringLiteral("Content-Type"), QStringLiteral("text/markdown")},
                 {QStringLiteral("Authorization"), QStringLiteral("Basic YWxpY2U6cHc=")}}));
        ++sent;
        EXPECT_EQ(stored.statusCode, 201) << size;
        EXPECT_EQ(stored.bodyBytes, QByteArray("stored")) << size;
        EXPECT_EQ(stored.headers.value(QStringLiteral("etag")), QStringLiteral("\"v2\""));
        EXPECT_EQ(stored.headers.value(QStringLiteral("x-a")), QStringLiteral("1, 2"));
        ASSERT_EQ(m_server.requests().size(), sent);
        const MkLocalHttpRequest &request = m_server.requests().last();
        EXPECT_EQ(request.method, QByteArray("PUT"));
        EXPECT_EQ(request.path, QByteArray("/put"));
        EXPECT_EQ(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_server.port()));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("text/markdown"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Basic YWxpY2U6cHc="));
        EXPECT_EQ(request.header("Accept-Encoding"), QByteArray("identity"));
        EXPECT_EQ(request.body.size(), size);
        EXPECT_TRUE(request.body == body) << size;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, OnlyPutBodiesFromTheThresholdOnGoOverTheirOwnConnection)
{
    m_server.route(QStringLiteral("/put"), MkLocalHttpServer::response(201, "stored"));
    m_policy.ownConnectionPutBytes = 1000;
    const struct
    {
        QByteArray method;
        qsizetype size;
        bool own;
    } rows[] = {
        {"PUT", 999, false},
        {"PUT", 1000, true},
        {"PUT", 5000, true},
        {"POST", 5000, false},
        {"PROPFIND", 5000, false},
    };
    for (const auto &row : rows) {
        const QByteArray body = patternedBody(row.size);
        const MkCloudHttpResponseData stored = mkWaitFor(m_policy.send(
            m_client, m_server.url(QStringLiteral("/put")), {}, 1000, row.method, body));
        EXPECT_EQ(stored.statusCode, 201);
        ASSERT_FALSE(m_server.requests().isEmpty());
        const MkLocalHttpRequest &request = m_server.requests().last();
        EXPECT_EQ(request.method, row.method);
        EXPECT_TRUE(request.body == body) << row.method.constData() << " " << row.size;
        // The client keeps its connection for the next request; the own one is closed.
        EXPECT_EQ(request.header("Connection").toLower() == "close", row.own)
            << row.method.constData() << " " << row.size;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, EveryStageThatStallsOrOverflowsRaisesTheClientPathsFailure)
{
    m_server.route(QStringLiteral("/declared"),
                   MkLocalHttpServer::response(200, QByteArray(1001, 'd')));
    m_server.route(QStringLiteral("/unsized"),
                   MkLocalHttpServer::unsizedResponse(200, QByteArray(5000, 'u')));
    m_server.routeTrickle(QStringLiteral("/idle"), MkLocalHttpServer::response(200, "abc"), 1500ms);
    m_server.routeTrickle(QStringLiteral("/slow"),
                          MkLocalHttpServer::response(200, QByteArray(200, 's')), 100ms);
    m_server.routeStopReading(QStringLiteral("/deaf"));
    const MkLocalUnreachablePort unreachable;
    const QString tooLarge = QStringLiteral("The cloud response exceeds the allowed size of 1000 bytes.");
    const QByteArray small("x");
    const struct
    {
        const char *name;
        std::function<QCoro::Task<MkCloudHttpResponseData>()> send;
        std::string kind;
        QString message;
        std::chrono::milliseconds duration;
    } rows[] = {
        {"no connection", [&] { return put(unreachable.url(QStringLiteral("/x")), small); },
         "timeout", QStringLiteral("The cloud connection timed out."), 400ms},
        {"a body not taken",
         [&] { return put(QStringLiteral("/deaf"), QByteArray(64 * 1024 * 1024, 'b')); }, "timeout",
         QStringLiteral("The cloud upload stopped transferring data."), 400ms},
        {"no headers", [&] { return put(QStringLiteral("/held"), small); }, "timeout",
         QStringLiteral("The cloud provider did not return response headers in time."), 400ms},
        {"declared too large", [&] { return put(QStringLiteral("/declared"), small); },
         "too large", tooLarge, 0ms},
        {"received too large", [&] { return put(QStringLiteral("/unsized"), small); },
         "too large", tooLarge, 0ms},
        {"a gap in the body", [&] { return put(QStringLiteral("/idle"), small); }, "timeout",
         QStringLiteral("The cloud response stopped transferring data."), 400ms},
        {"a body too slow in all", [&] { return put(QStringLiteral("/slow"), small); }, "timeout",
         QStringLiteral("The cloud response did not finish transferring in time."), 1500ms},
    };
    for (const auto &row : rows) {
        const OwnFailure failure = ownFailure(row.send());
        EXPECT_EQ(failure.kind, row.kind) << row.name << ": " << failure.message.toStdString();
        EXPECT_EQ(failure.message, row.message) << row.name;
        EXPECT_EQ(failure.duration, row.duration) << row.name;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, AConnectionResetOrCutIsATransportFailure)
{
    m_server.routeReset(QStringLiteral("/reset"));
    m_server.routeCut(QStringLiteral("/cut"), MkLocalHttpServer::response(200, QByteArray(800, 'c')),
                      300);
    m_server.routeCut(QStringLiteral("/head"), MkLocalHttpServer::response(200, "x"), 10);
    for (const char *path : {"/reset", "/cut", "/head"}) {
        const OwnFailure failure = ownFailure(put(QString::fromLatin1(path), QByteArray(70'000, 'r')));
        EXPECT_EQ(failure.kind, "transport") << path << ": " << failure.message.toStdString();
        EXPECT_FALSE(failure.message.isEmpty()) << path;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, ARedirectComesBackAsItIsOrIsFollowedWithTheBody)
{
    m_server.route(QStringLiteral("/moved"),
                   MkLocalHttpServer::response(307, QByteArray(), "Location: /here\r\n"));
    m_server.route(QStringLiteral("/here"), MkLocalHttpServer::response(201, "here"));
    const QByteArray body = patternedBody(300'000);

    const MkCloudHttpResponseData kept =
        mkWaitFor(put(m_server.url(QStringLiteral("/moved")), body, {}, false));
    EXPECT_EQ(kept.statusCode, 307);
    EXPECT_EQ(kept.headers.value(QStringLiteral("location")), QStringLiteral("/here"));
    EXPECT_EQ(m_server.requestCount(), 1);

    const MkCloudHttpResponseData followed =
        mkWaitFor(put(m_server.url(QStringLiteral("/moved")), body, {}, true));
    EXPECT_EQ(followed.statusCode, 201);
    ASSERT_EQ(m_server.requests().size(), 3);
    EXPECT_EQ(m_server.requests().last().path, QByteArray("/here"));
    EXPECT_TRUE(m_server.requests().last().body == body);
}

TEST_F(MkCloudHttpOwnConnectionTest, AnUnsafeHeaderIsRefusedBeforeAnyConnection)
{
    const OwnFailure failure = ownFailure(
        put(m_server.url(QStringLiteral("/put")), "x",
            {{QStringLiteral("If-Match"), QStringLiteral("\"e\"\r\nX-Injected: 1")}}));
    EXPECT_EQ(failure.kind, "argument");
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST(MkCloudHttpOwnConnectionTlsTest, TheServerCertificateIsVerifiedBeforeAnyByteIsSent)
{
    MkLocalHttpServer server(MkLocalHttpServer::Scheme::https);
    server.route(QStringLiteral("/put"), MkLocalHttpServer::response(201, "stored"));
    const MkCloudHttpDeadlinePolicy policy = quickOwnConnection();
    QNetworkAccessManager client;
    const QByteArray body = patternedBody(2 * 1024 * 1024 + 3);

    // Not trusted: the handshake fails and no request arrives.
    const OwnFailure untrusted = ownFailure(
        policy.send(client, server.url(QStringLiteral("/put")), {}, 1000, "PUT", body));
    EXPECT_EQ(untrusted.kind, "transport") << untrusted.message.toStdString();
    EXPECT_EQ(server.requestCount(), 0);

    {
        const MkLocalTlsTrust trust;
        const MkCloudHttpResponseData stored = mkWaitFor(
            policy.send(client, server.url(QStringLiteral("/put")), {}, 1000, "PUT", body));
        EXPECT_EQ(stored.statusCode, 201);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_TRUE(server.requests().at(0).body == body);
    }
}

} // namespace
