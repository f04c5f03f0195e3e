/*
 * Answers caret, selection, row and hit-test questions about one text node from a painter that
 * textPainter() builds on first need. The update methods compare new inputs with the stored ones
 * and drop cached results only on a change; a painter of several segments is then set aside in
 * m_previousPainter for the next build. Offsets come in two kinds: document offsets, and display
 * offsets into m_text, which holds projected text during an input-method composition. Document
 * offsets are converted before they reach the painter, and global rectangles are given only while
 * the box is laid out.
 */
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"
#include "editor/mk_editor/view/layout/mk_text_box_handle.h"
#include "foundation/mk_exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kCaretWidth = 1;
constexpr double kDropCaretWidth = 2;

qsizetype countPlaceholders(const QString &text)
{
    return text.count(QChar::ObjectReplacementCharacter);
}

} // namespace

// The width starts as infinity, so a painter built before updateLayoutInputs() has no width to
// wrap at. The placeholder builder is only stored here; the update methods call it.
MkTextNodeLayout::MkTextNodeLayout(std::shared_ptr<MkTextNode> node,
                                   std::shared_ptr<const MkTextBoxHandle> box, QString text,
                                   MkTextStyle textStyle, double caretHeight,
                                   MkInlineSpan::Ptr inlineSpan,
                                   MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder,
                                   QList<DocumentTextRange> inlineCodeRanges)
    : m_node(std::move(node)), m_box(std::move(box)), m_text(std::move(text)),
      m_textStyle(MkInlineSpan::sharedStyleFor(textStyle)),
      m_layoutWidth(std::numeric_limits<double>::infinity()), m_caretHeight(caretHeight),
      m_inlineSpan(std::move(inlineSpan)),
      m_placeholderDimensionsBuilder(std::move(placeholderDimensionsBuilder)),
      m_inlineCodeRanges(std::move(inlineCodeRanges))
{
    // Positions answered by the layout name the node, so it cannot be missing.
    if (!m_node) {
        throw MkArgumentException::invalidValue(QStringLiteral("node"), QStringLiteral("none"));
    }
}

MkTextNodeLayout::~MkTextNodeLayout() = default;

// Gives the cached painter if there is one. Otherwise it extends the previous painter in place
// when noteTextAppended() marked it as a prefix, or builds a new one that is handed the previous
// painter. Callers must not keep the reference across an update, which can destroy or replace the
// painter.
const MkTextPainter &MkTextNodeLayout::textPainter() const
{
    if (!m_textPainter) {
        // An empty node lays out one space, so it still has one row of the style's height.
        MkInlineSpan::Ptr span;
        if (m_text.isEmpty()) {
            span = MkInlineSpan::text(QStringLiteral(" "), m_textStyle);
        } else {
            span = m_inlineSpan ? m_inlineSpan : MkInlineSpan::text(m_text, m_textStyle);
        }
        // The layout text matches the span character for character: the painter shares it.
        if (std::exchange(m_previousIsPrefix, false) && m_previousPainter
            && m_previousPainter->appendText(*span, *m_textStyle, m_textDirection,
                                             m_placeholderDimensions, m_layoutWidth, m_text)) {
            m_textPainter = std::move(m_previousPainter);
        } else {
            m_textPainter = std::make_unique<MkTextPainter>(*span, *m_textStyle, m_textDirection,
                                                            m_placeholderDimensions, m_layoutWidth,
                                                            m_text, m_previousPainter.get());
        }
        // The old painter is needed only while the new one is built, and a size remembered from a
        // release gives way to the live painter.
        m_previousPainter.reset();
        m_releasedTextSize.reset();
        // The estimate belongs to the layout and outlives its painters, so each newly installed
        // one has to be told.
        if (m_trailingEstimateCharacters > 0) {
            m_textPainter->setTrailingEstimate(m_trailingEstimateCharacters);
        }
    }
    return *m_textPainter;
}

// Call this after updateTextLayoutFields() and before the next layout. The update records whether
// the painter it set aside could be extended, and this call uses that record up, so calling it
// twice for one update clears the mark. A painter already built from the new text rules it out as
// well, since nothing is left to extend.
void MkTextNodeLayout::noteTextAppended()
{
    m_previousIsPrefix = std::exchange(m_previousIsPrefixIfAppended, false) && m_previousPainter
        && !m_textPainter;
}

void MkTextNodeLayout::setTrailingEstimateCharacters(qsizetype characters)
{
    if (characters == m_trailingEstimateCharacters) {
        return;
    }
    m_trailingEstimateCharacters = characters;
    // A remembered size belongs to the old estimate. A live painter is told the new one and does
    // not have to be rebuilt.
    m_releasedTextSize.reset();
    if (m_textPainter) {
        m_textPainter->setTrailingEstimate(characters);
    }
}

// Lays out a single space in the base style, without wrapping, to learn the natural ascent and
// descent that carets use. The result is kept until dropLayoutCaches().
const MkLineMetrics &MkTextNodeLayout::caretLineMetrics() const
{
    if (!m_caretLineMetrics) {
        const MkTextPainter single(*MkInlineSpan::text(QStringLiteral(" "), m_textStyle),
                                   *m_textStyle, Qt::LeftToRight, {},
                                   std::numeric_limits<double>::infinity());
        if (single.lineMetrics().isEmpty()) {
            // Without a row the whole caret height goes above the baseline: a height of 20 gives
            // ascent 20, baseline 20, top 0 and no descent.
            MkLineMetrics fallback;
            fallback.ascent = m_caretHeight;
            fallback.baseline = m_caretHeight;
            m_caretLineMetrics = fallback;
        } else {
            m_caretLineMetrics = single.lineMetrics().first();
        }
    }
    return *m_caretLineMetrics;
}

// Has to run before dropLayoutCaches(), which would destroy the painter. With no current painter,
// one set aside earlier stays where it is, so several updates between two layouts do not lose it.
void MkTextNodeLayout::keepPainterForItsSegments()
{
    if (m_textPainter && m_textPainter->segmentCount() > 1) {
        m_previousPainter = std::move(m_textPainter);
    }
}

// Leaves m_previousPainter alone, because the next build may still use its segments.
void MkTextNodeLayout::dropLayoutCaches()
{
    m_textPainter.reset();
    m_caretLineMetrics.reset();
    m_inlineCodeRects.reset();
    m_releasedTextSize.reset();
}

// Gives up the painters and remembers at most the size of the text. A painter of two or more
// segments leaves no size behind.
void MkTextNodeLayout::releaseLaidOutText()
{
    // Copied first, because dropLayoutCaches() clears the member, and put back at the end. A
    // second release without a layout in between therefore keeps the first one's size.
    std::optional<QSizeF> size = m_releasedTextSize;
    if (m_textPainter) {
        size = m_textPainter->segmentCount() < 2
            ? std::optional<QSizeF>(QSizeF(m_textPainter->width(), m_textPainter->height()))
            : std::nullopt;
    }
    dropLayoutCaches();
    m_previousPainter.reset();
    m_previousIsPrefix = false;
    m_previousIsPrefixIfAppended = false;
    m_releasedTextSize = size;
}

bool MkTextNodeLayout::hasSamePlaceholderDimensions(const QList<MkPlaceholderDimensions> &a,
                                                    const QList<MkPlaceholderDimensions> &b)
{
    return a == b;
}

// Lists match when the same content offsets come in the same order; nothing else in a range is
// compared.
bool MkTextNodeLayout::hasSameTextRanges(const QList<DocumentTextRange> &a,
                                         const QList<DocumentTextRange> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (a.at(index).contentStart() != b.at(index).contentStart()
            || a.at(index).contentEnd() != b.at(index).contentEnd()) {
            return false;
        }
    }
    return true;
}

// Takes new content from the node. When all of it equals what is stored, the caches survive;
// otherwise the projection and the cached layout go, and the old painter is set aside if it has
// several segments.
void MkTextNodeLayout::updateTextLayoutFields(
    QList<DocumentTextRange> inlineCodeRanges, MkInlineSpan::Ptr inlineSpan,
    MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder, QString text,
    MkTextStyle textStyle, double caretHeight)
{
    // Built for the current width before the comparison, since a new builder can give other sizes
    // for the same text.
    QList<MkPlaceholderDimensions> dimensions = placeholderDimensionsBuilder
        ? placeholderDimensionsBuilder(m_layoutWidth)
        : QList<MkPlaceholderDimensions>();
    // Stored even when the rest is unchanged, because the new builder may answer differently at
    // the next width.
    m_placeholderDimensionsBuilder = std::move(placeholderDimensionsBuilder);
    if (text == m_text && textStyle == *m_textStyle && caretHeight == m_caretHeight
        && mkSameInlineSpan(inlineSpan, m_inlineSpan)
        && hasSamePlaceholderDimensions(dimensions, m_placeholderDimensions)
        && hasSameTextRanges(inlineCodeRanges, m_inlineCodeRanges)) {
        return;
    }
    m_inlineCodeRanges = std::move(inlineCodeRanges);
    // The answer to whether the ranges are in order belongs to the old list and is worked out
    // again on demand.
    m_inlineCodeRangesInOrder.reset();
    m_inlineSpan = std::move(inlineSpan);
    m_text = std::move(text);
    m_textStyle = MkInlineSpan::sharedStyleFor(textStyle);
    m_caretHeight = caretHeight;
    m_placeholderDimensions = std::move(dimensions);
    // The fields are now the document's own, so the old projection no longer applies. A
    // composition that is still running has to be applied again.
    m_ime.reset();
    // Read before the painter is moved away below. With no current painter, an older one counts
    // only if it was already marked as a prefix. So when text is appended twice without a layout
    // in between, the painter of the first text is still a prefix of the third.
    m_previousIsPrefixIfAppended = m_textPainter ? m_textPainter->segmentCount() > 1
                                                 : m_previousPainter && m_previousIsPrefix;
    m_previousIsPrefix = false;
    keepPainterForItsSegments();
    dropLayoutCaches();
}

void MkTextNodeLayout::updateLayoutInputs(Qt::LayoutDirection textDirection, double maxWidth)
{
    // Placeholder sizes can depend on the width, so they are asked for at the new width before
    // deciding that nothing changed.
    QList<MkPlaceholderDimensions> dimensions = m_placeholderDimensionsBuilder
        ? m_placeholderDimensionsBuilder(maxWidth)
        : m_placeholderDimensions;
    if (maxWidth == m_layoutWidth && textDirection == m_textDirection
        && hasSamePlaceholderDimensions(dimensions, m_placeholderDimensions)) {
        return;
    }
    m_layoutWidth = maxWidth;
    m_textDirection = textDirection;
    m_placeholderDimensions = std::move(dimensions);
    // The text and styles are unchanged, so a laid-out painter keeps them and only breaks its
    // lines again.
    if (m_textPainter) {
        m_textPainter->relayout(m_textDirection, m_placeholderDimensions, m_layoutWidth);
        // These rectangles follow the line breaks. The caret metrics come from a separate,
        // unwrapped layout and stay valid.
        m_inlineCodeRects.reset();
        return;
    }
    // Even without a painter there can be a remembered size, which was taken with the old inputs.
    dropLayoutCaches();
}

// Replaces the displayed text and span with a projection that includes the composition. A null
// composition or one for another node changes nothing, so it does not remove a projection already
// shown; updateTextLayoutFields() does that.
void MkTextNodeLayout::applyImeComposition(const MkImeCompositionSession *composition)
{
    if (!composition || composition->nodeId() != m_node->id()) {
        return;
    }
    // Starts from the document's text, not the displayed one, so compositions do not pile up. If
    // the document has "ab" and the last projection shows "axb", the next one is again made from
    // "ab".
    const QString &documentText = m_ime ? m_ime->documentText : m_text;
    const MkInlineSpan::Ptr &documentSpan = m_ime ? m_ime->documentSpan : m_inlineSpan;
    std::optional<MkImeTextProjection> projection =
        projectImeComposition(documentSpan, documentText, *composition, *m_textStyle);
    // Placeholder indexes must keep meaning the same embedded views.
    if (!projection
        || countPlaceholders(projection->text()) != countPlaceholders(documentText)) {
        return;
    }
    // The caret and the composing range are compared as well, since both can move while the text
    // stays the same. An equal projection keeps the cached layout.
    const bool unchanged = m_ime && projection->text() == m_text
        && mkSameInlineSpan(projection->span(), m_inlineSpan)
        && projection->caretOffset() == m_ime->projection.caretOffset()
        && projection->composingRange().contentStart()
            == m_ime->projection.composingRange().contentStart()
        && projection->composingRange().contentEnd()
            == m_ime->projection.composingRange().contentEnd();
    if (unchanged)
        return;
    // The two references point into m_ime or into members overwritten below, so the new state must
    // be complete before any of those assignments.
    auto ime = std::make_unique<const ImeState>(
        ImeState{std::move(*projection), documentText, documentSpan});
    m_text = ime->projection.text();
    m_inlineSpan = ime->projection.span();
    m_ime = std::move(ime);
    // The projected text is not known to extend the previous one, so the painter set aside must
    // not be appended to. It is only offered to the next painter's constructor.
    m_previousIsPrefix = false;
    m_previousIsPrefixIfAppended = false;
    keepPainterForItsSegments();
    dropLayoutCaches();
}

// During a composition this is the document's length, which can differ from the size of m_text.
qsizetype MkTextNodeLayout::documentLength() const
{
    return std::max<qsizetype>(0, m_ime ? m_ime->projection.documentLength() : m_text.size());
}

// Without a composition both kinds of offset are the same number, and values outside the text are
// clamped to its ends.
qsizetype MkTextNodeLayout::documentOffsetToDisplayOffset(qsizetype offset) const
{
    if (m_ime) {
        return m_ime->projection.documentDisplayOffsetToProjectedOffset(offset);
    }
    return std::clamp<qsizetype>(offset, 0, documentLength());
}

qsizetype MkTextNodeLayout::displayOffsetToDocumentOffset(qsizetype offset) const
{
    if (m_ime) {
        return m_ime->projection.projectedOffsetToDocumentDisplayOffset(offset);
    }
    return std::clamp<qsizetype>(std::clamp<qsizetype>(offset, 0, m_text.size()), 0,
                                 documentLength());
}

bool MkTextNodeLayout::isLaidOut() const
{
    return m_box && m_box->laidOutSize().has_value();
}

bool MkTextNodeLayout::isCodeBody() const
{
    return m_node->nodeKind() == MkNodeKind::CodeBody;
}

// No character follows such an offset, so none can tell its row; callers use this to find the
// empty last row of a code body.
bool MkTextNodeLayout::endsWithLineFeedAt(qsizetype displayOffset) const
{
    return !m_text.isEmpty() && displayOffset == m_text.size()
        && m_text.back() == QLatin1Char('\n');
}

// The caller must have checked isLaidOut(), since the box is dereferenced here. Only the corner is
// mapped and the size is carried over, which suits a mapping that moves without scaling.
QRectF MkTextNodeLayout::toGlobal(const QRectF &local) const
{
    return QRectF(m_box->localToGlobal(local.topLeft()), local.size());
}

// The number of placeholders before an offset is the index of the one standing at it. In "a",
// U+FFFC, "b", U+FFFC, offset 3 has one before it and gives index 1.
int MkTextNodeLayout::placeholderIndexAtOffset(qsizetype displayOffset) const
{
    return static_cast<int>(
        QStringView(m_text).left(displayOffset).count(QChar::ObjectReplacementCharacter));
}

// Upstream looks at the character before the offset, downstream at the one after it. In "a",
// U+FFFC, "b", offset 2 gives index 0 upstream and none downstream.
std::optional<int> MkTextNodeLayout::adjacentPlaceholderIndex(qsizetype displayOffset,
                                                              MkPositionAffinity affinity) const
{
    if (affinity == MkPositionAffinity::upstream) {
        if (displayOffset > 0 && displayOffset <= m_text.size()
            && m_text.at(displayOffset - 1) == QChar::ObjectReplacementCharacter) {
            return placeholderIndexAtOffset(displayOffset - 1);
        }
        return std::nullopt;
    }
    if (displayOffset >= 0 && displayOffset < m_text.size()
        && m_text.at(displayOffset) == QChar::ObjectReplacementCharacter) {
        return placeholderIndexAtOffset(displayOffset);
    }
    return std::nullopt;
}

// Finds the row through the centre of the range's first box, so a range over several rows answers
// with that box's row. An empty range has no row, which is what rowNearTextOffset() relies on at
// the ends of the text.
std::optional<MkLineMetrics> MkTextNodeLayout::rowForSelectionRange(qsizetype start,
                                                                   qsizetype end) const
{
    if (start == end) {
        return std::nullopt;
    }
    const QList<QRectF> boxes = textPainter().boxesForRange(start, end);
    if (boxes.isEmpty()) {
        return std::nullopt;
    }
    return getRowAtLocalPoint(boxes.first().center());
}

// Where a line wraps, the characters on either side of the offset lie on different rows, and the
// affinity picks between them. At the start of the text there is nothing before, so upstream falls
// back to the row after; at the end, downstream falls back to the row before.
std::optional<MkLineMetrics> MkTextNodeLayout::rowNearTextOffset(qsizetype displayOffset,
                                                                 MkPositionAffinity affinity) const
{
    const qsizetype length = m_text.size();
    const qsizetype offset = std::clamp<qsizetype>(displayOffset, 0, length);
    const std::optional<MkLineMetrics> after =
        rowForSelectionRange(offset, std::min(offset + 1, length));
    const std::optional<MkLineMetrics> before =
        rowForSelectionRange(std::max<qsizetype>(offset - 1, 0), offset);
    if (affinity == MkPositionAffinity::upstream) {
        return before ? before : after;
    }
    if (after) {
        return after;
    }
    if (isCodeBody() && endsWithLineFeedAt(offset)) {
        // The caret after a final line break stands on the empty row that follows it.
        return textPainter().rowAt(textPainter().height());
    }
    return before;
}

std::optional<MkLineMetrics> MkTextNodeLayout::rowAtCaretY(double y) const
{
    return textPainter().rowAt(y);
}

// The x comes from the painter. The y and height come from the placeholder beside the caret, else
// from the row's baseline and the base style, else from the painter's corner and m_caretHeight.
QRectF MkTextNodeLayout::localCaretRectAtDisplayOffset(qsizetype displayOffset,
                                                       MkPositionAffinity affinity,
                                                       double width) const
{
    const MkTextPainter &painter = textPainter();
    const qsizetype offset = std::clamp<qsizetype>(displayOffset, 0, m_text.size());
    const std::optional<int> placeholder = adjacentPlaceholderIndex(offset, affinity);
    // The index counts characters in the text, so it is checked against the list of sizes here and
    // against the painter's boxes below before either is read.
    const bool placeholderHeight = placeholder && *placeholder < m_placeholderDimensions.size();
    double height = placeholderHeight
        ? m_placeholderDimensions.at(*placeholder).size.height()
        : m_caretHeight;
    const QPointF corner =
        painter.caretOffset({offset, affinity}, QRectF(0, 0, width, height));
    double y = corner.y();

    if (placeholderHeight && *placeholder < painter.placeholderBoxes().size()) {
        // Beside an image or formula the caret spans the whole box.
        y = painter.placeholderBoxes().at(*placeholder).top();
    } else {
        // The neighbouring characters decide first, because they respect the affinity; the
        // painter's y serves when neither has a box, as in an empty text.
        std::optional<MkLineMetrics> row = rowNearTextOffset(offset, affinity);
        if (!row) {
            row = rowAtCaretY(corner.y());
        }
        if (row) {
            // The caret keeps the base style's natural height on the row's baseline, however
            // tall the row's other content makes it.
            const MkLineMetrics &caret = caretLineMetrics();
            // With an ascent of 12 and a descent of 4 on a baseline at 30, the caret runs from 18
            // to 34, even if the row itself is 60 high.
            height = caret.ascent + caret.descent;
            y = row->baseline - caret.ascent;
        }
    }
    return QRectF(corner.x(), y, width, height);
}

std::optional<QRectF> MkTextNodeLayout::getCaretRect(qsizetype offset,
                                                     MkPositionAffinity affinity) const
{
    // An offset outside the document gets no caret here, rather than one clamped to the nearest
    // end.
    if (!isLaidOut() || offset < 0 || offset > documentLength()) {
        return std::nullopt;
    }
    return toGlobal(
        localCaretRectAtDisplayOffset(documentOffsetToDisplayOffset(offset), affinity,
                                      kCaretWidth));
}

std::optional<QRectF> MkTextNodeLayout::getLocalDropCaretRect(qsizetype offset,
                                                              MkPositionAffinity affinity) const
{
    if (!isLaidOut()) {
        return std::nullopt;
    }
    // Stays in local coordinates and is not refused for an offset outside the text:
    // localCaretRectAtDisplayOffset() clamps it.
    return localCaretRectAtDisplayOffset(documentOffsetToDisplayOffset(offset), affinity,
                                         kDropCaretWidth);
}

std::optional<QRectF> MkTextNodeLayout::getImeCaretRect() const
{
    if (!m_ime || !isLaidOut()) {
        return std::nullopt;
    }
    // The projection's caret is already a display offset, so it must not be converted again.
    return toGlobal(localCaretRectAtDisplayOffset(m_ime->projection.caretOffset(),
                                                  MkPositionAffinity::downstream, kCaretWidth));
}

std::optional<QRectF> MkTextNodeLayout::getImeComposingRect() const
{
    if (!m_ime || !isLaidOut()) {
        return std::nullopt;
    }
    const QList<QRectF> boxes =
        textPainter().boxesForRange(m_ime->projection.composingRange().contentStart(),
                                    m_ime->projection.composingRange().contentEnd());
    // An empty composing range has no boxes, so the caret's rectangle stands in for it.
    if (boxes.isEmpty()) {
        return getImeCaretRect();
    }
    QRectF united = boxes.first();
    for (const QRectF &box : boxes) {
        united = united.united(box);
    }
    return toGlobal(united);
}

QList<QRectF> MkTextNodeLayout::getLocalSelectionRects(qsizetype start, qsizetype end) const
{
    if (start == end) {
        return {};
    }
    qsizetype from = documentOffsetToDisplayOffset(start);
    qsizetype to = documentOffsetToDisplayOffset(end);
    // Swapped after the conversion, so a backward selection works: start 7 and end 3 ask the
    // painter for 3 to 7.
    if (from > to) {
        std::swap(from, to);
    }
    return textPainter().boxesForRange(from, to);
}

const QList<QRectF> &MkTextNodeLayout::localInlineCodeRects() const
{
    const MkTextPainter &painter = textPainter();
    // A text in segments answers for the segments laid out (the shown ones): asking for every
    // range would lay the whole text out at each paint.
    const bool segmented = painter.segmentCount() > 1;
    // The cached list is reused only for an unsegmented text; in a segmented one the laid-out runs
    // can change between two calls.
    if (!m_inlineCodeRects || segmented) {
        m_inlineCodeRects.emplace();
        if (!m_inlineCodeRangesInOrder) {
            // Each ends before the next starts.
            m_inlineCodeRangesInOrder =
                std::adjacent_find(m_inlineCodeRanges.cbegin(), m_inlineCodeRanges.cend(),
                                   [](const DocumentTextRange &a, const DocumentTextRange &b) {
                                       return a.contentStart() > a.contentEnd()
                                           || a.contentEnd() > b.contentStart()
                                           || b.contentStart() > b.contentEnd();
                                   })
                == m_inlineCodeRanges.cend();
        }
        const auto appendIfLaidOut = [&](const DocumentTextRange &range) {
            if (segmented
                && !painter.isLaidOut(documentOffsetToDisplayOffset(range.contentStart()),
                                      documentOffsetToDisplayOffset(range.contentEnd()))) {
                return;
            }
            m_inlineCodeRects->append(
                getLocalSelectionRects(range.contentStart(), range.contentEnd()));
        };
        if (segmented && *m_inlineCodeRangesInOrder) {
            // Only the ranges that meet a laid-out run are looked at, not every range of a
            // long line.
            for (const auto &[runStart, runEnd] : painter.laidOutRuns()) {
                // Skips the ranges that end before the run, which needs the ends in ascending
                // order. With ranges 0 to 2, 5 to 8 and 20 to 22 and a run from 6 to 15, the
                // search stops at 5 to 8 and the loop ends at 20.
                auto range = std::partition_point(
                    m_inlineCodeRanges.cbegin(), m_inlineCodeRanges.cend(),
                    [&](const DocumentTextRange &each) {
                        return documentOffsetToDisplayOffset(each.contentEnd()) < runStart;
                    });
                for (; range != m_inlineCodeRanges.cend()
                     && documentOffsetToDisplayOffset(range->contentStart()) <= runEnd;
                     ++range) {
                    appendIfLaidOut(*range);
                }
            }
        } else {
            // An unsegmented text needs all ranges, and ranges out of order cannot be searched, so
            // each is visited.
            for (const DocumentTextRange &range : m_inlineCodeRanges) {
                appendIfLaidOut(range);
            }
        }
    }
    return *m_inlineCodeRects;
}

std::optional<QRectF> MkTextNodeLayout::getGlobalSelectionBounds(qsizetype start,
                                                                 qsizetype end) const
{
    if (!isLaidOut()) {
        return std::nullopt;
    }
    const QList<QRectF> rects = getLocalSelectionRects(start, end);
    if (rects.isEmpty()) {
        return std::nullopt;
    }
    // One rectangle goes round all the rows, so a selection over several of them can cover text
    // that is not selected.
    double left = rects.first().left();
    double top = rects.first().top();
    double right = rects.first().right();
    double bottom = rects.first().bottom();
    for (const QRectF &rect : rects) {
        left = std::min(left, rect.left());
        top = std::min(top, rect.top());
        right = std::max(right, rect.right());
        bottom = std::max(bottom, rect.bottom());
    }
    return toGlobal(QRectF(QPointF(left, top), QPointF(right, bottom)));
}

std::optional<QRectF> MkTextNodeLayout::globalBounds() const
{
    if (!m_box) {
        return std::nullopt;
    }
    const std::optional<QSizeF> size = m_box->laidOutSize();
    if (!size) {
        return std::nullopt;
    }
    return QRectF(m_box->localToGlobal(QPointF(0, 0)), *size);
}

std::optional<QPointF> MkTextNodeLayout::globalPointToLocal(const QPointF &point) const
{
    if (!isLaidOut()) {
        return std::nullopt;
    }
    return m_box->globalToLocal(point);
}

qsizetype MkTextNodeLayout::getDisplayTextOffsetAtLocalPosition(const QPointF &point) const
{
    // The painter lays out a space for an empty text, so its offset can lie past m_text; the clamp
    // brings it back to 0.
    return std::clamp<qsizetype>(textPainter().positionForOffset(point).offset, 0,
                                 m_text.size());
}

qsizetype MkTextNodeLayout::getTextOffsetAtLocalPosition(const QPointF &point) const
{
    return displayOffsetToDocumentOffset(getDisplayTextOffsetAtLocalPosition(point));
}

DocumentPosition MkTextNodeLayout::getDocumentPositionAtLocalPoint(const QPointF &point) const
{
    const MkTextPosition position = textPainter().positionForOffset(point);
    const qsizetype display = std::clamp<qsizetype>(position.offset, 0, m_text.size());
    // Keeps the affinity that getTextOffsetAtLocalPosition() gives up. At a wrap it tells the end
    // of the upper row from the start of the lower one.
    return DocumentPosition(m_node, TextNodePosition(displayOffsetToDocumentOffset(display)),
                            position.affinity);
}

DocumentPosition MkTextNodeLayout::getDocumentPositionAtGlobalOffset(const QPointF &point) const
{
    // Without a laid-out box the point is taken as the text's origin, so callers get a position in
    // any case.
    const QPointF local = isLaidOut() ? m_box->globalToLocal(point) : QPointF(0, 0);
    return getDocumentPositionAtLocalPoint(local);
}

std::optional<MkLineMetrics> MkTextNodeLayout::getRowAtLocalPoint(const QPointF &point) const
{
    // Rows stack without gaps, so the row under the point's y is also the one whose centre
    // is nearest.
    return textPainter().rowAt(point.y());
}

QRectF MkTextNodeLayout::localRowBounds(const MkLineMetrics &row) const
{
    // Spans the whole layout width, not just the row's own text.
    return QRectF(0, row.top(), textPainter().width(), row.height());
}

// Finds the row that the caret stands on and hit-tests its left or right edge at half height, so
// the painter decides which offset ends the row. For a row from 20 to 40 the test is made at y 30.
std::optional<MkTextPosition> MkTextNodeLayout::getLineBoundaryTarget(
    qsizetype offset, CaretLineBoundary boundary, MkPositionAffinity affinity) const
{
    if (!isLaidOut()) {
        return std::nullopt;
    }
    const MkTextPainter &painter = textPainter();
    const qsizetype display = documentOffsetToDisplayOffset(offset);
    const QPointF caret = painter.caretOffset({display, affinity}, QRectF(0, 0, kCaretWidth, 0));
    const double x = boundary == CaretLineBoundary::start ? 0 : painter.width();
    // After a code body's final line feed the row is taken from the offset, which leads to the
    // empty last row; elsewhere the caret's y is enough.
    const std::optional<MkLineMetrics> row = isCodeBody() && endsWithLineFeedAt(display)
        ? rowNearTextOffset(display, affinity)
        : rowAtCaretY(caret.y());
    double y = 0;
    if (row) {
        y = (row->top() + row->bottom()) / 2;
    } else {
        y = std::clamp(caret.y(), 0.0, std::max(0.0, painter.height() - 1));
    }
    const MkTextPosition target = painter.positionForOffset(QPointF(x, y));
    const qsizetype documentOffset = std::clamp<qsizetype>(
        displayOffsetToDocumentOffset(target.offset), 0, documentLength());
    // The affinity goes back with the offset, because at a wrap the same offset also names the
    // start of the next row.
    return MkTextPosition{documentOffset, target.affinity};
}

std::optional<DocumentPosition> MkTextNodeLayout::getDocumentPositionOnAdjacentRow(
    const QPointF &point, bool upward) const
{
    const std::optional<MkLineMetrics> row = getRowAtLocalPoint(point);
    if (!row) {
        return std::nullopt;
    }
    // The row just past this one's edge; the same row back means there is none that way.
    const std::optional<MkLineMetrics> target =
        textPainter().rowAt(upward ? row->top() - 0.5 : row->bottom() + 0.5);
    if (!target || target->top() == row->top()) {
        return std::nullopt;
    }
    // The x is kept, so the caret holds its column from row to row, and is limited to the layout's
    // width.
    const double x = std::clamp(point.x(), 0.0, std::max(0.0, textPainter().width()));
    return getDocumentPositionAtLocalPoint(QPointF(x, (target->top() + target->bottom()) / 2));
}
