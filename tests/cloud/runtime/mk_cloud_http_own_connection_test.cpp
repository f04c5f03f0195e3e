/*
 * Exercises uploads that travel over a connection of their own instead of the shared network
 * client. The head tests call requestHead directly and compare its bytes; the others go through
 * the deadline policy's send, wait for the task and then look both at the returned response or
 * raised failure and at what a local server recorded. Scripted routes supply stalls, cuts and
 * redirects, while a small raw socket server gives full control over the timing of interim
 * answers. The helpers turn exceptions into plain values so that tables of cases can compare them.
 */
#include "cloud/runtime/mk_cloud_http_own_connection.h"

#include "cloud/runtime/mk_cloud_http_stage_routes.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(MkCloudHttpOwnConnectionHeadTest, TheHeadNamesTheTargetHostAndLengthAndKeepsTheFramingItsOwn)
{
    // Each row gives the URL and the first two lines it must produce. In the first, the host is
    // lowered, port 443 is left out because it is the https default, the fragment is dropped, and
    // the escapes %20 and %25 stay exactly as written. A URL without a path, as in the last row,
    // asks for "/", and an IPv6 host keeps its brackets.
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
    // Host, content-length and Transfer-Encoding collide with fields the connection sets itself,
    // so none of these values may show up in the head; the lower-case spelling makes sure names
    // are matched without regard to case. The other two pass through, in the key order of the map.
    const QMap<QString, QString> headers {
        {QStringLiteral("Content-Type"), QStringLiteral("text/markdown")},
        {QStringLiteral("Host"), QStringLiteral("elsewhere.example")},
        {QStringLiteral("content-length"), QStringLiteral("1")},
        {QStringLiteral("Transfer-Encoding"), QStringLiteral("chunked")},
        {QStringLiteral("If-Match"), QStringLiteral("\"e1\"")},
    };
    for (const auto &row : rows) {
        const QByteArray head = MkCloudHttpOwnConnection::requestHead(
            QUrl(QString::fromLatin1(row.url)), headers, "PUT", 5, false);
        // The whole head is compared, so a leaked "Content-Length: 1", a second Host or a field in
        // another place fails too. The length is the 5 passed in, and the last argument being
        // false means that no Expect field appears.
        EXPECT_EQ(head,
                  row.start
                      + "Content-Length: 5\r\nConnection: close\r\nContent-Type: text/markdown\r\n"
                        "If-Match: \"e1\"\r\n\r\n")
            << row.url;
    }
    // With the last argument true, Expect is added after the connection's own fields, and the
    // empty line still ends the head even though the caller gave no headers.
    EXPECT_TRUE(MkCloudHttpOwnConnection::requestHead(QUrl(QStringLiteral("http://h/f")), {}, "PUT",
                                                      5, true)
                    .endsWith("Connection: close\r\nExpect: 100-continue\r\n\r\n"));
}

TEST(MkCloudHttpOwnConnectionHeadTest, AFieldThatWouldChangeTheFramingIsRefusedWithoutItsValue)
{
    const QUrl uri(QStringLiteral("http://127.0.0.1:1/f"));
    // Each row would alter the structure of the head if written as it is: a line break ends the
    // field and begins another, a colon moves the end of the name, and "PUT /other" puts a second
    // target into the request line.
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
            // The result is dropped because only the exception counts; the next line is reached
            // just when nothing was thrown. An exception of another type leaves the loop and fails
            // the test.
            MkCloudHttpOwnConnection::requestHead(uri, row.headers, row.method, 1, true);
            ADD_FAILURE() << row.name << ": not refused";
        } catch (const MkArgumentException &error) {
            // Only the first row contains this text, so it is the one that proves a credential
            // does not leak into the error message. The text would otherwise travel wherever the
            // message is shown or logged.
            EXPECT_FALSE(error.message().contains(QStringLiteral("c2VjcmV0"))) << row.name;
        }
    }
}

// Starts from the shared short deadlines and lowers the size threshold to one byte, so that even
// the body "x" takes the own connection. Tests that need another threshold or wait change their
// copy afterwards.
MkCloudHttpDeadlinePolicy quickOwnConnection()
{
    MkCloudHttpDeadlinePolicy policy = mkQuickCloudHttpDeadlines();
    policy.ownConnectionPutBytes = 1;
    // The test server never sends "100 Continue".
    policy.continueTimeout = 50ms;
    return policy;
}

QByteArray patternedBody(qsizetype size)
{
    // The values run from 0 to 250 and start again at index 251. As 251 is prime, the pattern does
    // not line up with buffer sizes that are powers of two: a lost or doubled block of 4096 bytes
    // shifts it by 80, so the comparison notices.
    QByteArray body(size, '\0');
    for (qsizetype index = 0; index < body.size(); ++index) {
        body[index] = char(index % 251);
    }
    return body;
}

// What a failed exchange raised: its kind, message and duration.
struct OwnFailure
{
    // Stays empty when the exchange succeeded, which makes an unexpected success differ from each
    // expected kind.
    std::string kind;
    QString message;
    // Filled only for timeouts; the other kinds leave it at zero, which is what the table of
    // stalls expects for oversized responses.
    std::chrono::milliseconds duration {0};
};

// Waits for the task to end and maps the exception it raises to a short kind. An exception type
// that is not caught here goes on to the test and fails it there, so a new kind of failure needs
// its own branch.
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

// The test framework builds a new fixture for each test, so routes, recorded requests and changes
// to the policy do not carry over from one test to the next.
class MkCloudHttpOwnConnectionTest : public ::testing::Test
{
protected:
    // The 1000 is the largest response body allowed, in bytes, and the oversized cases rely on it.
    // Leaving followRedirects unset passes no choice on to the policy.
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
    // The repeated X-A field has to come back as one value, "1,2", and the fields are looked up by
    // lower-case names although the server writes them in mixed case.
    m_server.route(QStringLiteral("/put"),
                   MkLocalHttpServer::response(201, "stored", "ETag: \"v2\"\r\nX-A: 1\r\nX-A: 2\r\n"));
    // The server keeps its requests over all rounds, so comparing their number with this counter
    // shows that each upload arrived exactly once and was not silently repeated.
    int sent = 0;
    // The sizes range from a single byte to just over 3 MiB; the odd 7 bytes leave a remainder
    // after any division into blocks of a power of two from 8 bytes up.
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
        EXPECT_EQ(stored.headers.value(QStringLiteral("x-a")), QStringLiteral("1,2"));
        // Must stop the test on a mismatch, since last() below needs a list that is not empty.
        ASSERT_EQ(m_server.requests().size(), sent);
        const MkLocalHttpRequest &request = m_server.requests().last();
        EXPECT_EQ(request.method, QByteArray("PUT"));
        EXPECT_EQ(request.path, QByteArray("/put"));
        EXPECT_EQ(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_server.port()));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("text/markdown"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Basic YWxpY2U6cHc="));
        // The test passes no such header, so the sending side has to add it. It asks for a
        // response body without compression.
        EXPECT_EQ(request.header("Accept-Encoding"), QByteArray("identity"));
        EXPECT_EQ(request.body.size(), size);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of body; the size
        // is checked separately above for a readable hint.
        EXPECT_TRUE(request.body == body) << size;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, OnlyPutBodiesFromTheThresholdOnGoOverTheirOwnConnection)
{
    m_server.route(QStringLiteral("/put"), MkLocalHttpServer::response(201, "stored"));
    // The threshold is inclusive: a PUT of 999 bytes stays with the client and one of 1000 gets
    // its own connection. Other methods stay with the client even at 5000 bytes.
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
    // Registers the routes behind the paths used in the table; the test itself adds none.
    mkRouteStallingHttpStages(m_server);
    // The lambdas in the table capture this by reference, so it has to live until the last row has
    // run.
    const MkLocalUnreachablePort unreachable;
    const QString tooLarge = QStringLiteral("The cloud response exceeds the allowed size of 1000 bytes.");
    const QByteArray small("x");
    // Each row holds a function rather than a task, because a QCoro task starts running as soon as
    // it is created; tasks stored here would all stall at the same time. The 64 MiB body has to be
    // larger than what the socket buffers on both sides can take in, otherwise the upload would
    // finish and the failure would be the missing headers instead.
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
        // The comparison is exact, so the exception has to carry the configured limit, such as
        // 400ms, and not the time that was measured.
        EXPECT_EQ(failure.duration, row.duration) << row.name;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, AConnectionResetOrCutIsATransportFailure)
{
    m_server.routeReset(QStringLiteral("/reset"));
    // The cut at 300 falls inside the 800-byte body, while the cut at 10 below ends the answer
    // within the status line, after "HTTP/1.1 2". Neither may pass for a complete response.
    m_server.routeCut(QStringLiteral("/cut"), MkLocalHttpServer::response(200, QByteArray(800, 'c')),
                      300);
    m_server.routeCut(QStringLiteral("/head"), MkLocalHttpServer::response(200, "x"), 10);
    for (const char *path : {"/reset", "/cut", "/head"}) {
        const OwnFailure failure = ownFailure(put(QString::fromLatin1(path), QByteArray(70'000, 'r')));
        EXPECT_EQ(failure.kind, "transport") << path << ": " << failure.message.toStdString();
        // Only the presence of a message is checked, since its wording can depend on the
        // platform's socket errors.
        EXPECT_FALSE(failure.message.isEmpty()) << path;
    }
}

TEST_F(MkCloudHttpOwnConnectionTest, ARedirectComesBackAsItIsOrIsFollowedWithTheBody)
{
    // 307 requires the same method and body on the new target, and the relative Location has to be
    // resolved against the request URL.
    m_server.route(QStringLiteral("/moved"),
                   MkLocalHttpServer::response(307, QByteArray(), "Location: /here\r\n"));
    m_server.route(QStringLiteral("/here"), MkLocalHttpServer::response(201, "here"));
    const QByteArray body = patternedBody(300'000);

    // With following switched off, the redirect itself is the result and the server sees a single
    // request.
    const MkCloudHttpResponseData kept =
        mkWaitFor(put(m_server.url(QStringLiteral("/moved")), body, {}, false));
    EXPECT_EQ(kept.statusCode, 307);
    EXPECT_EQ(kept.headers.value(QStringLiteral("location")), QStringLiteral("/here"));
    EXPECT_EQ(m_server.requestCount(), 1);

    const MkCloudHttpResponseData followed =
        mkWaitFor(put(m_server.url(QStringLiteral("/moved")), body, {}, true));
    EXPECT_EQ(followed.statusCode, 201);
    // One request from the first upload plus two from this one, to /moved and then /here. The body
    // has to be sent again in full for the second.
    ASSERT_EQ(m_server.requests().size(), 3);
    EXPECT_EQ(m_server.requests().last().path, QByteArray("/here"));
    EXPECT_TRUE(m_server.requests().last().body == body);
}

TEST_F(MkCloudHttpOwnConnectionTest, AnUnsafeHeaderIsRefusedBeforeAnyConnection)
{
    // No route is registered, because the refusal has to come before anything reaches the server.
    const OwnFailure failure = ownFailure(
        put(m_server.url(QStringLiteral("/put")), "x",
            {{QStringLiteral("If-Match"), QStringLiteral("\"e\"\r\nX-Injected: 1")}}));
    EXPECT_EQ(failure.kind, "argument");
    EXPECT_EQ(m_server.requestCount(), 0);
}

// Answers each connection from what has arrived on it so far: `answer` gets the bytes and the
// connection's number and returns what to write, empty for nothing yet; a final answer (no 1xx)
// closes the connection.
class MkRawHttpServer
{
public:
    explicit MkRawHttpServer(std::function<QByteArray(const QByteArray &, int)> answer)
        : m_answer(std::move(answer))
    {
        // Port 0 lets the system pick a free port, which url() reads back, so tests running side
        // by side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Taken before the append, so the number is also the index of this connection's
                // entry: 0 for the first, 1 for the second.
                const int connection = int(m_received.size());
                m_received.append(QByteArray());
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
                    // TCP may deliver a request in any pieces, so the bytes are collected and the
                    // answer function sees everything so far each time. It is looked up by index
                    // because a later append can move the list's entries.
                    m_received[connection] += socket->readAll();
                    const QByteArray reply = m_answer(m_received[connection], connection);
                    if (reply.isEmpty()) {
                        return;
                    }
                    socket->write(reply);
                    // Matches the 1xx statuses, after which the client still has to send its body.
                    // For a final answer, disconnectFromHost first lets the pending bytes go out
                    // and then closes.
                    if (!reply.startsWith("HTTP/1.1 1")) {
                        socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(m_server.serverPort()));
    }
    // What arrived on each connection, in order.
    const QList<QByteArray> &received() const { return m_received; }

private:
    std::function<QByteArray(const QByteArray &, int)> m_answer;
    QTcpServer m_server;
    QList<QByteArray> m_received;
};

// Returns -1 while the head is still incomplete and 0 when it has ended with no body byte yet. The
// 4 is the length of the empty line's marker, so "\r\n\r\nabc" after the last field gives 3.
qsizetype bodyBytesOf(const QByteArray &received)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    return end < 0 ? -1 : received.size() - end - 4;
}

TEST(MkCloudHttpOwnConnectionContinueTest, TheBodyWaitsForTheServersConsentAndARefusalComesBackWhole)
{
    MkCloudHttpDeadlinePolicy policy = quickOwnConnection();
    // Long enough that only the server's answer can start the body here.
    policy.continueTimeout = 600s;
    QNetworkAccessManager client;
    const QByteArray body = patternedBody(4 * 1024 * 1024);

    // Refused on the head: the answer arrives whole and no byte of the body was sent.
    MkRawHttpServer refusing([](const QByteArray &received, int) -> QByteArray {
        // Answers as soon as the head is complete, without waiting for a body.
        return bodyBytesOf(received) < 0
                   ? QByteArray()
                   : "HTTP/1.1 401 Unauthorized\r\nContent-Length: 4\r\n\r\nnope";
    });
    const MkCloudHttpResponseData refused =
        mkWaitFor(policy.send(client, refusing.url(), {}, 1000, "PUT", body));
    EXPECT_EQ(refused.statusCode, 401);
    EXPECT_EQ(refused.bodyBytes, QByteArray("nope"));
    ASSERT_EQ(refusing.received().size(), 1);
    EXPECT_TRUE(refusing.received().at(0).contains("\r\nExpect: 100-continue\r\n"));
    // Zero rather than -1: the head arrived whole and nothing followed it.
    EXPECT_EQ(bodyBytesOf(refusing.received().at(0)), 0);

    // "100 Continue" starts the body.
    MkRawHttpServer continuing([&body](const QByteArray &received, int) -> QByteArray {
        const qsizetype arrived = bodyBytesOf(received);
        // True only before the first body byte, so the interim answer is not repeated while the
        // body comes in. After that the function stays silent until the full size has arrived.
        if (arrived == 0) {
            return "HTTP/1.1 100 Continue\r\n\r\n";
        }
        return arrived == body.size() ? "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"
                                      : QByteArray();
    });
    const MkCloudHttpResponseData stored =
        mkWaitFor(policy.send(client, continuing.url(), {}, 1000, "PUT", body));
    EXPECT_EQ(stored.statusCode, 201);
    ASSERT_EQ(continuing.received().size(), 1);
    EXPECT_TRUE(continuing.received().at(0).endsWith(body));

    // A server that will not be asked gets the plain request once more.
    MkRawHttpServer unasked([&body](const QByteArray &received, int connection) -> QByteArray {
        const qsizetype arrived = bodyBytesOf(received);
        // Only the first connection is turned down. The second must send its body without being
        // asked, since this server never answers it with 100 and the wait of 600 seconds would
        // hold the test up.
        if (connection == 0 && arrived >= 0) {
            return "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n\r\n";
        }
        return arrived == body.size() ? "HTTP/1.1 204 No Content\r\n\r\n" : QByteArray();
    });
    const MkCloudHttpResponseData plain =
        mkWaitFor(policy.send(client, unasked.url(), {}, 1000, "PUT", body));
    EXPECT_EQ(plain.statusCode, 204);
    // The 417 closes its connection, so the repeated request has to open a new one, whose head no
    // longer contains Expect.
    ASSERT_EQ(unasked.received().size(), 2);
    EXPECT_FALSE(unasked.received().at(1).contains("Expect:"));
    EXPECT_TRUE(unasked.received().at(1).endsWith(body));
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
        // Limited to this block, so the certificate counts as trusted only for the upload inside
        // it.
        const MkLocalTlsTrust trust;
        const MkCloudHttpResponseData stored = mkWaitFor(
            policy.send(client, server.url(QStringLiteral("/put")), {}, 1000, "PUT", body));
        EXPECT_EQ(stored.statusCode, 201);
        // A single request in total also confirms that the failed handshake left none behind.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_TRUE(server.requests().at(0).body == body);
    }
}

} // namespace
