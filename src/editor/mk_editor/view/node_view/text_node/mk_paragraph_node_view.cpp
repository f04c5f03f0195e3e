#include "editor/mk_editor/view/node_view/text_node/mk_paragraph_node_view.h"

#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"

namespace {

const MkParagraphNodeViewModel *paragraphViewModelOf(const MkNodeViewModel::Ptr &viewModel)
{
    return dynamic_cast<const MkParagraphNodeViewModel *>(viewModel.get());
}

} // namespace

int MkParagraphNodeView::headingLevel() const
{
    const MkParagraphNodeViewModel *paragraph = paragraphViewModelOf(viewModel());
    return paragraph ? paragraph->headingLevel() : 0;
}

QString MkParagraphNodeView::leadingDisplayText() const
{
    const MkParagraphNodeViewModel *paragraph = paragraphViewModelOf(viewModel());
    return paragraph && paragraph->isLeadingTextVisible() ? paragraph->leadingText() : QString();
}

MkTextStyle MkParagraphNodeView::textStyle(const MkNodeBuildContext &context) const
{
    const int level = headingLevel();
    if (level == 0)
        return bodyStyle(context);
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = context.typography.headingSizeForLevel(level);
    style.height = context.typography.headingLineHeight;
    style.fontWeight = 700;
    return style;
}

MkEdgeInsets MkParagraphNodeView::textInsets(const MkNodeBuildContext &context) const
{
    return headingLevel() == 0 ? context.typography.paragraphPadding
                               : context.typography.headingPadding;
}
