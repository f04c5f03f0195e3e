/*
 * Finds, inserts, replaces and removes top blocks while hiding the sections that group them under
 * the root. Navigation steps over section borders, so callers see one continuous sequence of
 * blocks. Insertions and removals go to the block's direct parent and then through
 * rebalanceTopBlockParent, which drops an empty section, splits a large one or merges a small one.
 * A block's parent may therefore differ after any such edit, and should be looked up again rather
 * than kept.
 */
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"
#include "foundation/mk_exceptions.h"

namespace {

bool isSectionUnderRoot(const MkNode &node)
{
    return node.isSectionNode() && node.parent() && node.parent()->asDocumentRoot();
}

// Counts the siblings before the node, so the cost grows with its position in the parent.
qsizetype indexBySiblings(const MkNode &node)
{
    qsizetype index = 0;
    for (const MkNode *previous = node.previousSibling(); previous;
         previous = previous->previousSibling()) {
        ++index;
    }
    return index;
}

// The first top block met walking from `from` in one direction through the root's children.
MkNode::Ptr topBlockFromRootChild(MkNode *from, bool forward)
{
    for (MkNode *child = from; child;
         child = forward ? child->nextSibling() : child->previousSibling()) {
        if (!child->isSectionNode()) {
            return child->shared_from_this();
        }
        // Empty sections are passed over, so the walk goes on to the next root child.
        if (child->hasChildren()) {
            return forward ? child->children().first() : child->children().last();
        }
    }
    return nullptr;
}

// Keeps the first half and moves the rest into a new section right after it, so document order
// holds: 161 blocks become 80 and 81. The new section takes over the old one's content object.
void splitSection(MkNode &section)
{
    MkNode *root = section.parent();
    if (!root) {
        return;
    }
    const qsizetype count = section.childCount();
    const QList<MkNode::Ptr> laterHalf = section.children().mid(count / 2);
    auto newSection =
        std::make_shared<MkSectionNode>(createNodeId(), QList<MkNode::Ptr>{}, section.nodeContent());
    root->insertChildAt(root->indexOfChild(section) + 1, newSection);
    for (const MkNode::Ptr &block : laterHalf) {
        newSection->addChild(block);
    }
}

// Moves all blocks of a small section into a neighbouring section and removes the emptied one. It
// stays as it is when neither neighbour is a section or both merges would exceed the largest size.
void mergeSmallSection(MkNode &section)
{
    const qsizetype count = section.childCount();
    MkNode *previous = section.previousSibling();
    MkNode *next = section.nextSibling();
    if (previous && !previous->isSectionNode()) {
        previous = nullptr;
    }
    if (next && !next->isSectionNode()) {
        next = nullptr;
    }
    const qsizetype previousCombined = previous ? count + previous->childCount() : 0;
    const qsizetype nextCombined = next ? count + next->childCount() : 0;
    const bool previousUsable = previous && previousCombined <= MkSectionSizes::kLargestSection;
    const bool nextUsable = next && nextCombined <= MkSectionSizes::kLargestSection;
    if (!previousUsable && !nextUsable) {
        return;
    }
    // Holds the section through its own removal from the parent, which could otherwise release its
    // last owner.
    const MkNode::Ptr keepAlive = section.shared_from_this();
    const QList<MkNode::Ptr> blocks = section.children();
    // Prefers the neighbour giving the smaller result, and the previous one on a tie. With 20
    // blocks here, 100 before and 60 after, the sums are 120 and 80, so the next section takes
    // them. A next section that is too large has the greater sum and so loses to a usable previous
    // one.
    if (previousUsable && (!next || nextCombined >= previousCombined)) {
        for (const MkNode::Ptr &block : blocks) {
            section.removeChild(*block);
            previous->addChild(block);
        }
    } else {
        // The counter advances so the blocks land ahead of the next section's own blocks in their
        // original order.
        qsizetype position = 0;
        for (const MkNode::Ptr &block : blocks) {
            section.removeChild(*block);
            next->insertChildAt(position++, block);
        }
    }
    section.removeFromParent();
}

} // namespace

MkNode::Ptr topBlockNodeOf(MkNode &node)
{
    return node.containingTopBlock()->shared_from_this();
}

MkNode::Ptr topBlockParentOf(MkNode &node)
{
    MkNode *topBlock = node.containingTopBlock();
    if (!topBlock->parent()) {
        throw MkStateException(QStringLiteral("Top block node \"") + topBlock->id()
                               + QStringLiteral("\" has no parent."));
    }
    return topBlock->parent()->shared_from_this();
}

MkNode::Ptr nextTopBlockNode(MkNode &node)
{
    MkNode *topBlock = node.containingTopBlock();
    if (MkNode *next = topBlock->nextSibling()) {
        return next->shared_from_this();
    }
    // At the end of a section the search goes on among the root's later children. For a block with
    // any other parent, having no next sibling means there is no next block.
    MkNode *parent = topBlock->parent();
    if (parent && isSectionUnderRoot(*parent)) {
        return topBlockFromRootChild(parent->nextSibling(), true);
    }
    return nullptr;
}

MkNode::Ptr previousTopBlockNode(MkNode &node)
{
    MkNode *topBlock = node.containingTopBlock();
    if (MkNode *previous = topBlock->previousSibling()) {
        return previous->shared_from_this();
    }
    MkNode *parent = topBlock->parent();
    if (parent && isSectionUnderRoot(*parent)) {
        return topBlockFromRootChild(parent->previousSibling(), false);
    }
    return nullptr;
}

MkNode::Ptr firstTopBlockNodeIn(MkNode &root)
{
    return root.hasChildren() ? topBlockFromRootChild(root.children().first().get(), true) : nullptr;
}

MkNode::Ptr lastTopBlockNodeIn(MkNode &root)
{
    return root.hasChildren() ? topBlockFromRootChild(root.children().last().get(), false) : nullptr;
}

MkNode::Ptr firstSectionIn(MkNode &root)
{
    for (const MkNode::Ptr &child : root.children()) {
        if (child->isSectionNode() && child->hasChildren()) {
            return child;
        }
    }
    return nullptr;
}

// Collects both ends. The walk only goes forward, so an end that lies before the start gives
// nullopt, not an empty list.
std::optional<QList<MkNode::Ptr>> topBlockNodesBetween(MkNode &start, const MkNode &end)
{
    QList<MkNode::Ptr> blocks;
    for (MkNode::Ptr current = start.shared_from_this(); current;
         current = nextTopBlockNode(*current)) {
        blocks.append(current);
        if (current->id() == end.id()) {
            return blocks;
        }
    }
    return std::nullopt;
}

void insertTopBlockNodeBefore(MkNode &reference, const MkNode::Ptr &node)
{
    MkNode *topBlock = reference.containingTopBlock();
    // A shared pointer, because rebalancing may take this parent out of the tree while it is still
    // in use.
    const MkNode::Ptr parent = topBlockParentOf(*topBlock);
    parent->insertChildAt(indexBySiblings(*topBlock), node);
    rebalanceTopBlockParent(*parent);
}

void insertTopBlockNodeAfter(MkNode &reference, const MkNode::Ptr &node)
{
    MkNode *topBlock = reference.containingTopBlock();
    const MkNode::Ptr parent = topBlockParentOf(*topBlock);
    parent->insertChildAt(indexBySiblings(*topBlock) + 1, node);
    rebalanceTopBlockParent(*parent);
}

MkNode::Ptr replaceTopBlockNode(MkNode &reference, const MkNode::Ptr &node)
{
    MkNode *topBlock = reference.containingTopBlock();
    const MkNode::Ptr parent = topBlockParentOf(*topBlock);
    // The new block takes over the separator of the one it replaces. The number of blocks stays
    // the same, so no rebalancing follows.
    node->setSeparatorBefore(topBlock->separatorBefore());
    return parent->replaceChildAt(indexBySiblings(*topBlock), node);
}

MkNode::Ptr removeTopBlockNode(MkNode &reference)
{
    MkNode *topBlock = reference.containingTopBlock();
    const MkNode::Ptr parent = topBlockParentOf(*topBlock);
    MkNode::Ptr removed = parent->removeChildAt(indexBySiblings(*topBlock));
    rebalanceTopBlockParent(*parent);
    return removed;
}

void appendTopBlockNodes(MkDocumentRootNode &root, const QList<MkNode::Ptr> &nodes)
{
    for (const MkNode::Ptr &node : nodes) {
        // Looked up anew for each node, since the previous insertion may have split the last
        // section. Only when the root holds no top block is a section created here; later nodes
        // then join it.
        const MkNode::Ptr last = lastTopBlockNodeIn(root);
        if (!last) {
            root.addChild(std::make_shared<MkSectionNode>(createNodeId(), QList<MkNode::Ptr>{node},
                                                          root.nodeContent()));
        } else {
            insertTopBlockNodeAfter(*last, node);
        }
    }
}

void rebalanceTopBlockParent(MkNode &parent)
{
    if (!isSectionUnderRoot(parent)) {
        return;
    }
    const qsizetype count = parent.childCount();
    // Zero is handled first because it would also count as small. Sections of 30 to 160 blocks are
    // left alone; 29 leads to a merge attempt and 161 to a split.
    if (count == 0) {
        parent.removeFromParent();
    } else if (count > MkSectionSizes::kLargestSection) {
        splitSection(parent);
    } else if (count < MkSectionSizes::kSmallSection) {
        mergeSmallSection(parent);
    }
}
