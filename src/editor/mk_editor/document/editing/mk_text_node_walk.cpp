#include "editor/mk_editor/document/editing/mk_text_node_walk.h"

namespace {

std::shared_ptr<MkTextNode> asTextNode(MkNode &node)
{
    return std::dynamic_pointer_cast<MkTextNode>(node.shared_from_this());
}

// Depth first, children in order, a node before its children.
std::shared_ptr<MkTextNode> firstBlockTextNodeIn(MkNode &top)
{
    QList<MkNode *> stack{&top};
    while (!stack.isEmpty()) {
        MkNode *node = stack.takeLast();
        if (isBlockTextNode(*node)) {
            return asTextNode(*node);
        }
        for (qsizetype index = node->childCount() - 1; index >= 0; --index) {
            stack.append(node->childAt(index).get());
        }
    }
    return nullptr;
}

// Children from last to first, deepest first, a node after its children: the mirror of the walk
// above, so the first match is the last block text node of the subtree in document order.
std::shared_ptr<MkTextNode> lastBlockTextNodeIn(MkNode &top)
{
    QList<std::pair<MkNode *, bool>> stack{{&top, false}};
    while (!stack.isEmpty()) {
        auto [node, childrenDone] = stack.takeLast();
        if (childrenDone) {
            if (isBlockTextNode(*node)) {
                return asTextNode(*node);
            }
            continue;
        }
        stack.append({node, true});
        for (const MkNode::Ptr &child : node->children()) {
            stack.append({child.get(), false});
        }
    }
    return nullptr;
}

} // namespace

bool isBlockTextNode(const MkNode &node)
{
    if (!dynamic_cast<const MkTextNode *>(&node)) {
        return false;
    }
    const MkNode *parent = node.parent();
    return !parent || !dynamic_cast<const MkTextNode *>(parent);
}

std::shared_ptr<MkTextNode> getNextTextNode(const MkNode &node)
{
    for (const MkNode *current = &node; current; current = current->parent()) {
        for (MkNode *sibling = current->nextSibling(); sibling; sibling = sibling->nextSibling()) {
            if (auto found = firstBlockTextNodeIn(*sibling)) {
                return found;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<MkTextNode> getPreviousTextNode(const MkNode &node)
{
    for (const MkNode *current = &node; current; current = current->parent()) {
        for (MkNode *sibling = current->previousSibling(); sibling;
             sibling = sibling->previousSibling()) {
            if (auto found = lastBlockTextNodeIn(*sibling)) {
                return found;
            }
        }
    }
    return nullptr;
}
