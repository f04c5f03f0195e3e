#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

// A list item: body text indented by its level.
class MkListItemNodeView : public MkRichTextNodeView
{
public:
    using MkRichTextNodeView::MkRichTextNodeView;

protected:
    MkEdgeInsets textInsets(const MkNodeBuildContext &context) const override;
};
