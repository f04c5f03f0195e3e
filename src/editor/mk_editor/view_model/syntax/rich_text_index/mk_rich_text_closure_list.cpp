#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_list.h"

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"

namespace {

// The first index in [0, count) for which `isAtOrPast` holds, count when none does; the predicate
// must be false for a prefix of the range and true for the rest.
template <typename Predicate>
qsizetype firstIndexWhere(qsizetype count, Predicate isAtOrPast)
{
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (isAtOrPast(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

} // namespace

MkRichTextClosureList MkRichTextClosureList::sameKind(const QString &family,
                                                      std::vector<qsizetype> boundaryOffsets)
{
    MkRichTextClosureList list;
    list.m_family = family;
    list.m_openMarker = family;
    list.m_closeMarker = family;
    list.m_openCharacter = family.at(0);
    list.m_closeCharacter = family.at(0);
    list.m_markerLength = family.size();
    list.m_sameKind = true;
    list.m_boundaryCount = qsizetype(boundaryOffsets.size());
    const std::size_t closureCount = (boundaryOffsets.size() + 1) / 2;
    list.m_openings.reserve(closureCount);
    list.m_closings.reserve(closureCount);
    for (std::size_t index = 0; index < boundaryOffsets.size(); index += 2) {
        list.m_openings.push_back(boundaryOffsets[index]);
        list.m_closings.push_back(index + 1 < boundaryOffsets.size() ? boundaryOffsets[index + 1]
                                                                     : -1);
    }
    // Only an odd last boundary stays unpaired.
    if (!list.m_closings.empty() && list.m_closings.back() < 0) {
        list.m_openOnly.push_back(list.size() - 1);
    }
    return list;
}

MkRichTextClosureList MkRichTextClosureList::mixed(const MkRichTextMixedPairFamily &family,
                                                   const std::vector<qsizetype> &characters)
{
    MkRichTextClosureList list;
    list.m_family = family.family;
    list.m_openMarker = QString(family.open);
    list.m_closeMarker = QString(family.close);
    list.m_openCharacter = family.open;
    list.m_closeCharacter = family.close;
    list.m_markerLength = 1;
    list.m_sameKind = false;
    list.m_boundaryCount = qsizetype(characters.size());

    // A closure takes its place in the list at its first boundary, so the list comes out in
    // start order without sorting. Until the scan ends, a closure's parent is the opening below
    // it on the stack.
    list.m_openings.reserve(characters.size());
    list.m_closings.reserve(characters.size());
    list.m_parents.reserve(characters.size());
    std::vector<qsizetype> open;
    for (const qsizetype character : characters) {
        const qsizetype offset = mixedPairCharacterOffset(character);
        if (isMixedPairOpening(character)) {
            const qsizetype slot = qsizetype(list.m_openings.size());
            list.m_openings.push_back(offset);
            list.m_closings.push_back(-1);
            list.m_parents.push_back(open.empty() ? -1 : open.back());
            open.push_back(slot);
        } else if (!open.empty()) {
            const qsizetype slot = open.back();
            open.pop_back();
            list.m_closings[slot] = offset;
            list.m_byClosing.push_back(slot);
        } else {
            list.m_byClosing.push_back(qsizetype(list.m_openings.size()));
            list.m_openings.push_back(-1);
            list.m_closings.push_back(offset);
            list.m_parents.push_back(-1);
        }
    }

    const qsizetype count = list.size();
    list.m_outermost.assign(count, -1);
    list.m_boundariesBefore.resize(count);
    qsizetype boundaries = 0;
    for (qsizetype slot = 0; slot < count; ++slot) {
        list.m_boundariesBefore[slot] = boundaries;
        boundaries += (list.m_openings[slot] >= 0 ? 1 : 0) + (list.m_closings[slot] >= 0 ? 1 : 0);
        if (!list.isCompleteAt(slot)) {
            list.m_parents[slot] = -1;
            if (list.m_openings[slot] >= 0) {
                list.m_openOnly.push_back(slot);
            }
            continue;
        }
        // An opening left on the stack is never closed, nor is anything below it, so a complete
        // closure whose stack neighbour stays open-only has no complete closure around it.
        const qsizetype parent = list.m_parents[slot];
        if (parent >= 0 && list.m_closings[parent] >= 0) {
            list.m_outermost[slot] = list.m_outermost[parent];
        } else {
            list.m_parents[slot] = -1;
            list.m_outermost[slot] = slot;
        }
    }

    // Openings of complete closures come in slot order, their closings in closing order; both
    // are ascending offsets, so one merge gives all their boundaries in offset order.
    std::size_t closingAt = 0;
    for (qsizetype slot = 0; slot <= count; ++slot) {
        const bool opens = slot < count && list.isCompleteAt(slot);
        if (slot < count && !opens) {
            continue;
        }
        const qsizetype openingOffset = slot < count ? list.m_openings[slot] : -1;
        while (closingAt < list.m_byClosing.size()) {
            const qsizetype closed = list.m_byClosing[closingAt];
            if (!list.isCompleteAt(closed)) {
                ++closingAt;
                continue;
            }
            if (opens && list.m_closings[closed] > openingOffset) {
                break;
            }
            list.m_completeBoundaries.push_back(closed * 2 + 1);
            ++closingAt;
        }
        if (opens) {
            list.m_completeBoundaries.push_back(slot * 2);
        }
    }
    return list;
}

MkRichTextClosureBoundary MkRichTextClosureList::openingBoundary(qsizetype offset) const
{
    return MkRichTextClosureBoundary(
        MkRichTextSyntaxPoint(offset, m_openCharacter,
                              MkRichTextSyntaxScanner::rolesFor(m_openCharacter)),
        m_openMarker, m_markerLength);
}

MkRichTextClosureBoundary MkRichTextClosureList::closingBoundary(qsizetype offset) const
{
    return MkRichTextClosureBoundary(
        MkRichTextSyntaxPoint(offset, m_closeCharacter,
                              MkRichTextSyntaxScanner::rolesFor(m_closeCharacter)),
        m_closeMarker, m_markerLength);
}

MkRichTextSyntaxClosure MkRichTextClosureList::at(qsizetype index) const
{
    const qsizetype opening = m_openings[index];
    const qsizetype closing = m_closings[index];
    return MkRichTextSyntaxClosure(
        opening >= 0 ? std::optional(openingBoundary(opening)) : std::nullopt,
        closing >= 0 ? std::optional(closingBoundary(closing)) : std::nullopt);
}

QList<MkRichTextSyntaxClosure> MkRichTextClosureList::toList() const
{
    QList<MkRichTextSyntaxClosure> closures;
    closures.reserve(size());
    for (const MkRichTextSyntaxClosure &closure : *this) {
        closures.append(closure);
    }
    return closures;
}

std::optional<qsizetype> MkRichTextClosureList::openingOffsetAt(qsizetype index) const
{
    const qsizetype opening = m_openings[index];
    return opening >= 0 ? std::optional(opening) : std::nullopt;
}

std::optional<qsizetype> MkRichTextClosureList::closingOffsetAt(qsizetype index) const
{
    const qsizetype closing = m_closings[index];
    return closing >= 0 ? std::optional(closing) : std::nullopt;
}

qsizetype MkRichTextClosureList::startAt(qsizetype index) const
{
    return m_openings[index] >= 0 ? m_openings[index] : m_closings[index];
}

qsizetype MkRichTextClosureList::firstIndexStartingAtOrAfter(qsizetype offset) const
{
    return firstIndexWhere(size(), [&](qsizetype index) { return startAt(index) >= offset; });
}

std::optional<qsizetype> MkRichTextClosureList::indexClosingAt(qsizetype offset) const
{
    if (m_sameKind) {
        // Only the last closure may lack its closing.
        const qsizetype closed = isEmpty() || m_closings.back() >= 0 ? size() : size() - 1;
        const qsizetype found =
            firstIndexWhere(closed, [&](qsizetype index) { return m_closings[index] >= offset; });
        if (found < closed && m_closings[found] == offset) {
            return found;
        }
        return std::nullopt;
    }
    const qsizetype found = firstIndexWhere(qsizetype(m_byClosing.size()), [&](qsizetype index) {
        return m_closings[m_byClosing[index]] >= offset;
    });
    if (found < qsizetype(m_byClosing.size()) && m_closings[m_byClosing[found]] == offset) {
        return m_byClosing[found];
    }
    return std::nullopt;
}

std::optional<qsizetype>
MkRichTextClosureList::innermostCompleteIndexContaining(qsizetype offset,
                                                        bool includeClosingOffset) const
{
    const auto holds = [&](qsizetype index) {
        const qsizetype closing = m_closings[index];
        return closing > offset || (includeClosingOffset && closing == offset);
    };
    if (m_sameKind) {
        // Same-kind closures follow each other without overlapping: only the last one whose
        // content starts at or before the offset can hold it.
        const qsizetype after = firstIndexWhere(
            size(), [&](qsizetype index) { return m_openings[index] + m_markerLength > offset; });
        if (after == 0) {
            return std::nullopt;
        }
        const qsizetype candidate = after - 1;
        if (isCompleteAt(candidate) && holds(candidate)) {
            return candidate;
        }
        return std::nullopt;
    }
    // The last boundary of a complete closure before the offset: an opening whose closure is
    // still open there, or a closing whose parent is. Complete closures nest, so the answer is
    // that closure or its parent, and the parent's parent when the parent closes exactly at the
    // offset and that offset does not count.
    const qsizetype before = firstIndexWhere(
        qsizetype(m_completeBoundaries.size()), [&](qsizetype index) {
            const qsizetype code = m_completeBoundaries[index];
            const qsizetype slot = code / 2;
            const qsizetype position = code % 2 == 1 ? m_closings[slot] : m_openings[slot];
            return position >= offset;
        });
    if (before == 0) {
        return std::nullopt;
    }
    const qsizetype code = m_completeBoundaries[before - 1];
    qsizetype candidate = code % 2 == 1 ? m_parents[code / 2] : code / 2;
    while (candidate >= 0 && !holds(candidate)) {
        candidate = m_parents[candidate];
    }
    return candidate >= 0 ? std::optional(candidate) : std::nullopt;
}

qsizetype MkRichTextClosureList::outermostCompleteIndexAround(qsizetype index) const
{
    return m_sameKind ? index : m_outermost[index];
}

std::optional<qsizetype> MkRichTextClosureList::lastOpenOnlyIndexBefore(qsizetype offset) const
{
    const qsizetype starting = firstIndexStartingAtOrAfter(offset);
    const qsizetype before = firstIndexWhere(
        qsizetype(m_openOnly.size()), [&](qsizetype index) { return m_openOnly[index] >= starting; });
    if (before == 0) {
        return std::nullopt;
    }
    return m_openOnly[before - 1];
}

std::optional<qsizetype> MkRichTextClosureList::indexOpeningAt(qsizetype offset) const
{
    // A closure starts at its opening when it has one, and no two boundaries share an offset.
    if (offset < 0) {
        return std::nullopt;
    }
    const qsizetype found = firstIndexStartingAtOrAfter(offset);
    if (found < size() && m_openings[found] == offset) {
        return found;
    }
    return std::nullopt;
}

std::optional<qsizetype> MkRichTextClosureList::completeIndexEndingAt(qsizetype offset) const
{
    const std::optional<qsizetype> closing = indexClosingAt(offset - m_markerLength);
    if (closing && isCompleteAt(*closing)) {
        return closing;
    }
    return std::nullopt;
}

std::optional<MkRichTextClosureBoundary> MkRichTextClosureList::boundaryAt(qsizetype index) const
{
    if (index < 0 || index >= m_boundaryCount) {
        return std::nullopt;
    }
    qsizetype slot;
    qsizetype within;
    if (m_sameKind) {
        slot = index / 2;
        within = index % 2;
    } else {
        slot = firstIndexWhere(size(), [&](qsizetype candidate) {
                   return m_boundariesBefore[candidate] > index;
               })
            - 1;
        within = index - m_boundariesBefore[slot];
    }
    if (within == 0 && m_openings[slot] >= 0) {
        return openingBoundary(m_openings[slot]);
    }
    return closingBoundary(m_closings[slot]);
}

qsizetype MkRichTextClosureList::boundaryLowerBound(qsizetype offset) const
{
    if (m_sameKind) {
        // The boundaries of a same-kind family are in ascending offset order.
        return firstIndexWhere(m_boundaryCount, [&](qsizetype index) {
            const qsizetype slot = index / 2;
            return (index % 2 == 0 ? m_openings[slot] : m_closings[slot]) >= offset;
        });
    }
    // The sequence goes closure by closure. Before the first closure that starts at or after the
    // offset, only a closing can reach it: that of a complete closure opened before it and closed
    // at or after it, and the earliest of those is the outermost one holding the offset.
    const std::optional<qsizetype> around = innermostCompleteIndexContaining(offset, true);
    if (around) {
        const qsizetype outermost = m_outermost[*around];
        return m_boundariesBefore[outermost] + 1;
    }
    const qsizetype first = firstIndexStartingAtOrAfter(offset);
    return first < size() ? m_boundariesBefore[first] : m_boundaryCount;
}

bool MkRichTextClosureList::operator==(const MkRichTextClosureList &other) const
{
    return m_family == other.m_family && m_openings == other.m_openings
        && m_closings == other.m_closings;
}
