#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/mk_cloud_message_fields.h"

#include <QDir>
#include <QFileInfo>

MkCloudSourceSnapshot MkCloudRuntimeWorkerCore::recordUploadedFile(const QVariantMap &message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString remotePath = validRemotePath(fields.requiredText(QStringLiteral("remotePath")));
    const QString cachePath =
        QDir::cleanPath(QFileInfo(fields.requiredText(QStringLiteral("cachePath"))).absoluteFilePath());
    // The folder and a separator as prefix: a sibling such as "snapshots-x" is outside.
    const QString cacheFolder =
        QDir::cleanPath(QFileInfo(state.cacheDirectory).absoluteFilePath()) + QLatin1Char('/');
    const QFileInfo file(cachePath);
    if (!cachePath.startsWith(cacheFolder) || !file.isFile()) {
        throw MkStateException(QStringLiteral("The uploaded file is outside the cloud cache."));
    }
    MkCloudSourceSnapshot snapshot {
        remotePath,
        fields.requiredText(QStringLiteral("itemId")),
        fields.requiredText(QStringLiteral("itemName")),
        cachePath,
        fields.optionalText(QStringLiteral("eTag")),
        false,
    };
    state.store->saveSourceSnapshot(snapshot);
    snapshot.hasPendingMutations = state.store->hasPendingMutations(remotePath);
    pruneSnapshots();
    return snapshot;
}

QVariantMap MkCloudRuntimeWorkerCore::moveCachedPath(const QVariantMap &message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString oldPath = validRemotePath(fields.requiredText(QStringLiteral("oldRemotePath")));
    const QString newPath = validRemotePath(fields.requiredText(QStringLiteral("newRemotePath")));
    const QVariant folderValue = message.value(QStringLiteral("isFolder"));
    const bool isFolder = folderValue.typeId() == QMetaType::Bool && folderValue.toBool();
    const std::optional<MkCloudSourceSnapshot> moved = state.store->moveRemotePath(
        oldPath, newPath, isFolder, fields.requiredText(QStringLiteral("itemId")),
        fields.requiredText(QStringLiteral("itemName")), fields.optionalText(QStringLiteral("eTag")));
    state.reviewWorkingSet = moveWorkingSet(state.reviewWorkingSet, oldPath, newPath, isFolder);
    state.openFileWorkingSet = moveWorkingSet(state.openFileWorkingSet, oldPath, newPath, isFolder);
    pruneSnapshots();
    QVariantMap reply;
    reply.insert(QStringLiteral("snapshot"), moved ? QVariant(moved->toMessage()) : QVariant());
    return reply;
}
