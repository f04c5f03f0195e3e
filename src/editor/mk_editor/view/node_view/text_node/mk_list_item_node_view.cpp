/*
 * Builds a list item as a row of three boxes: an empty indent, the marker, and the text box made
 * by the rich-text build. The row, indent and marker boxes are made once and refilled by later
 * builds, until releaseBuiltBoxes() drops them. Marker looks come from the node and the body
 * style, and a task click goes out as a command.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_list_item_node_view.h"

#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_task_list_item_command.h"
#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"

#include <algorithm>

MkListItemNodeView::MkListItemNodeView(MkNode::Ptr node) : MkRichTextNodeView(std::move(node)) {}

MkListItemNode &MkListItemNodeView::listItemNode() const
{
    return static_cast<MkListItemNode &>(this->node());
}

const MkListItemNodeViewModel *MkListItemNodeView::listItemViewModel() const
{
    // Null when the view model is missing or of another class; build() then works the indent out
    // itself.
    return dynamic_cast<const MkListItemNodeViewModel *>(viewModel().get());
}

std::shared_ptr<MkRenderBox> MkListItemNodeView::build(const MkNodeBuildContext &context)
{
    // The text: the rich-text build inside the list item padding.
    const std::shared_ptr<MkRenderBox> text = MkRichTextNodeView::build(context);
    if (!m_row) {
        m_row = std::make_shared<MkNodeBox>();
        m_indent = std::make_shared<MkNodeBox>();
        m_marker = std::make_shared<MkListItemMarkerBox>();
    }

    const MkTextStyle style = bodyStyle(context);
    const MkListItemNode &item = listItemNode();
    MkListItemMarkerBox::Marker marker;
    marker.level = item.level();
    marker.color = style.color.value_or(0xFF000000);
    marker.surfaceColor = context.colorScheme.surface;
    marker.textStyle = style;
    marker.kind = item.markerKind();
    marker.orderedNumber = item.orderedNumber();
    marker.taskChecked = item.taskChecked();
    marker.lineHeight = lineHeightOf(style);
    m_marker->setMarker(marker);
    if (item.taskChecked()) {
        // The executor is looked up at the click, not at the build, so one set or removed in
        // between is respected.
        m_marker->setToggleAction([this, node = nodePtr()] {
            if (execute())
                execute()(ToggleTaskListItemCommand(std::static_pointer_cast<MkListItemNode>(node)));
        });
    } else {
        // Clears the action an earlier build left when the item was still a task.
        m_marker->setToggleAction({});
    }

    const MkListItemNodeViewModel *model = listItemViewModel();
    // Without a view model, the level is clamped so a negative or very deep one still gives a
    // usable width.
    const double indent = model ? model->indentWidth()
                                : std::clamp(item.level(), 0, MkListItemNode::kMaxIndentLevel)
            * MkListItemNodeViewModel::kIndentPerLevel;
    m_indent->setArrangement(MkNodeBox::Arrangement::leaf);
    m_indent->setLeafSize(indent, 0);
    m_row->setArrangement(MkNodeBox::Arrangement::leadingRow);
    m_row->setPadding({});
    m_row->setChildren({m_indent, m_marker, text});
    return m_row;
}

void MkListItemNodeView::releaseBuiltBoxes()
{
    MkRichTextNodeView::releaseBuiltBoxes();
    m_row.reset();
    m_indent.reset();
    m_marker.reset();
}
