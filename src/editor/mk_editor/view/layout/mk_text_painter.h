#pragma once

#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "editor/mk_editor/view/layout/mk_line_metrics.h"
#include "editor/mk_editor/view/layout/mk_placeholder_dimensions.h"
#include "editor/mk_editor/view/layout/mk_text_position.h"
#include "theme/mk_text_style.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextDocument;

// A span tree laid out once at a maximum width: its rows, the boxes of its placeholders, the
// boxes of a range, caret places and hit testing. The text is one QTextLayout whose format
// ranges carry the spans' styles; rows stack at the base style's line height, taller where
// their content is taller. Line breaks (U+000A, U+000D, U+2029) break rows inside it. Qt gives
// U+FFFC a size only inside a document, so only a text with placeholders pays for a private
// document, whose layout sizes each placeholder from its dimensions.
//
// A text far longer than a screen, at a bounded width, is cut into segments (at a line break
// or a space where one is near) that each get their own layout, shaped only when a question or
// a paint reaches them; a segment never laid out counts an estimated height from the rows of
// the first. A segment's row always ends at its edge. Laid-out segments far from what is shown
// can be released again; they keep their measured height, so releasing moves nothing. A new
// painter breaks only the first rows of its first segment; any question past them breaks the
// rest.
class MkTextPainter
{
public:
    // A text of up to twice this many characters is one layout; a longer one at a bounded width
    // is cut into segments of about this many.
    static constexpr qsizetype kSegmentCharacters = 4096;
    // How far a new painter of a text in segments breaks its first segment: about a third of
    // a screen, so that a long line shows its first rows without shaping a whole segment.
    static constexpr qsizetype kFirstRowsCharacters = 1024;

    // An unbounded `maxWidth` (infinity) lays every line out at its natural width. A caller
    // that holds the span's plain text already passes it as `plainText`, so a long block's
    // text is not gathered from its spans once more.
    // Given the painter of an earlier version of the text, the segments it holds unchanged
    // are taken over first (see adoptUnchangedSegments), the first one too, so that only what
    // changed is shaped.
    MkTextPainter(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                  Qt::LayoutDirection direction, QList<MkPlaceholderDimensions> placeholders,
                  double maxWidth, const QString &plainText = QString(),
                  MkTextPainter *previous = nullptr);
    ~MkTextPainter();
    MkTextPainter(const MkTextPainter &) = delete;
    MkTextPainter &operator=(const MkTextPainter &) = delete;

    // Lays the same text out again for another direction, width or placeholder sizes: the
    // text and its styles are kept, so only the shaping and the line breaks are redone. Rows
    // that no width broke keep their shaping at a width they fit with room to spare (or with
    // none), where breaking them again would give the same rows.
    void relayout(Qt::LayoutDirection direction, QList<MkPlaceholderDimensions> placeholders,
                  double maxWidth);
    // Whether a row ends where the width broke it rather than at a line break or the end.
    bool hasWrappedRows() const;
    // How many times any painter has broken a text into rows, each time shaping it again; for
    // tests and benchmarks.
    static qint64 lineBreakPassCount();

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    Qt::LayoutDirection direction() const { return m_direction; }
    // The maximum width when bounded, else the widest row.
    double width() const { return m_width; }
    // Exact once every segment was laid out; segments never laid out count their estimate.
    double height() const { return m_height; }
    // Room after the last row for `characters` more that are not part of the text (the unread
    // end of a long line), at the height per character of the rows measured first. Nothing is
    // laid out or painted there; points in it answer as points below the rows do.
    void setTrailingEstimate(qsizetype characters);
    double trailingEstimateHeight() const;

    // Every row; a segmented text lays all its segments out for it, so callers that need one
    // row ask rowAt instead.
    const QList<MkLineMetrics> &lineMetrics() const;
    // The row at a local y, the first above all rows and the last below them; none without
    // rows. Lays out the segment it falls in.
    std::optional<MkLineMetrics> rowAt(double y) const;
    // The leftmost start and rightmost end of the rows laid out so far (all rows of a text
    // that is one segment); none before any.
    std::optional<std::pair<double, double>> horizontalExtent() const;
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

    // Takes over, from the painter of an earlier version of this text at the same width and
    // direction, the segments whose text and styles are unchanged (those before an edit by
    // their start, those after it by their distance to the end): their measured heights and
    // layouts, so an edit moves no row outside the segment it touched. `previous` keeps its
    // text but loses those layouts.
    void adoptUnchangedSegments(MkTextPainter &previous);
    // Extends the text with what `span` holds past it, when the caller knows that the spans of
    // the text already here are unchanged and only spans were added after them (a long line
    // read on). The segments before the last cut keep their layouts, rows and heights; only
    // the rest is cut again and estimated, and nothing is broken into rows until asked. False,
    // changing nothing, when this painter cannot be extended to that text (it is not a prefix
    // of it, placeholders, another width, direction or style): then build a new one.
    bool appendText(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                    Qt::LayoutDirection direction,
                    const QList<MkPlaceholderDimensions> &placeholders, double maxWidth,
                    const QString &plainText);
    // Whether a segment whose rows were broken only in part is finished, left as it is, or
    // broken on only as far as the range asked for reaches.
    enum class PartRows { finish, keep, reach };
    // Lays out the segments that meet top..bottom (local y); true when that changed the height.
    bool layOutBetween(double top, double bottom, PartRows part = PartRows::finish) const;
    // Whether this painter took the place of one of the same text in other styles (a block's
    // highlighting arriving): its segments then start from the heights that one had, and are
    // broken only as far as a view asks until it asks for the rest.
    bool isRestyle() const { return m_restyle; }
    // Whether a segment holds only its first rows: a new painter of a long text breaks its
    // first segment only so far, and the rest when it is asked for (or laid out between).
    bool isPartlyLaidOut() const;
    // Frees the layouts of segments wholly outside top..bottom; heights stay as measured.
    void releaseOutside(double top, double bottom) const;
    // Whether every segment that meets start..end holds its layout.
    bool isLaidOut(qsizetype start, qsizetype end) const;
    qsizetype segmentCount() const { return static_cast<qsizetype>(m_segments.size()); }
    // Where each segment starts, the first at 0.
    QList<qsizetype> segmentStarts() const;
    // The styles of start..end as a layout of it takes them (relative to start, adjacent equal
    // styles of a style-runs span merged); made on each call.
    QList<QTextLayout::FormatRange> formatsBetween(qsizetype start, qsizetype end) const;
    qsizetype laidOutSegmentCount() const;
    // The runs of the text (start, end) covered by segments that hold their layouts, in order;
    // each as long as it can be.
    QList<std::pair<qsizetype, qsizetype>> laidOutRuns() const;

    // Paints the rows that meet the painter's clip (every row without one); a segment broken
    // in part is painted as far as it is when asked to keep it so.
    void paint(QPainter &painter, const QPointF &origin, PartRows part = PartRows::finish) const;

private:
    class PlaceholderLayout;

    struct RowRange
    {
        qsizetype start = 0;
        qsizetype end = 0; // exclusive, line separator included
    };

    // One run of the text with its own layout; rows are in the segment's own y, from 0.
    struct Segment
    {
        qsizetype start = 0;
        qsizetype end = 0;
        double top = 0;
        double height = 0;
        bool measured = false;
        // Only the first rows are broken (measured is false), and the layout is still open for
        // the rest; the height estimates them.
        bool part = false;
        // The height the painter this one replaced had for the same text (measured or
        // estimated), or -1: the estimate while this segment is not measured.
        double previousHeight = -1;
        double leftmost = 0;
        double rightmost = 0;
        std::unique_ptr<QTextLayout> ownLayout;
        QTextLayout *layout = nullptr;
        // The colour of a segment of one style, which its layout takes as its font alone.
        std::optional<QColor> color;
        QList<MkLineMetrics> rows;
        QList<RowRange> rowRanges;
    };

    struct RowPlace
    {
        qsizetype segment = -1;
        int row = -1;
    };

    void buildLayout(const MkInlineSpan &span, const MkTextStyle &baseStyle);
    void takeStyleRuns(const MkInlineSpan &span, const MkTextStyle &baseStyle,
                       const QFont &applicationFont);
    void cutSegments();
    void cutSegmentsFrom(qsizetype start);
    void layOut(double maxWidth, MkTextPainter *previous = nullptr);
    void adoptSegments(MkTextPainter &previous, std::size_t from);
    bool keepsRowsAt(Qt::LayoutDirection direction, const QList<MkPlaceholderDimensions> &placeholders,
                     double maxWidth) const;
    // Breaks the segment's rows, going on from rows broken in part; with a limit, stops at the
    // first row that reaches that many characters into it, or whose bottom reaches `bottom`
    // (segment y), leaving the segment in part.
    void breakLines(Segment &segment, qsizetype limit = -1,
                    double bottom = std::numeric_limits<double>::infinity()) const;
    // Starts from the heights a painter of the same text in other styles had.
    void takePreviousHeights(const MkTextPainter &previous);
    // Breaks the rows of a segment not measured yet until they reach local y, going on from
    // rows broken in part; a measured one is laid out whole again.
    void breakRowsDownTo(qsizetype index, double y) const;
    bool sameSegmentContent(const Segment &segment, const MkTextPainter &other,
                            const Segment &otherSegment) const;
    // Keeping a segment broken in part leaves it as it is.
    void ensureLaidOut(qsizetype index, PartRows part = PartRows::finish) const;
    // Where the rows of a segment broken in part end (in the whole text).
    static qsizetype brokenEnd(const Segment &segment) { return segment.rowRanges.last().end; }
    void ensureShaped(Segment &segment) const;
    // Ends the layout of rows broken in part, which is left open to go on from their last.
    void endOpenLayout(Segment &segment) const;
    // Lays the segment out unless its rows, whole or in part, reach the offset (or local y).
    void ensureRowsThrough(qsizetype index, qsizetype offset) const;
    void ensureRowsDownTo(qsizetype index, double y) const;
    void updateTops(qsizetype from) const;
    qsizetype segmentAtOffset(qsizetype offset) const;
    qsizetype segmentAtY(double y) const;
    MkLineMetrics globalRow(const Segment &segment, int row) const;
    RowPlace rowFor(const MkTextPosition &position) const;
    bool endsWithLineBreak(const Segment &segment, int row) const;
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
    double m_fontAscent = 0;
    double m_fontDescent = 0;
    // How much room a row laid out unbounded must leave at a width to keep its line breaks.
    double m_keptRowMargin = 0;
    double m_lineWidth = 0;
    // The line width the rows were last broken at (kept rows keep it).
    double m_rowsBrokenAt = 0;
    bool m_bounded = false;
    // The styles of the whole text, for segments built later: a range per span, or for a
    // style-runs span its runs and one format per style, a segment's ranges made when asked.
    QList<QTextLayout::FormatRange> m_formats;
    std::shared_ptr<const MkInlineSpan::StyleRuns> m_styleRuns;
    QList<QTextCharFormat> m_runFormats;
    QTextCharFormat m_spanFormat;
    // The document holds the one layout of a text with placeholders.
    std::unique_ptr<QTextDocument> m_document;
    mutable std::vector<Segment> m_segments;
    // Where segments start when the text is long enough to cut; empty when it is not.
    QList<qsizetype> m_cuts;
    // Height per character of the segments measured when the width was set, for estimates.
    double m_heightPerCharacter = 0;
    qsizetype m_trailingCharacters = 0;
    mutable std::optional<QList<MkLineMetrics>> m_allRows;
    mutable std::optional<QList<QRectF>> m_placeholderBoxes;
    double m_width = 0;
    mutable double m_height = 0;
    bool m_restyle = false;
};
