/*
 * Builds small cache trees in a temporary folder, removes one workspace through MkCloudFileCache
 * and checks what is left. The folder to delete is found by the workspaceId in its metadata.json,
 * not by its name, so entry() writes that file beside some content. Most cases are about what must
 * survive: other workspaces, folders whose owner cannot be read, and links.
 */
#include "cloud/mk_cloud_file_cache.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CloudFileCacheTest : public ::testing::Test
{
protected:
    QString dataRoot() const { return m_root.path() + "/local"; }
    QString cacheRoot() const { return dataRoot() + "/cloud_cache"; }

    static void write(const QString &path, const QByteArray &bytes)
    {
        // QFile does not create missing parent folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A cache entry with a file of content beside its metadata.
    QString entry(const QString &name, const QByteArray &metadata)
    {
        const QString folder = cacheRoot() + "/" + name;
        write(folder + "/content/note.md", "# Note\n");
        // A null array leaves the metadata file out, while an empty array that is not null would
        // write an empty file.
        if (!metadata.isNull()) {
            write(folder + "/metadata.json", metadata);
        }
        return folder;
    }
    void removeWorkspace(const QString &id)
    {
        MkCloudFileCache cache([this]() -> QCoro::Task<QString> { co_return dataRoot(); });
        mkWaitFor(cache.removeWorkspace(id));
    }

    QTemporaryDir m_root;
};

TEST_F(CloudFileCacheTest, OnlyTheFoldersOfTheWorkspaceGo)
{
    const QString first = entry("a1", R"({"workspaceId": "dropbox-1", "itemId": "x"})");
    const QString firstAgain = entry("a2", R"({"workspaceId": "dropbox-1"})");
    const QString second = entry("b", R"({"workspaceId": "onedrive-2"})");
    // This file names the workspace too, but it lies directly in the cache root and is not a
    // folder, so it stays.
    write(cacheRoot() + "/plain.json", R"({"workspaceId": "dropbox-1"})");
    const QString withoutMetadata = entry("c", QByteArray());

    removeWorkspace("dropbox-1");

    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(firstAgain));
    EXPECT_TRUE(QFileInfo::exists(second + "/content/note.md"));
    EXPECT_TRUE(QFileInfo::exists(cacheRoot() + "/plain.json"));
    EXPECT_TRUE(QFileInfo::exists(withoutMetadata + "/content/note.md"));
}

TEST_F(CloudFileCacheTest, UnreadableMetadataKeepsTheFolder)
{
    // Cut-off JSON, an array in place of an object, a number as the id, and bytes that are not
    // UTF-8 text: none of them proves an owner, so the content stays.
    const QStringList folders{
        entry("broken", R"({"workspaceId": )"),
        entry("array", R"(["dropbox-1"])"),
        entry("number", R"({"workspaceId": 1})"),
        entry("binary", QByteArray("\xff\xfe\x00", 3)),
    };
    // Here metadata.json is itself a folder and cannot be read as a file.
    QDir().mkpath(cacheRoot() + "/folder-metadata/metadata.json");

    removeWorkspace("dropbox-1");

    for (const QString &folder : folders) {
        EXPECT_TRUE(QFileInfo::exists(folder + "/content/note.md")) << folder.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(cacheRoot() + "/folder-metadata"));
}

TEST_F(CloudFileCacheTest, ALinkToAFolderElsewhereIsNeitherFollowedNorDeleted)
{
    const QString outside = m_root.path() + "/outside";
    write(outside + "/metadata.json", R"({"workspaceId": "dropbox-1"})");
    write(outside + "/precious.md", "keep");
    QDir().mkpath(cacheRoot());
    // The target's metadata matches the workspace on purpose, so following the link would cost the
    // file outside the cache.
    ASSERT_TRUE(QFile::link(outside, cacheRoot() + "/linked"));

    removeWorkspace("dropbox-1");

    EXPECT_TRUE(QFileInfo(cacheRoot() + "/linked").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.md"));
}

TEST_F(CloudFileCacheTest, AMissingCacheRootIsNothingToDo)
{
    removeWorkspace("dropbox-1");
    // The removal must not create the cache root as a side effect.
    EXPECT_FALSE(QFileInfo::exists(cacheRoot()));
    // A cache root that is a link is not this program's folder either.
    const QString elsewhere = m_root.path() + "/elsewhere";
    write(elsewhere + "/e/metadata.json", R"({"workspaceId": "dropbox-1"})");
    QDir().mkpath(dataRoot());
    ASSERT_TRUE(QFile::link(elsewhere, cacheRoot()));
    removeWorkspace("dropbox-1");
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/e/metadata.json"));
}

} // namespace
