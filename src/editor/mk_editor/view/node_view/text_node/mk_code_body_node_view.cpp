#include "editor/mk_editor/view/node_view/text_node/mk_code_body_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/layout/embedded/mk_code_highlighter.h"

std::shared_ptr<MkRenderBox> MkCodeBodyNodeView::build(const MkNodeBuildContext &context)
{
    const MkTextStyle style = codeStyle(context);
    const auto *codeBlock = dynamic_cast<const MkCodeBlockNode *>(node().parent());
    const std::optional<QString> language = codeBlock ? codeBlock->language() : std::nullopt;
    // Until its highlighting is made the code shows plain, in the same font and size; the body
    // is built again once it is.
    MkInlineSpan::Ptr tree =
        mkHighlightCodeSpanOrRequest(style, textNode().text(), language, requestRebuild(),
                                     context.colorScheme.brightness);
    textRenderState().updateTextLayoutFields(
        std::move(tree), std::static_pointer_cast<MkTextNode>(nodePtr()),
        context.typography.codeBlockPadding, textNode().text(), style, lineHeightOf(style));
    rememberBuildColors(context);
    // The text's box is the key, its padding the code padding: the frame is painted on it.
    std::shared_ptr<MkRenderBox> text = buildTextLayoutWidget();
    renderState().key()->setBackground(context.colors.codeBlockBackground,
                                       context.colors.blockBorder, 1, kMkCodeBlockCornerRadius);
    return text;
}
