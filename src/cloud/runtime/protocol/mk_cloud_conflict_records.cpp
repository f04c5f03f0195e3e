/*
 * Converts three conflict records to and from the QVariantMap form in which they travel. Each
 * fromMessage wraps the map in MkCloudMessageFields, which checks presence and type while the
 * record is filled field by field, so a bad field raises MkFormatException and no half-filled
 * record is returned. Each toMessage writes the same keys, so a key renamed on one side must be
 * renamed on the other or decoding stops finding it.
 */
#include "cloud/runtime/protocol/mk_cloud_conflict_records.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"

MkCloudDocumentConflict MkCloudDocumentConflict::fromMessage(const QVariantMap &message)
{
    // The record name passed here ends up in the error text, as in: Cloud message field "itemId"
    // of MkCloudDocumentConflict is missing.
    const MkCloudMessageFields fields(message, "MkCloudDocumentConflict");
    MkCloudDocumentConflict conflict;
    conflict.operationId = fields.requiredText(QStringLiteral("operationId"));
    conflict.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    conflict.itemId = fields.requiredText(QStringLiteral("itemId"));
    conflict.itemName = fields.requiredText(QStringLiteral("itemName"));
    // Unlike the texts above, a missing, null or non-boolean value does not fail the decoding; it
    // reads as false.
    conflict.remoteDeleted = fields.flag(QStringLiteral("remoteDeleted"));
    return conflict;
}

QVariantMap MkCloudDocumentConflict::toMessage() const
{
    return {
        {QStringLiteral("operationId"), operationId},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("remoteDeleted"), remoteDeleted},
    };
}

MkCloudCardRatingConflict MkCloudCardRatingConflict::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudCardRatingConflict");
    MkCloudCardRatingConflict conflict;
    conflict.operationId = fields.requiredText(QStringLiteral("operationId"));
    conflict.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    conflict.itemId = fields.requiredText(QStringLiteral("itemId"));
    conflict.itemName = fields.requiredText(QStringLiteral("itemName"));
    // The card id may be absent or null and then stays empty, but a value that is not text still
    // throws.
    conflict.cardId = fields.optionalText(QStringLiteral("cardId"));
    conflict.front = fields.requiredText(QStringLiteral("front"));
    conflict.remoteCardMissing = fields.flag(QStringLiteral("remoteCardMissing"));
    conflict.message = fields.textOrEmpty(QStringLiteral("message"));
    return conflict;
}

QVariantMap MkCloudCardRatingConflict::toMessage() const
{
    // An empty cardId is written as a null value under its key, which optionalText reads back as
    // none, so the record survives the round trip.
    return {
        {QStringLiteral("operationId"), operationId},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("cardId"), mkCloudMessageValue(cardId)},
        {QStringLiteral("front"), front},
        {QStringLiteral("remoteCardMissing"), remoteCardMissing},
        {QStringLiteral("message"), message},
    };
}

MkCloudItemMutationConflict MkCloudItemMutationConflict::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudItemMutationConflict");
    MkCloudItemMutationConflict conflict;
    conflict.operationId = fields.requiredText(QStringLiteral("operationId"));
    // The name must match the MkCloudEnumNames table, where remove is spelled "delete"; a message
    // carrying "remove" is refused.
    conflict.kind = fields.requiredEnum<MkCloudItemMutationKind>(QStringLiteral("kind"));
    conflict.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    conflict.itemName = fields.requiredText(QStringLiteral("itemName"));
    conflict.isFolder = fields.flag(QStringLiteral("isFolder"));
    conflict.message = fields.textOrEmpty(QStringLiteral("message"));
    return conflict;
}

QVariantMap MkCloudItemMutationConflict::toMessage() const
{
    return {
        {QStringLiteral("operationId"), operationId},
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("isFolder"), isFolder},
        {QStringLiteral("message"), message},
    };
}
