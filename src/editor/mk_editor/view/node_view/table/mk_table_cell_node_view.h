#pragma once

#include "editor/mk_editor/view/layout/mk_inline_span.h"
#include "editor/mk_editor/view/layout/mk_placeholder_dimensions.h"
#include "editor/mk_editor/view/node_view/table/mk_table_column_widths.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

#include <memory>
#include <optional>

class MkTableCellContentBox;
class MkTableCellNode;

// A table cell: rich text padded 10 px at the sides and 6 px above and below, bold in the
// first row. A cell that the table conceals keeps its size but is neither painted nor hit. It
// also measures itself for the table's column widths.
class MkTableCellNodeView : public MkRichTextNodeView
{
public:
    static constexpr MkEdgeInsets kCellPadding{10, 6, 10, 6};
    // What an image's width is taken at when it sets its column's minimum.
    static constexpr double kAtomicImageLayoutWidth = 320;

    explicit MkTableCellNodeView(MkNode::Ptr node);
    ~MkTableCellNodeView() override;

    MkTableCellNode &node() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    void releaseBuiltBoxes() override;
    std::shared_ptr<MkRenderBox> builtBox() const override;

    // ---- measurement ----
    // Whether the cell shows anything: text other than white space, or an inline atom.
    bool hasVisibleContent() const;
    // The natural one-line width of the content and its widest word, in the row's style;
    // unchanged content is not measured again.
    MkTableCellMeasurer::ContentWidths contentWidths(const MkNodeBuildContext &context) const;
    // The widest image, medium or typeset formula of the cell; 0 without one.
    double widestAtomicWidth() const;
    // What the last measurement found and the style it measured in; none before one.
    std::optional<MkTableCellMeasurer::ContentWidths> measuredWidths() const
    {
        return m_measurement ? std::optional(m_measurement->widths) : std::nullopt;
    }
    MkInlineSpan::StylePtr measuredStyle() const
    {
        return m_measurement ? m_measurement->style : nullptr;
    }
    // The style of the cell's row in the context.
    MkTextStyle cellStyle(const MkNodeBuildContext &context) const { return blockStyle(context); }

protected:
    MkEdgeInsets blockInsets(const MkNodeBuildContext &context) const override;

private:
    struct Measurement
    {
        MkInlineSpan::Ptr span;
        // Shared with the spans of every cell in the row's style.
        MkInlineSpan::StylePtr style;
        QList<MkPlaceholderDimensions> placeholders;
        MkTableCellMeasurer::ContentWidths widths;
    };

    // Made by the first build after the view was made or let its boxes go.
    std::shared_ptr<MkTableCellContentBox> m_content;
    mutable std::optional<Measurement> m_measurement;
};
