/*
 * Turns the raw key/value pairs of an old card link into a ReviewSchedule. Each part is taken from
 * the first source that reads, so bad text falls through to the next source or a default instead
 * of raising. The state is not checked against a model here; ReviewEngine does that when the card
 * is rated.
 */
#include "srs/scheduling/mk_legacy_review_schedule_codec.h"

#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_time.h"
#include "srs/scheduling/mk_srs_rating.h"

namespace {

constexpr double kDefaultLegacyEase = 2.5;

// Due minus the interval in 24-hour days; none when the result would leave the time type's
// range. The interval comes from note text, so the arithmetic must not overflow.
std::optional<MkDateTime> subtractDays(const MkDateTime &due, qint64 days)
{
    qint64 span = 0;
    qint64 result = 0;
    // The order of the tests matters: the range tests read result only after both operations have
    // reported no overflow.
    if (__builtin_mul_overflow(days, kMkMicrosecondsPerDay, &span)
        || __builtin_sub_overflow(due.microsecondsSinceEpoch(), span, &result)
        || result > MkDateTime::kMaxMicrosecondsSinceEpoch
        || result < -MkDateTime::kMaxMicrosecondsSinceEpoch) {
        return std::nullopt;
    }
    return MkDateTime::fromMicrosecondsSinceEpoch(result, due.isUtc());
}

} // namespace

ReviewSchedule LegacyReviewScheduleCodec::decode(const SrsCardTagMetadata &metadata)
{
    if (!metadata.due) {
        return ReviewSchedule();
    }
    std::optional<qint64> interval;
    if (const std::optional<QString> text = metadata.entry(QStringLiteral("interval"))) {
        bool ok = false;
        const qint64 value = text->toLongLong(&ok, 10);
        if (ok) {
            interval = value;
        }
    }

    std::optional<MkDateTime> reviewedAt;
    if (const std::optional<QString> text = metadata.entry(QStringLiteral("reviewed"))) {
        reviewedAt = MkDateTime::parseIso8601(*text);
    }
    if (!reviewedAt) {
        reviewedAt = metadata.at;
    }
    // Last resort, when neither "reviewed" nor "at" gave a date: due 20 March 08:00 UTC with
    // interval 5 gives 15 March 08:00 UTC.
    if (!reviewedAt && interval) {
        reviewedAt = subtractDays(*metadata.due, *interval);
    }

    QList<double> state;
    if (metadata.state) {
        state = *metadata.state;
    } else {
        const SrsRating rating =
            srsRatingFromName(metadata.entry(QStringLiteral("rating")).value_or(QString()))
                .value_or(SrsRating::good);
        double ease = kDefaultLegacyEase;
        if (const std::optional<QString> text = metadata.entry(QStringLiteral("ease"))) {
            bool ok = false;
            const double value = text->toDouble(&ok);
            if (ok) {
                ease = value;
            }
        }
        // The two-value form that ReviewEngine converts for legacy models; good with ease 2.3
        // becomes [3, 2.3].
        state = {double(srsRatingCode(rating)), ease};
    }
    return ReviewSchedule(metadata.model.value_or(QString(kReviewModelIdV12)), metadata.due,
                          reviewedAt, metadata.offset, state);
}
