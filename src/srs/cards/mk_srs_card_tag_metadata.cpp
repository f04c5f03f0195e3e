/*
 * Looks up raw link entries by key and turns a review schedule into link fields.
 */
#include "srs/cards/mk_srs_card_tag_metadata.h"

#include "srs/scheduling/mk_review_schedule.h"

std::optional<QString> SrsCardTagMetadata::entry(const QString &key) const
{
    for (const auto &[entryKey, value] : entries) {
        if (entryKey == key) {
            return value;
        }
    }
    return std::nullopt;
}

// The id, the entries and hideAnswerTables are not set from the schedule, so a caller that needs
// them must add them.
SrsCardTagMetadata SrsCardTagMetadata::fromSchedule(const ReviewSchedule &schedule)
{
    SrsCardTagMetadata metadata;
    metadata.model = schedule.model();
    metadata.due = schedule.due();
    metadata.at = schedule.reviewedAt();
    metadata.offset = schedule.offset();
    if (!schedule.state().isEmpty()) {
        metadata.state = schedule.state();
    }
    return metadata;
}
