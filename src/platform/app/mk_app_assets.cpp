/*
 * Resolves asset keys to files below one folder and reads them, with an in-memory variant for
 * tests. The folder readers all go through filePathFor first, so a bad key throws before the disk
 * is touched. The in-memory variant looks keys up in its own tables and reports a missing one with
 * the same message, giving the key in place of a path.
 */
#include "platform/app/mk_app_assets.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kBundlePrefix = QStringLiteral("assets/");

QString missingAssetMessage()
{
    return QStringLiteral("The application asset could not be read.");
}

} // namespace

std::shared_ptr<const MkAppAssets> MkAppAssets::bundle()
{
    // Created on the first call, which is when the default folder is computed, so the
    // QCoreApplication must exist by then.
    static const auto assets = std::make_shared<const MkFolderAppAssets>();
    return assets;
}

MkFolderAppAssets::MkFolderAppAssets(QString folder) : m_folder(std::move(folder)) {}

QString MkFolderAppAssets::defaultFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
}

QString MkFolderAppAssets::filePathFor(const QString &key) const
{
    // "assets/spell_check/en_US.aff" becomes "spell_check/en_US.aff"; a key without the prefix
    // becomes empty and is refused below.
    const QString relative = key.startsWith(kBundlePrefix) ? key.mid(kBundlePrefix.size()) : QString();
    // Cleaned before the comparison so that ".." is already resolved: "assets/a/../b" is judged as
    // "b" below the root, and "assets/." collapses to the root itself and is refused.
    const QString path = QDir::cleanPath(m_folder + QLatin1Char('/') + relative);
    const QString root = QDir::cleanPath(m_folder);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || path == root
        || !isMkPathWithinRoot(path, root)) {
        throw MkArgumentException(QStringLiteral("Invalid argument (key): Not an asset: ") + key);
    }
    return path;
}

// As this is a coroutine, its errors, a bad key included, reach the caller when the task is
// awaited; localFile throws directly.
QCoro::Task<QString> MkFolderAppAssets::loadText(QString key) const
{
    const QString path = filePathFor(key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(missingAssetMessage(), path, file.errorString());
    }
    // Invalid UTF-8 does not fail here; fromUtf8 puts replacement characters in its place.
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<QByteArray> MkFolderAppAssets::loadBytes(QString key) const
{
    const QString path = filePathFor(key);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(missingAssetMessage(), path, file.errorString());
    }
    co_return file.readAll();
}

QString MkFolderAppAssets::localFile(const QString &key) const
{
    const QString path = filePathFor(key);
    // A folder below the root is refused too. The file is not opened, so a reader may still fail
    // on it.
    if (!QFileInfo(path).isFile()) {
        throw MkFileSystemException(missingAssetMessage(), path);
    }
    return path;
}

QString MkFakeAppAssets::localFile(const QString &key) const
{
    // Counted before the lookup, so failed requests count as well; all three loaders share this
    // counter.
    ++m_loadCount;
    const auto found = m_files.constFind(key);
    if (found == m_files.cend()) {
        throw MkFileSystemException(missingAssetMessage(), key);
    }
    return *found;
}

QCoro::Task<QByteArray> MkFakeAppAssets::loadBytes(QString key) const
{
    ++m_loadCount;
    const auto found = m_bytes.constFind(key);
    if (found == m_bytes.cend()) {
        throw MkFileSystemException(missingAssetMessage(), key);
    }
    co_return *found;
}

QCoro::Task<QString> MkFakeAppAssets::loadText(QString key) const
{
    ++m_loadCount;
    const auto found = m_texts.constFind(key);
    if (found == m_texts.cend()) {
        throw MkFileSystemException(missingAssetMessage(), key);
    }
    co_return *found;
}
