/*
 * Turns match-marked text into plain and highlighted runs and draws it on one line or, in the
 * label, over several, cut with an ellipsis where needed. The work is done in offsets into the
 * joined plain text: runs become highlight spans, wrapping and cutting choose ranges, and drawing
 * intersects the two. The label stores no lines; painting, height and elision each lay the text
 * out anew through layoutLines, so they agree for a given width and font.
 */
#include "workspace/panels/file_search/mk_snippet_span.h"

#include "ui/appearance/mk_theme_palette.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kOpenMarker = QStringLiteral("[[[");
const QString kCloseMarker = QStringLiteral("]]]");
const QString kEllipsis = QStringLiteral("\u2026");

using HighlightSpans = QList<std::pair<qsizetype, qsizetype>>;

// Measured with the highlight's weight over all of it: a cut never lets bold runs overflow.
qreal boldTextWidth(const QString &text, const QFont &font)
{
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    QTextLayout layout(text, bold);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The very wide line keeps the text from wrapping, so its natural width is that of the whole
    // text.
    line.setLineWidth(1e6);
    layout.endLayout();
    return line.naturalTextWidth();
}

// The longest start of plain[start, start + length) that fits `width` with the ellipsis.
qsizetype longestFittingPrefix(const QString &plain, qsizetype start, qsizetype length,
                               int width, const QFont &font)
{
    // Binary search with the answer kept within low and high. With 10 characters of which 6 fit,
    // the middles are 5, 8, 6 and 7, and the answer is 6. Rounding the middle up is needed: with
    // low 3 and high 4, a middle of 3 that fits would never end the loop. Zero characters are not
    // tested, so a width too small even for the ellipsis gives 0.
    qsizetype low = 0;
    qsizetype high = length;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (boldTextWidth(plain.mid(start, middle) + kEllipsis, font) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

// Where each highlighted run lies in the joined plain text.
HighlightSpans highlightSpansOf(const QList<SnippetRun> &runs)
{
    HighlightSpans highlights;
    qsizetype offset = 0;
    for (const SnippetRun &run : runs) {
        if (run.highlighted) {
            // Runs "ab", highlighted "cd" and "ef" give the single span {2, 2}.
            highlights.append({offset, run.text.size()});
        }
        offset += run.text.size();
    }
    return highlights;
}

// `text` shows plain[lineStart, lineStart + lineLength) after `lead` characters (an ellipsis or
// nothing), perhaps with an ellipsis after it.
void drawHighlightedLine(QPainter &painter, const QPointF &origin, const QString &text,
                         qsizetype lineStart, qsizetype lineLength,
                         const HighlightSpans &highlights, const QFont &base,
                         const QColor &highlightText, qsizetype lead = 0)
{
    QTextCharFormat highlight;
    highlight.setBackground(mkColor(kMkMatchHighlightBackground));
    highlight.setForeground(highlightText);
    highlight.setFontWeight(QFont::DemiBold);
    QTextLayout layout(text, base);
    QList<QTextLayout::FormatRange> formats;
    for (const auto &[start, length] : highlights) {
        // Each highlight is clipped to the line and then moved into the line's own offsets. For a
        // line of 10 characters from 20 behind a lead of 1, a highlight at 18 of length 5 is
        // clipped to 20 to 23 and formatted at 1 for 3 characters. One that lies outside the line
        // ends up with from >= to and is dropped; the ellipses themselves are not highlighted.
        const qsizetype from = std::max(start, lineStart);
        const qsizetype to = std::min(start + length, lineStart + lineLength);
        if (from < to) {
            formats.append(
                {static_cast<int>(from - lineStart + lead), static_cast<int>(to - from),
                 highlight});
        }
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    laid.setLineWidth(1e6);
    layout.endLayout();
    layout.draw(&painter, origin);
}

QString joinedRuns(const QList<SnippetRun> &runs)
{
    QString plain;
    for (const SnippetRun &run : runs) {
        plain += run.text;
    }
    return plain;
}

// A block's lines are joined by line feeds in the index; a snippet shows them as running text,
// and a line feed in a one-line layout would draw nothing between the words.
QString snippetAsRunningText(const QString &text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r')) {
        return text;
    }
    QString flowing = text;
    // The pair is replaced first, or a carriage return with its line feed would become two spaces.
    flowing.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    flowing.replace(u'\r', u' ');
    flowing.replace(u'\n', u' ');
    return flowing;
}

} // namespace

int mkSnippetLineWidth(const QList<SnippetRun> &runs, const QFont &font)
{
    return static_cast<int>(std::ceil(boldTextWidth(joinedRuns(runs), font)));
}

bool mkDrawSnippetLine(QPainter &painter, const QRect &rect, const QList<SnippetRun> &runs,
                       const SnippetLineStyle &style)
{
    const QString plain = joinedRuns(runs);
    if (plain.isEmpty()) {
        return false;
    }
    qsizetype length = plain.size();
    bool cut = false;
    // The whole text is tried without an ellipsis first: the search below reserves room for one
    // and would cut a text that just fits.
    if (boldTextWidth(plain, style.font) > rect.width()) {
        length = longestFittingPrefix(plain, 0, plain.size(), std::max(rect.width(), 1),
                                      style.font);
        cut = true;
    }
    QFont base = style.font;
    base.setUnderline(style.underlined);
    painter.save();
    painter.setPen(style.text);
    const int lineHeight = QFontMetrics(style.font).height();
    const QString shown = plain.left(length) + (cut ? kEllipsis : QString());
    drawHighlightedLine(painter,
                        QPointF(rect.left(), rect.top() + (rect.height() - lineHeight) / 2),
                        shown, 0, length, highlightSpansOf(runs), base,
                        style.highlightText.isValid() ? style.highlightText : style.text);
    painter.restore();
    return cut;
}

// Scans from left to right and looks for a closing marker only after its opening one: "a[[[b]]]c"
// gives "a", highlighted "b" and "c". An empty pair adds no run, so no returned run is empty,
// which lets the label rely on a match having at least one character.
QList<SnippetRun> snippetSpan(const QString &markedText)
{
    const QString text = snippetAsRunningText(markedText);
    QList<SnippetRun> runs;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype open = text.indexOf(kOpenMarker, position);
        if (open < 0) {
            runs.append({text.mid(position), false});
            break;
        }
        if (open > position) {
            runs.append({text.mid(position, open - position), false});
        }
        const qsizetype inner = open + kOpenMarker.size();
        const qsizetype close = text.indexOf(kCloseMarker, inner);
        if (close < 0) {
            runs.append({text.mid(open), false});
            break;
        }
        if (close > inner) {
            runs.append({text.mid(inner, close - inner), true});
        }
        position = close + kCloseMarker.size();
    }
    return runs;
}

// Unpaired markers go too, whereas snippetSpan keeps those as text; line breaks stay as they are.
QString mkWithoutMatchMarkers(const QString &text)
{
    QString plain = text;
    plain.remove(kOpenMarker);
    plain.remove(kCloseMarker);
    return plain;
}

SnippetSpanLabel::SnippetSpanLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SnippetSpanLabel::setMarkedText(const QString &text)
{
    // Runs and plain text are replaced together, since the highlight spans taken from the runs are
    // offsets into the plain text.
    m_runs = snippetSpan(text);
    m_plain = joinedRuns(m_runs);
    updateGeometry();
    update();
    reportElision();
}

void SnippetSpanLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void SnippetSpanLabel::setHighlightTextColor(const QColor &color)
{
    m_highlightTextColor = color;
    update();
}

void SnippetSpanLabel::setUnderlined(bool underlined)
{
    m_underlined = underlined;
    update();
}

void SnippetSpanLabel::setMaximumLineCount(int lines)
{
    // At least one line is kept, because layoutLinesFrom takes the last of its lines and would
    // have none with a limit of 0. Only a wrapping label tells its layout that the height depends
    // on the width.
    m_maximumLineCount = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_maximumLineCount > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QList<SnippetSpanLabel::Line> SnippetSpanLabel::layoutLines(int width) const
{
    if (m_plain.isEmpty()) {
        return {};
    }
    width = std::max(width, 1);
    QList<Line> lines = layoutLinesFrom(0, width);
    const HighlightSpans highlights = highlightSpansOf(m_runs);
    if (highlights.isEmpty() || !lines.last().ellipsis) {
        return lines;
    }
    const auto [matchStart, matchLength] = highlights.first();
    const qsizetype matchEnd = matchStart + matchLength;
    // Compares the match's end, not its start: if the last line shows 40 to 60 and the match
    // covers 58 to 63, the match is cut in half and the text is shifted as well.
    if (matchEnd <= lines.last().start + lines.last().length) {
        return lines;
    }
    // The first match lies past the cut: start a few words before it, behind an ellipsis, at
    // the earliest such start that still shows the whole match.
    QList<Line> shifted = layoutLinesFrom(matchStart, width);
    qsizetype candidate = matchStart;
    // Each round goes back one word: over the spaces before the candidate, then to the start of
    // the word before them. In "one two three" with the match at 8, the first round gives 4; the
    // next reaches 0 and stops, since starting at 0 is the layout that has just hidden the match.
    // When the match begins inside a word, the first round goes to that word's start.
    for (int words = 0; words < 3 && candidate > 0; ++words) {
        qsizetype wordStart = candidate - 1;
        while (wordStart > 0 && m_plain.at(wordStart).isSpace()) {
            --wordStart;
        }
        while (wordStart > 0 && !m_plain.at(wordStart - 1).isSpace()) {
            --wordStart;
        }
        if (wordStart <= 0) {
            break;
        }
        QList<Line> wider = layoutLinesFrom(wordStart, width);
        const Line &last = wider.last();
        // A start that pushes the match's end out of view is dropped and the previous layout kept.
        if (last.ellipsis && last.start + last.length < matchEnd) {
            break;
        }
        candidate = wordStart;
        shifted = std::move(wider);
    }
    return shifted;
}

// Needs a start inside a non-empty text, so that the wrapped layout has at least one line;
// layoutLines sees to that. The returned ranges refer to m_plain and leave the ellipses out.
QList<SnippetSpanLabel::Line> SnippetSpanLabel::layoutLinesFrom(qsizetype start, int width) const
{
    // A text shown from inside begins with an ellipsis, laid out with the rest.
    const bool lead = start > 0;
    const qsizetype leadLength = lead ? kEllipsis.size() : 0;
    QList<Line> lines;
    if (m_maximumLineCount == 1) {
        lines.append({start, m_plain.size() - start, false, lead});
    } else {
        QTextLayout layout((lead ? kEllipsis : QString()) + m_plain.mid(start), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (lines.size() < m_maximumLineCount) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(width);
            // With a lead, the layout's offsets run one ahead of the text's. For a start of 20, a
            // first line of 12 laid-out characters gives from 1 and to 12, which is 11 characters
            // of the text from 20.
            const qsizetype from = std::max<qsizetype>(line.textStart(), leadLength);
            const qsizetype to = line.textStart() + line.textLength();
            lines.append({start + from - leadLength, std::max<qsizetype>(0, to - from), false,
                          lead && lines.isEmpty()});
        }
        layout.endLayout();
        // The last line takes what is left, to be cut below.
        Line &last = lines.last();
        last.length = m_plain.size() - last.start;
    }
    Line &last = lines.last();
    const QString before = last.leadingEllipsis ? kEllipsis : QString();
    if (boldTextWidth(before + m_plain.mid(last.start, last.length), font()) <= width) {
        return lines;
    }
    // The leading ellipsis is paid for out of the width, rounded up; longestFittingPrefix accounts
    // for the trailing one itself.
    const int leadWidth =
        last.leadingEllipsis ? static_cast<int>(std::ceil(boldTextWidth(kEllipsis, font()))) : 0;
    last.length = longestFittingPrefix(m_plain, last.start, last.length, width - leadWidth, font());
    last.ellipsis = true;
    return lines;
}

QString SnippetSpanLabel::lineText(const Line &line) const
{
    return (line.leadingEllipsis ? kEllipsis : QString()) + m_plain.mid(line.start, line.length)
           + (line.ellipsis ? kEllipsis : QString());
}

bool SnippetSpanLabel::isElided() const
{
    const QList<Line> lines = layoutLines(width());
    // A text that starts behind an ellipsis counts as cut even when its end is in view.
    return !lines.isEmpty() && (lines.last().ellipsis || lines.first().leadingEllipsis);
}

QStringList SnippetSpanLabel::shownLines(int width) const
{
    QStringList shown;
    for (const Line &line : layoutLines(width)) {
        shown.append(lineText(line));
    }
    return shown;
}

QSize SnippetSpanLabel::sizeHint() const
{
    // Measured at the weight boldTextWidth uses, so the width asked for corresponds to the one the
    // cut is tested against.
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(bold);
    const int width = metrics.horizontalAdvance(m_plain) + 2;
    return {width, m_maximumLineCount > 1 ? wrappedHeight() : metrics.height()};
}

QSize SnippetSpanLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout narrow the label, which then cuts its text instead of
    // widening its parent.
    return {0, m_maximumLineCount > 1 ? wrappedHeight() : QFontMetrics(font()).height()};
}

int SnippetSpanLabel::wrappedHeight() const
{
    // Layouts that do not ask for the height at a width still get the lines at the width the
    // label has, so wrapped lines are never clipped.
    if (width() > 0) {
        return heightForWidth(width());
    }
    return heightForWidth(QFontMetrics(font()).horizontalAdvance(m_plain) + 2);
}

int SnippetSpanLabel::heightForWidth(int width) const
{
    const int lineHeight = QFontMetrics(font()).height();
    // An empty text has no lines but keeps the height of one.
    return std::max<qsizetype>(1, layoutLines(width).size()) * lineHeight;
}

void SnippetSpanLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont base = font();
    base.setUnderline(m_underlined);
    // A colour that was not set is invalid: the text then takes the palette's colour at each
    // paint, and the highlighted runs take the text's.
    const QColor text = m_textColor.isValid() ? m_textColor : palette().color(QPalette::WindowText);
    const QColor highlightText = m_highlightTextColor.isValid() ? m_highlightTextColor : text;
    painter.setPen(text);
    const int lineHeight = QFontMetrics(font()).height();
    const QList<Line> lines = layoutLines(width());
    const HighlightSpans highlights = highlightSpansOf(m_runs);
    int y = 0;
    for (const Line &line : lines) {
        // A single line is centred in the widget's height; several are stacked from the top.
        const int top = lines.size() == 1 ? (height() - lineHeight) / 2 : y;
        drawHighlightedLine(painter, QPointF(0, top), lineText(line), line.start, line.length,
                            highlights, base, highlightText, line.leadingEllipsis ? 1 : 0);
        y += lineHeight;
    }
}

void SnippetSpanLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The wrapped height depends on the width, so a new width may need a new height. A change of
    // height alone, or a height that already fits, asks nothing of the layout.
    if (m_maximumLineCount > 1 && event->oldSize().width() != width()
        && wrappedHeight() != height()) {
        updateGeometry();
    }
    reportElision();
}

void SnippetSpanLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        reportElision();
    }
}

void SnippetSpanLabel::reportElision()
{
    const bool elided = isElided();
    if (elided != m_reportedElided) {
        // Stored before the signal goes out: a listener that resizes the label comes back here and
        // is compared with the new state. As the first stored state is uncut, a label that starts
        // uncut sends nothing.
        m_reportedElided = elided;
        Q_EMIT elisionChanged(elided);
    }
}
