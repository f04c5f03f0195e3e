#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

// A code fence line ("```lang"), in the code font.
class MkCodeFenceNodeView : public MkRichTextNodeView
{
public:
    using MkRichTextNodeView::MkRichTextNodeView;

protected:
    MkTextStyle blockStyle(const MkNodeBuildContext &context) const override
    {
        return codeStyle(context);
    }
    MkEdgeInsets blockInsets(const MkNodeBuildContext &) const override { return {}; }
};
