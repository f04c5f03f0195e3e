/*
 * Pins down the value types that report cloud sync progress and the text codes they travel as.
 * MkCloudDocumentSyncStatus goes to and from a variant map, and the tests follow both directions,
 * including missing, null and wrongly typed values. The operation statuses are read from codes by
 * separate functions for each type. The two families treat an unknown code differently: a
 * document's state falls back to unavailable, while an operation status throws.
 */
#include "cloud/mk_cloud_sync_status.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// True when a == b compiles for the type. As a concept, a missing operator gives false, where
// writing the comparison directly would stop the build.
template <typename T>
concept EqualityComparable = requires(const T &a, const T &b) { a == b; };

TEST(MkCloudSyncStatusTest, StartsDisconnectedWithNothingPendingAndHasNoValueEquality)
{
    const MkCloudSyncStatus initial;
    EXPECT_FALSE(initial.isConnected());
    EXPECT_EQ(initial.pendingCount(), 0);
    EXPECT_EQ(initial.conflictCount(), 0);
    EXPECT_FALSE(initial.isRetrying());
    // The two counts differ, and so do they from the defaults, so swapped or ignored arguments
    // would show.
    const MkCloudSyncStatus reported(true, 3, 1, true);
    EXPECT_TRUE(reported.isConnected());
    EXPECT_EQ(reported.pendingCount(), 3);
    EXPECT_EQ(reported.conflictCount(), 1);
    EXPECT_TRUE(reported.isRetrying());
    // Its notifier tells every replacement, equal or not.
    static_assert(!EqualityComparable<MkCloudSyncStatus>);
    static_assert(std::is_copy_assignable_v<MkCloudSyncStatus>);
}

TEST(MkCloudDocumentSyncStatusTest, DecodesEveryField)
{
    // The local and the acknowledged generation get different ids, so a decoder that mixes them up
    // fails.
    const MkCloudDocumentSyncStatus status = MkCloudDocumentSyncStatus::fromMessage({
        {QStringLiteral("workspaceId"), QStringLiteral("w1")},
        {QStringLiteral("remotePath"), QStringLiteral("notes/a.md")},
        {QStringLiteral("itemId"), QStringLiteral("item-7")},
        {QStringLiteral("state"), QStringLiteral("conflicted")},
        {QStringLiteral("localGenerationId"), QStringLiteral("g2")},
        {QStringLiteral("acknowledgedGenerationId"), QStringLiteral("g1")},
        {QStringLiteral("message"), QStringLiteral("Changed on another device")},
    });
    EXPECT_EQ(status.workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(status.remotePath, QStringLiteral("notes/a.md"));
    EXPECT_EQ(status.itemId, QStringLiteral("item-7"));
    EXPECT_EQ(status.state, MkCloudDocumentSyncState::conflicted);
    EXPECT_EQ(status.localGenerationId, QStringLiteral("g2"));
    EXPECT_EQ(status.acknowledgedGenerationId, QStringLiteral("g1"));
    EXPECT_EQ(status.message, QStringLiteral("Changed on another device"));
}

TEST(MkCloudDocumentSyncStatusTest, MissingAndNullValuesTakeTheirDefaults)
{
    // Two keys are present with a null value and the other five are absent. Both forms must decode
    // to the same defaults.
    const MkCloudDocumentSyncStatus status = MkCloudDocumentSyncStatus::fromMessage({
        {QStringLiteral("remotePath"), QVariant()},
        {QStringLiteral("message"), QVariant()},
    });
    EXPECT_EQ(status.workspaceId, QString());
    EXPECT_EQ(status.remotePath, QString());
    EXPECT_EQ(status.itemId, QString());
    EXPECT_EQ(status.state, MkCloudDocumentSyncState::unavailable);
    // These three stay unset instead of becoming empty strings, so "not given" can be told from
    // "given but empty".
    EXPECT_FALSE(status.localGenerationId.has_value());
    EXPECT_FALSE(status.acknowledgedGenerationId.has_value());
    EXPECT_FALSE(status.message.has_value());
}

TEST(MkCloudDocumentSyncStatusTest, StateCodesDecodeByName)
{
    const std::vector<std::pair<QString, MkCloudDocumentSyncState>> cases = {
        {QStringLiteral("synchronized"), MkCloudDocumentSyncState::synchronized},
        {QStringLiteral("queued"), MkCloudDocumentSyncState::queued},
        {QStringLiteral("syncing"), MkCloudDocumentSyncState::syncing},
        {QStringLiteral("retrying"), MkCloudDocumentSyncState::retrying},
        {QStringLiteral("conflicted"), MkCloudDocumentSyncState::conflicted},
        {QStringLiteral("unavailable"), MkCloudDocumentSyncState::unavailable},
        // Codes of a newer worker, and near misses, read as unavailable.
        {QStringLiteral("paused"), MkCloudDocumentSyncState::unavailable},
        {QStringLiteral("Synchronized"), MkCloudDocumentSyncState::unavailable},
        {QString(), MkCloudDocumentSyncState::unavailable},
    };
    for (const auto &[code, state] : cases) {
        // The message holds nothing but the state, which works because the other fields have
        // defaults.
        const MkCloudDocumentSyncStatus status =
            MkCloudDocumentSyncStatus::fromMessage({{QStringLiteral("state"), code}});
        EXPECT_EQ(status.state, state) << code.toStdString();
    }
}

TEST(MkCloudDocumentSyncStatusTest, AValueOfTheWrongTypeIsRefused)
{
    // The number 42 must not be turned into the text "42". For the state this is stricter than for
    // an unknown name: a wrong type throws, while a strange string reads as unavailable.
    for (const QString &key : {QStringLiteral("itemId"), QStringLiteral("state"),
                               QStringLiteral("message")}) {
        EXPECT_THROW(MkCloudDocumentSyncStatus::fromMessage({{key, 42}}), MkFormatException)
            << key.toStdString();
    }
}

TEST(MkCloudDocumentSyncStatusTest, EncodesEveryKeyAndDecodesBackToTheSameStatus)
{
    // Both generation ids are left unset on purpose, to follow empty optionals through encoding
    // and back.
    MkCloudDocumentSyncStatus status;
    status.workspaceId = QStringLiteral("w1");
    status.remotePath = QStringLiteral("a.md");
    status.itemId = QStringLiteral("i");
    status.state = MkCloudDocumentSyncState::retrying;
    status.message = QStringLiteral("Offline");

    const QVariantMap message = status.toMessage();
    // Unset fields are written as well, so the map has seven entries although only five fields
    // were given a value.
    EXPECT_EQ(message.size(), 7);
    EXPECT_EQ(message.value(QStringLiteral("state")), QStringLiteral("retrying"));
    // Checked first because value() also returns a null variant for a key that is absent, so the
    // null check alone would prove nothing.
    ASSERT_TRUE(message.contains(QStringLiteral("localGenerationId")));
    EXPECT_TRUE(message.value(QStringLiteral("localGenerationId")).isNull());
    // Unlike MkCloudSyncStatus, this type can be compared, which lets the round trip be checked as
    // a whole.
    EXPECT_EQ(MkCloudDocumentSyncStatus::fromMessage(message), status);
}

TEST(MkCloudOperationStatusTest, StatusesAreReadByExactNameOnly)
{
    EXPECT_EQ(toCode(MkCloudOperationStatus::discarded), QStringLiteral("discarded"));
    EXPECT_EQ(mkCloudOperationStatusFromCode(QStringLiteral("retry")), MkCloudOperationStatus::retry);
    EXPECT_EQ(mkCloudItemOperationStatusFromCode(QStringLiteral("discarded")),
              MkCloudItemOperationStatus::discarded);
    EXPECT_EQ(mkCloudReviewEventOperationStatusFromCode(QStringLiteral("synced")),
              MkCloudReviewEventOperationStatus::synced);
    // Wrong case, an empty code and an unknown word all throw. "Pending" fails although pending is
    // a status, because the match is exact.
    for (const QString &code : {QStringLiteral("Pending"), QString(), QStringLiteral("done")}) {
        EXPECT_THROW(mkCloudOperationStatusFromCode(code), MkFormatException);
        EXPECT_THROW(mkCloudItemOperationStatusFromCode(code), MkFormatException);
    }
    // Review-event batches are never discarded.
    EXPECT_THROW(mkCloudReviewEventOperationStatusFromCode(QStringLiteral("discarded")),
                 MkFormatException);
}

TEST(MkCloudOperationStatusTest, PendingSyncingRetryAndConflictAreUnresolved)
{
    // Covers retry and conflict as well as the plainly unfinished states: unresolved means neither
    // synced nor discarded, not just waiting to run.
    const QList<std::pair<MkCloudOperationStatus, bool>> cases = {
        {MkCloudOperationStatus::pending, true},   {MkCloudOperationStatus::syncing, true},
        {MkCloudOperationStatus::retry, true},     {MkCloudOperationStatus::conflict, true},
        {MkCloudOperationStatus::synced, false},   {MkCloudOperationStatus::discarded, false},
    };
    for (const auto &[status, unresolved] : cases) {
        EXPECT_EQ(isUnresolved(status), unresolved) << toCode(status).toStdString();
    }
    // The same question can be asked of the other two status types, with one sample for each.
    EXPECT_FALSE(isUnresolved(MkCloudReviewEventOperationStatus::synced));
    EXPECT_TRUE(isUnresolved(MkCloudItemOperationStatus::conflict));
}

} // namespace
