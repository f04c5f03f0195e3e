#include "editor/mk_editor/view/node_view/mk_node_render_state.h"

#include "editor/mk_editor/document/model/mk_text_node.h"

MkNodeRenderState::MkNodeRenderState() : m_key(std::make_shared<MkNodeBox>()) {}

MkNodeRenderState::~MkNodeRenderState() = default;

MkTextNodeRenderState::MkTextNodeRenderState() : m_textLayoutKey(std::make_shared<MkTextNodeBox>())
{
}

void MkTextNodeRenderState::updateTextLayoutFields(MkInlineSpan::Ptr span,
                                                   std::shared_ptr<MkTextNode> node,
                                                   const MkEdgeInsets &insets, const QString &text,
                                                   const MkTextStyle &style, double lineHeight,
                                                   QList<DocumentTextRange> inlineCodeRanges,
                                                   MkPlaceholderDimensionsBuilder
                                                       placeholderDimensionsBuilder)
{
    m_insets = insets;
    if (m_textLayout) {
        m_textLayout->updateTextLayoutFields(std::move(inlineCodeRanges), std::move(span),
                                             std::move(placeholderDimensionsBuilder), text, style,
                                             lineHeight);
        // Equal inputs keep the layout's painter, so laying the box out again is cheap.
        m_textLayoutKey->markNeedsLayout();
        return;
    }
    m_textLayout = std::make_shared<MkTextNodeLayout>(std::move(node), m_textLayoutKey, text, style,
                                                      lineHeight, std::move(span),
                                                      std::move(placeholderDimensionsBuilder),
                                                      std::move(inlineCodeRanges));
    m_textLayoutKey->setTextLayout(m_textLayout);
}

MkInlineImageNodeRenderState::MkInlineImageNodeRenderState()
    : m_contentKey(std::make_shared<MkNodeBox>())
{
}

MkInlineMathNodeRenderState::MkInlineMathNodeRenderState()
    : m_contentKey(std::make_shared<MkNodeBox>())
{
}
