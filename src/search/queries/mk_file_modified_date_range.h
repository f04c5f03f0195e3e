#pragma once

#include "foundation/mk_time.h"

// A span of modification times, start included and end excluded, that narrows both searches to
// files changed in it. The date filter builds it from a start date and the local midnight after
// the chosen end date.
class FileModifiedDateRange
{
public:
    // Raises MkArgumentException on "endExclusive" unless the start lies before the end.
    FileModifiedDateRange(MkDateTime startInclusive, MkDateTime endExclusive);

    const MkDateTime &startInclusive() const { return m_startInclusive; }
    const MkDateTime &endExclusive() const { return m_endExclusive; }
    bool contains(const MkDateTime &time) const
    {
        return !(time < m_startInclusive) && time < m_endExclusive;
    }

    bool operator==(const FileModifiedDateRange &) const = default;

private:
    MkDateTime m_startInclusive;
    MkDateTime m_endExclusive;
};
