/*
 * Runs GoogleDriveApiService through sign-in, token refresh, identity, listing, upload and move,
 * and compares what it sends with exact text and what it returns with exact values. Tests that
 * need a server build their own fake, take a service from it, wait for asynchronous calls with
 * mkWaitFor and then read the recorded requests. A test that needs a certain reply sets the fake's
 * hook before the call: a returned response is the answer, while nullopt leaves the request to the
 * fake. Expected failures pass through driveFailure, which hands the exception back for
 * comparison.
 */
#include "cloud/providers/google_drive/google_drive_api_service.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "foundation/mk_async.h"
#include "google_drive_fake.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

// The Drive service's requests and its reading of replies, against the loopback Drive fake.

namespace {

// A fixed start instant for the manual clock, so that a session's expiry can be compared exactly.
MkDateTime driveTestStart()
{
    return *MkDateTime::utc(2025, 3, 1, 9);
}

// Catches only GoogleDriveApiException; another type leaves the helper and fails the test through
// gtest. When nothing is thrown, the failure is recorded and an exception with an empty message is
// returned, so the caller's comparisons still have a value to work on.
GoogleDriveApiException driveFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const GoogleDriveApiException &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return GoogleDriveApiException(QString());
}

// Extra headers are joined on directly after the content type's line end, so they must bring their
// own closing "\r\n".
QByteArray driveJson(int status, const char *body, const QByteArray &headers = {})
{
    return MkLocalHttpServer::response(status, body, "Content-Type: application/json\r\n" + headers);
}

TEST(GoogleDriveApiServiceTest, SignInNeedsAClientId)
{
    // Two spaces count as no client id, just as an empty string does.
    for (const QString &clientId : {QString(), QStringLiteral("  ")}) {
        const GoogleDriveApiService service(clientId, QString());
        EXPECT_FALSE(service.isConfigured());
        // The refusal comes straight from the call, before anything asynchronous starts, so no
        // mkWaitFor is needed here.
        EXPECT_EQ(driveFailure([&] {
                      service.createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
                  }).message(),
                  QStringLiteral("Google Drive support is not configured for this build."));
    }
}

TEST(GoogleDriveApiServiceTest, TheAuthorizationAddressHoldsItsNineParametersInOrder)
{
    GoogleDriveFake fake;
    const auto service = fake.service();
    const GoogleDriveAuthorizationRequest request =
        service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
    // PKCE allows a verifier of 43 to 128 characters, so 64 lies within the range.
    EXPECT_EQ(request.codeVerifier.size(), 64);
    EXPECT_EQ(request.state.size(), 32);
    const QString query = request.authorizationUri.query(QUrl::FullyEncoded);
    // The query is compared as one encoded string, so order and escaping both count: the spaces in
    // the scope must be "+", and "://" in the redirect must be "%3A%2F%2F". The challenge is
    // computed from the returned verifier, which ties the two together.
    EXPECT_EQ(query,
              QStringLiteral("client_id=client-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb"
                             "&response_type=code&access_type=offline&prompt=consent"
                             "&scope=openid+email+profile+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive"
                             "&code_challenge=")
                  + mkCloudPkceChallenge(request.codeVerifier)
                  + QStringLiteral("&code_challenge_method=S256&state=") + request.state);
    EXPECT_TRUE(request.authorizationUri.path().endsWith(QLatin1String("/o/oauth2/v2/auth")));
    // Each attempt draws new values.
    EXPECT_NE(service->createAuthorizationRequest(request.redirectUri).state, request.state);
}

TEST(GoogleDriveApiServiceTest, TheCallbackIsCheckedInOrderAndExchangedWithTheVerifier)
{
    GoogleDriveFake fake;
    const auto service = fake.service();
    const GoogleDriveAuthorizationRequest request =
        service->createAuthorizationRequest(QUrl(QStringLiteral("http://127.0.0.1:5000/cb")));
    // Appends the query text unchanged, so the cases control its encoding themselves.
    const auto callback = [&](const QString &query) {
        return QUrl(QStringLiteral("http://127.0.0.1:5000/cb?") + query);
    };
    struct Case
    {
        QString query;
        QString message;
        std::optional<QString> reason;
    };
    const QString state = QStringLiteral("state=") + request.state;
    // The first case has both a wrong state and an error, and its message shows that the state is
    // checked first. With a good state, the error's description is used with "+" read as a space,
    // and a fixed text stands in when there is none. An empty code counts as a missing one.
    const QList<Case> cases = {
        {QStringLiteral("state=wrong&error=access_denied"),
         QStringLiteral("Google sign-in returned an invalid state value."), std::nullopt},
        {state + QStringLiteral("&error=access_denied&error_description=Denied+by+you"),
         QStringLiteral("Denied by you"), QStringLiteral("access_denied")},
        {state + QStringLiteral("&error=access_denied"), QStringLiteral("Google sign-in was cancelled."),
         QStringLiteral("access_denied")},
        {state + QStringLiteral("&code="),
         QStringLiteral("Google sign-in did not return an authorization code."), std::nullopt},
    };
    for (const Case &testCase : cases) {
        // The wait is inside the lambda, so an exception is caught whether the call itself raises
        // it or the awaited result does.
        const GoogleDriveApiException error = driveFailure(
            [&] { mkWaitFor(service->exchangeAuthorizationCallback(callback(testCase.query), request)); });
        EXPECT_EQ(error.message(), testCase.message) << testCase.query.toStdString();
        EXPECT_EQ(error.reason(), testCase.reason) << testCase.query.toStdString();
    }
    // The four refused callbacks must fail before the token endpoint is contacted.
    EXPECT_TRUE(fake.requests().isEmpty());

    // The picked ids decode to " a , ,b ". Splitting at the commas and trimming gives "a", "" and
    // "b", and the blank one is dropped.
    const GoogleDriveSignIn signIn = mkWaitFor(service->exchangeAuthorizationCallback(
        callback(state + QStringLiteral("&code=4/abc&picked_file_ids=%20a%20,%20,b%20")), request));
    EXPECT_EQ(signIn.pickedFileIds, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(signIn.session.accessToken, QStringLiteral("drive-token"));
    // An ASSERT, because first() on an empty list would be invalid.
    ASSERT_EQ(fake.requests().size(), 1);
    const MkLocalHttpRequest &exchange = fake.requests().first();
    EXPECT_EQ(exchange.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The code arrives as "4/abc" and has its slash encoded again as "4%2Fabc". Without a
    // configured secret the body has no client_secret field at all, not an empty one.
    EXPECT_EQ(exchange.body,
              "code=4%2Fabc&grant_type=authorization_code&client_id=client-1"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&code_verifier="
                  + request.codeVerifier.toLatin1());

    // A secret, when the build has one, goes between the client id and the redirect.
    const auto withSecret = fake.service(QStringLiteral("s3cret"));
    mkWaitFor(withSecret->exchangeAuthorizationCallback(callback(state + QStringLiteral("&code=c")),
                                                        request));
    EXPECT_TRUE(fake.requests().last().body.contains(
        "&client_id=client-1&client_secret=s3cret&redirect_uri="));
    // The space in "r 1" must become "+" in the form body.
    mkWaitFor(withSecret->refreshSession(QStringLiteral("r 1")));
    EXPECT_EQ(fake.requests().last().body,
              "refresh_token=r+1&grant_type=refresh_token&client_id=client-1&client_secret=s3cret");
}

TEST(GoogleDriveApiServiceTest, TokenRepliesSetTheExpiryAndTheRefreshToken)
{
    // Declared before the fake, so the clock is destroyed after it.
    MkManualClock clock(driveTestStart());
    GoogleDriveFake fake(clock);
    const auto service = fake.service();
    struct Case
    {
        const char *body;
        qint64 seconds;
        std::optional<QString> refresh;
    };
    // A reply without expires_in gives a lifetime of 3600 seconds, and 59.9 is cut to 59, not
    // rounded up to 60. A reply without a refresh token leaves the session's field empty; the "r0"
    // that was sent is not copied into it.
    const QList<Case> cases = {
        {R"({"access_token":"t"})", 3600, std::nullopt},
        {R"({"access_token":"t","expires_in":59.9,"refresh_token":"r"})", 59, QStringLiteral("r")},
    };
    for (const Case &testCase : cases) {
        // The hook refers to the current case and is replaced on the next turn, before another
        // request is made.
        fake.hook = [&](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
            return driveJson(200, testCase.body);
        };
        const GoogleDriveSession session = mkWaitFor(service->refreshSession(QStringLiteral("r0")));
        EXPECT_EQ(session.expiresAt, driveTestStart().addSeconds(testCase.seconds)) << testCase.body;
        EXPECT_EQ(session.refreshToken, testCase.refresh);
    }
    fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return driveJson(200, R"({"access_token":""})");
    };
    // An empty access token is refused even though the reply has status 200.
    EXPECT_EQ(driveFailure([&] { mkWaitFor(service->refreshSession(QStringLiteral("r0"))); }).message(),
              QStringLiteral("Google did not return an access token."));
}

TEST(GoogleDriveApiServiceTest, ErrorRepliesGiveTheirMessageReasonStatusAndDelay)
{
    GoogleDriveFake fake;
    const auto service = fake.service();
    struct Case
    {
        QByteArray response;
        QString message;
        std::optional<QString> reason;
        int status;
        // The default lets the cases that expect no delay leave this field out.
        std::optional<std::chrono::milliseconds> retryAfter {};
    };
    // The reason comes from the first entry of "errors", from "status" when there is no such list,
    // or from "error" itself when that is a string, as in OAuth replies. Bodies that are empty or
    // HTML give the download's own message with the status added. A Retry-After of "7" becomes
    // seven seconds, while "soon" is not a number and gives no delay.
    const QList<Case> cases = {
        {driveJson(404, R"({"error":{"code":404,"message":"File not found: x.","errors":[{"reason":"notFound"}]}})"),
         QStringLiteral("File not found: x."), QStringLiteral("notFound"), 404},
        {driveJson(403, R"({"error":{"code":403,"message":"Slow down.","status":"PERMISSION_DENIED"}})"),
         QStringLiteral("Slow down."), QStringLiteral("PERMISSION_DENIED"), 403},
        {driveJson(400, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
         QStringLiteral("Bad Request"), QStringLiteral("invalid_grant"), 400},
        {MkLocalHttpServer::response(502, {}), QStringLiteral("Google Drive download failed. (502)"),
         std::nullopt, 502},
        {MkLocalHttpServer::response(503, "<html>busy</html>", "Retry-After: 7\r\n"),
         QStringLiteral("Google Drive download failed. (503)"), std::nullopt, 503,
         std::chrono::seconds(7)},
        {MkLocalHttpServer::response(429, {}, "Retry-After: soon\r\n"),
         QStringLiteral("Google Drive download failed. (429)"), std::nullopt, 429},
    };
    for (const Case &testCase : cases) {
        fake.hook = [&](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
            return testCase.response;
        };
        // The same download call serves the whole table, which is why the fallback messages name a
        // download.
        const GoogleDriveApiException error = driveFailure([&] {
            mkWaitFor(service->downloadFile(GoogleDriveFake::session(), QStringLiteral("x"), 100));
        });
        EXPECT_EQ(error.message(), testCase.message);
        EXPECT_EQ(error.reason(), testCase.reason) << testCase.message.toStdString();
        EXPECT_EQ(error.statusCode(), testCase.status);
        EXPECT_EQ(error.retryAfter(), testCase.retryAfter) << testCase.message.toStdString();
    }
}

TEST(GoogleDriveApiServiceTest, TheIdentityNeedsASubjectAndNamesTheAccountIfItCan)
{
    GoogleDriveFake fake;
    const auto service = fake.service();
    // The account's label is its name, then its email, then an empty string; only the subject is
    // required.
    const QList<std::pair<const char *, QString>> cases = {
        {R"({"sub":"1","name":"Ada","email":"a@x"})", QStringLiteral("Ada")},
        {R"({"sub":"1","email":"a@x"})", QStringLiteral("a@x")},
        {R"({"sub":"1"})", QString()},
    };
    for (const auto &[body, name] : cases) {
        fake.hook = [body](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
            return driveJson(200, body);
        };
        const GoogleDriveIdentity identity = mkWaitFor(service->loadIdentity(GoogleDriveFake::session()));
        EXPECT_EQ(identity, (GoogleDriveIdentity {QStringLiteral("1"), name}));
    }
    EXPECT_EQ(fake.requests().last().header("authorization"), QByteArray("Bearer drive-token"));
    fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return driveJson(200, R"({"name":"Ada"})");
    };
    // A name without "sub" is refused, since the subject is what identifies the account.
    EXPECT_EQ(driveFailure([&] { mkWaitFor(service->loadIdentity(GoogleDriveFake::session())); }).message(),
              QStringLiteral("Google did not return the signed-in account."));
}

TEST(GoogleDriveApiServiceTest, AListingFollowsItsPagesAndKeepsOnlyNamedFiles)
{
    GoogleDriveFake fake;
    // With a page size of 1000, 1500 children need two requests: one for the first 1000 and one
    // for the remaining 500.
    for (int index = 0; index < 1500; ++index) {
        fake.put({QStringLiteral("c%1").arg(index), QStringLiteral("n%1.md").arg(index),
                  QStringLiteral("text/markdown"), {QString::fromLatin1(GoogleDriveFake::kRoot)}});
    }
    const auto service = fake.service();
    const QList<GoogleDriveItem> items = mkWaitFor(service->listChildren(
        GoogleDriveFake::session(), QString::fromLatin1(GoogleDriveFake::kRoot), QString()));
    EXPECT_EQ(items.size(), 1500);
    const QList<MkLocalHttpRequest> pages = fake.requestsTo("GET", "/drive/v3/files?");
    // The count is asserted because pages[0] and pages[1] are indexed below.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_FALSE(GoogleDriveFake::hasQuery(pages[0], "pageToken"));
    // The second request must send back the token from the first reply; in this fake that is
    // "1000".
    EXPECT_EQ(GoogleDriveFake::queryValue(pages[1], "pageToken"), QStringLiteral("1000"));
    EXPECT_EQ(GoogleDriveFake::queryValue(pages[0], "pageSize"), QStringLiteral("1000"));
    EXPECT_EQ(GoogleDriveFake::queryValue(pages[0], "fields"),
              QStringLiteral("nextPageToken,files(id,name,mimeType,parents,trashed,version,"
                             "headRevisionId,md5Checksum,size,modifiedTime,webViewLink,driveId,"
                             "resourceKey,capabilities)"));
    // An empty drive id must leave out both drive parameters, not send them without a value.
    EXPECT_FALSE(GoogleDriveFake::hasQuery(pages[0], "corpora"));
    EXPECT_FALSE(GoogleDriveFake::hasQuery(pages[0], "driveId"));

    // The parent id cannot end the quoted text early, by a quote or by a backslash.
    fake.hook = [](const MkLocalHttpRequest &request) -> std::optional<QByteArray> {
        // Only requests for drive "d1" get the prepared reply; others still reach the fake's own
        // files.
        if (GoogleDriveFake::queryValue(request, "driveId") == QLatin1String("d1")) {
            // One of the four entries survives: the second has no name, "x" is not an object, and
            // the last has no id. Bad entries are skipped without failing the listing.
            return driveJson(200, R"({"files":[{"id":"1","name":"kept"},{"id":"2"},"x",{"name":"no id"}]})");
        }
        return std::nullopt;
    };
    const QList<GoogleDriveItem> kept = mkWaitFor(
        service->listChildren(GoogleDriveFake::session(), QStringLiteral("o'k\\"), QStringLiteral("d1")));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].name, QStringLiteral("kept"));
    const MkLocalHttpRequest &quoted = fake.requests().last();
    EXPECT_EQ(GoogleDriveFake::queryValue(quoted, "q"),
              QStringLiteral("'o\\'k\\\\' in parents and trashed = false"));
    EXPECT_EQ(GoogleDriveFake::queryValue(quoted, "corpora"), QStringLiteral("drive"));
    EXPECT_TRUE(quoted.path.contains("&corpora=drive&driveId=d1"));
}

TEST(GoogleDriveApiServiceTest, APageTokenThatRepeatsEndsTheListing)
{
    GoogleDriveFake fake;
    // The reply gives the same token whatever page is asked for, so following it blindly would
    // loop without end.
    fake.hook = [](const MkLocalHttpRequest &) -> std::optional<QByteArray> {
        return driveJson(200, R"({"files":[],"nextPageToken":"again"})");
    };
    const auto service = fake.service();
    const GoogleDriveApiException error = driveFailure([&] {
        mkWaitFor(service->listChildren(GoogleDriveFake::session(), QStringLiteral("p")));
    });
    EXPECT_EQ(error.message(), QStringLiteral("Google Drive returned a repeating listing page."));
    // The first request has no token and receives "again"; the second sends "again" and receives
    // it once more, which raises the error before a third request.
    EXPECT_EQ(fake.requests().size(), 2);
}

TEST(GoogleDriveApiServiceTest, ANewFileIsOneMultipartRequestWrittenByteForByte)
{
    GoogleDriveFake fake;
    const auto service = fake.service();
    const QString root = QString::fromLatin1(GoogleDriveFake::kRoot);
    // The type has a charset parameter and the name has quotes, so the expected body can show how
    // both are treated.
    const GoogleDriveItem made = mkWaitFor(service->createFile(
        GoogleDriveFake::session(), "# Plan\n", QStringLiteral("text/markdown; charset=utf-8"),
        QStringLiteral("Plan \"1\".md"), root));
    EXPECT_EQ(made.name, QStringLiteral("Plan \"1\".md"));
    const MkLocalHttpRequest &upload = fake.requests().last();
    EXPECT_TRUE(upload.path.startsWith("/upload/drive/v3/files?uploadType=multipart&fields="));
    const QByteArray type = upload.header("content-type");
    ASSERT_TRUE(type.startsWith("multipart/related; boundary=mnemark_"));
    const QByteArray boundary = type.mid(QByteArray("multipart/related; boundary=").size());
    // The boundary is the 8 characters of "mnemark_" followed by 24 more.
    EXPECT_EQ(boundary.size(), 8 + 24);
    // The JSON part gets the bare "text/markdown", while the content part keeps the charset. The
    // file's own "\n" stays, and the "\r\n" after it belongs to the boundary, so a reader that
    // removes the delimiter gets back exactly "# Plan\n".
    EXPECT_EQ(upload.body,
              "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                  R"({"name":"Plan \"1\".md","parents":["root-folder"],"mimeType":"text/markdown"})"
                  "\r\n--" + boundary + "\r\nContent-Type: text/markdown; charset=utf-8\r\n\r\n"
                  "# Plan\n\r\n--" + boundary + "--\r\n");

    // Nine MiB of binary data checks that a large body arrives whole.
    QByteArray large(9 * 1024 * 1024, '\0');
    for (qsizetype index = 0; index < large.size(); ++index) {
        // The pattern repeats only every 251 bytes, a prime, so a block lost or moved by a power
        // of two would change the result. It also includes zero, CR and LF bytes, which text
        // handling could damage.
        large[index] = char(index * 31 % 251);
    }
    const GoogleDriveItem big = mkWaitFor(service->createFile(
        GoogleDriveFake::session(), large, QStringLiteral("application/octet-stream"),
        QStringLiteral("big.bin"), root));
    EXPECT_EQ(fake.file(big.id)->bytes, large);
    EXPECT_EQ(big.size, large.size());
}

TEST(GoogleDriveApiServiceTest, AMoveReplacesTheParentsItHas)
{
    GoogleDriveFake fake;
    const auto service = fake.service();
    fake.put({QStringLiteral("m"), QStringLiteral("m.md"), QStringLiteral("text/markdown"),
              {QStringLiteral("p1"), QStringLiteral("p2")}});
    // The item is loaded first because the move takes the parents to remove from it.
    GoogleDriveItem item = mkWaitFor(service->loadItem(GoogleDriveFake::session(), QStringLiteral("m")));
    const GoogleDriveItem moved = mkWaitFor(
        service->moveItem(GoogleDriveFake::session(), item, QStringLiteral("dest"), QStringLiteral("n.md")));
    EXPECT_EQ(moved.parents, QStringList({QStringLiteral("dest")}));
    const MkLocalHttpRequest &patch = fake.requests().last();
    EXPECT_EQ(patch.method, QByteArray("PATCH"));
    // Both old parents go into one removeParents value, with their comma encoded as "%2C". The
    // parents travel in the query, and the body holds only the new name.
    EXPECT_TRUE(patch.path.startsWith("/drive/v3/files/m?addParents=dest&removeParents=p1%2Cp2&fields="));
    EXPECT_EQ(patch.body, QByteArray(R"({"name":"n.md"})"));

    // The local item still lists p1 and p2, as the move returned its result separately. Once they
    // are cleared there is nothing to remove, and the parameter must be absent, not empty.
    item.parents.clear();
    mkWaitFor(service->moveItem(GoogleDriveFake::session(), item, QStringLiteral("d2"), QStringLiteral("n.md")));
    EXPECT_FALSE(GoogleDriveFake::hasQuery(fake.requests().last(), "removeParents"));
}

TEST(GoogleDriveApiServiceTest, ItemsReadSizesAndRevisionsOfEitherType)
{
    const auto size = [](const char *json) {
        return GoogleDriveItem::fromJson(MkJson::parse(json)).size;
    };
    // A size is accepted as a string or as a number; "12.5" is not a whole number and gives none,
    // as a missing field does.
    EXPECT_EQ(size(R"({"size":"1234"})"), 1234);
    EXPECT_EQ(size(R"({"size":1234})"), 1234);
    EXPECT_EQ(size(R"({"size":"12.5"})"), std::nullopt);
    EXPECT_EQ(size(R"({})"), std::nullopt);

    const auto revision = [](const char *json, std::optional<QString> eTag = {}) {
        return GoogleDriveItem::fromJson(MkJson::parse(json), eTag).driveRevision();
    };
    // The revision is taken from the version, then the head revision, then the checksum, then the
    // ETag. A numeric version becomes text, so 7 gives "7".
    EXPECT_EQ(revision(R"({"version":7,"headRevisionId":"h"})"), QStringLiteral("7"));
    // A field that is present but empty still wins: the result is an empty string, not the
    // checksum "m".
    EXPECT_EQ(revision(R"({"headRevisionId":"","md5Checksum":"m"})"), QString());
    EXPECT_EQ(revision(R"({"md5Checksum":"m"})", QStringLiteral("\"e\"")), QStringLiteral("m"));
    EXPECT_EQ(revision(R"({})", QStringLiteral("\"e\"")), QStringLiteral("\"e\""));
    EXPECT_EQ(revision(R"({})"), std::nullopt);

    const GoogleDriveItem item = GoogleDriveItem::fromJson(
        MkJson::parse(R"({"parents":["a",3,"b"],"modifiedTime":"later"})"));
    // The number 3 is dropped from the parents while "a" and "b" keep their order, and an
    // unreadable time becomes none.
    EXPECT_EQ(item.parents, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(item.modifiedTime, std::nullopt);
    // A name of the wrong type is an error, unlike a wrong entry among the parents; the kind of
    // exception is left open.
    EXPECT_ANY_THROW(GoogleDriveItem::fromJson(MkJson::parse(R"({"name":5})")));
}

} // namespace
