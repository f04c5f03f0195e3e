/*
 * Checks card ids as text: a base made from the creation time, the rule that accepts or rejects an
 * id, and child ids that add a dot and a counter. Allocation depends on the caller's set of used
 * ids, which the call reads and extends.
 */
#include "srs/cards/mk_srs_card_id.h"

#include "srs/mk_srs_test_support.h"

#include <gtest/gtest.h>

TEST(SrsCardIdTest, BaseIsTheCreationMillisecondInBase36)
{
    EXPECT_EQ(SrsCardId::initialAt(utcAt(2024, 1, 1)), QStringLiteral("lqu5m2o0"));
    // Microseconds are floored away; the zone does not matter.
    EXPECT_EQ(SrsCardId::initialAt(utcAt(2024, 1, 1, 0, 0, 0, 0, 999)),
              QStringLiteral("lqu5m2o0"));
    EXPECT_EQ(SrsCardId::initialAt(utcAt(2024, 1, 1).toLocal()), QStringLiteral("lqu5m2o0"));
    EXPECT_EQ(SrsCardId::initialAt(utcAt(2024, 1, 1, 0, 0, 0, 35)), QStringLiteral("lqu5m2oz"));
    // Eight base-36 digits run from 36^7 = 78364164096 ms, late June 1972, up to 36^8 =
    // 2821109907456 ms, May 2059, so both dates sit just inside that range.
    EXPECT_TRUE(SrsCardId::isValid(SrsCardId::initialAt(utcAt(1972, 7, 1))));
    EXPECT_EQ(SrsCardId::initialAt(utcAt(2059, 1, 1)).size(), 8);
}

TEST(SrsCardIdTest, ValidityFollowsBaseAndCounterPieces)
{
    // An all-digit base passes even when short, but one with letters fails at three or seven
    // characters. The Arabic digits show that a Unicode digit test would be too wide.
    const struct {
        std::optional<QString> id;
        bool valid;
    } cases[] = {
        {QStringLiteral("123"), true},
        {QStringLiteral("lqu5m2o0"), true},
        {QStringLiteral("lqu5m2o0.0.a"), true},
        {QStringLiteral("1.10"), true},
        {QStringLiteral("lqu5m2o"), false},
        {QStringLiteral("LQU5M2O0"), false},
        {QStringLiteral("lqu5m2o0."), false},
        {QStringLiteral("lqu5m2o0..1"), false},
        {QStringLiteral("lqu5m2o0.A"), false},
        {QStringLiteral("lqu5-m2o0"), false},
        {QStringLiteral("abc"), false},
        {QStringLiteral(" 123"), false},
        {QStringLiteral("١٢٣"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(SrsCardId::isValid(testCase.id), testCase.valid)
            << testCase.id.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(SrsCardIdTest, ChildCountersRunThroughBase36)
{
    QSet<QString> used {QStringLiteral("lqu5m2o0.0")};
    EXPECT_EQ(SrsCardId::allocateChild(QStringLiteral("lqu5m2o0"), used),
              QStringLiteral("lqu5m2o0.1"));
    EXPECT_TRUE(used.contains(QStringLiteral("lqu5m2o0.1")));

    QSet<QString> counters;
    QStringList allocated;
    // The set must outlive the loop, or each round would return b.0 again. Index 35 gives z and
    // index 36 carries to 10.
    for (int index = 0; index < 37; ++index) {
        allocated.append(SrsCardId::allocateChild(QStringLiteral("b"), counters));
    }
    EXPECT_EQ(allocated[0], QStringLiteral("b.0"));
    EXPECT_EQ(allocated[9], QStringLiteral("b.9"));
    EXPECT_EQ(allocated[10], QStringLiteral("b.a"));
    EXPECT_EQ(allocated[35], QStringLiteral("b.z"));
    EXPECT_EQ(allocated[36], QStringLiteral("b.10"));
    EXPECT_EQ(counters.size(), 37);

    QSet<QString> nested;
    EXPECT_EQ(SrsCardId::allocateChild(QStringLiteral("lqu5m2o0.3"), nested),
              QStringLiteral("lqu5m2o0.3.0"));
}
