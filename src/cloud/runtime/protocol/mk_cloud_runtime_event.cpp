/*
 * Turns worker events into string-keyed maps and back. fromMessage reads the map key by key
 * through one MkCloudMessageFields reader, and toMessage writes the kept fields under the same
 * keys, so a key renamed on one side must be renamed on the other. The nested snapshot goes
 * through the converters of its own record.
 */
#include "cloud/runtime/protocol/mk_cloud_runtime_event.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"

MkCloudRuntimeEvent MkCloudRuntimeEvent::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudRuntimeEvent");
    MkCloudRuntimeEvent event;
    event.kind = fields.enumOr(QStringLiteral("kind"), MkCloudRuntimeEventKind::status);
    event.workspaceId = fields.requiredText(QStringLiteral("workspaceId"));
    event.eventId = fields.optionalText(QStringLiteral("eventId"));
    event.sourceInstanceId = fields.optionalText(QStringLiteral("sourceInstanceId"));
    event.operationOriginInstanceId =
        fields.optionalText(QStringLiteral("operationOriginInstanceId"));
    // Called for the check alone: nothing is stored and toMessage does not write these two keys,
    // so they are lost when an event is decoded and encoded again.
    fields.checkOptionalText(QStringLiteral("operationId"));
    fields.checkOptionalText(QStringLiteral("remotePath"));
    // A snapshot that is a map has to be complete: one without its required itemId raises, and
    // that fails the decoding of the whole event.
    if (const std::optional<QVariantMap> snapshot = fields.mapOrNone(QStringLiteral("snapshot"))) {
        event.snapshot = MkCloudSourceSnapshot::fromMessage(*snapshot);
    }
    event.remoteChanges = fields.records<MkCloudRemoteChange>(QStringLiteral("remoteChanges"));
    event.isConnected = fields.optionalFlag(QStringLiteral("isConnected"));
    event.message = fields.optionalText(QStringLiteral("message"));
    event.pendingCount = fields.optionalInteger(QStringLiteral("pendingCount"));
    event.conflictCount = fields.optionalInteger(QStringLiteral("conflictCount"));
    return event;
}

QVariantMap MkCloudRuntimeEvent::toMessage() const
{
    // The snapshot needs the explicit QVariant on both branches, since the conditional must give
    // one type; an empty QVariant is the null form of an absent snapshot.
    return {
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("workspaceId"), workspaceId},
        {QStringLiteral("eventId"), mkCloudMessageValue(eventId)},
        {QStringLiteral("sourceInstanceId"), mkCloudMessageValue(sourceInstanceId)},
        {QStringLiteral("operationOriginInstanceId"),
         mkCloudMessageValue(operationOriginInstanceId)},
        {QStringLiteral("snapshot"), snapshot ? QVariant(snapshot->toMessage()) : QVariant()},
        {QStringLiteral("remoteChanges"), mkCloudMessageList(remoteChanges)},
        {QStringLiteral("isConnected"), mkCloudMessageValue(isConnected)},
        {QStringLiteral("message"), mkCloudMessageValue(message)},
        {QStringLiteral("pendingCount"), mkCloudMessageValue(pendingCount)},
        {QStringLiteral("conflictCount"), mkCloudMessageValue(conflictCount)},
    };
}
