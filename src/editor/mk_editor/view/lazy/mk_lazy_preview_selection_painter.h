#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_style.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// The part of the selection that falls into a preview, painted as rectangles of the preview's
// character grid rather than of a text layout, so a fling that builds many previews lays out no
// paragraph for their highlights.
class LazyPreviewSelectionPainter
{
public:
    static constexpr quint32 kSelectionColor = 0x553399FF;

    LazyPreviewSelectionPainter(QString text, DocumentTextRange range, LazyPreviewStyle style);

    const QString &text() const { return m_text; }
    const DocumentTextRange &range() const { return m_range; }
    const LazyPreviewStyle &style() const { return m_style; }

    // The highlighted rectangles of a layer `width` wide, relative to its top-left corner: one
    // per grid row the range covers, clamped to the text.
    QList<QRectF> selectionRects(double width) const;
    // Fills the rectangles over a layer of `width` whose top-left corner is at `offset`.
    void paint(QPainter &painter, QPointF offset, double width) const;
    bool shouldRepaint(const LazyPreviewSelectionPainter &previous) const;

private:
    QString m_text;
    DocumentTextRange m_range;
    LazyPreviewStyle m_style;
};
