#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "theme/mk_text_style.h"

#include <memory>
#include <vector>

class MkDocumentRootNodeViewModel;
class MkTocListBox;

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
    void releaseBuiltBoxes() override;

private:
    static void appendTocHeadingsIn(const MkNode &node, QList<TocHeading> &headings,
                                    std::vector<const MkNode *> &stack);

    // A note's blocks are walked again only once a node changed or the scope is another; a
    // build that finds the same headings in the same style keeps the entries as they are laid
    // out, so the section around a long list can rebuild without laying it out again.
    mutable QList<TocHeading> m_headings;
    mutable quint64 m_headingsTreeRevision = 0;
    mutable const MkDocumentRootNodeViewModel *m_headingsViewModel = nullptr;
    mutable MkDocumentScope m_headingsScope;
    std::shared_ptr<MkTocListBox> m_list;
    QList<TocHeading> m_listHeadings;
    MkTextStyle m_listStyle;
};
