/*
 * Maps points to text offsets by arithmetic on a grid fixed at construction. The constructor
 * derives how many characters fit in a row, and the row count and the hit test both build on that
 * number, so they wrap lines alike.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_preview_geometry.h"

#include <algorithm>
#include <cmath>

LazyPreviewGeometry::LazyPreviewGeometry(qsizetype textLength, const LazyPreviewStyle &style,
                                         double width)
    : m_style(style)
    , m_contentWidth(std::max(1.0, width - 2 * style.horizontalInset))
    , m_characterWidth((style.monospace ? 0.62 : 0.55) * style.fontSize)
    , m_lineHeight(style.fontSize * style.lineHeight)
{
    const double fit = m_characterWidth > 0 ? std::floor(m_contentWidth / m_characterWidth) : 1;
    // A row never holds more characters than the text has, nor fewer than one, so later divisions
    // by it are defined. At font size 16, not monospace, a character is 8.8 wide, and a content
    // width of 300 fits 34.
    const double most = double(std::max<qsizetype>(textLength, 1));
    m_charactersPerLine = qsizetype(std::clamp(std::isfinite(fit) ? fit : most, 1.0, most));
}

qsizetype LazyPreviewGeometry::rowsForLine(qsizetype length) const
{
    // Rounds up: 10 characters at 4 per row give 13 / 4 = 3 rows.
    return std::max<qsizetype>((length + m_charactersPerLine - 1) / m_charactersPerLine, 1);
}

qsizetype LazyPreviewGeometry::markdownOffsetForPoint(const QString &text, QPointF point) const
{
    if (text.isEmpty())
        return 0;
    const double x = std::clamp(point.x() - m_style.horizontalInset, 0.0, m_contentWidth);
    const double y = std::max(0.0, point.y() - m_style.verticalInset);
    double rowValue = m_lineHeight > 0 ? std::floor(y / m_lineHeight) : 0;
    // A text has at most its length plus one rows, so this cap still lies below the last row while
    // keeping the conversion to an integer in range.
    qsizetype row = qsizetype(std::min(rowValue, double(text.size()) + 1));
    // std::round rounds halves away from zero, as the grid wants.
    const qsizetype column = std::clamp<qsizetype>(
        qsizetype(m_characterWidth > 0 ? std::round(x / m_characterWidth) : 0), 0,
        m_charactersPerLine);

    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const qsizetype length = lineEnd - lineStart;
        const qsizetype rows = rowsForLine(length);
        if (row < rows) {
            const qsizetype offset
                = lineStart + std::clamp<qsizetype>(m_charactersPerLine * row + column, 0, length);
            return std::clamp<qsizetype>(offset, 0, text.size());
        }
        // The row becomes relative to the next line. For "abcdef\ngh" at 4 per row, row 2 passes
        // the first line's 2 rows and becomes row 0 of "gh"; column 1 then gives offset 7 + 1 = 8.
        row -= rows;
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
    return text.size();
}
