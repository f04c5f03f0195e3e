/*
 * Checks how the S3 adapter reads replies and what it sends, with every answer fixed in advance. A
 * test adds rules to a ScriptedS3, calls its adapter over loopback HTTP, and then looks at the
 * result or the translated exception and at the recorded requests. The number of requests matters
 * as much as the error, since it shows whether the adapter stopped early, retried or sent
 * something it should not have. The helpers objectHead(), xmlError() and listing() build the raw
 * replies for the rules.
 */
#include "cloud/providers/s3/s3_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "support/mk_local_http_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The S3 adapter over a scripted loopback server, for the answers that a real test server does
// not give: refused preconditions, errors inside a 200, odd listings.

namespace {

// The values are made up. The scripted server picks its answers by method and path alone and
// doesn't check the signature.
QString scriptedCredential()
{
    return s3EncodeCredential(
        S3Credential {QStringLiteral("AKIDSCRIPTED"), QStringLiteral("scripted-secret"), std::nullopt});
}

// Each request is answered by the first rule whose method and path match; a path ending in "*"
// matches by its start.
struct ScriptedRule
{
    QByteArray method;
    // Compared with the request's path in its encoded form and with its query, so a rule can tell
    // two pages of one listing apart.
    QByteArray path;
    QByteArray response;
};

class ScriptedS3
{
public:
    ScriptedS3()
    {
        // The rules are looked up when a request arrives, so those added after construction count
        // as well. The handler holds the address of this object, which therefore has to stay where
        // it is.
        m_server.respondWith([this](const MkLocalHttpRequest &request) {
            for (const ScriptedRule &rule : m_rules) {
                const bool pathMatches = rule.path.endsWith('*')
                    ? request.path.startsWith(rule.path.chopped(1))
                    : request.path == rule.path;
                if (rule.method == request.method && pathMatches) {
                    return rule.response;
                }
            }
            // A request that the test did not foresee gets an error and not silence, so the test
            // fails quickly and doesn't hang.
            return MkLocalHttpServer::response(500, "no rule");
        });
        S3ApiServiceOptions options;
        // The port is known only once the server member exists. It does by now, as members are
        // built before the constructor's body runs.
        auto service = std::make_unique<S3ApiService>(
            QStringLiteral("notes"), QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()),
            QStringLiteral("us-east-1"), QStringLiteral("ws"), options);
        adapter = std::make_unique<S3CloudProviderApi>(
            std::move(service),
            MkS3WorkspaceConfig {QString(), QStringLiteral("us-east-1"), QStringLiteral("notes"),
                                 QStringLiteral("ws/")});
        // An expiry this far away keeps the session valid, so the failures in these tests come
        // from the scripted answers.
        adapter->attachSession({scriptedCredential(), MkDateTime::utc(2999, 1, 1).value(), std::nullopt});
    }

    // Rules keep the order in which they were added and the first match wins, so an exact path has
    // to be added before a starred one that covers it too.
    void on(const char *method, const char *path, const QByteArray &response)
    {
        m_rules.append({method, path, response});
    }
    const QList<MkLocalHttpRequest> &requests() const { return m_server.requests(); }

    std::unique_ptr<S3CloudProviderApi> adapter;

private:
    MkLocalHttpServer m_server;
    QList<ScriptedRule> m_rules;
};

// A reply with headers only, as HEAD demands. The length describes the object and not the bytes
// sent, so any size can be claimed. A null eTag leaves the header out altogether.
QByteArray objectHead(const char *eTag, qint64 length = 5, const char *contentType = "text/markdown")
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nContent-Type: " + contentType + "\r\nLast-Modified: Tue, 02 Jan 2024 03:04:05 GMT\r\n";
    if (eTag) {
        head += QByteArray("ETag: ") + eTag + "\r\n";
    }
    return head + "Connection: close\r\n\r\n";
}

// Status and error code are independent, so a test can put an error into a 200 or pair a status
// with a code that does not fit it.
QByteArray xmlError(int status, const char *code, const char *message = nullptr,
                    const QByteArray &extraHeaders = {})
{
    QByteArray body = QByteArray("<?xml version=\"1.0\"?><Error><Code>") + code + "</Code>";
    if (message) {
        body += QByteArray("<Message>") + message + "</Message>";
    }
    return MkLocalHttpServer::response(status, body + "</Error>", extraHeaders);
}

// Each entry is "key|eTag|size", where the last two may be missing: "ws/c.md" gets the eTag "e"
// and size 1. Keys go in as given, so the test has to write them in the URL encoding that the
// adapter asks for.
QByteArray listing(const QList<QByteArray> &keys, const char *nextToken = nullptr)
{
    QByteArray body = "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
    for (const QByteArray &key : keys) {
        const QList<QByteArray> parts = key.split('|');
        // The quotes are part of the eTag, as in the HTTP header, so an entry with eTag 2 is read
        // as "2" with its quotes.
        body += "<Contents><Key>" + parts.value(0) + "</Key><ETag>&quot;" + parts.value(1, "e")
            + "&quot;</ETag><Size>" + parts.value(2, "1") + "</Size></Contents>";
    }
    if (nextToken) {
        body += QByteArray("<NextContinuationToken>") + nextToken + "</NextContinuationToken>";
    }
    return MkLocalHttpServer::response(200, body + "</ListBucketResult>");
}

// Hands back the whole exception, so that kind, code, status and message can be checked on one
// failure. If the call succeeds, the failure is recorded and a filler is returned to let the test
// run on.
MkCloudProviderException providerFailure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MkCloudProviderException &error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail";
    return MkCloudProviderException(QString(), MkCloudProviderErrorKind::other);
}

TEST(S3ScriptedServerTest, CreateSendsIfNoneMatchAndAPreconditionFailureIsANameConflict)
{
    ScriptedS3 s3;
    s3.on("PUT", "/notes/ws/a%20b.md", xmlError(412, "PreconditionFailed", "At least one of the pre-conditions you specified did not hold"));
    const MkCloudProviderException error = providerFailure([&] {
        mkWaitFor(s3.adapter->createFile("x", QStringLiteral("text/markdown"),
                                         QStringLiteral("a b.md"), QStringLiteral("ws/")));
    });
    // The same 412 means different things: for a new object the name is taken, for a replacement
    // the revision is out of date. The adapter has to decide by the operation, as the status alone
    // doesn't say.
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(error.code(), QStringLiteral("name_conflict"));
    EXPECT_EQ(error.statusCode(), 412);
    EXPECT_EQ(error.message(), QStringLiteral("The S3 upload request failed: At least one of the "
                                              "pre-conditions you specified did not hold (412)."));
    // The upload is the only request. Whether the name is free is left to the server's
    // precondition, which leaves no gap between a check and the write.
    ASSERT_EQ(s3.requests().size(), 1);
    const MkLocalHttpRequest &put = s3.requests().first();
    // The star stands for any existing object, so the upload goes through only while the key is
    // unused.
    EXPECT_EQ(put.header("if-none-match"), QByteArray("*"));
    EXPECT_EQ(put.header("content-type"), QByteArray("text/markdown"));
    EXPECT_EQ(put.body, QByteArray("x"));
    // The precondition is among the signed headers, so it can't be dropped or altered on the way
    // without breaking the signature.
    EXPECT_TRUE(put.header("authorization").contains("SignedHeaders=content-type;host;if-none-match;"
                                                     "x-amz-content-sha256;x-amz-date"));
    // One host header, exactly the signed value.
    int hosts = 0;
    // All headers are walked because a lookup by name would not reveal a second host header, for
    // example one added by the HTTP client beside the signed one.
    for (const auto &[name, value] : put.headers) {
        if (name.compare("host", Qt::CaseInsensitive) == 0) {
            ++hosts;
            EXPECT_TRUE(value.startsWith("127.0.0.1:"));
        }
    }
    EXPECT_EQ(hosts, 1);
}

TEST(S3ScriptedServerTest, AReplaceSendsIfMatchAndAPreconditionFailureIsAStaleRevision)
{
    ScriptedS3 s3;
    // The metadata has the revision that the caller expects, so the adapter's own check passes and
    // the conflict shows up only at the upload. This is the case of a change between the two
    // requests.
    s3.on("HEAD", "/notes/ws/%28old%29%201.md", objectHead("\"e1\""));
    s3.on("PUT", "/notes/ws/%28old%29%201.md", xmlError(412, "PreconditionFailed"));
    const MkCloudProviderException error = providerFailure([&] {
        mkWaitFor(s3.adapter->replaceFileContent("new", QStringLiteral("\"e1\""),
                                                 QStringLiteral("ws/(old) 1.md")));
    });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::staleRevision);
    ASSERT_EQ(s3.requests().size(), 2);
    EXPECT_EQ(s3.requests().at(1).header("if-match"), QByteArray("\"e1\""));
    // The caller passes no content type for a replacement. It is taken over from the metadata, or
    // the new content would lose the old type.
    EXPECT_EQ(s3.requests().at(1).header("content-type"), QByteArray("text/markdown"));
}

TEST(S3ScriptedServerTest, AReplaceMustEndOnANewRevisionOfAnObjectThatHasOne)
{
    {
        ScriptedS3 s3;
        s3.on("HEAD", "/notes/ws/a.md", objectHead("\"e1\""));
        // The upload succeeds but reports the eTag that the object had before. A caller could not
        // tell the new content from the old by it, so the adapter must not report success.
        s3.on("PUT", "/notes/ws/a.md", MkLocalHttpServer::response(200, {}, "ETag: \"e1\"\r\n"));
        const MkCloudProviderException error = providerFailure([&] {
            mkWaitFor(s3.adapter->replaceFileContent("new", QStringLiteral("\"e1\""),
                                                     QStringLiteral("ws/a.md")));
        });
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::transient);
        EXPECT_EQ(error.message(), QStringLiteral("The S3 service did not confirm a new object revision."));
        // The metadata request, the upload and one further request before the adapter gives up.
        EXPECT_EQ(s3.requests().size(), 3);
    }
    {
        ScriptedS3 s3;
        // The object has no eTag, so its revision is derived from its length: 5 bytes give
        // "s3-object:5". Such a revision can't be sent as a precondition, so the replacement is
        // refused as unsupported and not as stale.
        s3.on("HEAD", "/notes/ws/a.md", objectHead(nullptr, 5));
        const MkCloudProviderException error = providerFailure([&] {
            mkWaitFor(s3.adapter->replaceFileContent("new", QStringLiteral("s3-object:5"),
                                                     QStringLiteral("ws/a.md")));
        });
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::unsupported);
        EXPECT_EQ(error.message(),
                  QStringLiteral("The S3 object does not provide a revision for safe replacement."));
        // Only the metadata was read. The refusal comes before the upload, so the object keeps its
        // content.
        EXPECT_EQ(s3.requests().size(), 1);
    }
    {
        ScriptedS3 s3;
        s3.on("HEAD", "/notes/ws/a.md", objectHead("\"e1\""));
        const MkCloudProviderException error = providerFailure([&] {
            // A missing revision counts as a stale one. The adapter does not take it as leave to
            // overwrite whatever is there.
            mkWaitFor(s3.adapter->replaceFileContent("new", std::nullopt, QStringLiteral("ws/a.md")));
        });
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::staleRevision);
        EXPECT_EQ(error.message(), QStringLiteral("The S3 object changed before the operation."));
        EXPECT_EQ(s3.requests().size(), 1);
    }
}

TEST(S3ScriptedServerTest, ACopyAnsweredWithAnErrorInsideA200FailsByItsCode)
{
    const struct
    {
        const char *code;
        MkCloudProviderErrorKind kind;
        const char *message;
    } cases[] = {
        {"SlowDown", MkCloudProviderErrorKind::rateLimited,
         "The S3 copy request failed: Reduce your request rate."},
        {"InternalError", MkCloudProviderErrorKind::other,
         "The S3 copy request failed: Reduce your request rate."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.code);
        ScriptedS3 s3;
        s3.on("HEAD", "/notes/ws/c%2Bd.md", objectHead("\"e1\""));
        // S3 may start a copy's reply with 200 and find the error later, so the status alone
        // proves nothing and the body has to be read.
        s3.on("PUT", "/notes/ws/copy.md", xmlError(200, testCase.code, "Reduce your request rate"));
        const MkCloudProviderException error = providerFailure([&] {
            mkWaitFor(s3.adapter->copyItem(QStringLiteral("ws/"), QStringLiteral("ws/c+d.md"),
                                           QStringLiteral("copy.md")));
        });
        EXPECT_EQ(error.kind(), testCase.kind);
        EXPECT_EQ(error.statusCode(), 200);
        // The service's text gets a full stop but no status in brackets, unlike the messages of
        // failing statuses: "(200)" would only mislead.
        EXPECT_EQ(error.message(), QString::fromLatin1(testCase.message));
        ASSERT_EQ(s3.requests().size(), 2);
        const MkLocalHttpRequest &copy = s3.requests().at(1);
        // The source travels in a header and not in the URL, but needs the same escaping. A bare
        // plus sign could be read as a space.
        EXPECT_EQ(copy.header("x-amz-copy-source"), QByteArray("/notes/ws/c%2Bd.md"));
        // The revision comes from the metadata request before it and makes the server refuse if
        // the source has changed since then.
        EXPECT_EQ(copy.header("x-amz-copy-source-if-match"), QByteArray("\"e1\""));
        EXPECT_EQ(copy.header("if-none-match"), QByteArray("*"));
        EXPECT_TRUE(copy.header("authorization").contains("x-amz-copy-source;x-amz-copy-source-if-match"));
    }
}

TEST(S3ScriptedServerTest, FailingStatusesTranslateByTheS3Rules)
{
    // The pairs of similar rows show what decides. A 403 wins over its code, so NoSuchKey does not
    // become a missing item. With 503 the code decides: SlowDown is a rate limit,
    // ServiceUnavailable a passing fault. A 409 is no name conflict when nothing was to be
    // created.
    const struct
    {
        const char *name;
        QByteArray response;
        MkCloudProviderErrorKind kind;
        std::optional<QString> code;
        // Taken only from a delay in seconds, with spaces around it ignored: "  7 " gives 7
        // seconds. A date in the header leaves it unset.
        std::optional<std::chrono::milliseconds> retryAfter;
        const char *message;
    } cases[] = {
        {"403 with any code", xmlError(403, "NoSuchKey", "Access Denied"),
         MkCloudProviderErrorKind::authenticationRequired, QStringLiteral("invalid_credentials"),
         std::nullopt, "The S3 list request failed: Access Denied (403)."},
        {"409 on a listing", xmlError(409, "OperationAborted"), MkCloudProviderErrorKind::other,
         std::nullopt, std::nullopt, "The S3 list request failed (409)."},
        {"503 with a padded delay", xmlError(503, "ServiceUnavailable", nullptr, "Retry-After:  7 \r\n"),
         MkCloudProviderErrorKind::transient, QStringLiteral("ServiceUnavailable"),
         std::chrono::seconds(7), "The S3 list request failed (503)."},
        {"503 with a date", xmlError(503, "ServiceUnavailable", nullptr,
                                     "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n"),
         MkCloudProviderErrorKind::transient, QStringLiteral("ServiceUnavailable"), std::nullopt,
         "The S3 list request failed (503)."},
        {"429", MkLocalHttpServer::response(429, {}), MkCloudProviderErrorKind::rateLimited,
         QStringLiteral("rate_limited"), std::nullopt, "The S3 list request failed (429)."},
        {"SlowDown", xmlError(503, "SlowDown"), MkCloudProviderErrorKind::rateLimited,
         QStringLiteral("rate_limited"), std::nullopt, "The S3 list request failed (503)."},
        {"redirect", MkLocalHttpServer::response(301, {}, "Location: https://elsewhere.test/\r\n"),
         MkCloudProviderErrorKind::unsupported, QStringLiteral("redirect"), std::nullopt,
         "The S3 list request failed (301)."},
        {"broken XML", MkLocalHttpServer::response(200, "<ListBucketResult><Contents>"),
         MkCloudProviderErrorKind::unsupported, QStringLiteral("invalid_xml"), std::nullopt,
         "The S3 service returned invalid listing XML."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScriptedS3 s3;
        s3.on("GET", "/notes?*", testCase.response);
        const MkCloudProviderException error =
            providerFailure([&] { mkWaitFor(s3.adapter->listChildren(QStringLiteral("ws/"))); });
        EXPECT_EQ(error.kind(), testCase.kind);
        EXPECT_EQ(error.code(), testCase.code);
        EXPECT_EQ(error.retryAfter(), testCase.retryAfter);
        EXPECT_EQ(error.message(), QString::fromLatin1(testCase.message));
        // One request in every case: the adapter neither retries by itself nor follows the
        // redirect to another host.
        EXPECT_EQ(s3.requests().size(), 1);
    }
}

TEST(S3ScriptedServerTest, PagesNamingOneKeyKeepItOnceAtItsFirstPlaceWithTheLaterValues)
{
    ScriptedS3 s3;
    // Neither path ends in a star, so both pages match only as a whole. The test thereby also
    // fixes the query's parameters, their order and their escaping.
    s3.on("GET", "/notes?list-type=2&delimiter=%2F&encoding-type=url&prefix=ws%2F&continuation-token=t1",
          listing({"ws/notes%20a.md|2|20", "ws/c.md"}));
    s3.on("GET", "/notes?list-type=2&delimiter=%2F&encoding-type=url&prefix=ws%2F",
          listing({"ws/notes%20a.md|1|10", "ws/notes+a.md", "ws/"}, "t1"));
    const QList<MkCloudProviderItem> children =
        mkWaitFor(s3.adapter->listChildren(QStringLiteral("ws/")));
    // Five entries come in and three remain: the repeated key counts once, and "ws/", the marker
    // of the listed folder itself, is dropped.
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0].id, QStringLiteral("ws/notes a.md"));
    // The entry keeps its place from the first page but has the revision and size of the second, 2
    // and 20 in place of 1 and 10.
    EXPECT_EQ(children[0].eTag, QStringLiteral("\"2\""));
    EXPECT_EQ(children[0].size, 20);
    // Only percent escapes are decoded. A plus sign stays as it is, or this key would fall
    // together with "ws/notes a.md".
    EXPECT_EQ(children[1].id, QStringLiteral("ws/notes+a.md"));
    EXPECT_EQ(children[2].id, QStringLiteral("ws/c.md"));
    EXPECT_EQ(s3.requests().size(), 2);
}

TEST(S3ScriptedServerTest, ARepeatingContinuationTokenEndsTheListing)
{
    ScriptedS3 s3;
    // Every page points to the token "again", so a client that just followed the tokens would
    // never finish.
    s3.on("GET", "/notes?*", listing({"ws/a.md"}, "again"));
    const MkCloudProviderException error =
        providerFailure([&] { mkWaitFor(s3.adapter->listChildren(QStringLiteral("ws/"))); });
    EXPECT_EQ(error.message(), QStringLiteral("S3 returned a repeating listing page."));
    // The server answered properly with 200; it is the adapter that ends the listing, so there is
    // no status to report.
    EXPECT_FALSE(error.statusCode().has_value());
    // The first request carries no token and receives "again"; the second sends it and receives it
    // once more, which ends the loop.
    EXPECT_EQ(s3.requests().size(), 2);
}

TEST(S3ScriptedServerTest, ListingsWithNamesDifferingOnlyInCaseFailWhole)
{
    ScriptedS3 s3;
    s3.on("GET", "/notes?*", listing({"ws/A.md", "ws/b", "ws/a.md"}));
    const MkCloudProviderException error =
        providerFailure([&] { mkWaitFor(s3.adapter->listChildren(QStringLiteral("ws/"))); });
    EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::nameConflict);
    // The message names the later of the two, and no partial listing is returned: leaving one file
    // out silently would make it look deleted.
    EXPECT_EQ(error.message(), QStringLiteral("S3 contains duplicate sibling names (a.md)."));
}

TEST(S3ScriptedServerTest, AListingThatNamesAKeyOutsideThePrefixFails)
{
    // The first key lies elsewhere. The other two do start with the prefix, so comparing the start
    // is not enough; their dot segments have to be noticed as well.
    for (const char *key : {"other/x.md", "ws/../x.md", "ws/a/./b.md"}) {
        SCOPED_TRACE(key);
        ScriptedS3 s3;
        // A good key comes first, to show that a single bad one fails the whole listing and is not
        // just skipped.
        s3.on("GET", "/notes?*", listing({"ws/fine.md", key}));
        const MkCloudProviderException listed =
            providerFailure([&] { mkWaitFor(s3.adapter->listChildren(QStringLiteral("ws/"))); });
        EXPECT_EQ(listed.code(), QStringLiteral("outside_root"));
        // Polling reads the keys along another path than listing does, so it has to make the same
        // check. The starred rule answers both.
        const MkCloudProviderException polled = providerFailure(
            [&] { mkWaitFor(s3.adapter->loadChanges(true, QStringLiteral("ws/"), std::nullopt)); });
        EXPECT_EQ(polled.code(), QStringLiteral("outside_root"));
    }
}

TEST(S3ScriptedServerTest, TheMetadataOfAnObjectLargerThanTheReplyCapIsRead)
{
    ScriptedS3 s3;
    // The header announces 64 MiB and no body follows. The length of a HEAD reply must be taken as
    // a fact about the object and not be held against the limit for replies.
    s3.on("HEAD", "/notes/ws/big.bin", objectHead("\"big\"", 64LL * 1024 * 1024, "application/pdf"));
    const MkCloudProviderItem item = mkWaitFor(s3.adapter->loadItem(QStringLiteral("ws/big.bin")));
    EXPECT_EQ(item.size, 64LL * 1024 * 1024);
    EXPECT_EQ(item.mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(item.eTag, QStringLiteral("\"big\""));
    EXPECT_EQ(item.modifiedAt, MkDateTime::utc(2024, 1, 2, 3, 4, 5));
}

TEST(S3ScriptedServerTest, KeysLeavingThePrefixFailBeforeAnyRequest)
{
    ScriptedS3 s3;
    // No rules are set, so a request that did get out would be answered with a 500 and would
    // change the code checked below.
    const QList<std::pair<const char *, std::function<void()>>> cases = {
        {"download", [&] { mkWaitFor(s3.adapter->downloadFile(QStringLiteral("ws/../x.md"), 10)); }},
        {"load", [&] { mkWaitFor(s3.adapter->loadItem(QStringLiteral("other/x.md"))); }},
        {"list", [&] { mkWaitFor(s3.adapter->listChildren(QStringLiteral("ws/a/../"))); }},
        {"create", [&] {
             mkWaitFor(s3.adapter->createFolder(QStringLiteral("n"), QStringLiteral("elsewhere/")));
         }},
    };
    for (const auto &[name, call] : cases) {
        SCOPED_TRACE(name);
        const MkCloudProviderException error = providerFailure(call);
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::unsupported);
        EXPECT_EQ(error.code(), QStringLiteral("outside_root"));
    }
    // The parent is fine here and only the name is bad. The name has its own check with its own
    // code, made before a key is built from it.
    const MkCloudProviderException badName = providerFailure([&] {
        mkWaitFor(s3.adapter->createFolder(QStringLiteral(".."), QStringLiteral("ws/")));
    });
    EXPECT_EQ(badName.code(), QStringLiteral("invalid_name"));
    EXPECT_EQ(badName.message(), QStringLiteral("The S3 item name is invalid."));
    // Covers all the calls above: each was refused locally, so no key from outside the prefix ever
    // reached the server.
    EXPECT_TRUE(s3.requests().isEmpty());
}

} // namespace
