#pragma once

#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "editor/mk_editor/view/layout/mk_line_metrics.h"
#include "editor/mk_editor/view/layout/mk_placeholder_dimensions.h"
#include "editor/mk_editor/view/layout/mk_text_position.h"
#include "theme/mk_text_style.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QTextDocument;
class QTextLayout;
class QTextLine;

// A span tree laid out once at a maximum width: its rows, the boxes of its placeholders, the
// boxes of a range, caret places and hit testing. The text is one QTextLayout whose format
// ranges carry the spans' styles; rows stack at the base style's line height, taller where
// their content is taller. Line breaks (U+000A, U+000D, U+2029) break rows inside it. Qt gives
// U+FFFC a size only inside a document, so only a text with placeholders pays for a private
// document, whose layout sizes each placeholder from its dimensions.
class MkTextPainter
{
public:
    // An unbounded `maxWidth` (infinity) lays every line out at its natural width.
    MkTextPainter(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                  Qt::LayoutDirection direction, QList<MkPlaceholderDimensions> placeholders,
                  double maxWidth);
    ~MkTextPainter();
    MkTextPainter(const MkTextPainter &) = delete;
    MkTextPainter &operator=(const MkTextPainter &) = delete;

    // Lays the same text out again for another direction, width or placeholder sizes: the
    // text and its styles are kept, so only the shaping and the line breaks are redone.
    void relayout(Qt::LayoutDirection direction, QList<MkPlaceholderDimensions> placeholders,
                  double maxWidth);

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    Qt::LayoutDirection direction() const { return m_direction; }
    // The maximum width when bounded, else the widest row.
    double width() const { return m_width; }
    double height() const { return m_height; }

    const QList<MkLineMetrics> &lineMetrics() const { return m_rows; }
    // One box per placeholder that has dimensions, in text order.
    const QList<QRectF> &placeholderBoxes() const;

    // Boxes covering start..end (ordered, clamped), one per row segment, placeholders as their
    // own boxes; empty for an empty range.
    QList<QRectF> boxesForRange(qsizetype start, qsizetype end) const;
    // The top-left corner of a caret of the prototype's size at the position.
    QPointF caretOffset(const MkTextPosition &position, const QRectF &caretPrototype) const;
    // The position nearest to a local point; right of a soft-wrapped row it is the row's end,
    // upstream.
    MkTextPosition positionForOffset(const QPointF &point) const;

    void paint(QPainter &painter, const QPointF &origin) const;

private:
    class PlaceholderLayout;

    struct RowRange
    {
        qsizetype start = 0;
        qsizetype end = 0; // exclusive, line separator included
    };

    void buildLayout(const MkInlineSpan &span, const MkTextStyle &baseStyle);
    void layOut(double maxWidth);
    int lineIndexFor(const MkTextPosition &position) const;
    bool endsWithLineBreak(int lineIndex) const;
    std::optional<int> placeholderIndexAt(qsizetype offset) const;
    void sizePlaceholder(int index, double &width, double &ascent, double &descent) const;

    QString m_text;
    Qt::LayoutDirection m_direction;
    QList<MkPlaceholderDimensions> m_placeholders;
    QList<qsizetype> m_placeholderOffsets; // offset of each U+FFFC, in order
    mutable qsizetype m_placeholderHint = 0; // index of the placeholder found last
    QFont m_baseFont;
    double m_strutAscent = 0;
    double m_strutDescent = 0;
    double m_fontDescent = 0;
    // One of the two holds the layout: the document only when the text has placeholders.
    std::unique_ptr<QTextLayout> m_ownLayout;
    std::unique_ptr<QTextDocument> m_document;
    QTextLayout *m_layout = nullptr;
    QList<MkLineMetrics> m_rows;
    QList<RowRange> m_rowRanges;
    mutable std::optional<QList<QRectF>> m_placeholderBoxes;
    double m_width = 0;
    double m_height = 0;
};
