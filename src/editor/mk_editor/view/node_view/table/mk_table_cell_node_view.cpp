/*
 * Builds a table cell as rich text inside a box that can hide it, and measures that text for the
 * table's column widths. A build puts the base class's box into the wrapper and takes the
 * visibility from the context. Measuring prefers the text layout that such a build left behind and
 * falls back to building a span of its own. The result is kept together with the span, style and
 * placeholder sizes it came from, and is used again while all three still match. Releasing the
 * boxes drops it too, so the next question measures afresh.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_cell_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_paint_visibility.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "foundation/mk_text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar kObjectReplacement(0xFFFC);

// Both the node's kind and the view's class must match: an image, medium or formula node shown by
// some other view does not count as an atom.
bool isAtomView(const MkNodeView &view)
{
    const MkNodeKind kind = view.node().nodeKind();
    if (kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia)
        return dynamic_cast<const MkInlineImageNodeView *>(&view) != nullptr;
    return kind == MkNodeKind::InlineMath && dynamic_cast<const MkInlineMathNodeView *>(&view);
}

// The widest word of a laid-out text: words by the platform's word boundaries, each measured as
// the sum of its selection boxes; white space and lone placeholders are no words.
double widestWordWidth(const MkTextPainter &painter)
{
    const QString &text = painter.text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    double widest = 0;
    qsizetype offset = 0;
    while (offset < text.size()) {
        finder.setPosition(offset);
        qsizetype start = offset;
        // An offset inside a word is moved back to the word's start, so that the word is measured
        // whole and not from its middle.
        if (!finder.isAtBoundary()) {
            const qsizetype previous = finder.toPreviousBoundary();
            start = previous < 0 ? 0 : previous;
        }
        // The search backwards may have moved the finder, so it is set to the offset again before
        // it looks for the end.
        finder.setPosition(offset);
        qsizetype end = finder.toNextBoundary();
        if (end < 0)
            end = text.size();
        // Moves on by at least one character, so the loop ends even if the finder reports no
        // boundary past the offset. The text "to be" gives the ranges 0..2, 2..3 and 3..5, and the
        // middle one is skipped as white space.
        const qsizetype next = std::max(end, offset + 1);
        if (end > start) {
            const QString word = text.mid(start, end - start);
            const bool onlyPlaceholders = std::all_of(word.begin(), word.end(), [](QChar character) {
                return character == kObjectReplacement;
            });
            // Placeholders are left out because widestAtomicWidth measures atoms, and the column
            // widths give those a padding of their own.
            if (!mkTrim(word).isEmpty() && !onlyPlaceholders) {
                double width = 0;
                // A word can have several boxes, for instance when it is broken over two rows;
                // their sum is its width as if it stood on one.
                for (const QRectF &box : painter.boxesForRange(start, end))
                    width += box.width();
                widest = std::max(widest, width);
            }
        }
        offset = next;
    }
    return widest;
}

} // namespace

MkTableCellNodeView::MkTableCellNodeView(MkNode::Ptr node)
    : MkRichTextNodeView(std::move(node))
{
}

MkTableCellNodeView::~MkTableCellNodeView() = default;

MkTableCellNode &MkTableCellNodeView::node() const
{
    // The cast is unchecked, so the view must be constructed with a table cell node.
    return static_cast<MkTableCellNode &>(MkNodeView::node());
}

MkEdgeInsets MkTableCellNodeView::blockInsets(const MkNodeBuildContext &) const
{
    return kCellPadding;
}

std::shared_ptr<MkRenderBox> MkTableCellNodeView::build(const MkNodeBuildContext &context)
{
    // The wrapper outlives single builds: later builds swap its child and hand out the same box,
    // until releaseBuiltBoxes lets it go.
    if (!m_content)
        m_content = std::make_shared<MkTableCellContentBox>();
    m_content->setChild(MkRichTextNodeView::build(context));
    m_content->setContentVisible(MkTableCellContentPaintVisibility::isVisibleOf(context));
    return m_content;
}

std::shared_ptr<MkRenderBox> MkTableCellNodeView::builtBox() const
{
    return m_content;
}

void MkTableCellNodeView::releaseBuiltBoxes()
{
    MkRichTextNodeView::releaseBuiltBoxes();
    m_content.reset();
    // The measurement holds a span, which would otherwise stay alive after the boxes are gone.
    // Until the next contentWidths call, measuredWidths and measuredStyle report nothing.
    m_measurement.reset();
}

bool MkTableCellNodeView::hasVisibleContent() const
{
    // The text is tested first because that spares the walk over the atoms; a cell with only
    // spaces and an image still counts as visible.
    if (!mkTrim(richTextNode().text()).isEmpty())
        return true;
    const QList<MkNodeView::Ptr> atoms = inlineAtomViews(node().children());
    return std::any_of(atoms.begin(), atoms.end(),
                       [](const MkNodeView::Ptr &child) { return isAtomView(*child); });
}

MkTableCellMeasurer::ContentWidths
MkTableCellNodeView::contentWidths(const MkNodeBuildContext &context) const
{
    // The span the last build gave the cell's own layout is the one to measure: it was built in
    // the row's style with the same render-active nodes, and stays the same object while the
    // cell does not change, so an unchanged cell costs a comparison of pointers.
    const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
    MkInlineSpan::Ptr span;
    MkTextStyle style;
    if (layout && layout->inlineSpan()) {
        span = layout->inlineSpan();
        style = layout->textStyle();
    } else if (layout) {
        // A layout of plain text carries no span, so one is made here on each call. The cache then
        // recognises it by its value, as its pointer is always new.
        style = layout->textStyle();
        span = MkInlineSpan::text(layout->text(), style);
    } else {
        // Without a layout, before a first build for instance, the span is made from the child
        // nodes in the style that the context gives the row.
        style = blockStyle(context);
        const std::optional<InlineText> built = buildInlineText(inlineChildNodes(), style, context);
        span = built ? built->span : MkInlineSpan::text(richTextNode().text(), style);
    }
    const QString text = span->plainText();
    QList<MkPlaceholderDimensions> placeholders;
    // Placeholder sizes are asked for without a width limit, to match the one-line measurement
    // below. They are part of the cache key because an atom can change its size while the span
    // stays equal.
    if (text.contains(kObjectReplacement))
        placeholders = getPlaceholderDimensions(inlineChildNodes(), effectiveRenderActiveIds(),
                                                MkBoxConstraints::kInfinity);
    // Pointers are compared before contents, so the deep comparison of spans runs only when the
    // span object was replaced.
    if (m_measurement && *m_measurement->style == style && m_measurement->placeholders == placeholders
        && (m_measurement->span == span || *m_measurement->span == *span))
        return m_measurement->widths;
    const auto measure = [](const MkTextPainter &painter) {
        const std::optional<std::pair<double, double>> extent = painter.horizontalExtent();
        // A text without any extent measures as 0 wide.
        return MkTableCellMeasurer::ContentWidths{extent ? extent->second - extent->first : 0.0,
                                                  widestWordWidth(painter)};
    };
    // The cell's own layout is measured where it can be, so that its text is shaped once for
    // both the column widths and the cell: rows that no width broke are the unbounded ones,
    // and they stay laid out at a column that they fit.
    MkTableCellMeasurer::ContentWidths widths;
    // The cell's own layout is used in three cases: it holds no laid-out text yet, it is already
    // unbounded, or it has neither placeholders nor wrapped rows. Otherwise, and for empty text, a
    // temporary painter measures.
    if (layout && !text.isEmpty()
        && (!layout->holdsLaidOutText() || !std::isfinite(layout->layoutWidth())
            || (placeholders.isEmpty() && !layout->textPainter().hasWrappedRows()))) {
        // Width and direction are read before the update below overwrites the width.
        const double width = layout->layoutWidth();
        const Qt::LayoutDirection direction = layout->textDirection();
        layout->updateLayoutInputs(direction, MkBoxConstraints::kInfinity);
        widths = measure(layout->textPainter());
        // Puts the cell's own width back; without this the layout would stay unbounded and a long
        // text would no longer wrap in its column.
        layout->updateLayoutInputs(direction, width);
    } else {
        // Laying a wrapped layout out unbounded would throw away the rows the cell shows.
        widths = measure(MkTextPainter(*span, style, Qt::LeftToRight, placeholders,
                                       MkBoxConstraints::kInfinity));
    }
    m_measurement = Measurement{std::move(span), MkInlineSpan::sharedStyleFor(style),
                                std::move(placeholders), widths};
    return widths;
}

double MkTableCellNodeView::widestAtomicWidth() const
{
    // Every atom that counts shows as a placeholder in the cell's text; most cells have none.
    if (const std::shared_ptr<MkTextNodeLayout> &layout = textLayout();
        layout && !layout->text().contains(kObjectReplacement))
        return 0;
    // Render-active formulas are skipped below, so that only those shown typeset widen the column.
    const QSet<QString> active = effectiveRenderActiveIds();
    double widest = 0;
    for (const MkNodeView::Ptr &child : inlineAtomViews(node().children())) {
        if (!isAtomView(*child))
            continue;
        const MkNodeViewModel *model = child->viewModel().get();
        switch (child->node().nodeKind()) {
        case MkNodeKind::InlineMath:
            if (const auto *math = dynamic_cast<const MkInlineMathNodeViewModel *>(model);
                math && !active.contains(child->nodeId()))
                widest = std::max(widest, math->placeholderMetrics().size.width());
            break;
        case MkNodeKind::InlineImage:
            // The image is laid out at a fixed width and not at the column's. The column's minimum
            // therefore does not depend on the column width that is being computed from it.
            if (const auto *image = dynamic_cast<const MkInlineImageNodeViewModel *>(model))
                widest = std::max(
                    widest, image->inlineLayoutSnapshot(kAtomicImageLayoutWidth).occupancySize.width());
            break;
        case MkNodeKind::InlineMedia: {
            const auto *media = dynamic_cast<const MkInlineImageNodeViewModel *>(model);
            // A medium without a known size counts at the fallback size, so its column has a
            // minimum before the real size arrives.
            const QSizeF size = media && media->inlineSize() ? *media->inlineSize()
                                                             : MkRichTextNodeView::kUnmeasuredMediaSize;
            widest = std::max(widest, size.width());
            break;
        }
        default:
            break;
        }
    }
    return widest;
}
