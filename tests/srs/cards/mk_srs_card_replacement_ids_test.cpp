/*
 * Checks which cards in a list get a new id and which id they get, as a map from list position to
 * id. The ids come from the clock's millisecond and move up past those already taken. The cards
 * are built by hand and the clock is fixed or stepped, so the expected ids can be computed
 * exactly.
 */
#include "srs/cards/mk_srs_card_replacement_ids.h"

#include <gtest/gtest.h>

namespace {

SrsCard cardWithId(std::optional<QString> id, const QString &front = QStringLiteral("Q"))
{
    return SrsCard(std::move(id), QStringLiteral("a.md"), front, {}, 0, std::nullopt, 1, false,
                   false, {});
}

const MkDateTime kNow = *MkDateTime::utc(2024, 1, 1);
// Must stay below kNow: initializers in one file run in order of declaration, and this one reads
// kNow.
const qint64 kNowMs = kNow.millisecondsSinceEpoch();

QString base36(qint64 milliseconds)
{
    return QString::number(milliseconds, 36);
}

TEST(ReplacementSrsCardIdsTest, CardsInOneMillisecondGetConsecutiveIds)
{
    const MkManualClock clock(kNow);
    const QList<SrsCard> cards{cardWithId(std::nullopt), cardWithId("lqu5m2oz"),
                               cardWithId(std::nullopt, "skip"), cardWithId("abc")};

    const QMap<qsizetype, QString> assigned = replacementSrsCardIds(
        cards, {}, [](const SrsCard &card) { return card.front() != "skip"; }, clock);

    EXPECT_EQ(base36(kNowMs), "lqu5m2o0");
    // The valid id and the rejected card are absent; "abc" is no valid id and is replaced.
    EXPECT_EQ(assigned, (QMap<qsizetype, QString>{{0, "lqu5m2o0"}, {3, "lqu5m2o1"}}));
}

TEST(ReplacementSrsCardIdsTest, NewIdsStepOverIdsInUseAndValidReservedIds)
{
    const MkManualClock clock(kNow);
    // The first millisecond is reserved and the next belongs to the middle card, so the outer
    // cards get +2 and +3. The malformed reserved entry changes nothing.
    const QList<SrsCard> cards{cardWithId(std::nullopt), cardWithId(base36(kNowMs + 1)),
                               cardWithId(std::nullopt)};

    const QMap<qsizetype, QString> assigned = replacementSrsCardIds(
        cards, {base36(kNowMs), "NOT-VALID"}, [](const SrsCard &) { return true; }, clock);

    EXPECT_EQ(assigned, (QMap<qsizetype, QString>{{0, base36(kNowMs + 2)},
                                                  {2, base36(kNowMs + 3)}}));
}

TEST(ReplacementSrsCardIdsTest, TheClockIsReadForEveryCard)
{
    // Each reading moves the clock on, as a real clock would between two slow cards.
    class SteppingClock final : public MkClock
    {
    public:
        MkDateTime now() const override
        {
            // 5000 microseconds are 5 ms, so the second card gets +5; a single shared reading
            // would give +1. The counter is mutable because now() is const.
            return kNow.addMicroseconds(5000 * m_reads++);
        }
        qint64 monotonicMicroseconds() const override { return 0; }

    private:
        mutable int m_reads = 0;
    };
    const SteppingClock clock;

    const QMap<qsizetype, QString> assigned =
        replacementSrsCardIds({cardWithId(std::nullopt), cardWithId("")}, {},
                              [](const SrsCard &) { return true; }, clock);

    EXPECT_EQ(assigned, (QMap<qsizetype, QString>{{0, base36(kNowMs)}, {1, base36(kNowMs + 5)}}));
}

} // namespace
