/*
 * Tests how a cloud workspace configuration shows its root path, limits its recent documents and
 * compares with another one. Expected values are built by hand and compared through the public
 * accessors and operator==, without files or a network. The metadata cases lean on MkJson
 * equality, which looks at keys and values and not at the order of insertion.
 */
#include "cloud/mk_cloud_workspace_config.h"

#include <gtest/gtest.h>

namespace {

// Fixes the other fields, so two results can differ in provider and root path alone.
MkCloudWorkspaceConfig workspace(const QString &provider, const QString &rootPath)
{
    return MkCloudWorkspaceConfig("w1", provider, "Work", "me", "account", "root", rootPath);
}

TEST(CloudWorkspaceConfigTest, DisplayRootPathIsTheProviderLabelAndTheRootSegments)
{
    struct Case
    {
        const char *provider;
        const char *rootPath;
        const char *expected;
    };
    for (const Case &example : {
             // A first segment that repeats the provider's label is dropped whatever its case, as
             // are "My Drive" for google_drive and "apps" for baidu_pan. Later segments stay, so
             // "/Docs/OneDrive" keeps its OneDrive. Backslashes split like slashes, blanks around
             // a segment are trimmed, and an unknown provider is labelled "Cloud".
             Case{"dropbox", "\\Notes\\Work", "Dropbox / Notes / Work"},
             Case{"google_drive", "My Drive/Notes", "Google Drive / Notes"},
             Case{"google_drive", "google drive/ Notes /", "Google Drive / Notes"},
             Case{"onedrive", "/OneDrive/Docs", "OneDrive / Docs"},
             Case{"onedrive", "/Docs/OneDrive", "OneDrive / Docs / OneDrive"},
             Case{"baidu_pan", "/apps/Mnemark", "Baidu Pan / Mnemark"},
             Case{"webdav", "", "WebDAV"},
             Case{"s3", "//", "S3"},
             Case{"ftp", "a", "Cloud / a"},
         }) {
        EXPECT_EQ(workspace(example.provider, example.rootPath).displayRootPath().toStdString(),
                  example.expected)
            << example.provider << " " << example.rootPath;
    }
}

TEST(CloudWorkspaceConfigTest, RecentDocumentsKeepTheFirstTenAndCopyWithChangesOnlyThem)
{
    QList<MkCloudRecentDocument> documents;
    for (int number = 0; number < 12; ++number) {
        documents.append({QString::number(number), "/n" + QString::number(number), "n"});
    }
    MkJson metadata = MkJson::object();
    metadata["syncIntervalSeconds"] = 60;
    const MkCloudWorkspaceConfig original("w1", "dropbox", "Work", "me", "acc", "root", "/r",
                                          documents, metadata);
    // Twelve documents numbered 0 to 11 go in and the first ten stay, so the last one kept is "9".
    EXPECT_EQ(original.recentDocuments().size(), 10);
    EXPECT_EQ(original.recentDocuments().last().itemId(), QStringLiteral("9"));
    // mid(5) leaves the documents 5 to 11, seven in number and so below the limit.
    const MkCloudWorkspaceConfig copy = original.copyWith(documents.mid(5));
    EXPECT_EQ(copy.recentDocuments().size(), 7);
    EXPECT_EQ(copy.recentDocuments().first().itemId(), QStringLiteral("5"));
    EXPECT_EQ(copy.metadata(), metadata);
    EXPECT_EQ(copy.rootPath(), original.rootPath());
    EXPECT_FALSE(copy == original);
    // The copy gets twelve documents again and cuts them to the same ten, hence the equality.
    EXPECT_TRUE(original.copyWith(documents) == original);
}

TEST(CloudWorkspaceConfigTest, EqualityCoversEveryField)
{
    const MkCloudWorkspaceConfig base = workspace("dropbox", "/r");
    EXPECT_TRUE(base == workspace("dropbox", "/r"));
    EXPECT_FALSE(base == workspace("dropbox", "/s"));
    MkJson metadata = MkJson::object();
    metadata["k"] = "v";
    EXPECT_FALSE(base == MkCloudWorkspaceConfig("w1", "dropbox", "Work", "me", "account", "root",
                                                "/r", {}, metadata));
    EXPECT_FALSE((MkCloudRecentDocument{"a", "/p", "x"} == MkCloudRecentDocument{"a", "/p", "y"}));
    MkJson first = MkJson::object();
    first["a"] = 1;
    first["b"] = MkJson::array({1, 2});
    // The same keys as in `first`, inserted the other way round.
    MkJson second = MkJson::object();
    second["b"] = MkJson::array({1, 2});
    second["a"] = 1;
    const auto withMetadata = [](const MkJson &metadata) {
        return MkCloudWorkspaceConfig("w1", "dropbox", "Work", "me", "account", "root", "/r", {},
                                      metadata);
    };
    EXPECT_TRUE(withMetadata(first) == withMetadata(second));
    second["a"] = 2;
    EXPECT_FALSE(withMetadata(first) == withMetadata(second));
    second["a"] = 1;
    // A key holding null still counts as a key, so this differs from metadata without it.
    second["c"] = nullptr;
    EXPECT_FALSE(withMetadata(first) == withMetadata(second));
    // Anything but an object is no metadata at all.
    EXPECT_TRUE(MkCloudWorkspaceConfig("w1", "dropbox", "Work", "me", "account", "root", "/r", {},
                                       MkJson::array())
                    .metadata()
                    .empty());
}

} // namespace
