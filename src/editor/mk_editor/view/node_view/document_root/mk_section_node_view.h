#pragma once

#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"

#include <memory>

class MkRenderAnchoredSectionLayout;
class MkScopedSectionTopology;
struct MkSectionSliverCallbacks;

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

    // The section inside the document's scroll view: each visible top block is its real view,
    // a preview or an empty space of its expected height, as the lazy viewport decides, and runs
    // of blocks that are not built collapse into one spacer. The same layout object is updated
    // on every call while somebody (the section sliver) holds it; a section that left the cache
    // area frees its boxes and is built afresh when it comes back.
    std::shared_ptr<MkRenderAnchoredSectionLayout>
    buildMeasured(const MkNodeBuildContext &context,
                  const std::shared_ptr<MkSectionSliverCallbacks> &callbacks, double sectionTop,
                  qsizetype sectionIndex, const MkScopedSectionTopology &section);

    // The same, into a layout object that the caller tracks (a block directly under the root is
    // laid out as a section of its own).
    static std::shared_ptr<MkRenderAnchoredSectionLayout>
    buildMeasuredInto(std::weak_ptr<MkRenderAnchoredSectionLayout> &measuredLayout,
                      MkDocumentRootNodeView &root, const MkNodeBuildContext &context,
                      const std::shared_ptr<MkSectionSliverCallbacks> &callbacks,
                      double sectionTop, qsizetype sectionIndex,
                      const MkScopedSectionTopology &section);

private:
    std::weak_ptr<MkRenderAnchoredSectionLayout> m_measuredLayout;
};
