#pragma once

#include "editor/mk_editor/view/render/mk_render_proxy_sliver.h"

#include <functional>

// A segment whose one child is chosen at layout time from the constraints it receives, so what
// it shows may depend on the list's width. The builder answers the child to lay out (the same
// object to keep it, null for none).
class MkRenderLayoutBuilderSliver : public MkRenderProxySliver
{
public:
    using Builder =
        std::function<std::shared_ptr<MkRenderSliver>(const MkSliverConstraints &constraints)>;

    explicit MkRenderLayoutBuilderSliver(Builder builder = nullptr);

    // Functions cannot be compared: every replacement lays the segment out again.
    void setBuilder(Builder builder);
    // Asks the builder again at the next layout even when the constraints stay the same.
    void markNeedsBuild();

protected:
    void performLayout() override;

private:
    Builder m_builder;
};
