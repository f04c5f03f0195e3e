/*
 * Translates sync states between enums, text codes and the sync worker's message map. Two policies
 * sit side by side: a document's state falls back to unavailable for an unknown code, while the
 * three operation statuses throw. The operation functions are thin overloads over two shared
 * templates, so a rule changed in a template changes for all three enums. Message fields are read
 * through one helper that refuses values that are not text.
 */
#include "cloud/mk_cloud_sync_status.h"

#include "foundation/mk_exceptions.h"

namespace {

// A missing key or null gives none; a value that is not text is a malformed message.
std::optional<QString> syncStatusOptionalText(const QVariantMap &message, const QString &key)
{
    const auto found = message.constFind(key);
    if (found == message.constEnd() || found->isNull()) {
        return std::nullopt;
    }
    // The type is checked before toString(), because QVariant would convert a number or a boolean
    // to text without complaint.
    if (found->typeId() != QMetaType::QString) {
        throw MkFormatException(QStringLiteral("Cloud sync status field %1 is not text").arg(key));
    }
    return found->toString();
}

// None becomes an invalid QVariant, whose isNull() is true, so syncStatusOptionalText reads it
// back as none.
QVariant syncStatusTextOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

template <typename Status>
Status strictStatusFromCode(const QString &code)
{
    if (const std::optional<Status> status = mkCloudEnumFromCode<Status>(code)) {
        return *status;
    }
    throw MkFormatException(QStringLiteral("Unknown cloud operation status \"") + code
                            + QStringLiteral("\"."));
}

// Names only enumerators that all three enums have, so it also compiles for review events, which
// lack discarded. An enumerator added later counts as resolved until it is listed here.
template <typename Status>
bool strictStatusIsUnresolved(Status status)
{
    return status == Status::pending || status == Status::syncing || status == Status::retry
        || status == Status::conflict;
}

} // namespace

MkCloudDocumentSyncState mkCloudDocumentSyncStateFromCode(const QString &code)
{
    return fromCode(code, MkCloudDocumentSyncState::unavailable);
}

MkCloudDocumentSyncStatus MkCloudDocumentSyncStatus::fromMessage(const QVariantMap &message)
{
    MkCloudDocumentSyncStatus status;
    status.workspaceId =
        syncStatusOptionalText(message, QStringLiteral("workspaceId")).value_or(QString());
    status.remotePath =
        syncStatusOptionalText(message, QStringLiteral("remotePath")).value_or(QString());
    status.itemId = syncStatusOptionalText(message, QStringLiteral("itemId")).value_or(QString());
    // A missing state is passed on as empty text and reads as unavailable, but a state that is a
    // number still throws.
    status.state = mkCloudDocumentSyncStateFromCode(
        syncStatusOptionalText(message, QStringLiteral("state")).value_or(QString()));
    // The optional texts are kept without a default, so that none stays distinct from empty text.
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

MkCloudOperationStatus mkCloudOperationStatusFromCode(const QString &code)
{
    return strictStatusFromCode<MkCloudOperationStatus>(code);
}

MkCloudItemOperationStatus mkCloudItemOperationStatusFromCode(const QString &code)
{
    return strictStatusFromCode<MkCloudItemOperationStatus>(code);
}

MkCloudReviewEventOperationStatus mkCloudReviewEventOperationStatusFromCode(const QString &code)
{
    // "discarded" throws here, although the other two functions accept it.
    return strictStatusFromCode<MkCloudReviewEventOperationStatus>(code);
}

bool isUnresolved(MkCloudOperationStatus status)
{
    return strictStatusIsUnresolved(status);
}

bool isUnresolved(MkCloudItemOperationStatus status)
{
    return strictStatusIsUnresolved(status);
}

bool isUnresolved(MkCloudReviewEventOperationStatus status)
{
    return strictStatusIsUnresolved(status);
}
