#include "editor/mk_editor/document/markdown/mk_markdown_inline_line_context.h"

#include "foundation/mk_text.h"

#include <algorithm>
#include <limits>

namespace {

// Scanners that find things as far as asked find this much more, so a walk that asks at every
// character pays for its questions a stretch at a time.
constexpr qsizetype kLookAhead = 1024;
// Bare links are found in stretches of about this length, cut at white space.
constexpr qsizetype kBareLinkStretch = 4096;

constexpr qsizetype kUnknown = -2;

// The first range whose end lies after `index`, in a sorted list of disjoint ranges.
template <typename Range>
typename QList<Range>::const_iterator firstRangeEndingAfter(const QList<Range> &ranges,
                                                            qsizetype index)
{
    return std::upper_bound(ranges.cbegin(), ranges.cend(), index,
                            [](qsizetype value, const Range &range) { return value < range.end(); });
}

bool isWordCharacter(QChar character)
{
    return character.isLetterOrNumber();
}

// How far a scanner asked about `limit` finds ahead, clamped to the line.
qsizetype lookAheadLimit(qsizetype limit, qsizetype length)
{
    return limit >= length - kLookAhead ? length : limit + kLookAhead;
}

// Takes from `stream` the ranges that open by `limit` and a look-ahead past it, once each.
template <typename Stream, typename Range>
const QList<Range> &takeOpeningsThrough(Stream &stream, QList<Range> &ranges, qsizetype &through,
                                        qsizetype limit, qsizetype length)
{
    if (limit > through && through < length) {
        const qsizetype upTo = lookAheadLimit(limit, length);
        while (const std::optional<Range> range = stream.takeOpeningBy(upTo)) {
            ranges.append(*range);
        }
        through = upTo;
    }
    return ranges;
}

} // namespace

MkMarkdownInlineLineContext::MkMarkdownInlineLineContext(QString line)
    : m_text(std::move(line)), m_codeStream(m_text), m_mathStream(m_text), m_protectedStream(m_text)
{
}

const QList<MkMarkdownInlineCodeRange> &MkMarkdownInlineLineContext::codeRanges() const
{
    return codeRangesThrough(length());
}

const QList<MkMarkdownInlineCodeRange> &
MkMarkdownInlineLineContext::codeRangesThrough(qsizetype limit) const
{
    return takeOpeningsThrough(m_codeStream, m_codeRanges, m_codeRangesThrough, limit, length());
}

const QList<MkMarkdownInlineMathRange> &MkMarkdownInlineLineContext::mathRanges() const
{
    return mathRangesThrough(length());
}

const QList<MkMarkdownInlineMathRange> &
MkMarkdownInlineLineContext::mathRangesThrough(qsizetype limit) const
{
    return takeOpeningsThrough(m_mathStream, m_mathRanges, m_mathRangesThrough, limit, length());
}

const QList<MkBareLinkRange> &MkMarkdownInlineLineContext::bareLinkRanges() const
{
    return bareLinkRangesThrough(length());
}

const QList<MkBareLinkRange> &
MkMarkdownInlineLineContext::bareLinkRangesThrough(qsizetype limit) const
{
    const qsizetype length = m_text.size();
    while (m_bareLinksScanned <= limit && m_bareLinksScanned < length) {
        // No address holds white space, and white space ends the words around one as the line's
        // start and end do: the addresses of the line are those of its stretches between white
        // space characters, found one stretch after the other.
        const qsizetype from = m_bareLinksScanned;
        const qsizetype cutFrom = std::max(limit, from + kBareLinkStretch);
        qsizetype end = length;
        if (cutFrom < length) {
            const char16_t *characters = QStringView(m_text).utf16();
            for (qsizetype index = cutFrom; index < length; ++index) {
                if (characters[index] <= u' ') {
                    end = index;
                    break;
                }
            }
        }
        m_bareLinksScanned = end == length ? length : end + 1;
        // Every address holds "://", "www." or "@": a stretch of words without ":", "." and "@"
        // holds none, which one quick pass tells.
        const auto *units = QStringView(m_text).utf16();
        if (mkIndexOfAnyUnit<u':', u'.', u'@'>(units, from, end) == end) {
            continue;
        }
        const QString stretch = QString::fromRawData(m_text.constData() + from, end - from);
        for (const MkBareLinkRange &link : detectBareLinkRanges(stretch)) {
            // An address that is the whole stretch shares the stretch's borrowed characters.
            const QString &text = link.text();
            const bool borrowed = link.start() == 0 && link.end() == stretch.size();
            m_bareLinkRanges.append(
                MkBareLinkRange(DocumentTextRange(link.start() + from, link.end() + from),
                                borrowed ? QString(text.constData(), text.size()) : text));
        }
    }
    return m_bareLinkRanges;
}

void MkMarkdownInlineLineContext::findProtectedThrough(qsizetype limit) const
{
    if (limit <= m_protectedRangesThrough || m_protectedRangesThrough >= length()) {
        return;
    }
    const qsizetype through = lookAheadLimit(limit, length());
    qsizetype end = m_protectedRanges.isEmpty() ? -1 : m_protectedRanges.constLast().end();
    while (const std::optional<MkMarkdownInlineRange> range =
               m_protectedStream.firstEndingAfter(end, through)) {
        m_protectedRanges.append(*range);
        end = range->end();
    }
    m_protectedRangesThrough = through;
}

const QList<MkMarkdownInlineRange> &MkMarkdownInlineLineContext::protectedRanges() const
{
    return protectedRangesThrough(length());
}

const QList<MkMarkdownInlineRange> &
MkMarkdownInlineLineContext::protectedRangesThrough(qsizetype limit) const
{
    findProtectedThrough(limit);
    return m_protectedRanges;
}

qsizetype MkMarkdownInlineLineContext::protectedRangeEndAt(qsizetype index) const
{
    const auto &ranges = protectedRangesThrough(index);
    const auto found = firstRangeEndingAfter(ranges, index);
    if (found != ranges.cend() && found->start() <= index) {
        return found->end();
    }
    return -1;
}

bool MkMarkdownInlineLineContext::isProtected(qsizetype index) const
{
    return protectedRangeEndAt(index) >= 0;
}

qsizetype MkMarkdownInlineLineContext::ScanEnds::nextEntryOffset(const char16_t *characters,
                                                                 qsizetype from,
                                                                 qsizetype length) const
{
    // The two scans a line context makes are searched for many units at a time.
    if (m_open == u'(' && m_close == u')') {
        return mkIndexOfAnyUnit<u'\\', u'(', u')'>(characters, from, length);
    }
    if (m_open == u'[' && m_close == u']') {
        return mkIndexOfAnyUnit<u'\\', u'[', u']'>(characters, from, length);
    }
    qsizetype at = from;
    while (at < length && characters[at] != u'\\' && characters[at] != m_open
           && characters[at] != m_close) {
        ++at;
    }
    return at;
}

bool MkMarkdownInlineLineContext::ScanEnds::hasEntry(QStringView text, qsizetype index)
{
    const qsizetype length = text.size();
    const char16_t *characters = text.utf16();
    while (qsizetype(m_offsets.size()) <= index && m_scanned < length) {
        const qsizetype at = nextEntryOffset(characters, m_scanned, length);
        if (at < length) {
            m_offsets.push_back(at);
            m_ends.push_back(kUnknown);
        }
        m_scanned = at + 1;
    }
    return qsizetype(m_offsets.size()) > index;
}

qsizetype MkMarkdownInlineLineContext::ScanEnds::answer(QStringView text, qsizetype index)
{
    // The answers an entry waits for: a backslash takes the answer of the entry after the
    // character it escapes; a nesting opener first the answer of the entry after it (its
    // closer), then that of the entry after its closer.
    enum class Waits { escaped, inner, outer };
    struct Frame
    {
        qsizetype entry;
        Waits waits;
    };
    std::vector<Frame> frames;
    qsizetype at = index;
    while (true) {
        qsizetype result;
        if (!hasEntry(text, at)) {
            result = -1;
        } else if (m_ends[at] != kUnknown) {
            result = m_ends[at];
        } else {
            const char16_t character = text[m_offsets[at]].unicode();
            if (character == u'\\') {
                const bool escapesEntry =
                    hasEntry(text, at + 1) && m_offsets[at + 1] == m_offsets[at] + 1;
                frames.push_back({at, Waits::escaped});
                at += escapesEntry ? 2 : 1;
                continue;
            }
            if (character == m_close) {
                result = m_ends[at] = at;
            } else if (m_opener == Opener::fails) {
                result = m_ends[at] = -1;
            } else {
                frames.push_back({at, Waits::inner});
                at += 1;
                continue;
            }
        }
        bool descended = false;
        while (!frames.empty()) {
            Frame &frame = frames.back();
            if (frame.waits == Waits::inner && result >= 0) {
                frame.waits = Waits::outer;
                at = result + 1;
                descended = true;
                break;
            }
            m_ends[frame.entry] = result;
            frames.pop_back();
        }
        if (!descended) {
            return result;
        }
    }
}

qsizetype MkMarkdownInlineLineContext::ScanEnds::endFrom(QStringView text, qsizetype offset)
{
    while ((m_offsets.empty() || m_offsets.back() < offset) && m_scanned < text.size()) {
        hasEntry(text, qsizetype(m_offsets.size()));
    }
    const auto found = std::lower_bound(m_offsets.cbegin(), m_offsets.cend(), offset);
    if (found == m_offsets.cend()) {
        return -1;
    }
    const qsizetype closer = answer(text, found - m_offsets.cbegin());
    return closer < 0 ? -1 : m_offsets[closer];
}

void MkMarkdownInlineLineContext::walkBrackets(qsizetype stop, qsizetype closing) const
{
    // One walk from the start pairs every bracket: protected ranges are jumped over and a
    // backslash takes the next character with it. Only the brackets the walk reads are kept,
    // in order, so a lookup is a binary search over the line's brackets read so far.
    const qsizetype length = m_text.size();
    stop = std::min(stop, length);
    const char16_t *characters = QStringView(m_text).utf16();
    while (m_bracketWalk < stop) {
        const QList<MkMarkdownInlineRange> &ranges = protectedRangesThrough(m_bracketWalk);
        while (m_bracketWalkRange < ranges.size()
               && ranges.at(m_bracketWalkRange).end() <= m_bracketWalk) {
            ++m_bracketWalkRange;
        }
        if (m_bracketWalkRange < ranges.size()
            && ranges.at(m_bracketWalkRange).start() <= m_bracketWalk) {
            m_bracketWalk = ranges.at(m_bracketWalkRange).end();
            continue;
        }
        // Up to the next protected range no range can start, so the characters are read
        // without asking again: a long line is mostly words. Ranges are listed at least as far
        // as the walk asked.
        qsizetype free = std::min(stop, m_protectedRangesThrough + 1);
        if (m_bracketWalkRange < ranges.size()) {
            free = std::min(free, ranges.at(m_bracketWalkRange).start());
        }
        qsizetype index = m_bracketWalk;
        while (index < free) {
            index = mkIndexOfAnyUnit<u'\\', u'[', u']'>(characters, index, free);
            if (index >= free) {
                break;
            }
            const char16_t character = characters[index];
            if (character == u'\\') {
                index += 2;
                continue;
            }
            if (character == u'[') {
                m_openSquareBrackets.push_back(qsizetype(m_squareBrackets.size()));
                m_squareBrackets.push_back({index, -1});
            } else if (character == u']' && !m_openSquareBrackets.empty()) {
                const qsizetype closed = m_openSquareBrackets.back();
                m_squareBrackets[closed].end = index;
                m_openSquareBrackets.pop_back();
                if (closed == closing) {
                    m_bracketWalk = index + 1;
                    return;
                }
            }
            ++index;
        }
        m_bracketWalk = index;
    }
}

qsizetype MkMarkdownInlineLineContext::matchingSquareBracketEnd(qsizetype open) const
{
    if (open < 0 || open >= m_text.size() || m_text.at(open) != QLatin1Char('[')) {
        return -1;
    }
    walkBrackets(open + 1, -1);
    const auto found = std::lower_bound(
        m_squareBrackets.cbegin(), m_squareBrackets.cend(), open,
        [](const SquareBracket &bracket, qsizetype value) { return bracket.offset < value; });
    if (found == m_squareBrackets.cend() || found->offset != open) {
        return -1; // escaped or inside a span: the walk never read it
    }
    const qsizetype entry = found - m_squareBrackets.cbegin();
    if (m_squareBrackets[entry].end < 0) {
        walkBrackets(m_text.size(), entry);
    }
    return m_squareBrackets[entry].end;
}

qsizetype MkMarkdownInlineLineContext::linkDestinationEnd(qsizetype start) const
{
    if (start < 0 || start >= m_text.size()) {
        return -1;
    }
    // A nested "(" continues after the ")" that closes it.
    return m_linkDestinationEnds.endFrom(m_text, start);
}

qsizetype MkMarkdownInlineLineContext::referenceIdentifierEnd(qsizetype start) const
{
    if (start < 0 || start >= m_text.size()) {
        return -1;
    }
    return m_referenceIdentifierEnds.endFrom(m_text, start);
}

bool MkMarkdownInlineLineContext::isBlankRange(qsizetype start, qsizetype end) const
{
    const qsizetype length = m_text.size();
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    // Read up to the first character that is not white space: a range that is not blank ends
    // the read at once, and the blank ranges the matchers ask about do not overlap.
    for (qsizetype index = start; index < end; ++index) {
        if (!mkIsWhiteSpace(m_text.at(index).unicode())) {
            return false;
        }
    }
    return true;
}

MkMarkdownInlineRange MkMarkdownInlineLineContext::underscoreRunAt(qsizetype index) const
{
    const qsizetype length = m_text.size();
    const QStringView text(m_text);
    while (m_underscoreRunsScanned <= index && m_underscoreRunsScanned < length) {
        const qsizetype searchEnd = std::min(length, index + 1);
        const qsizetype start =
            text.first(searchEnd).indexOf(QLatin1Char('_'), m_underscoreRunsScanned);
        if (start < 0) {
            m_underscoreRunsScanned = searchEnd;
            break;
        }
        qsizetype end = start + 1;
        while (end < length && text[end] == QLatin1Char('_')) {
            ++end;
        }
        m_underscoreRuns.append(MkMarkdownInlineRange(start, end));
        m_underscoreRunsScanned = end;
    }
    const auto found = firstRangeEndingAfter(m_underscoreRuns, index);
    if (found != m_underscoreRuns.cend() && found->start() <= index) {
        return *found;
    }
    return MkMarkdownInlineRange(index, index);
}

bool MkMarkdownInlineLineContext::isUnderscoreRunInsideWord(const MkMarkdownInlineRange &run) const
{
    return run.start() > 0 && run.end() < m_text.size()
        && isWordCharacter(m_text.at(run.start() - 1)) && isWordCharacter(m_text.at(run.end()));
}
