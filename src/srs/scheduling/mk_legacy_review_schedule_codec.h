#pragma once

#include "srs/cards/mk_srs_card_tag_metadata.h"
#include "srs/scheduling/mk_review_schedule.h"

// Reads the schedule of a card written in the legacy link form "[card](mk:due=…,interval=…,
// reviewed=…,rating=…,ease=…)", whose metadata keeps the link's raw key/value pairs.
class LegacyReviewScheduleCodec
{
public:
    LegacyReviewScheduleCodec() = delete;

    // Without a due date, the empty schedule. Otherwise model "1.2" unless the link names one,
    // the last review from "reviewed", "at" or due minus "interval" days, and the state of the
    // link or [rating code, ease] (good and 2.5 when they do not read).
    static ReviewSchedule decode(const SrsCardTagMetadata &metadata);
};
