/*
 * Turns the headings the current scope shows into a list of entries that scroll to their heading
 * when tapped. Two caches keep repeated builds cheap: tocHeadings() walks the document again only
 * when the view model, tree revision or scope changes, and build() makes new entries only when the
 * headings or the text style differ from those the list was made with. Releasing the boxes drops
 * the list but keeps the collected headings.
 */
#include "editor/mk_editor/view/node_view/toc/mk_toc_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_node_kind.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_entry_box.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_list_box.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_text.h"

#include <algorithm>

// Appends to `headings` without clearing it, so calls for successive blocks build one list in
// document order. `stack` is only scratch space: it is reset on entry, and passing it in lets many
// calls share its storage.
void MkTocNodeView::appendTocHeadingsIn(const MkNode &node, QList<TocHeading> &headings,
                                        std::vector<const MkNode *> &stack)
{
    // Depth first, parent before children, without recursion.
    stack.assign(1, &node);
    while (!stack.empty()) {
        const MkNode *current = stack.back();
        stack.pop_back();
        if (current->nodeKind() == MkNodeKind::Paragraph) {
            const auto &paragraph = static_cast<const MkParagraphNode &>(*current);
            if (const std::optional<int> level = paragraph.headingLevel()) {
                const QString text = paragraph.text();
                // Levels are held within 1 to 6, and a blank heading gets a placeholder so its
                // entry still has text to show and tap.
                headings.append({paragraph.id(), std::clamp(*level, 1, 6),
                                 mkIsBlank(text) ? QStringLiteral("Untitled heading") : text});
            }
            // A paragraph's children are inline nodes: no heading below it.
            continue;
        }
        // Blocks nest only inside quotes; list items, table rows and cells and code parts hold
        // inline nodes and no paragraph, so the walk does not go into them.
        const QList<MkNode::Ptr> &children = current->children();
        // Children are pushed last to first because the stack hands back the latest one: for A and
        // B, B is pushed before A, so A and everything below it are finished before B.
        for (qsizetype index = children.size() - 1; index >= 0; --index) {
            const MkNode *child = children.at(index).get();
            const MkNodeFamily family = mkNodeFamily(child->nodeKind());
            if (family == MkNodeFamily::TopBlock || family == MkNodeFamily::Container)
                stack.push_back(child);
        }
    }
}

// Walks a single subtree afresh, with neither the scope filter nor the cache that tocHeadings()
// applies.
QList<MkTocNodeView::TocHeading> MkTocNodeView::tocHeadingsIn(const MkNode &node)
{
    QList<TocHeading> headings;
    std::vector<const MkNode *> stack;
    appendTocHeadingsIn(node, headings, stack);
    return headings;
}

QList<MkTocNodeView::TocHeading> MkTocNodeView::tocHeadings() const
{
    const MkDocumentRootNodeView *root = rootView();
    if (!root || !root->viewModel())
        return {};
    const MkDocumentRootNodeViewModel &rootViewModel = root->rootViewModel();
    const quint64 revision = MkNode::treeRevision();
    const MkDocumentScope &scope = rootViewModel.scope();
    // All three keys must match: the same tree at the same revision still gives other headings
    // under another scope.
    if (m_headingsViewModel == &rootViewModel && m_headingsTreeRevision == revision
        && m_headingsScope == scope)
        return m_headings;
    // The blocks the scope shows, in order, as the root view model's scoped root nodes lists
    // them, without copying that list of a huge note's blocks.
    QList<TocHeading> headings;
    std::vector<const MkNode *> stack;
    for (const MkNode::Ptr &child : rootViewModel.node().children()) {
        // A section is not tested against the scope itself; its blocks are, one by one, so a
        // section can contribute only some of its headings.
        if (child->isSectionNode()) {
            for (const MkNode::Ptr &block : child->children()) {
                if (scope.includes(*block))
                    appendTocHeadingsIn(*block, headings, stack);
            }
        } else if (scope.includes(*child)) {
            appendTocHeadingsIn(*child, headings, stack);
        }
    }
    m_headings = std::move(headings);
    m_headingsTreeRevision = revision;
    m_headingsViewModel = &rootViewModel;
    m_headingsScope = scope;
    return m_headings;
}

std::shared_ptr<MkRenderBox> MkTocNodeView::build(const MkNodeBuildContext &context)
{
    const QList<TocHeading> headings = tocHeadings();
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    // Padding set by an earlier build with headings has to be cleared here, or the empty node
    // would still take up room. Dropping the list makes the next heading start a new one.
    if (headings.isEmpty()) {
        buildLeaf(0, 0);
        box->setPadding({});
        m_list.reset();
        m_listHeadings.clear();
        return box;
    }
    MkTextStyle style = context.baseTextStyle;
    style.fontSize = context.typography.bodyFontSize;
    style.height = context.typography.bodyLineHeight;
    style.color = context.colorScheme.primary;
    // The style includes the theme's font size, line height and primary colour, so a change to one
    // of these remakes the entries, whose look is fixed at construction.
    if (!m_list || m_listHeadings != headings || m_listStyle != style) {
        const std::shared_ptr<const MkTocEntryLook> look = MkTocEntryLook::of(style);
        QList<std::shared_ptr<MkTocEntryBox>> entries;
        entries.reserve(headings.size());
        for (const TocHeading &heading : headings) {
            // The node id is captured by value because `heading` ends with the loop. The view is
            // captured as a plain pointer, so it must be alive whenever an entry is tapped.
            entries.append(std::make_shared<MkTocEntryBox>(
                heading.title, heading.level, look, [this, id = heading.nodeId] {
                    // The root is looked up at tap time, and without a root or a scroll handler
                    // the tap does nothing.
                    const MkDocumentRootNodeView *root = rootView();
                    if (root && root->scrollToNode())
                        root->scrollToNode()(id);
                }));
        }
        // An existing list box is kept and only its entries are replaced.
        if (!m_list)
            m_list = std::make_shared<MkTocListBox>();
        m_list->setEntries(entries);
        // These two record what m_list was made from and must change together with it, or the
        // comparison above would keep outdated entries.
        m_listHeadings = headings;
        m_listStyle = style;
    }
    box->setArrangement(MkNodeBox::Arrangement::column);
    // Paragraph padding is not part of that comparison, so it is applied on every build, even when
    // the list is reused.
    box->setPadding(context.typography.paragraphPadding);
    box->setChildren({m_list});
    return box;
}

// With m_list null the next build() makes the entries anew, so the stored style can stay as it is.
void MkTocNodeView::releaseBuiltBoxes()
{
    MkNodeView::releaseBuiltBoxes();
    m_list.reset();
    m_listHeadings.clear();
}
