#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"

#include "editor/mk_editor/document/markdown/mk_markdown_inline_span_stream.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>

namespace {

const QChar kBackslash = QLatin1Char('\\');
const QChar kBacktick = QLatin1Char('`');
const QChar kDollar = QLatin1Char('$');
const QChar kUnderscore = QLatin1Char('_');
// Stands for an image, media item or formula in a block's plain text.
const QChar kObjectReplacement = QChar(0xFFFC);

// The emphasis markers, longest first within a family, in the order the reader tries them.
enum MarkerKind {
    kHighlight,
    kStrikethrough,
    kAsteriskBoldItalic,
    kAsteriskBold,
    kAsteriskItalic,
    kUnderscoreBoldItalic,
    kUnderscoreBold,
    kUnderscoreItalic,
    kMarkerKindCount,
};

const std::array<QLatin1StringView, kMarkerKindCount> kMarkers = {
    QLatin1StringView("=="),  QLatin1StringView("~~"), QLatin1StringView("***"),
    QLatin1StringView("**"),  QLatin1StringView("*"),  QLatin1StringView("___"),
    QLatin1StringView("__"),  QLatin1StringView("_"),
};

// The first range whose end lies after `index`, in a sorted list of disjoint ranges.
QList<MkMarkdownInlineRange>::const_iterator
firstRangeEndingAfter(const QList<MkMarkdownInlineRange> &ranges, qsizetype index)
{
    return std::upper_bound(
        ranges.cbegin(), ranges.cend(), index,
        [](qsizetype value, const MkMarkdownInlineRange &range) { return value < range.end(); });
}

// The position of the first range whose end lies after `index`, in a sorted list of disjoint
// ranges.
template <typename Range>
qsizetype firstEndingAfter(const QList<Range> &ranges, qsizetype index)
{
    return std::upper_bound(
               ranges.cbegin(), ranges.cend(), index,
               [](qsizetype value, const Range &range) { return value < range.end(); })
        - ranges.cbegin();
}

// Reads text[start, end) as Markdown: `plain` gets each stretch of literal text, `escape` the
// offset of each backslash that escapes the character after it (one outside the line's code and
// math spans).
template <typename PlainPiece, typename EscapedCharacter>
void forEachInlineEscape(const MkMarkdownInlineLineContext &line, qsizetype start, qsizetype end,
                         PlainPiece &&plain, EscapedCharacter &&escape)
{
    const QString &text = line.text();
    const QStringView upToEnd = QStringView(text).first(end);
    // The spans are found only once a backslash asks about them: most text holds none.
    const QList<MkMarkdownInlineRange> *ranges = nullptr;
    QList<MkMarkdownInlineRange>::const_iterator range;
    qsizetype plainStart = start;
    // Backslashes are rare: jump from one to the next instead of reading every character.
    for (qsizetype index = upToEnd.indexOf(kBackslash, start); index >= 0;
         index = upToEnd.indexOf(kBackslash, index + 1)) {
        if (index + 1 >= end || !mkIsEscapableMarkdownCharacter(text.at(index + 1))) {
            continue;
        }
        if (!ranges) {
            ranges = &line.protectedRangesThrough(end);
            range = firstRangeEndingAfter(*ranges, start);
        }
        while (range != ranges->cend() && range->end() <= index) {
            ++range;
        }
        if (range != ranges->cend() && range->start() <= index) {
            continue; // a backslash in a code or math span is text
        }
        plain(plainStart, index);
        escape(index);
        ++index;
        plainStart = index + 1;
    }
    plain(plainStart, end);
}

// A run's display text, Markdown and escape offsets while it is being put together; joined plain
// pieces are appended here, so a line of many one-character pieces still costs linear time.
class TextSourceBuilder
{
public:
    bool isEmpty() const { return !m_started; }

    // text[start, end) read as Markdown: a backslash before an escapable character escapes it
    // unless the backslash lies in a code or math span of the line.
    void appendMarkdownRange(const MkMarkdownInlineLineContext &line, qsizetype start,
                             qsizetype end)
    {
        m_started = true;
        const QString &text = line.text();
        forEachInlineEscape(
            line, start, end,
            [this, &text](qsizetype pieceStart, qsizetype pieceEnd) {
                appendPlain(text, pieceStart, pieceEnd);
            },
            [this, &text](qsizetype backslash) {
                writePending();
                if (m_escapeOffsets.isEmpty()) {
                    // The Markdown was the text so far; from here on it differs.
                    m_markdown = m_text;
                }
                m_escapeOffsets.append(m_text.size());
                m_text.append(text.at(backslash + 1));
                m_markdown.append(kBackslash);
                m_markdown.append(text.at(backslash + 1));
            });
    }

    MkInlineTextSource take()
    {
        if (m_text.isEmpty() && m_pendingSource) {
            // One stretch of the line: copied once, at its size.
            m_text = QString(m_pendingSource->constData() + m_pendingStart,
                             m_pendingEnd - m_pendingStart);
            m_pendingSource = nullptr;
        }
        writePending();
        // Without escapes the Markdown is the text: one string shared by both (headings are
        // read this way when a note opens). Either way no string keeps room to grow.
        m_text.squeeze();
        if (m_escapeOffsets.isEmpty()) {
            m_markdown = m_text;
        } else {
            m_markdown.squeeze();
        }
        MkInlineTextSource source(std::move(m_text), std::move(m_markdown),
                                  std::move(m_escapeOffsets));
        m_text.clear();
        m_markdown.clear();
        m_escapeOffsets.clear();
        m_started = false;
        return source;
    }

private:
    // Until the first escape the Markdown is the text, so only the text is written. Pieces that
    // follow each other in the line, as a plain run's usually do, are only noted until the run
    // is taken, so its text is allocated once instead of grown and squeezed.
    void appendPlain(const QString &text, qsizetype start, qsizetype end)
    {
        if (start >= end) {
            return;
        }
        if (m_text.isEmpty() && m_escapeOffsets.isEmpty()) {
            if (!m_pendingSource) {
                m_pendingSource = &text;
                m_pendingStart = start;
                m_pendingEnd = end;
                return;
            }
            if (m_pendingSource == &text && m_pendingEnd == start) {
                m_pendingEnd = end;
                return;
            }
        }
        writePending();
        m_text.append(text.constData() + start, end - start);
        if (!m_escapeOffsets.isEmpty()) {
            m_markdown.append(text.constData() + start, end - start);
        }
    }

    // The noted stretch written out, before anything else is appended.
    void writePending()
    {
        if (!m_pendingSource) {
            return;
        }
        m_text.append(m_pendingSource->constData() + m_pendingStart,
                      m_pendingEnd - m_pendingStart);
        m_pendingSource = nullptr;
    }

    const QString *m_pendingSource = nullptr;
    qsizetype m_pendingStart = 0;
    qsizetype m_pendingEnd = 0;
    bool m_started = false;
    QString m_text;
    QString m_markdown;
    QList<qsizetype> m_escapeOffsets;
};

MkInlineTextSource textSourceForMarkdownRange(const MkMarkdownInlineLineContext &line,
                                              qsizetype start, qsizetype end)
{
    TextSourceBuilder builder;
    builder.appendMarkdownRange(line, start, end);
    return builder.take();
}

std::optional<double> readImageDimension(const QString &value)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    const QString trimmed = mkTrim(value);
    if (!number.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double parsed = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(parsed) || parsed <= 0) {
        return std::nullopt;
    }
    return parsed;
}

// An image source with its "width=" and "height=" fragment parameters taken out.
struct ParsedImageSource
{
    QString source;
    std::optional<double> width;
    std::optional<double> height;
};

// The size one parameter of an image source's fragment sets: "width=" or "height=" and a
// positive number.
struct ImageSizeParameter
{
    bool isWidth = false;
    double value = 0;
};

std::optional<ImageSizeParameter> imageSizeParameter(QStringView parameter)
{
    const qsizetype equals = parameter.indexOf(QLatin1Char('='));
    if (equals <= 0) {
        return std::nullopt;
    }
    const QStringView key = parameter.left(equals);
    const bool isWidth = key == QLatin1String("width");
    if (!isWidth && key != QLatin1String("height")) {
        return std::nullopt;
    }
    const std::optional<double> value = readImageDimension(parameter.mid(equals + 1).toString());
    if (!value) {
        return std::nullopt;
    }
    return ImageSizeParameter{isWidth, *value};
}

ParsedImageSource parseImageSourceWithDimensions(const QString &raw)
{
    const qsizetype hash = raw.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        return {raw, std::nullopt, std::nullopt};
    }
    ParsedImageSource parsed{raw.left(hash), std::nullopt, std::nullopt};
    QStringList kept;
    const QStringList parameters = raw.mid(hash + 1).split(QLatin1Char('&'));
    for (const QString &parameter : parameters) {
        if (const std::optional<ImageSizeParameter> size = imageSizeParameter(parameter)) {
            (size->isWidth ? parsed.width : parsed.height) = size->value;
            continue;
        }
        kept.append(parameter);
    }
    if (!kept.isEmpty()) {
        parsed.source += QLatin1Char('#') + kept.join(QLatin1Char('&'));
    }
    return parsed;
}

// The image at `offset` ("![alt](source)"), found through `brackets`: a line context, or a scan
// that answers the same two questions, the "]" that closes a "[" and the ")" that ends a link
// destination.
template <typename BracketMatcher>
std::optional<MkInlineImageExtent> inlineImageExtentAt(QStringView text, qsizetype offset,
                                                       const BracketMatcher &brackets)
{
    const qsizetype length = text.size();
    if (offset < 0 || offset + 1 >= length || text[offset] != QLatin1Char('!')
        || text[offset + 1] != QLatin1Char('[')) {
        return std::nullopt;
    }
    const qsizetype altEnd = brackets.matchingSquareBracketEnd(offset + 1);
    if (altEnd < 0 || altEnd + 1 >= length || text[altEnd + 1] != QLatin1Char('(')) {
        return std::nullopt;
    }
    const qsizetype sourceStart = altEnd + 2;
    const qsizetype sourceEnd = brackets.linkDestinationEnd(sourceStart);
    if (sourceEnd <= sourceStart) {
        return std::nullopt;
    }
    return MkInlineImageExtent{offset, sourceEnd + 1, sourceStart, sourceEnd};
}

// The next "![" at or after `from`, or -1: a search for the rare "!" that runs vectorised.
qsizetype indexOfImageMark(QStringView line, qsizetype from)
{
    for (qsizetype mark = line.indexOf(QLatin1Char('!'), from); mark >= 0;
         mark = line.indexOf(QLatin1Char('!'), mark + 1)) {
        if (mark + 1 < line.size() && line[mark + 1] == QLatin1Char('[')) {
            return mark;
        }
    }
    return -1;
}

// Answers a line context's bracket questions for the images of a line tried in order, reading
// the line only as far as they reach, without the context's tables of one entry per character.
// Whether the "[" of an image is a bracket at all depends on everything before it (code and math
// spans are skipped, a backslash takes the next character with it): one walk that only moves
// forward tells, and finds the spans only as far as it goes. The "]" and ")" are then scanned
// for from where the label and the destination start. Scans that end in no image can cover the
// same text again; once they have read about twice the line, the rest of the line goes through a
// line context, whose tables are linear.
class InlineImageScan
{
public:
    explicit InlineImageScan(QStringView line)
        : m_line(line), m_ranges(line), m_scanBudget(2 * line.size() + 64)
    {
    }

    std::optional<MkInlineImageExtent> imageAt(qsizetype offset)
    {
        if (m_scanned > m_scanBudget) {
            if (!m_context) {
                m_context.emplace(QString::fromRawData(
                    reinterpret_cast<const QChar *>(m_line.utf16()), m_line.size()));
            }
            return inlineImageExtentAt(m_line, offset, *m_context);
        }
        if (offset + 1 >= m_line.size() || !walkReadsCharacterAt(offset + 1)) {
            return std::nullopt; // escaped or inside a span: the "[" opens nothing
        }
        return inlineImageExtentAt(m_line, offset, *this);
    }

    // The "]" that closes the "[" at `open`, which the walk has just read.
    qsizetype matchingSquareBracketEnd(qsizetype open) const
    {
        const qsizetype length = m_line.size();
        MkInlineProtectedRangeStream ranges = m_ranges;
        // Spans are looked for a window ahead at a time: up to `freeUntil` none starts.
        constexpr qsizetype kWindow = 64;
        qsizetype freeUntil = open + 1;
        qsizetype depth = 0;
        qsizetype index = open + 1;
        while (index < length) {
            ++m_scanned;
            if (index >= freeUntil) {
                const std::optional<MkMarkdownInlineRange> range =
                    ranges.firstEndingAfter(index, index + kWindow);
                if (range && range->start() <= index) {
                    index = range->end();
                    continue;
                }
                freeUntil = range ? range->start() : index + kWindow + 1;
            }
            const QChar character = m_line[index];
            if (character == kBackslash) {
                index += 2;
                continue;
            }
            if (character == QLatin1Char('[')) {
                ++depth;
            } else if (character == QLatin1Char(']')) {
                if (depth == 0) {
                    return index;
                }
                --depth;
            }
            ++index;
        }
        return -1;
    }

    // The ")" that ends a link destination starting at `start`: nested parentheses pair, a
    // backslash takes the next character with it, spans do not count.
    qsizetype linkDestinationEnd(qsizetype start) const
    {
        const qsizetype length = m_line.size();
        qsizetype depth = 0;
        qsizetype index = start;
        while (index < length) {
            ++m_scanned;
            const QChar character = m_line[index];
            if (character == kBackslash) {
                index += 2;
                continue;
            }
            if (character == QLatin1Char(')')) {
                if (depth == 0) {
                    return index;
                }
                --depth;
            } else if (character == QLatin1Char('(')) {
                ++depth;
            }
            ++index;
        }
        return -1;
    }

private:
    // Moves the walk on to `target` or just past it; true when it reads the character there.
    bool walkReadsCharacterAt(qsizetype target)
    {
        while (true) {
            const std::optional<MkMarkdownInlineRange> range =
                m_ranges.firstEndingAfter(m_walk, target);
            if (range && range->start() <= m_walk) {
                m_walk = range->end();
                continue;
            }
            if (m_walk >= target) {
                return m_walk == target;
            }
            // Up to the next span or backslash every character is read on its own.
            const qsizetype stop = range ? range->start() : target;
            const qsizetype backslash = backslashBefore(m_walk, stop);
            m_walk = backslash >= 0 ? backslash + 2 : stop;
        }
    }

    // The first backslash in [from, end), or -1; `from` only grows.
    qsizetype backslashBefore(qsizetype from, qsizetype end)
    {
        if (m_knownBackslash >= from) {
            return m_knownBackslash < end ? m_knownBackslash : -1;
        }
        const qsizetype searchFrom = std::max(from, m_backslashFreeUntil);
        if (searchFrom >= end) {
            return -1;
        }
        const qsizetype found = m_line.first(end).indexOf(kBackslash, searchFrom);
        if (found < 0) {
            m_backslashFreeUntil = end;
            return -1;
        }
        m_knownBackslash = found;
        return found;
    }

    QStringView m_line;
    MkInlineProtectedRangeStream m_ranges;
    qsizetype m_walk = 0;
    // A backslash found ahead of the walk, and how far the line is known to hold none.
    qsizetype m_knownBackslash = -1;
    qsizetype m_backslashFreeUntil = 0;
    const qsizetype m_scanBudget;
    mutable qsizetype m_scanned = 0;
    std::optional<MkMarkdownInlineLineContext> m_context;
};

// Where the parts of an inline link "[label](destination)" or reference link
// "[label][identifier]" at an offset lie: the label ends at `labelEnd` (its "]"), the target is
// [targetStart, targetEnd), and the link ends after the character at `targetEnd`.
struct InlineLinkExtent
{
    qsizetype labelEnd = 0;
    qsizetype targetStart = 0;
    qsizetype targetEnd = 0;

    qsizetype end() const { return targetEnd + 1; }
    bool hasLabel(qsizetype offset) const { return labelEnd > offset + 1; }
    bool hasTarget() const { return targetEnd > targetStart; }
};

// The "]" that closes a link label opening at `offset`, when `after` follows it; -1 otherwise.
qsizetype linkLabelEndAt(const MkMarkdownInlineLineContext &line, qsizetype offset, QChar after)
{
    const QString &text = line.text();
    const qsizetype length = text.size();
    if (offset < 0 || offset >= length || text.at(offset) != QLatin1Char('[')) {
        return -1;
    }
    if (offset > 0 && text.at(offset - 1) == QLatin1Char('!')) {
        return -1;
    }
    const qsizetype labelEnd = line.matchingSquareBracketEnd(offset);
    if (labelEnd < 0 || labelEnd + 1 >= length || text.at(labelEnd + 1) != after) {
        return -1;
    }
    return labelEnd;
}

std::optional<InlineLinkExtent> inlineLinkExtentAt(const MkMarkdownInlineLineContext &line,
                                                   qsizetype offset)
{
    const qsizetype labelEnd = linkLabelEndAt(line, offset, QLatin1Char('('));
    if (labelEnd < 0) {
        return std::nullopt;
    }
    const qsizetype destinationStart = labelEnd + 2;
    const qsizetype destinationEnd = line.linkDestinationEnd(destinationStart);
    if (destinationEnd < destinationStart) {
        return std::nullopt;
    }
    return InlineLinkExtent{labelEnd, destinationStart, destinationEnd};
}

std::optional<InlineLinkExtent>
inlineReferenceLinkExtentAt(const MkMarkdownInlineLineContext &line, qsizetype offset)
{
    if (MkMarkdownInlineCodec::isMarkdownCharacterEscaped(line.text(), offset)) {
        return std::nullopt;
    }
    const qsizetype labelEnd = linkLabelEndAt(line, offset, QLatin1Char('['));
    if (labelEnd < 0) {
        return std::nullopt;
    }
    const qsizetype identifierStart = labelEnd + 2;
    const qsizetype identifierEnd = line.referenceIdentifierEnd(identifierStart);
    if (identifierEnd < 0 || line.isBlankRange(identifierStart, identifierEnd)) {
        return std::nullopt;
    }
    return InlineLinkExtent{labelEnd, identifierStart, identifierEnd};
}

std::optional<MarkerKind> formatMarkerAt(const MkMarkdownInlineLineContext &line, qsizetype index)
{
    const QString &text = line.text();
    // Only the first character of the markers tried tells them apart from words; the markers
    // of one character are tried longest first.
    const qsizetype length = text.size();
    const auto repeats = [&](char16_t marker, qsizetype count) {
        qsizetype end = index;
        while (end < length && end - index < count && text.at(end) == QChar(marker)) {
            ++end;
        }
        return end - index;
    };
    switch (text.at(index).unicode()) {
    case u'=':
        return repeats(u'=', 2) == 2 ? std::optional(kHighlight) : std::nullopt;
    case u'~':
        return repeats(u'~', 2) == 2 ? std::optional(kStrikethrough) : std::nullopt;
    case u'*':
        switch (repeats(u'*', 3)) {
        case 3:
            return kAsteriskBoldItalic;
        case 2:
            return kAsteriskBold;
        default:
            return kAsteriskItalic;
        }
    case u'_':
        break;
    default:
        return std::nullopt;
    }
    const MkMarkdownInlineRange run = line.underscoreRunAt(index);
    if (line.isUnderscoreRunInsideWord(run)) {
        return std::nullopt;
    }
    switch (std::min<qsizetype>(run.end() - index, 3)) {
    case 3:
        return kUnderscoreBoldItalic;
    case 2:
        return kUnderscoreBold;
    default:
        return kUnderscoreItalic;
    }
}

// Finds closing emphasis markers for one walk over a line. Whether an occurrence of a marker can
// close depends only on where it stands, so the first closer at or after an offset holds for every
// offset up to it: each marker keeps its last answer and a forward-moving walk never searches a
// stretch twice.
class EmphasisCloserSearch
{
public:
    explicit EmphasisCloserSearch(const MkMarkdownInlineLineContext &line) : m_line(line) {}

    qsizetype find(MarkerKind kind, qsizetype from)
    {
        Answer &answer = m_answers[kind];
        if (answer.from >= 0 && from >= answer.from
            && (answer.closer < 0 || from <= answer.closer)) {
            return answer.closer;
        }
        answer.from = from;
        answer.closer = search(kind, from);
        return answer.closer;
    }

private:
    struct Answer
    {
        qsizetype from = -1;
        qsizetype closer = -1;
    };

    qsizetype search(MarkerKind kind, qsizetype from) const
    {
        const QString &text = m_line.text();
        const QLatin1StringView marker = kMarkers[kind];
        qsizetype hit = text.indexOf(marker, from);
        while (hit >= 0) {
            if (const qsizetype protectedEnd = m_line.protectedRangeEndAt(hit); protectedEnd >= 0) {
                hit = text.indexOf(marker, protectedEnd);
                continue;
            }
            if (mkFollowsOddBackslashes(text, hit)) {
                hit = text.indexOf(marker, hit + 1);
                continue;
            }
            if (marker.front() == QLatin1Char('_')) {
                const MkMarkdownInlineRange run = m_line.underscoreRunAt(hit);
                if (m_line.isUnderscoreRunInsideWord(run)) {
                    hit = text.indexOf(marker, run.end());
                    continue;
                }
            }
            return hit;
        }
        return -1;
    }

    const MkMarkdownInlineLineContext &m_line;
    std::array<Answer, kMarkerKindCount> m_answers;
};

bool isParagraphInlineSpecialAt(const MkMarkdownInlineLineContext &line, qsizetype index)
{
    const QString &text = line.text();
    const QChar character = text.at(index);
    const auto nextIs = [&](char16_t expected) {
        return index + 1 < text.size() && text.at(index + 1) == QChar(expected);
    };
    switch (character.unicode()) {
    case u'[':
    case u'$':
    case u'*':
    case u'`':
    case u'\\':
        return true;
    case u'!':
        return nextIs(u'[');
    case u'~':
        return nextIs(u'~');
    case u'=':
        return nextIs(u'=');
    case u'_':
        return !line.isUnderscoreRunInsideWord(line.underscoreRunAt(index));
    default:
        return false;
    }
}

qsizetype nextParagraphInlineSpecialOffset(const MkMarkdownInlineLineContext &line, qsizetype from)
{
    // Most characters of a line are words: they are passed over eight at a time to the next
    // character that can start inline syntax (some only with the character after them).
    const auto *characters = QStringView(line.text()).utf16();
    const qsizetype length = line.length();
    for (qsizetype index = from; index < length; ++index) {
        index = mkIndexOfAnyUnit<u'[', u'$', u'*', u'`', u'\\', u'!', u'~', u'=', u'_'>(
            characters, index, length);
        if (index < length && isParagraphInlineSpecialAt(line, index)) {
            return index;
        }
    }
    return -1;
}

// The text with each backslash doubled and each `marker` escaped, outside the code and math spans
// of the text: a span's characters are literal, so an escape written into one would stay in the
// text when it is read again.
QString escapeStyledText(const QString &text, QLatin1StringView marker)
{
    const MkMarkdownInlineLineContext line(text);
    QString escaped;
    escaped.reserve(text.size() + 8);
    qsizetype index = 0;
    const qsizetype length = text.size();
    while (index < length) {
        if (const qsizetype protectedEnd = line.protectedRangeEndAt(index); protectedEnd >= 0) {
            escaped.append(QStringView(text).mid(index, protectedEnd - index));
            index = protectedEnd;
            continue;
        }
        if (text.at(index) == kBackslash) {
            escaped.append(QLatin1String("\\\\"));
            ++index;
            continue;
        }
        if (QStringView(text).mid(index).startsWith(marker)) {
            for (const QChar character : marker) {
                escaped.append(kBackslash);
                escaped.append(character);
            }
            index += marker.size();
            continue;
        }
        escaped.append(text.at(index));
        ++index;
    }
    return escaped;
}

// A marker character at either end of a run's text would be read as part of the marker (a
// longer opener, or an earlier closer), so it is escaped.
QString escapeMarkerCharacterAtEdges(QString text, QChar markerCharacter)
{
    if (!text.isEmpty() && text.back() == markerCharacter
        && !mkFollowsOddBackslashes(text, text.size() - 1)) {
        text.insert(text.size() - 1, kBackslash);
    }
    if (!text.isEmpty() && text.front() == markerCharacter) {
        text.prepend(kBackslash);
    }
    return text;
}

QString inlineChildMarkdown(const MkNode &child)
{
    switch (child.nodeKind()) {
    case MkNodeKind::InlineReferenceLink: {
        const auto &reference = static_cast<const MkInlineReferenceLinkNode &>(child);
        return QLatin1Char('[') + reference.textSource().markdown() + QLatin1String("][")
            + reference.referenceIdentifier() + QLatin1Char(']');
    }
    case MkNodeKind::InlineLink: {
        const auto &link = static_cast<const MkInlineLinkNode &>(child);
        return QLatin1Char('[') + link.textSource().markdown() + QLatin1String("](") + link.url()
            + QLatin1Char(')');
    }
    case MkNodeKind::InlineText: {
        const auto &run = static_cast<const MkInlineTextNode &>(child);
        if (run.hasEscapes()) {
            const QString marker = run.markdownMarker();
            return marker + run.textSource().markdown() + marker;
        }
        return MkMarkdownInlineCodec::wrapFormattedText(
            run.text(), run.isBold(), run.isItalic(), run.isCode(), run.emphasisMarkerFamily(),
            run.isStrikethrough(), run.isHighlight());
    }
    case MkNodeKind::InlineImage:
    case MkNodeKind::InlineMedia:
        return child.markdownText();
    case MkNodeKind::InlineMath:
        return kDollar + static_cast<const MkInlineMathNode &>(child).tex() + kDollar;
    default: // block kinds never stand among inline children
        break;
    }
    return {};
}

bool isPlainRun(const MkNode &node)
{
    if (node.nodeKind() != MkNodeKind::InlineText) {
        return false;
    }
    const auto &run = static_cast<const MkInlineTextNode &>(node);
    return !run.isBold() && !run.isItalic() && !run.isCode() && !run.isStrikethrough()
        && !run.isHighlight();
}

// What a list of inline nodes means, with neighbouring plain runs joined as the reader joins
// them: two lists with the same key read as the same runs.
QString inlineRunsKey(const QList<MkNode::Ptr> &nodes)
{
    QString key;
    bool lastWasPlain = false;
    for (const auto &node : nodes) {
        const bool plain = isPlainRun(*node);
        if (plain) {
            if (!lastWasPlain) {
                key += QLatin1String("\x1Fplain\x1E");
            }
            key += static_cast<const MkInlineTextNode &>(*node).text();
            lastWasPlain = true;
            continue;
        }
        lastWasPlain = false;
        // Media count as images: a normalised media node reads back as the image it was.
        key += QLatin1Char('\x1F');
        const MkNodeKind kind = node->nodeKind();
        if (isMkInlineTextKind(kind)) {
            const auto &run = static_cast<const MkInlineTextNode &>(*node);
            key += kind == MkNodeKind::InlineLink          ? QLatin1String("link")
                : kind == MkNodeKind::InlineReferenceLink ? QLatin1String("reference")
                                                           : QLatin1String("run");
            key += QLatin1Char('\x1E');
            key += QString::number(int(run.isBold())) + QString::number(int(run.isItalic()))
                + QString::number(int(run.isCode())) + QString::number(int(run.isStrikethrough()))
                + QString::number(int(run.isHighlight()))
                + QString::number(int(run.emphasisMarkerFamily())) + run.storedText()
                + QLatin1Char('\x1E');
            if (kind == MkNodeKind::InlineLink) {
                const auto &link = static_cast<const MkInlineLinkNode &>(run);
                key += link.url() + QString::number(int(link.isComplete()));
            } else if (kind == MkNodeKind::InlineReferenceLink) {
                key += static_cast<const MkInlineReferenceLinkNode &>(run).referenceIdentifier();
            }
        } else {
            key += kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
                ? QLatin1String("image")
                : kind == MkNodeKind::InlineMath ? QLatin1String("math")
                                                 : QLatin1String("other");
            key += QLatin1Char('\x1E') + node->markdownText();
        }
    }
    return key;
}

// A plain run's text with every character that could start inline syntax escaped.
QString escapeInlineSyntax(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar character : text) {
        switch (character.unicode()) {
        case u'\\':
        case u'*':
        case u'_':
        case u'~':
        case u'=':
        case u'[':
        case u'!':
        case u'`':
        case u'$':
            escaped.append(kBackslash);
            break;
        default:
            break;
        }
        escaped.append(character);
    }
    return escaped;
}

// One walk over a line, handing each inline construct it reads to `Sink`: the node sink makes
// the line's inline nodes, the text sink only appends the text those nodes would show.
template <typename Sink>
class InlineLineWalk
{
public:
    InlineLineWalk(const MkMarkdownInlineLineContext &line, Sink &sink)
        : m_line(line), m_text(line.text()), m_sink(sink), m_closers(line)
    {
    }

    // From `from`, which must be 0 or an offset this walk stopped at, to the first offset at
    // or after `until` where a construct has just been read and no plain text is pending. Each
    // step of the walk depends only on its offset and the line, so a walk resumed there goes on
    // as the whole walk would. Answers where it stopped.
    qsizetype walk(qsizetype from = 0, qsizetype until = std::numeric_limits<qsizetype>::max())
    {
        const qsizetype length = m_text.size();
        // The line's lists are found as far as the walk reaches and grow as it goes on, so
        // they are kept by position; a window starts at the first entry it can meet.
        const auto &bareLinks = m_line.bareLinkRangesThrough(from);
        const auto &mathRanges = m_line.mathRangesThrough(from);
        const auto &codeRanges = m_line.codeRangesThrough(from);
        qsizetype bareLink = firstEndingAfter(bareLinks, from);
        qsizetype math = firstEndingAfter(mathRanges, from);
        qsizetype code = firstEndingAfter(codeRanges, from);
        qsizetype index = from;
        while (index < length) {
            if (index >= until && index > from && !m_sink.hasPendingPlain()) {
                return index;
            }
            const QChar character = m_text.at(index);
            if (character == kBackslash && index + 1 < length
                && mkIsEscapableMarkdownCharacter(m_text.at(index + 1))
                && !m_line.isProtected(index)) {
                m_sink.plain(index, index + 2);
                index += 2;
                continue;
            }
            m_line.bareLinkRangesThrough(index);
            while (bareLink < bareLinks.size() && bareLinks.at(bareLink).end() <= index) {
                ++bareLink;
            }
            if (bareLink < bareLinks.size() && bareLinks.at(bareLink).start() <= index) {
                const qsizetype linkEnd = bareLinks.at(bareLink).end();
                m_sink.plain(index, linkEnd);
                index = linkEnd;
                continue;
            }
            if (character == QLatin1Char('!')) {
                if (const std::optional<qsizetype> end = m_sink.imageAt(index)) {
                    index = *end;
                    continue;
                }
            }
            if (character == QLatin1Char('[')) {
                if (const std::optional<qsizetype> end = m_sink.linkAt(index)) {
                    index = *end;
                    continue;
                }
                if (const std::optional<qsizetype> end = m_sink.referenceLinkAt(index)) {
                    index = *end;
                    continue;
                }
            }
            m_line.mathRangesThrough(index);
            while (math < mathRanges.size() && mathRanges.at(math).start() < index) {
                ++math;
            }
            if (math < mathRanges.size() && mathRanges.at(math).start() == index) {
                const qsizetype mathEnd = mathRanges.at(math).end();
                m_sink.math(index, mathEnd);
                index = mathEnd;
                continue;
            }
            m_line.codeRangesThrough(index);
            while (code < codeRanges.size() && codeRanges.at(code).start() < index) {
                ++code;
            }
            if (code < codeRanges.size() && codeRanges.at(code).start() == index) {
                const qsizetype codeEnd = codeRanges.at(code).end();
                m_sink.code(index, codeEnd);
                index = codeEnd;
                continue;
            }
            if (const auto kind = formatMarkerAt(m_line, index)) {
                const qsizetype markerLength = kMarkers[*kind].size();
                const qsizetype closer = m_closers.find(*kind, index + markerLength);
                if (closer > index + markerLength) {
                    m_sink.styled(*kind, index + markerLength, closer);
                    index = closer + markerLength;
                    continue;
                }
            }
            const qsizetype next = nextParagraphInlineSpecialOffset(m_line, index + 1);
            const qsizetype end = next < 0 ? length : next;
            m_sink.plain(index, end);
            index = end;
        }
        m_sink.finish(from == 0);
        return length;
    }

private:
    const MkMarkdownInlineLineContext &m_line;
    const QString &m_text;
    Sink &m_sink;
    EmphasisCloserSearch m_closers;
};

// Makes the inline nodes of what the walk reads.
class InlineNodeSink
{
public:
    InlineNodeSink(const MkMarkdownInlineLineContext &line, const MkContents &contents)
        : m_line(line), m_text(line.text()), m_contents(contents)
    {
    }

    QList<MkNode::Ptr> takeNodes() { return std::move(m_nodes); }

    bool hasPendingPlain() const { return !m_plain.isEmpty(); }

    void plain(qsizetype start, qsizetype end) { m_plain.appendMarkdownRange(m_line, start, end); }

    // The end of the image, link or reference link at `index` after its node is appended; none
    // when none starts there.
    std::optional<qsizetype> imageAt(qsizetype index)
    {
        const auto image = MkMarkdownInlineCodec::matchInlineImageMarkdown(m_line, index);
        if (!image) {
            return std::nullopt;
        }
        appendNode(imageNode(*image));
        return image->end;
    }

    std::optional<qsizetype> linkAt(qsizetype index)
    {
        const auto link = MkMarkdownInlineCodec::matchInlineLinkMarkdown(m_line, index);
        if (!link) {
            return std::nullopt;
        }
        appendLink(*link);
        return link->end;
    }

    std::optional<qsizetype> referenceLinkAt(qsizetype index)
    {
        const auto reference = MkMarkdownInlineCodec::matchInlineReferenceLinkMarkdown(m_line, index);
        if (!reference) {
            return std::nullopt;
        }
        appendReferenceLink(*reference);
        return reference->end;
    }

    // [start, end) spans the dollars.
    void math(qsizetype start, qsizetype end)
    {
        appendNode(
            std::make_shared<MkInlineMathNode>(createNodeId(), m_text.mid(start + 1, end - start - 2)));
    }

    // [start, end) spans the backticks.
    void code(qsizetype start, qsizetype end)
    {
        appendNode(std::make_shared<MkInlineTextNode>(
            createNodeId(), m_text.mid(start + 1, end - start - 2),
            MkInlineTextNode::Options{.isCode = true, .nodeContent = m_contents.text()}));
    }

    // [start, end) lies between the markers.
    void styled(MarkerKind kind, qsizetype start, qsizetype end)
    {
        appendNode(styledRun(kind, start, end));
    }

    // A walk from the line's start that read nothing still gives one empty plain run.
    void finish(bool fromLineStart)
    {
        if (fromLineStart && m_nodes.isEmpty() && m_plain.isEmpty()) {
            m_plain.appendMarkdownRange(m_line, 0, 0);
        }
        flushPlain();
    }

private:
    void appendLink(const MkParsedInlineLinkMarkdown &link)
    {
        appendNode(std::make_shared<MkInlineLinkNode>(
            createNodeId(), link.label, link.destination,
            !link.label.isEmpty() && !link.destination.isEmpty(),
            MkInlineTextNode::Options{.nodeContent = m_contents.text(),
                                      .textSource = link.labelSource}));
    }

    void appendReferenceLink(const MkParsedInlineReferenceLinkMarkdown &reference)
    {
        appendNode(std::make_shared<MkInlineReferenceLinkNode>(
            createNodeId(), reference.label, reference.identifier,
            MkInlineTextNode::Options{.nodeContent = m_contents.text(),
                                      .textSource = reference.labelSource}));
    }

    void flushPlain()
    {
        if (m_plain.isEmpty()) {
            return;
        }
        MkInlineTextSource source = m_plain.take();
        const QString text = source.text();
        m_nodes.append(std::make_shared<MkInlineTextNode>(
            createNodeId(), text,
            MkInlineTextNode::Options{.nodeContent = m_contents.text(),
                                      .textSource = std::move(source)}));
    }

    void appendNode(MkNode::Ptr node)
    {
        flushPlain();
        m_nodes.append(std::move(node));
    }

    MkNode::Ptr imageNode(const MkParsedInlineImageMarkdown &image) const
    {
        if (const auto kind = mediaKindForSource(image.source)) {
            return std::make_shared<MkInlineMediaNode>(createNodeId(), image.source, image.alt,
                                                       image.width, image.height, *kind);
        }
        return std::make_shared<MkInlineImageNode>(createNodeId(), image.source, image.alt,
                                                   image.width, image.height);
    }

    MkNode::Ptr styledRun(MarkerKind kind, qsizetype start, qsizetype end) const
    {
        const QLatin1StringView marker = kMarkers[kind];
        const bool isEmphasis = kind != kHighlight && kind != kStrikethrough;
        MkInlineTextSource source = textSourceForMarkdownRange(m_line, start, end);
        const QString text = source.text();
        return std::make_shared<MkInlineTextNode>(
            createNodeId(), text,
            MkInlineTextNode::Options{
                .emphasisMarkerFamily = marker.front() == QLatin1Char('_')
                    ? MkInlineEmphasisMarkerFamily::underscore
                    : MkInlineEmphasisMarkerFamily::asterisk,
                .isBold = isEmphasis && marker.size() >= 2,
                .isHighlight = kind == kHighlight,
                .isItalic = isEmphasis && marker.size() != 2,
                .isStrikethrough = kind == kStrikethrough,
                .nodeContent = m_contents.text(),
                .textSource = std::move(source)});
    }

    const MkMarkdownInlineLineContext &m_line;
    const QString &m_text;
    const MkContents &m_contents;
    TextSourceBuilder m_plain;
    QList<MkNode::Ptr> m_nodes;
};

// Appends the text the node sink's nodes would show (see appendPlainText) without making them.
class InlineTextSink
{
public:
    InlineTextSink(const MkMarkdownInlineLineContext &line, QString &text)
        : m_line(line), m_source(line.text()), m_text(text)
    {
    }

    // Plain text is appended as it is read; no window of this walk is ever cut short.
    bool hasPendingPlain() const { return false; }

    void plain(qsizetype start, qsizetype end) { appendReadText(start, end); }

    // Only where an image or link ends is found: its text is U+FFFC, or read from the line in
    // place, with no alt text, source, label or destination copied out.
    std::optional<qsizetype> imageAt(qsizetype index)
    {
        const std::optional<MkInlineImageExtent> image =
            inlineImageExtentAt(QStringView(m_source), index, m_line);
        if (!image) {
            return std::nullopt;
        }
        m_text += kObjectReplacement;
        return image->end;
    }

    // A complete link shows its label, an incomplete one its Markdown.
    std::optional<qsizetype> linkAt(qsizetype index)
    {
        const std::optional<InlineLinkExtent> link = inlineLinkExtentAt(m_line, index);
        if (!link) {
            return std::nullopt;
        }
        appendLabelOrMarkdown(index, *link, link->hasLabel(index) && link->hasTarget());
        return link->end();
    }

    std::optional<qsizetype> referenceLinkAt(qsizetype index)
    {
        const std::optional<InlineLinkExtent> reference = inlineReferenceLinkExtentAt(m_line, index);
        if (!reference) {
            return std::nullopt;
        }
        appendLabelOrMarkdown(index, *reference, reference->hasLabel(index));
        return reference->end();
    }

    void math(qsizetype, qsizetype) { m_text += kObjectReplacement; }

    void code(qsizetype start, qsizetype end)
    {
        m_text.append(m_source.constData() + start + 1, end - start - 2);
    }

    void styled(MarkerKind, qsizetype start, qsizetype end) { appendReadText(start, end); }

    void finish(bool) {}

private:
    // The label's text, or else the link's Markdown as it stands: the label's Markdown is the
    // line's characters, escapes and all.
    void appendLabelOrMarkdown(qsizetype start, const InlineLinkExtent &link, bool showsLabel)
    {
        if (showsLabel) {
            appendReadText(start + 1, link.labelEnd);
            return;
        }
        m_text.append(m_source.constData() + start, link.end() - start);
    }

    // text[start, end) with its escaping backslashes dropped.
    void appendReadText(qsizetype start, qsizetype end)
    {
        if (!holdsBackslash(start, end)) {
            if (start < end) {
                m_text.append(m_source.constData() + start, end - start);
            }
            return;
        }
        forEachInlineEscape(
            m_line, start, end,
            [this](qsizetype pieceStart, qsizetype pieceEnd) {
                if (pieceStart < pieceEnd) {
                    m_text.append(m_source.constData() + pieceStart, pieceEnd - pieceStart);
                }
            },
            [this](qsizetype backslash) { m_text += m_source.at(backslash + 1); });
    }

    // Whether text[start, end) holds a backslash. The walk reads forward, so the next backslash
    // found is kept until the reads pass it: a line without one is searched once.
    bool holdsBackslash(qsizetype start, qsizetype end)
    {
        if (start < m_backslashSearchedFrom || (m_nextBackslash >= 0 && m_nextBackslash < start)) {
            m_nextBackslash = QStringView(m_source).indexOf(kBackslash, start);
            m_backslashSearchedFrom = start;
        }
        return m_nextBackslash >= 0 && m_nextBackslash < end;
    }

    const MkMarkdownInlineLineContext &m_line;
    const QString &m_source;
    QString &m_text;
    // The first backslash at or after m_backslashSearchedFrom, or -1.
    qsizetype m_nextBackslash = -1;
    qsizetype m_backslashSearchedFrom = std::numeric_limits<qsizetype>::max();
};

void appendPlainText(QString &text, const QList<MkNode::Ptr> &children)
{
    for (const auto &child : children) {
        // Links and reference links answer their Markdown as text while they have no label view.
        const MkNodeKind kind = child->nodeKind();
        if (isMkInlineTextKind(kind)) {
            text += static_cast<const MkInlineTextNode &>(*child).text();
        } else if (isMkInlineObjectKind(kind)) {
            text += kObjectReplacement;
        }
    }
}

} // namespace

QList<MkNode::Ptr> MkMarkdownInlineCodec::parseParagraphInlineNodes(const QString &line,
                                                                    const MkContents &contents)
{
    return parseParagraphInlineNodes(MkMarkdownInlineLineContext(line), contents);
}

QList<MkNode::Ptr>
MkMarkdownInlineCodec::parseParagraphInlineNodes(const MkMarkdownInlineLineContext &line,
                                                 const MkContents &contents)
{
    InlineNodeSink sink(line, contents);
    InlineLineWalk(line, sink).walk();
    return sink.takeNodes();
}

MkParagraphInlineWindow MkMarkdownInlineCodec::parseParagraphInlineWindow(
    const MkMarkdownInlineLineContext &line, qsizetype from, qsizetype until,
    const MkContents &contents)
{
    InlineNodeSink sink(line, contents);
    const qsizetype end =
        InlineLineWalk(line, sink).walk(std::clamp<qsizetype>(from, 0, line.length()), until);
    return {sink.takeNodes(), end};
}

QString MkMarkdownInlineCodec::plainTextForParagraphLine(const QString &line)
{
    QString text;
    text.reserve(line.size());
    appendPlainTextForParagraphLine(line, text);
    if (text.capacity() - text.size() > 1024) {
        text.squeeze();
    }
    return text;
}

void MkMarkdownInlineCodec::appendPlainTextForParagraphLine(QStringView line, QString &text)
{
    // The context lives only for this read, and nothing it makes outlives it.
    const MkMarkdownInlineLineContext context(
        QString::fromRawData(reinterpret_cast<const QChar *>(line.utf16()), line.size()));
    InlineTextSink sink(context, text);
    InlineLineWalk(context, sink).walk();
}

QString MkMarkdownInlineCodec::plainTextForParagraphChildren(const QList<MkNode::Ptr> &children)
{
    QString text;
    appendPlainText(text, children);
    // The paragraph keeps this string; a long line's would keep its growth slack too.
    if (text.capacity() - text.size() > 1024) {
        text.squeeze();
    }
    return text;
}

QString MkMarkdownInlineCodec::exportParagraphMarkdown(const MkRichTextNode &node)
{
    if (!node.hasChildren()) {
        return node.text();
    }
    const QList<MkNode::Ptr> &children = node.children();
    QStringList written;
    QList<bool> rewritten;
    bool anyRewritten = false;
    for (const auto &child : children) {
        written.append(inlineChildMarkdown(*child));
        rewritten.append(written.last() != child->markdownText());
        anyRewritten = anyRewritten || rewritten.last();
    }
    QString markdown = written.join(QString());
    if (!anyRewritten) {
        return markdown;
    }
    // An escaped run can change what the characters before it mean ("foo*" before "***\*\*bar***"
    // reads as "foo" and an opening "****"). When the line would read back as other runs, the
    // plain runs beside a rewritten run are written with their syntax characters escaped.
    const QString expected = inlineRunsKey(children);
    if (inlineRunsKey(parseParagraphInlineNodes(markdown)) == expected) {
        return markdown;
    }
    for (qsizetype index = 0; index < children.size(); ++index) {
        const bool besideRewritten = (index > 0 && rewritten.at(index - 1))
            || (index + 1 < children.size() && rewritten.at(index + 1));
        if (besideRewritten && isPlainRun(*children.at(index))) {
            written[index] = escapeInlineSyntax(
                static_cast<const MkInlineTextNode &>(*children.at(index)).text());
        }
    }
    return written.join(QString());
}

QString MkMarkdownInlineCodec::wrapFormattedText(const QString &text, bool bold, bool italic,
                                                 bool code, MkInlineEmphasisMarkerFamily family,
                                                 bool strikethrough, bool highlight)
{
    if (code) {
        return kBacktick + text + kBacktick;
    }
    if (highlight) {
        const QString marker = QStringLiteral("==");
        return marker
            + escapeMarkerCharacterAtEdges(escapeStyledText(text, QLatin1StringView("==")),
                                           QLatin1Char('='))
            + marker;
    }
    if (strikethrough) {
        const QString marker = QStringLiteral("~~");
        return marker
            + escapeMarkerCharacterAtEdges(escapeStyledText(text, QLatin1StringView("~~")),
                                           QLatin1Char('~'))
            + marker;
    }
    if (!bold && !italic) {
        return text;
    }
    const QChar markerCharacter =
        family == MkInlineEmphasisMarkerFamily::underscore ? kUnderscore : QLatin1Char('*');
    const QString escaped = escapeMarkerCharacterAtEdges(
        escapeStyledText(text, italic ? QLatin1StringView("*") : QLatin1StringView("**")),
        markerCharacter);
    const QString marker(bold && italic ? 3 : bold ? 2 : 1, markerCharacter);
    return marker + escaped + marker;
}

QList<MkMarkdownInlineCodeRange> MkMarkdownInlineCodec::inlineCodeRanges(const QString &line)
{
    QList<MkMarkdownInlineCodeRange> ranges;
    MkInlineCodeRangeStream stream(line);
    while (const std::optional<MkMarkdownInlineCodeRange> range =
               stream.takeOpeningBy(line.size())) {
        ranges.append(*range);
    }
    return ranges;
}

QList<MkMarkdownInlineMathRange> MkMarkdownInlineCodec::inlineMathRanges(
    const QString &line, const std::optional<QList<MkMarkdownInlineCodeRange>> &codeRanges)
{
    const QList<MkMarkdownInlineCodeRange> codes = codeRanges ? *codeRanges : inlineCodeRanges(line);
    QList<MkMarkdownInlineMathRange> ranges;
    MkInlineMathRangeStream stream(line, codes);
    while (const std::optional<MkMarkdownInlineMathRange> range =
               stream.takeOpeningBy(line.size())) {
        ranges.append(*range);
    }
    return ranges;
}

bool MkMarkdownInlineCodec::isMarkdownEscapableCharacter(const QString &text)
{
    return text.size() == 1 && mkIsEscapableMarkdownCharacter(text.at(0));
}

bool MkMarkdownInlineCodec::isMarkdownCharacterEscaped(const QString &text, qsizetype index)
{
    return index > 0 && index < text.size() && mkIsEscapableMarkdownCharacter(text.at(index))
        && mkFollowsOddBackslashes(text, index);
}

std::optional<MkParsedInlineLinkMarkdown>
MkMarkdownInlineCodec::matchInlineLinkMarkdown(const QString &text, qsizetype offset)
{
    return matchInlineLinkMarkdown(MkMarkdownInlineLineContext(text), offset);
}

std::optional<MkParsedInlineLinkMarkdown>
MkMarkdownInlineCodec::matchInlineLinkMarkdown(const MkMarkdownInlineLineContext &line,
                                               qsizetype offset)
{
    const std::optional<InlineLinkExtent> extent = inlineLinkExtentAt(line, offset);
    if (!extent) {
        return std::nullopt;
    }
    MkInlineTextSource labelSource = textSourceForMarkdownRange(line, offset + 1, extent->labelEnd);
    QString label = labelSource.text();
    return MkParsedInlineLinkMarkdown{
        .label = std::move(label),
        .labelSource = std::move(labelSource),
        .destination = line.text().mid(extent->targetStart, extent->targetEnd - extent->targetStart),
        .start = offset,
        .end = extent->end(),
    };
}

QList<MkParsedInlineLinkMarkdown> MkMarkdownInlineCodec::inlineLinks(const QString &line)
{
    const MkMarkdownInlineLineContext context(line);
    QList<MkParsedInlineLinkMarkdown> links;
    qsizetype from = line.indexOf(u'[');
    while (from >= 0) {
        std::optional<MkParsedInlineLinkMarkdown> link = matchInlineLinkMarkdown(context, from);
        if (!link) {
            from = line.indexOf(u'[', from + 1);
            continue;
        }
        from = line.indexOf(u'[', link->end);
        links.append(std::move(*link));
    }
    return links;
}

std::optional<MkParsedInlineReferenceLinkMarkdown>
MkMarkdownInlineCodec::matchInlineReferenceLinkMarkdown(const QString &text, qsizetype offset)
{
    return matchInlineReferenceLinkMarkdown(MkMarkdownInlineLineContext(text), offset);
}

std::optional<MkParsedInlineReferenceLinkMarkdown>
MkMarkdownInlineCodec::matchInlineReferenceLinkMarkdown(const MkMarkdownInlineLineContext &line,
                                                        qsizetype offset)
{
    const std::optional<InlineLinkExtent> extent = inlineReferenceLinkExtentAt(line, offset);
    if (!extent) {
        return std::nullopt;
    }
    MkInlineTextSource labelSource = textSourceForMarkdownRange(line, offset + 1, extent->labelEnd);
    QString label = labelSource.text();
    return MkParsedInlineReferenceLinkMarkdown{
        .label = std::move(label),
        .labelSource = std::move(labelSource),
        .identifier = line.text().mid(extent->targetStart, extent->targetEnd - extent->targetStart),
        .start = offset,
        .end = extent->end(),
    };
}

std::optional<MkParsedInlineImageMarkdown>
MkMarkdownInlineCodec::matchInlineImageMarkdown(const QString &text, qsizetype offset)
{
    return matchInlineImageMarkdown(MkMarkdownInlineLineContext(text), offset);
}

std::optional<MkParsedInlineImageMarkdown>
MkMarkdownInlineCodec::matchInlineImageMarkdown(const MkMarkdownInlineLineContext &line,
                                                qsizetype offset)
{
    const QString &text = line.text();
    const std::optional<MkInlineImageExtent> extent = inlineImageExtentAt(text, offset, line);
    if (!extent) {
        return std::nullopt;
    }
    const qsizetype altEnd = extent->sourceStart - 2;
    ParsedImageSource source = parseImageSourceWithDimensions(
        text.mid(extent->sourceStart, extent->sourceEnd - extent->sourceStart));
    return MkParsedInlineImageMarkdown{
        .alt = text.mid(offset + 2, altEnd - offset - 2),
        .source = std::move(source.source),
        .width = source.width,
        .height = source.height,
        .start = extent->start,
        .end = extent->end,
    };
}

void MkMarkdownInlineCodec::forEachInlineImageExtent(
    QStringView line, const std::function<bool(const MkInlineImageExtent &)> &visit)
{
    qsizetype found = indexOfImageMark(line, 0);
    if (found < 0) {
        return;
    }
    InlineImageScan scan(line);
    while (found >= 0) {
        const std::optional<MkInlineImageExtent> image = scan.imageAt(found);
        if (image && !visit(*image)) {
            return;
        }
        found = indexOfImageMark(line, image ? image->end : found + 2);
    }
}

MkInlineImageSize MkMarkdownInlineCodec::inlineImageSourceSize(QStringView source)
{
    MkInlineImageSize size;
    const qsizetype hash = source.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        return size;
    }
    // The parameters between "&"s, empty ones included, as the source's own reading splits them.
    QStringView rest = source.mid(hash + 1);
    while (true) {
        const qsizetype ampersand = rest.indexOf(QLatin1Char('&'));
        if (const std::optional<ImageSizeParameter> parameter =
                imageSizeParameter(ampersand < 0 ? rest : rest.left(ampersand))) {
            (parameter->isWidth ? size.width : size.height) = parameter->value;
        }
        if (ampersand < 0) {
            return size;
        }
        rest = rest.mid(ampersand + 1);
    }
}
