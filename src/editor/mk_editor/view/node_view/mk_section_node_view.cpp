/*
 * Builds a section as a column of those top blocks that are both in scope and realised. The base
 * class's buildColumn gathers its boxes through the childViews override here, so that filter alone
 * decides what the column holds.
 */
#include "editor/mk_editor/view/node_view/mk_section_node_view.h"

#include "editor/mk_editor/view/node_view/mk_document_root_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

MkSectionNodeView::MkSectionNodeView(std::shared_ptr<MkSectionNode> section)
    : MkNodeView(std::move(section), std::make_unique<MkNodeRenderState>())
{
}

QList<MkNodeView::Ptr> MkSectionNodeView::childViews() const
{
    MkDocumentRootNodeView &root = requireRootView();
    // Without a view model on the root there is no scope, and each child with a view is listed.
    const MkDocumentScope *scope = root.viewModel() ? &root.rootViewModel().scope() : nullptr;
    QList<Ptr> views;
    for (const MkNode::Ptr &child : node().children()) {
        if (scope && !scope->includes(*child))
            continue;
        if (Ptr view = root.maybeGetNodeView(child->id()))
            views.append(std::move(view));
    }
    return views;
}

std::shared_ptr<MkRenderBox> MkSectionNodeView::build(const MkNodeBuildContext &context)
{
    return buildColumn(context);
}
