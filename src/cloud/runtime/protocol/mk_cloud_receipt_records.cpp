/*
 * Turns the worker's replies to mutating commands into typed receipts and back into message maps.
 * Each fromMessage wraps the map in a MkCloudMessageFields, which applies the common rules for
 * types and missing values, and hands nested maps to the decoders of the snapshot, change and card
 * records. Decoding stops at the first field that raises, so a caller gets a whole receipt or
 * none. The toMessage side writes a null for an optional value that is none, and the lenient
 * readers take that null as none again. Two receipts with the same five fields share one pair of
 * templates.
 */
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "foundation/mk_exceptions.h"

namespace {

// Goes through mapOrNone, so a snapshot that is missing, null or not a map is none and does not
// fail the receipt. Receipts that cannot do without their snapshot use requiredMap instead.
std::optional<MkCloudSourceSnapshot> optionalSnapshot(const MkCloudMessageFields &fields,
                                                      const QString &key)
{
    const std::optional<QVariantMap> message = fields.mapOrNone(key);
    return message ? std::optional(MkCloudSourceSnapshot::fromMessage(*message)) : std::nullopt;
}

// The explicit QVariant gives both branches of the conditional one type; the other branch is the
// null that optionalSnapshot reads as none.
QVariant snapshotOrNull(const std::optional<MkCloudSourceSnapshot> &snapshot)
{
    return snapshot ? QVariant(snapshot->toMessage()) : QVariant();
}

// Moves, copies, creates, renames and deletes answer the same five fields; only the kind and the
// texts of their failures differ.
template <typename Receipt, typename Kind>
Receipt itemChangeReceiptFromMessage(const QVariantMap &message, const char *record,
                                     const QString &unknownKind, const QString &missingChange)
{
    // The reader keeps a reference to the message, not a copy, so it must not outlive the caller's
    // map. Here it ends with the call.
    const MkCloudMessageFields fields(message, record);
    Receipt receipt;
    // Read before the change, so a message with both an unknown kind and no change fails with the
    // text for the kind. A kind that is present but not text raises the reader's wrong-type error
    // instead of this text.
    receipt.kind = fields.requiredEnum<Kind>(QStringLiteral("kind"), unknownKind);
    // Read with mapOrNone rather than requiredMap so that a missing change and one of the wrong
    // type both end in the operation's own failure text.
    const std::optional<QVariantMap> change = fields.mapOrNone(QStringLiteral("change"));
    if (!change) {
        throw MkFormatException(missingChange);
    }
    receipt.change = MkCloudRemoteChange::fromMessage(*change);
    receipt.cachedSource = optionalSnapshot(fields, QStringLiteral("cachedSource"));
    receipt.operationId = fields.optionalText(QStringLiteral("operationId"));
    // Only the boolean true counts: a missing value, or the text "true", leaves the receipt not
    // pending.
    receipt.isPending = fields.flag(QStringLiteral("isPending"));
    return receipt;
}

// Works for any receipt with these five members and a kind that toCode accepts. The keys must stay
// the same as in itemChangeReceiptFromMessage, since nothing but the matching literals ties the
// two together.
template <typename Receipt>
QVariantMap itemChangeReceiptToMessage(const Receipt &receipt)
{
    return {
        {QStringLiteral("kind"), toCode(receipt.kind)},
        {QStringLiteral("change"), receipt.change.toMessage()},
        {QStringLiteral("cachedSource"), snapshotOrNull(receipt.cachedSource)},
        {QStringLiteral("operationId"), mkCloudMessageValue(receipt.operationId)},
        {QStringLiteral("isPending"), receipt.isPending},
    };
}

} // namespace

MkCloudItemMutationReceipt MkCloudItemMutationReceipt::fromMessage(const QVariantMap &message)
{
    return itemChangeReceiptFromMessage<MkCloudItemMutationReceipt, MkCloudItemMutationKind>(
        message, "MkCloudItemMutationReceipt", QStringLiteral("Unknown cloud mutation kind."),
        QStringLiteral("Missing cloud mutation result."));
}

QVariantMap MkCloudItemMutationReceipt::toMessage() const
{
    return itemChangeReceiptToMessage(*this);
}

MkCloudItemTransferReceipt MkCloudItemTransferReceipt::fromMessage(const QVariantMap &message)
{
    return itemChangeReceiptFromMessage<MkCloudItemTransferReceipt, MkCloudItemTransferKind>(
        message, "MkCloudItemTransferReceipt", QStringLiteral("Unknown cloud transfer kind."),
        QStringLiteral("Missing cloud transfer result."));
}

QVariantMap MkCloudItemTransferReceipt::toMessage() const
{
    return itemChangeReceiptToMessage(*this);
}

MkCloudConflictResolutionReceipt
MkCloudConflictResolutionReceipt::fromMessage(const QVariantMap &message)
{
    // No field is required here: an empty map decodes to a receipt with neither snapshot and
    // remoteDeleted false.
    const MkCloudMessageFields fields(message, "MkCloudConflictResolutionReceipt");
    MkCloudConflictResolutionReceipt receipt;
    receipt.original = optionalSnapshot(fields, QStringLiteral("original"));
    receipt.localCopy = optionalSnapshot(fields, QStringLiteral("localCopy"));
    receipt.remoteDeleted = fields.flag(QStringLiteral("remoteDeleted"));
    return receipt;
}

QVariantMap MkCloudConflictResolutionReceipt::toMessage() const
{
    return {
        {QStringLiteral("original"), snapshotOrNull(original)},
        {QStringLiteral("localCopy"), snapshotOrNull(localCopy)},
        {QStringLiteral("remoteDeleted"), remoteDeleted},
    };
}

MkCloudCardRatingConflictResolutionReceipt
MkCloudCardRatingConflictResolutionReceipt::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudCardRatingConflictResolutionReceipt");
    MkCloudCardRatingConflictResolutionReceipt receipt;
    // The snapshot is required and raises when missing, while the card below may be absent: a card
    // that is null or not a map leaves it none.
    receipt.snapshot = MkCloudSourceSnapshot::fromMessage(fields.requiredMap(QStringLiteral("snapshot")));
    if (const std::optional<QVariantMap> card = fields.mapOrNone(QStringLiteral("card"))) {
        receipt.card = mkSrsCardFromMessage(*card);
    }
    // Read from the raw map because flag() would turn a missing value into false, and the default
    // here is true. A missing value, a null, the number 0 and the text "false" all give true; only
    // the boolean false gives false.
    const QVariant refresh = message.value(QStringLiteral("refreshLocalIndex"));
    receipt.refreshLocalIndex = !(refresh.typeId() == QMetaType::Bool && !refresh.toBool());
    return receipt;
}

QVariantMap MkCloudCardRatingConflictResolutionReceipt::toMessage() const
{
    return {
        {QStringLiteral("snapshot"), snapshot.toMessage()},
        {QStringLiteral("card"), card ? QVariant(mkSrsCardToMessage(*card)) : QVariant()},
        {QStringLiteral("refreshLocalIndex"), refreshLocalIndex},
    };
}

MkCloudItemConflictResolutionReceipt
MkCloudItemConflictResolutionReceipt::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudItemConflictResolutionReceipt");
    MkCloudItemConflictResolutionReceipt receipt;
    // Elements that are not maps are dropped, so the list may come out shorter: a map, a null and
    // a map give two changes. A missing list gives an empty receipt, not a failure.
    receipt.changes = fields.records<MkCloudRemoteChange>(QStringLiteral("changes"));
    return receipt;
}

QVariantMap MkCloudItemConflictResolutionReceipt::toMessage() const
{
    return {{QStringLiteral("changes"), mkCloudMessageList(changes)}};
}

MkCloudDocumentMutationReceipt
MkCloudDocumentMutationReceipt::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudDocumentMutationReceipt");
    MkCloudDocumentMutationReceipt receipt;
    receipt.operationId = fields.requiredText(QStringLiteral("operationId"));
    receipt.snapshot =
        MkCloudSourceSnapshot::fromMessage(fields.requiredMap(QStringLiteral("snapshot")));
    // May be missing or null, but a value of another type than text still raises and fails the
    // whole receipt.
    receipt.localSnapshotPath = fields.optionalText(QStringLiteral("localSnapshotPath"));
    return receipt;
}

QVariantMap MkCloudDocumentMutationReceipt::toMessage() const
{
    return {
        {QStringLiteral("operationId"), operationId},
        {QStringLiteral("snapshot"), snapshot.toMessage()},
        {QStringLiteral("localSnapshotPath"), mkCloudMessageValue(localSnapshotPath)},
    };
}

MkCloudCardMutationReceipt MkCloudCardMutationReceipt::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudCardMutationReceipt");
    (void)fields.requiredText(QStringLiteral("operationId"));
    MkCloudCardMutationReceipt receipt;
    receipt.snapshot =
        MkCloudSourceSnapshot::fromMessage(fields.requiredMap(QStringLiteral("snapshot")));
    // Required, unlike the card of the rating conflict receipt: a reply without a card map raises.
    receipt.card = mkSrsCardFromMessage(fields.requiredMap(QStringLiteral("card")));
    return receipt;
}

QVariantMap MkCloudCardMutationReceipt::toMessage() const
{
    return {
        {QStringLiteral("snapshot"), snapshot.toMessage()},
        {QStringLiteral("card"), mkSrsCardToMessage(card)},
    };
}

// The three plain counts must be present, as a missing one raises instead of counting as 0. For
// the archive count a null check picks the key: an archive count of 0 is not null and is used,
// while a missing one with a queuedSourceDeletionCount of 3 gives 3. With neither key, the error
// is raised for the older one.
MkCloudDailyNoteCombineReceipt
MkCloudDailyNoteCombineReceipt::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudDailyNoteCombineReceipt");
    MkCloudDailyNoteCombineReceipt receipt;
    receipt.addedCount = fields.requiredInteger(QStringLiteral("addedCount"));
    receipt.skippedCount = fields.requiredInteger(QStringLiteral("skippedCount"));
    receipt.failedCount = fields.requiredInteger(QStringLiteral("failedCount"));
    // Workers of earlier versions counted archived sources as deletions.
    receipt.queuedSourceArchiveCount =
        !message.value(QStringLiteral("queuedSourceArchiveCount")).isNull()
            ? fields.requiredInteger(QStringLiteral("queuedSourceArchiveCount"))
            : fields.requiredInteger(QStringLiteral("queuedSourceDeletionCount"));
    // A missing list gives no ids, and the list "a", 3, "b" gives the two texts.
    receipt.targetOperationIds = fields.texts(QStringLiteral("targetOperationIds"));
    return receipt;
}

QVariantMap MkCloudDailyNoteCombineReceipt::toMessage() const
{
    // The ids are copied one by one into a QVariantList, so the message holds a plain list of
    // variants, as mkCloudMessageList makes, and not a QStringList.
    return {
        {QStringLiteral("addedCount"), qlonglong(addedCount)},
        {QStringLiteral("skippedCount"), qlonglong(skippedCount)},
        {QStringLiteral("failedCount"), qlonglong(failedCount)},
        {QStringLiteral("queuedSourceArchiveCount"), qlonglong(queuedSourceArchiveCount)},
        {QStringLiteral("targetOperationIds"), QVariant(QVariantList(targetOperationIds.cbegin(),
                                                                    targetOperationIds.cend()))},
    };
}
