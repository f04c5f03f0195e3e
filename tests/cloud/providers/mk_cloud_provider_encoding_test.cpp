#include "cloud/providers/mk_cloud_provider_encoding.h"

#include "foundation/mk_exceptions.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(MkCloudProviderEncodingTest, Base64UrlIsUnpaddedAndReadStrictly)
{
    EXPECT_EQ(mkBase64UrlUnpadded(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
    EXPECT_EQ(mkDecodeBase64UrlUnpadded(QStringLiteral("-_8")), QByteArray("\xfb\xff", 2));
    EXPECT_EQ(mkDecodeBase64UrlUnpadded(QString()), QByteArray());
    for (const QString &bad : {QStringLiteral("-_8="), QStringLiteral("+/8"), QStringLiteral("abcde"),
                               QStringLiteral("ab c"), QStringLiteral("abç")}) {
        EXPECT_THROW(mkDecodeBase64UrlUnpadded(bad), MkFormatException) << bad.toStdString();
    }
}

TEST(MkCloudProviderEncodingTest, RandomValuesHaveTheirLengthAndDiffer)
{
    QSet<QString> seen;
    for (int run = 0; run < 20; ++run) {
        const QString value = mkCloudRandomUrlSafeValue(32);
        EXPECT_EQ(value.size(), 43);
        EXPECT_EQ(mkDecodeBase64UrlUnpadded(value).size(), 32);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 20);
}

TEST(MkCloudProviderEncodingTest, ThePkceChallengeIsTheUnpaddedDigestOfTheVerifier)
{
    // The S256 example of RFC 7636, appendix B.
    EXPECT_EQ(mkCloudPkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(MkCloudProviderEncodingTest, PercentAndFormEncodingKeepOnlyUnreservedCharacters)
{
    EXPECT_EQ(mkRfc3986Encode(QStringLiteral("a-b_c.d~e f/g?h&i=j+ü")),
              QStringLiteral("a-b_c.d~e%20f%2Fg%3Fh%26i%3Dj%2B%C3%BC"));
    EXPECT_EQ(mkFormEncode({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                            {QStringLiteral("refresh_token"), QStringLiteral("a/b+c=")}}),
              QByteArray("grant_type=refresh_token&refresh_token=a%2Fb%2Bc%3D"));
}

TEST(MkCloudProviderEncodingTest, HttpDatesAreReadInTheirThreeForms)
{
    const MkDateTime expected = *MkDateTime::utc(1994, 11, 6, 8, 49, 37);
    for (const char *text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994"}) {
        EXPECT_EQ(mkParseHttpDate(QString::fromLatin1(text)), expected) << text;
    }
    EXPECT_EQ(mkParseHttpDate(QStringLiteral("Wednesday, 02-Jan-24 03:04:05 GMT")),
              MkDateTime::utc(2024, 1, 2, 3, 4, 5));
    for (const char *text : {"Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
                             "Sun, 06 Nov 1994 24:00:00 GMT",
                             "Sun, 06 Foo 1994 08:49:37 GMT", "120", "", "2024-01-02T03:04:05Z"}) {
        EXPECT_FALSE(mkParseHttpDate(QString::fromLatin1(text))) << text;
    }
}

} // namespace
