#pragma once

#include "foundation/mk_time.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

// A card's schedule as its link carries it: the model that governs it, when it is next due, when
// it was last rated, how many local days late (positive) or early that rating was against the
// previous due day, and the model's memory state, whose first value is the last rating's code
// (0 when never rated). A card that was never scheduled has nothing set and an empty state.
class ReviewSchedule
{
public:
    ReviewSchedule() = default;
    ReviewSchedule(std::optional<QString> model, std::optional<MkDateTime> due,
                   std::optional<MkDateTime> reviewedAt, std::optional<qint64> offset,
                   QList<double> state)
        : m_model(std::move(model)), m_due(due), m_reviewedAt(reviewedAt), m_offset(offset),
          m_state(std::move(state))
    {
    }

    const std::optional<QString> &model() const { return m_model; }
    const std::optional<MkDateTime> &due() const { return m_due; }
    const std::optional<MkDateTime> &reviewedAt() const { return m_reviewedAt; }
    const std::optional<qint64> &offset() const { return m_offset; }
    const QList<double> &state() const { return m_state; }

    // Arguments left out keep their value; an inner none clears the field.
    ReviewSchedule copyWith(std::optional<std::optional<QString>> model = std::nullopt,
                            std::optional<std::optional<MkDateTime>> due = std::nullopt,
                            std::optional<std::optional<MkDateTime>> reviewedAt = std::nullopt,
                            std::optional<std::optional<qint64>> offset = std::nullopt,
                            std::optional<QList<double>> state = std::nullopt) const;

    // Instants are equal when they are the same moment in the same kind of zone; state values
    // compare one by one, so a NaN makes two schedules unequal.
    friend bool operator==(const ReviewSchedule &a, const ReviewSchedule &b);

private:
    std::optional<QString> m_model;
    std::optional<MkDateTime> m_due;
    std::optional<MkDateTime> m_reviewedAt;
    std::optional<qint64> m_offset;
    QList<double> m_state;
};

size_t qHash(const ReviewSchedule &schedule, size_t seed = 0);
