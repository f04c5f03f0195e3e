#include "cloud/providers/s3/s3_api_service.h"
#include "foundation/mk_async.h"

#include <gtest/gtest.h>

#include <functional>

// What the S3 service checks and reads before and without any request: construction values,
// the stored credential, URIs, confinement and listing replies.

namespace {

std::optional<QString> constructionFailure(const QString &bucket, const QString &endpoint,
                                           const QString &region, const QString &prefix)
{
    try {
        S3ApiService service(bucket, endpoint, region, prefix);
        return std::nullopt;
    } catch (const S3ApiException &error) {
        return error.code().value_or(QStringLiteral("(none)")) + u'|' + error.message();
    }
}

// A transport that counts the requests and answers each with an empty listing.
class CountingS3Transport : public S3HttpTransport
{
public:
    QCoro::Task<S3HttpResponse> send(QUrl uri, QByteArray method, QMap<QString, QString> headers,
                                     qint64, std::optional<QByteArray>) override
    {
        ++requests;
        lastUri = uri;
        lastMethod = method;
        lastHeaders = headers;
        co_return S3HttpResponse {200, QByteArray("<ListBucketResult/>"), {}};
    }

    int requests = 0;
    QUrl lastUri;
    QByteArray lastMethod;
    QMap<QString, QString> lastHeaders;
};

TEST(S3ApiServiceTest, EndpointsAreNormalisedOrRefusedBeforeAnyRequest)
{
    const struct
    {
        const char *endpoint;
        const char *result;
    } cases[] = {
        {"http://localhost/", "http://localhost"},
        {" http://127.0.0.1:9000 ", "http://127.0.0.1:9000"},
        {"http://[::1]:9000/", "http://[::1]:9000"},
        {"https://S3.Example.com/s3/", "https://s3.example.com/s3"},
        {"https://s3.example.com:443", "https://s3.example.com"},
        {"https://s3.example.com:8443/a/b", "https://s3.example.com:8443/a/b"},
        {"http://192.168.1.5:9000", "insecure_endpoint|S3 requires HTTPS so access credentials are not exposed."},
        {"http://s3.example.com", "insecure_endpoint|S3 requires HTTPS so access credentials are not exposed."},
        {"ftp://localhost", "insecure_endpoint|S3 requires HTTPS so access credentials are not exposed."},
        {"s3.example.com", "invalid_endpoint|Enter a complete S3 endpoint URL, including https://."},
        {"", "invalid_endpoint|Enter a complete S3 endpoint URL, including https://."},
        {"https://user:secret@s3.example.com", "invalid_endpoint|The S3 endpoint cannot contain credentials, a query, or a fragment."},
        {"http://user@192.168.1.5", "invalid_endpoint|The S3 endpoint cannot contain credentials, a query, or a fragment."},
        {"http://localhost/?a=1", "invalid_endpoint|The S3 endpoint cannot contain credentials, a query, or a fragment."},
        {"https://s3.example.com/#top", "invalid_endpoint|The S3 endpoint cannot contain credentials, a query, or a fragment."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.endpoint);
        const QString endpoint = QString::fromUtf8(testCase.endpoint);
        const QString expected = QString::fromUtf8(testCase.result);
        if (expected.contains(u'|')) {
            EXPECT_EQ(constructionFailure(QStringLiteral("notes"), endpoint,
                                          QStringLiteral("us-east-1"), QString()),
                      expected);
        } else {
            const S3ApiService service(QStringLiteral("notes"), endpoint,
                                       QStringLiteral("us-east-1"), QString());
            EXPECT_EQ(service.endpointText(), expected);
        }
    }
}

TEST(S3ApiServiceTest, RegionBucketAndPrefixAreNormalisedOrRefused)
{
    const QString endpoint = QStringLiteral("https://s3.example.com");
    const struct
    {
        const char *bucket;
        const char *region;
        const char *prefix;
        const char *result;
    } cases[] = {
        {" notes ", " eu-west-1 ", " /notes\\2024/ ", "notes|eu-west-1|notes/2024/|notes/2024/"},
        {"notes", "us-east-1", "/", "notes|us-east-1||s3://notes/"},
        {"notes", "us-east-1", "", "notes|us-east-1||s3://notes/"},
        {"notes", "us-east-1", "ws", "notes|us-east-1|ws/|ws/"},
        {"notes", "us-east-1", "a/../b", "invalid_prefix|The S3 prefix is invalid."},
        {"notes", "us-east-1", "a//b", "invalid_prefix|The S3 prefix is invalid."},
        {"notes", "us-east-1", "./a", "invalid_prefix|The S3 prefix is invalid."},
        {"notes", "us east", "", "invalid_region|Enter a valid S3 signing region."},
        {"notes", "", "", "invalid_region|Enter a valid S3 signing region."},
        {"", "us-east-1", "", "invalid_bucket|Enter a valid S3 bucket name."},
        {"a/b", "us-east-1", "", "invalid_bucket|Enter a valid S3 bucket name."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.result);
        const QString bucket = QString::fromUtf8(testCase.bucket);
        const QString region = QString::fromUtf8(testCase.region);
        const QString prefix = QString::fromUtf8(testCase.prefix);
        const std::optional<QString> failure = constructionFailure(bucket, endpoint, region, prefix);
        if (failure) {
            EXPECT_EQ(*failure, QString::fromUtf8(testCase.result));
            continue;
        }
        const S3ApiService service(bucket, endpoint, region, prefix);
        EXPECT_EQ(service.bucket() + u'|' + service.region() + u'|' + service.prefix() + u'|'
                      + service.rootItemId(),
                  QString::fromUtf8(testCase.result));
    }
}

TEST(S3ApiServiceTest, CredentialsEncodeInTheirFixedFormAndDecodeStrictly)
{
    const S3Credential plain {QStringLiteral("AK"), QStringLiteral("SK"), std::nullopt};
    const QString encoded = s3EncodeCredential(plain);
    EXPECT_EQ(encoded, QStringLiteral("s3v1:")
                           + QString::fromLatin1(QByteArray(R"({"v":1,"accessKeyId":"AK","secretAccessKey":"SK"})")
                                                     .toBase64(QByteArray::Base64UrlEncoding
                                                               | QByteArray::OmitTrailingEquals)));
    EXPECT_EQ(s3DecodeCredential(encoded), plain);
    const S3Credential withToken {QStringLiteral("AK"), QStringLiteral("S/K+ü"), QStringLiteral("T")};
    EXPECT_EQ(s3DecodeCredential(s3EncodeCredential(withToken)), withToken);

    const auto textOf = [](const QByteArray &json) {
        return QStringLiteral("s3v1:")
            + QString::fromLatin1(
                json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QStringList invalid = {
        textOf(R"({"v":1,"accessKeyId":"AK"})"),
        textOf(R"({"v":2,"accessKeyId":"AK","secretAccessKey":"SK"})"),
        textOf(R"({"v":1,"accessKeyId":"AK","secretAccessKey":"SK","sessionToken":5})"),
        textOf(R"({"v":1,"accessKeyId":7,"secretAccessKey":"SK"})"),
        textOf(R"([1])"),
        textOf("{\"v\":1,\"accessKeyId\":\"\xff\",\"secretAccessKey\":\"SK\"}"),
        QStringLiteral("s3v1:not base64!"),
        QStringLiteral("s3v1:e30="),
        encoded.mid(5),
        QStringLiteral("webdav1:") + encoded.mid(5),
    };
    for (const QString &text : invalid) {
        SCOPED_TRACE(text.toStdString());
        try {
            s3DecodeCredential(text);
            ADD_FAILURE() << "accepted";
        } catch (const S3ApiException &error) {
            EXPECT_EQ(error.message(), QStringLiteral("The saved S3 credential is invalid."));
            EXPECT_EQ(error.code(), QStringLiteral("invalid_grant"));
            EXPECT_FALSE(error.message().contains(QStringLiteral("SK")));
        }
    }
}

TEST(S3ApiServiceTest, ObjectUrisEncodeEverySegmentStrictlyBelowTheEndpointPath)
{
    const S3ApiService service(QStringLiteral("notes"), QStringLiteral("https://s3.example.com/s3/"),
                               QStringLiteral("us-east-1"), QString());
    const struct
    {
        const char *key;
        const char *path;
    } cases[] = {
        {"a b/c.md", "/s3/notes/a%20b/c.md"},
        {"docs/(old) 1.md", "/s3/notes/docs/%28old%29%201.md"},
        {"c+d.md", "/s3/notes/c%2Bd.md"},
        {"ü.md", "/s3/notes/%C3%BC.md"},
        {"f/", "/s3/notes/f/"},
        {"x!*'~.md", "/s3/notes/x%21%2A%27~.md"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.key);
        EXPECT_EQ(service.objectUri(QString::fromUtf8(testCase.key)).path(QUrl::FullyEncoded),
                  QString::fromUtf8(testCase.path));
    }
}

TEST(S3ApiServiceTest, KeysOutsideThePrefixOrWithDotSegmentsAreRefused)
{
    const S3ApiService confined(QStringLiteral("notes"), QStringLiteral("https://s3.example.com"),
                                QStringLiteral("us-east-1"), QStringLiteral("ws"));
    const S3ApiService whole(QStringLiteral("notes"), QStringLiteral("https://s3.example.com"),
                             QStringLiteral("us-east-1"), QString());
    const struct
    {
        const S3ApiService *service;
        const char *key;
        bool accepted;
    } cases[] = {
        {&confined, "ws/a.md", true},       {&confined, "ws/", true},
        {&confined, "ws/..", false},        {&confined, "ws/../x.md", false},
        {&confined, "ws/./x.md", false},    {&confined, "other/a.md", false},
        {&confined, "wsx/a.md", false},     {&whole, "a/b.md", true},
        {&whole, "a/../b.md", false},       {&whole, "..", false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.key);
        const QString key = QString::fromUtf8(testCase.key);
        if (testCase.accepted) {
            EXPECT_NO_THROW(testCase.service->requireWithinRoot(key));
            continue;
        }
        try {
            testCase.service->requireWithinRoot(key);
            ADD_FAILURE() << "accepted";
        } catch (const S3ApiException &error) {
            EXPECT_EQ(error.code(), QStringLiteral("outside_root"));
            EXPECT_EQ(error.message(),
                      QStringLiteral("The S3 service returned an item outside the configured prefix."));
        }
    }
}

TEST(S3ApiServiceTest, ListingRepliesAreReadByLocalNames)
{
    const QByteArray body = R"(<?xml version="1.0" encoding="UTF-8"?>
<s3:ListBucketResult xmlns:s3="http://s3.amazonaws.com/doc/2006-03-01/">
  <s3:CommonPrefixes><s3:Prefix>ws/sub%20folder/</s3:Prefix></s3:CommonPrefixes>
  <s3:Contents><s3:Key>ws/notes%20a.md</s3:Key><s3:ETag> "abc" </s3:ETag><s3:Size>12</s3:Size>
    <s3:LastModified>2024-01-02T03:04:05.000Z</s3:LastModified></s3:Contents>
  <s3:Contents><s3:Key>ws/notes+a.md</s3:Key><s3:ETag></s3:ETag><s3:Size>big</s3:Size>
    <s3:LastModified>yesterday</s3:LastModified></s3:Contents>
  <s3:Contents><s3:Size>1</s3:Size></s3:Contents>
  <s3:Contents><s3:Key>ws/%C3%BC.md</s3:Key></s3:Contents>
  <s3:NextContinuationToken>  next+1  </s3:NextContinuationToken>
</s3:ListBucketResult>)";
    const S3ListPage page = s3ParseListPage(body);
    ASSERT_EQ(page.items.size(), 4);
    EXPECT_EQ(page.items[0].key, QStringLiteral("ws/notes a.md"));
    EXPECT_EQ(page.items[0].name, QStringLiteral("notes a.md"));
    EXPECT_EQ(page.items[0].eTag, QStringLiteral("\"abc\""));
    EXPECT_EQ(page.items[0].size, 12);
    EXPECT_EQ(page.items[0].modifiedAt, MkDateTime::utc(2024, 1, 2, 3, 4, 5));
    EXPECT_FALSE(page.items[0].contentType.has_value());
    EXPECT_EQ(page.items[1].key, QStringLiteral("ws/notes+a.md"));
    EXPECT_FALSE(page.items[1].eTag.has_value());
    EXPECT_FALSE(page.items[1].size.has_value());
    EXPECT_FALSE(page.items[1].modifiedAt.has_value());
    EXPECT_EQ(page.items[1].revisionToken(), QStringLiteral("s3-object:-1"));
    EXPECT_EQ(page.items[2].key, QStringLiteral("ws/ü.md"));
    // The common prefixes come after the objects, whatever their place in the reply.
    EXPECT_EQ(page.items[3].key, QStringLiteral("ws/sub folder/"));
    EXPECT_EQ(page.items[3].name, QStringLiteral("sub folder"));
    EXPECT_TRUE(page.items[3].isFolder);
    EXPECT_EQ(page.items[3].revisionToken(), QStringLiteral("s3-folder"));
    EXPECT_EQ(page.continuationToken, QStringLiteral("next+1"));

    try {
        s3ParseListPage("<ListBucketResult><Contents></ListBucketResult>");
        ADD_FAILURE() << "accepted";
    } catch (const S3ApiException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid_xml"));
        EXPECT_EQ(error.message(), QStringLiteral("The S3 service returned invalid listing XML."));
    }
    EXPECT_TRUE(s3ParseListPage("<ListBucketResult/>").items.isEmpty());
}

TEST(S3ApiServiceTest, RevisionTokensFallBackForMissingETags)
{
    const auto tokenOf = [](const char *key, std::optional<QString> eTag, std::optional<qint64> size) {
        S3Item item;
        item.key = QString::fromUtf8(key);
        item.isFolder = item.key.endsWith(u'/');
        item.eTag = std::move(eTag);
        item.size = size;
        return item.revisionToken();
    };
    EXPECT_EQ(tokenOf("a.md", QStringLiteral(" \"e\" "), 3), QStringLiteral("\"e\""));
    EXPECT_EQ(tokenOf("a.md", QStringLiteral("   "), 3), QStringLiteral("s3-object:3"));
    EXPECT_EQ(tokenOf("a.md", std::nullopt, std::nullopt), QStringLiteral("s3-object:-1"));
    EXPECT_EQ(tokenOf("f/", std::nullopt, 0), QStringLiteral("s3-folder"));
    EXPECT_EQ(tokenOf("f/", QStringLiteral("\"m\""), 0), QStringLiteral("\"m\""));
}

TEST(S3ApiServiceTest, ConnectChecksItsKeysBeforeAnyRequestAndDropsABlankToken)
{
    auto transport = std::make_shared<CountingS3Transport>();
    S3ApiServiceOptions options;
    options.transport = transport;
    S3ApiService service(QStringLiteral("notes"), QStringLiteral("https://s3.example.com"),
                         QStringLiteral("us-east-1"), QStringLiteral("ws"), options);
    for (const auto &[keyId, secret] :
         {std::pair<QString, QString>(QStringLiteral("   "), QStringLiteral("SK")),
          std::pair<QString, QString>(QStringLiteral("AK"), QString())}) {
        try {
            mkWaitFor(service.connect(keyId, secret, std::nullopt));
            ADD_FAILURE() << "connected";
        } catch (const S3ApiException &error) {
            EXPECT_EQ(error.code(), QStringLiteral("invalid_credentials"));
            EXPECT_EQ(error.message(),
                      QStringLiteral("Enter the S3 access key ID and secret access key."));
        }
    }
    EXPECT_EQ(transport->requests, 0);

    const S3Session session = mkWaitFor(
        service.connect(QStringLiteral(" AK "), QStringLiteral("SK"), QStringLiteral("  ")));
    EXPECT_EQ(transport->requests, 1);
    EXPECT_EQ(session.accessToken, session.refreshToken);
    EXPECT_EQ(session.expiresAt, MkDateTime::utc(9999, 12, 31));
    EXPECT_EQ(s3DecodeCredential(session.accessToken),
              (S3Credential {QStringLiteral("AK"), QStringLiteral("SK"), std::nullopt}));
    // The access check lists the prefix.
    EXPECT_EQ(transport->lastMethod, QByteArray("GET"));
    EXPECT_TRUE(transport->lastUri.query(QUrl::FullyEncoded).contains(QStringLiteral("prefix=ws%2F")));
    EXPECT_FALSE(transport->lastHeaders.value(QStringLiteral("authorization")).contains(QStringLiteral("SK")));

    // An unreadable stored credential fails before anything is sent.
    EXPECT_THROW(mkWaitFor(service.restoreSession(QStringLiteral("s3v1:%%%"))), S3ApiException);
    EXPECT_EQ(transport->requests, 1);
}

} // namespace
