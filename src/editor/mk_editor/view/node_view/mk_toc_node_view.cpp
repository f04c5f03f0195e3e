/*
 * Builds a contents list from the headings in the root's current scope. Each build walks the
 * scoped blocks again and makes new entry boxes inside the kept key box, so changed headings show
 * only after a rebuild. A tap on an entry passes its heading's node id to the root's scroll
 * callback.
 */
#include "editor/mk_editor/view/node_view/mk_toc_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/view/node_view/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mk_toc_entry_box.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_text.h"

#include <algorithm>

QList<MkTocNodeView::TocHeading> MkTocNodeView::tocHeadingsIn(const MkNode &node)
{
    QList<TocHeading> headings;
    // Depth first, parent before children, without recursion.
    QList<const MkNode *> stack{&node};
    while (!stack.isEmpty()) {
        const MkNode *current = stack.takeLast();
        if (current->nodeKind() == MkNodeKind::Paragraph) {
            const auto &paragraph = static_cast<const MkParagraphNode &>(*current);
            if (const std::optional<int> level = paragraph.headingLevel()) {
                const QString text = paragraph.text();
                headings.append({paragraph.id(), std::clamp(*level, 1, 6),
                                 mkIsBlank(text) ? QStringLiteral("Untitled heading")
                                                          : text});
            }
        }
        const QList<MkNode::Ptr> &children = current->children();
        // Children are pushed last to first because the stack is taken from its end: A, B, C go on
        // as C, B, A, so A and everything below it come out before B, in document order.
        for (qsizetype index = children.size() - 1; index >= 0; --index)
            stack.append(children.at(index).get());
    }
    return headings;
}

QList<MkTocNodeView::TocHeading> MkTocNodeView::tocHeadings() const
{
    const MkDocumentRootNodeView *root = rootView();
    // A disposed view has no root and so lists no headings, rather than throwing.
    if (!root || !root->viewModel())
        return {};
    QList<TocHeading> headings;
    for (const MkNode::Ptr &block : root->rootViewModel().scopedRootNodes())
        headings.append(tocHeadingsIn(*block));
    return headings;
}

std::shared_ptr<MkRenderBox> MkTocNodeView::build(const MkNodeBuildContext &context)
{
    const QList<TocHeading> headings = tocHeadings();
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    if (headings.isEmpty()) {
        // buildLeaf drops the old entries but leaves the padding, which an earlier build with
        // headings may have set; it is cleared here so that the empty list takes no room.
        buildLeaf(0, 0);
        box->setPadding({});
        return box;
    }
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = context.typography.bodyFontSize;
    style.height = context.typography.bodyLineHeight;
    style.color = context.colorScheme.primary;
    QList<std::shared_ptr<MkRenderBox>> entries;
    for (const TocHeading &heading : headings) {
        entries.append(std::make_shared<MkTocEntryBox>(
            heading.title, heading.level, style, [this, id = heading.nodeId] {
                // The root is read at the tap, not captured at the build, because dispose() clears
                // it; without a root or a scroll callback the tap does nothing.
                const MkDocumentRootNodeView *root = rootView();
                if (root && root->scrollToNode())
                    root->scrollToNode()(id);
            }));
    }
    // An earlier empty build may have left the box a leaf, so the column arrangement is set again.
    box->setArrangement(MkNodeBox::Arrangement::column);
    box->setPadding(context.typography.paragraphPadding);
    box->setChildren(entries);
    return box;
}
