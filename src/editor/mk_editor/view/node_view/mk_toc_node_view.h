#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

class MkTocEntryBox;

// A table of contents: one entry per heading of the shown blocks, in document order, indented
// by level; a tap scrolls the document to the heading. Without headings it takes no space.
class MkTocNodeView : public MkNodeView
{
public:
    struct TocHeading
    {
        QString nodeId;
        int level = 1;
        QString title;

        bool operator==(const TocHeading &) const = default;
    };

    explicit MkTocNodeView(MkNode::Ptr node)
        : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    {
    }

    // The headings of the shown top blocks, depth first; none without a root view.
    QList<TocHeading> tocHeadings() const;
    static QList<TocHeading> tocHeadingsIn(const MkNode &node);

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
};
