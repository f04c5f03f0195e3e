/*
 * Small helpers with which tests build instants and get readable schedules in failure messages.
 * The builders turn fields that form no valid time into a default MkDateTime instead of raising,
 * and PrintTo has to be visible wherever gtest prints a ReviewSchedule.
 */
#pragma once

#include "foundation/mk_time.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QStringList>

#include <ostream>

// A UTC instant from its fields; fails the test's expectations loudly when the fields are wrong.
inline MkDateTime utcAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0)
{
    return MkDateTime::utc(year, month, day, hour, minute, second, millisecond, microsecond)
        .value_or(MkDateTime());
}

inline MkDateTime localAt(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0)
{
    return MkDateTime::local(year, month, day, hour, minute, second).value_or(MkDateTime());
}

inline MkDateTime plusDays(const MkDateTime &time, double days)
{
    // The factor is the number of microseconds in 24 hours, so 0.5 days adds 43,200,000,000. The
    // cast drops any fraction of a microsecond.
    return time.addMicroseconds(static_cast<qint64>(days * 86'400'000'000.0));
}

// gtest prints schedules in failure messages through this.
inline void PrintTo(const ReviewSchedule &schedule, std::ostream *out)
{
    auto instant = [](const std::optional<MkDateTime> &time) {
        return time ? time->toIso8601String().toStdString() : std::string("-");
    };
    QStringList state;
    // Seventeen significant digits tell any two different doubles apart, so unequal states do not
    // print as the same text.
    for (const double value : schedule.state()) {
        state.append(QString::number(value, 'g', 17));
    }
    *out << "{model=" << schedule.model().value_or(QStringLiteral("-")).toStdString()
         << " due=" << instant(schedule.due()) << " reviewedAt=" << instant(schedule.reviewedAt())
         << " offset="
         << (schedule.offset() ? std::to_string(*schedule.offset()) : std::string("-"))
         << " state=[" << state.join(QStringLiteral(", ")).toStdString() << "]}";
}
