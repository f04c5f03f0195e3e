/*
 * Copies, compares and hashes schedules as plain values. Equality and hash cover the same five
 * fields and must change together, or equal schedules could land in different hash buckets.
 */
#include "srs/scheduling/mk_review_schedule.h"

#include <QHashFunctions>

ReviewSchedule ReviewSchedule::copyWith(std::optional<std::optional<QString>> model,
                                        std::optional<std::optional<MkDateTime>> due,
                                        std::optional<std::optional<MkDateTime>> reviewedAt,
                                        std::optional<std::optional<qint64>> offset,
                                        std::optional<QList<double>> state) const
{
    // The outer optional tells whether an argument was given, and unwrapping it yields the new
    // field, which may itself be empty. A bare std::nullopt therefore keeps the model, while
    // std::optional<QString>() clears it.
    return ReviewSchedule(model ? *model : m_model, due ? *due : m_due,
                          reviewedAt ? *reviewedAt : m_reviewedAt, offset ? *offset : m_offset,
                          state ? *state : m_state);
}

bool operator==(const ReviewSchedule &a, const ReviewSchedule &b)
{
    if (a.m_model != b.m_model || a.m_due != b.m_due || a.m_reviewedAt != b.m_reviewedAt
        || a.m_offset != b.m_offset || a.m_state.size() != b.m_state.size()) {
        return false;
    }
    // Not QList's ==: it answers true for lists sharing one buffer, so a NaN would equal itself.
    for (qsizetype index = 0; index < a.m_state.size(); ++index) {
        if (!(a.m_state[index] == b.m_state[index])) {
            return false;
        }
    }
    return true;
}

namespace {

size_t hashInstant(const std::optional<MkDateTime> &time)
{
    // The kind of zone is hashed because equality distinguishes it too; an unset time gets a fixed
    // value.
    return time ? qHashMulti(0, time->microsecondsSinceEpoch(), time->isUtc()) : 1;
}

} // namespace

size_t qHash(const ReviewSchedule &schedule, size_t seed)
{
    size_t stateHash = 0;
    for (const double value : schedule.state()) {
        // 0.0 and -0.0 are equal, so they must hash alike.
        stateHash = qHashMulti(stateHash, value == 0.0 ? 0.0 : value);
    }
    // The has_value flags feed the hash so that an unset offset differs from an offset of 0, and
    // an unset model from an empty one.
    return qHashMulti(seed, schedule.model().value_or(QString()), schedule.model().has_value(),
                      hashInstant(schedule.due()), hashInstant(schedule.reviewedAt()),
                      schedule.offset().value_or(0), schedule.offset().has_value(), stateHash);
}
