/*
 * Converts the records of remote files, folders, changes and scan results to and from string-keyed
 * maps. Each decoder wraps its map in a MkCloudMessageFields reader and picks a rule for each
 * field: required, optional, lenient or with a fallback; each encoder writes the same keys.
 * Container records decode and encode their lists through the element records, so a change to a
 * directory entry also alters folder listings and index scans. The maps are sorted by key, so the
 * order in which an encoder lists its pairs has no effect.
 */
#include "cloud/runtime/protocol/mk_cloud_source_records.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"

// The first required field that fails ends the decoding with an exception, so a caller gets a full
// snapshot or none; eTag may be absent without an error.
MkCloudSourceSnapshot MkCloudSourceSnapshot::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudSourceSnapshot");
    MkCloudSourceSnapshot snapshot;
    snapshot.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    snapshot.itemId = fields.requiredText(QStringLiteral("itemId"));
    snapshot.itemName = fields.requiredText(QStringLiteral("itemName"));
    snapshot.cachePath = fields.requiredText(QStringLiteral("cachePath"));
    snapshot.eTag = fields.optionalText(QStringLiteral("eTag"));
    snapshot.hasPendingMutations = fields.flag(QStringLiteral("hasPendingMutations"));
    return snapshot;
}

QVariantMap MkCloudSourceSnapshot::toMessage() const
{
    return {
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("cachePath"), cachePath},
        {QStringLiteral("eTag"), mkCloudMessageValue(eTag)},
        {QStringLiteral("hasPendingMutations"), hasPendingMutations},
    };
}

// Shared by folder listings and index scans: one entry without a required text makes the decoding
// of the whole list fail.
MkCloudDirectoryEntry MkCloudDirectoryEntry::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudDirectoryEntry");
    MkCloudDirectoryEntry entry;
    entry.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    entry.itemId = fields.requiredText(QStringLiteral("itemId"));
    entry.itemName = fields.requiredText(QStringLiteral("itemName"));
    entry.isFolder = fields.flag(QStringLiteral("isFolder"));
    entry.eTag = fields.optionalText(QStringLiteral("eTag"));
    entry.webUrl = fields.optionalText(QStringLiteral("webUrl"));
    entry.size = fields.optionalInteger(QStringLiteral("size"));
    // The time is descriptive, so text that does not parse costs the entry this field alone,
    // unlike recordedAt of a listing, which raises.
    entry.lastModifiedAt = fields.lenientUtcTime(QStringLiteral("lastModifiedAt"));
    // The fallback is not remembered: an entry with an unknown availability name is encoded again
    // as cloudOnly.
    entry.availability =
        fields.enumOr(QStringLiteral("availability"), MkCloudFileAvailability::cloudOnly);
    return entry;
}

QVariantMap MkCloudDirectoryEntry::toMessage() const
{
    // Optional fields go through mkCloudMessageValue and the time through mkCloudUtcTextOrNull, so
    // their keys stay in the map with a null value; the required texts are written directly.
    return {
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("isFolder"), isFolder},
        {QStringLiteral("eTag"), mkCloudMessageValue(eTag)},
        {QStringLiteral("webUrl"), mkCloudMessageValue(webUrl)},
        {QStringLiteral("size"), mkCloudMessageValue(size)},
        {QStringLiteral("lastModifiedAt"), mkCloudUtcTextOrNull(lastModifiedAt)},
        {QStringLiteral("availability"), toCode(availability)},
    };
}

MkCloudDirectorySnapshot MkCloudDirectorySnapshot::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudDirectorySnapshot");
    MkCloudDirectorySnapshot snapshot;
    snapshot.parentRemotePath = fields.requiredText(QStringLiteral("parentRemotePath"));
    // Strict where an entry's own time is lenient: a listing without a valid time of recording is
    // rejected as a whole.
    snapshot.recordedAt = fields.requiredUtcTime(QStringLiteral("recordedAt"));
    snapshot.entries = fields.records<MkCloudDirectoryEntry>(QStringLiteral("entries"));
    return snapshot;
}

// Encodes recordedAt with mkCloudUtcText, the form without a null case, because a listing always
// holds a time.
QVariantMap MkCloudDirectorySnapshot::toMessage() const
{
    return {
        {QStringLiteral("parentRemotePath"), parentRemotePath},
        {QStringLiteral("recordedAt"), mkCloudUtcText(recordedAt)},
        {QStringLiteral("entries"), mkCloudMessageList(entries)},
    };
}

MkCloudRemoteChange MkCloudRemoteChange::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudRemoteChange");
    MkCloudRemoteChange change;
    // A kind outside the name table is taken as an upsert, so a new kind has to be added to
    // MkCloudEnumNames before it is sent, or the receiver treats it as a changed item.
    change.kind = fields.enumOr(QStringLiteral("kind"), MkCloudRemoteChangeKind::upserted);
    change.remotePath = fields.requiredText(QStringLiteral("remotePath"));
    // The old path and old id are independent of each other and of the kind: no check here ties
    // them together, so a reader has to test each one for presence.
    change.oldRemotePath = fields.optionalText(QStringLiteral("oldRemotePath"));
    change.oldItemId = fields.optionalText(QStringLiteral("oldItemId"));
    change.itemId = fields.requiredText(QStringLiteral("itemId"));
    change.itemName = fields.requiredText(QStringLiteral("itemName"));
    change.isFolder = fields.flag(QStringLiteral("isFolder"));
    change.eTag = fields.optionalText(QStringLiteral("eTag"));
    change.webUrl = fields.optionalText(QStringLiteral("webUrl"));
    change.size = fields.optionalInteger(QStringLiteral("size"));
    change.lastModifiedAt = fields.lenientUtcTime(QStringLiteral("lastModifiedAt"));
    return change;
}

QVariantMap MkCloudRemoteChange::toMessage() const
{
    // The kind travels as its name from the enum table, not as its position, so reordering the
    // enum values leaves messages readable.
    return {
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("remotePath"), remotePath},
        {QStringLiteral("oldRemotePath"), mkCloudMessageValue(oldRemotePath)},
        {QStringLiteral("oldItemId"), mkCloudMessageValue(oldItemId)},
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("isFolder"), isFolder},
        {QStringLiteral("eTag"), mkCloudMessageValue(eTag)},
        {QStringLiteral("webUrl"), mkCloudMessageValue(webUrl)},
        {QStringLiteral("size"), mkCloudMessageValue(size)},
        {QStringLiteral("lastModifiedAt"), mkCloudUtcTextOrNull(lastModifiedAt)},
    };
}

// Entries and the completeness flag are decoded independently, so an incomplete scan still hands
// over the entries it has; readers must look at isComplete before they take a missing entry as a
// deleted one.
MkCloudIndexScanResult MkCloudIndexScanResult::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudIndexScanResult");
    MkCloudIndexScanResult result;
    result.entries = fields.records<MkCloudDirectoryEntry>(QStringLiteral("entries"));
    result.isComplete = fields.flag(QStringLiteral("isComplete"));
    return result;
}

QVariantMap MkCloudIndexScanResult::toMessage() const
{
    return {
        {QStringLiteral("entries"), mkCloudMessageList(entries)},
        {QStringLiteral("isComplete"), isComplete},
    };
}

// revisionToken is the one field that may be absent; the ids, names and cache path raise when they
// are missing.
MkCloudReviewEventFileSnapshot
MkCloudReviewEventFileSnapshot::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudReviewEventFileSnapshot");
    MkCloudReviewEventFileSnapshot file;
    file.itemId = fields.requiredText(QStringLiteral("itemId"));
    file.itemName = fields.requiredText(QStringLiteral("itemName"));
    file.revisionToken = fields.optionalText(QStringLiteral("revisionToken"));
    file.cachePath = fields.requiredText(QStringLiteral("cachePath"));
    file.isClientLog = fields.flag(QStringLiteral("isClientLog"));
    return file;
}

QVariantMap MkCloudReviewEventFileSnapshot::toMessage() const
{
    return {
        {QStringLiteral("itemId"), itemId},
        {QStringLiteral("itemName"), itemName},
        {QStringLiteral("revisionToken"), mkCloudMessageValue(revisionToken)},
        {QStringLiteral("cachePath"), cachePath},
        {QStringLiteral("isClientLog"), isClientLog},
    };
}

MkCloudReviewEventScanResult MkCloudReviewEventScanResult::fromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "MkCloudReviewEventScanResult");
    MkCloudReviewEventScanResult result;
    result.files = fields.records<MkCloudReviewEventFileSnapshot>(QStringLiteral("files"));
    // With 12 files and no failedFileCount the result reports 12 files and 0 failures; the count
    // is not compared with the length of the list.
    result.failedFileCount =
        fields.optionalInteger(QStringLiteral("failedFileCount")).value_or(0);
    return result;
}

QVariantMap MkCloudReviewEventScanResult::toMessage() const
{
    // The count is written even when it is 0, so the fallback in fromMessage is needed just for
    // maps built elsewhere.
    return {
        {QStringLiteral("files"), mkCloudMessageList(files)},
        {QStringLiteral("failedFileCount"), qlonglong(failedFileCount)},
    };
}
