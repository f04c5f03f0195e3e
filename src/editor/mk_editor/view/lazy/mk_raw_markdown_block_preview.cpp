/*
 * Turns a block's Markdown into a clipped plain-text drawing in three stages. configure() cuts the
 * text, derives style, font and colours and asks for a new layout and paint; performLayout() lays
 * the text out and sets the box's size; paint() draws that finished layout and builds none itself.
 * contentRect() and textRect() give the rectangles for painting, so the insets they take off have
 * to stay in step with contentHeight() and the width sums in performLayout(). ensureTextLayout()
 * rebuilds m_textLayout only when the inputs it remembers have changed.
 */
#include "editor/mk_editor/view/lazy/mk_raw_markdown_block_preview.h"

#include "editor/mk_editor/view/lazy/mk_lazy_preview_selection_painter.h"
#include "foundation/mk_text.h"
#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

// Doubles as the upper clamp in ensureTextLayout(), where a width that reaches it is taken as a
// wish for the natural width, and the text is then laid out whole.
constexpr double kUnboundedLayoutWidth = 1e6;
// A one-line preview first lays out this many characters, and four times as many each time the
// line still ends inside the box.
constexpr qsizetype kFirstLaidOutCharacters = 256;

// Whether any character could be ordered right to left; such text is laid out whole, since the
// part of a right-to-left run that shows depends on where the run ends.
bool mkPreviewHasRightToLeft(QStringView text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        char32_t code = text.at(index).unicode();
        // A character outside the 16-bit range is stored as two units, and its direction can be
        // looked up only from the joined code; a lone half is looked up as it stands.
        if (QChar::isHighSurrogate(code) && index + 1 < text.size()
            && text.at(index + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(index).unicode(), text.at(index + 1).unicode());
            ++index;
        }
        switch (QChar::direction(code)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

MkRawMarkdownBlockPreview::MkRawMarkdownBlockPreview() = default;

// Defined here, where QTextLayout is complete; the header only declares it, and the unique_ptr
// needs the full type to delete it.
MkRawMarkdownBlockPreview::~MkRawMarkdownBlockPreview() = default;

void MkRawMarkdownBlockPreview::configure(Configuration configuration,
                                          const MkNodeBuildContext &context)
{
    m_configuration = std::move(configuration);
    const QString &markdown = m_configuration.markdown;
    // Judged on the whole Markdown, before the cut. performLayout() makes no text layout for a
    // blank preview, so code that reads m_textLayout has to check isBlank() first.
    m_blank = !m_configuration.node || mkIsBlank(markdown);
    m_shownText = markdown;
    // QString::left() returns the whole string for a negative count, so the limit is raised to 0
    // first: a limit of -5 shows no text instead of all of it.
    if (m_configuration.maxCharacters && markdown.size() > *m_configuration.maxCharacters)
        m_shownText = markdown.left(std::max<qsizetype>(0, *m_configuration.maxCharacters));

    const AppMarkdownTypography &typography = context.typography;
    m_style = m_configuration.node
        ? LazyPreviewStyle::fromMarkdown(*m_configuration.node, markdown, typography)
        : LazyPreviewStyle{};
    // The note's text is plain text in the style of its kind; only the family of a code
    // preview differs from the surrounding text.
    MkTextStyle textStyle = context.baseTextStyle;
    textStyle.fontSize = m_style.fontSize;
    textStyle.fontWeight = m_style.fontWeight;
    textStyle.height = m_style.lineHeight;
    textStyle.italic.reset();
    textStyle.letterSpacing.reset();
    if (m_style.monospace) {
        textStyle.fontFamily = kMkInlineCodeFontFamily;
        textStyle.fontFamilyFallback = kMkInlineCodeFontFamilyFallback;
    }
    m_font = mkFontFromTextStyle(textStyle, QGuiApplication::font());
    m_textColor = m_style.quote ? kQuoteTextColor : context.colorScheme.onSurface;
    m_codePadding = typography.codeBlockPadding;
    m_codeMargin = typography.codeBlockMargin;
    m_codeBackground = context.colors.codeBlockBackground;
    m_codeBorder = context.colors.blockBorder;
    markNeedsLayout();
    markNeedsPaint();
}

// Counts at least one line box, even when the layout made no line. Three lines of size 16 at line
// height 1.5 with a vertical inset of 4 give 2 * 4 + 3 * 24 = 80.
double MkRawMarkdownBlockPreview::contentHeight(int lines) const
{
    if (isBlank())
        return 0;
    const double text = std::max(1, lines) * lineBoxHeight();
    if (isCode())
        return m_codeMargin.top + m_codePadding.top + text + m_codePadding.bottom
            + m_codeMargin.bottom;
    return 2 * m_style.verticalInset + text;
}

// Leaves out the quote's bar and gap: a quote 300 wide has its content from 19 to 300, and a box
// narrower than 19 gets width 0 rather than a negative one.
QRectF MkRawMarkdownBlockPreview::contentRect() const
{
    if (!hasSize())
        return {};
    const double left = m_style.quote ? kQuoteBorderWidth + kQuoteGap : 0;
    return QRectF(left, 0, std::max(0.0, size().width() - left), size().height());
}

QRectF MkRawMarkdownBlockPreview::textRect() const
{
    const QRectF content = contentRect();
    if (isCode()) {
        return content.adjusted(m_codeMargin.left + m_codePadding.left,
                                m_codeMargin.top + m_codePadding.top,
                                -(m_codeMargin.right + m_codePadding.right),
                                -(m_codeMargin.bottom + m_codePadding.bottom));
    }
    return content.adjusted(m_style.horizontalInset, m_style.verticalInset,
                            -m_style.horizontalInset, -m_style.verticalInset);
}

std::optional<QPointF> MkRawMarkdownBlockPreview::textOrigin() const
{
    if (isBlank() || !hasSize())
        return std::nullopt;
    return textRect().topLeft();
}

void MkRawMarkdownBlockPreview::ensureTextLayout(double width)
{
    const int maxLines = m_configuration.maxLines.value_or(0);
    // An unbounded width measures the natural width; the layout's fixed point needs a number.
    width = std::clamp(width, 0.0, kUnboundedLayoutWidth);
    // Compared after the clamp, so widths beyond the same end share one layout. performLayout()
    // can ask up to three times in one pass and pays only when the width differs from the last
    // one.
    if (m_textLayout && m_layoutText == m_shownText && m_layoutFont == m_font
        && m_layoutWidth == width && m_layoutMaxLines == maxLines)
        return;
    m_layoutText = m_shownText;
    m_layoutFont = m_font;
    m_layoutWidth = width;
    m_layoutMaxLines = maxLines;
    ++m_textLayoutsBuilt;

    // Line feeds end a line of the layout; one line shows the text up to the first of them.
    QString text = m_shownText;
    // One character replaces one, so offsets into m_shownText still hold in the laid-out text.
    // QTextLayout breaks a line at the separator, not at a line feed.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (maxLines != 1 || width >= kUnboundedLayoutWidth || mkPreviewHasRightToLeft(text)) {
        m_layoutLines = layOutText(text, width, maxLines);
        return;
    }
    // A line clipped at the box shows only what fits: a fling lays out many previews, each
    // kept with its glyphs, so the rest of up to 2,400 characters would cost time and memory
    // for nothing. The cut lies a line height past the box's edge, so nothing visible changes.
    const qsizetype feed = text.indexOf(QChar::LineSeparator);
    if (feed >= 0)
        text.truncate(feed);
    const double reach = width + QFontMetricsF(m_font).height();
    qsizetype count = kFirstLaidOutCharacters;
    // With a line of 2,400 characters the tries take 256, then 1,024, then the whole line, since
    // 4,096 is past its end.
    while (true) {
        if (count >= text.size()) {
            m_layoutLines = layOutText(text, width, maxLines);
            return;
        }
        // Keeps a surrogate pair together; count is below the text's size here, so there is a next
        // character to take in.
        if (text.at(count - 1).isHighSurrogate())
            ++count;
        m_layoutLines = layOutText(text.left(count), width, maxLines);
        if (m_textLayout->lineCount() > 0
            && m_textLayout->lineAt(0).naturalTextWidth() > reach)
            return;
        count *= 4;
    }
}

int MkRawMarkdownBlockPreview::layOutText(const QString &text, double width, int maxLines)
{
    m_textLayout = std::make_unique<QTextLayout>(text, m_font);
    QTextOption option;
    option.setWrapMode(maxLines == 1 ? QTextOption::NoWrap
                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_textLayout->setTextOption(option);
    // Keeps the shaped glyphs after endLayout(), so repeated paints need not shape the text again.
    m_textLayout->setCacheEnabled(true);
    m_textLayout->beginLayout();
    const double lineBox = lineBoxHeight();
    int lines = 0;
    while (maxLines == 0 || lines < maxLines) {
        QTextLine line = m_textLayout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(width, 1.0));
        // Each line sits in the middle of its line box, as the block's own view sets it.
        const double glyphs = line.ascent() + line.descent();
        // Lines advance by the line box, whatever their glyphs measure: with a box of 24 and
        // glyphs of 19, the third line starts at 48 + 2.5. Glyphs taller than the box get a
        // negative shift and stick out equally above and below.
        line.setPosition(QPointF(0, lines * lineBox + (lineBox - glyphs) / 2));
        ++lines;
    }
    m_textLayout->endLayout();
    return lines;
}

// A bounded width is taken in full; an unbounded one is replaced by the widest line plus the
// insets. A configured height wins over the line count, and the constraints have the last word on
// both.
void MkRawMarkdownBlockPreview::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    double width = limits.hasBoundedWidth() ? limits.maxWidth : 0;
    if (!limits.hasBoundedWidth() && !isBlank()) {
        ensureTextLayout(kUnboundedLayoutWidth);
        double natural = 0;
        for (int index = 0; index < m_textLayout->lineCount(); ++index)
            natural = std::max(natural, m_textLayout->lineAt(index).naturalTextWidth());
        const double insets = isCode()
            ? m_codeMargin.left + m_codePadding.left + m_codePadding.right + m_codeMargin.right
            : 2 * m_style.horizontalInset + (m_style.quote ? kQuoteBorderWidth + kQuoteGap : 0);
        width = natural + insets;
    }
    if (m_configuration.height) {
        setSize(limits.constrain({width, *m_configuration.height}));
    } else {
        int lines = 1;
        if (!isBlank()) {
            const double left = m_style.quote ? kQuoteBorderWidth + kQuoteGap : 0;
            const double textWidth = isCode()
                ? width - left - m_codeMargin.left - m_codePadding.left - m_codePadding.right
                    - m_codeMargin.right
                : width - left - 2 * m_style.horizontalInset;
            ensureTextLayout(textWidth);
            lines = m_layoutLines;
        }
        setSize(limits.constrain({width, contentHeight(lines)}));
    }
    // constrain() may have changed the width, so the text is laid out for the final rectangle,
    // which is the one paint() draws in; an unchanged width is answered from the kept layout.
    if (!isBlank())
        ensureTextLayout(textRect().width());
}

void MkRawMarkdownBlockPreview::paint(QPainter &painter, QPointF offset)
{
    if (!hasSize() || isBlank())
        return;
    const QRectF bounds(offset, size());
    // Previews kept in the cache area above and below the viewport cost nothing to paint.
    const QRectF onDevice = painter.transform().mapRect(bounds);
    const QPaintDevice *device = painter.device();
    if (device && device->width() > 0 && device->height() > 0
        && !onDevice.intersects(QRectF(0, 0, device->width(), device->height())))
        return;

    painter.save();
    // Drawn before the clip is set, because the bar lies to the left of contentRect().
    if (m_style.quote) {
        painter.fillRect(QRectF(offset.x(), offset.y(), kQuoteBorderWidth, size().height()),
                         QColor::fromRgba(kQuoteBorderColor));
    }
    const QRectF content = contentRect().translated(offset);
    painter.setClipRect(content, Qt::IntersectClip);
    if (isCode()) {
        const QRectF box = content.adjusted(m_codeMargin.left, m_codeMargin.top,
                                            -m_codeMargin.right, -m_codeMargin.bottom);
        if (box.width() > 0 && box.height() > 0) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(QColor::fromRgba(m_codeBackground));
            painter.setPen(QPen(QColor::fromRgba(m_codeBorder), 1));
            // The half-pixel inset centres the one-pixel border on whole pixels and keeps it
            // inside the box.
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kMkCodeBlockCornerRadius,
                                    kMkCodeBlockCornerRadius);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    const QRectF text = textRect().translated(offset);
    // The inner save confines the clip to the text's own drawing, so the selection painted
    // afterwards is no longer cut at textRect().
    painter.save();
    painter.setClipRect(text, Qt::IntersectClip);
    painter.setPen(QColor::fromRgba(m_textColor));
    m_textLayout->draw(&painter, text.topLeft());
    painter.restore();

    if (m_configuration.selectionRange) {
        if (const std::optional<DocumentTextRange> range = m_configuration.selectionRange()) {
            LazyPreviewSelectionPainter(m_shownText, *range, m_style)
                .paint(painter, content.topLeft(), content.width());
        }
    }
    painter.restore();
}
