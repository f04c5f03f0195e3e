#include "cloud/mk_cloud_sync_status.h"

#include "foundation/mk_exceptions.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<MkCloudDocumentSyncState, const char *>, 6> kSyncStateCodes = {{
    {MkCloudDocumentSyncState::synchronized, "synchronized"},
    {MkCloudDocumentSyncState::queued, "queued"},
    {MkCloudDocumentSyncState::syncing, "syncing"},
    {MkCloudDocumentSyncState::retrying, "retrying"},
    {MkCloudDocumentSyncState::conflicted, "conflicted"},
    {MkCloudDocumentSyncState::unavailable, "unavailable"},
}};

// A missing key or null gives none; a value that is not text is a malformed message.
std::optional<QString> syncStatusOptionalText(const QVariantMap &message, const QString &key)
{
    const auto found = message.constFind(key);
    if (found == message.constEnd() || found->isNull()) {
        return std::nullopt;
    }
    if (found->typeId() != QMetaType::QString) {
        throw MkFormatException(QStringLiteral("Cloud sync status field %1 is not text").arg(key));
    }
    return found->toString();
}

QVariant syncStatusTextOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QString toCode(MkCloudDocumentSyncState state)
{
    for (const auto &[value, code] : kSyncStateCodes) {
        if (value == state) {
            return QString::fromLatin1(code);
        }
    }
    return QStringLiteral("unavailable");
}

MkCloudDocumentSyncState mkCloudDocumentSyncStateFromCode(const QString &code)
{
    for (const auto &[value, name] : kSyncStateCodes) {
        if (code == QLatin1String(name)) {
            return value;
        }
    }
    return MkCloudDocumentSyncState::unavailable;
}

MkCloudDocumentSyncStatus MkCloudDocumentSyncStatus::fromMessage(const QVariantMap &message)
{
    MkCloudDocumentSyncStatus status;
    status.workspaceId =
        syncStatusOptionalText(message, QStringLiteral("workspaceId")).value_or(QString());
    status.remotePath =
        syncStatusOptionalText(message, QStringLiteral("remotePath")).value_or(QString());
    status.itemId = syncStatusOptionalText(message, QStringLiteral("itemId")).value_or(QString());
    status.state = mkCloudDocumentSyncStateFromCode(
        syncStatusOptionalText(message, QStringLiteral("state")).value_or(QString()));
    status.localGenerationId = syncStatusOptionalText(message, QStringLiteral("localGenerationId"));
    status.acknowledgedGenerationId =
        syncStatusOptionalText(message, QStringLiteral("acknowledgedGenerationId"));
    status.message = syncStatusOptionalText(message, QStringLiteral("message"));
    return status;
}

QVariantMap MkCloudDocumentSyncStatus::toMessage() const
{
    return {
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("state"), toCode(state)},
        {QStringLiteral("localGenerationId"), syncStatusTextOrNull(localGenerationId)},
        {QStringLiteral("acknowledgedGenerationId"), syncStatusTextOrNull(acknowledgedGenerationId)},
        {QStringLiteral("message"), syncStatusTextOrNull(message)},
    };
}
