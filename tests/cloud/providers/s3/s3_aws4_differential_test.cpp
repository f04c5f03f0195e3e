#include "cloud/providers/s3/s3_api_service.h"
#include "cloud/providers/s3/s3_request_signing.h"
#include "foundation/mk_json.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Our S3 signer against the npm aws4 package, an independent Signature Version 4 implementation,
// over generated requests: awkward keys, odd query values, with and without a session token.

namespace {

QString textOf(const MkJson &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

TEST(S3Aws4DifferentialTest, OurAuthorizationEqualsAws4sOnGeneratedRequests)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString script = mkTestSourcePath(QStringLiteral("tools/cloud/mk_aws4_sign_requests.mjs"));
    ASSERT_FALSE(node.isEmpty()) << "node is missing; scripts/setup installs it";
    ASSERT_TRUE(QFile::exists(mkTestSourcePath(QStringLiteral("tools/node_modules/aws4"))))
        << "tools/node_modules is missing; scripts/setup installs it";
    QProcess generator;
    generator.start(node, {script, QStringLiteral("100")});
    ASSERT_TRUE(generator.waitForFinished(60'000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    const MkJson cases = mkJsonParse(generator.readAllStandardOutput());
    ASSERT_EQ(cases.size(), 100u);

    int withToken = 0;
    for (const MkJson &testCase : cases) {
        const QString key = textOf(testCase["key"]);
        SCOPED_TRACE(key.toStdString());
        QList<std::pair<QString, QString>> query;
        for (const MkJson &pair : testCase["query"]) {
            query.append({textOf(pair[0]), textOf(pair[1])});
        }
        QList<std::pair<QString, QString>> headers;
        for (const MkJson &pair : testCase["headers"]) {
            headers.append({textOf(pair[0]), textOf(pair[1])});
        }
        std::optional<QByteArray> body;
        if (testCase["body"].is_string()) {
            body = textOf(testCase["body"]).toUtf8();
        }
        S3Credential credential {textOf(testCase["accessKeyId"]), textOf(testCase["secretAccessKey"]),
                                 std::nullopt};
        if (testCase["sessionToken"].is_string()) {
            credential.sessionToken = textOf(testCase["sessionToken"]);
            ++withToken;
        }
        const std::optional<MkDateTime> time =
            MkDateTime::parseIso8601(textOf(testCase["amzDate"]));
        ASSERT_TRUE(time.has_value());
        MkManualClock clock(time->toUtc());
        const QString region = textOf(testCase["region"]);
        const S3ApiService service(QStringLiteral("notes"), textOf(testCase["endpoint"]), region,
                                   QString());
        const S3RequestSigner signer(region, clock);
        const S3SignedRequest request =
            signer.sign(textOf(testCase["method"]).toLatin1(), service.objectUri(key, query),
                        headers, body, credential);
        EXPECT_EQ(request.headers.value(QStringLiteral("authorization")),
                  textOf(testCase["authorization"]))
            << request.signature.canonicalRequest.toStdString();
    }
    // Both kinds were generated.
    EXPECT_GT(withToken, 10);
    EXPECT_LT(withToken, 90);
}

} // namespace
