/*
 * Compares ids built from provider, account and root with fixed strings, each a provider prefix, a
 * dash and eight hex digits.
 */
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include <gtest/gtest.h>

// Workspace ids: the FNV-1a hash runs over UTF-16 code units and keeps its leading zeros.

namespace {

struct CloudWorkspaceIdCase
{
    const char *name;
    QString id;
    QString expected;
};

// The hash 011302dd would shrink to 11302dd if it were printed without padding to eight digits. In
// the last row the bytes C3 A9 decode to the single unit 00E9, so that letter enters the hash
// once, not twice.
TEST(MkCloudWorkspaceIdTest, IdsHashProviderAccountAndRoot)
{
    const QList<CloudWorkspaceIdCase> cases = {
        {"s3 prefix", MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("s3"), QStringLiteral("k1"),
                                                                   QStringLiteral("notes/")),
         QStringLiteral("s3-ae347ae5")},
        {"leading zero kept",
         MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("s3"), QStringLiteral("k1"),
                                                      QStringLiteral("f133/")),
         QStringLiteral("s3-011302dd")},
        {"onedrive leaves the provider out",
         MkCloudWorkspaceActions::workspaceId(QStringLiteral("d1"), QStringLiteral("r1")),
         QStringLiteral("onedrive-919dc159")},
        // Hashing the UTF-8 bytes would give f37c8b71.
        {"utf-16 units", MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("webdav"), QStringLiteral("u"),
                                                                      QString::fromUtf8("\xC3\xA9")),
         QStringLiteral("webdav-c54e48d4")},
    };
    for (const CloudWorkspaceIdCase &idCase : cases) {
        EXPECT_EQ(idCase.id, idCase.expected) << idCase.name;
    }
}

// The character takes two steps of the hash, one per unit; hashing the code point in one step
// would be a different computation.
TEST(MkCloudWorkspaceIdTest, ACharacterOutsideTheBasicPlaneHashesBothSurrogates)
{
    // U+1F600 is the two units D83D DE00.
    EXPECT_EQ(MkCloudWorkspaceActions::providerWorkspaceId(QStringLiteral("webdav"), QStringLiteral("u"),
                                                           QString::fromUcs4(U"\U0001F600")),
              QStringLiteral("webdav-a8054dc8"));
}

} // namespace
