#include "srs/review_events/mk_review_event_text.h"

#include "foundation/mk_time.h"

#include <QList>

#include <gtest/gtest.h>

TEST(MkReviewEventTextTest, UtcTextIsTheIsoTextOfTheCanonicalInstant)
{
    const qint64 day = 86'400'000;
    const QList<qint64> instants {
        0,
        1,
        -1,                         // the last millisecond before the epoch
        951'782'400'000,            // 2000-02-29, a leap day of a century year
        4'107'542'399'999,          // 2100-02-28 23:59:59.999 (2100 is no leap year)
        1'741'075'530'250,          // 2025-03-04T08:05:30.250
        -62'167'219'200'000,        // 0000-01-01
        -62'167'219'200'000 - 1,    // the year -1
        253'402'300'799'999,        // 9999-12-31T23:59:59.999
        253'402'300'800'000,        // 10000-01-01
        -day * 719'468,             // the algorithm's era boundary, 0000-03-01
        -day * 719'468 - 1,
    };
    for (const qint64 milliseconds : instants) {
        EXPECT_EQ(mkReviewEventUtcText(milliseconds),
                  MkDateTime::fromMillisecondsSinceEpoch(milliseconds, true)
                      .toIso8601String()
                      .toStdString())
            << milliseconds;
    }
    // Every day of four years, leap year included, at a time with every field set.
    const qint64 start = 1'704'067'200'000 + 13 * 3'600'000 + 7 * 60'000 + 5'000 + 42;
    for (qint64 offset = 0; offset < 4 * 366; ++offset) {
        const qint64 milliseconds = start + offset * day;
        ASSERT_EQ(mkReviewEventUtcText(milliseconds),
                  MkDateTime::fromMillisecondsSinceEpoch(milliseconds, true)
                      .toIso8601String()
                      .toStdString())
            << milliseconds;
    }
}
