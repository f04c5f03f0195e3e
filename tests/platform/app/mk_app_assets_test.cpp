/*
 * Exercises the lookup of bundled assets, both from a real folder and from the in-memory fake. A
 * key starts with "assets/", and the rest of it is a path below the folder given to the
 * constructor. Malformed or escaping keys raise an argument error, while well-formed keys without
 * a file raise a file system error. The fake has to fail in the same way for files it was not
 * given, so that code tested with it sees the same errors.
 */
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/app/mk_app_assets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MkAppAssetsTest, ReadsBundleKeysAsUtf8BelowTheFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("spell_check"));
    QFile file(folder.filePath("spell_check/words.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The é takes two bytes in UTF-8, so reading the file in a one-byte encoding would give a
    // different string.
    file.write(QStringLiteral("caf\u00E9\n").toUtf8());
    file.close();
    const MkFolderAppAssets assets(folder.path());

    EXPECT_EQ(mkWaitFor(assets.loadText("assets/spell_check/words.txt")),
              QStringLiteral("caf\u00E9\n"));
    EXPECT_THROW(mkWaitFor(assets.loadText("assets/spell_check/missing.txt")),
                 MkFileSystemException);
}

TEST(MkAppAssetsTest, LocalFileNamesTheInstalledFileOrRaises)
{
    QTemporaryDir folder;
    // This makes a directory with a dictionary's name. The loop below expects it to be refused
    // like a missing file, so an existence check alone would not do.
    ASSERT_TRUE(QDir(folder.path()).mkpath("spell_check/folder.dic"));
    QFile file(folder.filePath("spell_check/en_US.dic"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const MkFolderAppAssets assets(folder.path());

    EXPECT_EQ(assets.localFile("assets/spell_check/en_US.dic"),
              QDir::cleanPath(folder.filePath("spell_check/en_US.dic")));
    for (const QString key : {"assets/spell_check/missing.dic", "assets/spell_check/folder.dic"}) {
        EXPECT_THROW(assets.localFile(key), MkFileSystemException) << key.toStdString();
    }

    MkFakeAppAssets fake;
    fake.setFile("assets/spell_check/en_US.dic", "/somewhere/en_US.dic");
    EXPECT_EQ(fake.localFile("assets/spell_check/en_US.dic"), "/somewhere/en_US.dic");
    EXPECT_THROW(fake.localFile("assets/spell_check/en_US.aff"), MkFileSystemException);
    // The fake counts the failed lookup as well as the successful one.
    EXPECT_EQ(fake.loadCount(), 2);
}

TEST(MkAppAssetsTest, KeysOutsideTheBundleAreRefused)
{
    QTemporaryDir folder;
    // The folder is never created, so a refusal has to come from the key itself. Joined to this
    // root, "assets/../secret.txt" would end up beside it, at secret.txt in the temporary folder.
    const MkFolderAppAssets assets(folder.path() + "/assets");
    for (const QString key : {"assets/../secret.txt", "assets/spell_check/../../secret.txt",
                              "spell_check/en_US.aff", "assets/", "/etc/passwd"}) {
        EXPECT_THROW(assets.filePathFor(key), MkArgumentException) << key.toStdString();
        EXPECT_THROW(assets.localFile(key), MkArgumentException) << key.toStdString();
        EXPECT_THROW(mkWaitFor(assets.loadText(key)), MkArgumentException) << key.toStdString();
        EXPECT_THROW(mkWaitFor(assets.loadBytes(key)), MkArgumentException) << key.toStdString();
    }
    // A proper key gets its path even though no such file exists; filePathFor only computes it.
    EXPECT_EQ(assets.filePathFor("assets/spell_check/en_US.dic"),
              QDir::cleanPath(folder.path() + "/assets/spell_check/en_US.dic"));
}

TEST(MkAppAssetsTest, BinaryAssetsAreReadByteForByte)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("images"));
    // The length is given because the data holds a zero byte: without it the array would end after
    // 8 of the 10 bytes.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\x00\xff", 10);
    QFile file(folder.filePath("images/logo.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const MkFolderAppAssets assets(folder.path());
    EXPECT_EQ(mkWaitFor(assets.loadBytes("assets/images/logo.png")), bytes);
    EXPECT_THROW(mkWaitFor(assets.loadBytes("assets/images/missing.png")), MkFileSystemException);

    MkFakeAppAssets fake;
    fake.setBytes("assets/images/logo.png", bytes);
    EXPECT_EQ(mkWaitFor(fake.loadBytes("assets/images/logo.png")), bytes);
    EXPECT_THROW(mkWaitFor(fake.loadBytes("assets/images/other.png")), MkFileSystemException);
    EXPECT_EQ(fake.loadCount(), 2);
}

} // namespace
