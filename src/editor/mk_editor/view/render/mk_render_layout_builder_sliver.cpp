/*
 * Lets a builder pick the child during layout, then leaves laying it out to the proxy base.
 */
#include "editor/mk_editor/view/render/mk_render_layout_builder_sliver.h"

MkRenderLayoutBuilderSliver::MkRenderLayoutBuilderSliver(Builder builder)
    : m_builder(std::move(builder))
{
}

void MkRenderLayoutBuilderSliver::setBuilder(Builder builder)
{
    m_builder = std::move(builder);
    markNeedsLayout();
}

void MkRenderLayoutBuilderSliver::markNeedsBuild()
{
    markNeedsLayout();
}

void MkRenderLayoutBuilderSliver::performLayout()
{
    std::shared_ptr<MkRenderSliver> next = m_builder ? m_builder(constraints()) : nullptr;
    // Answering the current child again keeps it attached, with its finished layout reusable.
    if (next.get() != child())
        setChild(std::move(next));
    MkRenderProxySliver::performLayout();
}
