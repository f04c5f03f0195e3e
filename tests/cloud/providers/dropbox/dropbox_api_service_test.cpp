/*
 * Runs DropboxApiService against a local fake server and checks both directions of the traffic:
 * the exact request bytes sent, and the result or exception built from a reply. A typical test
 * sets a reply on the fake, runs one asynchronous call to its end with mkWaitFor, then reads the
 * fake's request log. Scripted replies have to be in place before the call they answer. Sign-in
 * tests start with createAuthorizationRequest, because the exchange needs the state and code
 * verifier it made. Failures are caught by dropboxFailureOf, whose result is asserted before it is
 * dereferenced.
 */
#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "dropbox_test_support.h"
#include "foundation/mk_async.h"
#include "foundation/mk_type_exception.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The instant the manual clock starts at, 09:00 UTC, so that expiry times can be compared exactly.
// The result of utc is dereferenced untested, which relies on these constants forming a valid
// date.
MkDateTime dropboxServiceTestNow()
{
    return *MkDateTime::utc(2025, 3, 1, 9);
}

// googletest builds a new fixture for each test, so request counts and replies set on the fake do
// not carry over from one test to the next.
class DropboxApiServiceTest : public testing::Test
{
protected:
    DropboxApiServiceTest() : m_clock(dropboxServiceTestNow()), m_service(dropboxServiceOver(m_fake, m_clock)) {}

    // Each call makes a new state, so a test has to keep the request whose callback it means to
    // exchange.
    DropboxAuthorizationRequest signInRequest() const
    {
        return m_service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:53682/callback")));
    }
    // Plays the browser's return to the redirect address, which has to match the one in
    // signInRequest. The query is appended as it is, so values in it must already be
    // percent-encoded. A failed exchange comes out of mkWaitFor as an exception.
    DropboxSession exchange(const QString &query, const DropboxAuthorizationRequest &request) const
    {
        return mkWaitFor(m_service->exchangeAuthorizationCallback(
            QUrl(QStringLiteral("http://127.0.0.1:53682/callback?") + query), request));
    }

    // Members are built in the order declared here, and the service is made from the fake and the
    // clock, so it must stay last. It is then also destroyed first, before the two it was built
    // over.
    DropboxFakeServer m_fake;
    MkManualClock m_clock;
    std::shared_ptr<const DropboxApiService> m_service;
};

TEST_F(DropboxApiServiceTest, AnEmptyAppKeyLeavesSignInUnconfigured)
{
    // A key of blanks alone counts as no key, just like an empty one.
    for (const QString &key : {QString(), QStringLiteral("  ")}) {
        const auto service = dropboxServiceOver(m_fake, m_clock, key);
        EXPECT_FALSE(service->isConfigured());
        // There is no mkWaitFor here: the missing key is reported by the call itself, not through
        // an awaited result.
        const auto error = dropboxFailureOf<DropboxApiException>(
            [&] { service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:1/"))); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), QStringLiteral("Dropbox support is not configured for this build."));
    }
}

TEST_F(DropboxApiServiceTest, TheAuthorizationUrlHoldsItsSevenParametersInOrder)
{
    const DropboxAuthorizationRequest request = signInRequest();
    // PKCE allows verifiers of 43 to 128 characters, so 64 is within range.
    EXPECT_EQ(request.codeVerifier.size(), 64);
    EXPECT_EQ(request.state.size(), 32);
    // The state ties a callback to the sign-in that began it, so two requests must not share one.
    EXPECT_NE(request.state, signInRequest().state);
    // FullyEncoded keeps escapes such as %3A%2F%2F in the text; the default form may show some
    // characters decoded.
    const QString url = request.authorizationUri.toString(QUrl::FullyEncoded);
    // Comparing the whole text fixes the order of the parameters as well as their values. The
    // challenge is computed from this request's own verifier, since that differs from run to run.
    EXPECT_EQ(url,
              QStringLiteral("https://www.dropbox.com/oauth2/authorize?client_id=app-key&response_type=code"
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback"
                             "&token_access_type=offline&code_challenge=")
                  + mkCloudPkceChallenge(request.codeVerifier)
                  + QStringLiteral("&code_challenge_method=S256&state=") + request.state);
    // Form encoding turns the space into a plus, the slash into %2F and ü into its two UTF-8 bytes
    // C3 BC, while the tilde stays as it is.
    EXPECT_EQ(DropboxApiService::formEncode(QStringLiteral("a b/ü~")), QStringLiteral("a+b%2F%C3%BC~"));
}

TEST_F(DropboxApiServiceTest, TheCallbackIsCheckedBeforeAnyTokenRequest)
{
    const DropboxAuthorizationRequest request = signInRequest();
    struct Case
    {
        QString query;
        QString message;
        // Set only where the callback carries an error that belongs to this sign-in; failures
        // found by the service itself have no code.
        std::optional<QString> code;
    };
    // The state is checked first: the first two cases also carry access_denied, yet report the
    // state, and a missing state counts as a wrong one. With the right state, access_denied gets a
    // fixed text, while another error shows its decoded description. An empty code is treated as
    // none.
    const QList<Case> cases = {
        {QStringLiteral("state=other&error=access_denied"),
         QStringLiteral("Dropbox sign-in returned an invalid state value."), std::nullopt},
        {QStringLiteral("error=access_denied&code=c"), QStringLiteral("Dropbox sign-in returned an invalid state value."),
         std::nullopt},
        {QStringLiteral("state=%1&error=access_denied").arg(request.state),
         QStringLiteral("Dropbox sign-in was cancelled."), QStringLiteral("access_denied")},
        {QStringLiteral("state=%1&error=server_error&error_description=Try%20later").arg(request.state),
         QStringLiteral("Try later"), QStringLiteral("server_error")},
        {QStringLiteral("state=%1&code=").arg(request.state),
         QStringLiteral("Dropbox sign-in did not return an authorization code."), std::nullopt},
    };
    for (const Case &testCase : cases) {
        const auto error = dropboxFailureOf<DropboxApiException>([&] { exchange(testCase.query, request); });
        ASSERT_TRUE(error) << testCase.query.toStdString();
        EXPECT_EQ(error->message(), testCase.message) << testCase.query.toStdString();
        EXPECT_EQ(error->code(), testCase.code) << testCase.query.toStdString();
    }
    // The five callbacks were all turned down locally, so no code reached the token endpoint.
    EXPECT_TRUE(m_fake.requests().isEmpty());
}

TEST_F(DropboxApiServiceTest, TheTokenFormHoldsFiveFieldsAndNoSecret)
{
    const DropboxAuthorizationRequest request = signInRequest();
    // The code arrives as the%20code, is decoded to hold a space, and goes out again as the+code
    // in the form.
    const DropboxSession session = exchange(QStringLiteral("state=%1&code=the%20code").arg(request.state), request);
    ASSERT_EQ(m_fake.requests().size(), 1);
    const MkLocalHttpRequest &sent = m_fake.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.body, "code=the+code&grant_type=authorization_code&client_id=app-key"
                         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&code_verifier="
                         + request.codeVerifier.toLatin1());
    // The client is identified by client_id in the form and proves itself with the code verifier,
    // so no authorization header is sent.
    EXPECT_FALSE(sent.hasHeader("authorization"));
    // The test never moves the clock, so the expiry is exactly 14,400 seconds after 09:00, which
    // is 13:00.
    EXPECT_EQ(session, (DropboxSession {QStringLiteral("token-1"), dropboxServiceTestNow().addSeconds(14'400),
                                        QStringLiteral("refresh-1")}));

    // The fraction of a lifetime is cut off, not rounded: 3599.9 seconds give 3599, so the token
    // expires at 09:59:59 and not at 10:00:00.
    m_fake.setTokenReply(200, R"({"access_token":"token-2","expires_in":3599.9})");
    const DropboxSession refreshed = mkWaitFor(m_service->refreshSession(QStringLiteral("refresh-1")));
    EXPECT_EQ(m_fake.requests().last().body, "refresh_token=refresh-1&grant_type=refresh_token&client_id=app-key");
    EXPECT_EQ(refreshed.expiresAt, dropboxServiceTestNow().addSeconds(3599));
    // A reply without a refresh token leaves the field unset; the token that was sent is not
    // copied in, so a caller has to keep the old one.
    EXPECT_EQ(refreshed.refreshToken, std::nullopt);
}

TEST_F(DropboxApiServiceTest, TokenRepliesFailWithTheirOwnText)
{
    struct Case
    {
        int status;
        QByteArray body;
        QString message;
        std::optional<QString> code;
    };
    // A 200 without a usable token is still a failure. When the reply has an error_description, it
    // serves as both message and code, in place of the error value. A body that is not JSON falls
    // back to a fixed text with the status.
    const QList<Case> cases = {
        {200, R"({"access_token":""})", QStringLiteral("Dropbox did not return an access token."), std::nullopt},
        {400, R"({"error":"invalid_grant"})", QStringLiteral("invalid_grant"), QStringLiteral("invalid_grant")},
        {400, R"({"error":"invalid_grant","error_description":"refresh token is malformed"})",
         QStringLiteral("refresh token is malformed"), QStringLiteral("refresh token is malformed")},
        {500, "oops", QStringLiteral("Dropbox token exchange failed. (500)"), std::nullopt},
    };
    for (const Case &testCase : cases) {
        m_fake.setTokenReply(testCase.status, testCase.body);
        const auto error = dropboxFailureOf<DropboxApiException>(
            [&] { mkWaitFor(m_service->refreshSession(QStringLiteral("r"))); });
        ASSERT_TRUE(error) << testCase.body.toStdString();
        EXPECT_EQ(error->message(), testCase.message);
        EXPECT_EQ(error->code(), testCase.code);
    }
}

TEST_F(DropboxApiServiceTest, AListingOf2500ChildrenComesInTwoPages)
{
    m_fake.addFolder(QStringLiteral("/Big"), QStringLiteral("id:big"));
    for (int index = 0; index < 2500; ++index) {
        // Padding to four digits makes name order equal number order: 7 becomes 0007.md. Without
        // it 10.md would sort before 2.md, and the checks on the first and last entry would not
        // hold.
        m_fake.addFile(QStringLiteral("/Big/%1.md").arg(index, 4, 10, QLatin1Char('0')), "x");
    }
    const DropboxListResult listed =
        mkWaitFor(m_service->listChildren(dropboxTestSession(), QStringLiteral("/Big")));
    EXPECT_EQ(listed.entries.size(), 2500);
    EXPECT_EQ(listed.entries.first().name, QStringLiteral("0000.md"));
    EXPECT_EQ(listed.entries.last().name, QStringLiteral("2499.md"));
    EXPECT_FALSE(listed.cursor.isEmpty());
    // With the limit of 2000 per page, 2500 children take one list_folder request for 2000 and one
    // continue request for the other 500.
    ASSERT_EQ(m_fake.requests().size(), 2);
    EXPECT_EQ(m_fake.requests()[0].body, R"({"path":"/Big","recursive":false,"include_deleted":false,)"
                                         R"("include_non_downloadable_files":false,"limit":2000})");
    EXPECT_EQ(m_fake.requests()[0].header("authorization"), "Bearer token-1");
    EXPECT_EQ(m_fake.requests()[1].path, "/2/files/list_folder/continue");
}

TEST_F(DropboxApiServiceTest, PagesSkipWhatIsNoObjectAndContinueWithoutACursor)
{
    // Of these four entries only a.md is kept: the number and the text are not objects, and the
    // deleted entry is left out of the listing. The page has no cursor, but has_more alone decides
    // that the listing goes on.
    m_fake.script("/2/files/list_folder",
                  DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(
                      R"({"entries":[{".tag":"file","id":"id:a","name":"a.md","rev":"a1","size":1},)"
                      R"(3,"text",{".tag":"deleted","name":"gone.md","path_lower":"/gone.md"}],"has_more":true})"))));
    m_fake.script("/2/files/list_folder/continue",
                  DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(
                      R"({"entries":[{".tag":"folder","id":"id:b","path_display":"/Notes/Day/"}],)"
                      R"("has_more":false,"cursor":"c2"})"))));
    const DropboxListResult listed = mkWaitFor(m_service->listChildren(dropboxTestSession(), QString()));
    ASSERT_EQ(listed.entries.size(), 2);
    EXPECT_EQ(listed.entries[0].size, 1);
    EXPECT_TRUE(listed.entries[1].isFolder);
    // The folder entry has no name, so it comes from the last part of path_display with the
    // closing slash ignored: /Notes/Day/ gives Day.
    EXPECT_EQ(listed.entries[1].name, QStringLiteral("Day"));
    // The result carries the cursor of the last page, from which later changes can be asked for.
    EXPECT_EQ(listed.cursor, QStringLiteral("c2"));
    EXPECT_EQ(m_fake.requests().last().body, R"({"cursor":""})");
}

TEST_F(DropboxApiServiceTest, ARepeatingCursorEndsTheListing)
{
    // Both endpoints name the cursor c1 and claim more pages, so following them blindly would
    // never end.
    const QByteArray again = DropboxFakeServer::json(
        200, mkJsonParse(QByteArrayLiteral(R"({"entries":[],"has_more":true,"cursor":"c1"})")));
    m_fake.script("/2/files/list_folder", again);
    m_fake.script("/2/files/list_folder/continue", again);
    const auto error = dropboxFailureOf<DropboxApiException>(
        [&] { mkWaitFor(m_service->listChildren(dropboxTestSession(), QString())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Dropbox returned a repeating listing page."));
    // One continue request is needed to see c1 a second time; the service must stop there and not
    // send another.
    EXPECT_EQ(m_fake.count("/2/files/list_folder/continue"), 1);
}

TEST_F(DropboxApiServiceTest, ErrorRepliesGiveTheirCodeStatusAndKind)
{
    using Kind = MkCloudProviderErrorKind;
    struct Case
    {
        const char *name;
        QByteArray reply;
        QString message;
        std::optional<QString> code;
        int status;
        Kind kind;
        // Defaults to none, so only the case with a delay in seconds has to give it.
        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt;
    };
    // The message is the whole error_summary, or a fixed text with the status when the body gives
    // none. The code is the innermost tag: path holding not_found gives not_found, while a bare to
    // gives to. With no error object it is the summary without its closing slash. The kind depends
    // on code and status together: too_many_write_operations with 409 is other, but a 429 is
    // rateLimited even with an empty body. A Retry-After date yields no delay; only the form in
    // seconds does.
    const QList<Case> cases = {
        {"nested path tag",
         DropboxFakeServer::error409(QStringLiteral("path/not_found/."), DropboxFakeServer::nestedError("path", "not_found")),
         QStringLiteral("path/not_found/."), QStringLiteral("not_found"), 409, Kind::notFound},
        {"to without inner object",
         DropboxFakeServer::error409(QStringLiteral("to/.."), mkJsonParse(QByteArrayLiteral(R"({".tag":"to"})"))),
         QStringLiteral("to/.."), QStringLiteral("to"), 409, Kind::nameConflict},
        {"empty 503", MkLocalHttpServer::response(503, {}), QStringLiteral("Dropbox request failed. (503)"),
         std::nullopt, 503, Kind::transient},
        {"text 500", MkLocalHttpServer::response(500, "<html>down</html>"),
         QStringLiteral("Dropbox request failed. (500)"), std::nullopt, 500, Kind::transient},
        {"reset", DropboxFakeServer::error409(QStringLiteral("reset/"), mkJsonParse(QByteArrayLiteral(R"({".tag":"reset"})"))),
         QStringLiteral("reset/"), QStringLiteral("reset"), 409, Kind::cursorExpired},
        {"summary only", DropboxFakeServer::json(409, mkJsonParse(QByteArrayLiteral(R"({"error_summary":"too_many_write_operations/"})"))),
         QStringLiteral("too_many_write_operations/"), QStringLiteral("too_many_write_operations"), 409, Kind::other},
        {"retry seconds",
         MkLocalHttpServer::response(429, R"({"error_summary":"too_many_requests/"})", "Retry-After: 30\r\n"),
         QStringLiteral("too_many_requests/"), QStringLiteral("too_many_requests"), 429, Kind::rateLimited,
         std::chrono::seconds(30)},
        {"retry date",
         MkLocalHttpServer::response(429, {}, "Retry-After: Wed, 21 Oct 2026 07:28:00 GMT\r\n"),
         QStringLiteral("Dropbox request failed. (429)"), std::nullopt, 429, Kind::rateLimited},
    };
    for (const Case &testCase : cases) {
        // The reply is set anew in each round, just before the call that consumes it.
        m_fake.script("/2/files/get_metadata", testCase.reply);
        const auto error = dropboxFailureOf<DropboxApiException>(
            [&] { mkWaitFor(m_service->loadItem(dropboxTestSession(), QStringLiteral("id:x"))); });
        ASSERT_TRUE(error) << testCase.name;
        EXPECT_EQ(error->message(), testCase.message) << testCase.name;
        EXPECT_EQ(error->code(), testCase.code) << testCase.name;
        EXPECT_EQ(error->statusCode(), testCase.status) << testCase.name;
        EXPECT_EQ(error->retryAfter(), testCase.retryAfter) << testCase.name;
        EXPECT_EQ(mkDropboxErrorKind(*error), testCase.kind) << testCase.name;
    }
}

TEST_F(DropboxApiServiceTest, IncompleteMetadataRepliesFailWithTheOperationsText)
{
    // The status is 200 and the item has an id and a name, but a deleted entry does not count as
    // the requested item.
    m_fake.script("/2/files/get_metadata",
                  DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(
                      R"({".tag":"deleted","id":"id:a","name":"a.md"})"))));
    auto error = dropboxFailureOf<DropboxApiException>(
        [&] { mkWaitFor(m_service->loadItem(dropboxTestSession(), QStringLiteral("id:a"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Dropbox did not return the requested item."));
    EXPECT_EQ(error->code(), std::nullopt);

    // A job id instead of metadata means the copy has not finished. It is reported as a failure
    // with the code async_job, which maps to the transient kind, so that no caller takes the copy
    // for done.
    m_fake.script("/2/files/copy_v2", DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(R"({"async_job_id":"j"})"))));
    error = dropboxFailureOf<DropboxApiException>([&] {
        mkWaitFor(m_service->copyItem(dropboxTestSession(), QStringLiteral("id:a"), QStringLiteral("/b.md")));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Dropbox did not complete the file operation."));
    EXPECT_EQ(error->code(), QStringLiteral("async_job"));
    EXPECT_EQ(mkDropboxErrorKind(*error), MkCloudProviderErrorKind::transient);

    // An upload reply without a tag is a file that is not deleted.
    m_fake.script("/content/2/files/upload", DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(
                                                 R"({"id":"id:u","name":"u.md","rev":"a9","size":2})"))));
    const DropboxItem uploaded = mkWaitFor(
        m_service->uploadFile(dropboxTestSession(), "hi", MkJson("add"), QStringLiteral("/u.md")));
    EXPECT_FALSE(uploaded.isFolder);
    EXPECT_FALSE(uploaded.isDeleted);
    EXPECT_EQ(uploaded.rev, QStringLiteral("a9"));
}

TEST_F(DropboxApiServiceTest, AMemberOfAnotherTypeIsATypeError)
{
    // A name that is present but a number raises a type error, unlike a missing item, which gets
    // the operation's own text.
    m_fake.script("/2/files/get_metadata",
                  DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(R"({"id":"id:a","name":7})"))));
    dropboxFailureOf<MkTypeException>(
        [&] { mkWaitFor(m_service->loadItem(dropboxTestSession(), QStringLiteral("id:a"))); });
    // An array is valid JSON, but the reply must be an object at its top level, so it fails with
    // the same text as malformed JSON.
    m_fake.script("/2/files/get_metadata", DropboxFakeServer::json(200, MkJson::array()));
    const auto error = dropboxFailureOf<MkFormatException>(
        [&] { mkWaitFor(m_service->loadItem(dropboxTestSession(), QStringLiteral("id:a"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Dropbox returned invalid JSON."));
}

TEST_F(DropboxApiServiceTest, TheIdentityNamesTheAccountAndItsRootNamespace)
{
    EXPECT_EQ(mkWaitFor(m_service->loadIdentity(dropboxTestSession())),
              (DropboxIdentity {QStringLiteral("dbid:fake"), QStringLiteral("Fake User"), QStringLiteral("1234")}));
    // The call has no arguments, yet its body is an empty JSON object and not an empty text.
    EXPECT_EQ(m_fake.requests().last().body, "{}");
    // An account id alone is not enough: this reply lacks the display name and the root namespace,
    // and the email address does not stand in for them.
    m_fake.script("/2/users/get_current_account",
                  DropboxFakeServer::json(200, mkJsonParse(QByteArrayLiteral(R"({"account_id":"dbid:x","email":"e@x"})"))));
    const auto error = dropboxFailureOf<DropboxApiException>(
        [&] { mkWaitFor(m_service->loadIdentity(dropboxTestSession())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Dropbox did not return the signed-in account."));
}

} // namespace
