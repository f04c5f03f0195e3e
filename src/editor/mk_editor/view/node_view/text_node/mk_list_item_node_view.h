#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_list_item_marker_box.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

class MkListItemNodeViewModel;

// A list item: a row of its indent (24 px a level), its marker column and its rich text. The
// item's Markdown prefix is drawn as the marker, never as text.
class MkListItemNodeView : public MkRichTextNodeView
{
public:
    explicit MkListItemNodeView(MkNode::Ptr node);

    MkListItemNode &listItemNode() const;
    // None before the first build.
    const std::shared_ptr<MkListItemMarkerBox> &markerBox() const { return m_marker; }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    void releaseBuiltBoxes() override;
    std::shared_ptr<MkRenderBox> builtBox() const override { return m_row; }

private:
    const MkListItemNodeViewModel *listItemViewModel() const;

    // Made by the first build: many realised items are never built.
    std::shared_ptr<MkNodeBox> m_row;
    std::shared_ptr<MkNodeBox> m_indent;
    std::shared_ptr<MkListItemMarkerBox> m_marker;
};
