#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/ime/mk_ime_text_projection.h"
#include "editor/mk_editor/view/layout/mk_caret_line_boundary.h"
#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "editor/mk_editor/view/layout/mk_line_metrics.h"
#include "editor/mk_editor/view/layout/mk_placeholder_dimensions.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/layout/mk_text_position.h"
#include "theme/mk_text_style.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkImeCompositionSession;
class MkTextBoxHandle;
class MkTextNode;

// Placeholder dimensions for a layout width (infinite before the first layout pass): image
// placeholders scale with the width.
using MkPlaceholderDimensionsBuilder = std::function<QList<MkPlaceholderDimensions>(double)>;

// The on-screen geometry of one text node: the text, spans and placeholders its view shows,
// laid out lazily, and every geometric question the editor asks of them (caret, selection,
// hit testing, rows, line ends, the input method's rectangles). Public offsets are document
// offsets, into the display text the view built; while a composition is spliced in, the laid
// out text differs and offsets are mapped through the projection. It never changes the document.
class MkTextNodeLayout
{
public:
    // Left-to-right, infinite width and no placeholder dimensions until the first layout pass.
    // The node is required (MkArgumentException); a null box means never laid out.
    MkTextNodeLayout(std::shared_ptr<MkTextNode> node, std::shared_ptr<const MkTextBoxHandle> box,
                     QString text, MkTextStyle textStyle, double caretHeight,
                     MkInlineSpan::Ptr inlineSpan = nullptr,
                     MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder = {},
                     QList<DocumentTextRange> inlineCodeRanges = {});
    ~MkTextNodeLayout();
    MkTextNodeLayout(const MkTextNodeLayout &) = delete;
    MkTextNodeLayout &operator=(const MkTextNodeLayout &) = delete;

    const std::shared_ptr<MkTextNode> &node() const { return m_node; }
    // The laid-out text: the display text, with the composition spliced in while one is applied.
    const QString &text() const { return m_text; }
    const MkTextStyle &textStyle() const { return *m_textStyle; }
    Qt::LayoutDirection textDirection() const { return m_textDirection; }
    double layoutWidth() const { return m_layoutWidth; }
    double caretHeight() const { return m_caretHeight; }
    const MkInlineSpan::Ptr &inlineSpan() const { return m_inlineSpan; }
    const QList<MkPlaceholderDimensions> &placeholderDimensions() const
    {
        return m_placeholderDimensions;
    }
    const QList<DocumentTextRange> &inlineCodeRanges() const { return m_inlineCodeRanges; }
    // None unless a composition is spliced into the text.
    const MkImeTextProjection *imeProjection() const { return m_ime ? &m_ime->projection : nullptr; }

    // The painter, laid out on first use and kept until an input changes.
    const MkTextPainter &textPainter() const;
    // Characters of the block that are not in the text yet and take estimated room below it
    // (see MkTextPainter::setTrailingEstimate).
    void setTrailingEstimateCharacters(qsizetype characters);
    // Says that the text set last only added spans after those of the text before it, which
    // are unchanged: the painter is then extended rather than built again.
    void noteTextAppended();
    qsizetype trailingEstimateCharacters() const { return m_trailingEstimateCharacters; }
    // Frees the laid-out text of a layout nobody shows (its glyphs are most of a realised
    // block's memory); the next use lays it out again from the same inputs.
    void releaseLaidOutText();
    bool holdsLaidOutText() const { return m_textPainter != nullptr; }
    // The size the released text had, while nothing it was laid out from has changed: a box laid
    // out again with the same inputs keeps it without shaping the text again. None for a text
    // in segments.
    const std::optional<QSizeF> &releasedTextSize() const { return m_releasedTextSize; }

    // Inputs of the view's build; equal inputs keep the laid-out painter.
    void updateTextLayoutFields(QList<DocumentTextRange> inlineCodeRanges,
                                MkInlineSpan::Ptr inlineSpan,
                                MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder,
                                QString text, MkTextStyle textStyle, double caretHeight);
    // Inputs of the view's layout pass.
    void updateLayoutInputs(Qt::LayoutDirection textDirection, double maxWidth);
    // Splices a composition of this node into the text; nothing for none or another node's.
    void applyImeComposition(const MkImeCompositionSession *composition);

    // Global caret rectangle of width 1; none when not laid out or the offset lies outside
    // 0..document length.
    std::optional<QRectF> getCaretRect(qsizetype offset,
                                       MkPositionAffinity affinity =
                                           MkPositionAffinity::downstream) const;
    // Local rectangle of width 2 for the drop caret of a text move; none when not laid out.
    std::optional<QRectF> getLocalDropCaretRect(qsizetype offset,
                                                MkPositionAffinity affinity =
                                                    MkPositionAffinity::downstream) const;
    std::optional<QRectF> getImeCaretRect() const;
    std::optional<QRectF> getImeComposingRect() const;
    // Local boxes of the text between the offsets (either order); empty for equal offsets.
    QList<QRectF> getLocalSelectionRects(qsizetype start, qsizetype end) const;
    // Local boxes of every inline code range, kept with the laid-out painter (they are asked
    // for at every paint).
    const QList<QRectF> &localInlineCodeRects() const;
    std::optional<QRectF> getGlobalSelectionBounds(qsizetype start, qsizetype end) const;
    std::optional<QRectF> globalBounds() const;
    std::optional<QPointF> globalPointToLocal(const QPointF &point) const;

    qsizetype getDisplayTextOffsetAtLocalPosition(const QPointF &point) const;
    qsizetype getTextOffsetAtLocalPosition(const QPointF &point) const;
    // A content-space position on the node whose offset is a document offset of the display
    // text; the view resolves it to content or Markdown.
    DocumentPosition getDocumentPositionAtLocalPoint(const QPointF &point) const;
    DocumentPosition getDocumentPositionAtGlobalOffset(const QPointF &point) const;

    // The row under the point, else the one whose vertical centre is nearest; none without rows.
    std::optional<MkLineMetrics> getRowAtLocalPoint(const QPointF &point) const;
    // The row's box across the whole layout width.
    QRectF localRowBounds(const MkLineMetrics &row) const;
    // Where Home or End from the offset lands on its visual line; none when not laid out.
    std::optional<MkTextPosition> getLineBoundaryTarget(qsizetype offset,
                                                        CaretLineBoundary boundary,
                                                        MkPositionAffinity affinity) const;
    // The position at the same x on the row above or below the row at the point.
    std::optional<DocumentPosition> getDocumentPositionOnAdjacentRow(const QPointF &point,
                                                                     bool upward) const;

private:
    bool isLaidOut() const;
    bool isCodeBody() const;
    void dropLayoutCaches();
    // Keeps a painter of segments for the next one to take its unchanged segments from.
    void keepPainterForItsSegments();
    const MkLineMetrics &caretLineMetrics() const;

    qsizetype documentLength() const;
    qsizetype documentOffsetToDisplayOffset(qsizetype offset) const;
    qsizetype displayOffsetToDocumentOffset(qsizetype offset) const;

    QRectF localCaretRectAtDisplayOffset(qsizetype displayOffset, MkPositionAffinity affinity,
                                         double width) const;
    std::optional<int> adjacentPlaceholderIndex(qsizetype displayOffset,
                                                MkPositionAffinity affinity) const;
    int placeholderIndexAtOffset(qsizetype displayOffset) const;
    std::optional<MkLineMetrics> rowForSelectionRange(qsizetype start, qsizetype end) const;
    std::optional<MkLineMetrics> rowNearTextOffset(qsizetype displayOffset,
                                                   MkPositionAffinity affinity) const;
    std::optional<MkLineMetrics> rowAtCaretY(double y) const;
    bool endsWithLineFeedAt(qsizetype displayOffset) const;
    QRectF toGlobal(const QRectF &local) const;

    static bool hasSamePlaceholderDimensions(const QList<MkPlaceholderDimensions> &a,
                                             const QList<MkPlaceholderDimensions> &b);
    static bool hasSameTextRanges(const QList<DocumentTextRange> &a,
                                  const QList<DocumentTextRange> &b);

    std::shared_ptr<MkTextNode> m_node;
    std::shared_ptr<const MkTextBoxHandle> m_box;
    QString m_text;
    // Shared with the other layouts and spans in the same style; never null.
    MkInlineSpan::StylePtr m_textStyle;
    Qt::LayoutDirection m_textDirection = Qt::LeftToRight;
    double m_layoutWidth;
    double m_caretHeight;
    MkInlineSpan::Ptr m_inlineSpan;
    QList<MkPlaceholderDimensions> m_placeholderDimensions;
    MkPlaceholderDimensionsBuilder m_placeholderDimensionsBuilder;
    QList<DocumentTextRange> m_inlineCodeRanges;
    // Whether the code ranges follow each other in text order, so one can be found by halving.
    mutable std::optional<bool> m_inlineCodeRangesInOrder;
    // While a composition is spliced in: its projection, and the view's text and span from
    // before, which a composition applied again starts from, so that it is never spliced into
    // its own projection. Only the composing block has one, so the rest keep a pointer.
    struct ImeState
    {
        MkImeTextProjection projection;
        QString documentText;
        MkInlineSpan::Ptr documentSpan;
    };
    std::unique_ptr<const ImeState> m_ime;
    mutable std::unique_ptr<MkTextPainter> m_textPainter;
    mutable std::unique_ptr<MkTextPainter> m_previousPainter;
    // Whether m_previousPainter holds the start of the current text with unchanged spans,
    // and whether it would if the text set last only added spans (it was kept from the text
    // before, or was such a start of that one).
    mutable bool m_previousIsPrefix = false;
    bool m_previousIsPrefixIfAppended = false;
    qsizetype m_trailingEstimateCharacters = 0;
    mutable std::optional<MkLineMetrics> m_caretLineMetrics;
    mutable std::optional<QList<QRectF>> m_inlineCodeRects;
    mutable std::optional<QSizeF> m_releasedTextSize;
};
