#include "editor/mk_editor/view/layout/mk_text_painter.h"

#include "theme/mk_theme_font.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Qt's fixed-point line widths overflow near 2^25 pixels; this is "no limit" for any text.
constexpr double kUnboundedLineWidth = 16'000'000.0;
constexpr double kMetricsTolerance = 0.01;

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

void collectFormats(const MkInlineSpan &span, const MkTextStyle &inherited,
                    const QFont &applicationFont, qsizetype &offset,
                    QList<QTextLayout::FormatRange> &formats)
{
    if (span.isPlaceholder()) {
        ++offset;
        return;
    }
    const MkTextStyle style = span.style() ? inherited.merge(*span.style()) : inherited;
    if (!span.ownText().isEmpty()) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(offset);
        range.length = static_cast<int>(span.ownText().size());
        range.format = SharedCharFormats::formatFor(style, applicationFont);
        formats.append(range);
        offset += span.ownText().size();
    }
    for (const MkInlineSpan::Ptr &child : span.children()) {
        collectFormats(*child, style, applicationFont, offset, formats);
    }
}

struct StrutMetrics
{
    double ascent = 0;
    double descent = 0;
};

// The ascent and descent of one line of the base style at its line height (the font's own
// when the style sets none).
StrutMetrics strutMetrics(const QFont &font, const MkTextStyle &style)
{
    const QFontMetricsF metrics(font);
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

MkTextPainter::MkTextPainter(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                             Qt::LayoutDirection direction,
                             QList<MkPlaceholderDimensions> placeholders, double maxWidth)
    : m_text(span.plainText()), m_direction(direction), m_placeholders(std::move(placeholders))
{
    for (qsizetype offset = 0; offset < m_text.size(); ++offset) {
        if (m_text.at(offset) == QChar::ObjectReplacementCharacter) {
            m_placeholderOffsets.append(offset);
        }
    }
    buildLayout(span, baseStyle);
    layOut(maxWidth);
}

MkTextPainter::~MkTextPainter() = default;

void MkTextPainter::buildLayout(const MkInlineSpan &span, const MkTextStyle &baseStyle)
{
    const QFont applicationFont = QGuiApplication::font();
    m_baseFont = mkFontFromTextStyle(baseStyle, applicationFont);
    const StrutMetrics strut = strutMetrics(m_baseFont, baseStyle);
    m_strutAscent = strut.ascent;
    m_strutDescent = strut.descent;
    m_fontDescent = QFontMetricsF(m_baseFont).descent();

    QList<QTextLayout::FormatRange> formats;
    qsizetype offset = 0;
    collectFormats(span, baseStyle, applicationFont, offset, formats);
    if (m_placeholderOffsets.isEmpty()) {
        m_ownLayout = std::make_unique<QTextLayout>(oneBlockText(m_text), m_baseFont);
        m_layout = m_ownLayout.get();
        m_layout->setFormats(formats);
    } else {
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
        for (const QTextLayout::FormatRange &range : std::as_const(formats)) {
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
        m_layout = m_document->firstBlock().layout();
    }
    // Qt drops the shaped glyphs at the end of a layout unless asked to keep them, and then
    // shapes the whole text again at every paint and caret query; a painter is kept until its
    // text, styles or width change, so its glyphs are too.
    m_layout->setCacheEnabled(true);
}

void MkTextPainter::relayout(Qt::LayoutDirection direction,
                             QList<MkPlaceholderDimensions> placeholders, double maxWidth)
{
    m_direction = direction;
    m_placeholders = std::move(placeholders);
    m_rows.clear();
    m_rowRanges.clear();
    m_placeholderBoxes.reset();
    layOut(maxWidth);
}

void MkTextPainter::layOut(double maxWidth)
{
    const bool bounded = std::isfinite(maxWidth);
    const double lineWidth = bounded ? std::clamp(maxWidth, 0.0, kUnboundedLineWidth)
                                     : kUnboundedLineWidth;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(m_direction);
    // Lines are placed by hand below, so Qt aligns nothing.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    m_layout->setTextOption(option);

    const QFontMetricsF baseMetrics(m_baseFont);
    m_layout->beginLayout();
    double top = 0;
    double widest = 0;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(lineWidth);
        // Rows of plain text take the line height; taller content (a larger run, a
        // placeholder) makes its row taller.
        const double ascent = line.ascent() > baseMetrics.ascent() + kMetricsTolerance
            ? std::max(line.ascent(), m_strutAscent)
            : m_strutAscent;
        const double descent = line.descent() > baseMetrics.descent() + kMetricsTolerance
            ? std::max(line.descent(), m_strutDescent)
            : m_strutDescent;
        line.setPosition(QPointF(0, top + ascent - line.ascent()));
        MkLineMetrics row;
        row.ascent = ascent;
        row.descent = descent;
        row.baseline = top + ascent;
        row.width = line.naturalTextWidth();
        m_rows.append(row);
        m_rowRanges.append({line.textStart(), line.textStart() + line.textLength()});
        widest = std::max(widest, row.width);
        top += ascent + descent;
    }
    m_layout->endLayout();
    m_width = bounded ? std::max(0.0, maxWidth) : widest;
    m_height = top;

    if (m_direction == Qt::RightToLeft) {
        for (int index = 0; index < m_rows.size(); ++index) {
            QTextLine line = m_layout->lineAt(index);
            const double left = std::max(0.0, m_width - m_rows[index].width);
            line.setPosition(QPointF(left, line.position().y()));
            m_rows[index].left = left;
        }
    }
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
        const int lineIndex = lineIndexFor({offset, MkPositionAffinity::downstream});
        const QTextLine line = m_layout->lineAt(lineIndex);
        double left = line.cursorToX(static_cast<int>(offset));
        if (m_direction == Qt::RightToLeft) {
            left = std::min(left, line.cursorToX(static_cast<int>(offset + 1)));
        }
        double width = 0;
        double ascent = 0;
        double descent = 0;
        sizePlaceholder(index, width, ascent, descent);
        const double baseline = m_rows.at(lineIndex).baseline;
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

bool MkTextPainter::endsWithLineBreak(int lineIndex) const
{
    const RowRange &range = m_rowRanges.at(lineIndex);
    return range.end > range.start && isLayoutLineBreak(m_text.at(range.end - 1));
}

int MkTextPainter::lineIndexFor(const MkTextPosition &position) const
{
    if (m_rowRanges.isEmpty()) {
        return -1;
    }
    const qsizetype offset = std::clamp<qsizetype>(position.offset, 0, m_text.size());
    // The last row that starts at or before the offset (the first row when none does).
    const auto after = std::upper_bound(
        m_rowRanges.cbegin(), m_rowRanges.cend(), offset,
        [](qsizetype value, const RowRange &row) { return value < row.start; });
    int index = std::max(0, static_cast<int>(after - m_rowRanges.cbegin()) - 1);
    // The start of a wrapped row is also the end of the row above; a hard break is not.
    if (position.affinity == MkPositionAffinity::upstream && index > 0
        && offset == m_rowRanges.at(index).start && !endsWithLineBreak(index - 1)) {
        --index;
    }
    return index;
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
    for (int index = 0; index < m_rowRanges.size(); ++index) {
        const RowRange &row = m_rowRanges.at(index);
        const qsizetype from = std::max(start, row.start);
        const qsizetype to = std::min(end, row.end);
        if (from >= to) {
            continue;
        }
        const QTextLine line = m_layout->lineAt(index);
        const MkLineMetrics &metrics = m_rows.at(index);
        const auto addText = [&](qsizetype segmentStart, qsizetype segmentEnd) {
            if (segmentStart >= segmentEnd) {
                return;
            }
            const double x1 = line.cursorToX(static_cast<int>(segmentStart));
            const double x2 = line.cursorToX(static_cast<int>(segmentEnd));
            boxes.append(QRectF(std::min(x1, x2), metrics.top(), std::abs(x2 - x1),
                                metrics.height()));
        };
        qsizetype segmentStart = from;
        for (qsizetype offset = from; offset < to; ++offset) {
            if (m_text.at(offset) != QChar::ObjectReplacementCharacter) {
                continue;
            }
            const std::optional<int> placeholder = placeholderIndexAt(offset);
            if (!placeholder || *placeholder >= placeholderBoxes().size()) {
                continue;
            }
            addText(segmentStart, offset);
            boxes.append(placeholderBoxes().at(*placeholder));
            segmentStart = offset + 1;
        }
        addText(segmentStart, to);
    }
    return boxes;
}

QPointF MkTextPainter::caretOffset(const MkTextPosition &position,
                                   const QRectF &caretPrototype) const
{
    const int index = lineIndexFor(position);
    if (index < 0) {
        return {};
    }
    const qsizetype offset = std::clamp<qsizetype>(position.offset, 0, m_text.size());
    const QTextLine line = m_layout->lineAt(index);
    double x = line.cursorToX(static_cast<int>(offset));
    if (m_direction == Qt::RightToLeft) {
        x -= caretPrototype.width();
    }
    // Trailing spaces of a wrapped row may reach past the width; the caret stays inside.
    x = std::clamp(x, 0.0, std::max(0.0, m_width));
    return QPointF(x, m_rows.at(index).top());
}

MkTextPosition MkTextPainter::positionForOffset(const QPointF &point) const
{
    if (m_rows.isEmpty()) {
        return {};
    }
    int index = static_cast<int>(m_rows.size()) - 1;
    if (point.y() < m_rows.first().top()) {
        index = 0;
    } else {
        for (int candidate = 0; candidate < m_rows.size(); ++candidate) {
            if (point.y() < m_rows.at(candidate).bottom()) {
                index = candidate;
                break;
            }
        }
    }
    const RowRange &row = m_rowRanges.at(index);
    const bool lastRow = index == m_rows.size() - 1;
    const bool softWrapped = !lastRow && !endsWithLineBreak(index);
    const QTextLine line = m_layout->lineAt(index);
    // Qt answers the offset before the wrap for a point past a wrapped row's text, which no
    // click could then reach; the row's end leaning upstream is where such a click belongs.
    if (softWrapped && m_direction == Qt::LeftToRight
        && point.x() >= line.x() + line.naturalTextWidth()) {
        return {row.end, MkPositionAffinity::upstream};
    }
    qsizetype offset = line.xToCursor(point.x());
    offset = std::clamp<qsizetype>(offset, row.start, row.end);
    if (endsWithLineBreak(index) && offset >= row.end) {
        offset = row.end - 1;
    }
    if (softWrapped && offset == row.end) {
        return {offset, MkPositionAffinity::upstream};
    }
    return {offset, MkPositionAffinity::downstream};
}

void MkTextPainter::paint(QPainter &painter, const QPointF &origin) const
{
    // Only the lines that meet the painted area: a block of thousands of lines draws one
    // screenful, not all of them, at every frame.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    m_layout->draw(&painter, origin, {}, clip);
}
