/*
 * Converts one row of the sync queue to and from a string-keyed map, with the same keys in both
 * directions.
 */
#include "cloud/runtime/protocol/mk_cloud_sync_queue_entry.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"

MkCloudSyncQueueEntry MkCloudSyncQueueEntry::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudSyncQueueEntry");
    MkCloudSyncQueueEntry entry;
    entry.id = fields.requiredText(QStringLiteral("id"));
    // Strict, unlike the enum fields of events and directory entries: the defaults in the struct
    // never stand in for a bad name, because this raises first.
    entry.kind = fields.requiredEnum<MkCloudSyncQueueEntryKind>(QStringLiteral("kind"));
    entry.state = fields.requiredEnum<MkCloudSyncQueueEntryState>(QStringLiteral("state"));
    entry.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    entry.itemName = fields.requiredText(QStringLiteral("itemName"));
    entry.message = fields.optionalText(QStringLiteral("message"));
    return entry;
}

QVariantMap MkCloudSyncQueueEntry::toMessage() const
{
    // Names come from the enum tables, so the kind remove is written as "delete" and read back
    // from that name.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("state"), toCode(state)},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("message"), mkCloudMessageValue(message)},
    };
}
