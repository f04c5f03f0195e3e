/*
 * Gives node views the render engine through the getter in their build context: a missing scope or
 * empty getter throws, while a null engine from the getter is passed on to the caller.
 */
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"

#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "foundation/mk_exceptions.h"

const std::function<MkMermaidRenderEngine *()> &
MermaidRenderScope::engineOf(const MkNodeBuildContext &context)
{
    if (!context.mermaidRenderScope || !context.mermaidRenderScope->engine) {
        throw MkStateException(QStringLiteral("No MermaidRenderScope found in the editor tree."));
    }
    return context.mermaidRenderScope->engine;
}

MkMermaidRenderEngine *MermaidRenderScope::of(const MkNodeBuildContext &context)
{
    return engineOf(context)();
}
