#include "cloud/providers/mk_cloud_provider_checks.h"

#include "cloud/runtime/mk_cloud_provider_api.h"

#include <gtest/gtest.h>

namespace {

// The message and kind of the check's failure; empty when it passed.
template <typename Check>
std::pair<QString, std::optional<MkCloudProviderErrorKind>> providerCheckFailure(Check check)
{
    try {
        check();
    } catch (const MkCloudProviderException &error) {
        return {error.message(), error.kind()};
    }
    return {};
}

TEST(MkCloudProviderChecksTest, ASessionHoldsUntilTheMicrosecondOfItsExpiry)
{
    const MkDateTime now = *MkDateTime::utc(2026, 3, 4, 5, 6, 7, 8);
    const MkCloudProviderSession session {QStringLiteral("token"), now, std::nullopt};
    EXPECT_EQ(providerCheckFailure([&] {
                  mkRequireCloudProviderSession(session, QStringLiteral("s3"), now);
              }).second,
              std::nullopt);
    const MkCloudProviderSession expired {
        QStringLiteral("token"),
        MkDateTime::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - 1, true),
        std::nullopt};
    const auto failure = providerCheckFailure(
        [&] { mkRequireCloudProviderSession(expired, QStringLiteral("s3"), now); });
    EXPECT_EQ(failure.first, QStringLiteral("The S3 session has expired."));
    EXPECT_EQ(failure.second, MkCloudProviderErrorKind::authenticationRequired);
    EXPECT_EQ(providerCheckFailure([&] {
                  mkRequireCloudProviderSession(std::nullopt, QStringLiteral("webdav"), now);
              }).first,
              QStringLiteral("The WebDAV session has expired."));
}

TEST(MkCloudProviderChecksTest, SiblingNamesThatDifferOnlyInCaseFailTheListing)
{
    const auto failure = providerCheckFailure([] {
        mkRejectAmbiguousCloudNames(QStringLiteral("WebDAV"),
                                    {QStringLiteral("A.md"), QStringLiteral("b"),
                                     QStringLiteral("a.md"), QStringLiteral("B")});
    });
    EXPECT_EQ(failure.first, QStringLiteral("WebDAV contains duplicate sibling names (a.md)."));
    EXPECT_EQ(failure.second, MkCloudProviderErrorKind::nameConflict);
    EXPECT_EQ(providerCheckFailure([] {
                  mkRejectAmbiguousCloudNames(QStringLiteral("S3"),
                                              {QStringLiteral("Ä.md"), QStringLiteral("ä.md")});
              }).first,
              QStringLiteral("S3 contains duplicate sibling names (ä.md)."));
    EXPECT_EQ(providerCheckFailure([] {
                  mkRejectAmbiguousCloudNames(QStringLiteral("S3"),
                                              {QStringLiteral("a.md"), QStringLiteral("a.md.txt")});
              }).second,
              std::nullopt);
}

TEST(MkCloudProviderChecksTest, AnExpectedRevisionMustMatchExactly)
{
    const QList<std::pair<const char *, const char *>> messages {
        {"google_drive", "The Google Drive item changed before the operation."},
        {"baidu_pan", "The Baidu Pan item changed before the operation."},
        {"s3", "The S3 object changed before the operation."},
        {"webdav", "The WebDAV item changed before the operation."},
    };
    for (const auto &[provider, message] : messages) {
        SCOPED_TRACE(provider);
        const QString id = QString::fromLatin1(provider);
        EXPECT_EQ(providerCheckFailure([&] {
                      mkRequireExpectedCloudRevision(id, QStringLiteral("\"e1\""),
                                                     QStringLiteral("\"e1\""));
                  }).second,
                  std::nullopt);
        for (const std::optional<QString> &revision :
             {std::optional<QString>(QStringLiteral("\"E1\"")), std::optional<QString>()}) {
            const auto failure = providerCheckFailure([&] {
                mkRequireExpectedCloudRevision(id, revision, QStringLiteral("\"e1\""));
            });
            EXPECT_EQ(failure.first, QString::fromUtf8(message));
            EXPECT_EQ(failure.second, MkCloudProviderErrorKind::staleRevision);
        }
    }
}

TEST(MkCloudProviderChecksTest, TheContentTypeFollowsTheNameSuffixInAnyCase)
{
    const QList<std::pair<const char *, const char *>> cases {
        {"A.MD", "text/markdown"},
        {"x.Markdown", "text/markdown"},
        {"n.TXT", "text/plain"},
        {"md", "application/octet-stream"},
        {"a.mdx", "application/octet-stream"},
        {".md", "text/markdown"},
        {"photo.png", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases) {
        EXPECT_EQ(mkCloudMimeTypeForName(QString::fromUtf8(name)), QString::fromUtf8(type)) << name;
    }
}

} // namespace
