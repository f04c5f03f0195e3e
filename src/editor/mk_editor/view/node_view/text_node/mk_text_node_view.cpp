#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"

#include "editor/mk_editor/document/model/mk_text_node.h"

MkTextNodeView::MkTextNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkTextNodeRenderState>())
{
}

QString MkTextNodeView::displayText() const
{
    if (const auto *text = dynamic_cast<const MkTextNode *>(&node()))
        return text->text();
    return {};
}

MkInlineSpan::Ptr MkTextNodeView::displaySpan() const
{
    return MkInlineSpan::text(displayText());
}

MkTextStyle MkTextNodeView::bodyStyle(const MkNodeBuildContext &context)
{
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = context.typography.bodyFontSize;
    style.height = context.typography.bodyLineHeight;
    style.fontWeight = 400;
    return style;
}

MkTextStyle MkTextNodeView::codeStyle(const MkNodeBuildContext &context)
{
    MkTextStyle style = context.baseTextStyle;
    style.fontFamily = kMkInlineCodeFontFamily;
    style.fontFamilyFallback = kMkInlineCodeFontFamilyFallback;
    style.fontSize = context.typography.codeBlockFontSize;
    style.height = context.typography.codeBlockLineHeight;
    style.fontWeight = 400;
    return style;
}

MkTextStyle MkTextNodeView::textStyle(const MkNodeBuildContext &context) const
{
    return bodyStyle(context);
}

MkEdgeInsets MkTextNodeView::textInsets(const MkNodeBuildContext &context) const
{
    return context.typography.paragraphPadding;
}

std::shared_ptr<MkRenderBox> MkTextNodeView::build(const MkNodeBuildContext &context)
{
    const MkTextStyle style = textStyle(context);
    const MkEdgeInsets insets = textInsets(context);
    auto textNode = std::dynamic_pointer_cast<MkTextNode>(nodePtr());
    if (textNode) {
        textRenderState().updateTextLayoutFields(displaySpan(), textNode, insets, displayText(),
                                                 style, style.lineHeightPixels().value_or(0),
                                                 {}, placeholderDimensionsBuilder());
    }
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::column);
    box->setPadding(insets);
    if (textNode)
        box->setChildren({textRenderState().textLayoutKey()});
    else
        box->setChildren({});
    return box;
}

bool MkTextNodeView::showContextMenuAtGlobalPosition(const MkNodeBuildContext &, QPointF)
{
    return false;
}
