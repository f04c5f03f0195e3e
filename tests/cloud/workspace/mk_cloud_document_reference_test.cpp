/*
 * Tests two parts of cloud document handling: when two document references count as the same item,
 * and how a cached file record is put together from a workspace, a provider item and the runtime's
 * answer, or from a snapshot. The reference test compares plain values. The builder tests share a
 * fixture whose fake runtime works in a temporary folder, and whose two flags are read by the
 * builder's callbacks, so a test sets them first and acquires afterwards.
 */
#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/support/mk_fake_cloud_runtime_client.h"
#include "foundation/mk_async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

MkCloudDocumentReference cloudReferenceTestReference()
{
    return {QStringLiteral("w1"), QStringLiteral("acct"), QStringLiteral("i1"), QStringLiteral("a.md"),
            QStringLiteral("Notes/a.md"), QStringLiteral("e1"), QStringLiteral("/cache/a"), std::nullopt};
}

TEST(MkCloudDocumentReferenceTest, IdentifiesTheSameItemWhateverItsRevisionButNotAcrossWorkspacesOrAccounts)
{
    // The first copy changes eTag, remote path and cache path together while the item id stays
    // "i1", so a moved or updated document still counts as the same one.
    const MkCloudDocumentReference older = cloudReferenceTestReference();
    MkCloudDocumentReference newer = older;
    newer.eTag = QStringLiteral("e2");
    newer.remotePath = QStringLiteral("Archive/b.md");
    newer.cachePath = QStringLiteral("/cache/b");
    EXPECT_TRUE(newer.identifies(older));

    MkCloudDocumentReference otherWorkspace = older;
    otherWorkspace.workspaceId = QStringLiteral("w2");
    EXPECT_FALSE(otherWorkspace.identifies(older));
    // A missing account is a difference, not a wildcard: nullopt against "acct" must not match,
    // even though workspace and item id are equal.
    MkCloudDocumentReference otherAccount = older;
    otherAccount.providerAccountId = std::nullopt;
    EXPECT_FALSE(otherAccount.identifies(older));
}

// The runtime's file and the provider item describe the same "i1" with different eTags, "e-worker"
// and "e-item", so a test can tell which side a value in the result came from.
class MkCloudCachedFileBuilderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        runtime = std::make_unique<MkFakeCloudRuntimeClient>(QStringLiteral("w1"), folder.path());
        runtime->putFile(QStringLiteral("Notes/a.md"), QStringLiteral("i1"), "# A\n", QStringLiteral("e-worker"));
        item.id = QStringLiteral("i1");
        item.name = QStringLiteral("a.md");
        item.eTag = QStringLiteral("e-item");
        // Matches the four bytes of "# A\n" given to the runtime above.
        item.size = 4;
        item.mimeType = QStringLiteral("text/markdown");
    }

    // Each call makes a new builder, but its callbacks capture the fixture, so they see the flags
    // as they stand when the builder asks.
    MkCloudCachedFileBuilder builder()
    {
        return MkCloudCachedFileBuilder([this](const QString &id) { return authorized && id == QStringLiteral("w1"); },
                                        [this]() -> MkCloudRuntimeClient * {
                                            return runtimeAvailable ? runtime.get() : nullptr;
                                        });
    }

    // Turns the outcome into a string the tests can compare. The marker returned on success equals
    // none of the expected messages, so an acquire that should have failed shows up as a mismatch.
    // An exception of another type is not caught here and fails the test.
    QString acquireError()
    {
        try {
            // The temporary builder lives until the end of this full expression, so it outlasts
            // the wait for its task.
            mkWaitFor(builder().acquireCachedFile(item, QStringLiteral("Notes/a.md"), workspace));
        } catch (const MkCloudFileCacheException &error) {
            return error.message();
        }
        return QStringLiteral("<acquired>");
    }

    QTemporaryDir folder;
    std::unique_ptr<MkFakeCloudRuntimeClient> runtime;
    MkCloudWorkspaceConfig workspace {QStringLiteral("w1"), QStringLiteral("webdav"), QStringLiteral("Notes"),
                                      QStringLiteral("me"), QStringLiteral("acct"), QStringLiteral("root"),
                                      QStringLiteral("/Notes")};
    MkCloudProviderItem item;
    bool authorized = true;
    bool runtimeAvailable = true;
};

TEST_F(MkCloudCachedFileBuilderTest, FailsBeforeAnyRequestWhileSignedOutOrWithoutARuntime)
{
    authorized = false;
    EXPECT_EQ(acquireError(), QStringLiteral("Sign in to access this cloud workspace."));
    authorized = true;
    // Sign-in is restored first, so the second message can only come from the absent runtime.
    runtimeAvailable = false;
    EXPECT_EQ(acquireError(), QStringLiteral("The cloud runtime is unavailable for this workspace."));
    // The fake object still exists while the callback returns null, so its request counter can be
    // read.
    EXPECT_EQ(runtime->requestCount(QStringLiteral("acquireFile")), 0);
}

TEST_F(MkCloudCachedFileBuilderTest, AcquiresAStaleCopyWithoutValidationAndTheWorkersValuesWin)
{
    QList<QString> acquired;
    runtime->setOnAcquire([&](const QString &remotePath) { acquired.append(remotePath); });
    // A copy the worker already holds is handed out although the item names another revision.
    runtime->writeCachedCopy(QStringLiteral("Notes/a.md"), "# cached\n");

    const MkCloudCachedFile file =
        mkWaitFor(builder().acquireCachedFile(item, QStringLiteral("Notes/a.md"), workspace));

    EXPECT_EQ(acquired, QList<QString> {QStringLiteral("Notes/a.md")});
    EXPECT_EQ(runtime->downloadCount(), 0);
    EXPECT_EQ(file.cachePath, runtime->cachePathFor(QStringLiteral("Notes/a.md")));
    // The item said "e-item"; the record must carry the version of the copy actually handed out.
    EXPECT_EQ(file.eTag, QStringLiteral("e-worker"));
    EXPECT_EQ(file.workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(file.providerAccountId, QStringLiteral("acct"));
    EXPECT_EQ(file.mimeType, QStringLiteral("text/markdown"));
    EXPECT_EQ(file.documentReference().cachePath, file.cachePath);
}

TEST_F(MkCloudCachedFileBuilderTest, AFileMadeFromASnapshotHasNoMimeType)
{
    MkCloudSourceSnapshot snapshot;
    snapshot.remotePath = QStringLiteral("Notes/b.md");
    snapshot.itemId = QStringLiteral("i2");
    snapshot.itemName = QStringLiteral("b.md");
    snapshot.cachePath = QStringLiteral("/cache/b");
    snapshot.eTag = QStringLiteral("e3");

    // Static call: neither the sign-in callback nor the runtime callback takes part.
    const MkCloudCachedFile file = MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, snapshot);

    // Workspace and account come from the config, the rest from the snapshot. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(file, (MkCloudCachedFile {QStringLiteral("/cache/b"), QStringLiteral("w1"), QStringLiteral("acct"),
                                        QStringLiteral("i2"), QStringLiteral("b.md"), QStringLiteral("Notes/b.md"),
                                        QStringLiteral("e3"), std::nullopt}));
}

} // namespace
