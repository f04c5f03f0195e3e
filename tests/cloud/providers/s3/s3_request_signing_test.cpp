#include "cloud/providers/s3/s3_api_service.h"
#include "cloud/providers/s3/s3_request_signing.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

// The published Signature Version 4 examples, on the core and under the S3 rules, and the
// choices the S3 rules make.

namespace {

const S3Credential kSuiteCredential {QStringLiteral("AKIDEXAMPLE"),
                                     QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                                     std::nullopt};
const S3Credential kS3ExampleCredential {QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
                                         QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                                         std::nullopt};
const QString kEmptyHash =
    QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

QString sha256Of(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

MkDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return *MkDateTime::utc(year, month, day, hour, minute, second);
}

QUrl encodedUrl(const char *text)
{
    return QUrl::fromEncoded(QByteArray(text), QUrl::StrictMode);
}

TEST(S3RequestSigningTest, TheCoreSignsThePublishedSuiteExamples)
{
    const AwsSignatureV4Signer signer(QStringLiteral("us-east-1"), QStringLiteral("service"));
    struct Case
    {
        const char *name;
        const char *uri;
        const char *signature;
    };
    const Case cases[] = {
        {"get-vanilla", "https://example.amazonaws.com/",
         "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        {"get-vanilla-query-order-key-case",
         "https://example.amazonaws.com/?Param2=value2&Param1=value1",
         "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QUrl uri = encodedUrl(testCase.uri);
        AwsSignatureV4Request request;
        request.method = "GET";
        request.canonicalUri = uri.path(QUrl::FullyEncoded);
        request.canonicalQuery = s3CanonicalQuery(uri);
        request.headers = {{QStringLiteral("host"), QStringLiteral("example.amazonaws.com")},
                           {QStringLiteral("x-amz-date"), QStringLiteral("20150830T123600Z")}};
        request.payloadHash = kEmptyHash;
        const AwsSignatureV4Result result =
            signer.sign(request, kSuiteCredential, at(2015, 8, 30, 12, 36));
        EXPECT_EQ(result.signature, QString::fromLatin1(testCase.signature));
        EXPECT_EQ(result.signedHeaders, QStringLiteral("host;x-amz-date"));
        EXPECT_EQ(result.authorization,
                  QStringLiteral("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/"
                                 "service/aws4_request, SignedHeaders=host;x-amz-date, "
                                 "Signature=")
                      + QString::fromLatin1(testCase.signature));
    }
}

TEST(S3RequestSigningTest, TheS3RulesSignThePublishedS3Examples)
{
    MkManualClock clock(at(2013, 5, 24));
    const S3RequestSigner signer(QStringLiteral("us-east-1"), clock);
    struct Case
    {
        const char *name;
        QByteArray method;
        const char *uri;
        QList<std::pair<QString, QString>> headers;
        std::optional<QByteArray> body;
        const char *canonicalRequestHash;
        const char *signature;
    };
    const Case cases[] = {
        {"GET object", "GET", "https://examplebucket.s3.amazonaws.com/test.txt",
         {{QStringLiteral("range"), QStringLiteral("bytes=0-9")}}, std::nullopt,
         "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT object", "PUT",
         "https://examplebucket.s3.amazonaws.com/test%24file.text",
         {{QStringLiteral("Date"), QStringLiteral("Fri, 24 May 2013 00:00:00 GMT")},
          {QStringLiteral("x-amz-storage-class"), QStringLiteral("REDUCED_REDUNDANCY")}},
         QByteArray("Welcome to Amazon S3."),
         "9e0e90d9c76de8fa5b200d8c849cd5b8dc7a3be3951ddb7f6a76b4158342019d",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"GET lifecycle", "GET", "https://examplebucket.s3.amazonaws.com/?lifecycle", {},
         std::nullopt, nullptr,
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"GET bucket listing", "GET",
         "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J", {}, std::nullopt,
         nullptr, "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const S3SignedRequest request = signer.sign(testCase.method, encodedUrl(testCase.uri),
                                                    testCase.headers, testCase.body,
                                                    kS3ExampleCredential);
        if (testCase.canonicalRequestHash) {
            EXPECT_EQ(sha256Of(request.signature.canonicalRequest),
                      QString::fromLatin1(testCase.canonicalRequestHash))
                << request.signature.canonicalRequest.toStdString();
        }
        EXPECT_EQ(request.signature.signature, QString::fromLatin1(testCase.signature))
            << request.signature.canonicalRequest.toStdString();
        EXPECT_EQ(request.headers.value(QStringLiteral("authorization")),
                  request.signature.authorization);
        EXPECT_EQ(request.headers.value(QStringLiteral("host")),
                  QStringLiteral("examplebucket.s3.amazonaws.com"));
    }
    // The PUT example's key, as the service encodes it for the wire.
    EXPECT_EQ(s3AwsPath(QStringLiteral("test$file.text")), QStringLiteral("test%24file.text"));
}

TEST(S3RequestSigningTest, NoBodyAndAnEmptyBodyCarryTheHashOfNoBytes)
{
    MkManualClock clock(at(2024, 1, 2, 3, 4, 5));
    const S3RequestSigner signer(QStringLiteral("eu-west-1"), clock);
    const QUrl uri = encodedUrl("https://s3.example.com/notes/a.md");
    const S3SignedRequest none = signer.sign("GET", uri, {}, std::nullopt, kS3ExampleCredential);
    const S3SignedRequest empty = signer.sign("GET", uri, {}, QByteArray(), kS3ExampleCredential);
    EXPECT_EQ(none.headers.value(QStringLiteral("x-amz-content-sha256")), kEmptyHash);
    EXPECT_EQ(empty.headers.value(QStringLiteral("x-amz-content-sha256")), kEmptyHash);
    EXPECT_EQ(none.signature.signature, empty.signature.signature);
    EXPECT_EQ(none.headers.value(QStringLiteral("x-amz-date")), QStringLiteral("20240102T030405Z"));
}

TEST(S3RequestSigningTest, HostCarriesThePortOnlyWhenItIsNotTheSchemesDefault)
{
    const struct
    {
        const char *uri;
        const char *host;
    } cases[] = {
        {"http://127.0.0.1:9000/notes", "127.0.0.1:9000"},
        {"https://S3.Example.com/notes", "s3.example.com"},
        {"https://s3.example.com:443/notes", "s3.example.com"},
        {"http://localhost:80/notes", "localhost"},
        {"https://s3.example.com:8443/notes", "s3.example.com:8443"},
        {"http://[::1]:9000/notes", "[::1]:9000"},
    };
    MkManualClock clock(at(2024, 1, 2));
    const S3RequestSigner signer(QStringLiteral("us-east-1"), clock);
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.uri);
        const S3SignedRequest request =
            signer.sign("GET", encodedUrl(testCase.uri), {}, std::nullopt, kS3ExampleCredential);
        EXPECT_EQ(request.headers.value(QStringLiteral("host")), QString::fromLatin1(testCase.host));
        EXPECT_TRUE(request.signature.canonicalRequest.contains(
            QStringLiteral("\nhost:") + QString::fromLatin1(testCase.host) + u'\n'));
    }
}

TEST(S3RequestSigningTest, CallerHeadersAreLowerCasedTrimmedAndCanonicallySpaced)
{
    MkManualClock clock(at(2024, 1, 2));
    const S3RequestSigner signer(QStringLiteral("us-east-1"), clock);
    const S3SignedRequest request =
        signer.sign("PUT", encodedUrl("https://s3.example.com/notes/a.md"),
                    {{QStringLiteral("X-Meta"), QStringLiteral("  a   b ")},
                     {QStringLiteral("Content-Type"), QStringLiteral("text/plain")},
                     {QStringLiteral("content-type"), QStringLiteral("text/markdown")}},
                    QByteArray("x"), kS3ExampleCredential);
    EXPECT_EQ(request.headers.value(QStringLiteral("x-meta")), QStringLiteral("a   b"));
    EXPECT_FALSE(request.headers.contains(QStringLiteral("X-Meta")));
    EXPECT_EQ(request.headers.value(QStringLiteral("content-type")), QStringLiteral("text/markdown"));
    EXPECT_TRUE(request.signature.canonicalRequest.contains(QStringLiteral("\nx-meta:a b\n")));
    EXPECT_EQ(request.signature.signedHeaders,
              QStringLiteral("content-type;host;x-amz-content-sha256;x-amz-date;x-meta"));
}

TEST(S3RequestSigningTest, ASessionTokenIsSentAndSignedOnlyWhenPresent)
{
    MkManualClock clock(at(2024, 1, 2));
    const S3RequestSigner signer(QStringLiteral("us-east-1"), clock);
    const QUrl uri = encodedUrl("https://s3.example.com/notes/");
    S3Credential withToken = kS3ExampleCredential;
    withToken.sessionToken = QStringLiteral("token/with+signs");
    const S3SignedRequest signedWith = signer.sign("GET", uri, {}, std::nullopt, withToken);
    EXPECT_EQ(signedWith.headers.value(QStringLiteral("x-amz-security-token")),
              QStringLiteral("token/with+signs"));
    EXPECT_TRUE(signedWith.signature.signedHeaders.contains(QStringLiteral("x-amz-security-token")));
    const S3SignedRequest signedWithout =
        signer.sign("GET", uri, {}, std::nullopt, kS3ExampleCredential);
    EXPECT_FALSE(signedWithout.headers.contains(QStringLiteral("x-amz-security-token")));
    EXPECT_FALSE(
        signedWithout.signature.signedHeaders.contains(QStringLiteral("x-amz-security-token")));
}

TEST(S3RequestSigningTest, TheListingQueryIsCanonicalisedFromItsDecodedParameters)
{
    const S3ApiService service(QStringLiteral("notes"), QStringLiteral("https://s3.example.com"),
                               QStringLiteral("us-east-1"), QString());
    const QUrl uri = service.bucketUri({{QStringLiteral("list-type"), QStringLiteral("2")},
                                        {QStringLiteral("delimiter"), QStringLiteral("/")},
                                        {QStringLiteral("encoding-type"), QStringLiteral("url")},
                                        {QStringLiteral("prefix"), QStringLiteral("a b/")},
                                        {QStringLiteral("continuation-token"),
                                         QStringLiteral("x+y")}});
    // Sent in the builder's form, space as "+".
    EXPECT_EQ(uri.query(QUrl::FullyEncoded),
              QStringLiteral("list-type=2&delimiter=%2F&encoding-type=url&prefix=a+b%2F&"
                             "continuation-token=x%2By"));
    EXPECT_EQ(s3CanonicalQuery(uri),
              QStringLiteral("continuation-token=x%2By&delimiter=%2F&encoding-type=url&"
                             "list-type=2&prefix=a%20b%2F"));
    // A bare name has the empty value; several values of one name sort too.
    EXPECT_EQ(s3CanonicalQuery(encodedUrl("https://h/?b=2&a&b=1&%C3%BC=%2A")),
              QStringLiteral("a=&b=1&b=2&%C3%BC=%2A"));
    EXPECT_EQ(s3CanonicalQuery(encodedUrl("https://h/x")), QString());
}

TEST(S3RequestSigningTest, RequestsEitherSideOfMidnightUseTwoScopes)
{
    MkManualClock clock(at(2024, 2, 29, 23, 59, 59));
    const S3RequestSigner signer(QStringLiteral("us-east-1"), clock);
    const QUrl uri = encodedUrl("https://s3.example.com/notes/a.md");
    const S3SignedRequest before = signer.sign("GET", uri, {}, std::nullopt, kS3ExampleCredential);
    clock.advanceMilliseconds(1000);
    const S3SignedRequest after = signer.sign("GET", uri, {}, std::nullopt, kS3ExampleCredential);
    EXPECT_TRUE(before.signature.authorization.contains(
        QStringLiteral("/20240229/us-east-1/s3/aws4_request")));
    EXPECT_TRUE(after.signature.authorization.contains(
        QStringLiteral("/20240301/us-east-1/s3/aws4_request")));
    EXPECT_EQ(after.headers.value(QStringLiteral("x-amz-date")), QStringLiteral("20240301T000000Z"));
    EXPECT_NE(before.signature.signature, after.signature.signature);
}

TEST(S3RequestSigningTest, StrictEncodingKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(s3AwsEncode(QStringLiteral("a b+c*d/e~f_g.h-i!'()ü")),
              QStringLiteral("a%20b%2Bc%2Ad%2Fe~f_g.h-i%21%27%28%29%C3%BC"));
    EXPECT_EQ(s3AwsPath(QStringLiteral("docs/(old) 1.md")), QStringLiteral("docs/%28old%29%201.md"));
    EXPECT_EQ(s3AwsPath(QStringLiteral("f/")), QStringLiteral("f/"));
    EXPECT_EQ(s3Hex(QByteArray("\x00\xff\x10", 3)), QStringLiteral("00ff10"));
}

} // namespace
