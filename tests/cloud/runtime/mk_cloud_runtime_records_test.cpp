/*
 * Checks how the runtime's records turn into maps of plain values and back, which is the form they
 * have when passed between instances. Small builders supply one record with its fields filled and
 * one with little set, and a shared helper encodes both, compares their keys and decodes them
 * again. Other tests damage single fields of an encoded map and look at the outcome: some fields
 * fall back to a default, others throw a format error. That split is part of the protocol, so a
 * change of it on the decoding side shows here. No database or process is involved.
 */
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_diagnostics.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_event.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "cloud/runtime/protocol/mk_cloud_sync_queue_entry.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gives a moment on 1 March 2025 at half past the given hour, in UTC. Microseconds are separate,
// since the encoded text is longer when they are set. The hour has to be valid because the result
// is dereferenced unchecked.
MkDateTime utcTime(int hour, int microsecond = 0)
{
    return *MkDateTime::utc(2025, 3, 1, hour, 30, 0, 0, microsecond);
}

// Has its optional eTag set and its flag true, so a value lost on the way differs from the
// default.
MkCloudSourceSnapshot fullSnapshot()
{
    return {QStringLiteral("notes/a.md"), QStringLiteral("item-1"), QStringLiteral("a.md"),
            QStringLiteral("/cache/a"), QStringLiteral("r7"), true};
}

// The counterpart without an eTag. It must still encode the eTag key, with null as its value.
MkCloudSourceSnapshot bareSnapshot()
{
    return {QStringLiteral("b.md"), QStringLiteral("item-2"), QStringLiteral("b.md"),
            QStringLiteral("/cache/b"), std::nullopt, false};
}

// Uses conflict as its availability because an unknown or missing name decodes to cloudOnly. With
// cloudOnly here, a lost value would go unnoticed.
MkCloudDirectoryEntry fullEntry()
{
    // The 250 microseconds make a loss of precision below the millisecond visible.
    return {QStringLiteral("notes"), QStringLiteral("item-3"), QStringLiteral("notes"), true,
            QStringLiteral("r2"), QStringLiteral("https://example.invalid/notes"), 12,
            utcTime(9, 250), MkCloudFileAvailability::conflict};
}

// Neighbouring fields of the same type get different values, such as the new and old paths or the
// two item IDs. A decoder that reads the key next to the right one then fails the comparison. The
// kind is deleted because upserted is the fallback.
MkCloudRemoteChange fullChange()
{
    return {MkCloudRemoteChangeKind::deleted,
            QStringLiteral("new/a.md"),
            QStringLiteral("old/a.md"),
            QStringLiteral("item-0"),
            QStringLiteral("item-1"),
            QStringLiteral("a.md"),
            false,
            QStringLiteral("r9"),
            QStringLiteral("https://example.invalid/a"),
            99,
            utcTime(10)};
}

// Builds a card whose two times differ in kind: due is UTC, review is local. The encoding must
// keep that difference, so both kinds belong in the sample. The ID is a parameter because a card
// may have none.
SrsCard sampleCard(std::optional<QString> id)
{
    const ReviewSchedule schedule(QStringLiteral("fsrs-6"), utcTime(8),
                                  *MkDateTime::local(2025, 2, 27, 18, 5), 2, {3.0, 2.5, 0.75});
    return SrsCard(std::move(id), QStringLiteral("notes/cards.md"), QStringLiteral("Capital?"),
                   QStringLiteral("Paris"), 4, QStringLiteral("Geography"), 2, true, true,
                   schedule);
}

// Every record encodes every key, with null for what it lacks, and decodes to itself.
template <typename Record>
void expectRoundTrips(const Record &full, const Record &bare)
{
    const QVariantMap fullMessage = full.toMessage();
    const QVariantMap bareMessage = bare.toMessage();
    // QVariantMap returns its keys sorted, so the lists are equal exactly when both records wrote
    // the same keys. A record that leaves out a key for an unset field fails here.
    EXPECT_EQ(fullMessage.keys(), bareMessage.keys());
    // Compares with the record's own equality. A new field must be part of that operator, or its
    // loss would not be noticed.
    EXPECT_EQ(Record::fromMessage(fullMessage), full);
    EXPECT_EQ(Record::fromMessage(bareMessage), bare);
}

// Runs a decoding that must fail and compares the text exactly. An exception of another type is
// not caught and fails the calling test.
void expectFormatError(const std::function<void()> &decode, const QString &message)
{
    try {
        decode();
        // This failure is not fatal, so the cases after it in a loop still run.
        ADD_FAILURE() << "no format error, expected: " << message.toStdString();
    } catch (const MkFormatException &error) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST(MkCloudRuntimeRecordsTest, SourceRecordsRoundTrip)
{
    expectRoundTrips(fullSnapshot(), bareSnapshot());
    expectRoundTrips(fullEntry(), MkCloudDirectoryEntry {QStringLiteral("x"), QStringLiteral("i"),
                                                         QStringLiteral("x")});
    // The full snapshot contains a complete entry, which takes the nested encoding through the
    // same check. The bare one has an empty path and an empty list, and both must come back as
    // such.
    expectRoundTrips(MkCloudDirectorySnapshot {QStringLiteral("notes"), utcTime(7), {fullEntry()}},
                     MkCloudDirectorySnapshot {QString(), utcTime(7, 5), {}});
    expectRoundTrips(fullChange(), MkCloudRemoteChange {MkCloudRemoteChangeKind::upserted,
                                                        QStringLiteral("a"),
                                                        std::nullopt,
                                                        std::nullopt,
                                                        QStringLiteral("i"),
                                                        QStringLiteral("a")});
    // A default-constructed result stands for the bare case, so the defaults of the type have to
    // be encodable too.
    expectRoundTrips(MkCloudIndexScanResult {{fullEntry()}, true}, MkCloudIndexScanResult {});
    const MkCloudReviewEventFileSnapshot file {QStringLiteral("i"), QStringLiteral("n.jsonl"),
                                               QStringLiteral("r1"), QStringLiteral("/c"), true};
    expectRoundTrips(MkCloudReviewEventScanResult {{file}, 3}, MkCloudReviewEventScanResult {});
}

// The text has three decimals for whole milliseconds and six when microseconds are set. Reading
// accepts other offsets and converts them.
TEST(MkCloudRuntimeRecordsTest, TimesTravelAsUtcTextWithMicrosecondsOnlyWhenSet)
{
    MkCloudDirectoryEntry entry = fullEntry();
    // 250 microseconds give ".000250". Cutting the text to milliseconds would make two different
    // times equal.
    EXPECT_EQ(entry.toMessage().value(QStringLiteral("lastModifiedAt")).toString(),
              QStringLiteral("2025-03-01T09:30:00.000250Z"));
    entry.lastModifiedAt = utcTime(9);
    EXPECT_EQ(entry.toMessage().value(QStringLiteral("lastModifiedAt")).toString(),
              QStringLiteral("2025-03-01T09:30:00.000Z"));
    QVariantMap message = entry.toMessage();
    // 11:30 at an offset of two hours is 09:30 UTC, so the decoded time equals utcTime(9).
    message.insert(QStringLiteral("lastModifiedAt"), QStringLiteral("2025-03-01T11:30:00+02:00"));
    EXPECT_EQ(MkCloudDirectoryEntry::fromMessage(message).lastModifiedAt, utcTime(9));
}

// Covers what happens to names the decoder does not know. Lenient types fall back to a fixed
// value, while a queue entry is refused.
TEST(MkCloudRuntimeRecordsTest, UnknownNamesTakeTheirDefaultsOrFail)
{
    QVariantMap entry = fullEntry().toMessage();
    entry.insert(QStringLiteral("availability"), QStringLiteral("everywhere"));
    // An unknown name and a missing key give the same result, cloudOnly, so the decoder does not
    // claim that a file is available locally.
    EXPECT_EQ(MkCloudDirectoryEntry::fromMessage(entry).availability,
              MkCloudFileAvailability::cloudOnly);
    entry.remove(QStringLiteral("availability"));
    EXPECT_EQ(MkCloudDirectoryEntry::fromMessage(entry).availability,
              MkCloudFileAvailability::cloudOnly);

    QVariantMap change = fullChange().toMessage();
    change.insert(QStringLiteral("kind"), QStringLiteral("renamed"));
    // Upserted is the fallback for an unknown kind. An unfamiliar change is thus never taken for a
    // deletion.
    EXPECT_EQ(MkCloudRemoteChange::fromMessage(change).kind, MkCloudRemoteChangeKind::upserted);

    const MkCloudSyncQueueEntry queued {QStringLiteral("op-1"), MkCloudSyncQueueEntryKind::remove,
                                        MkCloudSyncQueueEntryState::retry, QStringLiteral("a.md"),
                                        QStringLiteral("a.md"), QStringLiteral("offline")};
    expectRoundTrips(queued, MkCloudSyncQueueEntry {QStringLiteral("op-2")});
    // The enumerator is called remove, but its text on the wire is "delete". Renaming the
    // enumerator must not change that text.
    EXPECT_EQ(queued.toMessage().value(QStringLiteral("kind")).toString(), QStringLiteral("delete"));
    // Each key is damaged alone, first with an unknown name and then by removal. A queue entry has
    // no fallback for either, so both must throw.
    for (const QString &key : {QStringLiteral("state"), QStringLiteral("kind")}) {
        QVariantMap unknown = queued.toMessage();
        unknown.insert(key, QStringLiteral("waiting"));
        EXPECT_THROW(MkCloudSyncQueueEntry::fromMessage(unknown), MkFormatException) << key.toStdString();
        unknown.remove(key);
        EXPECT_THROW(MkCloudSyncQueueEntry::fromMessage(unknown), MkFormatException) << key.toStdString();
    }

    QVariantMap lane {{QStringLiteral("kind"), QStringLiteral("upload")}};
    // The same kind type is lenient here: "upload" becomes documentSave, and the other fields of a
    // lane may be missing. Diagnostics are just for display, unlike the queue entry above.
    EXPECT_EQ(MkCloudRuntimeLaneDiagnostics::fromMessage(lane).kind,
              MkCloudSyncQueueEntryKind::documentSave);
}

// A required text must be present and be a text. An optional one may be null but not of another
// type. A flag is true for the boolean true alone.
TEST(MkCloudRuntimeRecordsTest, RequiredAndOptionalFieldsFollowTheTypeRules)
{
    // Null in a required field, a number in place of a required text, and a boolean in place of an
    // optional text. None of them is converted.
    const QList<std::pair<QString, QVariant>> refused = {
        {QStringLiteral("itemId"), QVariant()},
        {QStringLiteral("itemId"), qlonglong(4)},
        {QStringLiteral("eTag"), true},
    };
    for (const auto &[key, value] : refused) {
        // A new copy for each case, so one fault cannot hide behind the one before it.
        QVariantMap message = fullSnapshot().toMessage();
        message.insert(key, value);
        EXPECT_THROW(MkCloudSourceSnapshot::fromMessage(message), MkFormatException)
            << key.toStdString();
    }
    QVariantMap message = fullSnapshot().toMessage();
    message.remove(QStringLiteral("itemId"));
    EXPECT_THROW(MkCloudSourceSnapshot::fromMessage(message), MkFormatException);

    message = fullSnapshot().toMessage();
    message.insert(QStringLiteral("eTag"), QVariant());
    // The text "true" does not set the flag, and neither does the number 1 further down. Qt's own
    // conversion would accept both, so the decoder has to check the type.
    message.insert(QStringLiteral("hasPendingMutations"), QStringLiteral("true"));
    const MkCloudSourceSnapshot decoded = MkCloudSourceSnapshot::fromMessage(message);
    EXPECT_FALSE(decoded.eTag.has_value());
    EXPECT_FALSE(decoded.hasPendingMutations);
    message.insert(QStringLiteral("hasPendingMutations"), qlonglong(1));
    EXPECT_FALSE(MkCloudSourceSnapshot::fromMessage(message).hasPendingMutations);

    QVariantMap sized = fullEntry().toMessage();
    // A size must be a whole number. 12.5 is refused and not cut to 12.
    sized.insert(QStringLiteral("size"), 12.5);
    EXPECT_THROW(MkCloudDirectoryEntry::fromMessage(sized), MkFormatException);
}

// Two time fields with different rules. An unreadable lastModifiedAt is dropped, while an
// unreadable recordedAt makes the whole snapshot fail.
TEST(MkCloudRuntimeRecordsTest, RecordedAtMustBeIsoWhileLastModifiedAtIsLenient)
{
    const QString notIso = QStringLiteral("yesterday at noon");
    QVariantMap entry = fullEntry().toMessage();
    entry.insert(QStringLiteral("lastModifiedAt"), notIso);
    // The entry stays usable without its time, so one odd value does not cost the listing an item.
    EXPECT_FALSE(MkCloudDirectoryEntry::fromMessage(entry).lastModifiedAt.has_value());

    QVariantMap snapshot =
        MkCloudDirectorySnapshot {QStringLiteral("notes"), utcTime(7), {}}.toMessage();
    snapshot.insert(QStringLiteral("recordedAt"), notIso);
    EXPECT_THROW(MkCloudDirectorySnapshot::fromMessage(snapshot), MkFormatException);
    // 10:30 at an offset of one hour is 09:30 UTC. The check of isUtc shows that the result is UTC
    // and does not merely name the same moment.
    snapshot.insert(QStringLiteral("recordedAt"), QStringLiteral("2025-03-01T10:30:00+01:00"));
    const MkCloudDirectorySnapshot decoded = MkCloudDirectorySnapshot::fromMessage(snapshot);
    EXPECT_EQ(decoded.recordedAt, utcTime(9));
    EXPECT_TRUE(decoded.recordedAt.isUtc());
}

// A bad element costs itself and not the list, and a value that is no list counts as empty.
TEST(MkCloudRuntimeRecordsTest, ListsSkipElementsThatAreNoMapsAndAcceptMissingLists)
{
    QVariantMap message = MkCloudIndexScanResult {{fullEntry()}, true}.toMessage();
    // The list is copied out of the map, so it has to be inserted again after the two foreign
    // elements are added.
    QVariantList entries = message.value(QStringLiteral("entries")).toList();
    entries.append(QStringLiteral("not a map"));
    entries.append(qlonglong(3));
    message.insert(QStringLiteral("entries"), entries);
    EXPECT_EQ(MkCloudIndexScanResult::fromMessage(message).entries,
              QList<MkCloudDirectoryEntry> {fullEntry()});
    message.insert(QStringLiteral("entries"), QStringLiteral("nothing"));
    EXPECT_TRUE(MkCloudIndexScanResult::fromMessage(message).entries.isEmpty());
    // An empty message decodes too: the count becomes 0 and the list is not required.
    EXPECT_EQ(MkCloudReviewEventScanResult::fromMessage({}).failedFileCount, 0);
}

// Conflict records are more tolerant about their message than about their kind, since the kind
// tells which operation is in conflict.
TEST(MkCloudRuntimeRecordsTest, ConflictRecordsRoundTripAndItemKindIsStrict)
{
    expectRoundTrips(MkCloudDocumentConflict {QStringLiteral("op"), QStringLiteral("a.md"),
                                              QStringLiteral("i"), QStringLiteral("a.md"), true},
                     MkCloudDocumentConflict {QStringLiteral("op"), QStringLiteral("b"),
                                              QStringLiteral("j"), QStringLiteral("b")});
    // The full record names its card, the bare one has no card ID. A conflict about a card that
    // cannot be identified must survive the trip too.
    expectRoundTrips(
        MkCloudCardRatingConflict {QStringLiteral("op"), QStringLiteral("a.md"), QStringLiteral("i"),
                                   QStringLiteral("a.md"), QStringLiteral("card-1"),
                                   QStringLiteral("Q"), true,
                                   QStringLiteral("The card no longer exists in the cloud file.")},
        MkCloudCardRatingConflict {QStringLiteral("op"), QStringLiteral("a.md"), QStringLiteral("i"),
                                   QStringLiteral("a.md"), std::nullopt, QStringLiteral("Q")});
    const MkCloudItemMutationConflict item {QStringLiteral("op"), MkCloudItemMutationKind::remove,
                                            QStringLiteral("old"), QStringLiteral("old"), true,
                                            QStringLiteral("gone")};
    expectRoundTrips(item, MkCloudItemMutationConflict {QStringLiteral("op"),
                                                        MkCloudItemMutationKind::createFolder,
                                                        QStringLiteral("n"), QStringLiteral("n")});
    QVariantMap withoutMessage = item.toMessage();
    withoutMessage.remove(QStringLiteral("message"));
    // A missing message decodes to an empty text and not to an error. QString compares null and
    // empty texts as equal, so this check does not tell them apart.
    EXPECT_EQ(MkCloudItemMutationConflict::fromMessage(withoutMessage).message, QString());
    QVariantMap unknownKind = item.toMessage();
    // There is a move among the transfer kinds, but item mutations do not know it, so it must be
    // refused here.
    unknownKind.insert(QStringLiteral("kind"), QStringLiteral("move"));
    EXPECT_THROW(MkCloudItemMutationConflict::fromMessage(unknownKind), MkFormatException);
}

// Takes each receipt with its optional parts and without them. The bare forms show what a receipt
// needs at the least, for example a kind and a change for a mutation.
TEST(MkCloudRuntimeRecordsTest, ReceiptsRoundTrip)
{
    const MkCloudItemMutationReceipt mutation {MkCloudItemMutationKind::rename, fullChange(),
                                               fullSnapshot(), QStringLiteral("op-1"), true};
    expectRoundTrips(mutation, MkCloudItemMutationReceipt {MkCloudItemMutationKind::createFile,
                                                           fullChange()});
    expectRoundTrips(MkCloudItemTransferReceipt {MkCloudItemTransferKind::copy, fullChange(),
                                                 bareSnapshot(), QStringLiteral("op-2"), false},
                     MkCloudItemTransferReceipt {MkCloudItemTransferKind::move, fullChange()});
    expectRoundTrips(MkCloudConflictResolutionReceipt {fullSnapshot(), bareSnapshot(), true},
                     MkCloudConflictResolutionReceipt {});
    // One receipt has a card and the other has none, so both the nested card and its absence pass
    // through the encoding.
    expectRoundTrips(
        MkCloudCardRatingConflictResolutionReceipt {fullSnapshot(), sampleCard(QStringLiteral("c1")),
                                                    false},
        MkCloudCardRatingConflictResolutionReceipt {bareSnapshot(), std::nullopt, true});
    // The same change twice must come back twice. The list keeps duplicates.
    expectRoundTrips(MkCloudItemConflictResolutionReceipt {{fullChange(), fullChange()}},
                     MkCloudItemConflictResolutionReceipt {});
    expectRoundTrips(MkCloudDocumentMutationReceipt {QStringLiteral("op"), fullSnapshot(),
                                                     QStringLiteral("/runtime/snapshots/a.md")},
                     MkCloudDocumentMutationReceipt {QStringLiteral("op2"), bareSnapshot()});
    expectRoundTrips(MkCloudDailyNoteCombineReceipt {3, 1, 0, 2, {QStringLiteral("op-a")}},
                     MkCloudDailyNoteCombineReceipt {});
}

// Pins the exact texts of the errors, which differ between mutations and transfers. Each message
// is made from a valid one with a single fault, so it is clear which check answered.
TEST(MkCloudRuntimeRecordsTest, ReceiptFailuresCarryTheirOwnTexts)
{
    const QVariantMap mutation =
        MkCloudItemMutationReceipt {MkCloudItemMutationKind::rename, fullChange()}.toMessage();
    QVariantMap withoutChange = mutation;
    withoutChange.remove(QStringLiteral("change"));
    expectFormatError([&] { MkCloudItemMutationReceipt::fromMessage(withoutChange); },
                      QStringLiteral("Missing cloud mutation result."));
    // A change that is a text and not a map gives the same error as no change at all.
    withoutChange.insert(QStringLiteral("change"), QStringLiteral("done"));
    expectFormatError([&] { MkCloudItemMutationReceipt::fromMessage(withoutChange); },
                      QStringLiteral("Missing cloud mutation result."));
    QVariantMap unknownKind = mutation;
    unknownKind.insert(QStringLiteral("kind"), QStringLiteral("move"));
    expectFormatError([&] { MkCloudItemMutationReceipt::fromMessage(unknownKind); },
                      QStringLiteral("Unknown cloud mutation kind."));
    // A missing kind is reported as unknown and not as a missing field.
    unknownKind.remove(QStringLiteral("kind"));
    expectFormatError([&] { MkCloudItemMutationReceipt::fromMessage(unknownKind); },
                      QStringLiteral("Unknown cloud mutation kind."));

    QVariantMap transfer =
        MkCloudItemTransferReceipt {MkCloudItemTransferKind::move, fullChange()}.toMessage();
    // "rename" is a mutation kind, and the transfer decoder refuses it. The two sets of names are
    // kept apart.
    transfer.insert(QStringLiteral("kind"), QStringLiteral("rename"));
    expectFormatError([&] { MkCloudItemTransferReceipt::fromMessage(transfer); },
                      QStringLiteral("Unknown cloud transfer kind."));
    // A valid kind is put back first, so that the missing change is the one fault left.
    transfer.insert(QStringLiteral("kind"), QStringLiteral("copy"));
    transfer.remove(QStringLiteral("change"));
    expectFormatError([&] { MkCloudItemTransferReceipt::fromMessage(transfer); },
                      QStringLiteral("Missing cloud transfer result."));
}

// The decoder looks at an operationId but the record has no place for it. The result equals the
// receipt that was encoded without one.
TEST(MkCloudRuntimeRecordsTest, CardMutationReceiptChecksItsOperationIdWithoutKeepingIt)
{
    const MkCloudCardMutationReceipt receipt {fullSnapshot(), sampleCard(QStringLiteral("c1"))};
    QVariantMap message = receipt.toMessage();
    message.insert(QStringLiteral("operationId"), QStringLiteral("op-5"));
    EXPECT_EQ(MkCloudCardMutationReceipt::fromMessage(message), receipt);
    // Although the value is thrown away, its type still counts, and a number is refused.
    message.insert(QStringLiteral("operationId"), qlonglong(5));
    EXPECT_THROW(MkCloudCardMutationReceipt::fromMessage(message), MkFormatException);
}

// This flag works the other way round from hasPendingMutations: it is true unless the value is the
// boolean false. An unclear message leads to an extra refresh of the index and not to a missed
// one.
TEST(MkCloudRuntimeRecordsTest, RefreshLocalIndexIsTrueUnlessExactlyFalse)
{
    QVariantMap message =
        MkCloudCardRatingConflictResolutionReceipt {fullSnapshot(), std::nullopt, true}.toMessage();
    // Null, the text "false" and the number 0 all count as true. Qt's own conversion would turn
    // each of them into false.
    const QList<std::pair<QVariant, bool>> cases = {
        {QVariant(), true},
        {QStringLiteral("false"), true},
        {qlonglong(0), true},
        {false, false},
        {true, true},
    };
    for (const auto &[value, expected] : cases) {
        message.insert(QStringLiteral("refreshLocalIndex"), value);
        EXPECT_EQ(MkCloudCardRatingConflictResolutionReceipt::fromMessage(message).refreshLocalIndex,
                  expected)
            << value.toString().toStdString();
    }
    message.remove(QStringLiteral("refreshLocalIndex"));
    EXPECT_TRUE(MkCloudCardRatingConflictResolutionReceipt::fromMessage(message).refreshLocalIndex);
}

// Reads a message that uses queuedSourceDeletionCount, the older name of queuedSourceArchiveCount.
TEST(MkCloudRuntimeRecordsTest, CombineReceiptReadsTheOlderDeletionCount)
{
    const QVariantMap older {
        {QStringLiteral("addedCount"), qlonglong(1)},
        {QStringLiteral("skippedCount"), qlonglong(0)},
        {QStringLiteral("failedCount"), qlonglong(0)},
        {QStringLiteral("queuedSourceDeletionCount"), qlonglong(2)},
        {QStringLiteral("targetOperationIds"),
         QVariantList {QStringLiteral("op-a"), qlonglong(7), QStringLiteral("op-b")}},
    };
    const MkCloudDailyNoteCombineReceipt receipt = MkCloudDailyNoteCombineReceipt::fromMessage(older);
    // The value 2 arrives under the old key and lands in the field with the new name.
    EXPECT_EQ(receipt.queuedSourceArchiveCount, 2);
    // The number 7 between the two IDs is skipped, and the others keep their order.
    EXPECT_EQ(receipt.targetOperationIds,
              QStringList({QStringLiteral("op-a"), QStringLiteral("op-b")}));
    const QVariantMap encoded = receipt.toMessage();
    EXPECT_EQ(encoded.value(QStringLiteral("queuedSourceArchiveCount")).toLongLong(), 2);
    // Encoding writes the new key alone, so the old name is accepted but not passed on.
    EXPECT_FALSE(encoded.contains(QStringLiteral("queuedSourceDeletionCount")));
    QVariantMap neither = older;
    neither.remove(QStringLiteral("queuedSourceDeletionCount"));
    // The count is still required. One of the two names must be present, and 0 is not assumed.
    EXPECT_THROW(MkCloudDailyNoteCombineReceipt::fromMessage(neither), MkFormatException);
}

// Encodes a card with an ID and one without, then looks at the text of its two times.
TEST(MkCloudRuntimeRecordsTest, CardMessageRoundTripsWithItsSchedule)
{
    for (const SrsCard &card : {sampleCard(QStringLiteral("c1")), sampleCard(std::nullopt)}) {
        const QVariantMap message = mkSrsCardToMessage(card);
        // Ten keys in both cases, so a card without an ID still writes the key. A new card field
        // changes this number.
        EXPECT_EQ(message.keys().size(), 10);
        EXPECT_EQ(mkSrsCardFromMessage(message), card);
    }
    const QVariantMap schedule =
        mkSrsCardToMessage(sampleCard(QStringLiteral("c1"))).value(QStringLiteral("schedule")).toMap();
    EXPECT_EQ(schedule.value(QStringLiteral("due")).toString(),
              QStringLiteral("2025-03-01T08:30:00.000Z"));
    // A local time is written without "Z" or an offset. Reading it back gives local time again,
    // where a "Z" would turn 18:05 into a UTC time. The expected text is the same in whatever time
    // zone the test runs.
    EXPECT_EQ(schedule.value(QStringLiteral("review")).toString(),
              QStringLiteral("2025-02-27T18:05:00.000"));
}

// Damages one part of an encoded card after another. Parts of the schedule may be unusable, but
// the schedule itself has to be there.
TEST(MkCloudRuntimeRecordsTest, CardMessageEdgeCases)
{
    QVariantMap message = mkSrsCardToMessage(sampleCard(QStringLiteral("c1")));
    // toMap returns a copy, so changes to the schedule take effect only once it is inserted into
    // the message again.
    QVariantMap schedule = message.value(QStringLiteral("schedule")).toMap();
    schedule.insert(QStringLiteral("state"),
                    QVariantList {qlonglong(1), QStringLiteral("x"), 2.5});
    schedule.insert(QStringLiteral("due"), QStringLiteral("soon"));
    message.insert(QStringLiteral("schedule"), schedule);
    message.remove(QStringLiteral("questionLineCount"));
    const SrsCard decoded = mkSrsCardFromMessage(message);
    // The number 1 becomes 1.0, the text is dropped and 2.5 stays. The values after a dropped
    // element move up by one place.
    EXPECT_EQ(decoded.schedule().state(), QList<double>({1.0, 2.5}));
    EXPECT_FALSE(decoded.schedule().due().has_value());
    // Without its key the line count is 1 and not 0, although the sample card may have another
    // value.
    EXPECT_EQ(decoded.questionLineCount(), 1);

    schedule.remove(QStringLiteral("state"));
    message.insert(QStringLiteral("schedule"), schedule);
    EXPECT_TRUE(mkSrsCardFromMessage(message).schedule().state().isEmpty());

    // Null and a text are both no map, and they give the same error as a missing key. Without a
    // schedule there is no card to return.
    for (const QVariant &missing : {QVariant(), QVariant(QStringLiteral("none"))}) {
        message.insert(QStringLiteral("schedule"), missing);
        expectFormatError([&] { mkSrsCardFromMessage(message); },
                          QStringLiteral("Cloud card schedule is missing."));
    }
    message.remove(QStringLiteral("schedule"));
    expectFormatError([&] { mkSrsCardFromMessage(message); },
                      QStringLiteral("Cloud card schedule is missing."));
}

// Ratings travel as whole numbers, with 2 for hard, 3 for good and 4 for easy. Whatever equals no
// code exactly is refused.
TEST(MkCloudRuntimeRecordsTest, RatingsDecodeOnlyFromWholeNumbersEqualToACode)
{
    EXPECT_EQ(mkCloudRatingToMessage(SrsRating::hard), QVariant(qlonglong(2)));
    // A whole number stored as a double is accepted, so 3.0 is good, while 2.5 below is not
    // rounded.
    EXPECT_EQ(mkCloudRatingFromMessage(3.0), SrsRating::good);
    EXPECT_EQ(mkCloudRatingFromMessage(qlonglong(4)), SrsRating::easy);
    EXPECT_EQ(mkCloudRatingFromMessage(mkCloudRatingToMessage(SrsRating::again)), SrsRating::again);
    // 0 and 5 lie just outside the codes. The text "3" is refused although the number 3 is valid,
    // and the message quotes the value without naming its type.
    const QList<std::pair<QVariant, QString>> refused = {
        {2.5, QStringLiteral("Unknown SRS rating \"2.5\".")},
        {qlonglong(0), QStringLiteral("Unknown SRS rating \"0\".")},
        {QStringLiteral("3"), QStringLiteral("Unknown SRS rating \"3\".")},
        {qlonglong(5), QStringLiteral("Unknown SRS rating \"5\".")},
    };
    for (const auto &[value, text] : refused) {
        expectFormatError([&] { mkCloudRatingFromMessage(value); }, text);
    }
}

// An event needs its workspace ID, but most other parts may be odd or missing. An event of an
// unknown kind is still delivered, as a status.
TEST(MkCloudRuntimeRecordsTest, EventsRoundTripAndDecodeLeniently)
{
    // The kind is conflict because status is the fallback. A lost kind would otherwise look right.
    const MkCloudRuntimeEvent full {MkCloudRuntimeEventKind::conflict,
                                    QStringLiteral("ws"),
                                    QStringLiteral("42:0"),
                                    QStringLiteral("instance:1"),
                                    QStringLiteral("instance:2"),
                                    fullSnapshot(),
                                    {fullChange()},
                                    false,
                                    QStringLiteral("Changed elsewhere"),
                                    3,
                                    1};
    expectRoundTrips(full, MkCloudRuntimeEvent {MkCloudRuntimeEventKind::status,
                                                QStringLiteral("ws")});

    QVariantMap message = full.toMessage();
    message.remove(QStringLiteral("isConnected"));
    message.insert(QStringLiteral("kind"), QStringLiteral("exploded"));
    message.insert(QStringLiteral("snapshot"), QStringLiteral("not a map"));
    // The record has no field for operationId or remotePath, but a text and a null are accepted
    // for them.
    message.insert(QStringLiteral("operationId"), QStringLiteral("op"));
    message.insert(QStringLiteral("remotePath"), QVariant());
    const MkCloudRuntimeEvent decoded = MkCloudRuntimeEvent::fromMessage(message);
    // The flag has three states: true, false and not stated. A missing key must not turn into
    // false, which would report a lost connection.
    EXPECT_FALSE(decoded.isConnected.has_value());
    EXPECT_EQ(decoded.kind, MkCloudRuntimeEventKind::status);
    EXPECT_FALSE(decoded.snapshot.has_value());

    message.insert(QStringLiteral("isConnected"), true);
    EXPECT_EQ(MkCloudRuntimeEvent::fromMessage(message).isConnected, std::optional<bool>(true));
    // A number as operationId makes the decoding fail, so even here the type is checked.
    message.insert(QStringLiteral("operationId"), qlonglong(1));
    EXPECT_THROW(MkCloudRuntimeEvent::fromMessage(message), MkFormatException);
    // The bad operationId is taken out first, so the missing workspaceId is what causes the second
    // error.
    message.remove(QStringLiteral("operationId"));
    message.remove(QStringLiteral("workspaceId"));
    EXPECT_THROW(MkCloudRuntimeEvent::fromMessage(message), MkFormatException);
}

// Sends filled diagnostics through the worker's message and back, then decodes an almost empty
// message to see the defaults.
TEST(MkCloudRuntimeRecordsTest, DiagnosticsComeFromTheWorkersMessage)
{
    MkCloudRuntimeDiagnostics diagnostics;
    diagnostics.providerId = QStringLiteral("webdav");
    diagnostics.processId = QStringLiteral("77");
    diagnostics.coordinatorProcessId = QStringLiteral("77");
    diagnostics.coordinatorGeneration = QStringLiteral("77:1740821400000000");
    diagnostics.isSynchronizing = true;
    diagnostics.maximumFileLanes = 2;
    diagnostics.activeFileLanes = {{QStringLiteral("item:1"), MkCloudSyncQueueEntryKind::cardRating,
                                    QStringLiteral("a.md"), QStringLiteral("a.md")}};
    diagnostics.providerCooldownUntil = utcTime(11);
    diagnostics.activeProviderRequests = 1;
    diagnostics.maximumProviderRequests = 2;
    diagnostics.providerRequestBudgetUsed = 5;
    diagnostics.providerRequestBudgetCapacity = 600;
    diagnostics.providerRequestBudgetResetAt = utcTime(12);
    diagnostics.backgroundScanEnabled = true;
    // A single microsecond, the smallest step the time can hold, must survive the trip.
    diagnostics.nextProviderScanAt = utcTime(13, 1);
    EXPECT_EQ(MkCloudRuntimeDiagnostics::fromWorkerMessage(
                  diagnostics.toWorkerMessage(QStringLiteral("ws")), QStringLiteral("77")),
              diagnostics);

    QVariantMap sparse {{QStringLiteral("nextProviderScanAt"), QStringLiteral("later")}};
    const MkCloudRuntimeDiagnostics empty =
        MkCloudRuntimeDiagnostics::fromWorkerMessage(sparse, QStringLiteral("9"));
    EXPECT_EQ(empty.providerId, QString());
    // Without a processId in the message the one passed by the caller is used. In the round trip
    // above both are "77", so this is the check that shows the fallback.
    EXPECT_EQ(empty.processId, QStringLiteral("9"));
    EXPECT_EQ(empty.maximumFileLanes, 0);
    // The text "later" is no time, so the field stays empty and the rest of the diagnostics can
    // still be shown.
    EXPECT_FALSE(empty.nextProviderScanAt.has_value());
    EXPECT_EQ(empty.coordinationState, MkCloudRuntimeCoordinationState::active);
    // A missing workspaceId was accepted above, but one of the wrong type is refused.
    sparse.insert(QStringLiteral("workspaceId"), qlonglong(3));
    EXPECT_THROW(MkCloudRuntimeDiagnostics::fromWorkerMessage(sparse, QStringLiteral("9")),
                 MkFormatException);
}

// An error reply keeps the start of the text and cuts the rest, with no mark that something is
// missing.
TEST(MkCloudRuntimeRecordsTest, ErrorRepliesKeepAtMostFiveHundredCharacters)
{
    // One below the limit, the limit itself and one above it: 501 characters become 500, the other
    // two stay whole.
    const QList<std::pair<qsizetype, qsizetype>> lengths = {{499, 499}, {500, 500}, {501, 500}};
    for (const auto &[length, expected] : lengths) {
        const QString text(length, QLatin1Char('e'));
        const QVariantMap reply =
            mkCloudErrorReply(std::make_exception_ptr(MkFormatException(text)));
        EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), text.left(expected));
    }
    // The kind of exception shapes the text. A state error gets "Bad state: " in front, while the
    // format error above is passed on as it is.
    EXPECT_EQ(mkCloudErrorReply(std::make_exception_ptr(MkStateException(QStringLiteral("closed"))))
                  .value(QStringLiteral("error"))
                  .toString(),
              QStringLiteral("Bad state: closed"));
    // The arguments are name, value and message, but the text shows name, message and value.
    EXPECT_EQ(mkShownExceptionText(std::make_exception_ptr(MkArgumentException::invalidValue(
                  QStringLiteral("clientId"), QStringLiteral("c2"), QStringLiteral("is invalid")))),
              QStringLiteral("Invalid argument (clientId): is invalid: c2"));
}

// Bytes may arrive as a byte array or as a list of numbers, and both give the same result.
TEST(MkCloudRuntimeRecordsTest, BytesAcceptAListOfIntegersInTheirPlace)
{
    const QVariantMap message {
        {QStringLiteral("bytes"), QVariantList {qlonglong(104), qlonglong(105), 0}},
        {QStringLiteral("wide"), QVariantList {qlonglong(256)}},
        {QStringLiteral("raw"), QByteArray("hi")},
    };
    const MkCloudMessageFields fields(message, "command");
    // 104 and 105 are "h" and "i", and the 0 after them must be kept. The explicit length 3 is
    // needed because a plain C string would end before the zero byte.
    EXPECT_EQ(fields.requiredBytes(QStringLiteral("bytes")), QByteArray("hi\0", 3));
    EXPECT_EQ(fields.requiredBytes(QStringLiteral("raw")), QByteArray("hi"));
    // 256 does not fit in a byte. It is refused, since cutting it to eight bits would silently
    // give 0.
    EXPECT_THROW(fields.requiredBytes(QStringLiteral("wide")), MkFormatException);
    EXPECT_THROW(fields.requiredBytes(QStringLiteral("absent")), MkFormatException);
}

} // namespace
