#include "editor/note_export/pdf/mk_pdf_rich_text.h"

#include "editor/note_export/pdf/mk_pdf_inline_picture_handler.h"
#include "editor/note_export/pdf/mk_pdf_note_fonts.h"
#include "editor/note_export/pdf/mk_pdf_page_flow.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int kPdfTextBackgroundProperty = QTextFormat::UserProperty + 28;
// Own properties rather than Qt's anchors, whose links Qt's writer would add itself.
constexpr int kPdfLinkUriProperty = QTextFormat::UserProperty + 29;
constexpr int kPdfLinkDestinationProperty = QTextFormat::UserProperty + 30;

std::shared_ptr<QTextDocument> pdfNewTextDocument(double width, const PdfTextStyle &style,
                                                  const PdfTextLayoutContext &context)
{
    auto document = std::make_shared<QTextDocument>();
    document->documentLayout()->setPaintDevice(context.device);
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    QFont font = style.monospace ? context.fonts->monospaceFont(style.size, style.bold)
                                 : context.fonts->font(style.size, style.bold);
    font.setWordSpacing(style.wordSpacing);
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    // A long link or word breaks rather than running past the margin.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(style.alignment);
    // Four figures wide, as an editor shows a tab, rather than Qt's 80 points.
    option.setTabStopDistance(4 * QFontMetricsF(font, context.device).horizontalAdvance(u'0'));
    document->setDefaultTextOption(option);
    if (width > 0) {
        document->setTextWidth(width);
    }
    return document;
}

QTextCharFormat pdfCharFormat(const PdfSpanStyle &span, const PdfTextStyle &style,
                              const PdfTextLayoutContext &context)
{
    QTextCharFormat format;
    const bool bold = style.bold || span.bold;
    const double size = span.size.value_or(style.size);
    QFont font = span.monospace || style.monospace
                     ? context.fonts->monospaceFont(size, bold, span.italic)
                     : context.fonts->font(size, bold, span.italic);
    font.setWordSpacing(style.wordSpacing);
    format.setFont(font);
    format.setForeground(span.color.value_or(style.color));
    if (span.background) {
        // Painted by the line itself, as high as the text: Qt's own background is as high as
        // the whole line, which an inline picture can make several lines tall.
        format.setProperty(kPdfTextBackgroundProperty, *span.background);
    }
    if (!span.link.isEmpty()) {
        format.setProperty(kPdfLinkUriProperty, span.link.uri);
        format.setProperty(kPdfLinkDestinationProperty, span.link.destination);
    }
    format.setFontUnderline(span.underline);
    format.setFontStrikeOut(span.lineThrough);
    return format;
}

void pdfFillDocument(QTextDocument &document, const QList<PdfInlineSpan> &spans,
                     const PdfTextStyle &style, const PdfTextLayoutContext &context)
{
    QTextCursor cursor(&document);
    // One edit for all the runs: outside an edit block every insert lays the block out again
    // and shapes its text to place the cursor.
    cursor.beginEditBlock();
    QTextBlockFormat blockFormat;
    blockFormat.setAlignment(style.alignment);
    cursor.setBlockFormat(blockFormat);
    PdfInlinePictureHandler *handler = nullptr;
    for (const PdfInlineSpan &span : spans) {
        const QTextCharFormat format = pdfCharFormat(span.style, style, context);
        if (span.picture) {
            if (!handler) {
                handler = new PdfInlinePictureHandler(&document);
                document.documentLayout()->registerHandler(PdfInlinePictureHandler::objectType,
                                                           handler);
            }
            QTextCharFormat object = format;
            object.setObjectType(PdfInlinePictureHandler::objectType);
            // A picture never runs past the text's right edge, however narrow the column.
            const double width = document.textWidth();
            object.setProperty(PdfInlinePictureHandler::pictureProperty,
                               handler->add(span.picture->fittedToWidth(width)));
            object.setVerticalAlignment(QTextCharFormat::AlignBaseline);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
        } else if (!span.text.isEmpty()) {
            // A line feed inside a span is a line break of the same paragraph, not a new one.
            QString text = context.fonts->drawableText(span.text);
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            cursor.insertText(text, format);
        }
    }
    cursor.endEditBlock();
}

// The ascent and descent that the runs of one line need. Qt counts an inline picture that was
// moved to the next line into the line before it too, which would leave a gap as high as the
// picture above it.
std::pair<double, double> pdfLineExtent(const QTextBlock &block, const QTextLine &line,
                                        const PdfTextLayoutContext &context,
                                        PdfInlinePictureHandler *pictures)
{
    const int start = block.position() + line.textStart();
    const int end = start + line.textLength();
    double ascent = 0;
    double descent = 0;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || fragment.position() >= end
            || fragment.position() + fragment.length() <= start) {
            continue;
        }
        const QTextCharFormat format = fragment.charFormat();
        if (format.objectType() == PdfInlinePictureHandler::objectType && pictures) {
            ascent = std::max(ascent, pictures->intrinsicSize(nullptr, 0, format).height());
            continue;
        }
        const QFontMetricsF metrics(format.font(), context.device);
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent());
    }
    return {ascent, descent};
}

// Calls `visit` with the format and the range, within the block, of every run of one line whose
// format has `property`.
void pdfForEachLineRun(const QTextBlock &block, const QTextLine &line, int property,
                       const std::function<void(const QTextCharFormat &, int, int)> &visit)
{
    const int start = line.textStart();
    const int end = start + line.textLength();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!fragment.isValid() || !format.hasProperty(property)) {
            continue;
        }
        const int from = std::max(start, fragment.position() - block.position());
        const int to = std::min(end, fragment.position() - block.position() + fragment.length());
        if (from < to) {
            visit(format, from, to);
        }
    }
}

// Fills the text backgrounds of one line, each as high as its font, around the baseline.
void pdfPaintLineBackgrounds(QPainter &painter, const QTextBlock &block, const QTextLine &line,
                             QPointF origin, const PdfTextLayoutContext &context)
{
    const double baseline = origin.y() + line.y() + line.ascent();
    pdfForEachLineRun(block, line, kPdfTextBackgroundProperty,
                      [&](const QTextCharFormat &format, int from, int to) {
                          const QFontMetricsF metrics(format.font(), context.device);
                          const double left = origin.x() + line.cursorToX(from);
                          const double right = origin.x() + line.cursorToX(to);
                          painter.fillRect(
                              QRectF(std::min(left, right), baseline - metrics.ascent(),
                                     std::abs(right - left), metrics.ascent() + metrics.descent()),
                              format.property(kPdfTextBackgroundProperty).value<QColor>());
                      });
}

// The link areas of one line, as high as the line, neighbours with one target joined.
QList<PdfPageLink> pdfLineLinks(const QTextBlock &block, const QTextLine &line, double blockX,
                                double height)
{
    QList<PdfPageLink> links;
    pdfForEachLineRun(block, line, kPdfLinkUriProperty,
                      [&](const QTextCharFormat &format, int from, int to) {
                          const PdfLinkTarget target{
                              format.stringProperty(kPdfLinkUriProperty),
                              format.stringProperty(kPdfLinkDestinationProperty)};
                          const double left = line.cursorToX(from);
                          const double right = line.cursorToX(to);
                          const QRectF rect(blockX + std::min(left, right), 0,
                                            std::abs(right - left), height);
                          if (!links.isEmpty() && links.last().target == target
                              && std::abs(links.last().rect.right() - rect.left()) < 0.5) {
                              links.last().rect = links.last().rect.united(rect);
                          } else {
                              links.append({rect, target});
                          }
                      });
    return links;
}

// Adds a piece per line of a laid-out document.
void pdfAddDocumentLines(PdfPageFlow &flow, double x, double width,
                         const std::shared_ptr<QTextDocument> &document,
                         const PdfTextLayoutContext &context)
{
    auto *pictures = document->findChild<PdfInlinePictureHandler *>();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        if (!layout) {
            continue;
        }
        const QPointF blockPosition = layout->position();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            PdfPageFlow::Fragment fragment;
            fragment.kind = PdfPageFlow::Kind::line;
            fragment.x = x;
            fragment.width = width;
            fragment.height = line.height();
            fragment.text = block.text().mid(line.textStart(), line.textLength());
            // Where the baseline goes below the piece's top.
            double ascent = line.ascent();
            bool clip = false;
            if (pictures) {
                const auto [needAscent, needDescent] =
                    pdfLineExtent(block, line, context, pictures);
                if (needAscent > 0 && needAscent + needDescent < line.height() - 0.5) {
                    ascent = needAscent;
                    fragment.height = needAscent + needDescent;
                    clip = true;
                }
            }
            fragment.links = pdfLineLinks(block, line, blockPosition.x(), fragment.height);
            const double lineY = line.y();
            const double lineAscent = line.ascent();
            const double blockX = blockPosition.x();
            const double height = fragment.height;
            fragment.paint = [document, blockNumber = block.blockNumber(), index, lineY, lineAscent,
                              ascent, blockX, clip, width, height,
                              context](QPainter &painter, QPointF topLeft) {
                const QTextBlock painted = document->findBlockByNumber(blockNumber);
                if (!painted.isValid() || !painted.layout()) {
                    return;
                }
                if (clip) {
                    // Whatever Qt draws as high as it measured the line stays inside the piece.
                    painter.setClipRect(QRectF(topLeft.x() - 2, topLeft.y(), width + 4, height));
                }
                const QPointF origin(topLeft.x() + blockX,
                                     topLeft.y() - lineY + ascent - lineAscent);
                const QTextLine paintedLine = painted.layout()->lineAt(index);
                pdfPaintLineBackgrounds(painter, painted, paintedLine, origin, context);
                paintedLine.draw(&painter, origin);
            };
            flow.add(std::move(fragment));
        }
    }
}

} // namespace

void pdfAddRichText(PdfPageFlow &flow, double x, double width, const QList<PdfInlineSpan> &spans,
                    const PdfTextStyle &style, const PdfTextLayoutContext &context)
{
    const std::shared_ptr<QTextDocument> document = pdfNewTextDocument(width, style, context);
    pdfFillDocument(*document, spans, style, context);
    // Lays the document out now, so that the lines exist.
    document->documentLayout()->documentSize();
    pdfAddDocumentLines(flow, x, width, document, context);
}

PdfTextExtent pdfMeasureText(const QString &text, const PdfTextStyle &style,
                             const PdfTextLayoutContext &context)
{
    const QFontMetricsF metrics(context.fonts->font(style.size, style.bold), context.device);
    PdfTextExtent extent;
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]"));
    for (const QString &line : text.split(lineBreaks)) {
        extent.natural = std::max(extent.natural, metrics.horizontalAdvance(line));
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &word : text.split(spaces, Qt::SkipEmptyParts)) {
        extent.widestWord = std::max(extent.widestWord, metrics.horizontalAdvance(word));
    }
    return extent;
}

PdfLaidOutText pdfLayOutPlainText(const QString &text, double width, const PdfTextStyle &style,
                                  const PdfTextLayoutContext &context)
{
    const std::shared_ptr<QTextDocument> document = pdfNewTextDocument(width, style, context);
    pdfFillDocument(*document, {PdfInlineSpan{text, {}, std::nullopt}}, style, context);
    PdfLaidOutText laidOut;
    laidOut.height = document->documentLayout()->documentSize().height();
    laidOut.paint = [document](QPainter &painter, QPointF topLeft) {
        painter.translate(topLeft);
        QAbstractTextDocumentLayout::PaintContext paintContext;
        document->documentLayout()->draw(&painter, paintContext);
    };
    return laidOut;
}
