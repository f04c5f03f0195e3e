#pragma once

#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"

// The view of a root-level section: its top blocks' views in a plain column. Every section has
// one from the moment the tree is built; its blocks have views only while they are realised.
class MkSectionNodeView : public MkNodeView
{
public:
    explicit MkSectionNodeView(std::shared_ptr<MkSectionNode> section);

    MkSectionNode &node() const { return static_cast<MkSectionNode &>(MkNodeView::node()); }

    // The registered views of the children, skipping those the scope hides and those without a
    // view (unrealised blocks) rather than failing.
    QList<Ptr> childViews() const override;
    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};
