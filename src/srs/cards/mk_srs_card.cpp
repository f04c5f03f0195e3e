/*
 * Decides by whole local days whether a card is due, and makes changed copies that leave the
 * original untouched.
 */
#include "srs/cards/mk_srs_card.h"

bool SrsCard::isDueAt(const MkDateTime &now) const
{
    // A card without a due date is new.
    if (!m_schedule.due()) {
        return true;
    }
    return m_schedule.due()->toLocal().date() <= now.toLocal().date();
}

SrsCard SrsCard::copyWith(std::optional<QString> id, std::optional<ReviewSchedule> schedule,
                          std::optional<qsizetype> lineIndex) const
{
    SrsCard copy = *this;
    if (id) {
        copy.m_id = std::move(id);
    }
    if (schedule) {
        copy.m_schedule = std::move(*schedule);
    }
    if (lineIndex) {
        copy.m_lineIndex = *lineIndex;
    }
    return copy;
}
