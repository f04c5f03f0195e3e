/*
 * Builds a half-open time span, refusing reversed bounds so that contains() can test both without
 * checking their order.
 */
#include "search/queries/mk_file_modified_date_range.h"

#include "foundation/mk_exceptions.h"

FileModifiedDateRange::FileModifiedDateRange(MkDateTime startInclusive, MkDateTime endExclusive)
    : m_startInclusive(startInclusive), m_endExclusive(endExclusive)
{
    // Equal bounds are refused too, as such a span contains no time.
    if (!(m_startInclusive < m_endExclusive)) {
        throw MkArgumentException::invalidValue(QStringLiteral("endExclusive"),
                                                m_endExclusive.toIso8601String(),
                                                QStringLiteral("Must be after startInclusive."));
    }
}
