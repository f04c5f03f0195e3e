/*
 * Finds word and grapheme boundaries by running Qt's boundary finder over one line at a time. Each
 * offset query builds a LineSegmenter for that single call, keeps the offset inside the text and
 * asks for the segment around one code unit. The word queries then test segments with
 * mkIsWordCharacter and step over those that hold only spaces or punctuation. The segmenter reads
 * the caller's string in place, so the string must not change while a query runs.
 */
#include "editor/mk_editor/view_model/helpers/mk_text_boundaries.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Half-open range of code units in the whole text; the -1 defaults mean that the finder gave no
// boundary.
struct Segment
{
    qsizetype start = -1;
    qsizetype end = -1;

    bool isValid() const { return start >= 0 && end >= 0; }
};

// Runs the boundary finder over one line at a time, its "\n" included. No word segment or
// grapheme cluster crosses a line break (a CR LF pair stays inside its line), so the answers are
// those over the whole text, and a query in a 10 MB code block costs what it costs in its line.
class LineSegmenter
{
public:
    LineSegmenter(const QString &text, QTextBoundaryFinder::BoundaryType type)
        : m_text(text), m_type(type)
    {
    }

    // The segment holding the code unit at `position`, 0 <= position < length.
    Segment segmentAt(qsizetype position)
    {
        // The line is loaded again only when the position leaves it, so a walk over several
        // segments of one line reuses the same finder.
        if (!m_finder || position < m_lineStart || position >= m_lineEnd) {
            loadLineAt(position);
        }
        const qsizetype relative = position - m_lineStart;
        m_finder->setPosition(relative);
        qsizetype start = relative;
        // A position already on a boundary starts its own segment; searching back from there would
        // give the segment before it. In "ab cd" position 3 stays at 3, while position 4 goes back
        // to 3.
        if (!m_finder->isAtBoundary()) {
            start = m_finder->toPreviousBoundary();
        }
        m_finder->setPosition(relative);
        const qsizetype end = m_finder->toNextBoundary();
        if (start < 0 || end < 0) {
            return {};
        }
        return {m_lineStart + start, m_lineStart + end};
    }

private:
    void loadLineAt(qsizetype position)
    {
        // The search starts one before the position, so a "\n" belongs to the line it ends: in
        // "ab\ncd" position 2 loads [0, 3) and position 3 loads [3, 5). Position 0 is handled
        // apart because lastIndexOf takes -1 as the last character.
        m_lineStart = position > 0 ? m_text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1 : 0;
        const qsizetype lineBreak = m_text.indexOf(QLatin1Char('\n'), position);
        m_lineEnd = lineBreak < 0 ? m_text.size() : lineBreak + 1;
        // The finder reads the text in place; `m_text` outlives this segmenter.
        m_finder.emplace(m_type, m_text.constData() + m_lineStart, m_lineEnd - m_lineStart);
    }

    const QString &m_text;
    QTextBoundaryFinder::BoundaryType m_type;
    std::optional<QTextBoundaryFinder> m_finder;
    qsizetype m_lineStart = 0;
    qsizetype m_lineEnd = 0;
};

bool containsWordCharacter(const QString &text, Segment segment)
{
    for (qsizetype index = segment.start; index < segment.end; ++index) {
        char32_t character = text.at(index).unicode();
        // A character beyond U+FFFF is stored as two surrogates, and neither half has a letter or
        // number category. They are joined before the test, and the index skips the second half.
        if (QChar::isHighSurrogate(character) && index + 1 < segment.end
            && text.at(index + 1).isLowSurrogate()) {
            character = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
            ++index;
        }
        if (mkIsWordCharacter(character)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool mkIsWordCharacter(char32_t character)
{
    // Unicode classes the underscore as connector punctuation, so the category switch below would
    // reject it.
    if (character == U'_') {
        return true;
    }
    switch (QChar::category(character)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

std::optional<MkWordRange> wordRangeAtOffset(const QString &text, qsizetype offset)
{
    const qsizetype length = text.size();
    if (length == 0) {
        return std::nullopt;
    }
    const qsizetype clamped = std::clamp<qsizetype>(offset, 0, length);
    LineSegmenter segmenter(text, QTextBoundaryFinder::Word);
    // The segment at the offset is tried before the one that ends there. In "foo bar" offset 3
    // first meets the space, then finds [0, 3) through offset 2; offset 4 takes [4, 7) at once;
    // offset 7 is past the last character, so only offset 6 is asked.
    for (const qsizetype candidate : {clamped, clamped - 1}) {
        if (candidate < 0 || candidate >= length) {
            continue;
        }
        const Segment segment = segmenter.segmentAt(candidate);
        if (!segment.isValid() || segment.start >= segment.end || segment.end > length) {
            continue;
        }
        if (containsWordCharacter(text, segment)) {
            return MkWordRange{segment.start, segment.end};
        }
    }
    return std::nullopt;
}

qsizetype nextWordBoundary(const QString &text, qsizetype offset, qsizetype fallback)
{
    const qsizetype length = text.size();
    if (offset >= length) {
        return fallback;
    }
    LineSegmenter segmenter(text, QTextBoundaryFinder::Word);
    const Segment first = segmenter.segmentAt(std::max<qsizetype>(offset, 0));
    if (!first.isValid()) {
        return fallback;
    }
    qsizetype position = first.end;
    // Skips segments without a word character. In "foo, bar" from offset 1 the first segment ends
    // at 3, the comma and the space are passed, and the result is 5. Without a later word the loop
    // runs to the length.
    while (position < length) {
        const Segment segment = segmenter.segmentAt(position);
        // A segment that does not end after the position would make the loop spin, so it stops the
        // walk.
        if (!segment.isValid() || segment.end <= position || segment.end > length) {
            break;
        }
        if (containsWordCharacter(text, segment)) {
            break;
        }
        position = segment.end;
    }
    return position;
}

qsizetype previousWordBoundary(const QString &text, qsizetype offset, qsizetype whenAtStart)
{
    const qsizetype length = text.size();
    if (offset < 1 || length == 0) {
        return whenAtStart;
    }
    LineSegmenter segmenter(text, QTextBoundaryFinder::Word);
    // The walk begins with the code unit before the offset. In "foo, bar" offset 6 gives 5, the
    // start of the word it is in, while offset 5 passes the space and the comma and gives 0.
    qsizetype position = std::min(offset, length) - 1;
    while (position >= 0) {
        const Segment segment = segmenter.segmentAt(position);
        if (!segment.isValid() || segment.start > position) {
            break;
        }
        if (containsWordCharacter(text, segment)) {
            return segment.start;
        }
        position = segment.start - 1;
    }
    return whenAtStart;
}

qsizetype nextGraphemeBoundary(const QString &text, qsizetype offset)
{
    const qsizetype length = text.size();
    if (offset >= length) {
        return length;
    }
    LineSegmenter segmenter(text, QTextBoundaryFinder::Grapheme);
    // An offset inside a cluster also moves to its end: for "e" followed by U+0301, offsets 0 and
    // 1 both give 2.
    const Segment segment = segmenter.segmentAt(std::max<qsizetype>(offset, 0));
    return segment.isValid() ? std::min(segment.end, length) : length;
}

qsizetype previousGraphemeBoundary(const QString &text, qsizetype offset)
{
    if (offset <= 0 || text.isEmpty()) {
        return 0;
    }
    LineSegmenter segmenter(text, QTextBoundaryFinder::Grapheme);
    const Segment segment = segmenter.segmentAt(std::min(offset, text.size()) - 1);
    return segment.isValid() ? segment.start : 0;
}
