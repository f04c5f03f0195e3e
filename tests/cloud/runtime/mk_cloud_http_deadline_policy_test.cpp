/*
 * Checks the deadlines, size limits, redirects and failure types of cloud HTTP exchanges against a
 * local server. The fixture's policy has short deadlines, so a stalled stage fails within a second
 * or two. Each test registers routes on the server, sends through the policy with a Qt network
 * client, and looks at the response, at the failure, or at the requests the server received. The
 * upload device that hands out a body in pieces is also tested by itself, without a network.
 */
#include "cloud/runtime/mk_cloud_http_deadline_policy.h"

#include "cloud/runtime/mk_cloud_http_stage_routes.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// What a failed exchange raised, as the caller sees it.
struct HttpPolicyFailure
{
    enum class Kind
    {
        none,
        timeout,
        tooLarge,
        transport,
        other,
    };
    // Stays `none` when the exchange succeeds, so a row that expects a failure also notices that
    // there was none.
    Kind kind = Kind::none;
    QString message;
    std::chrono::milliseconds duration {0};
    std::optional<QString> code;
};

// Runs the exchange to its end and turns its exception into a value that a table row can be
// compared with. The response of a successful exchange is dropped. Failures other than timeouts
// keep a duration of zero.
HttpPolicyFailure httpPolicyFailure(QCoro::Task<MkCloudHttpResponseData> task)
{
    try {
        mkWaitFor(std::move(task));
    } catch (const MkTimeoutException &error) {
        return {HttpPolicyFailure::Kind::timeout, error.message(), error.duration(), std::nullopt};
    } catch (const MkCloudProviderException &error) {
        // One exception type covers several provider errors, so its kind decides: just the size
        // limit gets a kind of its own here.
        return {error.kind() == MkCloudProviderErrorKind::responseTooLarge
                    ? HttpPolicyFailure::Kind::tooLarge
                    : HttpPolicyFailure::Kind::other,
                error.message(), 0ms, error.code()};
    } catch (const MkCloudHttpTransportException &error) {
        return {HttpPolicyFailure::Kind::transport, error.message(), 0ms, std::nullopt};
    } catch (const std::exception &error) {
        // Comes last so that it cannot take a failure that one of the handlers above describes
        // better.
        return {HttpPolicyFailure::Kind::other, QString::fromUtf8(error.what()), 0ms, std::nullopt};
    }
    return {};
}

class MkCloudHttpDeadlinePolicyTest : public ::testing::Test
{
protected:
    // The default limit of 1000 bytes is the number that the size messages in the tests quote.
    // Leaving followRedirects unset passes no choice on, so the policy applies its own default.
    QCoro::Task<MkCloudHttpResponseData> get(const QString &path, qint64 maximum = 1000,
                                             QMap<QString, QString> headers = {},
                                             std::optional<bool> followRedirects = std::nullopt)
    {
        return m_policy.send(m_client, m_server.url(path), std::move(headers), maximum,
                             QByteArrayLiteral("GET"), std::nullopt, followRedirects);
    }

    // As the stage test shows, connecting, upload gaps, headers and response gaps each get 400 ms,
    // and a whole response 1500 ms. A test may replace this member before it sends.
    MkCloudHttpDeadlinePolicy m_policy = mkQuickCloudHttpDeadlines();
    QNetworkAccessManager m_client;
    MkLocalHttpServer m_server;
};

TEST_F(MkCloudHttpDeadlinePolicyTest, EveryStageThatStallsOrOverflowsRaisesItsOwnFailure)
{
    using Kind = HttpPolicyFailure::Kind;
    mkRouteStallingHttpStages(m_server);
    const MkLocalUnreachablePort unreachable;
    // Expected both for a response that declares too much and for one that just turns out too
    // long, so a caller cannot tell the two apart.
    const QString tooLarge = QStringLiteral("The cloud response exceeds the allowed size of 1000 bytes.");
    const struct
    {
        const char *name;
        // A function rather than a task, so an exchange starts when its row is reached and its
        // deadlines do not run while earlier rows are waited for.
        std::function<QCoro::Task<MkCloudHttpResponseData>()> send;
        Kind kind;
        QString message;
        std::chrono::milliseconds duration;
    } rows[] = {
        {"no connection",
         [&] {
             return m_policy.send(m_client, unreachable.url(QStringLiteral("/x")), {}, 1000,
                                  QByteArrayLiteral("GET"));
         },
         Kind::timeout, QStringLiteral("The cloud connection timed out."), 400ms},
        {"a body piece not taken",
         [&] {
             // The 64 MiB body is far more than socket buffers usually hold. A small one could be
             // taken up by them entirely, and the upload would seem finished although the server
             // reads nothing.
             return m_policy.send(m_client, m_server.url(QStringLiteral("/deaf")), {}, 1000,
                                  QByteArrayLiteral("PUT"), QByteArray(64 * 1024 * 1024, 'b'));
         },
         Kind::timeout, QStringLiteral("The cloud upload stopped transferring data."), 400ms},
        {"no headers", [&] { return get(QStringLiteral("/held")); }, Kind::timeout,
         QStringLiteral("The cloud provider did not return response headers in time."), 400ms},
        {"declared too large", [&] { return get(QStringLiteral("/declared")); }, Kind::tooLarge,
         tooLarge, 0ms},
        {"received too large", [&] { return get(QStringLiteral("/unsized")); }, Kind::tooLarge,
         tooLarge, 0ms},
        {"a gap in the body", [&] { return get(QStringLiteral("/idle")); }, Kind::timeout,
         QStringLiteral("The cloud response stopped transferring data."), 400ms},
        {"a body too slow in all", [&] { return get(QStringLiteral("/slow")); }, Kind::timeout,
         QStringLiteral("The cloud response did not finish transferring in time."), 1500ms},
    };
    for (const auto &row : rows) {
        const HttpPolicyFailure failure = httpPolicyFailure(row.send());
        EXPECT_EQ(failure.kind, row.kind) << row.name << ": " << failure.message.toStdString();
        EXPECT_EQ(failure.message, row.message) << row.name;
        // Several stages share the 400 ms, so the message is what tells them apart. The duration
        // sets off the 1500 ms limit on the whole transfer.
        EXPECT_EQ(failure.duration, row.duration) << row.name;
        // Callers can recognise an oversized response by this code, without reading the message.
        if (row.kind == Kind::tooLarge) {
            EXPECT_EQ(failure.code, QStringLiteral("response_too_large")) << row.name;
        }
    }
}

TEST_F(MkCloudHttpDeadlinePolicyTest, SocketFailuresAreRaisedAsTheClientReportedThem)
{
    m_server.routeReset(QStringLiteral("/reset"));
    // The response declares 800 body bytes and is broken off at 300, so the client can tell that
    // it is incomplete. Without a declared length, an early close could pass for the normal end of
    // the body.
    m_server.routeCut(QStringLiteral("/cut"), MkLocalHttpServer::response(200, QByteArray(800, 'c')),
                      300);
    for (const char *path : {"/reset", "/cut"}) {
        const HttpPolicyFailure failure = httpPolicyFailure(get(QString::fromLatin1(path)));
        EXPECT_EQ(failure.kind, HttpPolicyFailure::Kind::transport)
            << path << ": " << failure.message.toStdString();
        // The wording comes from the network client and can differ between platforms, so the test
        // asks just for some text.
        EXPECT_FALSE(failure.message.isEmpty()) << path;
    }
}

// The route exists and would answer, so a request that slipped through would end in FAIL instead
// of in some other error.
TEST_F(MkCloudHttpDeadlinePolicyTest, ANegativeLimitIsRefusedBeforeAnyRequest)
{
    m_server.route(QStringLiteral("/ok"), MkLocalHttpServer::response(200, "x"));
    try {
        // The exception is raised inside the task and reaches the test through the wait.
        mkWaitFor(get(QStringLiteral("/ok"), -1));
        FAIL() << "sent";
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid argument (maximumResponseBytes): The "
                                                  "maximum cloud response size cannot be "
                                                  "negative.: -1"));
    }
    EXPECT_EQ(m_server.requestCount(), 0);
}

// The limit is inclusive: 1000 bytes pass at a limit of 1000 and 1001 do not, with or without a
// declared length. A limit of 0 is valid too and admits just an empty body.
TEST_F(MkCloudHttpDeadlinePolicyTest, TheLimitAcceptsExactlyItsSizeDeclaredOrNot)
{
    m_server.route(QStringLiteral("/empty"), MkLocalHttpServer::response(200, QByteArray()));
    m_server.route(QStringLiteral("/one"), MkLocalHttpServer::response(200, "1"));
    m_server.route(QStringLiteral("/exact"), MkLocalHttpServer::response(200, QByteArray(1000, 'e')));
    m_server.route(QStringLiteral("/exact-unsized"),
                   MkLocalHttpServer::unsizedResponse(200, QByteArray(1000, 'f')));
    m_server.route(QStringLiteral("/over"), MkLocalHttpServer::response(200, QByteArray(1001, 'o')));
    m_server.route(QStringLiteral("/over-unsized"),
                   MkLocalHttpServer::unsizedResponse(200, QByteArray(1001, 'p')));
    const struct
    {
        const char *path;
        qint64 maximum;
        // No value means that the response must be refused. An empty byte array is a value, so the
        // first row expects success with an empty body.
        std::optional<QByteArray> body;
    } rows[] = {
        {"/empty", 0, QByteArray()},
        {"/one", 0, std::nullopt},
        {"/exact", 1000, QByteArray(1000, 'e')},
        {"/exact-unsized", 1000, QByteArray(1000, 'f')},
        {"/over", 1000, std::nullopt},
        {"/over-unsized", 1000, std::nullopt},
    };
    for (const auto &row : rows) {
        if (row.body) {
            const MkCloudHttpResponseData response =
                mkWaitFor(get(QString::fromLatin1(row.path), row.maximum));
            EXPECT_EQ(response.statusCode, 200) << row.path;
            EXPECT_EQ(response.bodyBytes, *row.body) << row.path;
        } else {
            const HttpPolicyFailure failure =
                httpPolicyFailure(get(QString::fromLatin1(row.path), row.maximum));
            EXPECT_EQ(failure.kind, HttpPolicyFailure::Kind::tooLarge) << row.path;
            EXPECT_EQ(failure.message,
                      QStringLiteral("The cloud response exceeds the allowed size of %1 bytes.")
                          .arg(row.maximum))
                << row.path;
        }
    }
}

TEST_F(MkCloudHttpDeadlinePolicyTest, ABodyOfManyReadBuffersArrivesWholeAndInOrder)
{
    // Many times the client's 1 MiB read buffer, with a length declared, so the body is read
    // into its reserved room piece after piece.
    constexpr qsizetype size = 9 * 1024 * 1024 + 17;
    // The step of 7 alone repeats every 256 bytes, and swapped 1 MiB pieces would look the same.
    // Adding one more every 4093 bytes breaks that: two neighbouring pieces first differ at offset
    // 3325, since 1 MiB is 256 times 4093 plus 768.
    const auto byteAt = [](qsizetype at) { return char((at * 7 + at / 4093) & 0xff); };
    {
        // Left unfilled because the loop below writes each byte.
        QByteArray body(size, Qt::Uninitialized);
        char *bytes = body.data();
        for (qsizetype at = 0; at < size; ++at) {
            bytes[at] = byteAt(at);
        }
        m_server.route(QStringLiteral("/large"), MkLocalHttpServer::response(200, body));
    }
    // A loaded machine must not fail a transfer this size on the short test deadlines.
    m_policy = MkCloudHttpDeadlinePolicy();
    // The limit equals the body size, so this is also an exact fit at a large size.
    const MkCloudHttpResponseData response = mkWaitFor(get(QStringLiteral("/large"), size));
    EXPECT_EQ(response.statusCode, 200);
    // Must be fatal: the loop below reads `size` bytes from the received data and would run past
    // the end of a shorter body.
    ASSERT_EQ(response.bodyBytes.size(), size);
    const char *received = response.bodyBytes.constData();
    // Keeps the position of the first difference, so a failure prints an index and not megabytes
    // of data.
    qsizetype firstWrong = -1;
    for (qsizetype at = 0; at < size && firstWrong < 0; ++at) {
        if (received[at] != byteAt(at)) {
            firstWrong = at;
        }
    }
    EXPECT_EQ(firstWrong, -1);
}

TEST_F(MkCloudHttpDeadlinePolicyTest, ATrickleWithGapsUnderTheIdleLimitEndsOnTheTotalLimit)
{
    // Gaps of 250 ms stay under the 400 ms idle limit; 40 bytes would take 10 s.
    m_server.routeTrickle(QStringLiteral("/trickle"),
                          MkLocalHttpServer::response(200, QByteArray(40, 't')), 250ms);
    const HttpPolicyFailure failure = httpPolicyFailure(get(QStringLiteral("/trickle")));
    EXPECT_EQ(failure.kind, HttpPolicyFailure::Kind::timeout);
    EXPECT_EQ(failure.message, QStringLiteral("The cloud response did not finish transferring in time."));
    // An idle failure would show 400 ms here, so this also proves that each arriving byte
    // restarted the idle limit but not the total one.
    EXPECT_EQ(failure.duration, 1500ms);

    // The same trickle within the total limit arrives whole.
    m_server.routeTrickle(QStringLiteral("/short"),
                          MkLocalHttpServer::response(200, QByteArray(3, 'k')), 250ms);
    EXPECT_EQ(mkWaitFor(get(QStringLiteral("/short"))).bodyBytes, QByteArray(3, 'k'));
}

// The device releases one piece at a time and waits until all of it is acknowledged as sent before
// it releases the next, so a stalled upload can be noticed piece by piece.
TEST(MkCloudHttpUploadDeviceTest, A600000ByteBodyIsHandedOutInThreePiecesEachAfterTheLastWasSent)
{
    QByteArray body(600'000, '\0');
    for (qsizetype index = 0; index < body.size(); ++index) {
        // 251 does not divide the piece size: the second piece starts with 100, not 0, so a piece
        // handed out twice or left out shows in the final comparison.
        body[index] = char(index % 251);
    }
    MkCloudHttpUploadDevice device(body, 262'144);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    int firstReads = 0;
    device.setFirstReadListener([&firstReads] { ++firstReads; });
    QByteArray read;
    // Reads until the device gives nothing more and returns the last result: 0 means that it waits
    // for an acknowledgement, -1 that the body has ended. The buffer is smaller than a piece, so a
    // full piece takes at least three reads.
    const auto drain = [&] {
        char buffer[100'000];
        qint64 count = 0;
        while ((count = device.read(buffer, sizeof buffer)) > 0) {
            read.append(buffer, count);
        }
        return count;
    };
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(read.size(), 262'144);
    // One call, although the piece took several reads.
    EXPECT_EQ(firstReads, 1);
    // Partly sent: nothing more is released.
    EXPECT_FALSE(device.acknowledge(200'000));
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(read.size(), 262'144);
    // The argument is the total sent so far, not the amount since the last call. At 262,144 the
    // first piece is fully sent and the result true says that another was released.
    EXPECT_TRUE(device.acknowledge(262'144));
    drain();
    EXPECT_EQ(read.size(), 524'288);
    EXPECT_TRUE(device.acknowledge(524'288));
    // The last piece holds 600,000 - 524,288 = 75,712 bytes. After it the device reports the end
    // instead of asking for a wait.
    EXPECT_EQ(drain(), -1);
    // Being read to the end is not enough: the device is complete once the last bytes are
    // acknowledged too. That call returns false because no piece is left to release.
    EXPECT_FALSE(device.isComplete());
    EXPECT_FALSE(device.acknowledge(600'000));
    EXPECT_TRUE(device.isComplete());
    EXPECT_EQ(device.releasedPieces(), (QList<qint64> {262'144, 262'144, 75'712}));
    EXPECT_EQ(read, body);
    EXPECT_EQ(firstReads, 1);
}

TEST_F(MkCloudHttpDeadlinePolicyTest, AnUploadArrivesWholeAndAnEmptyBodyDeclaresNoLength)
{
    m_server.route(QStringLiteral("/put"), MkLocalHttpServer::response(201, "stored"));
    QByteArray body(600'000, '\0');
    for (qsizetype index = 0; index < body.size(); ++index) {
        body[index] = char(index % 253);
    }
    // The limit of 1000 applies to the response, so it does not stop an upload of 600,000 bytes.
    const MkCloudHttpResponseData stored = mkWaitFor(
        m_policy.send(m_client, m_server.url(QStringLiteral("/put")),
                      {{QStringLiteral("Content-Type"), QStringLiteral("text/markdown")}}, 1000,
                      QByteArrayLiteral("PUT"), body));
    EXPECT_EQ(stored.statusCode, 201);
    EXPECT_EQ(stored.bodyBytes, QByteArray("stored"));
    // Fatal, because the checks below index into the list of requests.
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().at(0).method, QByteArray("PUT"));
    EXPECT_EQ(m_server.requests().at(0).header("Content-Type"), QByteArray("text/markdown"));
    EXPECT_EQ(m_server.requests().at(0).body, body);

    // An empty body is still a body: the request goes out with a Content-Length of 0, unlike a
    // call that passes no body at all.
    const MkCloudHttpResponseData empty =
        mkWaitFor(m_policy.send(m_client, m_server.url(QStringLiteral("/put")), {}, 1000,
                                QByteArrayLiteral("PUT"), QByteArray()));
    EXPECT_EQ(empty.statusCode, 201);
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(m_server.requests().at(1).header("Content-Length"), QByteArray("0"));
    EXPECT_TRUE(m_server.requests().at(1).body.isEmpty());
}

// An error status is a normal result here: a 404 comes back with its body and headers and raises
// nothing, so callers must check the status themselves.
TEST_F(MkCloudHttpDeadlinePolicyTest, StatusAndHeadersComeBackAsTheServerSentThem)
{
    m_server.route(QStringLiteral("/multi"),
                   MkLocalHttpServer::response(404, "missing",
                                               "X-A: 1\r\nX-A: 2\r\nETag: \"v1\"\r\n"));
    const MkCloudHttpResponseData response = mkWaitFor(get(QStringLiteral("/multi")));
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.bodyBytes, QByteArray("missing"));
    // Qt's client joins repeated fields as "1, 2" before anyone sees them; the comma and the
    // optional space are one list to every reader, and a space inside a value must stay.
    EXPECT_EQ(response.headers.value(QStringLiteral("x-a")), QStringLiteral("1, 2"));
    EXPECT_EQ(response.headers.value(QStringLiteral("etag")), QStringLiteral("\"v1\""));
    // Header names are stored in lower case and the lookup is case-sensitive, so callers have to
    // ask for the lower-case name.
    EXPECT_FALSE(response.headers.contains(QStringLiteral("X-A")));
    EXPECT_EQ(response.headers.value(QStringLiteral("content-length")), QStringLiteral("7"));
}

TEST_F(MkCloudHttpDeadlinePolicyTest, ACredentialNeverFollowsARedirectToAnotherOrigin)
{
    // A second server on the same machine has another port, which is enough to make it another
    // origin.
    MkLocalHttpServer other;
    other.route(QStringLiteral("/target"), MkLocalHttpServer::response(200, "there"));
    m_server.route(QStringLiteral("/moved"),
                   MkLocalHttpServer::response(
                       302, QByteArray(),
                       "Location: " + other.url(QStringLiteral("/target")).toEncoded() + "\r\n"));
    m_server.route(QStringLiteral("/local"),
                   MkLocalHttpServer::response(302, QByteArray(), "Location: /here\r\n"));
    m_server.route(QStringLiteral("/here"), MkLocalHttpServer::response(200, "here"));
    const QMap<QString, QString> token {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret")}};

    // Another port is another origin: the hop is followed, the credential stays behind.
    for (const std::optional<bool> follow : {std::optional<bool>(true), std::optional<bool>()}) {
        const MkCloudHttpResponseData followed =
            mkWaitFor(get(QStringLiteral("/moved"), 1000, token, follow));
        EXPECT_EQ(followed.bodyBytes, QByteArray("there"));
        // Fatal, because last() must not be called on an empty list.
        ASSERT_FALSE(other.requests().isEmpty());
        EXPECT_FALSE(other.requests().last().hasHeader("Authorization"));
    }
    // Within the origin the credential goes along.
    const MkCloudHttpResponseData local = mkWaitFor(get(QStringLiteral("/local"), 1000, token, true));
    EXPECT_EQ(local.bodyBytes, QByteArray("here"));
    // The last request is the one to /here, so this checks the hop itself and not the first
    // request, which carried the header anyway.
    EXPECT_EQ(m_server.requests().last().header("Authorization"), QByteArray("Bearer secret"));

    // Switched off, none is followed.
    const int before = other.requestCount();
    // The caller gets the redirect response itself and can decide what to do with it.
    EXPECT_EQ(mkWaitFor(get(QStringLiteral("/moved"), 1000, {}, false)).statusCode, 302);
    EXPECT_EQ(mkWaitFor(get(QStringLiteral("/local"), 1000, token, false)).statusCode, 302);
    EXPECT_EQ(other.requestCount(), before);
}

// The fixture shortens the deadlines, so a change to the values used outside the tests would go
// unnoticed by the stage tests. Anyone who changes one on purpose must change it here as well.
TEST(MkCloudHttpDeadlinePolicyValuesTest, TheStandardInstanceHoldsTheProductionDeadlines)
{
    const MkCloudHttpDeadlinePolicy &policy = MkCloudHttpDeadlinePolicy::standard();
    EXPECT_EQ(policy.connectTimeout, 30s);
    EXPECT_EQ(policy.uploadIdleTimeout, 120s);
    EXPECT_EQ(policy.responseHeadersTimeout, 120s);
    EXPECT_EQ(policy.responseIdleTimeout, 120s);
    EXPECT_EQ(policy.responseTotalTimeout, 900s);
    EXPECT_EQ(policy.uploadChunkBytes, 262'144);
    EXPECT_EQ(policy.ownConnectionPutBytes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(policy.continueTimeout, 1s);
}

} // namespace
