/*
 * Turns a selection range into rectangles on the preview grid and fills them. The rectangles are
 * worked out afresh from text, range and style at each paint, since they depend on the width given
 * then.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_selection_painter.h"

#include "editor/mk_editor/view/lazy/mk_lazy_preview_geometry.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

LazyPreviewSelectionPainter::LazyPreviewSelectionPainter(QString text, DocumentTextRange range,
                                                         LazyPreviewStyle style)
    : m_text(std::move(text)), m_range(range), m_style(style)
{
}

QList<QRectF> LazyPreviewSelectionPainter::selectionRects(double width) const
{
    const qsizetype length = m_text.size();
    if (length == 0 || m_range.contentStart() == m_range.contentEnd())
        return {};
    const qsizetype start = std::clamp<qsizetype>(m_range.contentStart(), 0, length);
    // Using the start as the lower bound makes a range that ends before it starts collapse to
    // nothing, which the next check drops.
    const qsizetype end = std::clamp<qsizetype>(m_range.contentEnd(), start, length);
    if (start == end)
        return {};

    // Built from the whole text's length, because that length caps the characters per row and so
    // decides where lines wrap.
    const LazyPreviewGeometry geometry(length, m_style, width);
    const qsizetype perLine = geometry.charactersPerLine();
    QList<QRectF> rects;
    qsizetype rowsBefore = 0;
    qsizetype lineStart = 0;
    while (lineStart <= length) {
        qsizetype lineEnd = m_text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = length;
        const qsizetype lineLength = lineEnd - lineStart;
        if (lineStart > end)
            break;
        // Lines that end before the selection add no rectangle, but their rows are still counted
        // below so that later ones land at the right height.
        if (lineStart + lineLength >= start) {
            qsizetype from = std::clamp<qsizetype>(start - lineStart, 0, lineLength);
            const qsizetype to = std::clamp<qsizetype>(end - lineStart, 0, lineLength);
            // Cuts the line's selected part at row ends. At 4 per row, characters 2 to 9 become 2
            // to 4, 4 to 8 and 8 to 9. An empty line, or a selected line break alone, gives no
            // rectangle because both ends coincide.
            while (from < to) {
                const qsizetype row = from / perLine;
                const qsizetype pieceEnd = std::min(to, perLine * (row + 1));
                const double left =
                    double(from - perLine * row) * geometry.characterWidth() + m_style.horizontalInset;
                // A row holds at least one character even where the content is narrower than that
                // character, so the right edge is held to the content width.
                const double right =
                    std::clamp(double(pieceEnd - perLine * row) * geometry.characterWidth(), 0.0,
                               geometry.contentWidth())
                    + m_style.horizontalInset;
                const double top =
                    double(rowsBefore + row) * geometry.lineHeight() + m_style.verticalInset;
                rects.append(QRectF(QPointF(left, top), QPointF(right, top + geometry.lineHeight())));
                from = pieceEnd;
            }
        }
        rowsBefore += geometry.rowsForLine(lineLength);
        if (lineEnd == length)
            break;
        lineStart = lineEnd + 1;
    }
    return rects;
}

void LazyPreviewSelectionPainter::paint(QPainter &painter, QPointF offset, double width) const
{
    const QList<QRectF> rects = selectionRects(width);
    if (rects.isEmpty())
        return;
    const QColor color = QColor::fromRgba(kSelectionColor);
    for (const QRectF &rect : rects)
        painter.fillRect(rect.translated(offset), color);
}

bool LazyPreviewSelectionPainter::shouldRepaint(const LazyPreviewSelectionPainter &previous) const
{
    // A style is a value here, so "another object" is another value.
    return m_text != previous.m_text || m_range.contentStart() != previous.m_range.contentStart()
        || m_range.contentEnd() != previous.m_range.contentEnd() || !(m_style == previous.m_style);
}
