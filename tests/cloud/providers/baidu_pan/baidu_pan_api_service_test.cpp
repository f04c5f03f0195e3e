/*
 * Runs the service against a local fake that keeps the requests it receives, so the tests can
 * compare raw queries, headers and request counts as well as results. The fake and the expected
 * times share one manual clock. Where a test needs a reply the fake would not give, it sets
 * `hook`, which answers in the fake's place unless it returns nullopt and stays in force until
 * replaced. Failures are caught as exceptions and compared by message, code and status.
 */
#include "baidu_pan_fake.h"
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "foundation/mk_async.h"
#include "support/mk_qt_message_capture.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

// The Baidu Pan service's paths, sign-in, reply checks, listings and downloads, against the
// loopback Baidu Pan fake over TLS.

namespace {

// The fixed moment from which the expected expiry and modification times are worked out.
MkDateTime baiduServiceTestStart()
{
    return *MkDateTime::utc(2025, 3, 1, 9);
}

// Fixes the exception type, so that a test can read message, code and status straight from the
// result.
BaiduPanApiException baiduServiceFailure(const std::function<void()> &call)
{
    return baiduPanFailureOf<BaiduPanApiException>(call);
}

class BaiduPanApiServiceTest : public testing::Test
{
protected:
    // The application folder is added up front, because a new fake starts without it; the test for
    // creating that folder builds its own fake for this reason.
    BaiduPanApiServiceTest() : m_clock(baiduServiceTestStart()), m_fake(m_clock)
    {
        m_fake.addFolder(m_fake.appRoot());
    }

    QString app(const QString &rest = QString()) const { return m_fake.appRoot() + rest; }

    // The order of these three matters: the fake is built from the clock, and the service from the
    // fake.
    MkManualClock m_clock;
    BaiduPanFake m_fake;
    std::shared_ptr<const BaiduPanApiService> m_service = m_fake.service();
};

TEST(BaiduPanPathsTest, PathsAreNormalisedAndConfinedToTheApplicationFolder)
{
    // Backslashes become slashes, the parts are trimmed and empty parts are dropped. The daily
    // folder therefore loses the blanks around its name, and a path of nothing but blanks and
    // slashes becomes the root.
    EXPECT_EQ(mkNormalizeBaiduPath(QStringLiteral(" \\apps\\Notes\\ daily /x.md ")),
              QStringLiteral("/apps/Notes/daily/x.md"));
    EXPECT_EQ(mkNormalizeBaiduPath(QStringLiteral(" // ")), QStringLiteral("/"));
    EXPECT_EQ(mkBaiduParentPath(QStringLiteral("/apps/a.md")), QStringLiteral("/apps"));
    // The parent of a top-level folder is the root itself and not an empty string.
    EXPECT_EQ(mkBaiduParentPath(QStringLiteral("/apps")), QStringLiteral("/"));
    EXPECT_EQ(mkBaiduPathName(QStringLiteral("/apps/ b.md ")), QStringLiteral("b.md"));

    const BaiduPanApiService service(QStringLiteral("Mnemark"), QStringLiteral("id"),
                                     QStringLiteral("secret"));
    EXPECT_EQ(service.appRootPath(), QStringLiteral("/apps/Mnemark"));
    EXPECT_EQ(service.requireAppPath(QStringLiteral(" \\apps\\Mnemark\\ a.md ")),
              QStringLiteral("/apps/Mnemark/a.md"));
    EXPECT_EQ(service.requireAppPath(QStringLiteral("/apps/Mnemark")), QStringLiteral("/apps/Mnemark"));
    // Matching the first characters would not be enough, as /apps/Mnemarkx/a.md also begins with
    // the folder's path. Dot parts are refused rather than resolved, even in /apps/Mnemark/./a,
    // which would stay inside. The last two show that blanks around the dots or backslashes
    // between them do not hide them.
    for (const char *outside : {"/apps/Mnemarkx/a.md", "/apps", "/", "/apps/Mnemark/../x",
                                "/apps/Mnemark/./a", "/apps/Mnemark/ .. /x", "\\apps\\Mnemark\\..\\.."}) {
        const BaiduPanApiException error =
            baiduServiceFailure([&] { service.requireAppPath(QString::fromUtf8(outside)); });
        EXPECT_EQ(error.message(), QStringLiteral("The Baidu Pan path is outside this application folder."))
            << outside;
        EXPECT_EQ(error.code(), QStringLiteral("31064")) << outside;
        // No status is set, since the service raises this error itself and no reply exists.
        EXPECT_FALSE(error.statusCode()) << outside;
    }
}

TEST_F(BaiduPanApiServiceTest, APathOutsideTheFolderFailsEveryOperationBeforeAnyRequest)
{
    // This path starts with the application folder, so a plain prefix check would let it through;
    // the two dots are what must be noticed.
    const QString outside = QStringLiteral("/apps/Mnemark/../Other/a.md");
    const BaiduPanSession session = BaiduPanFake::session();
    // Copying is tried with the outside path as source and as target, because the two arguments
    // need separate checks. Where two paths are passed, the other one is valid, so it cannot be
    // the cause of the failure.
    const QList<std::pair<const char *, std::function<void()>>> calls = {
        {"list", [&] { mkWaitFor(m_service->listChildren(session, outside)); }},
        {"descendants", [&] { mkWaitFor(m_service->listDescendants(session, outside)); }},
        {"load", [&] { mkWaitFor(m_service->loadItem(session, outside)); }},
        {"copy to", [&] { mkWaitFor(m_service->copyItem(session, outside, app("/a.md"))); }},
        {"copy from", [&] { mkWaitFor(m_service->copyItem(session, app("/a.md"), outside)); }},
        {"move", [&] { mkWaitFor(m_service->moveItem(session, app("/a.md"), outside)); }},
        {"delete", [&] { mkWaitFor(m_service->deleteItem(session, outside)); }},
        {"folder", [&] { mkWaitFor(m_service->createFolder(session, outside)); }},
        {"upload", [&] { mkWaitFor(m_service->uploadFile(session, "x", false, outside)); }},
        {"download", [&] { mkWaitFor(m_service->downloadFile(session, outside, 10)); }},
    };
    for (const auto &[name, call] : calls) {
        EXPECT_EQ(baiduServiceFailure(call).code(), QStringLiteral("31064")) << name;
    }
    // An operation that checked its path after a first listing would leave a request here.
    EXPECT_TRUE(m_fake.requests().isEmpty());
}

TEST(BaiduPanSignInTest, SignInNeedsTheClientIdTheSecretAndTheFolder)
{
    const QString configured = QStringLiteral("x");
    // Each row leaves out one of the three values. The id is a single blank, which has to count as
    // missing just as an empty string does.
    for (const auto &[folder, id, secret] :
         QList<std::tuple<QString, QString, QString>> {{QString(), configured, configured},
                                                       {configured, QStringLiteral(" "), configured},
                                                       {configured, configured, QString()}}) {
        const BaiduPanApiService service(folder, id, secret);
        EXPECT_FALSE(service.isConfigured());
        // createAuthorizationRequest() has to refuse by itself, so a caller that did not ask
        // isConfigured() still gets no half-filled sign-in address.
        EXPECT_EQ(baiduServiceFailure([&] {
                      service.createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
                  }).message(),
                  QStringLiteral("Baidu Pan support is not configured for this build."));
    }
    // The repository's build leaves the id and the secret empty.
    const BaiduPanApiService repository(QStringLiteral("Mnemark"),
                                        MkCloudProviderBuildSettings::build().baiduPanClientId,
                                        MkCloudProviderBuildSettings::build().baiduPanClientSecret);
    EXPECT_FALSE(repository.isConfigured());
}

TEST_F(BaiduPanApiServiceTest, TheAuthorizationAddressHoldsItsSixParametersInOrderWithoutPkce)
{
    const BaiduPanAuthorizationRequest request =
        m_service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
    EXPECT_EQ(request.state.size(), 32);
    // Comparing the fully encoded query fixes both order and encoding: the colons and slashes of
    // the redirect address become %3A and %2F, and the comma in the scope becomes %2C. A PKCE
    // parameter would show up here as an extra one.
    EXPECT_EQ(request.authorizationUri.query(QUrl::FullyEncoded),
              QStringLiteral("response_type=code&client_id=app-key-1"
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&scope=basic%2Cnetdisk"
                             "&display=popup&state=")
                  + request.state);
    EXPECT_EQ(request.authorizationUri.path(), QStringLiteral("/oauth/2.0/authorize"));
    // The same redirect address must give a new state on each request, since the state is what
    // ties a callback to the request it answers.
    EXPECT_NE(m_service->createAuthorizationRequest(request.redirectUri).state, request.state);
}

TEST_F(BaiduPanApiServiceTest, TheCallbackChecksTheStateFirstThenTheErrorThenTheCode)
{
    const BaiduPanAuthorizationRequest request =
        m_service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
    const QString state = QStringLiteral("state=") + request.state;
    struct Case
    {
        QString query;
        QString message;
        // Holds the error word sent in the callback, and stays empty when the service itself
        // rejects the callback.
        std::optional<QString> code;
    };
    // The first rows are wrong in several ways at once, so the message shows which check came
    // first. A wrong state wins over the error and the code beside it, and a missing state is
    // treated like a wrong one. With the right state the error wins over a code; its description
    // becomes the message, with each plus read as a space, and a fixed text stands in when there
    // is none. An empty code counts as no code.
    const QList<Case> cases = {
        {QStringLiteral("state=wrong&error=access_denied&code=c"),
         QStringLiteral("Baidu Pan sign-in returned an invalid state value."), std::nullopt},
        {QStringLiteral("error=access_denied"),
         QStringLiteral("Baidu Pan sign-in returned an invalid state value."), std::nullopt},
        {state + QStringLiteral("&error=access_denied&error_description=Denied+by+you&code=c"),
         QStringLiteral("Denied by you"), QStringLiteral("access_denied")},
        {state + QStringLiteral("&error=access_denied"), QStringLiteral("Baidu Pan sign-in was cancelled."),
         QStringLiteral("access_denied")},
        {state + QStringLiteral("&code="),
         QStringLiteral("Baidu Pan sign-in did not return an authorization code."), std::nullopt},
    };
    for (const Case &testCase : cases) {
        const BaiduPanApiException error = baiduServiceFailure([&] {
            mkWaitFor(m_service->exchangeAuthorizationCallback(
                QUrl(QStringLiteral("http://127.0.0.1:5000/cb?") + testCase.query), request));
        });
        EXPECT_EQ(error.message(), testCase.message) << testCase.query.toStdString();
        EXPECT_EQ(error.code(), testCase.code) << testCase.query.toStdString();
    }
    // The callback is judged completely before the token endpoint is asked, so none of these cases
    // costs a request.
    EXPECT_TRUE(m_fake.requests().isEmpty());
}

TEST_F(BaiduPanApiServiceTest, TheTokenGetSendsItsParametersInOrderAndOnlyTheUserAgent)
{
    const BaiduPanAuthorizationRequest request =
        m_service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
    const BaiduPanSession session = mkWaitFor(m_service->exchangeAuthorizationCallback(
        QUrl(QStringLiteral("http://127.0.0.1:5000/cb?code=auth-code-1&state=") + request.state),
        request));
    // The clock stands still during the exchange, so the expiry is exactly the start plus 2592000
    // seconds, which is 30 days.
    EXPECT_EQ(session, (BaiduPanSession {QString::fromLatin1(BaiduPanFake::kToken),
                                         baiduServiceTestStart().addSeconds(2592000),
                                         QString::fromLatin1(BaiduPanFake::kRefreshToken)}));
    ASSERT_EQ(m_fake.requests().size(), 1);
    const MkLocalHttpRequest &exchange = m_fake.requests().first();
    EXPECT_EQ(exchange.method, QByteArray("GET"));
    EXPECT_TRUE(exchange.body.isEmpty());
    // The client id and secret travel in the query itself, which is why the checks below expect
    // neither an authorization header nor a content type.
    EXPECT_EQ(BaiduPanFake::rawQuery(exchange),
              QByteArray("grant_type=authorization_code&code=auth-code-1&client_id=app-key-1"
                         "&client_secret=secret-key-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb"));
    EXPECT_EQ(exchange.header("user-agent"), QByteArray("pan.baidu.com"));
    EXPECT_FALSE(exchange.hasHeader("authorization"));
    EXPECT_FALSE(exchange.hasHeader("content-type"));

    const BaiduPanSession refreshed = mkWaitFor(m_service->refreshSession(QStringLiteral("refresh-token-1")));
    EXPECT_EQ(refreshed.accessToken, QString::fromLatin1(BaiduPanFake::kToken));
    // A refresh sends the refresh token in place of the code and leaves out the redirect address.
    EXPECT_EQ(BaiduPanFake::rawQuery(m_fake.requests().last()),
              QByteArray("grant_type=refresh_token&refresh_token=refresh-token-1&client_id=app-key-1"
                         "&client_secret=secret-key-1"));
}

TEST_F(BaiduPanApiServiceTest, NoSecretCodeOrTokenReachesAMessageOrTheLogEvenWhenSignInFails)
{
    // Created before the first call, so that whatever is logged during the sign-ins below is
    // captured too.
    const MkQtMessageCapture capture;
    const BaiduPanAuthorizationRequest request =
        m_service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
    const QString wrongCode = QStringLiteral("wrong-code-77");
    const QString wrongRefresh = QStringLiteral("stale-refresh-88");
    QStringList messages;
    // The fake echoes a refused code or refresh token in its description, as Baidu does.
    messages.append(baiduServiceFailure([&] {
        mkWaitFor(m_service->exchangeAuthorizationCallback(
            QUrl(QStringLiteral("http://127.0.0.1:5000/cb?state=") + request.state
                 + QStringLiteral("&code=") + wrongCode),
            request));
    }).message());
    const BaiduPanApiException refused =
        baiduServiceFailure([&] { mkWaitFor(m_service->refreshSession(wrongRefresh)); });
    EXPECT_EQ(refused.code(), QStringLiteral("invalid_grant"));
    EXPECT_EQ(refused.statusCode(), 400);
    messages.append(refused.message());

    // A token endpoint that refuses the connection.
    const MkLocalRefusedPort refusing;
    // Starts from the fake's options and changes the token address alone, so the refused
    // connection is the one thing that differs from a working service.
    BaiduPanApiServiceOptions options = m_fake.options();
    options.tokenEndpoint = QStringLiteral("https://127.0.0.1:%1/oauth/2.0/token").arg(refusing.port());
    const BaiduPanApiService unreachable(QStringLiteral("Mnemark"), QStringLiteral("app-key-1"),
                                         QStringLiteral("secret-key-1"), options);
    // Catches any standard exception, because the text is what matters here and not the type a
    // failed connection arrives as.
    try {
        mkWaitFor(unreachable.exchangeAuthorizationCallback(
            QUrl(QStringLiteral("http://127.0.0.1:5000/cb?state=") + request.state
                 + QStringLiteral("&code=auth-code-1")),
            request));
        ADD_FAILURE() << "a refused connection signed in";
    } catch (const std::exception &error) {
        messages.append(QString::fromUtf8(error.what()));
    }
    try {
        mkWaitFor(unreachable.refreshSession(QStringLiteral("refresh-token-1")));
        ADD_FAILURE() << "a refused connection refreshed";
    } catch (const std::exception &error) {
        messages.append(QString::fromUtf8(error.what()));
    }

    messages.append(capture.messages());
    // The four failures give one message each and the log may add more. The check makes sure that
    // the search below has texts to look through and does not pass on an empty list.
    ASSERT_GE(messages.size(), 4);
    for (const QString &message : std::as_const(messages)) {
        for (const QString &secret :
             {wrongCode, wrongRefresh, QStringLiteral("auth-code-1"), QStringLiteral("secret-key-1"),
              QStringLiteral("refresh-token-1"), QStringLiteral("access-token-1")}) {
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
        }
    }
}

TEST_F(BaiduPanApiServiceTest, TokenRepliesSetTheLifetimeAndTheRefreshTokenOrFail)
{
    // A value in `seconds` marks a reply that must be accepted; the message, code and status then
    // go unread. Without it the reply must fail with those three.
    struct Case
    {
        QByteArray reply;
        std::optional<qint64> seconds;
        std::optional<QString> refresh;
        QString message {};
        std::optional<QString> code {};
        std::optional<int> status {};
    };
    // Without expires_in the lifetime is 2592000 seconds. A number sent as text is accepted, and
    // 59.9 is cut to 59, not rounded to 60. An empty access token counts as none, and an error
    // word makes the reply fail even at status 200 with a token beside it. A numeric error_code
    // becomes the text 110. The HTML page has no fields to read, so the general message is used
    // and just the status 502 is kept.
    const QList<Case> cases = {
        {BaiduPanFake::json(200, R"({"access_token":"t"})"), 2592000, std::nullopt},
        {BaiduPanFake::json(200, R"({"access_token":"t","expires_in":"60","refresh_token":"r"})"), 60,
         QStringLiteral("r")},
        {BaiduPanFake::json(200, R"({"access_token":"t","expires_in":59.9})"), 59, std::nullopt},
        {BaiduPanFake::json(200, R"({"access_token":""})"), std::nullopt, std::nullopt,
         QStringLiteral("Baidu Pan did not return an access token.")},
        {BaiduPanFake::json(200, R"({"error":"expired_token","access_token":"t"})"), std::nullopt,
         std::nullopt, QStringLiteral("Baidu Pan token exchange failed."), QStringLiteral("expired_token"), 200},
        {BaiduPanFake::json(500, R"({"error_code":110,"error_msg":"Access token invalid"})"), std::nullopt,
         std::nullopt, QStringLiteral("Access token invalid"), QStringLiteral("110"), 500},
        {MkLocalHttpServer::response(502, "<html>bad gateway</html>"), std::nullopt, std::nullopt,
         QStringLiteral("Baidu Pan token exchange failed."), std::nullopt, 502},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.reply.toStdString());
        // Answers whatever is asked, so the fake does not judge the refresh token and "r0" can be
        // any text.
        m_fake.hook = [&](const MkLocalHttpRequest &) -> std::optional<QByteArray> { return testCase.reply; };
        if (testCase.seconds) {
            const BaiduPanSession session = mkWaitFor(m_service->refreshSession(QStringLiteral("r0")));
            EXPECT_EQ(session.expiresAt, baiduServiceTestStart().addSeconds(*testCase.seconds));
            // A reply without a refresh token leaves the session without one. The service does not
            // carry "r0" over, so a caller that still needs the old token must keep it.
            EXPECT_EQ(session.refreshToken, testCase.refresh);
            continue;
        }
        const BaiduPanApiException error =
            baiduServiceFailure([&] { mkWaitFor(m_service->refreshSession(QStringLiteral("r0"))); });
        EXPECT_EQ(error.message(), testCase.message);
        EXPECT_EQ(error.code(), testCase.code);
        EXPECT_EQ(error.statusCode(), testCase.status);
    }
}

TEST_F(BaiduPanApiServiceTest, ReplyNumbersAndStatusesGiveTheCodeTheStatusAndTheKind)
{
    using Kind = MkCloudProviderErrorKind;
    // The defaults describe a failure about which nothing more is known, so a row spells out just
    // what goes beyond that.
    struct Case
    {
        QByteArray reply;
        bool passes = false;
        QString message {};
        std::optional<QString> code {};
        std::optional<int> status {};
        Kind kind = Kind::other;
        std::optional<std::chrono::milliseconds> retryAfter {};
    };
    // A reply at 200 passes when its errno is 0 or absent, but errno 0 does not rescue a 500. The
    // numbers -9 and 31066 turn the status 200 into 404, while 31024, sent as text, leaves it at
    // 200. With -6 the status stays 500, yet the kind is a missing sign-in and not a passing
    // fault, so a known number outweighs the status. An array fails because the reply has to be an
    // object.
    const QList<Case> cases = {
        {BaiduPanFake::json(200, R"({"errno":0,"list":[]})"), true},
        {BaiduPanFake::json(200, R"({"list":[]})"), true},
        {BaiduPanFake::json(500, R"({"errno":0})"), false, QStringLiteral("Baidu Pan request failed (0)."),
         QStringLiteral("0"), 500, Kind::transient},
        {BaiduPanFake::json(200, R"({"errno":-9})"), false, QStringLiteral("Baidu Pan request failed (-9)."),
         QStringLiteral("-9"), 404, Kind::notFound},
        {BaiduPanFake::json(200, R"({"error_code":31066,"error_msg":"file does not exist"})"), false,
         QStringLiteral("file does not exist"), QStringLiteral("31066"), 404, Kind::notFound},
        {BaiduPanFake::json(500, R"({"errno":-6,"errmsg":"auth failed"})"), false,
         QStringLiteral("auth failed"), QStringLiteral("-6"), 500, Kind::authenticationRequired},
        {BaiduPanFake::json(200, R"({"errno":"31024"})"), false,
         QStringLiteral("Baidu Pan request failed (31024)."), QStringLiteral("31024"), 200, Kind::unsupported},
        {BaiduPanFake::json(403, R"({"error":"forbidden","error_description":"no"})"), false,
         QStringLiteral("no"), QStringLiteral("forbidden"), 403, Kind::other},
        {MkLocalHttpServer::response(503, "busy", "Retry-After: 7\r\n"), false,
         QStringLiteral("Baidu Pan request failed."), std::nullopt, 503, Kind::transient,
         std::chrono::seconds(7)},
        {BaiduPanFake::json(200, "[]"), false, QStringLiteral("Baidu Pan request failed."), std::nullopt, 200},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.reply.toStdString());
        m_fake.hook = [&](const MkLocalHttpRequest &) -> std::optional<QByteArray> { return testCase.reply; };
        if (testCase.passes) {
            EXPECT_TRUE(mkWaitFor(m_service->listChildren(BaiduPanFake::session(), app())).isEmpty());
            continue;
        }
        const BaiduPanApiException error = baiduServiceFailure(
            [&] { mkWaitFor(m_service->listChildren(BaiduPanFake::session(), app())); });
        EXPECT_EQ(error.message(), testCase.message);
        EXPECT_EQ(error.code(), testCase.code);
        EXPECT_EQ(error.statusCode(), testCase.status);
        // Compared for the rows without a Retry-After header too, where it has to be empty; the
        // header's 7 is read as seconds.
        EXPECT_EQ(error.retryAfter(), testCase.retryAfter);
        EXPECT_EQ(mkBaiduPanErrorKind(error), testCase.kind);
    }
}

TEST_F(BaiduPanApiServiceTest, AFileManagerEntryWithoutErrnoFails)
{
    m_fake.addFile(app("/a.md"), "a");
    struct Case
    {
        const char *info;
        QString message;
        std::optional<QString> code;
    };
    // The outer errno is 0 in these replies, so the failure can be seen in the entries alone. An
    // entry without a number, or with text that is not one, counts as failed and not as done. In
    // the second row the first entry succeeded, which shows that the entries after it are looked
    // at as well.
    const QList<Case> cases = {
        {R"([{"path":"/x"}])", QStringLiteral("Baidu Pan file operation failed."), std::nullopt},
        {R"([{"errno":0},{"errno":-8,"errmsg":"file already exists"}])", QStringLiteral("file already exists"),
         QStringLiteral("-8")},
        {R"([{"errno":"x"}])", QStringLiteral("Baidu Pan file operation failed."), std::nullopt},
    };
    for (const Case &testCase : cases) {
        m_fake.hook = [&](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
            // Returning nullopt hands any other request back to the fake, so just the delete
            // itself gets the prepared answer.
            if (BaiduPanFake::queryValue(request, "method") != QLatin1String("filemanager")) {
                return std::nullopt;
            }
            return BaiduPanFake::json(200, mkJsonParse(QByteArray(R"({"errno":0,"info":)") + testCase.info + "}"));
        };
        const BaiduPanApiException error = baiduServiceFailure(
            [&] { mkWaitFor(m_service->deleteItem(BaiduPanFake::session(), app("/a.md"))); });
        EXPECT_EQ(error.message(), testCase.message) << testCase.info;
        EXPECT_EQ(error.code(), testCase.code) << testCase.info;
        // An error found in an entry carries no status, unlike one found in the reply's own errno.
        EXPECT_FALSE(error.statusCode()) << testCase.info;
    }
    // Without "info" the call succeeds.
    m_fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return BaiduPanFake::json(200, R"({"errno":0})");
    };
    mkWaitFor(m_service->deleteItem(BaiduPanFake::session(), app("/a.md")));
}

TEST_F(BaiduPanApiServiceTest, AThousandEntriesTakeASecondPageAndNineHundredNinetyNineOne)
{
    // Padding to four digits gives n0000.md to n0998.md, so order by name equals order by number,
    // and n9999.md, added later, sorts last.
    for (int index = 0; index < 999; ++index) {
        m_fake.addFile(app(QStringLiteral("/n%1.md").arg(index, 4, 10, QLatin1Char('0'))), "x");
    }
    EXPECT_EQ(mkWaitFor(m_service->listChildren(BaiduPanFake::session(), app())).size(), 999);
    // 999 entries are fewer than the limit of 1000, so the page is known to be the last and no
    // second request follows.
    ASSERT_EQ(m_fake.requestsTo("/rest/2.0/xpan/file", "list").size(), 1);
    EXPECT_EQ(BaiduPanFake::rawQuery(m_fake.requests().last()),
              QByteArray("method=list&dir=%2Fapps%2FMnemark&order=name&start=0&limit=1000&folder=0&desc=0"
                         "&access_token=access-token-1"));
    EXPECT_EQ(m_fake.requests().last().header("accept"), QByteArray("application/json"));

    m_fake.addFile(app(QStringLiteral("/n9999.md")), "x");
    const QList<BaiduPanItem> all = mkWaitFor(m_service->listChildren(BaiduPanFake::session(), app()));
    EXPECT_EQ(all.size(), 1000);
    EXPECT_EQ(all.last().name, QStringLiteral("n9999.md"));
    const QList<MkLocalHttpRequest> pages = m_fake.requestsTo("/rest/2.0/xpan/file", "list");
    // One request belongs to the first listing and two to the second. A page of exactly 1000
    // entries is full, so the service cannot tell that it was the last and asks again from 1000,
    // which brings nothing new. The assertion also guards the indexes used below.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(BaiduPanFake::queryValue(pages[1], "start"), QStringLiteral("0"));
    EXPECT_EQ(BaiduPanFake::queryValue(pages[2], "start"), QStringLiteral("1000"));
}

TEST(BaiduPanAppRootTest, EnsuringTheFolderCreatesItOnceAndGivesTheSameRootItem)
{
    // A fake of its own, because the fixture's already contains the application folder.
    BaiduPanFake fake;
    const auto service = fake.service();
    const BaiduPanItem created = mkWaitFor(service->ensureAppRoot(BaiduPanFake::session()));
    ASSERT_NE(fake.node(fake.appRoot()), nullptr);
    EXPECT_TRUE(fake.node(fake.appRoot())->isFolder);
    const QList<MkLocalHttpRequest> creates = fake.requestsTo("/rest/2.0/xpan/file", "create");
    ASSERT_EQ(creates.size(), 1);
    EXPECT_EQ(creates.first().body, QByteArray("path=%2Fapps%2FMnemark&isdir=1&rtype=0"));

    const BaiduPanItem existing = mkWaitFor(service->ensureAppRoot(BaiduPanFake::session()));
    // Finding the folder must give the same item as creating it, so callers need not know which of
    // the two happened.
    EXPECT_EQ(existing, created);
    EXPECT_EQ(fake.requestsTo("/rest/2.0/xpan/file", "create").size(), 1);
    // The root item holds its name and path but an empty id and no size, time or checksum, so code
    // that needs an id cannot take it from here.
    EXPECT_EQ(existing, (BaiduPanItem {QString(), QStringLiteral("Mnemark"), QStringLiteral("/apps/Mnemark"),
                                       true, std::nullopt, std::nullopt, std::nullopt}));

    // The root costs no request.
    const qsizetype before = fake.requests().size();
    // The slash at the end shows that the path is normalised before it is compared with the root.
    // The answer is then put together without asking the server.
    EXPECT_EQ(mkWaitFor(service->loadItem(BaiduPanFake::session(), QStringLiteral("/apps/Mnemark/"))), existing);
    EXPECT_EQ(fake.requests().size(), before);

    // Any other failure of the first listing passes through.
    fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return BaiduPanFake::json(200, R"({"errno":-6})");
    };
    EXPECT_EQ(baiduServiceFailure([&] { mkWaitFor(service->ensureAppRoot(BaiduPanFake::session())); }).code(),
              QStringLiteral("-6"));
}

TEST_F(BaiduPanApiServiceTest, LoadingFindsTheItemInItsParentOrReportsItMissing)
{
    m_fake.addFile(app("/Day/a.md"), "hello");
    // Time moves on after the file is added, so the modification time below can match just if it
    // is the file's own and not the time of loading.
    m_clock.advanceMilliseconds(1000);
    const BaiduPanItem item = mkWaitFor(m_service->loadItem(BaiduPanFake::session(), app("/Day/a.md")));
    EXPECT_EQ(item.path, app("/Day/a.md"));
    EXPECT_EQ(item.name, QStringLiteral("a.md"));
    EXPECT_EQ(item.size, 5);
    // The MD5 of the five bytes "hello", written as lower-case hexadecimal digits.
    EXPECT_EQ(item.md5, QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    EXPECT_EQ(item.modifiedAt, baiduServiceTestStart());
    EXPECT_EQ(item.fsId, QString::number(m_fake.node(app("/Day/a.md"))->fsId));

    const BaiduPanApiException missing = baiduServiceFailure(
        [&] { mkWaitFor(m_service->loadItem(BaiduPanFake::session(), app("/Day/b.md"))); });
    // The parent can be listed but has no b.md, so the service words this error itself. It uses
    // the code -9 and status 404 that a missing path reported by the server also gets, so callers
    // can treat the two alike.
    EXPECT_EQ(missing.message(), QStringLiteral("Baidu Pan item not found: /apps/Mnemark/Day/b.md"));
    EXPECT_EQ(missing.code(), QStringLiteral("-9"));
    EXPECT_EQ(missing.statusCode(), 404);
}

TEST_F(BaiduPanApiServiceTest, TheIdentityKeepsTheWholeAccountNumber)
{
    const BaiduPanIdentity identity = mkWaitFor(m_service->loadIdentity(BaiduPanFake::session()));
    // 9007199254740993 is 2 to the power of 53 plus 1, the first whole number a double cannot
    // hold. Read as a double it would end in 992 and name another account.
    EXPECT_EQ(identity, (BaiduPanIdentity {QStringLiteral("9007199254740993"), QStringLiteral("ada")}));
    EXPECT_EQ(BaiduPanFake::rawQuery(m_fake.requests().last()),
              QByteArray("method=uinfo&access_token=access-token-1"));
    // The account number may also arrive as text, and baidu_name serves as the display name when
    // it is the only name given.
    m_fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return BaiduPanFake::json(200, R"({"errno":0,"uk":"42","baidu_name":"b"})");
    };
    EXPECT_EQ(mkWaitFor(m_service->loadIdentity(BaiduPanFake::session())).displayName, QStringLiteral("b"));
    // Without any name, the account number is shown instead.
    m_fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return BaiduPanFake::json(200, R"({"errno":0,"uk":42})");
    };
    EXPECT_EQ(mkWaitFor(m_service->loadIdentity(BaiduPanFake::session())).displayName, QStringLiteral("42"));
    // A name alone is not enough: without the account number there is nothing to identify the
    // account by, so loading fails.
    m_fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return BaiduPanFake::json(200, R"({"errno":0,"netdisk_name":"n"})");
    };
    EXPECT_EQ(baiduServiceFailure([&] { mkWaitFor(m_service->loadIdentity(BaiduPanFake::session())); }).message(),
              QStringLiteral("Baidu Pan did not return the signed-in account."));
}

TEST_F(BaiduPanApiServiceTest, ADownloadFetchesTheHttpsLinkWithTheTokenAmongItsOwnQuery)
{
    m_fake.addFile(app("/a.md"), "content");
    m_fake.addFolder(app("/Folder"));
    const QByteArray bytes = mkWaitFor(m_service->downloadFile(BaiduPanFake::session(), app("/a.md"), 100));
    EXPECT_EQ(bytes, QByteArray("content"));
    const QList<MkLocalHttpRequest> metas = m_fake.requestsTo("/rest/2.0/xpan/multimedia", "filemetas");
    ASSERT_EQ(metas.size(), 1);
    // The details are requested by id and not by path, so the item has to be looked up first to
    // learn its fs_id.
    EXPECT_EQ(BaiduPanFake::queryValue(metas.first(), "fsids"),
              QStringLiteral("[%1]").arg(m_fake.node(app("/a.md"))->fsId));
    // Compares the names of the parameters alone, in order, because the value of fsids depends on
    // the id the fake has given out.
    EXPECT_EQ(BaiduPanFake::keysOf(BaiduPanFake::rawQuery(metas.first())),
              QStringList({QStringLiteral("method"), QStringLiteral("fsids"), QStringLiteral("dlink"),
                           QStringLiteral("access_token")}));
    const MkLocalHttpRequest &fetch = m_fake.requests().last();
    // The fake serves file contents under /file/. The tests below search for that prefix to prove
    // that no download was attempted.
    EXPECT_TRUE(BaiduPanFake::pathOf(fetch).startsWith("/file/"));
    // The link's own values come back as they were, then the token.
    EXPECT_EQ(BaiduPanFake::rawQuery(fetch), QByteArray("sign=s%2Bg&expires=8h&access_token=access-token-1"));
    EXPECT_EQ(fetch.header("user-agent"), QByteArray("pan.baidu.com"));
    // The listing calls ask for JSON, but this request fetches raw file contents and so sends no
    // accept header.
    EXPECT_FALSE(fetch.hasHeader("accept"));

    EXPECT_EQ(baiduServiceFailure([&] {
                  mkWaitFor(m_service->downloadFile(BaiduPanFake::session(), app("/Folder"), 100));
              }).message(),
              QStringLiteral("A Baidu Pan folder cannot be downloaded as a file."));
}

TEST_F(BaiduPanApiServiceTest, ADownloadNeverSendsTheTokenOverPlainHttpAndQuotesOddIdsAsText)
{
    const QString folder = app();
    QByteArray link;
    // Captures `link` by reference, so the loop below changes the address in the reply without
    // setting a new hook.
    m_fake.hook = [&](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        const QString method = BaiduPanFake::queryValue(request, "method");
        if (method == QLatin1String("list")) {
            return BaiduPanFake::json(
                200, mkJsonParse(QByteArray(R"({"errno":0,"list":[{"fs_id":"ab12","isdir":0,"path":")")
                                 + folder.toUtf8() + R"(/a.md","size":1}]})"));
        }
        if (method == QLatin1String("filemetas")) {
            // The raw strings end and begin with a quotation mark, so the link lands inside a JSON
            // string.
            return BaiduPanFake::json(200, mkJsonParse(R"({"errno":0,"list":[{"dlink":")" + link + R"("}]})"));
        }
        return std::nullopt;
    };
    const QString missing = QStringLiteral("Baidu Pan did not return a download address.");
    // The addresses fail for different reasons: plain http, nothing at all, https without a host,
    // and a local file. All of them are reported as if no address had been returned.
    for (const QByteArray &bad : {QByteArray("http://127.0.0.1:9/file/1?sign=x"), QByteArray(""),
                                  QByteArray("https:///file"), QByteArray("file:///etc/passwd")}) {
        link = bad;
        EXPECT_EQ(baiduServiceFailure([&] {
                      mkWaitFor(m_service->downloadFile(BaiduPanFake::session(), app("/a.md"), 100));
                  }).message(),
                  missing)
            << bad.toStdString();
    }
    // A numeric id goes into the list bare, as the download test above shows. One with letters has
    // to be quoted, or the value would no longer be valid JSON.
    EXPECT_EQ(BaiduPanFake::queryValue(m_fake.requests().last(), "fsids"), QStringLiteral("[\"ab12\"]"));
    for (const MkLocalHttpRequest &request : m_fake.requests()) {
        EXPECT_FALSE(BaiduPanFake::pathOf(request).startsWith("/file/"));
    }
}

TEST_F(BaiduPanApiServiceTest, TheTokenGoesOnlyToTheServicesOwnHosts)
{
    const BaiduPanApiService real(QStringLiteral("Mnemark"), QStringLiteral("id"), QStringLiteral("secret"));
    // The host must be one of the service's domains or lie below one, whatever its case.
    // evilbaidu.com merely ends with the same letters, and baidu.com.evil.example merely begins
    // with them, so neither may match. The scheme counts as well: d.pcs.baidu.com is accepted over
    // https and refused over http.
    const QList<std::pair<const char *, bool>> cases = {
        {"https://d.pcs.baidu.com/file/1", true},    {"https://C3.PCS.Baidu.com/x", true},
        {"https://bj.baidupcs.com/file", true},      {"https://baidu.com/", true},
        {"https://evilbaidu.com/file", false},       {"https://baidu.com.evil.example/file", false},
        {"http://d.pcs.baidu.com/file", false},      {"https://127.0.0.1/file", false},
        {"https:///file", false},
    };
    for (const auto &[address, own] : cases) {
        EXPECT_EQ(real.isTokenHost(QUrl(QString::fromLatin1(address))), own) << address;
    }

    // A download link elsewhere is refused before the token leaves.
    const QString folder = app();
    // Uses the fake's own port under the name localhost, which its service does not count as its
    // own. The link is otherwise well formed, so the host is the one reason left to refuse it.
    const QByteArray elsewhere =
        QStringLiteral("https://localhost:%1/file/1?sign=x").arg(QUrl(m_fake.base()).port()).toLatin1();
    m_fake.hook = [&](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        const QString method = BaiduPanFake::queryValue(request, "method");
        if (method == QLatin1String("list")) {
            return BaiduPanFake::json(
                200, mkJsonParse(QByteArray(R"({"errno":0,"list":[{"fs_id":12,"isdir":0,"path":")")
                                 + folder.toUtf8() + R"(/a.md","size":1}]})"));
        }
        if (method == QLatin1String("filemetas")) {
            return BaiduPanFake::json(200, mkJsonParse(R"({"errno":0,"list":[{"dlink":")" + elsewhere + R"("}]})"));
        }
        return std::nullopt;
    };
    // The message differs from the one for an unusable address, so the two refusals can be told
    // apart.
    EXPECT_EQ(baiduServiceFailure([&] {
                  mkWaitFor(m_service->downloadFile(BaiduPanFake::session(), app("/a.md"), 100));
              }).message(),
              QStringLiteral("Baidu Pan named a download address outside its own servers."));
    // Listing and details may be requested, but a fetch under /file/ would mean that the link was
    // followed with the token attached.
    for (const MkLocalHttpRequest &request : m_fake.requests()) {
        EXPECT_FALSE(BaiduPanFake::pathOf(request).startsWith("/file/"));
    }
}

} // namespace
