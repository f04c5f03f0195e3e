#include "editor/mk_editor/view/layout/mk_text_painter.h"

#include "theme/mk_theme_font.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Qt's fixed-point line widths overflow near 2^25 pixels; this is "no limit" for any text.
constexpr double kUnboundedLineWidth = 16'000'000.0;
constexpr double kMetricsTolerance = 0.01;
// Room a row must leave at a new width to keep its line breaks: Qt also counts a glyph's ink
// past its advance (italics) when it breaks, which the row's natural width leaves out.
constexpr double kKeptRowMarginOfHeight = 0.25;
constexpr double kKeptRowMinimumMargin = 2;

std::atomic<qint64> lineBreakPasses{0};

// The painter keeps the caller's characters; these are the ones laid out as line separators.
bool isLayoutLineBreak(QChar character)
{
    const char16_t code = character.unicode();
    return code == u'\n' || code == u'\r' || code == 0x2028 || code == 0x2029;
}

// Breaks become line separators, the only ones QTextLayout breaks rows at, and the frame
// markers that a document would read as frames become spaces: the caller's offsets hold.
QString oneBlockText(QString text)
{
    for (QChar &character : text) {
        const char16_t code = character.unicode();
        if (code == u'\n' || code == u'\r' || code == 0x2029) {
            character = QChar::LineSeparator;
        } else if (code == 0xFDD0 || code == 0xFDD1) {
            character = QLatin1Char(' ');
        }
    }
    return text;
}

QTextCharFormat charFormatForStyle(const MkTextStyle &style, const QFont &applicationFont)
{
    QTextCharFormat format;
    format.setFont(mkFontFromTextStyle(style, applicationFont));
    if (style.color) {
        format.setForeground(QColor::fromRgba(*style.color));
    }
    if (style.backgroundColor) {
        format.setBackground(QColor::fromRgba(*style.backgroundColor));
    }
    if (style.decoration) {
        format.setFontUnderline(style.decoration->underline);
        format.setFontStrikeOut(style.decoration->lineThrough);
    }
    return format;
}

// A note uses a handful of distinct styles, so every text of one style shares one format (the
// formats are implicitly shared) instead of each building its own. The set is bounded: a note
// with unusually many styles starts it again. An application font change invalidates it.
class SharedCharFormats
{
public:
    static const QTextCharFormat &formatFor(const MkTextStyle &style, const QFont &applicationFont)
    {
        static SharedCharFormats shared;
        return shared.lookUp(style, applicationFont);
    }

private:
    static constexpr qsizetype kMaximumStyles = 64;

    const QTextCharFormat &lookUp(const MkTextStyle &style, const QFont &applicationFont)
    {
        if (applicationFont != m_applicationFont) {
            m_applicationFont = applicationFont;
            m_entries.clear();
        }
        for (const auto &[known, format] : m_entries) {
            if (known == style) {
                return format;
            }
        }
        if (m_entries.size() >= kMaximumStyles) {
            m_entries.clear();
        }
        m_entries.append({style, charFormatForStyle(style, applicationFont)});
        return m_entries.last().second;
    }

    QFont m_applicationFont;
    QList<std::pair<MkTextStyle, QTextCharFormat>> m_entries;
};

// The styles of the text from `from` on; spans wholly before it are passed over unstyled.
void collectFormats(const MkInlineSpan &span, const MkTextStyle &inherited,
                    const QFont &applicationFont, qsizetype &offset,
                    QList<QTextLayout::FormatRange> &formats, qsizetype from = 0)
{
    if (span.isPlaceholder()) {
        ++offset;
        return;
    }
    if (from > offset) {
        const qsizetype length = span.length();
        if (offset + length <= from) {
            offset += length;
            return;
        }
    }
    const MkTextStyle style = span.styleOrNull() ? inherited.merge(*span.styleOrNull()) : inherited;
    const qsizetype ownEnd = offset + span.ownText().size();
    if (ownEnd > from && !span.ownText().isEmpty()) {
        const qsizetype start = std::max(offset, from);
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start);
        range.length = static_cast<int>(ownEnd - start);
        range.format = SharedCharFormats::formatFor(style, applicationFont);
        formats.append(range);
    }
    offset = ownEnd;
    for (const MkInlineSpan::Ptr &child : span.children()) {
        collectFormats(*child, style, applicationFont, offset, formats, from);
    }
}

struct StrutMetrics
{
    double ascent = 0;
    double descent = 0;
};

// The ascent and descent of one line of the base style at its line height (the font's own
// when the style sets none).
StrutMetrics strutMetrics(const QFontMetricsF &metrics, const MkTextStyle &style)
{
    const double natural = metrics.ascent() + metrics.descent();
    const std::optional<double> lineHeight = style.lineHeightPixels();
    if (!lineHeight || *lineHeight <= 0 || natural <= 0) {
        return {metrics.ascent(), metrics.descent()};
    }
    // The extra height is shared in the font's own proportions, so the text keeps its place
    // between the row's top and bottom.
    const double scale = *lineHeight / natural;
    return {metrics.ascent() * scale, metrics.descent() * scale};
}

// A painter's base font and what its rows take from it.
struct BaseFont
{
    QFont font;
    double ascent = 0;
    double descent = 0;
    double height = 0;
    StrutMetrics strut;
};

// Painters of one base style share its font and metrics: a font made afresh looks its engine
// up again at its first metrics query and at every layout it is given to. Bounded like the
// shared formats; an application font change invalidates it.
class SharedBaseFonts
{
public:
    static BaseFont fontFor(const MkTextStyle &style, const QFont &applicationFont)
    {
        static SharedBaseFonts shared;
        return shared.lookUp(style, applicationFont);
    }

private:
    static constexpr qsizetype kMaximumStyles = 64;

    BaseFont lookUp(const MkTextStyle &style, const QFont &applicationFont)
    {
        if (applicationFont != m_applicationFont) {
            m_applicationFont = applicationFont;
            m_entries.clear();
        }
        for (const auto &[known, base] : std::as_const(m_entries)) {
            if (known == style) {
                return base;
            }
        }
        if (m_entries.size() >= kMaximumStyles) {
            m_entries.clear();
        }
        BaseFont base;
        base.font = mkFontFromTextStyle(style, applicationFont);
        const QFontMetricsF metrics(base.font);
        base.ascent = metrics.ascent();
        base.descent = metrics.descent();
        base.height = metrics.height();
        base.strut = strutMetrics(metrics, style);
        m_entries.append({style, base});
        return base;
    }

    QFont m_applicationFont;
    QList<std::pair<MkTextStyle, BaseFont>> m_entries;
};

} // namespace

// The document layout of the private document: it only sizes placeholders. Lines are broken
// by MkTextPainter itself, and embedded views paint into their own boxes.
class MkTextPainter::PlaceholderLayout : public QAbstractTextDocumentLayout
{
public:
    PlaceholderLayout(QTextDocument *document, const MkTextPainter &painter)
        : QAbstractTextDocumentLayout(document), m_painter(painter)
    {
    }

    void draw(QPainter *, const PaintContext &) override {}
    int hitTest(const QPointF &, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {m_painter.m_width, m_painter.m_height}; }
    QRectF frameBoundingRect(QTextFrame *) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock &) const override { return {}; }
    void documentChanged(int, int, int) override {}

    void resizeInlineObject(QTextInlineObject item, int position, const QTextFormat &) override
    {
        double width = 0;
        double ascent = 0;
        double descent = 0;
        if (const auto index = m_painter.placeholderIndexAt(position)) {
            m_painter.sizePlaceholder(*index, width, ascent, descent);
        }
        item.setWidth(width);
        item.setAscent(ascent);
        item.setDescent(descent);
    }
    void positionInlineObject(QTextInlineObject, int, const QTextFormat &) override {}
    void drawInlineObject(QPainter *, const QRectF &, QTextInlineObject, int,
                          const QTextFormat &) override
    {
    }

private:
    const MkTextPainter &m_painter;
};

namespace {

// The styles of start..end, relative to start.
QList<QTextLayout::FormatRange> formatRangesBetween(const QList<QTextLayout::FormatRange> &formats,
                                                    qsizetype start, qsizetype end)
{
    QList<QTextLayout::FormatRange> result;
    auto range = std::upper_bound(formats.cbegin(), formats.cend(), start,
                                  [](qsizetype value, const QTextLayout::FormatRange &format) {
                                      return value < format.start + format.length;
                                  });
    for (; range != formats.cend() && range->start < end; ++range) {
        const qsizetype from = std::max<qsizetype>(range->start, start);
        const qsizetype to = std::min<qsizetype>(range->start + range->length, end);
        if (from >= to) {
            continue;
        }
        QTextLayout::FormatRange part;
        part.start = static_cast<int>(from - start);
        part.length = static_cast<int>(to - from);
        part.format = range->format;
        result.append(part);
    }
    return result;
}

// Whether `longer` holds the runs and styles of `shorter` (of `length` characters) first; the
// last run may go on, merged with what was added after it. Only the ends are compared: the
// caller knows the spans before were not changed.
bool extendsStyleRuns(const MkInlineSpan::StyleRuns &shorter, const MkInlineSpan::StyleRuns &longer,
                      qsizetype length)
{
    if (shorter.length() != length || longer.runs.size() < shorter.runs.size()
        || longer.styles.size() < shorter.styles.size()) {
        return false;
    }
    for (std::size_t index = 0; index < shorter.styles.size(); ++index) {
        const MkInlineSpan::StylePtr &a = shorter.styles[index];
        const MkInlineSpan::StylePtr &b = longer.styles[index];
        if (a != b && (!a || !b || *a != *b)) {
            return false;
        }
    }
    if (shorter.runs.empty()) {
        return true;
    }
    const std::size_t last = shorter.runs.size() - 1;
    const MkInlineSpan::StyleRun &mine = shorter.runs[last];
    const MkInlineSpan::StyleRun &theirs = longer.runs[last];
    return theirs.style == mine.style && theirs.end >= mine.end
        && (last == 0 || longer.runs[last - 1] == shorter.runs[last - 1]);
}

// Adjacent ranges of equal formats as one.
QList<QTextLayout::FormatRange> mergedFormats(QList<QTextLayout::FormatRange> formats)
{
    qsizetype kept = 0;
    for (qsizetype index = 0; index < formats.size(); ++index) {
        QTextLayout::FormatRange &range = formats[index];
        if (kept > 0) {
            QTextLayout::FormatRange &last = formats[kept - 1];
            if (last.start + last.length == range.start && last.format == range.format) {
                last.length += range.length;
                continue;
            }
        }
        if (kept != index) {
            formats[kept] = std::move(range);
        }
        ++kept;
    }
    formats.resize(kept);
    return formats;
}

} // namespace

QList<QTextLayout::FormatRange> MkTextPainter::formatsBetween(qsizetype start, qsizetype end) const
{
    if (!m_styleRuns) {
        return formatRangesBetween(m_formats, start, end);
    }
    QList<QTextLayout::FormatRange> result;
    const std::vector<MkInlineSpan::StyleRun> &runs = m_styleRuns->runs;
    auto run = std::upper_bound(runs.cbegin(), runs.cend(), start,
                                [](qsizetype value, const MkInlineSpan::StyleRun &candidate) {
                                    return value < candidate.end;
                                });
    qsizetype runStart = run == runs.cbegin() ? 0 : std::prev(run)->end;
    for (; run != runs.cend() && runStart < end; runStart = run->end, ++run) {
        const qsizetype from = std::max(runStart, start);
        const qsizetype to = std::min<qsizetype>(run->end, end);
        if (from >= to) {
            continue;
        }
        QTextLayout::FormatRange part;
        part.start = static_cast<int>(from - start);
        part.length = static_cast<int>(to - from);
        part.format = run->style >= 0 && run->style < m_runFormats.size()
            ? m_runFormats.at(run->style)
            : m_spanFormat;
        result.append(part);
    }
    // Two style entries can still make one format (a run style the block already has).
    return mergedFormats(std::move(result));
}

void MkTextPainter::takeStyleRuns(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                                  const QFont &applicationFont)
{
    const MkTextStyle spanStyle =
        span.styleOrNull() ? baseStyle.merge(*span.styleOrNull()) : baseStyle;
    m_styleRuns = span.styleRuns();
    m_spanFormat = SharedCharFormats::formatFor(spanStyle, applicationFont);
    m_runFormats.clear();
    m_runFormats.reserve(static_cast<qsizetype>(m_styleRuns->styles.size()));
    for (const MkInlineSpan::StylePtr &style : m_styleRuns->styles) {
        m_runFormats.append(style ? SharedCharFormats::formatFor(spanStyle.merge(*style),
                                                                 applicationFont)
                                  : m_spanFormat);
    }
}

MkTextPainter::MkTextPainter(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                             Qt::LayoutDirection direction,
                             QList<MkPlaceholderDimensions> placeholders, double maxWidth,
                             const QString &plainText, MkTextPainter *previous)
    : m_text(!plainText.isEmpty() && plainText.size() == span.length() ? plainText
                                                                       : span.plainText()),
      m_direction(direction), m_placeholders(std::move(placeholders))
{
    for (qsizetype offset = m_text.indexOf(QChar::ObjectReplacementCharacter); offset >= 0;
         offset = m_text.indexOf(QChar::ObjectReplacementCharacter, offset + 1)) {
        m_placeholderOffsets.append(offset);
    }
    buildLayout(span, baseStyle);
    cutSegments();
    layOut(maxWidth, previous);
}

MkTextPainter::~MkTextPainter() = default;

void MkTextPainter::buildLayout(const MkInlineSpan &span, const MkTextStyle &baseStyle)
{
    const QFont applicationFont = QGuiApplication::font();
    const BaseFont base = SharedBaseFonts::fontFor(baseStyle, applicationFont);
    m_baseFont = base.font;
    m_strutAscent = base.strut.ascent;
    m_strutDescent = base.strut.descent;
    m_fontAscent = base.ascent;
    m_fontDescent = base.descent;
    m_keptRowMargin = std::max(kKeptRowMinimumMargin, kKeptRowMarginOfHeight * base.height);

    if (span.hasStyleRuns()) {
        takeStyleRuns(span, baseStyle, applicationFont);
    } else {
        qsizetype offset = 0;
        collectFormats(span, baseStyle, applicationFont, offset, m_formats);
    }
    if (m_placeholderOffsets.isEmpty()) {
        // Segments build their layouts when first asked.
        return;
    }
    m_document = std::make_unique<QTextDocument>();
    m_document->setUndoRedoEnabled(false);
    m_document->setDocumentMargin(0);
    m_document->setDocumentLayout(new PlaceholderLayout(m_document.get(), *this));
    m_document->setDefaultFont(m_baseFont);
    // The styles go into the document's own text rather than over it as extra formats: Qt
    // looks an item's format up at every step of a layout and a caret query, and for extra
    // formats that lookup hashes and compares whole formats, where the document's is an
    // index into its fragments.
    const QString text = oneBlockText(m_text);
    QTextCursor cursor(m_document.get());
    cursor.beginEditBlock();
    qsizetype inserted = 0;
    const QList<QTextLayout::FormatRange> formats = formatsBetween(0, m_text.size());
    for (const QTextLayout::FormatRange &range : formats) {
        if (range.start > inserted) {
            cursor.insertText(text.mid(inserted, range.start - inserted), QTextCharFormat());
        }
        cursor.insertText(text.mid(range.start, range.length), range.format);
        inserted = range.start + range.length;
    }
    if (inserted < text.size()) {
        cursor.insertText(text.mid(inserted), QTextCharFormat());
    }
    cursor.endEditBlock();
    m_formats.clear();
    m_styleRuns.reset();
    // Qt drops the shaped glyphs at the end of a layout unless asked to keep them, and then
    // shapes the whole text again at every paint and caret query.
    m_document->firstBlock().layout()->setCacheEnabled(true);
}

void MkTextPainter::cutSegments()
{
    m_cuts.clear();
    if (m_document || m_text.size() <= 2 * kSegmentCharacters) {
        return;
    }
    cutSegmentsFrom(0);
}

void MkTextPainter::cutSegmentsFrom(qsizetype start)
{
    const qsizetype size = m_text.size();
    while (size - start > kSegmentCharacters + kSegmentCharacters / 2) {
        const qsizetype limit = start + kSegmentCharacters;
        const qsizetype earliest = start + kSegmentCharacters / 2;
        // After a line break the rows are the same as in one layout; after a space only the
        // row that holds the cut ends early.
        qsizetype cut = -1;
        qsizetype space = -1;
        for (qsizetype at = limit; at > earliest; --at) {
            const QChar before = m_text.at(at - 1);
            if (isLayoutLineBreak(before)) {
                cut = at;
                break;
            }
            if (space < 0 && (before == QLatin1Char(' ') || before == QLatin1Char('\t'))) {
                space = at;
            }
        }
        if (cut < 0) {
            cut = space;
        }
        if (cut < 0) {
            cut = m_text.at(limit).isLowSurrogate() ? limit - 1 : limit;
        }
        m_cuts.append(cut);
        start = cut;
    }
}

void MkTextPainter::relayout(Qt::LayoutDirection direction,
                             QList<MkPlaceholderDimensions> placeholders, double maxWidth)
{
    if (keepsRowsAt(direction, placeholders, maxWidth)) {
        // Lines were placed from the left, so only the width that answers outside them changes.
        m_bounded = std::isfinite(maxWidth);
        m_lineWidth = m_bounded ? std::clamp(maxWidth, 0.0, kUnboundedLineWidth) : kUnboundedLineWidth;
        m_width = m_bounded ? std::max(0.0, maxWidth) : m_segments.front().rightmost;
        return;
    }
    m_direction = direction;
    m_placeholders = std::move(placeholders);
    layOut(maxWidth);
}

bool MkTextPainter::keepsRowsAt(Qt::LayoutDirection direction,
                                const QList<MkPlaceholderDimensions> &placeholders,
                                double maxWidth) const
{
    // A right-to-left row is placed from the width, and a text long enough to cut is cut only
    // at a bounded width.
    if (direction != m_direction || direction != Qt::LeftToRight || placeholders != m_placeholders
        || !m_cuts.isEmpty() || m_segments.size() != 1) {
        return false;
    }
    const Segment &segment = m_segments.front();
    if (!segment.layout || !segment.measured || segment.rows.isEmpty()
        || (m_bounded && hasWrappedRows())) {
        return false;
    }
    // Rows that fit a width unbroken fit any wider one unbroken.
    return !std::isfinite(maxWidth) || maxWidth >= m_rowsBrokenAt
        || segment.rightmost + m_keptRowMargin <= maxWidth;
}

bool MkTextPainter::hasWrappedRows() const
{
    if (m_segments.size() != 1) {
        return true;
    }
    ensureLaidOut(0);
    const Segment &segment = m_segments.front();
    for (int row = 0; row + 1 < segment.rowRanges.size(); ++row) {
        if (!endsWithLineBreak(segment, row)) {
            return true;
        }
    }
    return false;
}

qint64 MkTextPainter::lineBreakPassCount()
{
    return lineBreakPasses.load(std::memory_order_relaxed);
}

void MkTextPainter::layOut(double maxWidth, MkTextPainter *previous)
{
    m_bounded = std::isfinite(maxWidth);
    m_lineWidth = m_bounded ? std::clamp(maxWidth, 0.0, kUnboundedLineWidth) : kUnboundedLineWidth;
    m_width = m_bounded ? std::max(0.0, maxWidth) : 0;
    m_rowsBrokenAt = m_lineWidth;
    m_allRows.reset();
    m_placeholderBoxes.reset();

    const std::size_t wanted = m_bounded && !m_cuts.isEmpty() ? m_cuts.size() + 1 : 1;
    if (m_segments.size() != wanted) {
        m_segments.clear();
        m_segments.resize(wanted);
        for (std::size_t index = 0; index < wanted; ++index) {
            Segment &segment = m_segments[index];
            segment.start = index == 0 ? 0 : m_cuts.at(static_cast<qsizetype>(index) - 1);
            segment.end = index + 1 < wanted ? m_cuts.at(static_cast<qsizetype>(index))
                                             : m_text.size();
        }
        if (m_document) {
            m_segments.front().layout = m_document->firstBlock().layout();
        }
    }
    for (Segment &segment : m_segments) {
        endOpenLayout(segment);
        segment.measured = false;
        segment.previousHeight = -1;
        segment.rows = {};
        segment.rowRanges = {};
    }
    m_restyle = false;
    if (previous) {
        adoptSegments(*previous, 0);
        takePreviousHeights(*previous);
    }
    // The first segment is always laid out: its rows give the others their estimates. A new
    // painter of a long text breaks only its first rows, all that a first paint shows of it,
    // and so does one of a text restyled.
    // The others that still hold a layout keep it and only break its lines again.
    if (Segment &front = m_segments.front();
        (!previous || m_restyle) && m_segments.size() > 1 && !front.layout) {
        ensureShaped(front);
        breakLines(front, kFirstRowsCharacters);
    } else {
        ensureLaidOut(0);
    }
    if (!m_bounded) {
        m_width = m_segments.front().rightmost;
    }
    const Segment &first = m_segments.front();
    m_heightPerCharacter = first.height / double(std::max<qsizetype>(1, first.end - first.start));
    const double rowHeight = m_strutAscent + m_strutDescent;
    for (std::size_t index = 1; index < m_segments.size(); ++index) {
        Segment &segment = m_segments[index];
        if (segment.measured) {
            continue;
        }
        if (segment.layout) {
            breakLines(segment);
        } else {
            segment.height = segment.previousHeight >= 0
                ? segment.previousHeight
                : std::max(rowHeight, double(segment.end - segment.start) * m_heightPerCharacter);
        }
    }
    updateTops(1);
}

void MkTextPainter::takePreviousHeights(const MkTextPainter &previous)
{
    // Only the same text cut the same way at the same width is the same rows in other styles.
    if (m_segments.size() < 2 || previous.m_segments.size() != m_segments.size()
        || previous.m_text != m_text || m_document || previous.m_document
        || m_bounded != previous.m_bounded || m_lineWidth != previous.m_lineWidth
        || m_direction != previous.m_direction || m_baseFont != previous.m_baseFont) {
        return;
    }
    m_restyle = true;
    // Measured or estimated, the heights stay as they were, so nothing shown moves until a
    // segment is measured in its new styles.
    for (std::size_t index = 0; index < m_segments.size(); ++index) {
        Segment &segment = m_segments[index];
        const Segment &old = previous.m_segments[index];
        if (!segment.measured && old.start == segment.start && old.end == segment.end) {
            segment.previousHeight = old.height;
        }
    }
}


void MkTextPainter::breakLines(Segment &segment, qsizetype limit, double bottom) const
{
    lineBreakPasses.fetch_add(1, std::memory_order_relaxed);
    QTextLayout *layout = segment.layout;
    double top = 0;
    double widest = 0;
    if (segment.part) {
        // Rows broken in part go on from the last one: their layout was left open, and a new
        // one would shape the whole segment again.
        top = segment.rows.last().bottom();
        for (const MkLineMetrics &row : std::as_const(segment.rows)) {
            widest = std::max(widest, row.width);
        }
    } else {
        endOpenLayout(segment);
        segment.rows.clear();
        segment.rowRanges.clear();
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(m_direction);
        // Lines are placed by hand below, so Qt aligns nothing.
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        layout->setTextOption(option);
        layout->beginLayout();
    }
    bool stopped = false;
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(m_lineWidth);
        // Rows of plain text take the line height; taller content (a larger run, a
        // placeholder) makes its row taller.
        const double ascent = line.ascent() > m_fontAscent + kMetricsTolerance
            ? std::max(line.ascent(), m_strutAscent)
            : m_strutAscent;
        const double descent = line.descent() > m_fontDescent + kMetricsTolerance
            ? std::max(line.descent(), m_strutDescent)
            : m_strutDescent;
        line.setPosition(QPointF(0, top + ascent - line.ascent()));
        MkLineMetrics row;
        row.ascent = ascent;
        row.descent = descent;
        row.baseline = top + ascent;
        row.width = line.naturalTextWidth();
        segment.rows.append(row);
        segment.rowRanges.append({segment.start + line.textStart(),
                                  segment.start + line.textStart() + line.textLength()});
        widest = std::max(widest, row.width);
        top += ascent + descent;
        const qsizetype broken = line.textStart() + line.textLength();
        if (((limit >= 0 && broken >= limit) || top >= bottom)
            && broken < segment.end - segment.start) {
            stopped = true;
            break;
        }
    }
    // A layout broken in part stays open for the rest of its lines.
    if (!stopped) {
        layout->endLayout();
    }
    // The empty row after a break that ends a segment is the next segment's first.
    if (!stopped && segment.end < m_text.size() && segment.rows.size() > 1
        && segment.rowRanges.last().start == segment.rowRanges.last().end) {
        top -= segment.rows.last().height();
        segment.rows.removeLast();
        segment.rowRanges.removeLast();
    }
    const double width = m_bounded ? m_width : widest;
    segment.leftmost = segment.rows.isEmpty() ? 0 : std::numeric_limits<double>::infinity();
    segment.rightmost = 0;
    for (int index = 0; index < segment.rows.size(); ++index) {
        MkLineMetrics &row = segment.rows[index];
        if (m_direction == Qt::RightToLeft) {
            QTextLine line = layout->lineAt(index);
            row.left = std::max(0.0, width - row.width);
            line.setPosition(QPointF(row.left, line.position().y()));
        }
        segment.leftmost = std::min(segment.leftmost, row.left);
        segment.rightmost = std::max(segment.rightmost, row.left + row.width);
    }
    // Rows broken in part stand for the whole segment at their height per character, or at the
    // height the same text measured in its earlier styles.
    const qsizetype broken = stopped ? brokenEnd(segment) - segment.start : 0;
    segment.height = !stopped                      ? top
        : segment.previousHeight >= top            ? segment.previousHeight
                                                   : top * double(segment.end - segment.start)
                                                         / double(std::max<qsizetype>(1, broken));
    segment.measured = !stopped;
    segment.part = stopped;
}

void MkTextPainter::endOpenLayout(Segment &segment) const
{
    if (segment.part && segment.layout) {
        segment.layout->endLayout();
    }
    segment.part = false;
}

void MkTextPainter::ensureShaped(Segment &segment) const
{
    if (!segment.layout) {
        const QString text = oneBlockText(m_text.mid(segment.start, segment.end - segment.start));
        QList<QTextLayout::FormatRange> formats = formatsBetween(segment.start, segment.end);
        segment.color.reset();
        if (formats.size() == 1 && formats.front().start == 0
            && formats.front().length == text.size()
            && !formats.front().format.hasProperty(QTextFormat::BackgroundBrush)) {
            // Text of one style is laid out in that style's font and painted in its colour:
            // a layout with formats keeps a format collection of its own, most of what a
            // short cell's layout holds.
            const QTextCharFormat &format = formats.front().format;
            segment.ownLayout =
                std::make_unique<QTextLayout>(text, format.font().resolve(m_baseFont));
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                segment.color = format.foreground().color();
            }
        } else {
            segment.ownLayout = std::make_unique<QTextLayout>(text, m_baseFont);
            segment.ownLayout->setFormats(formats);
        }
        // Qt drops the shaped glyphs at the end of a layout unless asked to keep them, and
        // then shapes the whole text again at every paint and caret query; a layout is kept
        // until its text, styles or width change (or it is released), so its glyphs are too.
        segment.ownLayout->setCacheEnabled(true);
        segment.layout = segment.ownLayout.get();
    }
}

void MkTextPainter::ensureRowsThrough(qsizetype index, qsizetype offset) const
{
    const Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (segment.part && offset < brokenEnd(segment)) {
        return;
    }
    ensureLaidOut(index);
}

void MkTextPainter::ensureRowsDownTo(qsizetype index, double y) const
{
    const Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (segment.part && y - segment.top < segment.rows.last().bottom()) {
        return;
    }
    ensureLaidOut(index);
}

void MkTextPainter::ensureLaidOut(qsizetype index, PartRows part) const
{
    Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (part != PartRows::finish && segment.part) {
        return;
    }
    ensureShaped(segment);
    if (segment.measured && !segment.rows.isEmpty()) {
        return;
    }
    const double before = segment.height;
    const bool wasMeasured = segment.measured;
    breakLines(segment);
    if (!wasMeasured || segment.height != before) {
        m_allRows.reset();
        updateTops(index + 1);
    }
}

void MkTextPainter::updateTops(qsizetype from) const
{
    for (std::size_t index = static_cast<std::size_t>(std::max<qsizetype>(from, 1));
         index < m_segments.size(); ++index) {
        const Segment &previous = m_segments[index - 1];
        m_segments[index].top = previous.top + previous.height;
    }
    m_height = m_segments.back().top + m_segments.back().height + trailingEstimateHeight();
}

void MkTextPainter::setTrailingEstimate(qsizetype characters)
{
    m_trailingCharacters = std::max<qsizetype>(0, characters);
    updateTops(1);
}

double MkTextPainter::trailingEstimateHeight() const
{
    return double(m_trailingCharacters) * m_heightPerCharacter;
}

qsizetype MkTextPainter::segmentAtOffset(qsizetype offset) const
{
    const auto after = std::upper_bound(
        m_segments.cbegin(), m_segments.cend(), offset,
        [](qsizetype value, const Segment &segment) { return value < segment.start; });
    return std::max<qsizetype>(0, (after - m_segments.cbegin()) - 1);
}

qsizetype MkTextPainter::segmentAtY(double y) const
{
    const auto after = std::upper_bound(
        m_segments.cbegin(), m_segments.cend(), y,
        [](double value, const Segment &segment) { return value < segment.top; });
    return std::max<qsizetype>(0, (after - m_segments.cbegin()) - 1);
}

MkLineMetrics MkTextPainter::globalRow(const Segment &segment, int row) const
{
    MkLineMetrics metrics = segment.rows.at(row);
    metrics.baseline += segment.top;
    return metrics;
}

const QList<MkLineMetrics> &MkTextPainter::lineMetrics() const
{
    if (m_segments.size() == 1) {
        ensureLaidOut(0);
        return m_segments.front().rows;
    }
    if (!m_allRows) {
        for (qsizetype index = 0; index < segmentCount(); ++index) {
            ensureLaidOut(index);
        }
        QList<MkLineMetrics> rows;
        for (const Segment &segment : m_segments) {
            for (int row = 0; row < segment.rows.size(); ++row) {
                rows.append(globalRow(segment, row));
            }
        }
        m_allRows = std::move(rows);
    }
    return *m_allRows;
}

std::optional<MkLineMetrics> MkTextPainter::rowAt(double y) const
{
    qsizetype index = segmentAtY(y);
    while (true) {
        ensureRowsDownTo(index, y);
        // Laying a segment out moves only those after it, so this ends.
        const qsizetype again = segmentAtY(y);
        if (again == index) {
            break;
        }
        index = again;
    }
    const Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (segment.rows.isEmpty()) {
        return std::nullopt;
    }
    const double local = y - segment.top;
    for (int row = 0; row < segment.rows.size(); ++row) {
        if (local < segment.rows.at(row).bottom()) {
            return globalRow(segment, row);
        }
    }
    return globalRow(segment, static_cast<int>(segment.rows.size()) - 1);
}

std::optional<std::pair<double, double>> MkTextPainter::horizontalExtent() const
{
    ensureRowsThrough(0, 0);
    std::optional<std::pair<double, double>> extent;
    for (const Segment &segment : m_segments) {
        if (!segment.measured && !segment.part) {
            continue;
        }
        if (!extent) {
            extent.emplace(segment.leftmost, segment.rightmost);
        } else {
            extent->first = std::min(extent->first, segment.leftmost);
            extent->second = std::max(extent->second, segment.rightmost);
        }
    }
    return extent;
}

const QList<QRectF> &MkTextPainter::placeholderBoxes() const
{
    // Positions cost a caret query each, so they wait for the first question about them.
    if (m_placeholderBoxes) {
        return *m_placeholderBoxes;
    }
    m_placeholderBoxes.emplace();
    for (int index = 0; index < m_placeholderOffsets.size() && index < m_placeholders.size();
         ++index) {
        const qsizetype offset = m_placeholderOffsets.at(index);
        const RowPlace place = rowFor({offset, MkPositionAffinity::downstream});
        if (place.row < 0) {
            continue;
        }
        const Segment &segment = m_segments[static_cast<std::size_t>(place.segment)];
        const QTextLine line = segment.layout->lineAt(place.row);
        const int local = static_cast<int>(offset - segment.start);
        double left = line.cursorToX(local);
        if (m_direction == Qt::RightToLeft) {
            left = std::min(left, line.cursorToX(local + 1));
        }
        double width = 0;
        double ascent = 0;
        double descent = 0;
        sizePlaceholder(index, width, ascent, descent);
        const double baseline = globalRow(segment, place.row).baseline;
        m_placeholderBoxes->append(
            QRectF(left, baseline - ascent, width, ascent + descent));
    }
    return *m_placeholderBoxes;
}

std::optional<int> MkTextPainter::placeholderIndexAt(qsizetype offset) const
{
    // Qt sizes the placeholders in text order, several times per layout and again at every
    // caret query on their row, so the one after the last found is tried first.
    for (const qsizetype candidate : {m_placeholderHint, m_placeholderHint + 1}) {
        if (candidate >= 0 && candidate < m_placeholderOffsets.size()
            && m_placeholderOffsets.at(candidate) == offset) {
            m_placeholderHint = candidate;
            return static_cast<int>(candidate);
        }
    }
    const auto found =
        std::lower_bound(m_placeholderOffsets.cbegin(), m_placeholderOffsets.cend(), offset);
    if (found == m_placeholderOffsets.cend() || *found != offset) {
        return std::nullopt;
    }
    m_placeholderHint = found - m_placeholderOffsets.cbegin();
    return static_cast<int>(m_placeholderHint);
}

void MkTextPainter::sizePlaceholder(int index, double &width, double &ascent,
                                    double &descent) const
{
    if (index < 0 || index >= m_placeholders.size()) {
        return;
    }
    const MkPlaceholderDimensions &dimensions = m_placeholders.at(index);
    const double height = std::max(0.0, dimensions.size.height());
    width = std::max(0.0, dimensions.size.width());
    if (dimensions.alignment == MkPlaceholderAlignment::baseline) {
        ascent = dimensions.baselineOffset;
        descent = height - dimensions.baselineOffset;
    } else {
        descent = m_fontDescent;
        ascent = height - m_fontDescent;
    }
}

bool MkTextPainter::endsWithLineBreak(const Segment &segment, int row) const
{
    const RowRange &range = segment.rowRanges.at(row);
    return range.end > range.start && isLayoutLineBreak(m_text.at(range.end - 1));
}

MkTextPainter::RowPlace MkTextPainter::rowFor(const MkTextPosition &position) const
{
    const qsizetype offset = std::clamp<qsizetype>(position.offset, 0, m_text.size());
    qsizetype index = segmentAtOffset(offset);
    // A cut is also the end of the row before it, unless a hard break ends that row.
    if (position.affinity == MkPositionAffinity::upstream && index > 0
        && offset == m_segments[static_cast<std::size_t>(index)].start
        && !isLayoutLineBreak(m_text.at(offset - 1))) {
        --index;
    }
    ensureRowsThrough(index, offset);
    const Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (segment.rowRanges.isEmpty()) {
        return {};
    }
    // The last row that starts at or before the offset (the first row when none does).
    const auto after = std::upper_bound(
        segment.rowRanges.cbegin(), segment.rowRanges.cend(), offset,
        [](qsizetype value, const RowRange &row) { return value < row.start; });
    int row = std::max(0, static_cast<int>(after - segment.rowRanges.cbegin()) - 1);
    // The start of a wrapped row is also the end of the row above; a hard break is not.
    if (position.affinity == MkPositionAffinity::upstream && row > 0
        && offset == segment.rowRanges.at(row).start && !endsWithLineBreak(segment, row - 1)) {
        --row;
    }
    return {index, row};
}

QList<QRectF> MkTextPainter::boxesForRange(qsizetype start, qsizetype end) const
{
    QList<QRectF> boxes;
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    end = std::clamp<qsizetype>(end, 0, m_text.size());
    if (start > end) {
        std::swap(start, end);
    }
    if (start == end) {
        return boxes;
    }
    for (qsizetype index = segmentAtOffset(start);
         index < segmentCount() && m_segments[static_cast<std::size_t>(index)].start < end;
         ++index) {
        ensureRowsThrough(index, end - 1);
        const Segment &segment = m_segments[static_cast<std::size_t>(index)];
        for (int rowIndex = 0; rowIndex < segment.rowRanges.size(); ++rowIndex) {
            const RowRange &row = segment.rowRanges.at(rowIndex);
            const qsizetype from = std::max(start, row.start);
            const qsizetype to = std::min(end, row.end);
            if (from >= to) {
                continue;
            }
            const QTextLine line = segment.layout->lineAt(rowIndex);
            const MkLineMetrics metrics = globalRow(segment, rowIndex);
            const auto addText = [&](qsizetype segmentStart, qsizetype segmentEnd) {
                if (segmentStart >= segmentEnd) {
                    return;
                }
                const double x1 = line.cursorToX(static_cast<int>(segmentStart - segment.start));
                const double x2 = line.cursorToX(static_cast<int>(segmentEnd - segment.start));
                boxes.append(QRectF(std::min(x1, x2), metrics.top(), std::abs(x2 - x1),
                                    metrics.height()));
            };
            qsizetype runStart = from;
            for (qsizetype offset = from; offset < to && m_document; ++offset) {
                if (m_text.at(offset) != QChar::ObjectReplacementCharacter) {
                    continue;
                }
                const std::optional<int> placeholder = placeholderIndexAt(offset);
                if (!placeholder || *placeholder >= placeholderBoxes().size()) {
                    continue;
                }
                addText(runStart, offset);
                boxes.append(placeholderBoxes().at(*placeholder));
                runStart = offset + 1;
            }
            addText(runStart, to);
        }
    }
    return boxes;
}

QPointF MkTextPainter::caretOffset(const MkTextPosition &position,
                                   const QRectF &caretPrototype) const
{
    const RowPlace place = rowFor(position);
    if (place.row < 0) {
        return {};
    }
    const Segment &segment = m_segments[static_cast<std::size_t>(place.segment)];
    const qsizetype offset = std::clamp<qsizetype>(position.offset, segment.start, segment.end);
    const QTextLine line = segment.layout->lineAt(place.row);
    double x = line.cursorToX(static_cast<int>(offset - segment.start));
    if (m_direction == Qt::RightToLeft) {
        x -= caretPrototype.width();
    }
    // Trailing spaces of a wrapped row may reach past the width; the caret stays inside.
    x = std::clamp(x, 0.0, std::max(0.0, m_width));
    return QPointF(x, globalRow(segment, place.row).top());
}

MkTextPosition MkTextPainter::positionForOffset(const QPointF &point) const
{
    qsizetype index = segmentAtY(point.y());
    while (true) {
        ensureRowsDownTo(index, point.y());
        const qsizetype again = segmentAtY(point.y());
        if (again == index) {
            break;
        }
        index = again;
    }
    const Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (segment.rows.isEmpty()) {
        return {};
    }
    const double y = point.y() - segment.top;
    int rowIndex = static_cast<int>(segment.rows.size()) - 1;
    if (y < segment.rows.first().top()) {
        rowIndex = 0;
    } else {
        for (int candidate = 0; candidate < segment.rows.size(); ++candidate) {
            if (y < segment.rows.at(candidate).bottom()) {
                rowIndex = candidate;
                break;
            }
        }
    }
    const RowRange &row = segment.rowRanges.at(rowIndex);
    const bool lastRow = index == segmentCount() - 1 && rowIndex == segment.rows.size() - 1;
    const bool softWrapped = !lastRow && !endsWithLineBreak(segment, rowIndex);
    const QTextLine line = segment.layout->lineAt(rowIndex);
    // Qt answers the offset before the wrap for a point past a wrapped row's text, which no
    // click could then reach; the row's end leaning upstream is where such a click belongs.
    if (softWrapped && m_direction == Qt::LeftToRight
        && point.x() >= line.x() + line.naturalTextWidth()) {
        return {row.end, MkPositionAffinity::upstream};
    }
    qsizetype offset = segment.start + line.xToCursor(point.x());
    offset = std::clamp<qsizetype>(offset, row.start, row.end);
    if (endsWithLineBreak(segment, rowIndex) && offset >= row.end) {
        offset = row.end - 1;
    }
    if (softWrapped && offset == row.end) {
        return {offset, MkPositionAffinity::upstream};
    }
    return {offset, MkPositionAffinity::downstream};
}

bool MkTextPainter::sameSegmentContent(const Segment &segment, const MkTextPainter &other,
                                       const Segment &otherSegment) const
{
    const qsizetype length = segment.end - segment.start;
    if (length != otherSegment.end - otherSegment.start
        || QStringView(m_text).mid(segment.start, length)
            != QStringView(other.m_text).mid(otherSegment.start, length)) {
        return false;
    }
    // Merged, so a segment of a style-runs span matches the same styles given span by span.
    const QList<QTextLayout::FormatRange> mine =
        mergedFormats(formatsBetween(segment.start, segment.end));
    const QList<QTextLayout::FormatRange> theirs =
        mergedFormats(other.formatsBetween(otherSegment.start, otherSegment.end));
    if (mine.size() != theirs.size()) {
        return false;
    }
    for (qsizetype index = 0; index < mine.size(); ++index) {
        if (mine.at(index).start != theirs.at(index).start
            || mine.at(index).length != theirs.at(index).length
            || mine.at(index).format != theirs.at(index).format) {
            return false;
        }
    }
    return true;
}

void MkTextPainter::adoptUnchangedSegments(MkTextPainter &previous)
{
    // The first segment was laid out already, unless only its first rows were.
    adoptSegments(previous, m_segments.front().part ? 0 : 1);
    m_allRows.reset();
    updateTops(1);
}

void MkTextPainter::adoptSegments(MkTextPainter &previous, std::size_t from)
{
    if (m_segments.size() < 2 || previous.m_segments.size() < 2 || m_document
        || previous.m_document || m_bounded != previous.m_bounded
        || m_lineWidth != previous.m_lineWidth || m_direction != previous.m_direction
        || m_baseFont != previous.m_baseFont) {
        return;
    }
    const auto adopt = [this, &previous](Segment &segment, Segment &old) {
        if (!old.measured || !sameSegmentContent(segment, previous, old)) {
            return false;
        }
        const qsizetype shift = segment.start - old.start;
        segment.height = old.height;
        segment.leftmost = old.leftmost;
        segment.rightmost = old.rightmost;
        segment.measured = true;
        segment.part = false;
        if (old.ownLayout && !old.rows.isEmpty()) {
            segment.ownLayout = std::move(old.ownLayout);
            segment.layout = segment.ownLayout.get();
            segment.color = old.color;
            segment.rows = std::move(old.rows);
            segment.rowRanges = std::move(old.rowRanges);
            for (RowRange &range : segment.rowRanges) {
                range.start += shift;
                range.end += shift;
            }
            old.layout = nullptr;
            old.rows.clear();
            old.rowRanges.clear();
        } else {
            segment.ownLayout.reset();
            segment.layout = nullptr;
            segment.rows = {};
            segment.rowRanges = {};
        }
        return true;
    };
    // From the start while they match, then from the end.
    std::size_t leading = from;
    while (leading < m_segments.size() && leading < previous.m_segments.size()
           && m_segments[leading].start == previous.m_segments[leading].start
           && adopt(m_segments[leading], previous.m_segments[leading])) {
        ++leading;
    }
    std::size_t mine = m_segments.size();
    std::size_t theirs = previous.m_segments.size();
    while (mine > leading && theirs > leading) {
        Segment &segment = m_segments[mine - 1];
        Segment &old = previous.m_segments[theirs - 1];
        if (m_text.size() - segment.start != previous.m_text.size() - old.start
            || !adopt(segment, old)) {
            break;
        }
        --mine;
        --theirs;
    }
}

bool MkTextPainter::appendText(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                               Qt::LayoutDirection direction,
                               const QList<MkPlaceholderDimensions> &placeholders, double maxWidth,
                               const QString &plainText)
{
    const qsizetype oldSize = m_text.size();
    if (m_document || m_cuts.isEmpty() || m_segments.size() != std::size_t(m_cuts.size()) + 1
        || !m_placeholders.isEmpty() || !placeholders.isEmpty() || direction != m_direction
        || !m_bounded || !std::isfinite(maxWidth)
        || std::clamp(maxWidth, 0.0, kUnboundedLineWidth) != m_lineWidth
        || plainText.size() <= oldSize || plainText.size() != span.length()
        || QStringView(plainText).first(oldSize) != QStringView(m_text)
        || QStringView(plainText).sliced(oldSize).contains(QChar::ObjectReplacementCharacter)) {
        return false;
    }
    const QFont applicationFont = QGuiApplication::font();
    const BaseFont base = SharedBaseFonts::fontFor(baseStyle, applicationFont);
    if (base.font != m_baseFont || base.strut.ascent != m_strutAscent
        || base.strut.descent != m_strutDescent
        || span.hasStyleRuns() != (m_styleRuns != nullptr)
        || (m_styleRuns && !extendsStyleRuns(*m_styleRuns, *span.styleRuns(), oldSize))) {
        return false;
    }
    if (span.hasStyleRuns()) {
        takeStyleRuns(span, baseStyle, applicationFont);
    } else {
        qsizetype offset = 0;
        collectFormats(span, baseStyle, applicationFont, offset, m_formats, oldSize);
    }
    m_text = plainText;

    // The last segment ended at the old end: it and what follows are cut again.
    const qsizetype lastStart = m_cuts.last();
    cutSegmentsFrom(lastStart);
    const std::size_t kept = m_segments.size() - 1;
    m_segments.resize(kept);
    const double rowHeight = m_strutAscent + m_strutDescent;
    for (qsizetype cut = static_cast<qsizetype>(kept) - 1; cut < m_cuts.size(); ++cut) {
        Segment segment;
        segment.start = m_cuts.at(cut);
        segment.end = cut + 1 < m_cuts.size() ? m_cuts.at(cut + 1) : m_text.size();
        segment.height =
            std::max(rowHeight, double(segment.end - segment.start) * m_heightPerCharacter);
        m_segments.push_back(std::move(segment));
    }
    m_allRows.reset();
    m_placeholderBoxes.reset();
    updateTops(static_cast<qsizetype>(kept));
    return true;
}

bool MkTextPainter::layOutBetween(double top, double bottom, PartRows part) const
{
    const double before = m_height;
    // Tops after a segment move as it is laid out, so each is read after the one before.
    for (qsizetype index = segmentAtY(top);
         index < segmentCount() && m_segments[static_cast<std::size_t>(index)].top < bottom;
         ++index) {
        if (part == PartRows::reach) {
            breakRowsDownTo(index, bottom);
        } else {
            ensureLaidOut(index, part);
        }
    }
    return m_height != before;
}

void MkTextPainter::breakRowsDownTo(qsizetype index, double y) const
{
    Segment &segment = m_segments[static_cast<std::size_t>(index)];
    if (segment.measured) {
        ensureLaidOut(index);
        return;
    }
    if (segment.part && y - segment.top <= segment.rows.last().bottom()) {
        return;
    }
    ensureShaped(segment);
    const double before = segment.height;
    breakLines(segment, -1, y - segment.top);
    if (segment.measured || segment.height != before) {
        m_allRows.reset();
        updateTops(index + 1);
    }
}

bool MkTextPainter::isPartlyLaidOut() const
{
    return std::any_of(m_segments.cbegin(), m_segments.cend(),
                       [](const Segment &segment) { return segment.part; });
}

void MkTextPainter::releaseOutside(double top, double bottom) const
{
    if (m_segments.size() < 2) {
        return;
    }
    for (Segment &segment : m_segments) {
        if (!segment.ownLayout
            || (segment.top + segment.height >= top && segment.top <= bottom)) {
            continue;
        }
        segment.ownLayout.reset();
        segment.layout = nullptr;
        segment.part = false;
        // Emptied lists keep their room in Qt 6; a released segment gives it back.
        segment.rows = {};
        segment.rowRanges = {};
    }
}

bool MkTextPainter::isLaidOut(qsizetype start, qsizetype end) const
{
    const qsizetype first = segmentAtOffset(start);
    for (qsizetype index = first; index < segmentCount(); ++index) {
        const Segment &segment = m_segments[static_cast<std::size_t>(index)];
        if (index > first && segment.start >= end) {
            break;
        }
        if (!segment.layout || segment.rows.isEmpty()
            || (segment.part && std::min(end, segment.end) > brokenEnd(segment))) {
            return false;
        }
    }
    return true;
}

QList<std::pair<qsizetype, qsizetype>> MkTextPainter::laidOutRuns() const
{
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (const Segment &segment : m_segments) {
        if (!segment.layout || segment.rows.isEmpty()) {
            continue;
        }
        const qsizetype end = segment.part ? brokenEnd(segment) : segment.end;
        if (!runs.isEmpty() && runs.last().second == segment.start) {
            runs.last().second = end;
        } else {
            runs.append({segment.start, end});
        }
    }
    return runs;
}

QList<qsizetype> MkTextPainter::segmentStarts() const
{
    QList<qsizetype> starts;
    for (const Segment &segment : m_segments) {
        starts.append(segment.start);
    }
    return starts;
}

qsizetype MkTextPainter::laidOutSegmentCount() const
{
    return std::count_if(m_segments.cbegin(), m_segments.cend(), [](const Segment &segment) {
        return segment.layout && !segment.rows.isEmpty();
    });
}

void MkTextPainter::paint(QPainter &painter, const QPointF &origin, PartRows part) const
{
    // Only the lines that meet the painted area: a block of thousands of lines draws one
    // screenful, not all of them, at every frame.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    const double top = clip.isValid() ? clip.top() - origin.y()
                                      : -std::numeric_limits<double>::infinity();
    const double bottom = clip.isValid() ? clip.bottom() - origin.y()
                                         : std::numeric_limits<double>::infinity();
    for (qsizetype index = segmentAtY(top);
         index < segmentCount() && m_segments[static_cast<std::size_t>(index)].top < bottom;
         ++index) {
        ensureLaidOut(index, part);
        const Segment &segment = m_segments[static_cast<std::size_t>(index)];
        if (segment.color) {
            const QPen pen = painter.pen();
            painter.setPen(*segment.color);
            segment.layout->draw(&painter, origin + QPointF(0, segment.top), {}, clip);
            painter.setPen(pen);
        } else {
            segment.layout->draw(&painter, origin + QPointF(0, segment.top), {}, clip);
        }
    }
}
