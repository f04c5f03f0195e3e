/*
 * Remembers a place in a source text by its offset and the text on either side, and finds that
 * place again after the text has changed. A bookmark is taken from the old source; relocation
 * first tries the old offset, then searches the new source for the saved context, and falls back
 * to the old offset kept within bounds. Affinity decides between the two sides when they have
 * drifted apart.
 */
#include "editor/note_editor/mk_source_bookmark.h"

#include <algorithm>
#include <optional>

QString toString(MkSourceBookmarkAffinity affinity)
{
    return affinity == MkSourceBookmarkAffinity::upstream
               ? QStringLiteral("MkSourceBookmarkAffinity.upstream")
               : QStringLiteral("MkSourceBookmarkAffinity.downstream");
}

MkSourceBookmarkAffinity mkSourceBookmarkAffinityOf(MkPositionAffinity affinity)
{
    return affinity == MkPositionAffinity::upstream ? MkSourceBookmarkAffinity::upstream
                                                    : MkSourceBookmarkAffinity::downstream;
}

MkPositionAffinity mkPositionAffinityOf(MkSourceBookmarkAffinity affinity)
{
    return affinity == MkSourceBookmarkAffinity::upstream ? MkPositionAffinity::upstream
                                                          : MkPositionAffinity::downstream;
}

// Near either end the saved context is simply shorter. If contextLength were 4, offset 2 in
// "abcdefghij" would save "ab" before and "cdef" after.
MkSourcePositionBookmark MkSourcePositionBookmark::at(const QString &source, qsizetype offset,
                                                      MkSourceBookmarkAffinity affinity)
{
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, source.size());
    const qsizetype beforeStart = std::max<qsizetype>(0, clamped - contextLength);
    return {clamped, affinity, source.mid(beforeStart, clamped - beforeStart),
            source.mid(clamped, contextLength)};
}

namespace {

// Both sides must match in full, so three saved characters before can never match at offset 2. An
// empty side matches anywhere.
bool bookmarkContextMatches(const MkSourcePositionBookmark &bookmark, const QString &source,
                            qsizetype offset)
{
    const qsizetype beforeStart = offset - bookmark.before.size();
    if (beforeStart < 0 || offset + bookmark.after.size() > source.size()) {
        return false;
    }
    return QStringView(source).mid(beforeStart, bookmark.before.size()) == bookmark.before
           && QStringView(source).mid(offset, bookmark.after.size()) == bookmark.after;
}

// The one occurrence of `pattern` (overlaps counted) whose offset + delta lies in the bounds.
std::optional<qsizetype> uniquePatternAnchorOffset(const QString &source, const QString &pattern,
                                                   qsizetype delta, MkSourceBookmarkBounds bounds)
{
    // An empty pattern would be found at every position and so identifies none.
    if (pattern.isEmpty()) {
        return std::nullopt;
    }
    std::optional<qsizetype> found;
    // Advancing by one finds overlaps: "aa" occurs twice in "aaa" and is therefore ambiguous.
    for (qsizetype at = source.indexOf(pattern); at >= 0; at = source.indexOf(pattern, at + 1)) {
        const qsizetype candidate = at + delta;
        // Both bounds are inclusive, and an occurrence outside them is skipped without making the
        // one inside ambiguous.
        if (candidate < bounds.start || candidate > bounds.end) {
            continue;
        }
        if (found) {
            return std::nullopt;
        }
        found = candidate;
    }
    return found;
}

} // namespace

qsizetype mkRelocatedSourceOffset(const MkSourcePositionBookmark &bookmark, const QString &source,
                                  MkSourceBookmarkBounds bounds)
{
    // Needs bounds.start to be no greater than bounds.end, as std::clamp requires.
    const qsizetype clamped = std::clamp(bookmark.offset, bounds.start, bounds.end);
    if (bookmarkContextMatches(bookmark, source, clamped)) {
        return clamped;
    }
    const auto byBefore =
        uniquePatternAnchorOffset(source, bookmark.before, bookmark.before.size(), bounds);
    const auto byAfter = uniquePatternAnchorOffset(source, bookmark.after, 0, bounds);
    if (!bookmark.before.isEmpty() && !bookmark.after.isEmpty()) {
        // The joined context is the strongest evidence. A bookmark between "ab" and "cd" moves
        // from 2 to 4 when the source becomes "xxabcd".
        if (const auto both = uniquePatternAnchorOffset(source, bookmark.before + bookmark.after,
                                                        bookmark.before.size(), bounds)) {
            return *both;
        }
        if (byBefore && byAfter) {
            if (*byBefore == *byAfter) {
                return *byBefore;
            }
            // Text now separates the two sides: in "abXcd" the side before gives 2 and the side
            // after gives 3, so upstream stays at 2 and downstream goes to 3.
            return bookmark.affinity == MkSourceBookmarkAffinity::upstream ? *byBefore : *byAfter;
        }
    }
    // At most one side has a unique match by now.
    if (byBefore) {
        return *byBefore;
    }
    return byAfter.value_or(clamped);
}
