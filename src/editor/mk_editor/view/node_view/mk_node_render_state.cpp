/*
 * Keeps the boxes and the text layout of a node from one build to the next. Boxes asked for
 * through key and textLayoutKey are made on first use and dropped by releaseBoxes. The first
 * updateTextLayoutFields makes the layout and gives it to the text box; later calls refresh that
 * same layout.
 */
#include "editor/mk_editor/view/node_view/mk_node_render_state.h"

#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"

#include "editor/mk_editor/document/model/mk_text_node.h"

MkNodeRenderState::MkNodeRenderState() = default;

MkNodeRenderState::~MkNodeRenderState() = default;

const std::shared_ptr<MkNodeBox> &MkNodeRenderState::key() const
{
    if (!m_key) {
        m_key = std::make_shared<MkNodeBox>();
    }
    return m_key;
}

void MkNodeRenderState::releaseBoxes()
{
    // Gives up only this share; a parent that still holds the box keeps it alive.
    m_key.reset();
}

void MkTextNodeRenderState::releaseBoxes()
{
    MkNodeRenderState::releaseBoxes();
    // Box and layout must go together. A layout left behind would send the next update down its
    // refresh branch, and the new box would never be given a layout.
    m_textLayoutKey.reset();
    m_textLayout.reset();
    m_insets = {};
}

const std::shared_ptr<MkTextNodeBox> &MkTextNodeRenderState::textLayoutKey() const
{
    if (!m_textLayoutKey) {
        m_textLayoutKey = std::make_shared<MkTextNodeBox>();
    }
    return m_textLayoutKey;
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
    // The node is used only when the layout is made; a refresh ignores it.
    if (m_textLayout) {
        m_textLayout->updateTextLayoutFields(std::move(inlineCodeRanges), std::move(span),
                                             std::move(placeholderDimensionsBuilder), text, style,
                                             lineHeight);
        // Equal inputs keep the layout's painter, so laying the box out again is cheap.
        textLayoutKey()->markNeedsLayout();
        return;
    }
    m_textLayout = std::make_shared<MkTextNodeLayout>(std::move(node), textLayoutKey(), text, style,
                                                      lineHeight, std::move(span),
                                                      std::move(placeholderDimensionsBuilder),
                                                      std::move(inlineCodeRanges));
    // The box holds the layout weakly, so m_textLayout is what keeps it alive.
    textLayoutKey()->setTextLayout(m_textLayout);
}

// Made at once, unlike the box behind key.
MkInlineImageNodeRenderState::MkInlineImageNodeRenderState()
    : m_contentKey(std::make_shared<MkNodeBox>())
{
}

MkInlineMathNodeRenderState::MkInlineMathNodeRenderState()
    : m_contentKey(std::make_shared<MkNodeBox>()),
      m_probeKey(std::make_shared<MkInlineMathLayoutProbe>())
{
}

MkInlineMathNodeRenderState::~MkInlineMathNodeRenderState() = default;
