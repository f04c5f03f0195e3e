#pragma once

// Which reviews the review statistics count: the last 7 or 30 local calendar days including
// today, or every review.
enum class ReviewSummaryRange
{
    last7Days,
    last30Days,
    all,
};
