/*
 * Walks the node tree in document order without recursion and answers questions about text nodes
 * on top of that walk. The range's iterator holds a shared pointer and asks nextInDocumentOrder
 * for each step, while textBlockNodesBetween is a filtered loop over the same range. The search
 * for a first text node uses its own stack instead, so it stays inside the given nodes and does
 * not run on into the rest of the document.
 */
#include "editor/mk_editor/document/model/mk_node_traversal.h"

#include "foundation/mk_text.h"

MkDocumentOrderRange::Iterator &MkDocumentOrderRange::Iterator::operator++()
{
    // A null node marks the end and stays null when incremented; it also compares equal to end().
    MkNode *next = m_node ? nextInDocumentOrder(*m_node) : nullptr;
    m_node = next ? next->shared_from_this() : nullptr;
    return *this;
}

MkDocumentOrderRange::Iterator MkDocumentOrderRange::Iterator::operator++(int)
{
    Iterator before = *this;
    ++*this;
    return before;
}

MkNode *MkDocumentOrderRange::nextInDocumentOrder(const MkNode &node)
{
    if (node.hasChildren()) {
        return node.children().first().get();
    }
    // The climb starts at the node itself, so its own next sibling is tried before those of its
    // ancestors. A last child thus continues at the nearest ancestor that has a next sibling.
    for (const MkNode *current = &node; current; current = current->parent()) {
        if (MkNode *next = current->nextSibling()) {
            return next;
        }
    }
    return nullptr;
}

MkDocumentOrderRange nodesInDocumentOrder(MkNode &start)
{
    return MkDocumentOrderRange(start.shared_from_this());
}

std::shared_ptr<MkTextNode> firstTextNodeIn(MkNode &node)
{
    if (dynamic_cast<MkTextNode *>(&node)) {
        return std::static_pointer_cast<MkTextNode>(node.shared_from_this());
    }
    return firstTextNodeInNodes(node.children());
}

std::shared_ptr<MkTextNode> firstTextNodeInNodes(const QList<MkNode::Ptr> &nodes)
{
    // Pre-order over the given forests, without recursion.
    QList<MkNode *> stack;
    // Pushed last to first, so that takeLast yields the first node first; children are pushed the
    // same way below.
    for (qsizetype index = nodes.size() - 1; index >= 0; --index) {
        stack.append(nodes.at(index).get());
    }
    while (!stack.isEmpty()) {
        MkNode *node = stack.takeLast();
        if (dynamic_cast<MkTextNode *>(node)) {
            return std::static_pointer_cast<MkTextNode>(node->shared_from_this());
        }
        for (qsizetype index = node->childCount() - 1; index >= 0; --index) {
            stack.append(node->children().at(index).get());
        }
    }
    return nullptr;
}

std::optional<QList<std::shared_ptr<MkTextNode>>> textBlockNodesBetween(MkNode &start,
                                                                        const MkNode &end)
{
    QList<std::shared_ptr<MkTextNode>> blocks;
    for (const MkNode::Ptr &node : nodesInDocumentOrder(start)) {
        if (dynamic_cast<MkTextNode *>(node.get())
            && !dynamic_cast<MkTextNode *>(node->parent())) {
            blocks.append(std::static_pointer_cast<MkTextNode>(node));
        }
        // Tested after the append, so the end node's own block is included. Only ids are compared,
        // and the end node need not be a text node.
        if (node->id() == end.id()) {
            return blocks;
        }
    }
    return std::nullopt;
}

bool isBlankNode(const MkNode &node)
{
    if (const auto *textNode = dynamic_cast<const MkTextNode *>(&node)) {
        return mkIsBlank(textNode->text());
    }
    return mkIsBlank(node.markdownText());
}
