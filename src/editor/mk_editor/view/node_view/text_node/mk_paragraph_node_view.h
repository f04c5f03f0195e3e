#pragma once

#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"

// A paragraph or heading: body text, or a heading at its level's size in bold with the "## "
// marker shown while the caret edits it.
class MkParagraphNodeView : public MkRichTextNodeView
{
public:
    using MkRichTextNodeView::MkRichTextNodeView;

protected:
    QString leadingDisplayText() const override;
    MkTextStyle textStyle(const MkNodeBuildContext &context) const override;
    MkEdgeInsets textInsets(const MkNodeBuildContext &context) const override;

private:
    int headingLevel() const;
};
