#pragma once

#include "editor/mk_editor/view/lazy/mk_lazy_preview_style.h"

#include <QPointF>
#include <QString>

// The character grid of a preview: every character the same width, rows of one line height,
// so clicks and selection highlights map to offsets arithmetically, without a text layout.
class LazyPreviewGeometry
{
public:
    LazyPreviewGeometry(qsizetype textLength, const LazyPreviewStyle &style, double width);

    const LazyPreviewStyle &style() const { return m_style; }
    double contentWidth() const { return m_contentWidth; }
    double characterWidth() const { return m_characterWidth; }
    double lineHeight() const { return m_lineHeight; }
    qsizetype charactersPerLine() const { return m_charactersPerLine; }

    // Rows a line of that many characters takes: at least one, so an empty line has its row.
    qsizetype rowsForLine(qsizetype length) const;

    // The offset into the text under a point relative to the preview's top-left corner; the
    // text's length below the last row.
    qsizetype markdownOffsetForPoint(const QString &text, QPointF point) const;

private:
    LazyPreviewStyle m_style;
    double m_contentWidth;
    double m_characterWidth;
    double m_lineHeight;
    qsizetype m_charactersPerLine;
};
