/*
 * Orders card occurrences by the first key that differs, and sorting uses that order as its
 * less-than. The sameness test compares the fields directly and is stricter than a zero from the
 * ordering.
 */
#include "search/cards/mk_srs_card_occurrence.h"

#include <algorithm>

namespace {

int occurrenceCodeUnitOrder(const QString &a, const QString &b)
{
    const int order = a.compare(b, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QString occurrencePortablePath(const QString &path)
{
    QString portable = path;
    portable.replace(u'\\', u'/');
    return portable;
}

} // namespace

int compareSrsCardOccurrences(const SrsCard &a, const SrsCard &b)
{
    // A nonzero order counts as true, so only equal paths go on to the line numbers.
    if (const int byPath = occurrenceCodeUnitOrder(occurrencePortablePath(a.filePath()), occurrencePortablePath(b.filePath()))) {
        return byPath;
    }
    if (a.lineIndex() != b.lineIndex()) {
        return a.lineIndex() < b.lineIndex() ? -1 : 1;
    }
    if (const int byFront = occurrenceCodeUnitOrder(a.front(), b.front())) {
        return byFront;
    }
    return occurrenceCodeUnitOrder(a.heading().value_or(QString()), b.heading().value_or(QString()));
}

QList<SrsCard> sortedSrsCardOccurrences(QList<SrsCard> occurrences)
{
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const SrsCard &a, const SrsCard &b) {
                         return compareSrsCardOccurrences(a, b) < 0;
                     });
    return occurrences;
}

bool isSameSrsCardOccurrence(const SrsCard &a, const SrsCard &b)
{
    // Paths "a\b.md" and "a/b.md" differ here although they tie in the ordering, and so do an
    // absent and an empty heading.
    return a.filePath() == b.filePath() && a.lineIndex() == b.lineIndex()
           && a.front() == b.front() && a.heading() == b.heading();
}
