/*
 * Plays the whole sign-in without a real browser or a real identity service. The opener hands the
 * authorization URL to a handler, which answers on a loopback port through raw requests; the
 * resulting callback is checked against the request that started it, and its code is then traded
 * for a session at the fake's token endpoint. State and code verifier belong to one authorization
 * request, so the same request object has to be passed to the exchange. Timeouts and expiry times
 * follow a manual clock. The credential store is tested separately, on in-memory storage.
 */
#include "cloud/providers/onedrive/onedrive_browser_auth.h"
#include "cloud/providers/onedrive/onedrive_credential_store.h"
#include "foundation/mk_async.h"
#include "onedrive_test_support.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/mk_platform_exception.h"
#include "platform/url_opener/mk_url_opener.h"
#include "support/mk_loopback_browser_stand_in.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

// The OneDrive sign-in: the authorization request, the browser round trip on a loopback port
// (with the browser played by raw requests), the code exchange and refresh against the token
// endpoint of the Graph fake, and the refresh tokens in the credential store.

namespace {

using namespace std::chrono_literals;

// The pattern is anchored, so one foreign character such as "=" or "+" fails the text. An empty
// text matches too, which is why callers check the length as well.
bool isBase64Url(const QString &text)
{
    static const QRegularExpression alphabet(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]*")));
    return alphabet.match(text).hasMatch();
}

// The declaration order carries weight: ports, opener, the raise counter and the plugin list come
// before the sign-in objects that use them or whose callbacks write to them.
class OneDriveSignInTest : public testing::Test
{
protected:
    OneDriveSignInTest()
        : clock(oneDriveTestStart()), timers(clock), fake(clock), service(fake.service(&timers)),
          ports({mkFreeLoopbackPort(), mkFreeLoopbackPort()}),
          browserSignIn(ports, opener, timers, [this] { ++raised; }),
          auth(browserSignIn, [this](MkNativePlugin plugin) -> QCoro::Task<void> {
              // Records the plugin and completes at once, so the order of registrations can be
              // compared later.
              registered.append(plugin);
              co_return;
          })
    {
    }

    // If the call does not throw, the result is an exception with an empty message, so the
    // caller's comparison fails with a readable difference.
    OneDriveGraphException graphFailure(const std::function<void()> &call)
    {
        return oneDriveFailureOf<OneDriveGraphException>(call).value_or(OneDriveGraphException(QString()));
    }
    OneDriveAuthorizationRequest requestFor(const char *redirect)
    {
        return service->createAuthorizationRequest(QUrl(QString::fromLatin1(redirect)));
    }
    MkCloudProviderSession exchange(const QString &callback, const OneDriveAuthorizationRequest &request)
    {
        return mkWaitFor(service->exchangeAuthorizationCallback(QUrl(callback), request));
    }

    MkManualClock clock;
    MkManualTimerFactory timers;
    OneDriveGraphFake fake;
    std::shared_ptr<const OneDriveGraphService> service;
    QList<quint16> ports;
    MkFakeUrlOpener opener;
    int raised = 0;
    QList<MkNativePlugin> registered;
    MkLoopbackBrowserSignIn browserSignIn;
    OneDriveBrowserAuth auth;
};

// A client id of only a space and a tab counts as not configured, and the refusal comes before the
// opener is used.
TEST_F(OneDriveSignInTest, ABlankClientIdRefusesBeforeAnyBrowserOpens)
{
    const auto unconfigured = fake.service(&timers, QStringLiteral(" \t"));
    EXPECT_FALSE(unconfigured->isConfigured());
    EXPECT_EQ(graphFailure([&] { mkWaitFor(auth.authorize(*unconfigured)); }).message(),
              QStringLiteral("OneDrive sign-in is not configured for this build."));
    EXPECT_TRUE(opener.openedUrls().isEmpty());
}

TEST_F(OneDriveSignInTest, TheBrowserComesBackToTheNextFreePortWithTheRequestsState)
{
    // Occupying the first port forces the sign-in on to the second. NoProxy makes the server
    // listen on this machine directly, whatever proxy the application has set.
    QTcpServer held;
    held.setProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(held.listen(QHostAddress::LocalHost, ports[0]));

    MkLoopbackBrowserStandIn browser;
    QString state;
    // Runs when the sign-in opens the URL. The state has to be taken from that URL, as it is
    // created for this request. Of the three requests, only the last carries it; the icon request
    // and the one with a wrong state must not end the sign-in.
    opener.setOpenHandler([&](const QUrl &url) {
        state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        browser.send(ports[1], {mkSignInGet("/favicon.ico"), mkSignInGet("/?code=c1&state=wrong"),
                                mkSignInGet("/?code=c1&state=" + state.toLatin1())});
    });
    const OneDriveBrowserAuthorization authorization = mkWaitFor(auth.authorize(*service));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.done(); }, 5000));

    EXPECT_EQ(registered, (QList<MkNativePlugin> {MkNativePlugin::urlOpener, MkNativePlugin::windowActivation}));
    ASSERT_EQ(opener.openedUrls().size(), 1);
    const QUrl opened = opener.openedUrls()[0];
    EXPECT_EQ(opened.toString(QUrl::RemoveQuery), QString::fromLatin1(OneDriveGraphFake::kAuthorityBase) + QStringLiteral("/authorize"));
    // Taken as a list and not looked up by name, because the order of the parameters is part of
    // what is checked.
    const QList<std::pair<QString, QString>> parameters = QUrlQuery(opened).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto &[name, value] : parameters) {
        names.append(name);
    }
    EXPECT_EQ(names, QStringList({"client_id", "response_type", "redirect_uri", "response_mode", "scope",
                                  "prompt", "state", "code_challenge", "code_challenge_method"}));
    const QUrlQuery query(opened);
    // Form data: a "+" is a space.
    const auto value = [&query](const char *name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded)
            .replace(QLatin1Char('+'), QLatin1Char(' '));
    };
    EXPECT_EQ(value("client_id"), QStringLiteral("client-1"));
    EXPECT_EQ(value("response_type"), QStringLiteral("code"));
    EXPECT_EQ(value("redirect_uri"), QStringLiteral("http://localhost:%1").arg(ports[1]));
    EXPECT_EQ(value("response_mode"), QStringLiteral("query"));
    EXPECT_EQ(value("scope"), QStringLiteral("openid profile offline_access User.Read Files.ReadWrite"));
    // Checked on the raw URL, because the helper above would hide whether a space was written as
    // "+" or "%20".
    EXPECT_TRUE(opened.toString(QUrl::FullyEncoded).contains(QLatin1String("scope=openid+profile+offline_access")));
    EXPECT_EQ(value("prompt"), QStringLiteral("select_account"));
    EXPECT_EQ(value("code_challenge_method"), QStringLiteral("S256"));

    const OneDriveAuthorizationRequest &request = authorization.request;
    EXPECT_EQ(request.redirectUri, QUrl(QStringLiteral("http://localhost:%1").arg(ports[1])));
    EXPECT_EQ(request.state, state);
    // Unpadded base64url carries 6 bits per character, so 32 bytes (256 bits) take 43 characters
    // and 64 bytes (512 bits) take 86.
    EXPECT_EQ(request.state.size(), 43);
    EXPECT_EQ(request.codeVerifier.size(), 86);
    EXPECT_TRUE(isBase64Url(request.state));
    EXPECT_TRUE(isBase64Url(request.codeVerifier));
    // The challenge is the hash of the verifier's text as sent, not of the bytes it encodes.
    // Padding must be left off, or it would not match the base64url form of S256.
    EXPECT_EQ(value("code_challenge"),
              QString::fromLatin1(QCryptographicHash::hash(request.codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));

    // The answers stand in the order of the requests: two refusals, then the landing page for the
    // matching state.
    ASSERT_EQ(browser.answers().size(), 3);
    EXPECT_TRUE(browser.answers()[0].startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(browser.answers()[1].startsWith("HTTP/1.1 404"));
    EXPECT_TRUE(browser.answers()[2].startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(browser.answers()[2].contains("Content-Type: text/html"));
    EXPECT_TRUE(browser.answers()[2].endsWith(OneDriveBrowserAuth::landingPage().toUtf8()));
    // The window is raised once, although three requests arrived.
    EXPECT_EQ(raised, 1);
    // The browser's request holds just a path and query, so the callback address is that part put
    // back on the redirect's host and port. The state needs no escaping, being base64url.
    EXPECT_EQ(authorization.callbackUri,
              QUrl(QStringLiteral("http://localhost:%1/?code=c1&state=").arg(ports[1]) + state));
}

// Running out of time is reported as a cancellation by the user, with the platform's error code,
// and not as a failure of the port.
TEST_F(OneDriveSignInTest, FiveMinutesWithoutTheBrowserCancelAndTryNoFurtherPort)
{
    opener.setOpenHandler([this](const QUrl &) {
        // Deferred to the event loop so that the opener's call returns first; advancing inside the
        // handler would move time while the browser is still being opened. The 300 seconds pass on
        // the manual timers, so the test does not wait.
        QTimer::singleShot(0, [this] { timers.advance(300s); });
    });
    const std::optional<MkPlatformException> canceled =
        oneDriveFailureOf<MkPlatformException>([&] { mkWaitFor(auth.authorize(*service)); });
    ASSERT_TRUE(canceled.has_value());
    EXPECT_EQ(canceled->code(), QStringLiteral("CANCELED"));
    EXPECT_EQ(canceled->message(), QStringLiteral("PlatformException(CANCELED, User canceled login)"));
    // The second port is free as well, so a single opened URL shows that a timeout does not lead
    // to another attempt.
    EXPECT_EQ(opener.openedUrls().size(), 1);
    EXPECT_EQ(raised, 0);
    // The listener is closed again.
    QTcpServer again;
    again.setProxy(QNetworkProxy::NoProxy);
    // Listening on the same port succeeds only once the sign-in has let go of it.
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, ports[0]));
}

// The port has to be bound before the URL can name it as the redirect, so with both ports taken no
// browser is opened.
TEST_F(OneDriveSignInTest, NoUsablePortGivesTheCallbackFailure)
{
    // QTcpServer can be neither copied nor moved, hence the pointers. The servers keep their ports
    // until the vector goes at the end of the test.
    std::vector<std::unique_ptr<QTcpServer>> held;
    for (const quint16 port : ports) {
        held.push_back(std::make_unique<QTcpServer>());
        held.back()->setProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(held.back()->listen(QHostAddress::LocalHost, port));
    }
    EXPECT_EQ(graphFailure([&] { mkWaitFor(auth.authorize(*service)); }).message(),
              QStringLiteral("Could not open a local sign-in callback."));
    EXPECT_TRUE(opener.openedUrls().isEmpty());
}

// The rows show the order of the checks: address, then state, then a reported error, then the
// code. A row that breaks two rules gets the message of the earlier one.
TEST_F(OneDriveSignInTest, TheCallbackMustReturnToTheRedirectWithItsState)
{
    const OneDriveAuthorizationRequest request = requestFor("http://localhost:53682");
    const QString state = request.state;
    struct Case
    {
        QString callback;
        const char *message;
        std::optional<QString> code;
    };
    const QList<Case> cases = {
        {QStringLiteral("http://localhost:53682/done?code=c&state=") + state,
         "Microsoft sign-in returned to an unexpected address.", std::nullopt},
        {QStringLiteral("http://127.0.0.1:53682/?code=c&state=") + state,
         "Microsoft sign-in returned to an unexpected address.", std::nullopt},
        {QStringLiteral("http://localhost:53683/?code=c&state=") + state,
         "Microsoft sign-in returned to an unexpected address.", std::nullopt},
        {QStringLiteral("http://localhost:53682/?error=access_denied&state=other"),
         "Microsoft sign-in returned an invalid state.", std::nullopt},
        {QStringLiteral("http://localhost:53682/?code=c"), "Microsoft sign-in returned an invalid state.",
         std::nullopt},
        {QStringLiteral("http://localhost:53682/?error=access_denied&error_description=No+thanks&state=") + state,
         "No thanks", QStringLiteral("access_denied")},
        {QStringLiteral("http://localhost:53682/?error=access_denied&state=") + state,
         "Microsoft sign-in failed.", QStringLiteral("access_denied")},
        {QStringLiteral("http://localhost:53682/?state=") + state,
         "Microsoft sign-in did not return an authorization code.", std::nullopt},
    };
    for (const Case &testCase : cases) {
        const OneDriveGraphException error = graphFailure([&] { exchange(testCase.callback, request); });
        EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message)) << testCase.callback.toStdString();
        EXPECT_EQ(error.code(), testCase.code) << testCase.callback.toStdString();
    }
    // These callbacks are refused before the token endpoint is contacted, so no code is sent out.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(OneDriveSignInTest, TheCodeIsExchangedWithSixFieldsInOrder)
{
    const OneDriveAuthorizationRequest request = requestFor("http://localhost:53682");
    // The code arrives as "the%20code", is decoded to "the code", and goes out form-encoded as
    // "the+code" in the body below.
    const MkCloudProviderSession session =
        exchange(QStringLiteral("http://localhost:53682/?code=the%20code&state=") + request.state, request);
    EXPECT_EQ(session.accessToken, QStringLiteral("graph-token"));
    EXPECT_EQ(session.refreshToken, QStringLiteral("refresh-2"));
    // The lifetime is counted from the manual clock, so the comparison is exact.
    EXPECT_EQ(session.expiresAt, clock.now().addSeconds(3600));
    const QList<OneDriveGraphFake::Request> tokens = fake.requestsTo("POST", "/common/oauth2/v2.0/token");
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].host, QStringLiteral("login.test"));
    EXPECT_EQ(tokens[0].header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The body is compared as a whole, which fixes the order and encoding of the fields. The
    // redirect and the verifier must be those of the authorization request, since the server
    // checks the code against them.
    EXPECT_EQ(tokens[0].raw.body,
              "grant_type=authorization_code&client_id=client-1&code=the+code&redirect_uri=http%3A%2F%2F"
              "localhost%3A53682&code_verifier="
                  + request.codeVerifier.toLatin1()
                  + "&scope=openid+profile+offline_access+User.Read+Files.ReadWrite");
}

TEST_F(OneDriveSignInTest, TokenRepliesGiveTheLifetimeAndTheirErrors)
{
    // A row with seconds expects a session and leaves the message null; a row without them expects
    // an exception.
    struct Case
    {
        int status;
        const char *body;
        std::optional<qint64> seconds;
        const char *message;
        std::optional<QString> code;
        // A reply that carries no token at all names no status either.
        bool carriesStatus = true;
    };
    // Without "expires_in" the lifetime is 3600 seconds, and 5399.9 is cut to 5399, not rounded
    // up. An error in the body counts even with status 200. Its description is preferred as the
    // message, then the error name, then a text with the status, as for the empty 503 reply.
    const QList<Case> cases = {
        {200, R"({"access_token":"t"})", 3600, nullptr, std::nullopt},
        {200, R"({"access_token":"t","expires_in":5399.9})", 5399, nullptr, std::nullopt},
        {400, R"({"error":"invalid_grant","error_description":"AADSTS70000: The grant is expired."})",
         std::nullopt, "AADSTS70000: The grant is expired.", QStringLiteral("invalid_grant")},
        {200, R"({"error":"temporarily_unavailable"})", std::nullopt, "temporarily_unavailable",
         QStringLiteral("temporarily_unavailable")},
        {503, R"({})", std::nullopt, "Microsoft sign-in failed (503).", std::nullopt},
        {200, R"({"expires_in":10})", std::nullopt, "Microsoft did not return an access token.", std::nullopt,
         false},
        {500, "<html></html>", std::nullopt, "OneDrive returned an invalid response (500).", std::nullopt},
    };
    for (const Case &testCase : cases) {
        fake.tokenReply = [&testCase](const OneDriveGraphFake::Request &) {
            // The HTML row is also sent as JSON, so it is the body that fails to parse and not the
            // content type that gives it away.
            return MkLocalHttpServer::response(testCase.status, testCase.body, "Content-Type: application/json\r\n");
        };
        if (testCase.seconds) {
            const MkCloudProviderSession session = mkWaitFor(service->refreshSession(QStringLiteral("given")));
            EXPECT_EQ(session.expiresAt, clock.now().addSeconds(*testCase.seconds)) << testCase.body;
            // These replies carry no refresh token, so the one passed in must stay in the session;
            // losing it would force a new sign-in.
            EXPECT_EQ(session.refreshToken, QStringLiteral("given")) << testCase.body;
            continue;
        }
        const OneDriveGraphException error =
            graphFailure([&] { mkWaitFor(service->refreshSession(QStringLiteral("given"))); });
        EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message)) << testCase.body;
        EXPECT_EQ(error.code(), testCase.code) << testCase.body;
        EXPECT_EQ(error.statusCode(), testCase.carriesStatus ? std::optional<int>(testCase.status) : std::nullopt)
            << testCase.body;
    }
    // Removing the handler brings back the fake's own reply. That one does contain a refresh
    // token, and it takes the place of the one given.
    fake.tokenReply = {};
    EXPECT_EQ(mkWaitFor(service->refreshSession(QStringLiteral("given"))).refreshToken, QStringLiteral("refresh-2"));
    EXPECT_EQ(fake.requests().last().raw.body,
              QByteArray("grant_type=refresh_token&client_id=client-1&refresh_token=given"
                         "&scope=openid+profile+offline_access+User.Read+Files.ReadWrite"));
}

// The key ends in the workspace id, so the workspaces do not share a token: deleting that of w1
// leaves w2 readable.
TEST(OneDriveSecureCredentialStoreTest, RefreshTokensLiveUnderTheWorkspacesKey)
{
    MkInMemoryCredentialStorage storage;
    QList<MkNativePlugin> registered;
    OneDriveSecureCredentialStore store(storage, [&registered](MkNativePlugin plugin) -> QCoro::Task<void> {
        registered.append(plugin);
        co_return;
    });
    // A token that was never stored reads as nullopt and not as an error, and so does a deleted
    // one further down.
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("w1"))), std::nullopt);
    mkWaitFor(store.writeRefreshToken(QStringLiteral("w1"), QStringLiteral("r-1")));
    mkWaitFor(store.writeRefreshToken(QStringLiteral("w2"), QStringLiteral("r-2")));
    EXPECT_EQ(storage.values().value(QStringLiteral("mnemark.onedrive.refresh.w1")), QStringLiteral("r-1"));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("w1"))), QStringLiteral("r-1"));
    mkWaitFor(store.deleteRefreshToken(QStringLiteral("w1")));
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("w1"))), std::nullopt);
    EXPECT_EQ(mkWaitFor(store.readRefreshToken(QStringLiteral("w2"))), QStringLiteral("r-2"));
    // Four reads of w1 and w2 before this point plus two writes and one delete make seven
    // operations, each of which registers the plugin again. Looking into storage directly does not
    // count.
    EXPECT_EQ(registered.size(), 7);
    EXPECT_EQ(registered.count(MkNativePlugin::credentialStorage), 7);

    // A storage that refuses must surface as an exception with its code. Returning nullopt would
    // make a locked store look like a workspace without a token.
    storage.failWith(QStringLiteral("ACCESS_DENIED"), QStringLiteral("The store refused."));
    const std::optional<MkPlatformException> refused = oneDriveFailureOf<MkPlatformException>(
        [&] { mkWaitFor(store.readRefreshToken(QStringLiteral("w2"))); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code(), QStringLiteral("ACCESS_DENIED"));
}

} // namespace
