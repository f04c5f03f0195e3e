#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"

#include <iterator>
#include <optional>

// The nodes from `start` to the end of the whole document in pre-order (not only `start`'s
// subtree), produced one at a time as the range is walked. Each step follows the live links, so
// a walk sees the tree as it is at that step.
class MkDocumentOrderRange
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MkNode::Ptr;
        using difference_type = std::ptrdiff_t;
        using pointer = const MkNode::Ptr *;
        using reference = const MkNode::Ptr &;

        Iterator() = default;
        explicit Iterator(MkNode::Ptr node) : m_node(std::move(node)) {}

        reference operator*() const { return m_node; }
        pointer operator->() const { return &m_node; }
        Iterator &operator++();
        Iterator operator++(int);
        bool operator==(const Iterator &other) const { return m_node == other.m_node; }

    private:
        MkNode::Ptr m_node;
    };

    explicit MkDocumentOrderRange(MkNode::Ptr start) : m_start(std::move(start)) {}

    Iterator begin() const { return Iterator(m_start); }
    Iterator end() const { return Iterator(); }

    // The node after `node` in document order, or none.
    static MkNode *nextInDocumentOrder(const MkNode &node);

private:
    MkNode::Ptr m_start;
};

MkDocumentOrderRange nodesInDocumentOrder(MkNode &start);

// The first of the node (when `includeSelf`) and its ancestors that is a T.
template <typename T>
std::shared_ptr<T> ancestorOfType(MkNode &node, bool includeSelf = true)
{
    for (MkNode *current = includeSelf ? &node : node.parent(); current;
         current = current->parent()) {
        if (auto *found = dynamic_cast<T *>(current)) {
            // Aliasing keeps the node's own owner while pointing at its T part.
            return std::shared_ptr<T>(current->shared_from_this(), found);
        }
    }
    return nullptr;
}

std::shared_ptr<MkTextNode> firstTextNodeIn(MkNode &node);
std::shared_ptr<MkTextNode> firstTextNodeInNodes(const QList<MkNode::Ptr> &nodes);
// The block text nodes (text nodes whose parent is not a text node) from `start` through the one
// with `end`'s id in document order; none when the walk ends first.
std::optional<QList<std::shared_ptr<MkTextNode>>> textBlockNodesBetween(MkNode &start,
                                                                        const MkNode &end);
// Whether the node's text (for a text node) or its Markdown holds nothing but white space.
bool isBlankNode(const MkNode &node);
